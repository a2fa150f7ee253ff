#pragma once
// The file-hosting client behind its seam (foundation/extension_services.h). Start-up reads
// library/file-hosting.json and the token file library/file-hosting/tokens.json and makes the one
// client; without a usable configuration naming an app key there is none, and the service counts as
// unavailable. The sign-in's redirect comes back through the browser shell's callback route to the
// scene, which hands it here; its outcome goes to the completion start-up installs, and
// "KITDropboxHandledUrl" is posted once more when it has come, so screens see the new state.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "foundation/extension_services.h"
#include "platform/services/file_hosting/file_hosting_client.h"

class KITFileHostingService final : public KITDropboxClient {
public:
    using AuthorizationCompletion =
        std::function<void(const std::optional<plat::services::FileHostingAuthorizationResult>&)>;

    // `runner`: how the client's transfers run (tests run them in place); none: threads of its own.
    explicit KITFileHostingService(plat::services::FileHostingClient::TransferRunner runner = {})
        : runner_(std::move(runner)) {}

    // Start-up, main thread, once: prepares the transport and makes the client.
    void setup() override;
    bool handleRedirectURL(const std::string& url) override;
    bool hasAuthorizedClient() const override;
    bool canAuthorize() const override;
    void authorize(std::function<void(bool linked)> completion) override;
    void unlink() override;
    void shutdown() override;

    // Where the outcome of each handled redirect goes (start-up: the list-file manager's log).
    void setAuthorizationCompletion(AuthorizationCompletion completion) { completion_ = std::move(completion); }
    // The browser shell's port, asked when a sign-in starts. Before or after setup().
    void setRedirectListener(plat::services::FileHostingClient::RedirectListener listener);
    // The shell's callback route asks it: whether `state` is that of the sign-in under way.
    bool expectsSignInState(const std::string& state) const;

    // The client start-up made, or none; the file-hosting work of the screens is handed it.
    std::shared_ptr<plat::services::FileHostingClient> client() const { return client_; }

private:
    plat::services::FileHostingClient::TransferRunner runner_;
    bool setUp_ = false;
    std::shared_ptr<plat::services::FileHostingClient> client_;
    AuthorizationCompletion completion_;
    plat::services::FileHostingClient::RedirectListener listener_;
};
