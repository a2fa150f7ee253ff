// The file-hosting service's answers as the client reads them: a listing page, a delete's metadata,
// a download's result header with its bytes, an upload's metadata, the token endpoint's answer,
// the error summary and retry wait of a refused request, the sign-in's redirect address, and the
// token and configuration files.
// Input: a route byte, two status bytes, a flags byte, then the header (the result or retry header)
// up to the first newline and the body after it.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "platform/runtime/main_queue.h"
#include "platform/services/file_hosting/file_hosting_answer.h"
#include "platform/services/file_hosting/file_hosting_client.h"

namespace {

using namespace plat::services;
using detail::FileHostingAnswer;

// Exactly one of the two, and an error that says what happened.
template <typename T>
void checkOutcome(const FileHostingOutcome<T>& outcome) {
    if (outcome.result.has_value() == outcome.error.has_value()) __builtin_trap();
    if (outcome.error && (outcome.error->message.empty() || outcome.error->error_summary.size() > 1000))
        __builtin_trap();
}

void checkFile(const FileHostingEntry& entry) {
    if (entry.tag == FileHostingEntry::Tag::file && (!entry.rev || !entry.size || !entry.client_modified))
        __builtin_trap();
}

void redirect(std::string_view url) {
    auto& queue = plat::rt::MainQueue::shared();
    queue.bindToCurrentThread();
    queue.setVirtualClock(true);
    FileHostingConfig config;
    config.appKey = "fuzzkey";
    // Transfers are dropped: nothing leaves the process.
    auto client = FileHostingClient::make(config, std::nullopt, [](std::function<void()>) {});
    int answers = 0;
    const bool taken = client->handleRedirectURL(std::string(url), [&answers](FileHostingAuthorizationResult r) {
        ++answers;
        // Without a sign-in under way no answer can succeed.
        if (r.kind == FileHostingAuthorizationResult::Kind::success) __builtin_trap();
    });
    queue.runUntilIdle();
    if (answers != (taken ? 1 : 0)) __builtin_trap();
    client->shutdown();
    queue.reset();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return 0;
    const std::uint8_t route = data[0] % 8;
    const long status = 100 + ((data[1] << 8) | data[2]) % 500;
    const std::uint8_t flags = data[3];
    const std::string_view rest = kitfuzz::asText(data + 4, size - 4);
    const std::size_t newline = rest.find('\n');
    const std::string_view header = newline == std::string_view::npos ? std::string_view{} : rest.substr(0, newline);
    const std::string_view body = newline == std::string_view::npos ? rest : rest.substr(newline + 1);

    FileHostingAnswer answer;
    answer.status = status;
    answer.body.assign(body.begin(), body.end());
    answer.overCap = (flags & 1) != 0;
    if (flags & 2) answer.code = CURLE_RECV_ERROR;
    if (flags & 4) answer.apiResult = std::string(header);
    if (flags & 8) answer.retryAfter = std::string(header);

    switch (route) {
        case 0: {
            auto outcome = detail::readListingAnswer(answer);
            checkOutcome(outcome);
            if (outcome.result) {
                if (outcome.result->entries.size() > FileHostingClient::kMaxListingEntries) __builtin_trap();
                for (const auto& entry : outcome.result->entries) checkFile(entry), (void)entry.description();
            }
            break;
        }
        case 1: {
            auto outcome = detail::readDeletionAnswer(answer);
            checkOutcome(outcome);
            if (outcome.result && outcome.result->metadata) checkFile(*outcome.result->metadata);
            break;
        }
        case 2: {
            auto outcome = detail::readDownloadAnswer(answer);
            checkOutcome(outcome);
            if (outcome.result) {
                const auto& got = *outcome.result;
                if (got.metadata.tag != FileHostingEntry::Tag::file || !got.metadata.size ||
                    *got.metadata.size != got.bytes.size())
                    __builtin_trap();
            }
            break;
        }
        case 3: {
            auto outcome = detail::readUploadAnswer(answer);
            checkOutcome(outcome);
            if (outcome.result) checkFile(*outcome.result);
            break;
        }
        case 4: {
            std::string why;
            const auto now = std::chrono::system_clock::time_point(std::chrono::seconds(1772366400));
            auto tokens = detail::readTokenAnswer(answer, now, why);
            if (tokens.has_value() == !why.empty()) __builtin_trap();
            if (tokens && (tokens->accessToken.empty() || (tokens->expiresAt && *tokens->expiresAt <= now)))
                __builtin_trap();
            break;
        }
        case 5: {
            if (detail::readErrorSummary(answer).size() > 1000) __builtin_trap();
            for (int tries = 1; tries <= FileHostingClient::kMaxTries; ++tries)
                if (auto wait = detail::readRetryWait(answer, tries);
                    wait && !(*wait >= 0 && *wait <= FileHostingClient::kMaxRetryAfterSeconds))
                    __builtin_trap();
            break;
        }
        case 6: redirect(rest); break;
        case 7: {
            // The token and configuration files, which a person may have edited.
            std::string why;
            (void)parseFileHostingTokens(rest, why);
            why.clear();
            if (auto config = parseFileHostingConfig(rest, why)) {
                for (const std::string* url :
                     {&config->apiBaseUrl, &config->contentBaseUrl, &config->authorizationBaseUrl})
                    if (!isAllowedServiceUrl(*url, why)) __builtin_trap();
            }
            break;
        }
    }
    return 0;
}
