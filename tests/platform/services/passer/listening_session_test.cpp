// The listening session: requests wait for activation, then reach their listener on the main
// thread at the next tick, in name order; anything else in the inbox is deleted unread.
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/coding/property_list.h"
#include "platform/runtime/main_queue.h"
#include "platform/runtime/paths.h"
#include "platform/services/passer/message_passer.h"
#include "support/foundation/log_capture.h"
#include "support/platform/coding/property_list_text.h"
#include "support/platform/runtime/temp_home.h"

namespace fs = std::filesystem;
using plat::coding::ArchiveValue;
using plat::coding::Bytes;
using plat::coding::Number;
using plat::rt::MainQueue;
using plat::services::ListeningSession;

namespace {

// Feeds property lists into the listening session's inbox folder and checks which of them reach a
// listener. The fixture binds the main queue to the test thread on a virtual clock; record()
// registers a listener that appends to calls, and drop() places a file as the peer would. After
// activate(), ticks of the advanced clock take the entries in name order, deliver the good ones
// and delete the rest. The session and the queue are shared by the process, so each test starts
// and ends with a reset.
Bytes plist(const ArchiveValue& v) { return plat::coding::writePropertyList(v); }

class ListeningTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto& q = MainQueue::shared();
        // Listeners are expected on the main thread; binding makes the test thread that one, so
        // advance() runs them here.
        q.bindToCurrentThread();
        q.setVirtualClock(true);
        q.reset();
        // Listeners and activation left by an earlier test would otherwise still be in force.
        session().resetForTesting();
        fs::create_directories(inbox());
    }
    void TearDown() override {
        // The registered listeners hold this fixture's this pointer, so they must go before the
        // object does.
        session().resetForTesting();
        MainQueue::shared().reset();
    }
    static ListeningSession& session() { return ListeningSession::shared(); }
    fs::path inbox() const { return plat::rt::paths::group() / "wormholeContext" / "inbox"; }

    // As the peer drops a request: written under a dot name, then renamed.
    void drop(const std::string& name, const Bytes& bytes) {
        // The session leaves dot names alone, so it cannot pick up the file while it is being
        // written.
        fs::path temp = inbox() / ("." + name + ".tmp");
        std::ofstream(temp, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        // The temporary stream above is closed at the end of its statement, so the bytes are
        // written out before the rename. Renaming within one folder makes the full file appear
        // under its final name in one step.
        fs::rename(temp, inbox() / name);
    }

    // Listens to `identifier`, recording what arrives and whether it came on the main thread.
    void record(const std::string& identifier) {
        session().listen(identifier, [this, identifier](const ArchiveValue& v) {
            calls.push_back(identifier + " " + plist_text::describe(v));
            if (!MainQueue::isMainThread()) offMain = true;
        });
    }

    std::vector<std::string> calls;
    bool offMain = false;
    // Built before SetUp runs and destroyed after TearDown, so the temporary home is in place for
    // as long as the inbox is used.
    TempHome home;
};

}  // namespace

TEST_F(ListeningTest, ARequestWaitsForActivationAndArrivesAtTheNextTick) {
    record("KITWormholeGetPacklistsRequestIdentifier");
    drop("00000000000000000001-KITWormholeGetPacklistsRequestIdentifier.plist", plist(ArchiveValue("early")));

    // Long enough for twenty ticks, had the session been active.
    MainQueue::shared().advance(5.0);
    EXPECT_TRUE(calls.empty()) << "nothing is taken before activation";

    session().activate();
    // The first tick comes 0.25 seconds after activation: 0.2 falls just short and the next 0.05
    // completes it. Activation itself delivers nothing.
    MainQueue::shared().advance(0.2);
    EXPECT_TRUE(calls.empty());
    MainQueue::shared().advance(0.05);
    EXPECT_EQ(calls, (std::vector<std::string>{"KITWormholeGetPacklistsRequestIdentifier s:\"early\""}));
    EXPECT_TRUE(fs::is_empty(inbox()));

    // Later requests come with the ticks that follow, once each.
    drop("00000000000000000002-KITWormholeGetPacklistsRequestIdentifier.plist", plist(ArchiveValue("later")));
    MainQueue::shared().advance(0.25);
    // More ticks with nothing new; a request that was read but not deleted would be delivered
    // again here.
    MainQueue::shared().advance(1.0);
    EXPECT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls.back(), "KITWormholeGetPacklistsRequestIdentifier s:\"later\"");
    EXPECT_FALSE(offMain);
}

TEST_F(ListeningTest, RequestsArriveInNameOrderAtTheirOwnListener) {
    record("A");
    record("B");
    // Dropped as 3, 1, 2 and expected as 1, 2, 3. The numbers are padded to 20 digits, so
    // comparing names as text gives numeric order, across both listeners.
    drop("00000000000000000003-A.plist", plist(ArchiveValue(Number::fromInteger(3))));
    drop("00000000000000000001-B.plist", plist(ArchiveValue(Number::fromInteger(1))));
    drop("00000000000000000002-A.plist", plist(ArchiveValue(Number::fromInteger(2))));
    // A dot file is the peer still writing: left alone.
    std::ofstream(inbox() / ".00000000000000000000-A.plist.tmp") << "half";
    session().activate();
    MainQueue::shared().advance(0.25);
    EXPECT_EQ(calls, (std::vector<std::string>{"B i:1", "A i:2", "A i:3"}));
    EXPECT_TRUE(fs::exists(inbox() / ".00000000000000000000-A.plist.tmp"));
}

TEST_F(ListeningTest, HostileInboxEntriesAreDeletedUnreadAndCallNoListener) {
    record("KITWormholeGetPacklistsRequestIdentifier");
    const std::string id = "KITWormholeGetPacklistsRequestIdentifier";
    // Target of the symlink row; deleting the link must not reach through to this file.
    const fs::path outside = home.path() / "precious.plist";
    const Bytes precious = plist(ArchiveValue("keep me"));
    std::ofstream(outside, std::ios::binary)
        .write(reinterpret_cast<const char*>(precious.data()), std::streamsize(precious.size()));

    // A valid body, reused in the rows where only the name is at fault.
    Bytes good = plist(
        ArchiveValue::dictionary({{"KITWormholePacklistURIRepresentationKey", "x-kitlist-store://s/HolidayList/p1"}}));
    Bytes oversized = plist(ArchiveValue(Bytes(65 * 1024, 1)));
    Bytes truncated(good.begin(), good.end() - 7);
    Bytes bomb = {'b', 'p', 'l', 'i', 's', 't', '0', '0'};
    {  // 25 arrays each holding the next one twice, laid out by hand: 2^25 values once copied out.
        std::vector<Bytes> objects;
        // Array i refers to object i + 1 twice, so each level doubles the count; object 24 points
        // at object 25, the short string added below. The finished file has only 221 bytes.
        for (std::uint8_t i = 0; i < 25; ++i) objects.push_back({0xA2, std::uint8_t(i + 1), std::uint8_t(i + 1)});
        objects.push_back({0x51, 'x'});
        std::vector<std::uint32_t> offsets;
        for (const auto& o : objects) {
            offsets.push_back(static_cast<std::uint32_t>(bomb.size()));
            bomb.insert(bomb.end(), o.begin(), o.end());
        }
        // Taken before the table is appended, as this is where it begins: 8 + 25 * 3 + 2 = 85.
        std::uint64_t table = bomb.size();
        for (std::uint32_t off : offsets)
            for (int s = 24; s >= 0; s -= 8) bomb.push_back(static_cast<std::uint8_t>(off >> s));
        // The trailer must match the layout above: offsets of 4 bytes, references of 1 byte, 26
        // objects, and the table's position as 8 bytes, high byte first. The top object's index
        // stays 0, the outermost array.
        Bytes trailer(32, 0);
        trailer[6] = 4;
        trailer[7] = 1;
        trailer[15] = static_cast<std::uint8_t>(objects.size());
        for (int i = 0; i < 8; ++i)
            trailer[static_cast<std::size_t>(24 + i)] = static_cast<std::uint8_t>(table >> (56 - 8 * i));
        bomb.insert(bomb.end(), trailer.begin(), trailer.end());
    }
    ASSERT_FALSE(plat::coding::readPropertyList(bomb)) << "the bomb must be one";

    struct Row {
        std::string name;
        std::function<void(const fs::path&)> make;
    };
    // The first six rows have a valid name but a bad entry behind it; the other seven hold good
    // bytes under a name that is malformed or has no listener. An ordinary open of the fifo for
    // reading would block, as it has no writer, and hang the tick.
    const std::vector<Row> rows = {
        {"00000000000000000001-" + id + ".plist", [&](const fs::path& p) { fs::create_symlink(outside, p); }},
        {"00000000000000000002-" + id + ".plist", [&](const fs::path& p) { drop(p.filename(), oversized); }},
        {"00000000000000000003-" + id + ".plist", [&](const fs::path& p) { drop(p.filename(), truncated); }},
        {"00000000000000000004-" + id + ".plist", [&](const fs::path& p) { drop(p.filename(), bomb); }},
        {"00000000000000000005-" + id + ".plist", [&](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
        {"00000000000000000006-" + id + ".plist", [&](const fs::path& p) { fs::create_directory(p); }},
        {"00000000000000000007-KITWormholeUnknownIdentifier.plist",
         [&](const fs::path& p) { drop(p.filename(), good); }},
        {id + ".plist", [&](const fs::path& p) { drop(p.filename(), good); }},
        {"12-" + id + ".txt", [&](const fs::path& p) { drop(p.filename(), good); }},
        {"x1-" + id + ".plist", [&](const fs::path& p) { drop(p.filename(), good); }},
        {"123456789012345678901-" + id + ".plist", [&](const fs::path& p) { drop(p.filename(), good); }},
        {"13-KIT.Wormhole.plist", [&](const fs::path& p) { drop(p.filename(), good); }},
        {"14-" + id + ".plist.plist", [&](const fs::path& p) { drop(p.filename(), good); }},
    };
    for (const Row& row : rows) row.make(inbox() / row.name);
    // Sorts behind the first seven rows, so it also shows that bad entries do not stop the ones
    // after them.
    drop("00000000000000000099-" + id + ".plist", good);

    // Has to be in place before the first tick, when the dropped entries are logged.
    testing_support::LogCapture log;
    session().activate();
    MainQueue::shared().advance(0.25);

    // Only the one good request reached the listener; each other entry left a debug line.
    std::size_t dropped = 0;
    for (const auto& r : log.records())
        if (r.level == spdlog::level::debug && r.message.rfind("listening session: dropped", 0) == 0) ++dropped;
    EXPECT_EQ(dropped, rows.size());
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0],
              id + " {s:\"KITWormholePacklistURIRepresentationKey\": s:\"x-kitlist-store://s/HolidayList/p1\"}");
    // symlink_status looks at the link itself. A plain exists would follow the first row's link to
    // precious.plist, which is meant to be still there.
    for (const Row& row : rows) EXPECT_FALSE(fs::exists(fs::symlink_status(inbox() / row.name))) << row.name;
    std::string kept;
    ASSERT_TRUE(plat::rt::paths::readFile(outside, kept));
    EXPECT_EQ(kept, std::string(precious.begin(), precious.end())) << "the symlink's target is untouched";
}

TEST_F(ListeningTest, AnInboxReplacedByALinkLeadsNoDeletionElsewhere) {
    record("A");
    const fs::path elsewhere = home.path() / "documents-of-the-user";
    fs::create_directories(elsewhere);
    std::ofstream(elsewhere / "notes.txt") << "mine";
    // Named like a proper request for A, so it would be delivered and deleted if the session
    // followed the link; notes.txt would be deleted as a stray.
    std::ofstream(elsewhere / "00000000000000000001-A.plist") << "also mine";
    // Activated while the inbox is still a real folder and swapped afterwards, so a check made
    // only at activation would not be enough.
    session().activate();
    fs::remove_all(inbox());
    fs::create_directory_symlink(elsewhere, inbox());
    MainQueue::shared().advance(1.0);
    EXPECT_TRUE(calls.empty());
    EXPECT_TRUE(fs::exists(elsewhere / "notes.txt"));
    EXPECT_TRUE(fs::exists(elsewhere / "00000000000000000001-A.plist"));
}

TEST_F(ListeningTest, AFloodIsTakenInSlicesPerTick) {
    record("A");
    // Ten more than one tick may take, so the second tick has a short remainder.
    const std::size_t total = ListeningSession::kMaxRequestsPerTick + 10;
    for (std::size_t i = 0; i < total; ++i) {
        char name[64];
        // Padding to 20 digits keeps name order the same as the order of i.
        std::snprintf(name, sizeof name, "%020zu-A.plist", i);
        drop(name, plist(ArchiveValue(Number::fromInteger(static_cast<std::int64_t>(i)))));
    }
    session().activate();
    MainQueue::shared().advance(0.25);
    EXPECT_EQ(calls.size(), ListeningSession::kMaxRequestsPerTick);
    MainQueue::shared().advance(0.25);
    ASSERT_EQ(calls.size(), total);
    // The last value is total - 1: the second slice carried on where the first had stopped.
    EXPECT_EQ(calls.back(), "A i:" + std::to_string(total - 1));
}
