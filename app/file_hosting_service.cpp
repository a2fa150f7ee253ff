/*
 * Holds the one file-hosting client and gives a plain answer where there is none. setup() makes
 * the client; a sign-in starts in authorize(), and its redirect comes in through
 * handleRedirectURL(). The state questions and both sign-in steps require a client that exists and
 * is not shut down.
 */
#include "app/file_hosting_service.h"

#include "base_screens/pending_url.h"
#include "platform/runtime/invariant.h"
#include "platform/runtime/log.h"
#include "platform/runtime/main_queue.h"
#include "platform/runtime/notification_center.h"

void KITFileHostingService::setup() {
    // The flag is set even if no client results, so a later call does not read the files again.
    if (setUp_) return;
    setUp_ = true;
    plat::services::FileHostingClient::initializeTransport();
    client_ = plat::services::FileHostingClient::fromFiles(plat::services::fileHostingConfigFile(),
                                                           plat::services::fileHostingTokenFile(), runner_);
    if (client_) {
        client_->setRedirectListener(listener_);
        APPLOG_INFO("File hosting is configured; the account is {}",
                    client_->hasAccessToken() ? "linked" : "not linked");
    }
}

void KITFileHostingService::setRedirectListener(plat::services::FileHostingClient::RedirectListener listener) {
    // Kept as well as passed on: setup() hands the kept one to a client made later. An empty
    // listener replaces the old one in both places.
    listener_ = std::move(listener);
    if (client_) client_->setRedirectListener(listener_);
}

bool KITFileHostingService::handleRedirectURL(const std::string& url) {
    if (!client_ || client_->isShutDown()) return false;
    // The callback works on this copy, so it does not need this object, and a completion installed
    // later leaves a redirect already handed over unaffected.
    AuthorizationCompletion completion = completion_;
    return client_->handleRedirectURL(url, [completion](plat::services::FileHostingAuthorizationResult result) {
        // The scene posted when it handed the redirect over; this one comes after the exchange.
        plat::rt::NotificationCenter::defaultCenter().post(KITDropboxHandledUrl);
        if (completion) completion(result);
    });
}

bool KITFileHostingService::expectsSignInState(const std::string& state) const {
    return client_ && !client_->isShutDown() && client_->expectsSignInState(state);
}

bool KITFileHostingService::hasAuthorizedClient() const {
    KIT_ASSERT_MAIN_THREAD();
    return client_ && !client_->isShutDown() && client_->hasAccessToken();
}

bool KITFileHostingService::canAuthorize() const {
    KIT_ASSERT_MAIN_THREAD();
    return client_ && !client_->isShutDown();
}

void KITFileHostingService::authorize(std::function<void(bool linked)> completion) {
    if (!canAuthorize()) {
        APPLOG_WARN("No file-hosting sign-in: no app key is configured");
        // Queued, so that the refusal reaches the caller after this call has returned, not inside
        // it.
        if (completion) plat::rt::MainQueue::shared().async([completion] { completion(false); });
        return;
    }
    // The callback must not keep the client alive by itself. If the client is gone by then the
    // answer is false; otherwise its token decides, not the result passed in.
    std::weak_ptr<plat::services::FileHostingClient> weak = client_;
    client_->authorize([weak, completion](plat::services::FileHostingAuthorizationResult) {
        auto client = weak.lock();
        if (completion) completion(client && client->hasAccessToken());
    });
}

void KITFileHostingService::unlink() {
    if (client_) client_->unlink();
}

void KITFileHostingService::shutdown() {
    // The pointer stays set, so setup() does not make another client afterwards.
    if (client_) client_->shutdown();
}
