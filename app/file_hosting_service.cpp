#include "app/file_hosting_service.h"

#include "platform/runtime/log.h"

void KITFileHostingService::setup() {
    if (setUp_) return;
    setUp_ = true;
    plat::services::FileHostingClient::initializeTransport();
    client_ = plat::services::FileHostingClient::fromFiles(plat::services::fileHostingConfigFile(),
                                                           plat::services::fileHostingTokenFile());
    if (client_)
        APPLOG_INFO("File hosting is configured; the account is {}", client_->hasAccessToken() ? "linked" : "not linked");
}

bool KITFileHostingService::hasAuthorizedClient() const {
    return client_ && !client_->isShutDown() && client_->hasAccessToken();
}

void KITFileHostingService::shutdown() {
    if (client_) client_->shutdown();
}
