/*
 * Runs an HTTP server on the loopback address that answers a small file API and a sign-in flow
 * from memory, so client code can be exercised over real sockets. A POST request first goes
 * through intercept, which records and counts it, checks the bearer token where the route needs
 * one, and may answer with a scripted fault; otherwise the route's own handler runs. The sign-in
 * page hands out a code tied to a challenge, which the token endpoint later exchanges for tokens.
 * Handlers run on server threads while tests call the public methods, so both sides share the
 * state in Impl under one mutex. Listing cursors are positions in the entry list, so entries are
 * retagged on deletion and not removed.
 */
#include "support/file_hosting_fake.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <thread>

#include <httplib.h>
#include <openssl/evp.h>
#include <nlohmann/json.hpp>

namespace testing_support {

using Json = nlohmann::json;

namespace {

// The cast to unsigned char matters: tolower on a negative char is undefined, and bytes of UTF-8
// names can be negative.
std::string lowered(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// dump() throws on text that is not valid UTF-8, so names and paths put in the folder have to be
// valid UTF-8.
void answerJson(httplib::Response& res, int status, const Json& body) {
    res.status = status;
    res.set_content(body.dump(), "application/json");
}

// The tag is the summary up to its first slash: "path/not_found/.." gives "path". A summary
// without a slash becomes the tag as a whole, because substr then takes everything.
void routeError(httplib::Response& res, const std::string& summary) {
    std::string tag = summary.substr(0, summary.find('/'));
    answerJson(res, 409, {{"error_summary", summary}, {"error", {{".tag", tag}}}});
}

// Percent-encodes all but the unreserved characters, byte by byte: "/" is 0x2F, so its high half
// gives "2" and its low half "F", making "%2F". Reading the bytes as unsigned keeps the digit
// index within 0 to 15.
std::string queryEncode(const std::string& text) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += digits[c >> 4];
            out += digits[c & 15];
        }
    }
    return out;
}

// base64url without padding of the SHA-256 of `text`: the S256 code challenge.
std::string s256(const std::string& text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha256(), nullptr);
    static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    unsigned bits = 0;
    int count = 0;
    for (unsigned i = 0; i < length; ++i) {
        // Only the lowest `count` bits still matter; older ones run off the top of the unsigned
        // value, which is well defined. At most 4 bits are left over from the previous byte, so
        // `count` peaks at 12.
        bits = (bits << 8) | digest[i];
        count += 8;
        while (count >= 6) {
            out += alphabet[(bits >> (count - 6)) & 63];
            count -= 6;
        }
    }
    // The 32 digest bytes are 256 bits: 42 full groups of six and 4 bits over. Those 4 are shifted
    // left by 2 to fill a last group, giving 43 characters and no "=".
    if (count > 0) out += alphabet[(bits << (6 - count)) & 63];
    return out;
}

// The sign-in errors are a flat string under "error", unlike routeError, which nests a tag there.
void oauthError(httplib::Response& res, const std::string& error) {
    answerJson(res, 400, {{"error", error}, {"error_description", "refused by the fake"}});
}

}  // namespace

// The state shared by the server's threads and the test. findFile, nextRev, nextDate and page take
// no lock and expect the caller to hold `mutex`; intercept locks it itself, so it must be called
// without it, as the mutex is not recursive.
struct FakeFileHosting::Impl {
    // `file` stays empty for folders and for entries added as deleted. A file deleted through the
    // route keeps its data but changes its tag, which hides it from findFile.
    struct Entry {
        std::string tag;  // "file", "folder", "deleted"
        std::string name;
        File file;
    };

    // Set before the server starts and only read afterwards, so the token endpoint can read it
    // without the lock.
    std::string token;
    mutable std::mutex mutex;
    // Signalled for each recorded request and when stalls are released. Waiting tests and stalled
    // handlers share it, hence notify_all and a predicate on each wait.
    std::condition_variable changed;
    // Only ever appended to, so an index given out as a cursor keeps its meaning. An append may
    // move the elements, which invalidates pointers from findFile.
    std::vector<Entry> entries;
    std::size_t pageSize = 1000;
    std::vector<Request> requests;
    std::map<std::string, int> calls;
    // Keyed by route and 1-based call number, matched against `calls`. Entries stay after use, but
    // a call number comes up only once.
    std::map<std::pair<std::string, int>, Script> scripted;
    // Consulted only when `scripted` has nothing for the exact call.
    std::map<std::string, Script> always;
    // Stays true once set, so a stall scripted after the release answers at once.
    bool released = false;
    // Drives both revisions and dates; uploads, putFile and deletions each raise it by one.
    unsigned counter = 0;
    SignIn signIn = SignIn::approve;
    // What the sign-in page was given, kept so that the token endpoint can hold the exchange
    // against it.
    struct Grant {
        std::string challenge, redirectUri, clientId;
    };
    std::map<std::string, Grant> codes;
    unsigned codeCounter = 0;

    static std::string nameOf(const std::string& path) {
        auto slash = path.rfind('/');
        return slash == std::string::npos ? path : path.substr(slash + 1);
    }

    // Matches live files only, ignoring case. Uploading to the path of a deleted file therefore
    // appends a second entry and leaves the deleted one in the listing. The pointer is good until
    // the next append and only under the lock.
    Entry* findFile(const std::string& path) {
        for (auto& entry : entries)
            if (entry.tag == "file" && lowered(entry.file.pathDisplay) == lowered(path)) return &entry;
        return nullptr;
    }

    // Raises the counter first, so the first revision is "015000001". Even a full eight-digit
    // counter needs 11 characters and the terminator, which fits the buffer.
    std::string nextRev() {
        char text[16];
        std::snprintf(text, sizeof text, "015%06x", ++counter);
        return text;
    }

    // Reads the counter without raising it, so it has to follow nextRev to give a change its own
    // second: with the counter at 1 the date is 2024-06-01T12:00:01Z.
    std::string nextDate() {
        // The fake's clock: one second per change from a fixed start.
        std::chrono::sys_seconds when = std::chrono::sys_days(std::chrono::year(2024) / 6 / 1) +
                                        std::chrono::hours(12) + std::chrono::seconds(counter);
        // Rounding down to whole days splits the instant into a calendar date and a remainder
        // under 24 hours for the time of day.
        auto days = std::chrono::floor<std::chrono::days>(when);
        std::chrono::year_month_day date(days);
        std::chrono::hh_mm_ss time(when - days);
        char text[32];
        std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(date.year()),
                      static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                      static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                      static_cast<int>(time.seconds().count()));
        return text;
    }

    // `tagged` adds ".tag", which listing and delete answers carry and download and upload answers
    // do not. Deleted entries get just a name and a path, with no id, revision or size.
    static Json metadata(const Entry& entry, bool tagged) {
        Json json = Json::object();
        if (tagged) json[".tag"] = entry.tag;
        json["name"] = entry.name;
        if (entry.tag == "deleted") {
            json["path_display"] = "/" + entry.name;
            return json;
        }
        json["path_display"] = entry.tag == "file" ? entry.file.pathDisplay : "/" + entry.name;
        json["path_lower"] = lowered(json["path_display"].get<std::string>());
        // The id comes from the name alone, so it survives new uploads, and a file deleted and
        // created again gets the same one.
        json["id"] = "id:" + lowered(entry.name);
        if (entry.tag == "file") {
            json["client_modified"] = entry.file.clientModified;
            json["server_modified"] = entry.file.clientModified;
            json["rev"] = entry.file.rev;
            // A listed size set by the test replaces the real length here only; the content sent
            // stays as it is.
            json["size"] = entry.file.listedSize.value_or(entry.file.content.size());
        }
        return json;
    }

    // The listing page that starts at `offset`, as text: folders of many thousand entries stay quick.
    std::string page(std::size_t offset) {
        // An offset at or past the end gives an empty page with nothing more to come.
        std::size_t end = std::min(entries.size(), offset + pageSize);
        std::string text = "{\"entries\": [";
        for (std::size_t i = offset; i < end; ++i) {
            if (i > offset) text += ',';
            const Entry& entry = entries[i];
            if (entry.tag == "deleted") {
                // dump() yields the name quoted and escaped, so a quote or backslash in it cannot
                // break the text assembled by hand. The fields have to match what metadata gives
                // for a deleted entry.
                const std::string name = Json(entry.name).dump();
                text +=
                    R"({".tag":"deleted","name":)" + name + R"(,"path_display":)" + Json("/" + entry.name).dump() + "}";
            } else {
                text += metadata(entry, true).dump();
            }
        }
        // The cursor is the index of the next entry. With 5 entries and a page size of 2, the
        // pages from 0, 2 and 4 end in "cursor-2", "cursor-4" and "cursor-5", and only the last
        // says there is no more.
        text += "], \"cursor\": \"cursor-" + std::to_string(end) + "\", \"has_more\": ";
        text += end < entries.size() ? "true}" : "false}";
        return text;
    }

    // Records the request and answers the fault scripted for it, if any; true when the fault answered.
    bool intercept(const std::string& route, const httplib::Request& req, httplib::Response& res,
                   std::optional<Script>& pending, bool bearer = true) {
        // A unique_lock, not a lock_guard, because the stall below waits on the condition variable
        // and must give the mutex up meanwhile.
        std::unique_lock lock(mutex);
        // Recorded and counted before the token check, so refused requests show up in the log and
        // use up a call number too.
        requests.push_back({route, req.get_header_value("Authorization"), req.get_header_value("Dropbox-API-Arg"),
                            req.get_header_value("Content-Type"), req.body});
        int call = ++calls[route];
        changed.notify_all();
        // A missing header reads as an empty string and fails as well. This check comes before the
        // scripts, so a fault scripted for a call with a wrong token does not show.
        if (bearer && req.get_header_value("Authorization") != "Bearer " + token) {
            answerJson(res, 401,
                       {{"error_summary", "invalid_access_token/.."}, {"error", {{".tag", "invalid_access_token"}}}});
            return true;
        }
        std::optional<Script> script;
        if (auto found = scripted.find({route, call}); found != scripted.end())
            script = found->second;
        else if (auto any = always.find(route); any != always.end())
            script = any->second;
        if (!script) return false;
        switch (script->fault) {
            case Fault::unauthorized:
                answerJson(
                    res, 401,
                    {{"error_summary", "expired_access_token/.."}, {"error", {{".tag", "expired_access_token"}}}});
                return true;
            case Fault::conflict: routeError(res, script->summary); return true;
            case Fault::rateLimited:
                if (script->retryAfter) res.set_header("Retry-After", std::to_string(*script->retryAfter));
                answerJson(res, 429, {{"error_summary", "too_many_requests/.."}});
                return true;
            case Fault::serverError:
                res.status = 500;
                res.set_content("Internal Server Error", "text/plain");
                return true;
            case Fault::unavailable:
                res.status = 503;
                res.set_content("Service Unavailable", "text/plain");
                return true;
            case Fault::redirect:
                res.status = 302;
                res.set_header("Location", script->location);
                return true;
            // Announces 100 bytes, sends 10 and ends the connection. Body and result header are
            // well formed and the header's size agrees with the announced length, so the cut is
            // the only thing wrong. The text sits in a shared pointer because the provider runs
            // after this function has returned.
            case Fault::cutBody: {
                auto body = std::make_shared<std::string>(R"({"entries": [], "cursor": "c", "has_more": false})");
                res.status = 200;
                res.set_header(
                    "Dropbox-API-Result",
                    R"({"name":"x","path_display":"/x","client_modified":"2024-05-01T10:00:00Z","rev":"0151","size":100})");
                res.set_content_provider(100, "application/json", [body](size_t, size_t, httplib::DataSink& sink) {
                    sink.write(body->data(), 10);
                    return false;  // the connection ends mid-body
                });
                return true;
            }
            // Breaks both places where JSON can arrive: the body for most routes, the result
            // header for downloads.
            case Fault::malformedJson:
                res.status = 200;
                res.set_header("Dropbox-API-Result", "{\"name\": ");
                res.set_content("{\"entries\": [", "application/json");
                return true;
            case Fault::oversizedBody:
                res.status = 200;
                res.set_content(std::string(script->bytes, ' '), "application/json");
                return true;
            case Fault::stall:
                // Waiting releases the mutex, so other requests and the test's own calls go on
                // while this one hangs. The answer after the release is a 503.
                changed.wait(lock, [this] { return released; });
                res.status = 503;
                return true;
            case Fault::invalidGrant: oauthError(res, "invalid_grant"); return true;
            case Fault::noAccessToken:
                answerJson(res, 200, {{"token_type", "bearer"}, {"expires_in", kTokenLifetimeSeconds}});
                return true;
            // These faults need the route's real answer, so the script is passed on and false lets
            // the handler run.
            case Fault::wrongSize:
            case Fault::hugeSize:
            case Fault::repeatCursor:
                pending = script;  // the route answers, then bends its own answer
                return false;
        }
        return false;
    }

    // Download and upload carry their argument in a header, since the body is for file content;
    // the other routes carry it in the body. The last parse argument turns exceptions off: bad
    // JSON gives a discarded value, which fails is_object just as an array or a number does.
    static std::optional<Json> argumentOf(const httplib::Request& req, bool header) {
        Json json = Json::parse(header ? req.get_header_value("Dropbox-API-Arg") : req.body, nullptr, false);
        if (!json.is_object()) return std::nullopt;
        return json;
    }
};

// Registers all routes before binding, so no request can arrive ahead of its handler. Returns only
// when the server runs or its loop has ended, and aborts the process if it cannot bind.
FakeFileHosting::FakeFileHosting(int port, std::string token)
    : impl_(std::make_unique<Impl>()), server_(std::make_unique<httplib::Server>()) {
    impl_->token = std::move(token);
    using Handler = std::function<void(const httplib::Request&, httplib::Response&, std::optional<Script>)>;
    // Registers a POST route under "/2/" behind intercept. Name and handler are captured by copy
    // because the server uses them long after this constructor's locals are gone.
    auto route = [this](const std::string& name, Handler handler) {
        server_->Post("/2/" + name, [this, name, handler](const httplib::Request& req, httplib::Response& res) {
            std::optional<Script> pending;
            if (impl_->intercept(name, req, res, pending)) return;
            handler(req, res, pending);
        });
    };
    auto badInput = [](httplib::Response& res) {
        res.status = 400;
        res.set_content("Error in call: malformed argument", "text/plain");
    };

    route("files/list_folder", [this, badInput](const httplib::Request& req, httplib::Response& res, auto) {
        auto arg = Impl::argumentOf(req, false);
        if (!arg || !arg->contains("path") || !(*arg)["path"].is_string()) return badInput(res);
        // Only the root, written as an empty path, can be listed; folders added by tests have no
        // contents to show.
        if ((*arg)["path"] != "") return routeError(res, "path/not_found/..");
        std::lock_guard lock(impl_->mutex);
        res.set_content(impl_->page(0), "application/json");
    });
    route("files/list_folder/continue",
          [this, badInput](const httplib::Request& req, httplib::Response& res, std::optional<Script> pending) {
              auto arg = Impl::argumentOf(req, false);
              if (!arg || !arg->contains("cursor") || !(*arg)["cursor"].is_string()) return badInput(res);
              std::string cursor = (*arg)["cursor"];
              // No entries, the same cursor and has_more still true: a client that trusts has_more
              // alone would ask forever.
              if (pending && pending->fault == Fault::repeatCursor)
                  return answerJson(res, 200, {{"entries", Json::array()}, {"cursor", cursor}, {"has_more", true}});
              if (cursor.rfind("cursor-", 0) != 0) return routeError(res, "reset/..");
              std::lock_guard lock(impl_->mutex);
              // Skips the 7 characters of "cursor-", so "cursor-40" lists from entry 40. A cursor
              // without digits parses as 0 and starts over.
              res.set_content(impl_->page(std::strtoul(cursor.c_str() + 7, nullptr, 10)), "application/json");
          });
    route("files/delete_v2", [this, badInput](const httplib::Request& req, httplib::Response& res, auto) {
        auto arg = Impl::argumentOf(req, false);
        if (!arg || !arg->contains("path") || !(*arg)["path"].is_string()) return badInput(res);
        std::lock_guard lock(impl_->mutex);
        Impl::Entry* entry = impl_->findFile((*arg)["path"]);
        if (!entry) return routeError(res, "path_lookup/not_found/..");
        // Taken before the tag changes, so the answer describes the file as it was, with ".tag"
        // still "file".
        Json meta = Impl::metadata(*entry, true);
        // The entry keeps its place, so cursors already handed out still point at the same
        // neighbours.
        entry->tag = "deleted";
        ++impl_->counter;
        answerJson(res, 200, {{"metadata", meta}});
    });
    route("files/download",
          [this, badInput](const httplib::Request& req, httplib::Response& res, std::optional<Script> pending) {
              auto arg = Impl::argumentOf(req, true);
              if (!arg || !arg->contains("path") || !(*arg)["path"].is_string()) return badInput(res);
              std::lock_guard lock(impl_->mutex);
              Impl::Entry* entry = impl_->findFile((*arg)["path"]);
              if (!entry) return routeError(res, "path/not_found/..");
              Json meta = Impl::metadata(*entry, false);
              // Only the metadata is bent; the body below is sent whole, so the client sees the
              // two disagree.
              if (pending && pending->fault == Fault::wrongSize) meta["size"] = entry->file.content.size() + 1;
              if (pending && pending->fault == Fault::hugeSize) meta["size"] = 300u << 20;
              res.status = 200;
              res.set_header("Dropbox-API-Result", meta.dump(-1, ' ', true));
              res.set_content(entry->file.content, "application/octet-stream");
          });
    route("files/upload", [this, badInput](const httplib::Request& req, httplib::Response& res, auto) {
        auto arg = Impl::argumentOf(req, true);
        if (!arg || !arg->contains("path") || !(*arg)["path"].is_string()) return badInput(res);
        std::string path = (*arg)["path"];
        // Accepts a slash followed by a name without further slashes: "/a" passes, "/" and "/a/b"
        // do not.
        if (path.size() < 2 || path[0] != '/' || path.find('/', 1) != std::string::npos)
            return routeError(res, "path/malformed_path/..");
        std::lock_guard lock(impl_->mutex);
        Impl::Entry* entry = impl_->findFile(path);
        // A new file goes to the end of the listing, while a repeated upload keeps its place. The
        // pointer is taken from back() because findFile gave null.
        if (!entry) {
            impl_->entries.push_back({"file", Impl::nameOf(path), {}});
            entry = &impl_->entries.back();
        }
        // The path matches regardless of case, so uploading "/A.txt" over "/a.txt" also changes
        // the name shown.
        entry->name = Impl::nameOf(path);
        // A braced list is evaluated left to right, so nextRev raises the counter before nextDate
        // reads it. The closing nullopt drops a size set by setListedSize.
        entry->file = {path, req.body, impl_->nextRev(), impl_->nextDate(), std::nullopt};
        answerJson(res, 200, Impl::metadata(*entry, false));
    });

    // Just acknowledges the call; the fake goes on accepting the token afterwards.
    route("auth/token/revoke", [](const httplib::Request&, httplib::Response& res, auto) {
        res.status = 200;
        res.set_content("null", "application/json");
    });

    // The sign-in page: answers at once, as the person would have, by sending the browser back.
    server_->Get("/oauth2/authorize", [this](const httplib::Request& req, httplib::Response& res) {
        // Stored as JSON text in the request's `argument`, so a test can read the query the client
        // built. Of a repeated parameter the last value stays.
        Json params = Json::object();
        for (const auto& [key, value] : req.params) params[key] = value;
        // The answer is copied out in a scope of its own, since issuing a code below locks the
        // same mutex again.
        SignIn answer;
        {
            std::lock_guard lock(impl_->mutex);
            impl_->requests.push_back({"oauth2/authorize", "", params.dump(), "", ""});
            ++impl_->calls["oauth2/authorize"];
            impl_->changed.notify_all();
            answer = impl_->signIn;
        }
        const std::string redirect = req.get_param_value("redirect_uri");
        // The redirect address is itself among the things checked, so a malformed request gets a
        // 400 page and is not sent back to the client.
        const bool wellFormed =
            req.get_param_value("client_id") == kAppKey && req.get_param_value("response_type") == "code" &&
            req.get_param_value("code_challenge_method") == "S256" && !req.get_param_value("code_challenge").empty() &&
            !req.get_param_value("state").empty() &&
            (redirect.rfind("http://", 0) == 0 || redirect.rfind("https://", 0) == 0);
        if (!wellFormed) {
            res.status = 400;
            res.set_content("The sign-in request is malformed.", "text/plain");
            return;
        }
        // Appending "?" relies on a redirect address that has no query of its own.
        std::string location = redirect + "?";
        if (answer == SignIn::deny) {
            location += "error=access_denied&error_description=The+user+chose+not+to+give+access.";
        } else {
            std::lock_guard lock(impl_->mutex);
            std::string code = "fake-code-" + std::to_string(++impl_->codeCounter);
            impl_->codes[code] = {req.get_param_value("code_challenge"), redirect, req.get_param_value("client_id")};
            location += "code=" + queryEncode(code);
        }
        // The state goes back on approval and denial alike, so the client can match either answer
        // to its request.
        location += "&state=" + queryEncode(req.get_param_value("state"));
        res.status = 302;
        res.set_header("Location", location);
    });
    server_->Post("/oauth2/token", [this](const httplib::Request& req, httplib::Response& res) {
        std::optional<Script> pending;
        // Called without the bearer check, because a client comes here to get its token.
        if (impl_->intercept("oauth2/token", req, res, pending, false)) return;
        const std::string grant = req.get_param_value("grant_type");
        if (req.get_param_value("client_id") != kAppKey) return oauthError(res, "invalid_client");
        // The part both grants share. A renewal gets no refresh token in the answer, so the client
        // has to keep the one it holds.
        Json answer = {{"access_token", impl_->token}, {"token_type", "bearer"}, {"expires_in", kTokenLifetimeSeconds}};
        if (grant == "authorization_code") {
            std::lock_guard lock(impl_->mutex);
            auto found = impl_->codes.find(req.get_param_value("code"));
            if (found == impl_->codes.end()) return oauthError(res, "invalid_grant");
            // Copied because the erase invalidates the iterator. The code is used up before the
            // checks below, so an exchange with a wrong verifier or redirect address spends it as
            // well.
            Impl::Grant granted = found->second;
            impl_->codes.erase(found);  // a code serves once
            if (granted.redirectUri != req.get_param_value("redirect_uri") ||
                granted.challenge != s256(req.get_param_value("code_verifier")))
                return oauthError(res, "invalid_grant");
            answer["refresh_token"] = kRefreshToken;
            answer["scope"] = "files.metadata.read files.content.read files.content.write";
            answer["account_id"] = "dbid:fake";
            answer["uid"] = "1";
        } else if (grant == "refresh_token") {
            if (req.get_param_value("refresh_token") != kRefreshToken) return oauthError(res, "invalid_grant");
        } else {
            return oauthError(res, "unsupported_grant_type");
        }
        answerJson(res, 200, answer);
    });

    // Brings both ways of binding to one result: the port on success, a value of 0 or less on
    // failure.
    port_ = port == 0 ? server_->bind_to_any_port("127.0.0.1") : (server_->bind_to_port("127.0.0.1", port) ? port : -1);
    if (port_ <= 0) {
        std::fprintf(stderr, "The fake file-hosting service cannot listen on 127.0.0.1:%d\n", port);
        std::abort();
    }
    // The socket listens from here on; requests wait in its queue until the thread accepts them.
    // A stop() that comes before the thread is in its accept loop would be lost and the join would
    // hang: return only once the server runs (or its loop has already ended).
    auto loopEnded = std::make_shared<std::atomic<bool>>(false);
    // The thread sets the flag when its loop ends, which can be long after the constructor
    // returned, so it holds a shared pointer and not a reference to a local.
    thread_ = std::thread([this, loopEnded] {
        server_->listen_after_bind();
        *loopEnded = true;
    });
    while (!server_->is_running() && !*loopEnded) std::this_thread::yield();
}

// Stalls are released first: a handler still waiting would keep the server from winding down, and
// the join would hang.
FakeFileHosting::~FakeFileHosting() {
    releaseStalls();
    server_->stop();
    if (thread_.joinable()) thread_.join();
}

std::string FakeFileHosting::baseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }

// Creates or replaces a file. It gets a fresh revision, but the date is the caller's and not the
// fake's clock; a size set earlier by setListedSize is dropped.
void FakeFileHosting::putFile(const std::string& pathDisplay, const std::string& content,
                              const std::string& clientModified) {
    std::lock_guard lock(impl_->mutex);
    Impl::Entry* entry = impl_->findFile(pathDisplay);
    if (!entry) {
        impl_->entries.push_back({"file", Impl::nameOf(pathDisplay), {}});
        entry = &impl_->entries.back();
    }
    entry->file = {pathDisplay, content, impl_->nextRev(), clientModified, std::nullopt};
}

// Does nothing when no live file has this path, so the file must be put first.
void FakeFileHosting::setListedSize(const std::string& pathDisplay, std::uint64_t size) {
    std::lock_guard lock(impl_->mutex);
    if (Impl::Entry* entry = impl_->findFile(pathDisplay)) entry->file.listedSize = size;
}

// Takes a bare name, as metadata puts the "/" in front. Names are not checked for duplicates.
void FakeFileHosting::addFolder(const std::string& name) {
    std::lock_guard lock(impl_->mutex);
    impl_->entries.push_back({"folder", name, {}});
}

void FakeFileHosting::addDeleted(const std::string& name) {
    std::lock_guard lock(impl_->mutex);
    impl_->entries.push_back({"deleted", name, {}});
}

// Returns a copy, so the result stays valid while the server goes on changing the entry. A deleted
// file gives none.
std::optional<FakeFileHosting::File> FakeFileHosting::file(const std::string& path) const {
    std::lock_guard lock(impl_->mutex);
    Impl::Entry* entry = impl_->findFile(path);
    if (!entry) return std::nullopt;
    return entry->file;
}

std::vector<FakeFileHosting::File> FakeFileHosting::files() const {
    std::lock_guard lock(impl_->mutex);
    std::vector<File> all;
    for (const auto& entry : impl_->entries)
        if (entry.tag == "file") all.push_back(entry.file);
    return all;
}

void FakeFileHosting::setPageSize(std::size_t entries) {
    std::lock_guard lock(impl_->mutex);
    // At least 1, because an empty page would repeat its own cursor with has_more true and a
    // listing would not end.
    impl_->pageSize = std::max<std::size_t>(1, entries);
}

void FakeFileHosting::scriptSignIn(SignIn answer) {
    std::lock_guard lock(impl_->mutex);
    impl_->signIn = answer;
}

std::optional<std::string> FakeFileHosting::followSignIn(const std::string& url) {
    const std::string base = baseUrl();
    // The slash after the port is part of the test: without it, a base ending in port 808 would
    // also match a URL for port 8080.
    if (url.rfind(base + "/", 0) != 0) return std::nullopt;
    httplib::Client client("127.0.0.1", port_);
    // The client does not follow redirects by default, so the 302 itself comes back and its target
    // can be read without being opened.
    auto res = client.Get(url.substr(base.size()));
    if (!res || res->status != 302 || !res->has_header("Location")) return std::nullopt;
    return res->get_header_value("Location");
}

// `call` counts from the start of the fake, not from here: after two requests, 3 means the next
// one. Scripting the same call again replaces the earlier fault.
void FakeFileHosting::fault(const std::string& route, int call, Script script) {
    std::lock_guard lock(impl_->mutex);
    impl_->scripted.insert_or_assign({route, call}, std::move(script));
}

void FakeFileHosting::faultAlways(const std::string& route, Script script) {
    std::lock_guard lock(impl_->mutex);
    impl_->always.insert_or_assign(route, std::move(script));
}

std::vector<FakeFileHosting::Request> FakeFileHosting::requests() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->requests;
}

// Looks up with find, so asking about a route that had no request does not add it to the map.
int FakeFileHosting::count(const std::string& route) const {
    std::lock_guard lock(impl_->mutex);
    auto found = impl_->calls.find(route);
    return found == impl_->calls.end() ? 0 : found->second;
}

// `n` is the total since the fake started. Requests count on arrival, so a stalled one already
// satisfies the wait before it is answered.
bool FakeFileHosting::waitForRequests(const std::string& route, int n, double seconds) {
    std::unique_lock lock(impl_->mutex);
    return impl_->changed.wait_for(lock, std::chrono::duration<double>(seconds),
                                   [&] { return impl_->calls[route] >= n; });
}

// The flag is set under the lock, so a handler about to wait cannot miss the wake-up.
void FakeFileHosting::releaseStalls() {
    std::lock_guard lock(impl_->mutex);
    impl_->released = true;
    impl_->changed.notify_all();
}

std::map<std::string, std::string> queryOf(const std::string& url) {
    auto decode = [](const std::string& text) {
        std::string out;
        for (std::size_t i = 0; i < text.size(); ++i) {
            // Needs two characters after the "%", so a cut "%4" at the end stays as it is. The two
            // must begin with a hex digit, or stoi throws. "%2B" gives a real "+", as decoded
            // characters are not looked at again.
            if (text[i] == '%' && i + 2 < text.size()) {
                out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
                i += 2;
            } else {
                out += text[i] == '+' ? ' ' : text[i];
            }
        }
        return out;
    };
    std::map<std::string, std::string> fields;
    auto q = url.find('?');
    if (q == std::string::npos) return fields;
    const std::string query = url.substr(q + 1);
    std::size_t at = 0;
    while (at < query.size()) {
        std::size_t end = query.find('&', at);
        if (end == std::string::npos) end = query.size();
        const std::string field = query.substr(at, end - at);
        const std::size_t eq = field.find('=');
        // Splits at the first "=" and decodes afterwards, so "a=1%262" gives "1&2" and "a=b=c"
        // gives "b=c". A field without "=" gets an empty value, and a repeated name keeps its last
        // one.
        fields[decode(field.substr(0, eq))] = eq == std::string::npos ? "" : decode(field.substr(eq + 1));
        // After the last field this steps past the end of the query, which ends the loop.
        at = end + 1;
    }
    return fields;
}

}  // namespace testing_support
