// The sign-in as the running app does it: start-up makes the client from the library's files, the
// sign-in page goes to the application's open-URL call, the fake service sends the browser back to
// the shell's callback route, the scene hands the answer to the client, and the tokens land in the
// library for the owner alone while "KITDropboxHandledUrl" tells the screens.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "app/app_delegate.h"
#include "app/file_hosting_service.h"
#include "app/scene_delegate.h"
#include "app/shell_screens.h"
#include "base_screens/pending_url.h"
#include "foundation/settings_manager.h"
#include "foundation/ui/color_scheme_manager.h"
#include "model/core_data_helper.h"
#include "platform/runtime/main_queue.h"
#include "platform/runtime/notification_center.h"
#include "platform/runtime/user_defaults.h"
#include "platform/services/file_hosting/file_hosting_config.h"
#include "platform/ui/application.h"
#include "platform/ui/host.h"
#include "platform/web/shell.h"
#include "support/file_hosting_fake.h"
#include "support/foundation/log_capture.h"
#include "support/foundation/recording_extension_services.h"
#include "support/model/recording_sync_manager.h"
#include "support/platform/runtime/temp_home.h"

namespace {

namespace fs = std::filesystem;
using plat::services::FileHostingAuthorizationResult;
using testing_support::FakeFileHosting;
using testing_support::queryOf;

// The redirect_uri in the config file, the shell, the redirect listener and the Host header in
// arrive() all take their port from here, so they agree until a test changes `listening`.
constexpr int kPort = 4377;

// Gives 0 when stat fails, so a missing file fails a comparison with 0600 instead of passing
// unnoticed.
unsigned modeOf(const fs::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return 0;
    // The mask drops the file type: a regular file's 0100600 becomes 0600.
    return info.st_mode & 0777;
}

// A sign-in takes three steps: signIn() yields the address the browser is sent back to, arrive()
// feeds that address to the shell, and settle() runs what was queued. Results are read only after
// the last step.
class FileHostingSignInTest : public ::testing::Test {
protected:
    // The order matters. Shared objects are reset first, then the config file is written and the
    // client and delegates are installed, and only then does the host start, because start-up
    // reads what was put in place before it.
    FileHostingSignInTest() {
        auto& q = plat::rt::MainQueue::shared();
        q.bindToCurrentThread();
        q.setVirtualClock(true);
        q.reset();
        plat::rt::UserDefaults::resetForTesting();
        SettingsManager::resetSharedForTesting();
        ColorSchemeManager::resetSharedForTesting();
        KITShellScreens::resetForTesting();
        KITCoreDataHelper::shared().resetForTesting();
        KITSyncManager::install(sync);
        // An ofstream does not create missing folders; without this the write would fail silently.
        fs::create_directories(plat::services::fileHostingConfigFile().parent_path());
        // All three base URLs lead to the fake. The stream is a temporary, so the file is flushed
        // and closed at the end of this statement, well before host.start().
        std::ofstream(plat::services::fileHostingConfigFile())
            << R"({"app_key": ")" << FakeFileHosting::kAppKey << R"(", "api_base_url": ")" << fake.baseUrl()
            << R"(", "content_base_url": ")" << fake.baseUrl() << R"(", "authorization_base_url": ")" << fake.baseUrl()
            << R"(", "redirect_uri": "http://127.0.0.1:)" << kPort << R"(/oauth2/callback"})";
        service->setAuthorizationCompletion(
            [this](const std::optional<FileHostingAuthorizationResult>& result) { outcomes.push_back(result); });
        KITDropboxClient::install(service);
        handled = plat::rt::NotificationCenter::defaultCenter().addObserver(
            KITDropboxHandledUrl, [this](const plat::rt::Notification&) { ++handledPosts; });
        host.app().setDelegate(std::make_shared<KitbagAppDelegate>());
        host.app().setSceneDelegateFactory([] { return std::make_shared<SceneDelegate>(); });
        ::testing::internal::CaptureStdout();
        host.start();
        ::testing::internal::GetCapturedStdout();

        plat::web::ShellOptions options;
        options.pollSeconds = 0;
        // The shell asks the service itself whether a returned state belongs to a sign-in, so both
        // work from the same record.
        options.expectsSignInState = [this](const std::string& state) { return service->expectsSignInState(state); };
        shell = std::make_unique<plat::web::Shell>(host, options);
        shell->setPortForChecks(kPort);
        // The lambda reads `listening` on each call, so a test can change the port after set-up.
        service->setRedirectListener([this]() -> std::optional<int> { return listening; });
    }
    ~FileHostingSignInTest() override {
        // The shell goes first because it was built on `host` and its options call into `service`.
        // The global client and sync manager are then cleared so the next test does not meet this
        // one's objects.
        shell.reset();
        service->shutdown();
        KITDropboxClient::install(nullptr);
        KITSyncManager::install(nullptr);
        KITCoreDataHelper::shared().resetForTesting();
        KITShellScreens::resetForTesting();
        ColorSchemeManager::resetSharedForTesting();
        SettingsManager::resetSharedForTesting();
        plat::rt::UserDefaults::resetForTesting();
        plat::rt::MainQueue::shared().reset();
    }

    void settle() { plat::rt::MainQueue::shared().runUntilIdle(); }

    // Starts the sign-in as the settings switch does and answers its page; the browser's way back.
    std::string signIn(std::optional<bool>& linked) {
        // `linked` is captured by reference, so the caller's variable must live until the
        // completion has run, which may be as late as settle().
        service->authorize([&linked](bool ok) { linked = ok; });
        const auto& opened = plat::ui::Application::shared().openedUrls();
        if (opened.empty()) return {};
        // The list of opened addresses keeps growing, so the last one is the page of this sign-in.
        // An empty string means that no page opened or the fake gave no way back.
        return fake.followSignIn(opened.back().absoluteString()).value_or("");
    }
    // The browser arriving at the shell's callback route with `back`, without the shell's cookie.
    plat::web::Response arrive(const std::string& back) {
        plat::web::Request r;
        r.method = "GET";
        const std::string address = "http://127.0.0.1:" + std::to_string(kPort) + "/oauth2/callback?";
        // Searching from position 0 only makes this a prefix test: the result is 0 when `back`
        // starts with the address and npos otherwise.
        EXPECT_EQ(back.rfind(address, 0), 0u) << "the service sends the browser to the configured address";
        r.path = "/oauth2/callback";
        r.query = queryOf(back);
        r.headers["host"] = "127.0.0.1:" + std::to_string(kPort);
        return shell->handle(r);
    }

    // Members are built in this order and destroyed in reverse. `home` comes before everything
    // that may touch files, `services` before `sync`, which takes its log, and `host` before
    // `shell`.
    TempHome home;
    testing_support::LogCapture log;
    FakeFileHosting fake;
    testing_support::InstalledRecordingServices services;
    std::shared_ptr<testing_support::RecordingSyncManager> sync =
        std::make_shared<testing_support::RecordingSyncManager>(services.log);
    // The transfer runner calls its argument at once, so transfers run on the calling thread and
    // the tests need no waiting for workers.
    std::shared_ptr<KITFileHostingService> service =
        std::make_shared<KITFileHostingService>([](std::function<void()> transfer) { transfer(); });
    std::vector<std::optional<FileHostingAuthorizationResult>> outcomes;
    int handledPosts = 0;
    std::shared_ptr<void> handled;
    std::optional<int> listening = kPort;
    plat::ui::Host host;
    std::unique_ptr<plat::web::Shell> shell;
};

TEST_F(FileHostingSignInTest, TheCallbackRouteLinksTheAccountAndTellsTheScreens) {
    ASSERT_TRUE(service->canAuthorize());
    ASSERT_FALSE(service->hasAuthorizedClient());
    std::optional<bool> linked;
    const std::string back = signIn(linked);
    ASSERT_FALSE(back.empty());

    plat::web::Response page = arrive(back);
    EXPECT_EQ(page.status, 200);
    // Searching for an empty string gives 0, not npos, so a redirect without a code would fail
    // here instead of passing by accident.
    EXPECT_EQ(page.body.find(queryOf(back)["code"]), std::string::npos);
    settle();

    EXPECT_TRUE(service->hasAuthorizedClient());
    // An empty optional is not equal to true, so a completion that never ran fails this as well.
    EXPECT_EQ(linked, true);
    ASSERT_EQ(outcomes.size(), 1u);
    ASSERT_TRUE(outcomes[0]);
    EXPECT_EQ(outcomes[0]->kind, FileHostingAuthorizationResult::Kind::success);
    EXPECT_EQ(handledPosts, 2) << "once when the scene took the redirect, once after the exchange";
    const fs::path tokens = plat::services::fileHostingTokenFile();
    EXPECT_EQ(modeOf(tokens), 0600u);
    EXPECT_EQ(modeOf(tokens.parent_path()), 0700u);
    EXPECT_FALSE(plat::rt::UserDefaults::standard().stringForKey(PendingURL::defaultsKey))
        << "the answer is never parked as a received link";
    for (const auto& record : log.records()) {
        EXPECT_EQ(record.message.find(queryOf(back)["code"]), std::string::npos) << record.message;
        EXPECT_EQ(record.message.find(FakeFileHosting::kToken), std::string::npos) << record.message;
    }

    // The same answer again reaches nothing.
    EXPECT_EQ(arrive(back).status, 400);
    settle();
    EXPECT_EQ(outcomes.size(), 1u);

    // The client is gone as soon as unlink() returns; the token file and the revoke call are
    // checked only after the queue has run.
    service->unlink();
    EXPECT_FALSE(service->hasAuthorizedClient());
    settle();
    EXPECT_FALSE(fs::exists(tokens));
    EXPECT_EQ(fake.count("auth/token/revoke"), 1);
}

TEST_F(FileHostingSignInTest, ADeclinedOrRefusedSignInLeavesTheAccountUnlinked) {
    fake.scriptSignIn(FakeFileHosting::SignIn::deny);
    std::optional<bool> linked;
    const std::string back = signIn(linked);
    // A refusal is still a valid answer to the callback route, so the page is served with 200 and
    // the outcome arrives as `cancel`.
    EXPECT_EQ(arrive(back).status, 200);
    settle();
    EXPECT_EQ(linked, false);
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0]->kind, FileHostingAuthorizationResult::Kind::cancel);
    EXPECT_FALSE(service->hasAuthorizedClient());
    EXPECT_FALSE(fs::exists(plat::services::fileHostingTokenFile()));

    // The shell took another port: no page opens.
    listening = kPort + 1;
    const std::size_t opened = plat::ui::Application::shared().openedUrls().size();
    // Cleared because the first half left false here, which would satisfy the check below even if
    // the completion never ran.
    linked.reset();
    service->authorize([&linked](bool ok) { linked = ok; });
    settle();
    EXPECT_EQ(linked, false);
    EXPECT_EQ(plat::ui::Application::shared().openedUrls().size(), opened);
}

}  // namespace
