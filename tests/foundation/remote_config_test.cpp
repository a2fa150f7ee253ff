/*
 * Checks the manager that allows one remote configuration fetch at a time and logs how it ended,
 * and then the real client behind it. With the fake client a fetch stays open until the test runs
 * the stored completion, which clears the running state and writes one record. The real client
 * completes on its own threads; those tests need no sleeps, because a second fetch and the
 * client's destruction both wait for the completion before them.
 */
#include <gtest/gtest.h>

#include <thread>

#include "foundation/logging.h"
#include "foundation/remote_config.h"
#include "support/foundation/log_capture.h"

using testing_support::LogCapture;
using testing_support::LogRecord;
using Status = RemoteConfigFetchAndActivateStatus;

namespace {

// Records defaults and fetches; the test completes the fetches when it likes.
class FakeClient : public RemoteConfigClient {
public:
    void setDefaults(std::map<std::string, double> defaults) override { registered.push_back(std::move(defaults)); }
    // Only stores the completion, so the fetch counts as running until the test calls it.
    void fetchAndActivate(RemoteConfigFetchCompletion completion) override {
        completions.push_back(std::move(completion));
    }
    // Runs fetch `i`'s completion on a thread of its own, as the real client may.
    void completeOnOtherThread(std::size_t i, Status status, std::optional<RemoteConfigError> error) {
        // The join means the completion has returned before this helper does, so callers can check
        // its effects at once. An index without a fetch makes at() throw inside the thread, which
        // ends the whole process.
        std::thread([&, i] { completions.at(i)(status, error); }).join();
    }

    std::vector<std::map<std::string, double>> registered;
    // Kept in the order the fetches started and not removed once run, so an index keeps meaning
    // the same fetch.
    std::vector<RemoteConfigFetchCompletion> completions;
};

TEST(RemoteConfigurationManager, RegistersThreeDefaultsAndStartsIdle) {
    auto client = std::make_shared<FakeClient>();
    RemoteConfigurationManager manager(client);
    EXPECT_EQ(manager.remoteConfig, client);
    ASSERT_EQ(client->registered.size(), 1u);
    EXPECT_EQ(client->registered[0].size(), 3u);
    EXPECT_FALSE(manager.isRemoteConfigFetchRunning());
    // Creating the manager registers defaults but starts no fetch.
    EXPECT_TRUE(client->completions.empty());
}

TEST(RemoteConfigurationManager, OneFetchAtATimeAndANewOneAfterCompletion) {
    LogCapture capture;
    auto client = std::make_shared<FakeClient>();
    RemoteConfigurationManager manager(client);

    EXPECT_TRUE(manager.fetchUnlessRunning());
    EXPECT_FALSE(manager.fetchUnlessRunning());  // second foreground entry before the completion
    // The refused call must not have reached the client either; its return value alone would not
    // show that.
    EXPECT_EQ(client->completions.size(), 1u);
    EXPECT_TRUE(manager.isRemoteConfigFetchRunning());

    client->completeOnOtherThread(0, Status::successFetchedFromRemote, std::nullopt);
    EXPECT_FALSE(manager.isRemoteConfigFetchRunning());

    // A completion opens the way for exactly one further fetch, which leaves the manager running
    // again.
    EXPECT_TRUE(manager.fetchUnlessRunning());
    EXPECT_EQ(client->completions.size(), 2u);
    EXPECT_TRUE(manager.isRemoteConfigFetchRunning());
}

TEST(RemoteConfigurationManager, LogsOneMessagePerStatus) {
    // The enabled message's level is the one of a fetch from the remote end.
    spdlog::level::level_enum enabledLevel;
    {
        LogCapture capture;
        Logger::setupLogging();
        ASSERT_EQ(capture.records().size(), 1u);
        enabledLevel = capture.records()[0].level;
    }
    RemoteConfigError error{"RemoteConfig", 8003, "the server is unreachable"};
    struct Case {
        const char* name;
        Status status;
        // Handed to the completion together with the status; a missing object on an error status
        // must still give a readable message.
        std::optional<RemoteConfigError> error;
        bool sameLevelAsEnabled;
        std::string contains;
        // An empty text matches any message, for cases where the ending does not matter.
        std::string endsWith;
    };
    const Case cases[] = {
        {"fetched", Status::successFetchedFromRemote, std::nullopt, true, "fetched from the remote end", ""},
        {"pre-fetched", Status::successUsingPreFetchedData, std::nullopt, false, "fetched recently", ""},
        {"error", Status::error, error, false, "failed",
         "Error Domain=RemoteConfig Code=8003 \"the server is unreachable\""},
        {"error without error object", Status::error, std::nullopt, false, "failed", "(no error)"},
        {"undocumented status", static_cast<Status>(7), std::nullopt, false, "no meaning of its own", ""},
        {"negative status", static_cast<Status>(-1), std::nullopt, false, "no meaning of its own", ""},
    };
    // Stands for "not seen yet". The first outcome that is not a remote fetch, here the
    // pre-fetched one, sets the level that the later ones must share.
    spdlog::level::level_enum secondLevel = spdlog::level::off;
    for (const auto& c : cases) {
        // A new capture, client and manager for each case, so exactly one record is expected every
        // time.
        LogCapture capture;
        auto client = std::make_shared<FakeClient>();
        RemoteConfigurationManager manager(client);
        ASSERT_TRUE(manager.fetchUnlessRunning());
        client->completeOnOtherThread(0, c.status, c.error);
        EXPECT_FALSE(manager.isRemoteConfigFetchRunning()) << c.name;

        auto records = capture.records();
        ASSERT_EQ(records.size(), 1u) << c.name;
        const LogRecord& r = records[0];
        EXPECT_NE(r.message.find(c.contains), std::string::npos) << c.name << ": " << r.message;
        // The length is checked first because the subtraction would wrap around for a message
        // shorter than the ending. With an empty ending, compare starts at the end of the message
        // and finds two empty texts equal.
        EXPECT_TRUE(r.message.size() >= c.endsWith.size() &&
                    r.message.compare(r.message.size() - c.endsWith.size(), c.endsWith.size(), c.endsWith) == 0)
            << c.name << ": " << r.message;
        if (c.sameLevelAsEnabled) {
            EXPECT_EQ(r.level, enabledLevel) << c.name;
        } else {
            EXPECT_NE(r.level, enabledLevel) << c.name;
            if (secondLevel == spdlog::level::off) secondLevel = r.level;
            EXPECT_EQ(r.level, secondLevel) << c.name;  // the other outcomes share one level
        }
    }
}

TEST(RemoteConfigClient, KeepsDefaultsAndFailsEveryFetchOnItsOwnThread) {
    auto client = std::make_shared<RemoteConfigClient>();
    client->setDefaults({{"a", 1.5}, {"b", 2}});
    EXPECT_EQ(client->numberValue("a"), 1.5);
    // A key without a default gives no value, which a caller can tell apart from a stored 0.
    EXPECT_EQ(client->numberValue("missing"), std::nullopt);

    // The client's threads fill these vectors without a lock. That works because the second fetch
    // waits for the first completion and the reset waits for the second, so no two writes overlap
    // and all are done before the checks.
    std::vector<std::thread::id> threads;
    std::vector<Status> statuses;
    std::vector<std::optional<RemoteConfigError>> errors;
    auto record = [&](Status s, const std::optional<RemoteConfigError>& e) {
        threads.push_back(std::this_thread::get_id());
        statuses.push_back(s);
        errors.push_back(e);
    };
    client->fetchAndActivate(record);
    client->fetchAndActivate(record);  // waits for the first completion before starting
    client.reset();                    // waits for the second

    ASSERT_EQ(statuses.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(statuses[i], Status::error);
        ASSERT_TRUE(errors[i].has_value());
        EXPECT_NE(errors[i]->debugDescription().find("no remote end"), std::string::npos);
        // Each id is compared with the test's own thread and not with the other one, since an id
        // may be reused once its thread has ended.
        EXPECT_NE(threads[i], std::this_thread::get_id());
    }
}

TEST(RemoteConfigurationManager, WithTheRealClientTheFailureIsLoggedEvenIfTheManagerGoesFirst) {
    LogCapture capture;
    {
        // The manager holds the only reference to this client, so leaving the block destroys both.
        RemoteConfigurationManager manager(std::make_shared<RemoteConfigClient>());
        EXPECT_TRUE(manager.fetchUnlessRunning());
    }  // the manager lets go of the client, which waits for its completion
    auto records = capture.records();
    // No waiting is needed here: the client's destruction has already waited for the completion
    // that logs.
    ASSERT_EQ(records.size(), 1u);
    EXPECT_NE(records[0].message.find("no remote end is configured"), std::string::npos) << records[0].message;
}

}  // namespace
