// The message passer: what it writes where, when it writes nothing, and what a reader gets.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <set>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/coding/property_list.h"
#include "platform/runtime/paths.h"
#include "platform/services/passer/message_passer.h"
#include "support/platform/coding/property_list_text.h"
#include "support/platform/runtime/temp_home.h"

namespace fs = std::filesystem;
using plat::coding::ArchiveValue;
using plat::coding::Number;
using plat::services::MessagePasser;
using plat::services::TransitingKind;

namespace {

// Every path under `root`, relative, sorted.
std::set<std::string> tree(const fs::path& root) {
    std::set<std::string> out;
    std::error_code ec;
    if (!fs::exists(root, ec)) return out;
    // With the error code form a failing step ends the walk instead of throwing, and the paths
    // found so far are returned.
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        out.insert(fs::relative(it->path(), root).string());
    return out;
}

// Text values come back with a prefix and quotes, as s:"two", so a message holding the word none
// can't be mistaken for a missing one.
std::string text(const std::optional<ArchiveValue>& v) { return v ? plist_text::describe(*v) : "none"; }

// lstat reads a link itself and not its target. The mask drops the file type bits and keeps the
// permission bits; a missing path gives 0, which fails a comparison with 0700.
unsigned modeOf(const fs::path& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// Holds the peer's lock as a listening watch does, through an open file of its own.
class ListeningPeer {
public:
    // A flock lock belongs to the open file and not to the process, so this one conflicts with an
    // attempt through another open of the same file even inside one test. LOCK_NB makes a lock
    // that is already held fail the test at once instead of hanging it. The folder and peer.lock
    // made here show up in the trees the tests compare.
    explicit ListeningPeer(const fs::path& folder) {
        fs::create_directories(folder);
        fd_ = ::open((folder / "peer.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        EXPECT_GE(fd_, 0);
        EXPECT_EQ(::flock(fd_, LOCK_EX | LOCK_NB), 0);
    }
    // Closing the only descriptor of this open file also drops the lock, so the peer stops
    // listening where its scope ends.
    ~ListeningPeer() { ::close(fd_); }

private:
    int fd_ = -1;
};

// Each test gets a fixture of its own, and so a fresh home; group() lies in it as the folder
// "group".
class PasserTest : public ::testing::Test {
protected:
    TempHome home;
    fs::path group() const { return plat::rt::paths::group(); }
};

}  // namespace

TEST_F(PasserTest, TheLastMessagePerIdentifierWinsInAPrivateFolder) {
    MessagePasser passer(std::string("wormhole"));
    EXPECT_TRUE(tree(home.path()).empty()) << "creating a passer writes nothing";

    ASSERT_TRUE(passer.passMessageObject(ArchiveValue("first"), "KITWormholeTest"));
    ASSERT_TRUE(passer.passMessageObject(ArchiveValue::array({Number::fromBool(true)}), "KITWormholeTest"));
    ASSERT_TRUE(passer.passMessageObject(ArchiveValue(Number::fromReal(16.0)), "Other2"));

    EXPECT_EQ(text(passer.messageWithIdentifier("KITWormholeTest")), "[b:true]");
    EXPECT_EQ(text(passer.messageWithIdentifier("Other2")), "r:16");
    EXPECT_EQ(text(passer.messageWithIdentifier("Never")), "none");
    // Nothing but the two messages: no temporary files stay behind.
    EXPECT_EQ(tree(group()),
              (std::set<std::string>{"wormhole", "wormhole/KITWormholeTest.plist", "wormhole/Other2.plist"}));
    EXPECT_EQ(modeOf(group() / "wormhole"), 0700u);

    // Another passer on the same folder, as the widget's, reads the same.
    MessagePasser widget(std::string("wormhole"));
    EXPECT_EQ(text(widget.messageWithIdentifier("KITWormholeTest")), "[b:true]");
}

TEST_F(PasserTest, AReaderCreatesNoFolder) {
    for (TransitingKind kind : {TransitingKind::File, TransitingKind::SessionContext, TransitingKind::SessionMessage}) {
        MessagePasser passer(std::string("wormholeContext"), kind);
        EXPECT_FALSE(passer.messageWithIdentifier("KITWormholeMostCurrentPacklistDates"));
    }
    EXPECT_TRUE(tree(home.path()).empty());
}

TEST_F(PasserTest, TheSessionContextKeepsItsLastValueApart) {
    // No peer listens here, yet both messages are accepted: a context is kept for later reading,
    // unlike a session message. Its file ends in .context.plist, so a plain message named State in
    // the same folder would be another file.
    MessagePasser context(std::string("wormholeContext"), TransitingKind::SessionContext);
    ASSERT_TRUE(context.passMessageObject(ArchiveValue("one"), "State"));
    ASSERT_TRUE(context.passMessageObject(ArchiveValue("two"), "State"));
    EXPECT_EQ(text(context.messageWithIdentifier("State")), "s:\"two\"");
    EXPECT_EQ(tree(group()), (std::set<std::string>{"wormholeContext", "wormholeContext/State.context.plist"}));
}

TEST_F(PasserTest, NoDirectoryMeansTheGroupFolderAndABadDirectoryIsNone) {
    // An empty name, a dot name or a name with a slash is not taken as a folder below the group;
    // the passer falls back to the group folder itself.
    for (const char* dir : {"", "..", "a/b", "."}) {
        SCOPED_TRACE(dir);
        MessagePasser passer{std::string(dir)};
        EXPECT_EQ(passer.folder(), group());
    }
    MessagePasser none(std::nullopt);
    ASSERT_TRUE(none.passMessageObject(ArchiveValue("x"), "Top"));
    EXPECT_TRUE(fs::exists(group() / "Top.plist"));
}

TEST_F(PasserTest, IdentifiersNeverBecomePaths) {
    MessagePasser passer(std::string("wormhole"));
    MessagePasser session(std::string("wormholeContext"), TransitingKind::SessionMessage);
    // A peer listens, so the session passer's refusals below come from the identifier and not from
    // a missing listener.
    ListeningPeer peer(group() / "wormholeContext");
    for (const char* identifier : {"", "../escape", "a/b", "a.b", "KIT Wormhole", "Grö", ".hidden", "x\ny"}) {
        SCOPED_TRACE(identifier);
        EXPECT_FALSE(passer.passMessageObject(ArchiveValue("x"), identifier));
        EXPECT_FALSE(session.passMessageObject(ArchiveValue("x"), identifier));
        EXPECT_FALSE(passer.messageWithIdentifier(identifier));
    }
    EXPECT_EQ(tree(home.path()),
              (std::set<std::string>{"group", "group/wormholeContext", "group/wormholeContext/peer.lock"}));
}

TEST_F(PasserTest, ValuesThatAreNoPropertyListAreNotWritten) {
    MessagePasser passer(std::string("wormhole"));
    // A null value and a set have no property list form. The refusal must come before the folder
    // is made, as the empty tree shows.
    EXPECT_FALSE(passer.passMessageObject(ArchiveValue(), "Nothing"));
    EXPECT_FALSE(passer.passMessageObject(ArchiveValue::set({"a"}), "Set"));
    EXPECT_TRUE(tree(home.path()).empty());
}

TEST_F(PasserTest, SessionMessagesAreWrittenOnlyWhileAPeerListens) {
    MessagePasser session(std::string("wormholeContext"), TransitingKind::SessionMessage);
    const fs::path folder = group() / "wormholeContext";

    // Nobody has ever listened: dropped, nothing created.
    EXPECT_FALSE(session.passMessageObject(ArchiveValue("lost"), "KITWormholePacklistsIdentifier"));
    EXPECT_TRUE(tree(home.path()).empty());

    {
        ListeningPeer peer(folder);
        ASSERT_TRUE(session.passMessageObject(ArchiveValue("heard"), "KITWormholePacklistsIdentifier"));
    }
    // The peer has gone (its lock with it): dropped again.
    EXPECT_FALSE(session.passMessageObject(ArchiveValue("lost again"), "KITWormholePacklistsIdentifier"));

    std::set<std::string> outbox = tree(folder / "outbox");
    ASSERT_EQ(outbox.size(), 1u);
    const std::string name = *outbox.begin();
    // Twenty digits, a dash and the identifier's file name. The fixed width lets name order stand
    // for number order, which the outbox test below uses to check the sending order.
    EXPECT_EQ(name.size(), 20 + 1 + std::string("KITWormholePacklistsIdentifier.plist").size());
    EXPECT_EQ(name.substr(20), "-KITWormholePacklistsIdentifier.plist");
    // Position 20 as the first character that is no digit means the twenty before it all are.
    EXPECT_EQ(name.find_first_not_of("0123456789"), 20u);
    EXPECT_EQ(modeOf(folder / "outbox"), 0700u);
    EXPECT_FALSE(session.messageWithIdentifier("KITWormholePacklistsIdentifier")) << "messages are not held";
}

TEST_F(PasserTest, TheOutboxKeepsTheNewest256InSendingOrder) {
    MessagePasser session(std::string("wormholeContext"), TransitingKind::SessionMessage);
    const fs::path outbox = group() / "wormholeContext" / "outbox";
    ListeningPeer peer(group() / "wormholeContext");
    for (int i = 0; i < 300; ++i) ASSERT_TRUE(session.passMessageObject(ArchiveValue(Number::fromInteger(i)), "Count"));

    std::set<std::string> names = tree(outbox);  // name order
    ASSERT_EQ(names.size(), MessagePasser::kMaxOutboxMessages);
    // With 256 kept of 300, the oldest 44 are gone: the first file must hold 44 and the last 299.
    // The cast keeps the subtraction signed, to match the integer it is compared with.
    std::int64_t expected = 300 - static_cast<std::int64_t>(MessagePasser::kMaxOutboxMessages);
    for (const std::string& name : names) {
        std::string bytes;
        ASSERT_TRUE(plat::rt::paths::readFile(outbox / name, bytes));
        auto v = plat::coding::readPropertyList(
            std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
        ASSERT_TRUE(v && v->number()) << name;
        EXPECT_EQ(v->number()->integer, expected++) << name;
    }
}

TEST_F(PasserTest, UnreadableMessagesReadAsNone) {
    MessagePasser passer(std::string("wormhole"));
    ASSERT_TRUE(passer.passMessageObject(ArchiveValue("ok"), "Good"));
    const fs::path folder = group() / "wormhole";
    const fs::path outside = home.path() / "outside.plist";
    {
        // A valid property list, so the link to it is refused for being a link and not for its
        // content.
        plat::coding::Bytes b = plat::coding::writePropertyList(ArchiveValue("from outside"));
        std::ofstream(outside, std::ios::binary)
            .write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
    }
    fs::create_symlink(outside, folder / "Linked.plist");
    fs::create_directory(folder / "Folder.plist");
    std::ofstream(folder / "Garbage.plist") << "not a property list at all, not even close";
    {
        // The payload alone has the greatest size allowed, and the encoding around it takes the
        // file past that. The bytes are a valid property list, so it is the size that gets them
        // refused.
        plat::coding::Bytes big =
            plat::coding::writePropertyList(ArchiveValue(plat::coding::Bytes(MessagePasser::kMaxMessageBytes, 7)));
        std::ofstream(folder / "Huge.plist", std::ios::binary)
            .write(reinterpret_cast<const char*>(big.data()), std::streamsize(big.size()));
    }
    for (const char* identifier : {"Linked", "Folder", "Garbage", "Huge"}) {
        SCOPED_TRACE(identifier);
        EXPECT_FALSE(passer.messageWithIdentifier(identifier));
    }
    EXPECT_EQ(text(passer.messageWithIdentifier("Good")), "s:\"ok\"");
}

TEST_F(PasserTest, AReaderNeverSeesTheFeedTornOrMissingWhileItIsRewritten) {
    MessagePasser app(std::string("wormhole"));
    // Headlines are 200 characters long in feed(0) and 201 in feed(1), so the two files differ in
    // length as well as in content, and a mix of them matches neither description.
    auto feed = [](int n) {
        std::vector<ArchiveValue> entries;
        for (int i = 0; i < 20; ++i)
            entries.push_back(ArchiveValue::dictionary(
                {{"packlistname", "List " + std::to_string(n)}, {"headline", std::string(200 + n % 7, 'h')}}));
        return ArchiveValue::array(std::move(entries));
    };
    const std::string a = plist_text::describe(feed(0)), b = plist_text::describe(feed(1));
    // Written before the reader starts, so a read that finds none is as bad as a torn one.
    ASSERT_TRUE(app.passMessageObject(feed(0), "KITWormholeMostCurrentPacklistDates"));

    // A fixed number of rewrites, each after the reader has read at least once more, so reads and
    // rewrites overlap however fast either side runs.
    constexpr int kWrites = 1000;
    std::atomic<bool> done{false};
    std::atomic<int> reads{0}, bad{0};
    std::thread reader([&] {
        MessagePasser widget(std::string("wormhole"));
        while (!done) {
            std::string got = text(widget.messageWithIdentifier("KITWormholeMostCurrentPacklistDates"));
            if (got != a && got != b) ++bad;
            ++reads;
        }
    });
    for (int writes = 0; writes < kWrites; ++writes) {
        // Taken before the write, so the wait below lasts until one more read has ended. Each
        // round thus adds at least one read, which is why 1000 rounds end with 1000 reads or more.
        // No ASSERT may return from this loop: destroying the thread unjoined would terminate the
        // program.
        const int seen = reads.load();
        app.passMessageObject(feed(writes % 2), "KITWormholeMostCurrentPacklistDates");
        while (reads.load() <= seen) std::this_thread::yield();
    }
    done = true;
    reader.join();
    EXPECT_EQ(bad.load(), 0);
    EXPECT_GE(reads.load(), kWrites);
}
