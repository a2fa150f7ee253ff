// The file-hosting client as start-up installs it: made from the configuration and token files of
// the library folder, authorised only with an app key and an access token, stopped at termination.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include <sys/stat.h>

#include "app/file_hosting_service.h"
#include "platform/runtime/main_queue.h"
#include "platform/services/file_hosting/file_hosting_config.h"
#include "support/file_hosting_fake.h"
#include "support/platform/runtime/temp_home.h"

namespace {

namespace fs = std::filesystem;
using plat::services::FileHostingListing;
using plat::services::FileHostingOutcome;

// Creates the missing folders, replaces an existing file and then sets the mode explicitly, so the
// process's umask has no influence on it. The default lets just the owner read and write.
void write(const fs::path& file, const std::string& text, mode_t mode = 0600) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
    ::chmod(file.c_str(), mode);
}

// Completions arrive through the main queue, which is bound to the test's thread and runs on a
// virtual clock, so a test decides when they are delivered. TearDown stops the service the member
// holds at that moment, which may be one the test put there itself.
class FileHostingServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto& q = plat::rt::MainQueue::shared();
        q.bindToCurrentThread();
        q.setVirtualClock(true);
        q.reset();
    }
    void TearDown() override {
        service->shutdown();
        plat::rt::MainQueue::shared().reset();
    }
    // Both base URLs lead to the fake, so neither API nor content requests go to the real service.
    std::string configFor(const testing_support::FakeFileHosting& fake) {
        return R"({"app_key": "test-key", "api_base_url": ")" + fake.baseUrl() + R"(", "content_base_url": ")" +
               fake.baseUrl() + "\"}";
    }

    // Declared before the service, so the temporary home exists first and is removed last.
    TempHome home;
    std::shared_ptr<KITFileHostingService> service = std::make_shared<KITFileHostingService>();
};

TEST_F(FileHostingServiceTest, WithoutAConfigurationTheServiceIsUnavailable) {
    service->setup();
    EXPECT_FALSE(service->client());
    EXPECT_FALSE(service->hasAuthorizedClient());
}

TEST_F(FileHostingServiceTest, AnAppKeyWithoutTokensMakesAClientThatIsNotAuthorised) {
    write(plat::services::fileHostingConfigFile(), R"({"app_key": "test-key"})");
    service->setup();
    // Fatal on failure, because the client is dereferenced below.
    ASSERT_TRUE(service->client());
    EXPECT_FALSE(service->hasAuthorizedClient());
    EXPECT_EQ(service->client()->config().apiBaseUrl, "https://api.dropboxapi.com");
}

TEST_F(FileHostingServiceTest, WithoutAnAppKeyNoSignInStartsAndNoRedirectIsTaken) {
    // The empty string stands for no file at all. That case has to come first, since the file
    // written for the second one stays in the shared home.
    for (const char* config : {"", R"({"api_base_url": "https://api.dropboxapi.com"})"}) {
        SCOPED_TRACE(config);
        service = std::make_shared<KITFileHostingService>();
        if (*config) write(plat::services::fileHostingConfigFile(), config);
        service->setup();
        EXPECT_FALSE(service->canAuthorize());
        // Three states are told apart: empty means not answered yet, which is expected right after
        // the call, and false is the refusal expected once the queue has run.
        std::optional<bool> linked;
        service->authorize([&linked](bool ok) { linked = ok; });
        EXPECT_FALSE(linked) << "the answer never comes inside the call";
        plat::rt::MainQueue::shared().runUntilIdle();
        EXPECT_EQ(linked, false);
        EXPECT_FALSE(service->handleRedirectURL("http://127.0.0.1:8377/oauth2/callback?code=c&state=s"));
        EXPECT_FALSE(service->expectsSignInState("s"));
        service->unlink();  // nothing to unlink, nothing fails
    }
}

TEST_F(FileHostingServiceTest, AnAppKeyAndATokenMakeTheAuthorisedClientThatTerminationStops) {
    testing_support::FakeFileHosting fake;
    fake.putFile("/Trip.kit3", "x");
    write(plat::services::fileHostingConfigFile(), configFor(fake));
    // Both files must be in place before setup is called, which is where the test expects them to
    // be picked up.
    write(plat::services::fileHostingTokenFile(),
          std::string(R"({"access_token": ")") + testing_support::FakeFileHosting::kToken + "\"}");
    service->setup();
    ASSERT_TRUE(service->hasAuthorizedClient());

    // The client speaks to the configured service with the stored token.
    std::optional<FileHostingOutcome<FileHostingListing>> listed;
    service->client()->listFolder("", [&](auto outcome) { listed = std::move(outcome); });
    // Waits until the request has reached the fake, so that shutdown meets a call really under way
    // and not one that was never sent.
    ASSERT_TRUE(fake.waitForRequests("files/list_folder", 1, 30));
    service->shutdown();
    // Gives a completion that was already queued its chance to run; without this the next check
    // would pass whatever shutdown did.
    plat::rt::MainQueue::shared().runUntilIdle();
    EXPECT_FALSE(listed) << "nothing completes after termination";
    EXPECT_FALSE(service->hasAuthorizedClient());
}

}  // namespace
