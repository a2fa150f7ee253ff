#pragma once
// The file-hosting client behind its seam (foundation/extension_services.h). Start-up reads
// library/file-hosting.json and the token file library/file-hosting/tokens.json and makes the one
// client; without a usable configuration naming an app key there is none, and the service counts as
// unavailable. The sign-in redirect is not taken here yet: it comes with the sign-in.
#include <memory>

#include "foundation/extension_services.h"
#include "platform/services/file_hosting/file_hosting_client.h"

class KITFileHostingService final : public KITDropboxClient {
public:
    // Start-up, main thread, once: prepares the transport and makes the client.
    void setup() override;
    bool hasAuthorizedClient() const override;
    void shutdown() override;

    // The client start-up made, or none; the file-hosting work of the screens is handed it.
    std::shared_ptr<plat::services::FileHostingClient> client() const { return client_; }

private:
    bool setUp_ = false;
    std::shared_ptr<plat::services::FileHostingClient> client_;
};
