// kitlist-watchpeer: a stand-in for the watch on the other end of the bridge. It holds the peer
// lock while it waits, so the app writes its session messages, drops requests into the inbox as
// the watch would, and prints what the app passes as JSON lines:
//   {"channel":"session"|"file","identifier":"...","payload":...}
// Dates print as {"$date":"<ISO 8601>"}, data as {"$data":"<base64>"}; a real keeps its point.
//
//   kitlist-watchpeer [--timeout S] get-lists
//   kitlist-watchpeer [--timeout S] details <listURI> [--only-unpacked]
//   kitlist-watchpeer [--timeout S] pack <listURI> <itemURI>
//   kitlist-watchpeer [--timeout S] unpack-all <listURI>
//   kitlist-watchpeer [--timeout S] listen
//
// The app group is the app's ($KITLIST_HOME/group). Requests wait 10 s for their reply by default
// (exit 1 without one); listen runs until --timeout has passed or it is stopped.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include "bridge/kit_wormhole_message_set.h"
#include "platform/coding/property_list.h"
#include "platform/runtime/paths.h"
#include "platform/services/passer/message_passer.h"
#include "platform/support/base64.h"

namespace fs = std::filesystem;
using plat::coding::ArchiveValue;
using plat::coding::Number;
using M = KITWormholeMessageSet;
using layout = plat::services::MessageFiles;

namespace {

// The handler does nothing but set this flag, as a signal handler may safely write a volatile
// sig_atomic_t. The loops of request and listen test it on each round, so a stop takes effect
// after the current round and its pause.
volatile std::sig_atomic_t g_stop = 0;
void onSignal(int) { g_stop = 1; }

using Clock = std::chrono::steady_clock;

// Converts a value by recursion through arrays, sets and dictionaries. The ordered JSON type keeps
// the members of an object in the order they are inserted.
nlohmann::ordered_json toJson(const ArchiveValue& v) {
    using J = nlohmann::ordered_json;
    switch (v.type()) {
        case ArchiveValue::Type::String: return *v.string();
        case ArchiveValue::Type::Number: {
            const Number& n = *v.number();
            // A boolean keeps its value in the integer field too, so its kind is tested first;
            // otherwise true would print as 1.
            if (n.kind == Number::Kind::Boolean) return n.integer != 0;
            if (n.kind == Number::Kind::Integer) return n.integer;
            return n.real;
        }
        case ArchiveValue::Type::Date: {
            auto micros = std::chrono::duration_cast<std::chrono::microseconds>(v.date()->time_since_epoch()).count();
            // Division truncates toward zero, so a time before 1970 with a fraction is moved one
            // second down to keep the fraction positive. For -1500000 microseconds, -1 becomes -2
            // and the rest is 500000, which prints as 23:59:58.500000.
            std::time_t secs = static_cast<std::time_t>(micros / 1000000 - (micros % 1000000 < 0 ? 1 : 0));
            long rest = static_cast<long>(micros - static_cast<long long>(secs) * 1000000);
            std::tm tm{};
            gmtime_r(&secs, &tm);
            char buf[64];
            std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%06ldZ", tm.tm_year + 1900, tm.tm_mon + 1,
                          tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, rest);
            return J{{"$date", buf}};
        }
        case ArchiveValue::Type::Data: {
            std::string_view bytes(reinterpret_cast<const char*>(v.data()->data()), v.data()->size());
            return J{{"$data", plat::support::base64::encode(bytes)}};
        }
        case ArchiveValue::Type::Array:
        case ArchiveValue::Type::Set: {
            J a = J::array();
            // A set has no JSON form of its own and prints as an array, in the order items()
            // gives.
            for (const ArchiveValue& m : *v.items()) a.push_back(toJson(m));
            return a;
        }
        case ArchiveValue::Type::Dictionary: {
            J o = J::object();
            // JSON keys must be strings, so any other key prints as "?". Several such keys in one
            // dictionary share that member, and the last value stays.
            for (const auto& [k, m] : *v.entries()) o[k.string() ? *k.string() : std::string("?")] = toJson(m);
            return o;
        }
        default: return nullptr;
    }
}

void print(const char* channel, const std::string& identifier, const ArchiveValue& payload) {
    nlohmann::ordered_json line;
    line["channel"] = channel;
    line["identifier"] = identifier;
    line["payload"] = toJson(payload);
    // Without indentation the message stays on one line, and endl flushes it, so a reader on a
    // pipe gets it at once. The replace handler puts a substitute character for invalid UTF-8,
    // where the default would throw.
    std::cout << line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << std::endl;
}

// Gives nothing when the file cannot be read. Session messages and the file passer's messages both
// go through here, under the same size limit.
std::optional<ArchiveValue> readMessage(const fs::path& path) {
    std::string bytes;
    if (!plat::rt::paths::readFile(path, bytes)) return std::nullopt;
    plat::coding::Limits limits;
    limits.maxArchiveBytes = M::kMaxFeedBytes;
    return plat::coding::readPropertyList(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()),
                                          limits);
}

// One end of the session folder. start() must succeed before send() or drain() is used: it makes
// the folders and takes the lock, which is held until the object is destroyed.
class Peer {
public:
    Peer() : folder_(plat::rt::paths::group() / M::kSessionPasserDirectory) {}
    ~Peer() {
        // Closing the descriptor releases the flock, so the next peer can take it.
        if (lock_ >= 0) ::close(lock_);
    }

    // Takes the peer lock (the app writes session messages only while it is held) and clears
    // what the outbox holds for an earlier peer.
    bool start() {
        std::error_code ec;
        fs::create_directories(folder_.parent_path(), ec);
        // The outer folder comes first because the other two lie in it. mkdir fails on a folder
        // that exists, which is fine and leaves its mode alone; any other failure shows when the
        // lock file is opened.
        for (const fs::path& f : {folder_, folder_ / layout::kInbox, folder_ / layout::kOutbox})
            ::mkdir(f.c_str(), 0700);
        lock_ = ::open((folder_ / layout::kPeerLock).c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (lock_ < 0) {
            std::cerr << "kitlist-watchpeer: cannot open " << (folder_ / layout::kPeerLock) << ": "
                      << std::strerror(errno) << "\n";
            return false;
        }
        // LOCK_NB makes a second peer fail at once instead of waiting for the first to end.
        if (::flock(lock_, LOCK_EX | LOCK_NB) != 0) {
            std::cerr << "kitlist-watchpeer: another peer is listening\n";
            return false;
        }
        // Done only under the lock, since before that the messages may belong to a running peer.
        // It also keeps a reply left from an earlier run from being taken for the answer to a new
        // request.
        for (const std::string& name : outbox()) fs::remove(folder_ / layout::kOutbox / name, ec);
        return true;
    }

    bool send(const std::string& identifier, const ArchiveValue& payload) {
        plat::coding::Bytes bytes = plat::coding::writePropertyList(payload);
        auto ns =
            std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
                .count();
        std::string name = layout::sequencedFileName(static_cast<std::uint64_t>(ns), identifier);
        fs::path inbox = folder_ / layout::kInbox;
        // The message is written under a temporary name in the inbox itself and then renamed.
        // Within one folder the rename is atomic, so a reader never finds a half-written file
        // under the final name.
        fs::path temp = inbox / ("." + name + ".tmp");
        {
            // The inner block ends the stream's life before the rename, so its buffered bytes are
            // written out by then.
            std::ofstream out(temp, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
            if (!out) return false;
        }
        std::error_code ec;
        fs::rename(temp, inbox / name, ec);
        if (ec) std::cerr << "kitlist-watchpeer: cannot send " << identifier << ": " << ec.message() << "\n";
        return !ec;
    }

    // The session messages now in the outbox, in sending order.
    std::vector<std::string> outbox() const {
        std::vector<std::string> names;
        std::error_code ec;
        // The error code keeps the iteration from throwing; a missing folder gives an empty list.
        for (fs::directory_iterator it(folder_ / layout::kOutbox, ec), end; !ec && it != end; it.increment(ec)) {
            std::string name = it->path().filename().string();
            if (layout::identifierOfSequencedFileName(name)) names.push_back(name);
        }
        // A directory is listed in no particular order; the sequence at work in the names makes
        // sorting them restore the order of sending.
        std::sort(names.begin(), names.end());
        return names;
    }

    // Prints and removes the outbox's messages; true when one of `wanted` was among them.
    bool drain(const std::string& wanted) {
        // With an empty `wanted` every readable message is printed and the result is false.
        // Otherwise messages with other identifiers are removed without being printed, and the
        // first match ends the pass, leaving later ones in the outbox.
        bool found = false;
        for (const std::string& name : outbox()) {
            fs::path path = folder_ / layout::kOutbox / name;
            // The dereference relies on outbox() listing only names that yield an identifier.
            std::string identifier = *layout::identifierOfSequencedFileName(name);
            std::optional<ArchiveValue> v = readMessage(path);
            std::error_code ec;
            // Removed before the check below, so that an unreadable message is reported once and
            // not again on each poll.
            fs::remove(path, ec);
            if (!v) {
                std::cerr << "kitlist-watchpeer: unreadable message " << name << "\n";
                continue;
            }
            if (wanted.empty() || identifier == wanted) {
                print("session", identifier, *v);
                if (!wanted.empty()) found = true;
            }
            if (found) break;
        }
        return found;
    }

private:
    fs::path folder_;
    int lock_ = -1;
};

// The file passer's messages by name, with what tells a rewrite apart.
struct FileState {
    // A file replaced by a rename normally shows a new inode, even with equal size and time; the
    // time in nanoseconds and the size tell a rewrite in place.
    std::uint64_t inode = 0;
    std::int64_t mtime = 0;
    std::int64_t size = 0;
    bool operator==(const FileState&) const = default;
};
std::map<std::string, FileState> fileMessages() {
    std::map<std::string, FileState> out;
    fs::path folder = plat::rt::paths::group() / M::kFilePasserDirectory;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        std::string_view suffix = layout::kFileSuffix;
        // The `<=` also drops a name that is nothing but the suffix, which would leave an empty
        // identifier.
        if (name.size() <= suffix.size() || name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
            continue;
        if (!layout::isValidIdentifier(std::string_view(name).substr(0, name.size() - suffix.size()))) continue;
        struct stat st {};
        // lstat does not follow links, so a symbolic link is skipped as not regular. A file that
        // vanished since it was listed is skipped too.
        if (::lstat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        out[name] = {static_cast<std::uint64_t>(st.st_ino),
                     static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
                     static_cast<std::int64_t>(st.st_size)};
    }
    return out;
}

// Status 2 marks a wrong command line, apart from 1 for a request or start that failed.
int usage() {
    std::cerr << "usage: kitlist-watchpeer [--timeout S] get-lists | details <listURI> [--only-unpacked] |\n"
                 "       pack <listURI> <itemURI> | unpack-all <listURI> | listen\n";
    return 2;
}

constexpr auto kPollPause = std::chrono::milliseconds(50);

// Sends one request and polls the outbox for the reply, matched by its identifier alone. Returns 0
// once it is printed, 1 if sending fails, time runs out or a signal comes.
int request(Peer& peer, const std::string& identifier, const ArchiveValue& payload, const std::string& reply,
            double timeout) {
    if (!peer.send(identifier, payload)) return 1;
    const auto deadline = Clock::now() + std::chrono::duration<double>(timeout);
    while (!g_stop) {
        // The outbox is looked at before the clock, so even a timeout of 0 gets one look.
        if (peer.drain(reply)) return 0;
        if (Clock::now() >= deadline) break;
        std::this_thread::sleep_for(kPollPause);
    }
    std::cerr << "kitlist-watchpeer: no " << reply << " within " << timeout << " s\n";
    return 1;
}

int listen(Peer& peer, std::optional<double> timeout) {
    // Taken before "listening" is printed: files already there are not reported, while a change
    // made after that line is seen is.
    std::map<std::string, FileState> seen = fileMessages();
    std::cerr << "kitlist-watchpeer: listening" << std::endl;
    const auto deadline = timeout ? Clock::now() + std::chrono::duration<double>(*timeout) : Clock::time_point::max();
    while (!g_stop && Clock::now() < deadline) {
        peer.drain("");
        std::map<std::string, FileState> now = fileMessages();
        for (const auto& [name, state] : now) {
            auto it = seen.find(name);
            // Only a new name or a changed state goes on to be printed.
            if (it != seen.end() && it->second == state) continue;
            std::string identifier = name.substr(0, name.size() - std::strlen(layout::kFileSuffix));
            if (std::optional<ArchiveValue> v = readMessage(plat::rt::paths::group() / M::kFilePasserDirectory / name))
                print("file", identifier, *v);
        }
        // The whole snapshot is replaced, so a deleted file is forgotten and counts as new if it
        // returns. A file that could not be read is recorded as well and is tried again only after
        // it changes.
        seen = std::move(now);
        std::this_thread::sleep_for(kPollPause);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    std::optional<double> timeout;
    bool onlyUnpacked = false;
    std::vector<std::string> words;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--timeout") {
            if (i + 1 >= args.size()) return usage();
            char* end = nullptr;
            double t = std::strtod(args[i + 1].c_str(), &end);
            // Rejects trailing text such as "5s" and negative numbers; written as !(t >= 0), the
            // test catches NaN too.
            if (!end || *end || !(t >= 0)) return usage();
            timeout = t;
            ++i;
        } else if (args[i] == "--only-unpacked") {
            onlyUnpacked = true;
        } else {
            words.push_back(args[i]);
        }
    }
    if (words.empty()) return usage();
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);

    const std::string& command = words[0];
    // The default of 10 s is for requests only. listen is handed the optional itself, where no
    // value means no deadline.
    const double wait = timeout.value_or(10.0);
    Peer peer;
    // Called only once a command and its word count match, so a usage error neither makes folders
    // nor takes the lock.
    auto started = [&] { return peer.start(); };
    if (command == "get-lists" && words.size() == 1) {
        if (!started()) return 1;
        // The app does not read this payload.
        return request(peer, M::kGetPacklistsRequestIdentifier, ArchiveValue::dictionary({}), M::kPacklistsIdentifier,
                       wait);
    }
    if (command == "details" && words.size() == 2) {
        if (!started()) return 1;
        std::vector<std::pair<ArchiveValue, ArchiveValue>> entries = {{M::kPacklistURIRepresentationKey, words[1]}};
        // The key is added only when the option was given; without it the request carries the
        // list's URI alone.
        if (onlyUnpacked) entries.emplace_back(M::kGetPacklistShowOnlyUnpackedKey, Number::fromBool(true));
        return request(peer, M::kGetPacklistDetailsRequestIdentifier, ArchiveValue::dictionary(std::move(entries)),
                       M::kPacklistIdentifier, wait);
    }
    if (command == "pack" && words.size() == 3) {
        if (!started()) return 1;
        return request(peer, M::kPackItemRequestIdentifier,
                       ArchiveValue::dictionary({{M::kPacklistURIRepresentationKey, words[1]},
                                                 {M::kPacklistItemURIRepresentationKey, words[2]}}),
                       M::kPacklistChangedIdentifier, wait);
    }
    if (command == "unpack-all" && words.size() == 2) {
        if (!started()) return 1;
        return request(peer, M::kUnpackAllRequestIdentifier,
                       ArchiveValue::dictionary({{M::kPacklistURIRepresentationKey, words[1]}}),
                       M::kPacklistChangedIdentifier, wait);
    }
    if (command == "listen" && words.size() == 1) {
        if (!started()) return 1;
        return listen(peer, timeout);
    }
    // Reached by an unknown command and by a known one with the wrong number of words.
    return usage();
}
