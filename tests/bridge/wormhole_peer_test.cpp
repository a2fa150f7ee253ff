// The bridge manager answering kitlist-watchpeer, run as a child process on the test's data folder:
// the lists, packing one item, unpacking a list, and requests that must change nothing.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include <poll.h>
#include <sys/inotify.h>
#include <nlohmann/json.hpp>

#include "model/entry_amount_dao.h"
#include "model/entry_dao.h"
#include "platform/coding/property_list.h"
#include "platform/runtime/main_queue.h"
#include "platform/runtime/notification_center.h"
#include "platform/services/widgets/widget_center.h"
#include "tests/bridge/peer_process.h"
#include "tests/bridge/wormhole_fixture.h"

using namespace bridge_testing;
using peer_testing::kPatience;
using peer_testing::msLeft;
using peer_testing::PeerProcess;
using plat::coding::Number;
using plat::rt::MainQueue;
using plat::services::ListeningSession;
using Clock = std::chrono::steady_clock;

namespace {

// Lets a separate peer process, or request files dropped straight into the inbox, talk to the
// bridge manager, and checks the answer, the notifications and the stored result. The fixture
// saves two lists, sets up the wormholes, watches the inbox and collects notifications in posted.
// The peer tests start the child, turn the main queue until the manager has reacted, read the
// printed JSON line and then the exit status, all against one deadline. Looking into the restarted
// store comes last, because it replaces the running state. LANGUAGE is set during static
// initialisation, before a test body runs, since some expected texts are English phrases.
const bool kEnglishTexts = [] { return setenv("LANGUAGE", "en", 1) == 0; }();

class WormholePeerTest : public WormholeTest {
protected:
    void SetUp() override {
        WormholeTest::SetUp();
        gear = visibleCategory("Gear");
        tent = visibleItem("Tent", gear);
        stove = visibleItem("Stove", gear);
        lamp = visibleItem("Lamp", gear);
        hike = makeList("Hike", 2);
        plan(hike, tent, 1, 1);
        plan(hike, stove, 1, 0);
        beach = makeList("Beach", 1);
        plan(beach, tent, 1, 1);
        save();
        // Read after the setup's last save, so a later difference comes from the request under
        // test.
        edited = *hike->lastEditDate();
        setUpWormholes();
        // Non-blocking, so that the draining read in pumpUntil() ends when no event is left
        // instead of hanging. Close-on-exec keeps the descriptor out of the child process.
        watch_ = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
        ASSERT_GE(watch_, 0);
        auto inbox = plat::rt::paths::group() / M::kSessionPasserDirectory / "inbox";
        // Wakes on files renamed into the inbox, which is how an atomic write finishes; a file
        // still being written under another name does not count. The call fails for a missing
        // directory, so the inbox has to exist by now.
        ASSERT_GE(::inotify_add_watch(watch_, inbox.c_str(), IN_MOVED_TO), 0);
        observer = plat::rt::NotificationCenter::defaultCenter().addObserver(
            KITPacklistDataChanged, [this](const plat::rt::Notification& n) {
                // A notification without a list and a list without a name get their own marks, so
                // either one breaks the comparison with "Hike" instead of passing unnoticed.
                auto list = n.objectAs<HolidayList>();
                posted.push_back(list ? list->name().value_or("-") : "<none>");
                EXPECT_TRUE(n.userInfo.empty());
            });
    }
    void TearDown() override {
        // The callback captures this fixture and writes to posted, so it is let go before the rest
        // is taken down.
        observer.reset();
        // SetUp() may have stopped at a failed assertion before the watch was opened; then the
        // value is still -1 and there is nothing to close.
        if (watch_ >= 0) ::close(watch_);
        WormholeTest::TearDown();
    }

    // Runs the main loop's ticks each time a request lands, until `done` or the deadline.
    bool pumpUntil(const std::function<bool()>& done, Clock::time_point deadline) {
        // Ticks come before the wait, so a request that landed before this call is handled without
        // needing a new event. After that the loop sleeps until the next rename; a timeout or a
        // failed poll ends it with false.
        for (;;) {
            MainQueue::shared().advance(ListeningSession::kPollInterval);
            if (done()) return true;
            pollfd p{watch_, POLLIN, 0};
            if (::poll(&p, 1, msLeft(deadline)) <= 0) return false;
            char events[4096];
            // Several renames may have queued up. Events left unread would make the next poll
            // return at once, so they are drained; their content does not matter, only that
            // something arrived.
            while (::read(watch_, events, sizeof events) > 0) {
            }
        }
    }
    // The peer's one printed line as JSON.
    static nlohmann::json reply(PeerProcess& peer, Clock::time_point deadline) {
        // This waits on the child's output without turning the main queue, so the manager must
        // have answered already: call pumpUntil() first.
        std::string line = peer.line(false, deadline);
        EXPECT_FALSE(line.empty()) << peer.stderrSoFar();
        // Parsing an empty string would throw. The null value lets the caller's comparisons fail
        // in the ordinary way.
        return line.empty() ? nlohmann::json() : nlohmann::json::parse(line);
    }
    // Drops a request into the inbox as the watch does.
    static void drop(const char* identifier, const ArchiveValue& payload) {
        // Shared by all calls in the process, so requests with the same identifier still get
        // different file names: the thirteen rows of the last test take thirteen numbers.
        static std::uint64_t sequence = 1;
        auto inbox = plat::rt::paths::group() / M::kSessionPasserDirectory / "inbox";
        auto bytes = plat::coding::writePropertyList(payload);
        auto name = plat::services::MessageFiles::sequencedFileName(sequence++, identifier);
        // A failed assertion leaves only this helper; the calling test goes on.
        ASSERT_TRUE(
            plat::rt::paths::writeFileAtomically(inbox / name, std::string(bytes.begin(), bytes.end()), 0600, false));
    }
    // The packed amount of `e` in `l` as the store has it after a restart.
    std::optional<std::int64_t> storedPacked(const HolidayListPtr& l, const EntryPtr& e) {
        // The URIs are read before the restart, because the rows are looked up afresh by them
        // afterwards.
        const std::string listUri = l->uriRepresentation(), itemUri = e->uriRepresentation();
        restart();
        auto list = HolidayListDAO::findListByObjectURI(listUri);
        auto item = EntryDAO::findEntryByObjectURI(itemUri);
        // A missing list, item or row gives no value, which is not equal to 0. An expected 0
        // therefore also proves that the row is there.
        if (!list || !item) return std::nullopt;
        auto row = KITSharedUtils::amountRowOf(item, list);
        return row ? row->amountPacked() : std::nullopt;
    }

    KITCategoryPtr gear;
    EntryPtr tent, stove, lamp;
    HolidayListPtr hike, beach;
    plat::store::Date edited;
    std::vector<std::string> posted;
    std::shared_ptr<void> observer;
    int watch_ = -1;
};

}  // namespace

TEST_F(WormholePeerTest, GetListsAnswersTheSummariesInTheUsersOrder) {
    ASSERT_TRUE(kEnglishTexts);
    PeerProcess peer(home.path(), {"get-lists"});
    const auto deadline = Clock::now() + kPatience;
    // Reading the lists posts no notification, so the built replies are the sign that the request
    // was handled.
    ASSERT_TRUE(pumpUntil([&] { return !manager->built.empty(); }, deadline)) << peer.stderrSoFar();
    auto got = reply(peer, deadline);
    EXPECT_EQ(got["channel"], "session");
    EXPECT_EQ(got["identifier"], M::kPacklistsIdentifier);
    const auto expected = manager->packlistSummaries(nullptr);
    ASSERT_EQ(got["payload"].size(), expected.size());
    std::vector<std::string> titles;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const auto& s = got["payload"][i];
        titles.push_back(s[M::kPacklistTitleKey]);
        EXPECT_EQ(s[M::kPacklistURIRepresentationKey], *expected[i].find(M::kPacklistURIRepresentationKey)->string());
        EXPECT_EQ(s[M::kPacklistDetailTextKey], *expected[i].find(M::kPacklistDetailTextKey)->string());
        EXPECT_EQ(s[M::kPacklistSelectedItemsCountKey],
                  expected[i].find(M::kPacklistSelectedItemsCountKey)->number()->integer);
        EXPECT_EQ(s[M::kPacklistTintColorKey]["$color"].size(), 4u);
    }
    // Hike was made first but with 2, Beach second with 1, so the order of creation would give the
    // reverse.
    EXPECT_EQ(titles, (std::vector<std::string>{"Beach", "Hike"}));  // by the lists' own order
    EXPECT_EQ(peer.exitStatus(deadline), 0);
    // The reply is the only message: get-lists broadcasts nothing.
    EXPECT_FALSE(fileMessage(M::kPacklistsChangedIdentifier).has_value());
    EXPECT_TRUE(posted.empty());
}

TEST_F(WormholePeerTest, PackSavesOnePiecePostsAndBroadcasts) {
    PeerProcess peer(home.path(), {"pack", hike->uriRepresentation(), stove->uriRepresentation()});
    const auto deadline = Clock::now() + kPatience;
    ASSERT_TRUE(pumpUntil([&] { return !posted.empty(); }, deadline)) << peer.stderrSoFar();
    EXPECT_EQ(posted, std::vector<std::string>{"Hike"});
    auto got = reply(peer, deadline);
    EXPECT_EQ(got["identifier"], M::kPacklistChangedIdentifier);
    EXPECT_EQ(got["payload"][M::kPacklistChangedKeyPacklistObjectID], hike->uriRepresentation());
    const auto& summaries = got["payload"][M::kPacklistChangedKeyPacklists];
    ASSERT_EQ(summaries.size(), 1u);  // the changed list's alone
    EXPECT_EQ(summaries[0][M::kPacklistTitleKey], "Hike");
    // Hike plans Tent, already packed 1 of 1, and Stove with 0 of 1. Packing one Stove completes
    // both.
    EXPECT_EQ(summaries[0][M::kPacklistDetailTextKey], "All items packed");
    EXPECT_EQ(peer.exitStatus(deadline), 0);
    EXPECT_TRUE(fileMessage(M::kPacklistChangedIdentifier).has_value());
    EXPECT_TRUE(feed().has_value());
    EXPECT_GT(*hike->lastEditDate(), edited);
    EXPECT_EQ(storedPacked(hike, stove), 1);
}

TEST_F(WormholePeerTest, PackingAnUnplannedItemPostsAndChangesNothing) {
    // No change message will come for Lamp, which is not planned in Hike, so the short timeout
    // lets the peer give up early.
    PeerProcess peer(home.path(), {"--timeout", "0.5", "pack", hike->uriRepresentation(), lamp->uriRepresentation()});
    const auto deadline = Clock::now() + kPatience;
    // The notification goes out even though nothing changes. Waiting for it proves that the
    // request was handled; otherwise the unchanged values below would show nothing.
    ASSERT_TRUE(pumpUntil([&] { return !posted.empty(); }, deadline)) << peer.stderrSoFar();
    EXPECT_EQ(posted, std::vector<std::string>{"Hike"});
    EXPECT_EQ(peer.exitStatus(deadline), 1);  // no change was broadcast
    EXPECT_FALSE(fileMessage(M::kPacklistChangedIdentifier).has_value());
    EXPECT_EQ(*hike->lastEditDate(), edited);
    EXPECT_FALSE(hike->selectedEntriesContains(lamp));
    EXPECT_EQ(storedPacked(hike, stove), 0);
}

TEST_F(WormholePeerTest, UnpackAllUnpacksSavesPostsAndBroadcasts) {
    PeerProcess peer(home.path(), {"unpack-all", hike->uriRepresentation()});
    const auto deadline = Clock::now() + kPatience;
    ASSERT_TRUE(pumpUntil([&] { return !posted.empty(); }, deadline)) << peer.stderrSoFar();
    EXPECT_EQ(posted, std::vector<std::string>{"Hike"});
    auto got = reply(peer, deadline);
    EXPECT_EQ(got["payload"][M::kPacklistChangedKeyPacklistObjectID], hike->uriRepresentation());
    ASSERT_EQ(got["payload"][M::kPacklistChangedKeyPacklists].size(), 1u);
    // Tent goes from 1 to 0 and Stove was at 0 already, so both planned items count as not packed.
    EXPECT_EQ(got["payload"][M::kPacklistChangedKeyPacklists][0][M::kPacklistDetailTextKey], "2/2 not packed");
    EXPECT_EQ(peer.exitStatus(deadline), 0);
    EXPECT_EQ(hike->packedEntriesCount(), 0u);
    // Tent is on both lists, but the packed amount belongs to the pair of list and item, so Beach
    // keeps its own.
    EXPECT_EQ(beach->packedEntriesCount(), 1u);
    EXPECT_EQ(storedPacked(hike, tent), 0);
}

TEST_F(WormholePeerTest, RequestsThatNameNothingUsableChangeAndSendNothing) {
    const std::string listUri = hike->uriRepresentation(), itemUri = stove->uriRepresentation();
    // Saved, then deleted, so that goneUri is well formed but names an object the store no longer
    // has.
    auto gone = makeList("Gone");
    save();
    const std::string goneUri = gone->uriRepresentation();
    ctx()->deleteObject(gone);
    save();
    const char* lk = M::kPacklistURIRepresentationKey;
    const char* ik = M::kPacklistItemURIRepresentationKey;
    auto dict = [](std::vector<std::pair<ArchiveValue, ArchiveValue>> e) {
        return ArchiveValue::dictionary(std::move(e));
    };
    struct Row {
        const char* identifier;
        ArchiveValue payload;
    };
    // The rows go through a missing key, text that is no URI, a value of the wrong type, an object
    // of the wrong kind, a deleted object and a payload that is not a dictionary.
    const std::vector<Row> rows = {
        {M::kPackItemRequestIdentifier, dict({{lk, listUri}})},
        {M::kPackItemRequestIdentifier, dict({{lk, listUri}, {ik, "not a url"}})},
        {M::kPackItemRequestIdentifier, dict({{lk, listUri}, {ik, Number::fromInteger(3)}})},
        {M::kPackItemRequestIdentifier, dict({{lk, "not a url"}, {ik, itemUri}})},
        {M::kPackItemRequestIdentifier, dict({{lk, listUri}, {ik, listUri}})},  // a list as the item
        {M::kPackItemRequestIdentifier, dict({{lk, goneUri}, {ik, itemUri}})},
        {M::kPackItemRequestIdentifier, ArchiveValue::array({listUri, itemUri})},
        {M::kUnpackAllRequestIdentifier, dict({})},
        {M::kUnpackAllRequestIdentifier, dict({{lk, goneUri}})},
        {M::kUnpackAllRequestIdentifier, dict({{lk, itemUri}})},
        {M::kUnpackAllRequestIdentifier, ArchiveValue(listUri)},
        {M::kGetPacklistDetailsRequestIdentifier, dict({{lk, "x:%zz"}})},
        {M::kGetPacklistDetailsRequestIdentifier, dict({{lk, goneUri}})},
    };
    OutboxReader watch;
    // Taken after the saves above and before the first request, so the comparison covers the
    // requests alone.
    const auto reloads = plat::services::WidgetCenter::shared().reloadCount();
    for (const Row& row : rows) drop(row.identifier, row.payload);
    // No child is involved here: one poll takes in the dropped files, and running the queue until
    // idle finishes what they started. Checks that nothing happened mean something only after
    // that.
    ListeningSession::shared().poll();
    MainQueue::shared().runUntilIdle();
    EXPECT_TRUE(posted.empty());
    EXPECT_TRUE(watch.take().empty());
    EXPECT_FALSE(std::filesystem::exists(plat::rt::paths::group() / M::kFilePasserDirectory));
    EXPECT_EQ(plat::services::WidgetCenter::shared().reloadCount(), reloads);
    EXPECT_EQ(*hike->lastEditDate(), edited);
    EXPECT_TRUE(manager->built.empty());
    // Tent was packed in Hike from the start. Had the bare list URI been accepted as an unpack
    // request, this would be 0.
    EXPECT_EQ(storedPacked(hike, tent), 1);
}
