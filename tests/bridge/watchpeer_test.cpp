// End to end with kitlist-watchpeer as a child process: it drops the watch's requests into the
// inbox and prints what the app passes back while it holds the peer lock.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include "bridge/kit_wormhole_message_set.h"
#include "platform/runtime/main_queue.h"
#include "platform/runtime/paths.h"
#include "platform/services/passer/message_passer.h"
#include "support/platform/coding/property_list_text.h"
#include "support/platform/runtime/temp_home.h"
#include "tests/bridge/peer_process.h"

// Runs the real peer program against the app's side of the bridge, with both processes working
// under one temporary home. The request tests register handlers, activate the session and only
// then start the peer, so the inbox is already watched when the first request lands. pumpUntil
// turns each arrival into a tick of the virtual main queue; the handler runs inside that tick and
// answers through a MessagePasser, after which the test reads the peer's JSON line and exit
// status. The app's queue runs on virtual time, while the waits for the child run on the steady
// clock, bounded by one deadline per peer.
extern char** environ;

namespace fs = std::filesystem;
using plat::coding::ArchiveValue;
using plat::coding::Number;
using plat::rt::MainQueue;
using plat::services::ListeningSession;
using plat::services::MessagePasser;
using plat::services::TransitingKind;
using M = KITWormholeMessageSet;
using Clock = std::chrono::steady_clock;

namespace {

using peer_testing::kPatience;
using peer_testing::msLeft;
using peer_testing::PeerProcess;

class WatchPeerTest : public ::testing::Test {
protected:
    // The session and the queue are process-wide singletons, so each test starts by resetting
    // both. With the virtual clock the queue's time moves when pumpUntil advances it, not while
    // the test blocks waiting for the child.
    void SetUp() override {
        auto& q = MainQueue::shared();
        q.bindToCurrentThread();
        q.setVirtualClock(true);
        q.reset();
        ListeningSession::shared().resetForTesting();
    }
    // Handlers capture locals of the test body by reference, and those are gone by now, so the
    // session is reset before another test can use it. watch_ is still -1 in a test that never
    // called activate.
    void TearDown() override {
        if (watch_ >= 0) ::close(watch_);
        ListeningSession::shared().resetForTesting();
        MainQueue::shared().reset();
    }

    // Activates listening and watches the inbox for requests the peer renames into it.
    void activate() {
        ListeningSession::shared().activate();
        // Close-on-exec keeps the descriptor out of the spawned peer; non-blocking lets the drain
        // loop in pumpUntil stop once the queue of events is empty.
        watch_ = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
        ASSERT_GE(watch_, 0);
        fs::path inbox = plat::rt::paths::group() / "wormholeContext" / "inbox";
        // IN_MOVED_TO fires for a file renamed into place, so a file still being written under
        // another name causes no wake-up. The call fails on a missing directory, so the inbox has
        // to exist by now.
        ASSERT_GE(::inotify_add_watch(watch_, inbox.c_str(), IN_MOVED_TO), 0);
    }
    // Runs the main loop's ticks each time a request lands, until `done` or the deadline.
    bool pumpUntil(const std::function<bool()>& done, Clock::time_point deadline) {
        for (;;) {
            // Ticking before the first poll picks up a request that landed before this call, and
            // `done` is tested without waiting for a further event.
            MainQueue::shared().advance(ListeningSession::kPollInterval);
            if (done()) return true;
            pollfd p{watch_, POLLIN, 0};
            // A timeout (0) and a poll error (-1) both end the wait as false; callers then print
            // the peer's stderr.
            if (::poll(&p, 1, msLeft(deadline)) <= 0) return false;
            char events[4096];
            // Empties the queue of events, since one left behind would make the next poll return
            // at once and the loop spin. A rename after this drain either is found by the coming
            // tick or wakes the next poll.
            while (::read(watch_, events, sizeof events) > 0) {
            }
        }
    }

    // As a member it exists before SetUp and outlives TearDown. Its path is handed to each
    // PeerProcess, which is how both sides meet in the same directories.
    TempHome home;
    int watch_ = -1;
};

}  // namespace

TEST_F(WatchPeerTest, GetListsGetsTheAppsReply) {
    MessagePasser replies(std::string(M::kSessionPasserDirectory), TransitingKind::SessionMessage);
    int requests = 0;
    ListeningSession::shared().listen(M::kGetPacklistsRequestIdentifier, [&](const ArchiveValue&) {
        ++requests;
        ArchiveValue summary = ArchiveValue::dictionary({
            {M::kPacklistTitleKey, "Skiurlaub ⛷"},
            {M::kPacklistURIRepresentationKey, "x-kitlist-store://S/HolidayList/p7"},
            {M::kPacklistTintColorKey, M::colorValue(0, 0.5, 1, 1)},
            {M::kPacklistSelectedItemsCountKey, Number::fromInteger(3)},
        });
        // The reply is passed from inside the request handler, while the peer is still waiting for
        // it.
        EXPECT_TRUE(replies.passMessageObject(ArchiveValue::array({summary}), M::kPacklistsIdentifier));
    });
    activate();

    PeerProcess peer(home.path(), {"--timeout", "30", "get-lists"});
    // One deadline covers the request, the printed line and the exit, so a hanging peer costs
    // kPatience once and not once per step.
    const auto deadline = Clock::now() + kPatience;
    ASSERT_TRUE(pumpUntil([&] { return requests > 0; }, deadline)) << peer.stderrSoFar();

    std::string printed = peer.line(false, deadline);
    // Parsing an empty string would throw; stopping here shows the peer's stderr instead.
    ASSERT_FALSE(printed.empty()) << peer.stderrSoFar();
    auto json = nlohmann::json::parse(printed);
    EXPECT_EQ(json["channel"], "session");
    EXPECT_EQ(json["identifier"], M::kPacklistsIdentifier);
    ASSERT_EQ(json["payload"].size(), 1u);
    const auto& s = json["payload"][0];
    EXPECT_EQ(s[M::kPacklistTitleKey], "Skiurlaub ⛷");
    // The JSON library treats 3 and 3.0 as equal, so the integer encoding needs this check beside
    // the value check below.
    EXPECT_TRUE(s[M::kPacklistSelectedItemsCountKey].is_number_integer());
    EXPECT_EQ(s[M::kPacklistSelectedItemsCountKey], 3);
    EXPECT_EQ(s[M::kPacklistTintColorKey]["$color"], nlohmann::json({0.0, 0.5, 1.0, 1.0}));
    EXPECT_EQ(peer.exitStatus(deadline), 0);
    // Checked after the peer has exited: the single command must have reached the handler once.
    EXPECT_EQ(requests, 1);
}

TEST_F(WatchPeerTest, DetailsSendsTheFlagAsABooleanAndPrintsTheReply) {
    MessagePasser replies(std::string(M::kSessionPasserDirectory), TransitingKind::SessionMessage);
    std::string received;
    ListeningSession::shared().listen(M::kGetPacklistDetailsRequestIdentifier, [&](const ArchiveValue& payload) {
        // The description carries type tags, so the flag shows as b:true and could not pass as a
        // number or a text.
        received = plist_text::describe(payload);
        ArchiveValue details = ArchiveValue::dictionary(
            {{M::kPacklistGroupsKey, ArchiveValue::array({})}, {M::kPacklistDetailsKey, ArchiveValue::dictionary({})}});
        EXPECT_TRUE(replies.passMessageObject(details, M::kPacklistIdentifier));
    });
    activate();

    PeerProcess peer(home.path(),
                     {"details", "x-kitlist-store://S/HolidayList/p7", "--only-unpacked", "--timeout", "30"});
    const auto deadline = Clock::now() + kPatience;
    ASSERT_TRUE(pumpUntil([&] { return !received.empty(); }, deadline)) << peer.stderrSoFar();
    EXPECT_EQ(received,
              "{s:\"KITWormholePacklistURIRepresentationKey\": s:\"x-kitlist-store://S/HolidayList/p7\", "
              "s:\"KITWormholeGetPacklistShowOnlyUnpackedKey\": b:true}");
    auto json = nlohmann::json::parse(peer.line(false, deadline));
    EXPECT_EQ(json["identifier"], M::kPacklistIdentifier);
    // A missing key would read as null, which differs from the empty array expected here.
    EXPECT_EQ(json["payload"][M::kPacklistGroupsKey], nlohmann::json::array());
    EXPECT_EQ(peer.exitStatus(deadline), 0);
}

TEST_F(WatchPeerTest, PackAndUnpackAllSendTheirURIsAndWaitForTheListsChange) {
    MessagePasser broadcasts(std::string(M::kSessionPasserDirectory), TransitingKind::SessionMessage);
    std::vector<std::string> received;
    // Serves both requests and echoes the list's URI in the change message. Without a URI it sends
    // "?", so the comparison with args[1] fails rather than a null pointer being dereferenced.
    auto changed = [&](const ArchiveValue& payload) {
        received.push_back(plist_text::describe(payload));
        const ArchiveValue* list = payload.find(M::kPacklistURIRepresentationKey);
        ArchiveValue change =
            ArchiveValue::dictionary({{M::kPacklistChangedKeyPacklistObjectID, list ? *list : ArchiveValue("?")},
                                      {M::kPacklistChangedKeyPacklists, ArchiveValue::array({})}});
        EXPECT_TRUE(broadcasts.passMessageObject(change, M::kPacklistChangedIdentifier));
    };
    ListeningSession::shared().listen(M::kPackItemRequestIdentifier, changed);
    ListeningSession::shared().listen(M::kUnpackAllRequestIdentifier, changed);
    activate();

    struct Row {
        std::vector<std::string> args;
        std::string payload;
    };
    // The list's URI must stay at args[1] in each row, as the loop compares the peer's output with
    // it.
    const Row rows[] = {
        {{"pack", "x-kitlist-store://S/HolidayList/p7", "x-kitlist-store://S/Entry/p9"},
         "{s:\"KITWormholePacklistURIRepresentationKey\": s:\"x-kitlist-store://S/HolidayList/p7\", "
         "s:\"KITWormholePacklistItemURIRepresentationKey\": s:\"x-kitlist-store://S/Entry/p9\"}"},
        {{"unpack-all", "x-kitlist-store://S/HolidayList/p8"},
         "{s:\"KITWormholePacklistURIRepresentationKey\": s:\"x-kitlist-store://S/HolidayList/p8\"}"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.args[0]);
        // Without this the previous row's payload would satisfy pumpUntil before the new peer has
        // sent anything.
        received.clear();
        PeerProcess peer(home.path(), row.args);
        const auto deadline = Clock::now() + kPatience;
        ASSERT_TRUE(pumpUntil([&] { return !received.empty(); }, deadline)) << peer.stderrSoFar();
        // Comparing the whole vector also shows that one request arrived, not several.
        EXPECT_EQ(received, std::vector<std::string>{row.payload});
        auto json = nlohmann::json::parse(peer.line(false, deadline));
        EXPECT_EQ(json["identifier"], M::kPacklistChangedIdentifier);
        EXPECT_EQ(json["payload"][M::kPacklistChangedKeyPacklistObjectID], row.args[1]);
        EXPECT_EQ(peer.exitStatus(deadline), 0);
    }
}

// No handler is registered and the queue is not pumped, so the peer has to give up by itself after
// 0.2 s, report the identifier it waited for and exit with 1.
TEST_F(WatchPeerTest, ARequestWithoutReplyEndsAtItsTimeout) {
    activate();
    PeerProcess peer(home.path(), {"--timeout", "0.2", "get-lists"});
    const auto deadline = Clock::now() + kPatience;
    EXPECT_EQ(peer.exitStatus(deadline), 1);
    EXPECT_NE(peer.stderrSoFar().find("no KITWormholePacklistsIdentifier within 0.2 s"), std::string::npos)
        << peer.stderrSoFar();
}

TEST_F(WatchPeerTest, ListenPrintsSessionAndFileMessages) {
    PeerProcess peer(home.path(), {"listen", "--timeout", "30"});
    const auto deadline = Clock::now() + kPatience;
    // The banner on stderr has to be read before anything is passed, since a message sent earlier
    // could find no peer listening.
    ASSERT_EQ(peer.line(true, deadline), "kitlist-watchpeer: listening");

    MessagePasser files(std::string(M::kFilePasserDirectory));
    MessagePasser session(std::string(M::kSessionPasserDirectory), TransitingKind::SessionMessage);
    // A real number, which must print as 16.0 and not as 16.
    ASSERT_TRUE(session.passMessageObject(ArchiveValue(Number::fromReal(16.0)), M::kGroupSortModeChangedIdentifier));
    ASSERT_TRUE(files.passMessageObject(ArchiveValue::array({ArchiveValue::dictionary({{"packlistname", "Zelten"}})}),
                                        M::kMostCurrentPacklistDatesIdentifier));

    std::vector<std::string> lines;
    for (int i = 0; i < 2; ++i) lines.push_back(peer.line(false, deadline));
    // The two channels may print in either order. The lines share the prefix up to the channel's
    // name, so sorting puts "file" before "session".
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(
        lines[0],
        R"({"channel":"file","identifier":"KITWormholeMostCurrentPacklistDates","payload":[{"packlistname":"Zelten"}]})");
    EXPECT_EQ(lines[1],
              R"({"channel":"session","identifier":"KITWormholeGroupSortModeChangedIdentifier","payload":16.0})");
    // The peer would otherwise listen on until its own timeout; ending it by termination must
    // still give exit status 0.
    peer.terminate();
    EXPECT_EQ(peer.exitStatus(deadline), 0);
}
