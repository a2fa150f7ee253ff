/*
 * Checks where the data folders lie, which permissions they get, and how files are written, read
 * and cleared. Tests with a TempHome expect the folders from paths:: to lie under home.path().
 * Several tests change state of the whole process, namely the environment, the home override, the
 * file-creation mask or the file-size limit. They put it back through a scope object or by hand,
 * so that later tests start from the same ground.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <string>

#include <sys/resource.h>
#include <sys/stat.h>

#include "platform/runtime/paths.h"
#include "platform/runtime/private_data.h"
#include "support/platform/runtime/temp_home.h"

namespace fs = std::filesystem;
namespace paths = plat::rt::paths;

namespace {
// Sets or clears environment variables for one scope and puts the old values back.
class EnvScope {
public:
    void set(const char* name, const char* value) {
        // Only the first set() of a name saves the old value; a later one would save a value of
        // the test's own. A name that was not set is kept as nullopt, so the destructor clears it
        // again.
        if (!saved_.count(name)) {
            const char* old = std::getenv(name);
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        // Null clears the variable, while "" sets it to an empty value; the precedence test needs
        // both.
        if (value) {
            ::setenv(name, value, 1);
        } else {
            ::unsetenv(name);
        }
    }
    ~EnvScope() {
        for (const auto& [name, value] : saved_) {
            if (value) {
                ::setenv(name.c_str(), value->c_str(), 1);
            } else {
                ::unsetenv(name.c_str());
            }
        }
    }

private:
    std::map<std::string, std::optional<std::string>> saved_;
};

// A failed read is recorded as a test failure, but the test goes on with whatever s holds.
std::string readText(const fs::path& p) {
    std::string s;
    EXPECT_TRUE(paths::readFile(p, s)) << p;
    return s;
}

std::size_t entriesIn(const fs::path& dir) {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir)) ++n;
    return n;
}
}  // namespace

TEST(Paths, HomeComesFromTheEnvironmentInOrderOfPrecedence) {
    struct Case {
        // Null means not set. An empty value has to fall through to the next variable just as an
        // unset one does.
        const char* kitlistHome;
        const char* xdg;
        const char* home;
        const char* expected;
    };
    const Case cases[] = {
        {"/k", "/x", "/h", "/k"},
        {nullptr, "/x", "/h", "/x/kitlist"},
        {"", "/x", "/h", "/x/kitlist"},
        {nullptr, nullptr, "/h", "/h/.local/share/kitlist"},
        {nullptr, "", "/h", "/h/.local/share/kitlist"},
    };
    EnvScope env;
    // An empty path takes the override away; with one in place the variables would not decide.
    paths::setHomeOverride({});
    for (const auto& c : cases) {
        env.set("KITLIST_HOME", c.kitlistHome);
        env.set("XDG_DATA_HOME", c.xdg);
        env.set("HOME", c.home);
        EXPECT_EQ(paths::home(), fs::path(c.expected)) << c.expected;
    }
    paths::setHomeOverride("/override");
    EXPECT_EQ(paths::home(), fs::path("/override"));
    EXPECT_EQ(paths::group(), fs::path("/override/group"));
    EXPECT_EQ(paths::library(), fs::path("/override/library"));
    EXPECT_EQ(paths::documents(), fs::path("/override/documents"));
    EXPECT_EQ(paths::tmp(), fs::path("/override/tmp"));
    paths::setHomeOverride({});
}

TEST(Paths, EnsureCreatedMakesTheFoldersAndKeepsTmpPrivate) {
    TempHome home;
    // tmp is made beforehand and opened to everybody, so ensureCreated() has to tighten a folder
    // it finds, not just create its own with the right mode. The second call shows that it can be
    // repeated.
    fs::create_directories(home.path() / "tmp");
    ::chmod((home.path() / "tmp").c_str(), 0777);
    paths::ensureCreated();
    paths::ensureCreated();
    for (const auto& dir : {paths::group(), paths::documents(), paths::library(), paths::tmp()})
        EXPECT_TRUE(fs::is_directory(dir)) << dir;
    struct stat st {};
    ASSERT_EQ(::stat(paths::tmp().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

namespace {
unsigned modeOf(const fs::path& p) {
    struct stat st {};
    // lstat looks at a link itself instead of its target. 01000 lies outside the 0777 mask, so a
    // failed call cannot pass for a real mode.
    return ::lstat(p.c_str(), &st) == 0 ? st.st_mode & 0777 : 01000;
}

// Puts the process's file-creation mask back after a test that lets makePrivate() change it.
struct UmaskScope {
    // The mask can only be read by setting it, so this sets 022 to learn the old value and the
    // constructor puts that back at once.
    mode_t saved = ::umask(022);
    UmaskScope() { ::umask(saved); }
    ~UmaskScope() { ::umask(saved); }
};
}  // namespace

TEST(Paths, AFreshHomeIsTheUsersAlone) {
    UmaskScope mask;
    TempHome home;
    ::umask(022);
    // Called for its effect on the mask as well: the stream and the folder calls below ask for no
    // special mode, yet have to end as 0600 and 0700. A new file asks for 0666, and a mask of 077
    // leaves 0600.
    EXPECT_EQ(paths::makePrivate(), 0u);  // nothing there yet to tighten
    paths::ensureCreated();
    ASSERT_TRUE(paths::writeFileAtomically(paths::library() / "Preferences" / "defaults.json", "{}"));
    { std::ofstream(paths::group() / "store.sqlite") << "db"; }
    fs::create_directories(paths::documents() / "Backups" / "2026");
    for (const auto& entry : fs::recursive_directory_iterator(home.path())) {
        SCOPED_TRACE(entry.path().string());
        EXPECT_EQ(modeOf(entry.path()), entry.is_directory() ? 0700u : 0600u);
    }
    // The iterator above visits what is in the home but not the home folder itself.
    EXPECT_EQ(modeOf(home.path()) & 077, 0u);
}

TEST(Paths, FoldersAndFilesLeftOpenAreTightenedButNothingBehindALink) {
    UmaskScope mask;
    TempHome home;
    ::umask(022);
    paths::ensureCreated();
    const fs::path hosting = paths::library() / "file-hosting";
    fs::create_directories(hosting);
    { std::ofstream(hosting / "tokens.json") << "{}"; }
    { std::ofstream(paths::group() / "store.sqlite") << "db"; }
    const fs::path tool = paths::documents() / "tool.sh";
    { std::ofstream(tool) << "#!/bin/sh"; }
    ::chmod(hosting.c_str(), 0755);
    ::chmod((hosting / "tokens.json").c_str(), 0644);
    ::chmod(tool.c_str(), 0755);
    ::chmod(home.path().c_str(), 0755);
    // A link to a folder elsewhere: what it points to is not the app's to change.
    const fs::path elsewhere = home.path().parent_path() / (home.path().filename().string() + "-elsewhere");
    // Lies beside the home, not in it, so the test removes it by hand at the end.
    fs::create_directories(elsewhere);
    ::chmod(elsewhere.c_str(), 0755);
    fs::create_directory_symlink(elsewhere, paths::documents() / "linked");

    EXPECT_GT(paths::makePrivate(), 0u);
    // Only the bits of group and others go: 0755 becomes 0700 and 0644 becomes 0600.
    EXPECT_EQ(modeOf(home.path()), 0700u);
    EXPECT_EQ(modeOf(hosting), 0700u);
    EXPECT_EQ(modeOf(hosting / "tokens.json"), 0600u);
    EXPECT_EQ(modeOf(paths::group() / "store.sqlite"), 0600u);
    EXPECT_EQ(modeOf(tool), 0700u);  // the owner's bits stay as they were
    EXPECT_EQ(modeOf(elsewhere), 0755u);
    EXPECT_EQ(paths::makePrivate(), 0u);  // once tight, nothing more to change
    fs::remove_all(elsewhere);
}

TEST(Paths, EmptyTmpRemovesEarlierFilesButNothingTheirLinksPointTo) {
    TempHome home;
    paths::ensureCreated();
    // Inside the home, so it is cleaned up with it, but outside tmp, so emptyTmp() has to leave it
    // alone.
    const fs::path outside = home.path() / "outside";
    fs::create_directories(outside / "kept");
    { std::ofstream(outside / "kept.txt") << "mine"; }
    fs::create_directories(paths::tmp() / "Inbox" / "token");
    { std::ofstream(paths::tmp() / "Inbox" / "token" / "Alps.kit3") << "list"; }
    { std::ofstream(paths::tmp() / "kitlist-address") << "http://127.0.0.1"; }
    fs::create_symlink(outside / "kept.txt", paths::tmp() / "file-link");
    fs::create_directory_symlink(outside, paths::tmp() / "Outbox");
    // Counts the entries directly in tmp: Inbox, kitlist-address, file-link and Outbox. What lies
    // deeper in Inbox goes with it uncounted.
    EXPECT_EQ(paths::emptyTmp(), 4u);
    EXPECT_TRUE(fs::is_empty(paths::tmp()));
    EXPECT_TRUE(fs::is_directory(paths::tmp()));
    EXPECT_TRUE(fs::exists(outside / "kept.txt"));
    EXPECT_TRUE(fs::is_directory(outside / "kept"));

    // A tmp/ that is a link to another folder is not emptied.
    fs::remove(paths::tmp());
    fs::create_directory_symlink(outside, paths::tmp());
    EXPECT_EQ(paths::emptyTmp(), 0u);
    EXPECT_TRUE(fs::exists(outside / "kept.txt"));
}

TEST(Paths, WriteFileAtomicallyReplacesTheFileAndLeavesNoTemporaries) {
    TempHome home;
    // sub does not exist yet, so the write has to create the folder too.
    fs::path target = home.path() / "sub" / "file.json";
    ASSERT_TRUE(paths::writeFileAtomically(target, "first", 0600));
    ASSERT_TRUE(paths::writeFileAtomically(target, "second", 0600));
    EXPECT_EQ(readText(target), "second");
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(entriesIn(target.parent_path()), 1u);

    std::string unused;
    EXPECT_FALSE(paths::readFile(home.path() / "missing", unused));
    EXPECT_FALSE(paths::readFile(home.path() / "sub", unused));  // a folder is no file
}

TEST(Paths, ReadFileGivesEveryByteWhateverTheFileSize) {
    TempHome home;
    std::string binary;
    // 196625 bytes, 17 more than three blocks of 64 KiB, so the end does not fall on a block
    // boundary. As 31 is odd, each run of 256 bytes holds every byte value once: 0, 31, 62 and so
    // on.
    for (std::size_t i = 0; i < 3 * 64 * 1024 + 17; ++i) binary.push_back(static_cast<char>(i * 31 % 256));
    // The length 5 is given because a plain literal would end at its first NUL and make an empty
    // string.
    const std::string cases[] = {"", "a", std::string("\0nul\0", 5), std::string(64 * 1024, 'x'), binary};
    for (const std::string& bytes : cases) {
        SCOPED_TRACE(bytes.size());
        const fs::path file = home.path() / "read.bin";
        ASSERT_TRUE(paths::writeFileAtomically(file, bytes, 0600));
        // Filled beforehand to show that readFile() replaces the content instead of appending, for
        // the empty file too.
        std::string read = "left over";
        ASSERT_TRUE(paths::readFile(file, read));
        EXPECT_EQ(read, bytes);
    }
    // A file whose size the system reports as 0 is read to its end all the same.
    std::string status;
    ASSERT_TRUE(paths::readFile("/proc/self/status", status));
    EXPECT_NE(status.find("VmRSS"), std::string::npos);
}

TEST(Paths, FailedWriteLeavesTheOldContent) {
    TempHome home;
    fs::path target = home.path() / "file.json";
    ASSERT_TRUE(paths::writeFileAtomically(target, "old content"));

    // A write that breaks off half-way: the file-size limit stops it after a few bytes.
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    ::getrlimit(RLIMIT_FSIZE, &old);
    rlimit tight = old;
    // Writing past the limit raises SIGXFSZ, which would end the process by default; with the
    // signal ignored, the write just fails. Only the soft limit is lowered, so the old one can be
    // set again without special rights.
    tight.rlim_cur = 16;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &tight), 0);
    bool wrote = paths::writeFileAtomically(target, std::string(4096, 'x'));
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    // Checked only after the limit is back, as it holds for every file the process writes,
    // including a test report.
    EXPECT_FALSE(wrote);
    EXPECT_EQ(readText(target), "old content");
    // Only the target is left; the half-written data has not stayed behind as a second file.
    EXPECT_EQ(entriesIn(home.path()), 1u);

    // A target whose folder cannot exist.
    EXPECT_FALSE(paths::writeFileAtomically(target / "inside", "x"));
    EXPECT_EQ(readText(target), "old content");
}
