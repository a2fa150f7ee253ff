// The file-hosting configuration and token files: what is taken, what is refused, and the token
// file's permissions.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <sys/stat.h>

#include "platform/runtime/main_queue.h"
#include "platform/services/file_hosting/file_hosting_client.h"
#include "platform/services/file_hosting/file_hosting_config.h"
#include "support/foundation/log_capture.h"
#include "support/platform/runtime/temp_home.h"

namespace {

namespace fs = std::filesystem;
using namespace plat::services;

void write(const fs::path& file, const std::string& text, mode_t mode = 0600) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
    ::chmod(file.c_str(), mode);
}

mode_t modeOf(const fs::path& file) {
    struct stat info {};
    ::stat(file.c_str(), &info);
    return info.st_mode & 0777;
}

TEST(FileHostingConfigTest, DefaultsAreTheServicesPublicHostsAndTheShellsCallback) {
    std::string why;
    auto config = parseFileHostingConfig(R"({"app_key": "abc123"})", why);
    ASSERT_TRUE(config) << why;
    EXPECT_EQ(config->appKey, "abc123");
    EXPECT_EQ(config->apiBaseUrl, "https://api.dropboxapi.com");
    EXPECT_EQ(config->contentBaseUrl, "https://content.dropboxapi.com");
    EXPECT_EQ(config->authorizationBaseUrl, "https://www.dropbox.com");
    EXPECT_EQ(config->redirectUri, "http://127.0.0.1:8377/oauth2/callback");

    auto empty = parseFileHostingConfig("{}", why);
    ASSERT_TRUE(empty) << why;
    EXPECT_TRUE(empty->appKey.empty());
}

TEST(FileHostingConfigTest, BaseUrlsMustBeHttpsOrHttpOnThisMachine) {
    struct Case {
        const char* url;
        bool taken;
    } cases[] = {
        {"https://api.example.com", true},
        {"https://api.example.com:8443/prefix/", true},
        {"http://127.0.0.1:9000", true},
        {"http://127.1.2.3:9000", true},
        {"http://[::1]:9000", true},
        {"http://localhost:9000", true},
        {"http://api.example.com", false},
        {"http://127.0.0.1.example.com", false},
        {"http://128.0.0.1", false},
        {"ftp://127.0.0.1", false},
        {"file:///etc/passwd", false},
        {"https://user:secret@api.example.com", false},
        {"https://api.example.com/?redirect=x", false},
        {"https://api.example.com/#x", false},
        {"https:// api.example.com", false},
        {"api.example.com", false},
        {"", false},
    };
    for (const auto& c : cases) {
        std::string why;
        auto config = parseFileHostingConfig(std::string(R"({"api_base_url": ")") + c.url + "\"}", why);
        EXPECT_EQ(config.has_value(), c.taken) << c.url << ": " << why;
        if (!c.taken) {
            EXPECT_NE(why.find("api_base_url"), std::string::npos) << why;
        }
    }
    std::string why;
    auto config = parseFileHostingConfig(R"({"content_base_url": "https://c.example.com/2//"})", why);
    ASSERT_TRUE(config);
    EXPECT_EQ(config->contentBaseUrl, "https://c.example.com/2") << "the route is appended after one slash";
    EXPECT_FALSE(parseFileHostingConfig(R"({"redirect_uri": "http://evil.example.com/cb"})", why));
    EXPECT_FALSE(parseFileHostingConfig(R"({"authorization_base_url": "http://evil.example.com"})", why));
}

TEST(FileHostingConfigTest, MalformedConfigurationsAreRefused) {
    for (const char* text : {"", "not json", "[]", R"({"app_key": 5})", R"({"api_base_url": null})",
                             R"({"app_key": "two words"})", R"({"app_key": "line\nbreak"})"}) {
        std::string why;
        EXPECT_FALSE(parseFileHostingConfig(text, why)) << text;
        EXPECT_FALSE(why.empty()) << text;
    }
}

class FileHostingFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto& q = plat::rt::MainQueue::shared();
        q.bindToCurrentThread();
        q.setVirtualClock(true);
        q.reset();
    }
    void TearDown() override { plat::rt::MainQueue::shared().reset(); }

    std::vector<testing_support::LogRecord> warnings() {
        std::vector<testing_support::LogRecord> found;
        for (auto& record : log.records())
            if (record.level >= spdlog::level::warn) found.push_back(record);
        return found;
    }

    TempHome home;
    testing_support::LogCapture log;
};

TEST_F(FileHostingFilesTest, TheFilesLiveInTheLibrary) {
    EXPECT_EQ(fileHostingConfigFile(), home.path() / "library" / "file-hosting.json");
    EXPECT_EQ(fileHostingTokenFile(), home.path() / "library" / "file-hosting" / "tokens.json");
}

TEST_F(FileHostingFilesTest, WithoutAConfigurationOrAnAppKeyThereIsNoClient) {
    EXPECT_FALSE(FileHostingClient::fromFiles(fileHostingConfigFile(), fileHostingTokenFile()));
    EXPECT_TRUE(warnings().empty()) << "a missing configuration is no fault";

    write(fileHostingConfigFile(), R"({"api_base_url": "https://api.example.com"})");
    write(fileHostingTokenFile(), R"({"access_token": "tok"})");
    EXPECT_FALSE(FileHostingClient::fromFiles(fileHostingConfigFile(), fileHostingTokenFile()));
}

TEST_F(FileHostingFilesTest, AMalformedConfigurationIsLoggedOnceAndServesNothing) {
    write(fileHostingConfigFile(), R"({"app_key": "k", "api_base_url": "http://api.example.com"})");
    write(fileHostingTokenFile(), R"({"access_token": "tok"})");
    EXPECT_FALSE(FileHostingClient::fromFiles(fileHostingConfigFile(), fileHostingTokenFile()));
    auto logged = warnings();
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_NE(logged[0].message.find("api_base_url"), std::string::npos) << logged[0].message;
}

TEST_F(FileHostingFilesTest, AnAppKeyMakesAClientThatIsLinkedOnlyWithAnAccessToken) {
    write(fileHostingConfigFile(), R"({"app_key": "k"})");
    auto unlinked = FileHostingClient::fromFiles(fileHostingConfigFile(), fileHostingTokenFile());
    ASSERT_TRUE(unlinked);
    EXPECT_FALSE(unlinked->hasAccessToken());
    EXPECT_EQ(unlinked->config().appKey, "k");

    write(fileHostingTokenFile(),
          R"({"access_token": "sl.ABC-def_123", "refresh_token": "r", "expires_at": 1700000000})");
    auto linked = FileHostingClient::fromFiles(fileHostingConfigFile(), fileHostingTokenFile());
    ASSERT_TRUE(linked);
    EXPECT_TRUE(linked->hasAccessToken());
}

TEST_F(FileHostingFilesTest, ATokenFileOpenToOthersIsTightenedAndLoggedWithoutItsToken) {
    write(fileHostingTokenFile(), R"({"access_token": "sl.very-secret-token"})", 0644);
    auto tokens = loadFileHostingTokens(fileHostingTokenFile());
    ASSERT_TRUE(tokens);
    EXPECT_EQ(tokens->accessToken, "sl.very-secret-token");
    EXPECT_EQ(modeOf(fileHostingTokenFile()), 0600u);
    ASSERT_EQ(warnings().size(), 1u);

    // Tight already: nothing more to say.
    ASSERT_TRUE(loadFileHostingTokens(fileHostingTokenFile()));
    EXPECT_EQ(warnings().size(), 1u);
    for (const auto& record : log.records())
        EXPECT_EQ(record.formatted.find("very-secret"), std::string::npos) << record.formatted;
}

TEST_F(FileHostingFilesTest, UnusableTokenFilesGiveNoTokens) {
    struct Case {
        const char* text;
    } cases[] = {
        {"not json at all, sl.very-secret-token"},
        {R"({"refresh_token": "r"})"},
        {R"({"access_token": ""})"},
        {R"({"access_token": 17})"},
        {R"({"access_token": "sl.very-secret-token\r\nX-Injected: 1"})"},
        {R"({"access_token": "sl.very-secret-token", "expires_at": "soon"})"},
    };
    for (const auto& c : cases) {
        write(fileHostingTokenFile(), c.text);
        EXPECT_FALSE(loadFileHostingTokens(fileHostingTokenFile())) << c.text;
    }
    EXPECT_EQ(warnings().size(), std::size(cases));
    for (const auto& record : log.records())
        EXPECT_EQ(record.formatted.find("very-secret"), std::string::npos) << record.formatted;

    // A link in place of the file is not followed.
    fs::remove(fileHostingTokenFile());
    write(home.path() / "elsewhere.json", R"({"access_token": "tok"})");
    fs::create_symlink(home.path() / "elsewhere.json", fileHostingTokenFile());
    EXPECT_FALSE(loadFileHostingTokens(fileHostingTokenFile()));
}

}  // namespace
