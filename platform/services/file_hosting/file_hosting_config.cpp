/*
 * Turns two JSON files, a configuration and a set of tokens, into checked structs, or into nothing
 * with a logged reason. Each load function reads a size-limited file into a string and passes it
 * to its parse function, which does no file access and reports a refusal through `why`. URLs from
 * the configuration go through one libcurl-based check that the exported URL predicates share.
 * Nothing is cached: a new load reads the file again, and a single bad value refuses the whole
 * file.
 */
#include "platform/services/file_hosting/file_hosting_config.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <system_error>

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include "platform/runtime/log.h"
#include "platform/runtime/paths.h"

namespace plat::services {

namespace {

using Json = nlohmann::json;

// A token file is a few hundred bytes; anything far larger is not one.
constexpr std::size_t kMaxTokenFileBytes = 64 * 1024;
constexpr std::size_t kMaxConfigFileBytes = 64 * 1024;

struct UrlHandleDeleter {
    void operator()(CURLU* handle) const { curl_url_cleanup(handle); }
};

// One part of a parsed URL; empty when it has none.
std::string urlPart(CURLU* url, CURLUPart part) {
    char* value = nullptr;
    if (curl_url_get(url, part, &value, 0) != CURLUE_OK || value == nullptr) return {};
    std::string text(value);
    curl_free(value);
    return text;
}

bool isLoopbackHost(const std::string& host) {
    if (host == "localhost" || host == "[::1]") return true;
    // 127.0.0.0/8 written as four decimal octets.
    int octets[4];
    char tail = 0;
    if (std::sscanf(host.c_str(), "%d.%d.%d.%d%c", &octets[0], &octets[1], &octets[2], &octets[3], &tail) != 4)
        return false;
    for (int octet : octets)
        if (octet < 0 || octet > 255) return false;
    // %d also accepts signs and leading blanks, so "127.0.0.+1" passes the scan with its octets in
    // range; the character check turns it away.
    return octets[0] == 127 && host.find_first_not_of("0123456789.") == std::string::npos;
}

// The scheme and host may be filled although the URL was refused, so `ok` has to be tested before
// they are used.
struct ParsedUrl {
    std::string scheme, host;
    bool ok = false;
};

ParsedUrl parseUrl(const std::string& text, std::string& why) {
    ParsedUrl parsed;
    if (text.empty() || text.find_first_of(" \t\r\n") != std::string::npos) {
        why = "it is empty or holds white space";
        return parsed;
    }
    std::unique_ptr<CURLU, UrlHandleDeleter> url(curl_url());
    if (!url || curl_url_set(url.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) {
        why = "it is not a URL";
        return parsed;
    }
    parsed.scheme = urlPart(url.get(), CURLUPART_SCHEME);
    parsed.host = urlPart(url.get(), CURLUPART_HOST);
    if (!urlPart(url.get(), CURLUPART_USER).empty() || !urlPart(url.get(), CURLUPART_PASSWORD).empty()) {
        why = "it carries a user name or password";
        return parsed;
    }
    if (!urlPart(url.get(), CURLUPART_QUERY).empty() || !urlPart(url.get(), CURLUPART_FRAGMENT).empty() ||
        text.find_first_of("?#") != std::string::npos) {
        why = "it carries a query or a fragment";
        return parsed;
    }
    parsed.ok = true;
    return parsed;
}

// Reads at most `limit` bytes of an open file; false when it is larger or unreadable.
bool readAll(int fd, std::size_t limit, std::string& bytes) {
    bytes.clear();
    char buffer[4096];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) return true;
        // Tested before appending, so `bytes` never outgrows the limit. With a limit of 65536 a
        // file of exactly that size is read whole; one byte more returns false and leaves the part
        // read so far in `bytes`.
        if (bytes.size() + static_cast<std::size_t>(n) > limit) return false;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
}

// Bearer tokens are printable ASCII without blanks; anything else could end the header line.
bool isTokenText(const std::string& token) {
    if (token.empty()) return false;
    for (unsigned char c : token)
        if (c <= 0x20 || c >= 0x7F) return false;
    return true;
}

}  // namespace

std::filesystem::path fileHostingConfigFile() { return rt::paths::library() / "file-hosting.json"; }
std::filesystem::path fileHostingTokenFile() { return rt::paths::library() / "file-hosting" / "tokens.json"; }

bool isAllowedServiceUrl(const std::string& url, std::string& why) {
    ParsedUrl parsed = parseUrl(url, why);
    if (!parsed.ok) return false;
    if (parsed.scheme == "https") return true;
    if (parsed.scheme == "http" && isLoopbackHost(parsed.host)) return true;
    why = parsed.scheme == "http" ? "plain http is only spoken to this machine" : "it is neither https nor http";
    return false;
}

bool isLoopbackHttpUrl(const std::string& url) {
    std::string why;
    ParsedUrl parsed = parseUrl(url, why);
    return parsed.ok && parsed.scheme == "http" && isLoopbackHost(parsed.host);
}

std::optional<FileHostingConfig> parseFileHostingConfig(std::string_view text, std::string& why) {
    Json json = Json::parse(text.begin(), text.end(), nullptr, false);
    if (json.is_discarded() || !json.is_object()) {
        why = "it is not a JSON object";
        return std::nullopt;
    }
    FileHostingConfig config;
    // Ties a JSON key to the member it fills. The pointers lead into the local `config`, so one
    // table serves both passes below: the first copies the texts, the second checks and trims the
    // URLs.
    struct Field {
        const char* key;
        std::string* value;
        bool isUrl;
    };
    const Field fields[] = {
        {"app_key", &config.appKey, false},
        {"api_base_url", &config.apiBaseUrl, true},
        {"content_base_url", &config.contentBaseUrl, true},
        {"authorization_base_url", &config.authorizationBaseUrl, true},
        {"redirect_uri", &config.redirectUri, true},
    };
    for (const Field& field : fields) {
        auto found = json.find(field.key);
        // An absent key leaves the struct's default in place, while a key that is present with
        // null or a number refuses the file.
        if (found == json.end()) continue;
        if (!found->is_string()) {
            why = std::string("\"") + field.key + "\" is not a text";
            return std::nullopt;
        }
        *field.value = found->get<std::string>();
    }
    if (!config.appKey.empty() && !isTokenText(config.appKey)) {
        why = "\"app_key\" holds blanks or characters outside ASCII";
        return std::nullopt;
    }
    // Runs over the defaults as well as the texts read, since both sit in the same members by now.
    // An empty URL in the file is refused, not replaced by the default.
    for (const Field& field : fields) {
        if (!field.isUrl) continue;
        std::string reason;
        if (!isAllowedServiceUrl(*field.value, reason)) {
            why = std::string("\"") + field.key + "\" is refused: " + reason;
            return std::nullopt;
        }
        // Base URLs get the route appended; the redirect URI is compared whole.
        if (field.value != &config.redirectUri)
            while (!field.value->empty() && field.value->back() == '/') field.value->pop_back();
    }
    return config;
}

std::optional<FileHostingConfig> loadFileHostingConfig(const std::filesystem::path& file) {
    std::error_code ec;
    if (!std::filesystem::exists(file, ec)) {
        APPLOG_INFO("No file-hosting configuration at {}: the service is unavailable", file.string());
        return std::nullopt;
    }
    std::string text;
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    bool read = fd >= 0 && readAll(fd, kMaxConfigFileBytes, text);
    if (fd >= 0) ::close(fd);
    if (!read) {
        APPLOG_WARN("The file-hosting configuration {} cannot be read: the service is unavailable", file.string());
        return std::nullopt;
    }
    std::string why;
    auto config = parseFileHostingConfig(text, why);
    if (!config) {
        APPLOG_WARN("The file-hosting configuration {} is not used ({}): the service is unavailable", file.string(),
                    why);
        return std::nullopt;
    }
    return config;
}

std::optional<FileHostingTokens> parseFileHostingTokens(std::string_view text, std::string& why) {
    Json json = Json::parse(text.begin(), text.end(), nullptr, false);
    if (json.is_discarded() || !json.is_object()) {
        why = "it is not a JSON object";
        return std::nullopt;
    }
    FileHostingTokens tokens;
    auto access = json.find("access_token");
    // The type is tested before get(), which throws for a value that is not a string, so the order
    // of the conditions matters.
    if (access == json.end() || !access->is_string() || !isTokenText(access->get<std::string>())) {
        why = "it holds no usable access token";
        return std::nullopt;
    }
    tokens.accessToken = access->get<std::string>();
    auto refresh = json.find("refresh_token");
    // May be absent, but a present one must be usable: null or an empty string refuses the access
    // token along with it.
    if (refresh != json.end()) {
        if (!refresh->is_string() || !isTokenText(refresh->get<std::string>())) {
            why = "its refresh token is not usable";
            return std::nullopt;
        }
        tokens.refreshToken = refresh->get<std::string>();
    }
    auto expires = json.find("expires_at");
    if (expires != json.end()) {
        // Within the clock's range (about 1678 to 2262), so that the time point does not overflow.
        constexpr std::int64_t kLimit =
            std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::duration::max()).count();
        // 1700000000 is accepted; 1700000000.0 is a float to the JSON library and is refused.
        // Whether the moment has already passed is not looked at here.
        if (!expires->is_number_integer() || expires->get<std::int64_t>() > kLimit ||
            expires->get<std::int64_t>() < -kLimit) {
            why = "its expiry is not a whole number of seconds";
            return std::nullopt;
        }
        tokens.expiresAt = std::chrono::system_clock::time_point(std::chrono::seconds(expires->get<std::int64_t>()));
    }
    return tokens;
}

std::optional<FileHostingTokens> loadFileHostingTokens(const std::filesystem::path& file) {
    // O_NOFOLLOW makes the open fail when the last path component is a symbolic link; that ends in
    // the warning below, since errno is then not ENOENT.
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        if (errno == ENOENT)
            APPLOG_INFO("No file-hosting tokens: the account is not linked");
        else
            APPLOG_WARN("The file-hosting token file {} cannot be opened", file.string());
        return std::nullopt;
    }
    std::string text;
    struct stat info {};
    // Asks the open descriptor, not the path, so the type, the mode and the bytes read later
    // belong to the same file even if the name is replaced meanwhile.
    bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    // Example: 0644 & 077 is 044, so the mode is set to 0600; 0600 & 077 is 0 and nothing is done.
    // A failed fchmod is logged and the tokens are still read.
    if (ok && (info.st_mode & 077) != 0) {
        // A secret others can read is no secret for long: tighten it before anything else.
        if (::fchmod(fd, 0600) == 0)
            APPLOG_WARN("The file-hosting token file {} was open to other users; it is now readable by its owner only",
                        file.string());
        else
            APPLOG_WARN("The file-hosting token file {} is open to other users and cannot be tightened", file.string());
    }
    ok = ok && readAll(fd, kMaxTokenFileBytes, text);
    ::close(fd);
    if (!ok) {
        APPLOG_WARN("The file-hosting token file {} cannot be read: the account counts as not linked", file.string());
        return std::nullopt;
    }
    std::string why;
    auto tokens = parseFileHostingTokens(text, why);
    if (!tokens)
        APPLOG_WARN("The file-hosting token file {} is not used ({}): the account counts as not linked", file.string(),
                    why);
    return tokens;
}

}  // namespace plat::services
