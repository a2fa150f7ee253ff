/*
 * Works out where the app keeps its data, keeps those folders private to the user, and reads and
 * writes whole files. The folder functions build on home(), which looks at the override and then
 * at the environment on each call, so a changed override counts from the next call on.
 * setHomeOverride() and home() share that override under one mutex. makePrivate(), ensureCreated()
 * and emptyTmp() act on the folders found this way, while writeFileAtomically() and readFile()
 * take whatever path they are given.
 */
#include "platform/runtime/paths.h"

#include "platform/runtime/log.h"
#include "platform/runtime/private_data.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace plat::rt::paths {

namespace {
std::mutex g_mutex;
fs::path g_override;

// A variable that is set but empty counts as unset. KITLIST_HOME=/x gives /x itself, with no
// "kitlist" appended, while HOME=/u alone gives /u/.local/share/kitlist.
fs::path fromEnvironment() {
    if (const char* h = std::getenv("KITLIST_HOME"); h && *h) return fs::path(h);
    fs::path data;
    if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x) {
        data = x;
    } else if (const char* home = std::getenv("HOME"); home && *home) {
        data = fs::path(home) / ".local" / "share";
    } else {
        data = fs::temp_directory_path();
    }
    return data / "kitlist";
}
}  // namespace

fs::path home() {
    std::lock_guard lock(g_mutex);
    return g_override.empty() ? fromEnvironment() : g_override;
}

fs::path group() { return home() / "group"; }
fs::path documents() { return home() / "documents"; }
fs::path library() { return home() / "library"; }
fs::path tmp() { return home() / "tmp"; }

fs::path syncFolder() {
    if (const char* d = std::getenv("KITLIST_SYNC_DIR"); d && *d) {
        fs::path p(d);
        return p.is_absolute() ? p : fs::path();
    }
    return home() / "cloud";
}

std::size_t makePrivate() {
    ::umask(077);
    const fs::path top = home();
    std::size_t folders = 0, files = 0;
    auto tighten = [&](const fs::path& path) {
        struct stat info {};
        // lstat looks at a link itself, so a link is never taken for the folder or file it names.
        // Entries of another owner, and those already closed to others, are skipped and not
        // counted.
        if (::lstat(path.c_str(), &info) != 0 || info.st_uid != ::geteuid() || (info.st_mode & 077) == 0) return;
        if (S_ISDIR(info.st_mode)) {
            // The mask keeps the owner's bits and clears the rest: 0755 becomes 0700, and a file
            // of 0644 becomes 0600.
            if (::chmod(path.c_str(), info.st_mode & 0700) == 0) ++folders;
        } else if (S_ISREG(info.st_mode)) {
            if (::chmod(path.c_str(), info.st_mode & 0700) == 0) ++files;
        }
    };
    tighten(top);
    for (const auto& dir : {group(), library(), documents()}) {
        struct stat info {};
        // A root that is missing or is a link is passed over before the walk, because iterating
        // over a link would enter the folder it points to.
        if (::lstat(dir.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) continue;
        tighten(dir);
        std::error_code ec;
        for (fs::recursive_directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec), end;
             !ec && it != end; it.increment(ec))
            tighten(it->path());
    }
    if (folders + files > 0)
        APPLOG_INFO("The data folder {} was open to other users: {} folders and {} files made private", top.string(),
                    folders, files);
    return folders + files;
}

void ensureCreated() {
    std::error_code ec;
    for (const auto& dir : {group(), documents(), library(), tmp()}) fs::create_directories(dir, ec);
    ::chmod(tmp().c_str(), 0700);
}

std::size_t emptyTmp() {
    const fs::path dir = tmp();
    std::error_code ec;
    if (!fs::is_directory(fs::symlink_status(dir, ec))) return 0;
    // The names are collected first, so that nothing is deleted from the folder while the iterator
    // is still reading it.
    std::vector<fs::path> entries;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) entries.push_back(it->path());
    // Counts direct entries of tmp/: a folder with fifty files in it adds one.
    std::size_t removed = 0;
    // remove_all takes a link away without entering it.
    for (const fs::path& entry : entries)
        if (fs::remove_all(entry, ec) > 0 && !ec) ++removed;
    return removed;
}

void setHomeOverride(const fs::path& h) {
    std::lock_guard lock(g_mutex);
    g_override = h;
}

namespace {
std::atomic<int> g_writesFailWith{0};
}  // namespace

void failWritesForTesting(int systemErrno) { g_writesFailWith = systemErrno; }

bool writeFileAtomically(const fs::path& target, const std::string& bytes, unsigned mode, bool durable,
                         int* failedErrno) {
    // A refusal set by a test returns before any folder or temporary file is made.
    if (const int refused = g_writesFailWith.load()) {
        if (failedErrno) *failedErrno = refused;
        return false;
    }
    int firstErrno = 0;
    // Keeps the errno of the first failure, since the close and unlink that follow may set errno
    // again.
    auto note = [&firstErrno] {
        if (firstErrno == 0) firstErrno = errno;
    };
    std::error_code ec;
    fs::create_directories(target.parent_path(), ec);
    static std::mutex counterMutex;
    static unsigned long long counter = 0;
    unsigned long long n;
    {
        // The process id separates processes and the counter separates threads, so no two writes
        // under way share a temporary name. The name extends the target's, which keeps both in one
        // folder and the rename within one file system.
        std::lock_guard lock(counterMutex);
        n = ++counter;
    }
    fs::path temp = target;
    temp += ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(n);
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0) {
        if (failedErrno) *failedErrno = errno;
        return false;
    }
    const char* p = bytes.data();
    size_t left = bytes.size();
    bool ok = true;
    while (left > 0) {
        ssize_t w = ::write(fd, p, left);
        if (w < 0) {
            if (errno == EINTR) continue;
            note();
            ok = false;
            break;
        }
        // write may take fewer bytes than offered: with 10 left and w = 4, the next round offers
        // the remaining 6.
        p += w;
        left -= static_cast<size_t>(w);
    }
    // The flush comes before the rename; the other way round, a crash could leave the new name on
    // a file whose bytes never reached the disk.
    if (ok && durable && ::fsync(fd) != 0) ok = false, note();
    if (::close(fd) != 0) ok = false, note();
    if (ok && ::rename(temp.c_str(), target.c_str()) != 0) ok = false, note();
    if (!ok) ::unlink(temp.c_str());
    if (!ok && failedErrno) *failedErrno = firstErrno;
    return ok;
}

bool readFile(const fs::path& path, std::string& bytes) {
    // A folder opens as a stream too, and would read as an empty file.
    std::error_code ec;
    if (fs::is_directory(path, ec)) return false;
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    // Read into a string of the file's size: a stream that grows as it reads and is then copied frees
    // buffers as large as the file, which for a large one (a font) left the allocator keeping that much
    // again in every thread's heap for good.
    std::string read;
    const auto size = fs::file_size(path, ec);
    if (!ec) read.reserve(static_cast<std::size_t>(size));
    char chunk[64 * 1024];
    while (in.read(chunk, sizeof chunk) || in.gcount() > 0) read.append(chunk, static_cast<std::size_t>(in.gcount()));
    if (in.bad()) return false;
    // The caller's string changes only here, so a failed read leaves it as it was.
    bytes = std::move(read);
    return true;
}

}  // namespace plat::rt::paths
