#pragma once
// A file-hosting client linked to the fake service: its app key, both base URLs and the fake's token.
#include <memory>
#include <utility>

#include "platform/services/file_hosting/file_hosting_client.h"
#include "support/file_hosting_fake.h"

namespace testing_support {

inline std::shared_ptr<plat::services::FileHostingClient> linkedClientOf(
    const FakeFileHosting& fake, plat::services::FileHostingClient::TransferRunner runner = {}) {
    plat::services::FileHostingConfig config;
    config.appKey = "test-app-key";
    config.apiBaseUrl = fake.baseUrl();
    config.contentBaseUrl = fake.baseUrl();
    return plat::services::FileHostingClient::make(
        config, plat::services::FileHostingTokens{FakeFileHosting::kToken, {}, {}}, std::move(runner));
}

}  // namespace testing_support
