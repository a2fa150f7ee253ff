#pragma once
// A file-hosting service for tests, on 127.0.0.1 at a port of its own: an in-memory app folder with
// revisions and dates, the bearer-token check, and faults scripted per route and call. It speaks the
// "files" routes the client uses (list_folder, list_folder/continue, delete_v2, download, upload) and
// records every request it gets. For the sign-in it has an authorisation page that approves or denies
// as scripted (GET /oauth2/authorize), a token endpoint (POST /oauth2/token, route "oauth2/token")
// that checks the PKCE verifier, the redirect URI and the app key, renews with the refresh token, and
// the revoke route (auth/token/revoke). Never part of the product.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace httplib {
class Server;
}

namespace testing_support {

class FakeFileHosting {
public:
    static constexpr const char* kToken = "fake-access-token";
    static constexpr const char* kRefreshToken = "fake-refresh-token";
    static constexpr const char* kAppKey = "test-app-key";
    static constexpr int kTokenLifetimeSeconds = 14400;

    struct File {
        std::string pathDisplay;
        std::string content;
        std::string rev;
        std::string clientModified;
        // The size the listing and the metadata name, when not the content's (a file too large to hold).
        std::optional<std::uint64_t> listedSize;
    };
    struct Request {
        std::string route;  // "files/list_folder"
        std::string authorization;
        std::string argument;  // the Dropbox-API-Arg header as it came
        std::string contentType;
        std::string body;
    };
    enum class Fault {
        unauthorized,   // 401
        conflict,       // 409 with `summary`
        rateLimited,    // 429, with Retry-After `retryAfter` when given
        serverError,    // 500
        unavailable,    // 503
        redirect,       // 302 to `location`
        cutBody,        // a body shorter than its announced length, then the connection ends
        malformedJson,  // 200 with a body (or result header) that is not JSON
        oversizedBody,  // 200 with `bytes` bytes of body
        wrongSize,      // download: the metadata names one byte more than the body has
        hugeSize,       // download: the metadata names 300 MiB
        repeatCursor,   // list_folder/continue: a page with more to come under the cursor it was given
        stall,          // no answer until releaseStalls() or the end of the fake
        invalidGrant,   // oauth2/token: 400 {"error": "invalid_grant"}
        noAccessToken,  // oauth2/token: 200 with a JSON object without "access_token"
    };
    struct Script {
        Script(Fault fault, std::string summary = "path/not_found/..", std::optional<int> retryAfter = std::nullopt,
               std::string location = {}, std::size_t bytes = 9u << 20)
            : fault(fault),
              summary(std::move(summary)),
              retryAfter(retryAfter),
              location(std::move(location)),
              bytes(bytes) {}
        Fault fault;
        std::string summary;            // conflict
        std::optional<int> retryAfter;  // rateLimited
        std::string location;           // redirect
        std::size_t bytes;              // oversizedBody
    };

    // Listens on 127.0.0.1 at `port` (0: a free one).
    explicit FakeFileHosting(int port = 0, std::string token = kToken);
    ~FakeFileHosting();
    FakeFileHosting(const FakeFileHosting&) = delete;
    FakeFileHosting& operator=(const FakeFileHosting&) = delete;

    int port() const { return port_; }
    std::string baseUrl() const;  // http://127.0.0.1:<port>

    // The app folder. Paths are "/" + name; lookups ignore case, as the service's do.
    void putFile(const std::string& pathDisplay, const std::string& content,
                 const std::string& clientModified = "2024-05-01T10:00:00Z");
    // The listing and the download's metadata name `size` for the file at `pathDisplay` from now on.
    void setListedSize(const std::string& pathDisplay, std::uint64_t size);
    void addFolder(const std::string& name);
    void addDeleted(const std::string& name);
    std::optional<File> file(const std::string& path) const;
    std::vector<File> files() const;  // in the order they were first put
    void setPageSize(std::size_t entries);

    // The `call`-th request (1-based) of `route` meets the fault; faultAlways: every request.
    void fault(const std::string& route, int call, Script script);
    void faultAlways(const std::string& route, Script script);

    // What the authorisation page does with the next sign-ins (approve: a code; deny: access_denied).
    enum class SignIn { approve, deny };
    void scriptSignIn(SignIn answer);
    // Opens the sign-in page at `url` (one of this fake's) as a browser would and answers where it
    // sends the browser back; none when the page refused the request.
    std::optional<std::string> followSignIn(const std::string& url);

    std::vector<Request> requests() const;
    int count(const std::string& route) const;
    // Blocks until `route` has had `n` requests; false after `seconds` of real time.
    bool waitForRequests(const std::string& route, int n, double seconds);
    void releaseStalls();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    int port_ = 0;
};

// The fields of a URL's query (or of a form body after "?"), names and values decoded ("+" is a space).
std::map<std::string, std::string> queryOf(const std::string& url);

}  // namespace testing_support
