/*
 * Exchanges property-list messages with a peer process through files in a shared folder. On the
 * sending side a MessagePasser encodes a value and writes either one file per identifier, which
 * the next message replaces, or, for session messages, a numbered file in an outbox while a peer
 * holds the lock file. On the receiving side messageWithIdentifier reads the replaceable kinds
 * back, while ListeningSession polls an inbox from the main queue and hands each numbered file to
 * the listener registered for its identifier. A listener has to be registered before the tick that
 * meets its message, since unclaimed files are deleted. Both sides share the naming rules in
 * MessageFiles and read through readCapped, which bounds the size and refuses links.
 */
#include "platform/services/passer/message_passer.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/coding/property_list.h"
#include "platform/runtime/invariant.h"
#include "platform/runtime/log.h"
#include "platform/runtime/main_queue.h"
#include "platform/runtime/paths.h"

namespace fs = std::filesystem;

namespace plat::services {

// The identifier becomes part of a file name, so only ASCII letters and digits pass: no slash or
// dot can alter the path, and no dash can be confused with the one after the sequence number. At
// 200 characters plus 20 digits and the dash, a name takes 221 bytes before its suffix.
bool MessageFiles::isValidIdentifier(std::string_view identifier) {
    if (identifier.empty() || identifier.size() > 200) return false;
    return std::all_of(identifier.begin(), identifier.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    });
}

std::string MessageFiles::sequencedFileName(std::uint64_t sequence, std::string_view identifier) {
    std::string digits = std::to_string(sequence);
    // Zero padding to 20 digits, the width of the largest 64-bit number, makes name order equal
    // number order: 9 and 10 become "...09" and "...10", where unpadded "10" would sort before
    // "9".
    std::string name(20 - std::min<std::size_t>(20, digits.size()), '0');
    name += digits;
    name += '-';
    name += identifier;
    name += kFileSuffix;
    return name;
}

// The reverse of sequencedFileName, and the filter that decides which directory entries count as
// messages. For 42 and "ping" the name starts "00000000000000000042-ping": the dash is found at
// index 20 and "ping" is returned.
std::optional<std::string> MessageFiles::identifierOfSequencedFileName(std::string_view name) {
    std::string_view suffix = kFileSuffix;
    if (name.size() <= suffix.size() || name.substr(name.size() - suffix.size()) != suffix) return std::nullopt;
    name.remove_suffix(suffix.size());
    std::size_t dash = name.find('-');
    // Between 1 and 20 digits must come before the first dash. Fewer than 20 are accepted, though
    // such a name no longer sorts by its number.
    if (dash == 0 || dash == std::string_view::npos || dash > 20) return std::nullopt;
    for (std::size_t i = 0; i < dash; ++i)
        if (name[i] < '0' || name[i] > '9') return std::nullopt;
    std::string_view identifier = name.substr(dash + 1);
    if (!isValidIdentifier(identifier)) return std::nullopt;
    return std::string(identifier);
}

namespace {

// Owns one descriptor and closes it on every return path. Copying is disabled because two owners
// would close the same number twice, possibly hitting a file opened in between.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    bool ok() const { return fd_ >= 0; }

private:
    int fd_;
};

// Accepts a single path component, so that appending it to the container can neither climb out of
// it nor reach deeper than one level.
bool plainFolderName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

// Reads at most `cap` bytes of a regular file opened at `dirfd`/`name` without following a link;
// `tooLarge` when it holds more.
enum class ReadResult { Ok, Missing, NotRegular, TooLarge, Failed };
ReadResult readCapped(int dirfd, const char* name, std::size_t cap, std::string* out) {
    // O_NONBLOCK keeps the open from hanging when the name turns out to be a FIFO without a
    // writer; the fstat below then rejects it as not regular.
    Fd fd(::openat(dirfd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd.ok()) {
        if (errno == ENOENT) return ReadResult::Missing;
        // With O_NOFOLLOW, a link as the last component fails with ELOOP.
        if (errno == ELOOP) return ReadResult::NotRegular;
        return ReadResult::Failed;
    }
    // The type and size come from the open descriptor, not the name, so replacing the file in the
    // meantime cannot make the checks apply to a different one.
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return ReadResult::Failed;
    if (!S_ISREG(st.st_mode)) return ReadResult::NotRegular;
    if (static_cast<std::uint64_t>(st.st_size) > cap) return ReadResult::TooLarge;
    // One byte more than fstat said shows a file that grew since.
    out->clear();
    out->resize(static_cast<std::size_t>(st.st_size) + 1);
    std::size_t got = 0;
    while (got < out->size()) {
        ssize_t n = ::read(fd.get(), out->data() + got, out->size() - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            return ReadResult::Failed;
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    // For a 10-byte file the buffer holds 11. Reading all 11 means it grew: TooLarge if the cap is
    // 10, Failed if the cap is higher, as the content may be incomplete. A file that shrank is
    // returned at the length actually read.
    if (got > static_cast<std::size_t>(st.st_size)) return got > cap ? ReadResult::TooLarge : ReadResult::Failed;
    out->resize(got);
    return ReadResult::Ok;
}

std::optional<coding::ArchiveValue> decode(const std::string& bytes, std::size_t cap, std::string* error) {
    coding::Limits limits;
    limits.maxArchiveBytes = cap;
    return coding::readPropertyList(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()),
                                    limits, error);
}

// Session messages are numbered by the time in nanoseconds, never below one already used or
// found in the outbox, so that name order is sending order across restarts.
std::uint64_t nextSequence(std::uint64_t atLeast) {
    static std::mutex mutex;
    static std::uint64_t last = 0;
    std::lock_guard lock(mutex);
    auto now = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count());
    // Taking the largest of the three covers a clock set back and messages left by an earlier run.
    // With last 100, now 90 and atLeast 105 the result is 105, and the next call gives at least
    // 106.
    last = std::max({last + 1, now, atLeast});
    return last;
}

// Returns message names oldest first, ignoring other entries. A folder that cannot be opened gives
// an empty list, not an error.
std::vector<std::string> sequencedNames(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        if (MessageFiles::identifierOfSequencedFileName(name)) names.push_back(std::move(name));
    }
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

// ---- MessagePasser -------------------------------------------------------------------------

MessagePasser::MessagePasser(std::optional<std::string> directory, TransitingKind kind)
    : MessagePasser(rt::paths::group(), std::move(directory), kind) {}

MessagePasser::MessagePasser(fs::path container, std::optional<std::string> directory, TransitingKind kind)
    : folder_(std::move(container)), kind_(kind) {
    // A name that is not a plain folder name is ignored without a report, and the passer then
    // works in the container itself.
    if (directory && plainFolderName(*directory)) folder_ /= *directory;
}

std::optional<fs::path> MessagePasser::messagePath(std::string_view identifier) const {
    if (!MessageFiles::isValidIdentifier(identifier)) return std::nullopt;
    switch (kind_) {
        case TransitingKind::File: return folder_ / (std::string(identifier) + MessageFiles::kFileSuffix);
        case TransitingKind::SessionContext: return folder_ / (std::string(identifier) + MessageFiles::kContextSuffix);
        // Session messages have no fixed path, since each name carries a fresh sequence number.
        // Hence messageWithIdentifier always returns nothing for this kind.
        case TransitingKind::SessionMessage: return std::nullopt;
    }
    return std::nullopt;
}

// Parents are created with default permissions, the last folder with 0700 for the owner alone; one
// that already exists keeps its mode. failedErrno is set only when mkdir fails.
bool MessagePasser::ensureFolder(const fs::path& folder, int* failedErrno) const {
    std::error_code ec;
    fs::create_directories(folder.parent_path(), ec);
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        if (failedErrno) *failedErrno = errno;
        APPLOG_DEBUG("message passer: cannot create {}: {}", folder.string(), std::strerror(errno));
        return false;
    }
    struct stat st {};
    // EEXIST also covers a file or a link of that name. lstat does not follow links, so even a
    // link to a folder is refused.
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        APPLOG_DEBUG("message passer: {} is not a folder", folder.string());
        return false;
    }
    return true;
}

// The peer shows it is listening by holding a flock on the lock file. The kernel drops that lock
// when its holder exits, so a leftover file alone does not count as a listener.
bool MessagePasser::peerIsListening(const fs::path& folder) {
    Fd fd(::open((folder / MessageFiles::kPeerLock).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd.ok()) return false;
    // Getting the lock proves nobody holds it, so it is given back at once. Only EWOULDBLOCK means
    // a holder exists; other failures count as no listener.
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0) {
        ::flock(fd.get(), LOCK_UN);
        return false;
    }
    return errno == EWOULDBLOCK;
}

bool MessagePasser::passMessageObject(const coding::ArchiveValue& message, std::string_view identifier,
                                      int* failedErrno) {
    // Cleared first, so a false result with 0 here tells the caller that no system error was
    // recorded, as for a bad identifier, an unencodable value or an absent listener.
    if (failedErrno) *failedErrno = 0;
    if (!MessageFiles::isValidIdentifier(identifier)) {
        APPLOG_DEBUG("message passer: refused the identifier \"{}\"", identifier);
        return false;
    }
    std::string error;
    coding::Bytes bytes = coding::writePropertyList(message, &error);
    if (bytes.empty()) {
        APPLOG_DEBUG("message passer: {} is no property list: {}", identifier, error);
        return false;
    }
    std::string text(bytes.begin(), bytes.end());
    if (kind_ == TransitingKind::SessionMessage) return passSessionMessage(text, identifier, failedErrno);
    if (!ensureFolder(folder_, failedErrno)) return false;
    // The dereference relies on the checks above: the identifier is valid and SessionMessage has
    // already returned, so messagePath has a value.
    fs::path target = *messagePath(identifier);
    if (!rt::paths::writeFileAtomically(target, text, 0600, /*durable=*/false, failedErrno)) {
        APPLOG_DEBUG("message passer: cannot write {}", target.string());
        return false;
    }
    return true;
}

bool MessagePasser::passSessionMessage(const std::string& bytes, std::string_view identifier, int* failedErrno) {
    // Without a listener the messages would pile up for ever.
    if (!peerIsListening(folder_)) {
        APPLOG_DEBUG("message passer: nobody listens, {} dropped", identifier);
        return false;
    }
    fs::path outbox = folder_ / MessageFiles::kOutbox;
    if (!ensureFolder(folder_, failedErrno) || !ensureFolder(outbox, failedErrno)) return false;
    std::vector<std::string> names = sequencedNames(outbox);
    std::uint64_t after = 0;
    // The names are sorted, so the last holds the highest number. Starting one above it keeps the
    // new message behind those waiting, even if the clock is now earlier than when they were
    // written.
    if (!names.empty()) after = std::strtoull(names.back().substr(0, names.back().find('-')).c_str(), nullptr, 10) + 1;
    std::string name = MessageFiles::sequencedFileName(nextSequence(after), identifier);
    if (!rt::paths::writeFileAtomically(outbox / name, bytes, 0600, /*durable=*/false, failedErrno)) {
        APPLOG_DEBUG("message passer: cannot write {}", (outbox / name).string());
        return false;
    }
    names.push_back(name);
    std::error_code ec;
    // Removes the oldest names until kMaxOutboxMessages remain. With two over the limit, indexes 0
    // and 1 go; the new message is last in the list. Failed removals are ignored.
    for (std::size_t i = 0; i + kMaxOutboxMessages < names.size(); ++i) fs::remove(outbox / names[i], ec);
    return true;
}

// Reads without deleting, so repeated calls return the same message until another is passed. A
// missing file is an ordinary empty result and is not logged, unlike an unreadable one.
std::optional<coding::ArchiveValue> MessagePasser::messageWithIdentifier(std::string_view identifier) const {
    std::optional<fs::path> path = messagePath(identifier);
    if (!path) return std::nullopt;
    Fd dir(::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.ok()) return std::nullopt;
    std::string bytes;
    ReadResult r = readCapped(dir.get(), path->filename().c_str(), kMaxMessageBytes, &bytes);
    if (r != ReadResult::Ok) {
        if (r != ReadResult::Missing) APPLOG_DEBUG("message passer: {} unreadable", path->string());
        return std::nullopt;
    }
    std::string error;
    std::optional<coding::ArchiveValue> value = decode(bytes, kMaxMessageBytes, &error);
    if (!value) APPLOG_DEBUG("message passer: {} unreadable: {}", path->string(), error);
    return value;
}

// ---- ListeningSession ----------------------------------------------------------------------

ListeningSession& ListeningSession::shared() {
    // Never destroyed, so the tasks that schedule() queues with a bare this pointer cannot outlive
    // the object.
    static auto* session = new ListeningSession();
    return *session;
}

void ListeningSession::listen(const std::string& identifier, Listener listener) {
    KIT_ASSERT_MAIN_THREAD();
    if (!MessageFiles::isValidIdentifier(identifier)) return;
    // A second registration for the same identifier replaces the first.
    listeners_[identifier] = std::move(listener);
}

void ListeningSession::activate() {
    KIT_ASSERT_MAIN_THREAD();
    if (active_) return;
    active_ = true;
    fs::path folder = rt::paths::group() / MessageFiles::kSessionDirectory;
    inbox_ = folder / MessageFiles::kInbox;
    std::error_code ec;
    fs::create_directories(folder.parent_path(), ec);
    // The order matters, as the inbox lies inside the folder. A failure is only logged: polling
    // starts regardless, and poll() returns early on each tick until both can be opened.
    for (const fs::path& f : {folder, inbox_}) {
        if (::mkdir(f.c_str(), 0700) != 0 && errno != EEXIST)
            APPLOG_DEBUG("listening session: cannot create {}: {}", f.string(), std::strerror(errno));
    }
    schedule();
}

// Each tick polls and then queues the next, so a slow poll delays the following one and they do
// not stack up.
void ListeningSession::schedule() {
    std::uint64_t generation = generation_;
    rt::MainQueue::shared().after(kPollInterval, [this, generation] {
        // A task queued before resetForTesting() carries the old generation and ends here.
        // Checking active_ alone would not do: after a new activate() the old chain would carry on
        // beside the new one.
        if (generation != generation_ || !active_) return;
        poll();
        schedule();
    });
}

void ListeningSession::resetForTesting() {
    listeners_.clear();
    active_ = false;
    inbox_.clear();
    ++generation_;
}

void ListeningSession::poll() {
    if (!active_) return;
    // The folders are opened without following links, and every file relative to them, so a link
    // put in their place never leads the deletions below elsewhere.
    Fd context(::open(inbox_.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!context.ok()) return;
    Fd inbox(::openat(context.get(), MessageFiles::kInbox, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!inbox.ok()) return;
    std::vector<std::string> names;
    {
        // closedir closes the descriptor given to fdopendir, so the listing gets a duplicate and
        // inbox stays open for the reads and deletions below.
        int listing = ::dup(inbox.get());
        if (listing < 0) return;
        DIR* d = ::fdopendir(listing);
        if (!d) {
            ::close(listing);
            return;
        }
        while (struct dirent* e = ::readdir(d)) {
            // Names starting with "." are being written by the peer (and "." and "..").
            if (e->d_name[0] != '.') names.emplace_back(e->d_name);
        }
        ::closedir(d);
    }
    std::sort(names.begin(), names.end());
    // Cutting after the sort keeps the names that come first, the oldest for padded names; the
    // rest wait for the next tick. This bounds the work done on the main thread at one time.
    if (names.size() > kMaxRequestsPerTick) names.resize(kMaxRequestsPerTick);

    for (const std::string& name : names) {
        auto remove = [&] {
            // Unlinking a directory can fail with EISDIR; the second call then removes it,
            // provided it is empty.
            if (::unlinkat(inbox.get(), name.c_str(), 0) != 0 && errno == EISDIR)
                ::unlinkat(inbox.get(), name.c_str(), AT_REMOVEDIR);
        };
        std::optional<std::string> identifier = MessageFiles::identifierOfSequencedFileName(name);
        // Looked up afresh for each file, so a listener registered while handling one message
        // already serves later ones in the same tick.
        auto listener = identifier ? listeners_.find(*identifier) : listeners_.end();
        if (listener == listeners_.end()) {
            APPLOG_DEBUG("listening session: dropped \"{}\": no listener for that name", name);
            remove();
            continue;
        }
        std::string bytes;
        ReadResult r = readCapped(inbox.get(), name.c_str(), kMaxRequestBytes, &bytes);
        // Removed before the result is examined and before the listener runs, so an oversized or
        // undecodable file is not met again on every tick, and a message is not kept for a retry
        // if its listener fails.
        remove();
        if (r != ReadResult::Ok) {
            APPLOG_DEBUG("listening session: dropped \"{}\": {}", name,
                         r == ReadResult::TooLarge     ? "too large"
                         : r == ReadResult::NotRegular ? "not a regular file"
                                                       : "unreadable");
            continue;
        }
        std::string error;
        std::optional<coding::ArchiveValue> message = decode(bytes, kMaxRequestBytes, &error);
        if (!message) {
            APPLOG_DEBUG("listening session: dropped \"{}\": {}", name, error);
            continue;
        }
        Listener call = listener->second;  // the listener may register others
        call(*message);
    }
}

}  // namespace plat::services
