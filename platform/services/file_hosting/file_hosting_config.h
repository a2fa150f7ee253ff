#pragma once
// What the file-hosting client is allowed to speak to and with which credentials: the configuration
// file library/file-hosting.json and the token file library/file-hosting/tokens.json. Base URLs come
// from the configuration file alone, never from a link, a file or the page.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace plat::services {

// library/file-hosting.json, a JSON object; every key is optional:
//   "app_key"                 the app key registered with the service (none: the service is unavailable)
//   "api_base_url"            default "https://api.dropboxapi.com"
//   "content_base_url"        default "https://content.dropboxapi.com"
//   "authorization_base_url"  default "https://www.dropbox.com"
//   "redirect_uri"            default the browser shell's callback, "http://127.0.0.1:8377/oauth2/callback"
// A URL must be https, or http on a loopback host (127.0.0.0/8, ::1, localhost), without user,
// query or fragment. Base URLs are kept without a trailing "/".
struct FileHostingConfig {
    std::string appKey;
    std::string apiBaseUrl = "https://api.dropboxapi.com";
    std::string contentBaseUrl = "https://content.dropboxapi.com";
    std::string authorizationBaseUrl = "https://www.dropbox.com";
    std::string redirectUri = "http://127.0.0.1:8377/oauth2/callback";
};

// library/file-hosting/tokens.json, written by the sign-in with mode 0600:
//   {"access_token": "...", "refresh_token": "...", "expires_at": <seconds since 1970>}
// Only the access token is required.
struct FileHostingTokens {
    std::string accessToken;
    std::optional<std::string> refreshToken;
    std::optional<std::chrono::system_clock::time_point> expiresAt;
};

std::filesystem::path fileHostingConfigFile();  // library/file-hosting.json
std::filesystem::path fileHostingTokenFile();   // library/file-hosting/tokens.json

// The configuration in `text`, or nothing with the reason in `why` (a sentence without the text).
// An absent or empty app key is no fault here: the configuration reads, but serves no client.
std::optional<FileHostingConfig> parseFileHostingConfig(std::string_view text, std::string& why);
// Reads `file`. Nothing when it is missing (logged as information) or malformed, or when a URL is not
// allowed (logged as a warning, once per call).
std::optional<FileHostingConfig> loadFileHostingConfig(const std::filesystem::path& file);

// Whether `url` may serve as a base URL; `why` says what is wrong when not.
bool isAllowedServiceUrl(const std::string& url, std::string& why);
// Whether `url` is http on a loopback host (the only case in which plain http is spoken).
bool isLoopbackHttpUrl(const std::string& url);

// The tokens in `text`, or nothing with the reason in `why`. Never puts a token into `why`.
std::optional<FileHostingTokens> parseFileHostingTokens(std::string_view text, std::string& why);
// Reads `file` (never through a symbolic link). A file that others may read or write is first
// tightened to 0600, which is logged. Nothing when it is missing, unreadable or malformed (logged).
std::optional<FileHostingTokens> loadFileHostingTokens(const std::filesystem::path& file);

}  // namespace plat::services
