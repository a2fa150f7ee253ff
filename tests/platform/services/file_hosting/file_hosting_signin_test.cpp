// The client's sign-in against the fake service: the page it opens, the redirect's checks (state,
// address, timing), the code exchange and where the tokens go; renewing the token after a 401 or
// before it runs out; unlinking; and that none of the secrets reaches the log.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <nlohmann/json.hpp>

#include "platform/runtime/main_queue.h"
#include "platform/runtime/paths.h"
#include "platform/services/file_hosting/file_hosting_client.h"
#include "platform/ui/application.h"
#include "support/file_hosting_fake.h"
#include "support/foundation/log_capture.h"
#include "support/platform/runtime/temp_home.h"

namespace {

namespace fs = std::filesystem;
using plat::rt::MainQueue;
using plat::services::FileHostingAuthorizationResult;
using plat::services::FileHostingClient;
using plat::services::FileHostingConfig;
using plat::services::FileHostingError;
using plat::services::FileHostingListing;
using plat::services::FileHostingOutcome;
using plat::services::FileHostingTokens;
using testing_support::FakeFileHosting;
using testing_support::queryOf;
using Fault = FakeFileHosting::Fault;
using Kind = FileHostingError::Kind;
using AuthKind = FileHostingAuthorizationResult::Kind;
using Json = nlohmann::json;

constexpr int kRedirectPort = 8377;

std::string replaceQuery(const std::string& url, const std::string& query) {
    return url.substr(0, url.find('?')) + "?" + query;
}

unsigned permissionsOf(const fs::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return 0;
    return info.st_mode & 0777;
}

struct Outcomes {
    std::vector<FileHostingAuthorizationResult> results;
    FileHostingClient::AuthorizationCompletion sink() {
        return [this](FileHostingAuthorizationResult result) { results.push_back(std::move(result)); };
    }
    std::optional<AuthKind> only() const {
        if (results.size() != 1) return std::nullopt;
        return results.front().kind;
    }
};

class SignInTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto& q = MainQueue::shared();
        q.bindToCurrentThread();
        q.setVirtualClock(true);
        q.reset();
        plat::ui::Application::shared().reset();
        client = makeClient(std::nullopt);
    }
    void TearDown() override {
        if (client) client->shutdown();
        MainQueue::shared().reset();
        plat::ui::Application::shared().reset();
    }

    std::shared_ptr<FileHostingClient> makeClient(std::optional<FileHostingTokens> tokens) {
        FileHostingConfig config;
        config.appKey = FakeFileHosting::kAppKey;
        config.apiBaseUrl = fake.baseUrl();
        config.contentBaseUrl = fake.baseUrl();
        config.authorizationBaseUrl = fake.baseUrl();
        auto made =
            FileHostingClient::make(config, std::move(tokens), [](std::function<void()> transfer) { transfer(); });
        made->setTokenFile(tokenFile());
        made->setRedirectListener([this] { return listening; });
        return made;
    }
    static fs::path tokenFile() { return plat::services::fileHostingTokenFile(); }
    void settle() { MainQueue::shared().runUntilIdle(); }

    // Starts a sign-in and answers the page the client opened: the URL the browser comes back with.
    std::string signInAndFollow(Outcomes& own) {
        client->authorize(own.sink());
        const auto& opened = plat::ui::Application::shared().openedUrls();
        EXPECT_FALSE(opened.empty());
        if (opened.empty()) return {};
        auto back = fake.followSignIn(opened.back().absoluteString());
        EXPECT_TRUE(back);
        return back.value_or("");
    }

    TempHome home;
    testing_support::LogCapture log;
    FakeFileHosting fake;
    std::optional<int> listening = kRedirectPort;
    std::shared_ptr<FileHostingClient> client;
};

TEST_F(SignInTest, ApprovedSignInOpensAPkcePageAndStoresTheTokensForTheOwnerAlone) {
    Outcomes own, redirect;
    client->authorize(own.sink());
    ASSERT_EQ(plat::ui::Application::shared().openedUrls().size(), 1u);
    const std::string page = plat::ui::Application::shared().openedUrls()[0].absoluteString();
    EXPECT_EQ(page.rfind(fake.baseUrl() + "/oauth2/authorize?", 0), 0u) << page;
    auto params = queryOf(page);
    EXPECT_EQ(params["client_id"], FakeFileHosting::kAppKey);
    EXPECT_EQ(params["response_type"], "code");
    EXPECT_EQ(params["code_challenge_method"], "S256");
    EXPECT_EQ(params["code_challenge"].size(), 43u) << "base64url of 32 bytes, unpadded";
    EXPECT_EQ(params["token_access_type"], "offline");
    EXPECT_EQ(params["redirect_uri"], "http://127.0.0.1:8377/oauth2/callback");
    EXPECT_EQ(params["state"].size(), 32u) << "128 bits as hex";
    EXPECT_TRUE(client->expectsSignInState(params["state"]));
    EXPECT_FALSE(client->expectsSignInState(params["state"] + "0"));

    auto back = fake.followSignIn(page);
    ASSERT_TRUE(back);
    ASSERT_TRUE(client->handleRedirectURL(*back, redirect.sink()));
    EXPECT_TRUE(redirect.results.empty()) << "the outcome never comes inside the call";
    settle();
    ASSERT_EQ(redirect.only(), AuthKind::success) << redirect.results.front().description;
    EXPECT_EQ(own.only(), AuthKind::success);
    EXPECT_TRUE(client->hasAccessToken());
    EXPECT_FALSE(client->expectsSignInState(params["state"])) << "the state serves once";

    // The exchange carried the verifier (the fake checked it against the challenge) and the redirect.
    auto requests = fake.requests();
    auto exchange = std::find_if(requests.begin(), requests.end(), [](auto& r) { return r.route == "oauth2/token"; });
    ASSERT_NE(exchange, requests.end());
    EXPECT_EQ(exchange->contentType, "application/x-www-form-urlencoded");
    auto form = queryOf("?" + exchange->body);
    EXPECT_EQ(form["grant_type"], "authorization_code");
    EXPECT_EQ(form["code_verifier"].size(), 64u);
    EXPECT_EQ(
        form["code_verifier"].find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~"),
        std::string::npos);
    EXPECT_EQ(page.find(form["code_verifier"]), std::string::npos) << "the verifier never leaves with the page";

    ASSERT_TRUE(fs::exists(tokenFile()));
    EXPECT_EQ(permissionsOf(tokenFile()), 0600u);
    EXPECT_EQ(permissionsOf(tokenFile().parent_path()), 0700u);
    auto stored = plat::services::loadFileHostingTokens(tokenFile());
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->accessToken, FakeFileHosting::kToken);
    EXPECT_EQ(stored->refreshToken, FakeFileHosting::kRefreshToken);
    ASSERT_TRUE(stored->expiresAt);

    // The new token works at once.
    std::optional<FileHostingOutcome<FileHostingListing>> listed;
    client->listFolder("", [&](auto outcome) { listed = std::move(outcome); });
    settle();
    ASSERT_TRUE(listed && listed->result);
}

TEST_F(SignInTest, DeniedSignInIsACancelThatStoresNothing) {
    fake.scriptSignIn(FakeFileHosting::SignIn::deny);
    Outcomes own, redirect;
    std::string back = signInAndFollow(own);
    EXPECT_EQ(queryOf(back)["error"], "access_denied") << back;
    ASSERT_TRUE(client->handleRedirectURL(back, redirect.sink())) << back;
    settle();
    EXPECT_EQ(redirect.only(), AuthKind::cancel);
    EXPECT_EQ(own.only(), AuthKind::cancel);
    EXPECT_FALSE(client->hasAccessToken());
    EXPECT_FALSE(fs::exists(tokenFile()));
    EXPECT_EQ(fake.count("oauth2/token"), 0);
}

// Answers that must change nothing: no exchange, no tokens, an error for the redirect's completion,
// and the sign-in under way (when the state was not its own) still open.
TEST_F(SignInTest, AnswersWithoutTheRightStateAtTheRightAddressChangeNothing) {
    struct Case {
        const char* name;
        std::function<std::string(const std::string& back)> answer;
        bool taken;            // handleRedirectURL claims it
        bool signInStillOpen;  // the real answer still works afterwards
    };
    const std::vector<Case> cases = {
        {"foreign state",
         [](const std::string& b) { return replaceQuery(b, "code=planted&state=00112233445566778899aabbccddeeff"); },
         true, true},
        {"no state", [](const std::string& b) { return replaceQuery(b, "code=planted"); }, true, true},
        {"another port",
         [](const std::string& b) {
             std::string u = b;
             u.replace(u.find(":8377"), 5, ":8378");
             return u;
         },
         true, true},
        {"another path",
         [](const std::string& b) {
             std::string u = b;
             u.replace(u.find("/oauth2/callback"), 16, "/elsewhere");
             return u;
         },
         true, true},
        {"another host",
         [](const std::string& b) {
             std::string u = b;
             u.replace(u.find("127.0.0.1"), 9, "example.org");
             return u;
         },
         false, true},
        {"right state, no code", [](const std::string& b) { return replaceQuery(b, "state=" + queryOf(b)["state"]); },
         true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fake.scriptSignIn(FakeFileHosting::SignIn::approve);
        Outcomes own, redirect;
        const std::string back = signInAndFollow(own);
        const int exchanges = fake.count("oauth2/token");
        EXPECT_EQ(client->handleRedirectURL(c.answer(back), redirect.sink()), c.taken);
        settle();
        if (c.taken) {
            EXPECT_EQ(redirect.only(), AuthKind::error);
        } else {
            EXPECT_TRUE(redirect.results.empty());
        }
        EXPECT_EQ(fake.count("oauth2/token"), exchanges);
        EXPECT_FALSE(client->hasAccessToken());
        EXPECT_FALSE(fs::exists(tokenFile()));
        if (c.signInStillOpen) {
            EXPECT_TRUE(own.results.empty());
            Outcomes real;
            ASSERT_TRUE(client->handleRedirectURL(back, real.sink()));
            settle();
            EXPECT_EQ(real.only(), AuthKind::success);
            EXPECT_EQ(own.only(), AuthKind::success);
            client->unlink();
            settle();
        } else {
            EXPECT_EQ(own.only(), AuthKind::error);
        }
    }
}

TEST_F(SignInTest, AStateServesOnceAndOnlyForTenMinutes) {
    Outcomes own, first, replay;
    std::string back = signInAndFollow(own);
    ASSERT_TRUE(client->handleRedirectURL(back, first.sink()));
    settle();
    ASSERT_EQ(first.only(), AuthKind::success);
    ASSERT_TRUE(client->hasAccessToken());
    client->unlink();
    settle();

    // The same answer again: used up.
    ASSERT_TRUE(client->handleRedirectURL(back, replay.sink()));
    settle();
    EXPECT_EQ(replay.only(), AuthKind::error);
    EXPECT_FALSE(client->hasAccessToken());
    EXPECT_EQ(fake.count("oauth2/token"), 1);

    // A sign-in left open for ten minutes and a second ends with an error, and its answer is refused.
    Outcomes slow, late;
    std::string slowBack = signInAndFollow(slow);
    MainQueue::shared().advance(FileHostingClient::kSignInValidSeconds - 1);
    EXPECT_TRUE(client->expectsSignInState(queryOf(slowBack)["state"]));
    EXPECT_TRUE(slow.results.empty());
    MainQueue::shared().advance(2);
    EXPECT_EQ(slow.only(), AuthKind::error);
    EXPECT_FALSE(client->expectsSignInState(queryOf(slowBack)["state"]));
    ASSERT_TRUE(client->handleRedirectURL(slowBack, late.sink()));
    settle();
    EXPECT_EQ(late.only(), AuthKind::error);
    EXPECT_FALSE(client->hasAccessToken());
    EXPECT_EQ(fake.count("oauth2/token"), 1);
}

TEST_F(SignInTest, ANewSignInReplacesTheOneUnderWay) {
    Outcomes first, second, redirect;
    std::string firstBack = signInAndFollow(first);
    std::string secondBack = signInAndFollow(second);
    settle();
    EXPECT_EQ(first.only(), AuthKind::cancel);
    ASSERT_TRUE(client->handleRedirectURL(firstBack, redirect.sink()));
    settle();
    EXPECT_EQ(redirect.only(), AuthKind::error) << "the first state is no longer good";
    Outcomes ok;
    ASSERT_TRUE(client->handleRedirectURL(secondBack, ok.sink()));
    settle();
    EXPECT_EQ(ok.only(), AuthKind::success);
    EXPECT_EQ(second.only(), AuthKind::success);
}

TEST_F(SignInTest, WithoutTheShellOnTheRedirectPortTheSignInIsRefusedBeforeAnyPageOpens) {
    for (std::optional<int> port : {std::optional<int>(8378), std::optional<int>()}) {
        listening = port;
        Outcomes own;
        client->authorize(own.sink());
        EXPECT_TRUE(own.results.empty());
        settle();
        ASSERT_EQ(own.only(), AuthKind::error);
        EXPECT_NE(own.results[0].description.find("8377"), std::string::npos) << own.results[0].description;
        EXPECT_TRUE(plat::ui::Application::shared().openedUrls().empty());
        EXPECT_EQ(fake.count("oauth2/authorize"), 0);
    }
}

TEST_F(SignInTest, ATokenAnswerThatCannotBeUsedStoresNothing) {
    for (Fault fault : {Fault::malformedJson, Fault::noAccessToken, Fault::invalidGrant}) {
        SCOPED_TRACE(static_cast<int>(fault));
        fake.fault("oauth2/token", fake.count("oauth2/token") + 1, fault);
        Outcomes own, redirect;
        std::string back = signInAndFollow(own);
        ASSERT_TRUE(client->handleRedirectURL(back, redirect.sink()));
        settle();
        EXPECT_EQ(redirect.only(), AuthKind::error);
        EXPECT_EQ(own.only(), AuthKind::error);
        EXPECT_FALSE(client->hasAccessToken());
        EXPECT_FALSE(fs::exists(tokenFile()));
    }
}

// --- Renewing the access token ---

struct RefreshCase {
    const char* name;
    std::string accessToken;  // what the client starts with
    bool refreshToken;
    std::vector<std::pair<std::string, std::pair<int, Fault>>> faults;  // route, call (0: always), fault
    int refreshes;
    int listings;
    std::optional<Kind> error;  // none: the listing succeeds
    bool linkedAfter;
};

class RefreshTest : public SignInTest, public ::testing::WithParamInterface<RefreshCase> {};

TEST_P(RefreshTest, A401RenewsTheTokenOnceOrEndsTheSignIn) {
    const RefreshCase& c = GetParam();
    FileHostingTokens tokens{c.accessToken, std::nullopt, std::chrono::system_clock::now() + std::chrono::hours(3)};
    if (c.refreshToken) tokens.refreshToken = FakeFileHosting::kRefreshToken;
    client = makeClient(tokens);
    plat::rt::paths::writeFileAtomically(tokenFile(), R"({"access_token": "on-disk"})", 0600);
    for (const auto& [route, fault] : c.faults) {
        if (fault.first == 0)
            fake.faultAlways(route, fault.second);
        else
            fake.fault(route, fault.first, fault.second);
    }
    std::optional<FileHostingOutcome<FileHostingListing>> listed;
    client->listFolder("", [&](auto outcome) { listed = std::move(outcome); });
    settle();
    MainQueue::shared().advance(10);  // waits between tries of a failing renewal
    ASSERT_TRUE(listed);
    if (c.error) {
        ASSERT_TRUE(listed->error);
        EXPECT_EQ(listed->error->kind, *c.error);
    } else {
        EXPECT_TRUE(listed->result) << listed->error->message;
    }
    EXPECT_EQ(fake.count("oauth2/token"), c.refreshes);
    EXPECT_EQ(fake.count("files/list_folder"), c.listings);
    EXPECT_EQ(client->hasAccessToken(), c.linkedAfter);
    EXPECT_EQ(fs::exists(tokenFile()), c.linkedAfter);
    if (c.linkedAfter && c.refreshes > 0 && !c.error) {
        auto stored = plat::services::loadFileHostingTokens(tokenFile());
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->accessToken, FakeFileHosting::kToken);
        EXPECT_EQ(stored->refreshToken, FakeFileHosting::kRefreshToken) << "the refresh token is kept";
        EXPECT_EQ(permissionsOf(tokenFile()), 0600u);
    }
}

const std::string kGood = FakeFileHosting::kToken;
INSTANTIATE_TEST_SUITE_P(
    Table, RefreshTest,
    ::testing::Values(
        RefreshCase{
            "expired", kGood, true, {{"files/list_folder", {1, Fault::unauthorized}}}, 1, 2, std::nullopt, true},
        RefreshCase{"invalid", "stale-token", true, {}, 1, 2, std::nullopt, true},
        RefreshCase{"refreshRefused",
                    "stale-token",
                    true,
                    {{"oauth2/token", {1, Fault::invalidGrant}}},
                    1,
                    1,
                    Kind::notLinked,
                    false},
        RefreshCase{"fresh token refused too",
                    kGood,
                    true,
                    {{"files/list_folder", {0, Fault::unauthorized}}},
                    1,
                    2,
                    Kind::notLinked,
                    false},
        RefreshCase{"no refresh token", "stale-token", false, {}, 0, 1, Kind::notLinked, false},
        RefreshCase{"renewal out of reach",
                    "stale-token",
                    true,
                    {{"oauth2/token", {0, Fault::serverError}}},
                    FileHostingClient::kMaxTries,
                    1,
                    Kind::server,
                    true}),
    [](const auto& info) {
        std::string name = info.param.name;
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return name;
    });

TEST_F(SignInTest, TwoRequestsWithAnExpiredTokenShareOneRenewal) {
    client = makeClient(FileHostingTokens{"stale-token", FakeFileHosting::kRefreshToken, std::nullopt});
    std::vector<FileHostingOutcome<FileHostingListing>> listed;
    client->listFolder("", [&](auto outcome) { listed.push_back(std::move(outcome)); });
    client->listFolder("", [&](auto outcome) { listed.push_back(std::move(outcome)); });
    settle();
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_TRUE(listed[0].result);
    EXPECT_TRUE(listed[1].result);
    EXPECT_EQ(fake.count("oauth2/token"), 1);
    EXPECT_EQ(fake.count("files/list_folder"), 4);
}

TEST_F(SignInTest, ATokenAboutToRunOutIsRenewedBeforeTheRequest) {
    auto soon = std::chrono::system_clock::now() +
                std::chrono::seconds(static_cast<long>(FileHostingClient::kRefreshMarginSeconds + 60));
    client = makeClient(FileHostingTokens{FakeFileHosting::kToken, FakeFileHosting::kRefreshToken, soon});
    std::optional<FileHostingOutcome<FileHostingListing>> listed;
    client->listFolder("", [&](auto outcome) { listed = std::move(outcome); });
    settle();
    ASSERT_TRUE(listed && listed->result);
    EXPECT_EQ(fake.count("oauth2/token"), 0) << "still well ahead of the margin";
    EXPECT_EQ(fake.count("files/list_folder"), 1);

    // Once it is inside the margin (on the main queue's clock), the renewal comes first.
    MainQueue::shared().advance(61);
    listed.reset();
    client->listFolder("", [&](auto outcome) { listed = std::move(outcome); });
    settle();
    ASSERT_TRUE(listed && listed->result);
    EXPECT_EQ(fake.count("oauth2/token"), 1);
    EXPECT_EQ(fake.count("files/list_folder"), 2);
}

// --- Unlinking ---

TEST_F(SignInTest, UnlinkRevokesAndForgetsTheTokenEvenWhenTheRevokeFails) {
    for (bool revokeFails : {false, true}) {
        SCOPED_TRACE(revokeFails ? "revoke answers 500" : "revoke answers");
        if (revokeFails) fake.faultAlways("auth/token/revoke", Fault::serverError);
        client = makeClient(FileHostingTokens{FakeFileHosting::kToken, FakeFileHosting::kRefreshToken, std::nullopt});
        plat::rt::paths::writeFileAtomically(
            tokenFile(), std::string(R"({"access_token": ")") + FakeFileHosting::kToken + "\"}", 0600);
        const int revokes = fake.count("auth/token/revoke");
        bool done = false;
        client->unlink([&] { done = true; });
        EXPECT_FALSE(client->hasAccessToken()) << "unlinked at once";
        EXPECT_FALSE(fs::exists(tokenFile()));
        settle();
        MainQueue::shared().advance(10);
        EXPECT_TRUE(done);
        EXPECT_GE(fake.count("auth/token/revoke"), revokes + 1);
        EXPECT_EQ(fake.requests().back().authorization, std::string("Bearer ") + FakeFileHosting::kToken);
        std::optional<FileHostingOutcome<FileHostingListing>> listed;
        client->listFolder("", [&](auto outcome) { listed = std::move(outcome); });
        settle();
        ASSERT_TRUE(listed && listed->error);
        EXPECT_EQ(listed->error->kind, Kind::notLinked);
    }
}

TEST_F(SignInTest, TheLogHoldsNoTokenCodeVerifierStateOrQuery) {
    Outcomes own, redirect;
    std::string back = signInAndFollow(own);
    const std::string page = plat::ui::Application::shared().openedUrls().back().absoluteString();
    ASSERT_TRUE(client->handleRedirectURL(back, redirect.sink()));
    settle();
    ASSERT_EQ(redirect.only(), AuthKind::success);
    // A refused token, its renewal, a foreign answer and the unlink all log too.
    fake.fault("files/list_folder", 1, Fault::unauthorized);
    client->listFolder("", [](auto) {});
    settle();
    client->handleRedirectURL(replaceQuery(back, "code=planted-code&state=feedface"), {});
    client->unlink();
    settle();

    auto form = queryOf("?" + fake.requests()[1].body);
    const std::vector<std::string> secrets = {
        FakeFileHosting::kToken, FakeFileHosting::kRefreshToken, queryOf(back)["code"],           "planted-code",
        form["code_verifier"],   queryOf(page)["state"],         queryOf(page)["code_challenge"], "?"};
    ASSERT_FALSE(log.records().empty());
    for (const auto& record : log.records())
        for (const auto& secret : secrets) EXPECT_EQ(record.message.find(secret), std::string::npos) << record.message;
}

}  // namespace
