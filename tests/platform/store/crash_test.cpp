// A process killed in the middle of repeated saves leaves a store that opens with the last
// committed state.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>

#include "store_fixture.h"

extern char** environ;

using namespace storetest;

namespace {

// Starts the writer on `file`, reads its lines until it reported `saves` saves (counted from
// where the file was), kills it hard and returns the last number it reported.
std::int64_t runAndKill(const fs::path& file, int saves) {
    int out[2];
    EXPECT_EQ(::pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::string exe = STORE_CRASH_WRITER;
    std::string path = file.string();
    char* args[] = {exe.data(), path.data(), nullptr};
    pid_t pid = 0;
    EXPECT_EQ(posix_spawn(&pid, exe.c_str(), &actions, nullptr, args, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    std::int64_t last = 0;
    int lines = 0;
    std::string pending;
    char buf[256];
    while (lines < saves) {
        ssize_t n = ::read(out[0], buf, sizeof buf);
        if (n <= 0) break;
        for (ssize_t i = 0; i < n; ++i) {
            if (buf[i] != '\n') {
                pending += buf[i];
                continue;
            }
            last = std::stoll(pending);
            pending.clear();
            ++lines;
        }
    }
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(out[0]);
    EXPECT_EQ(lines >= saves, true) << "the writer stopped early";
    return last;
}

}  // namespace

TEST_F(StoreTest, AProcessKilledWhileSavingLeavesTheLastCommittedState) {
    stack->cleanUp();
    stack.reset();
    const fs::path file = dir / "Crash.sqlite";
    std::int64_t reported = 0;
    for (int saves : {3, 17, 40}) {
        reported = runAndKill(file, saves);
        auto s = Stack::open(file, makeModel());
        ASSERT_TRUE(s->isOpen()) << s->openError();
        ContextPtr c = s->defaultContext();
        auto lists = c->fetch(FetchRequest("List"));
        ASSERT_EQ(lists.size(), 1u);
        Value count = lists[0]->valueForKey("count");
        ASSERT_TRUE(count.integer());
        // Every reported save is there; at most the one in flight may have made it too.
        EXPECT_GE(*count.integer(), reported);
        EXPECT_LE(*count.integer(), reported + 1);
        auto items = c->fetch(FetchRequest("Item"));
        EXPECT_EQ(static_cast<std::int64_t>(items.size()), *count.integer());
        EXPECT_EQ(lists[0]->objectsForKey("items").size(), items.size());
        std::set<std::int64_t> numbers;
        for (const auto& it : items) numbers.insert(*it->valueForKey("intID").integer());
        EXPECT_EQ(static_cast<std::int64_t>(numbers.size()), *count.integer());
        EXPECT_EQ(*numbers.rbegin(), *count.integer());
        s->cleanUp();
    }
    open();
}

// A change the disk refused for want of room reaches the file by itself once there is room, with no
// further save: a process killed after that loses nothing.
TEST_F(StoreTest, AChangeKeptOnAFullDiskSurvivesAKillOnceThereIsRoom) {
    stack->cleanUp();
    stack.reset();
    const fs::path file = dir / "Full.sqlite";
    int in[2], out[2];
    ASSERT_EQ(::pipe(in), 0);
    ASSERT_EQ(::pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, in[1]);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::string exe = STORE_CRASH_WRITER;
    std::string path = file.string();
    std::string mode = "--full-disk";
    char* args[] = {exe.data(), path.data(), mode.data(), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, exe.c_str(), &actions, nullptr, args, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    // Reads the writer's lines up to `word` (its log lines come between); "" when it ended first.
    auto readUpTo = [&](const std::string& word) {
        std::string line;
        char c = 0;
        while (::read(out[0], &c, 1) == 1) {
            if (c != '\n') {
                line += c;
                continue;
            }
            if (line == word) return line;
            line.clear();
        }
        return std::string();
    };
    const std::string kept = readUpTo("kept");
    std::string written;
    if (kept == "kept" && ::write(in[1], "room\n", 5) == 5) written = readUpTo("written");
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(in[1]);
    ::close(out[0]);
    EXPECT_EQ(kept, "kept");
    EXPECT_EQ(written, "written");
    auto s = Stack::open(file, makeModel());
    ASSERT_TRUE(s->isOpen()) << s->openError();
    auto lists = s->defaultContext()->fetch(FetchRequest("List"));
    ASSERT_EQ(lists.size(), 1u);
    EXPECT_EQ(lists[0]->valueForKey("count"), Value(std::int64_t{2}));
    s->cleanUp();
    open();
}
