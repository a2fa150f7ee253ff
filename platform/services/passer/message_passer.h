#pragma once
// Messages between the app, its widget and a watch, as files in the app-group container.
//
// A passer writes under <group>/<directory>:
//   file kind:             <identifier>.plist, the last message per identifier (the widget reads it)
//   session context kind:  <identifier>.context.plist, the last value
//   session message kind:  outbox/<20-digit sequence>-<identifier>.plist, one file per message,
//                          written only while a peer listens (it holds an exclusive flock on
//                          peer.lock); the newest kMaxOutboxMessages are kept
// The listening session takes the peer's requests from <group>/wormholeContext/inbox/, where the
// peer drops <digits>-<identifier>.plist files (written under a name starting with "." and renamed).
// Every message is a plain binary property list.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/coding/coding.h"

namespace plat::services {

enum class TransitingKind { File, SessionContext, SessionMessage };

// Names and folders of the message files, shared with the peer on the other side.
struct MessageFiles {
    // The folder of the session channels and of the listening session.
    static constexpr const char* kSessionDirectory = "wormholeContext";
    static constexpr const char* kInbox = "inbox";
    static constexpr const char* kOutbox = "outbox";
    static constexpr const char* kPeerLock = "peer.lock";
    static constexpr const char* kFileSuffix = ".plist";
    static constexpr const char* kContextSuffix = ".context.plist";

    // Letters and digits only, 1 to 200 of them: an identifier never becomes more than one file name.
    static bool isValidIdentifier(std::string_view identifier);
    // "<sequence as 20 digits>-<identifier>.plist".
    static std::string sequencedFileName(std::uint64_t sequence, std::string_view identifier);
    // The identifier of a "<digits>-<identifier>.plist" name (at most 20 digits); none for any other name.
    static std::optional<std::string> identifierOfSequencedFileName(std::string_view name);
};

class MessagePasser {
public:
    static constexpr std::size_t kMaxOutboxMessages = 256;
    // What messageWithIdentifier reads at most (the widget feed among them).
    static constexpr std::size_t kMaxMessageBytes = std::size_t{1} << 20;

    // A passer on the app-group container (paths::group() as it is now). Writes nothing yet. A
    // directory other than one plain folder name (empty, ".", "..", with "/") is taken as none.
    explicit MessagePasser(std::optional<std::string> directory, TransitingKind kind = TransitingKind::File);
    MessagePasser(std::filesystem::path container, std::optional<std::string> directory, TransitingKind kind);

    // Writes `message` under `identifier` (a temporary file in the same folder, then a rename; no
    // flush to the disk: messages are transient and a tap must not wait for it). The first pass
    // creates the folder (0700). False when nothing was written: an invalid identifier, a value that
    // is no property list, a failed write, or, for session messages, nobody listening. `failedErrno`,
    // when given, gets the system's errno of a failed write or folder (ENOSPC: the disk is full), else 0.
    bool passMessageObject(const coding::ArchiveValue& message, std::string_view identifier,
                           int* failedErrno = nullptr);

    // The last message passed under `identifier` (file and session-context kinds); none when it is
    // missing, not a regular file, larger than kMaxMessageBytes or unreadable. Creates nothing.
    std::optional<coding::ArchiveValue> messageWithIdentifier(std::string_view identifier) const;

    const std::filesystem::path& folder() const { return folder_; }
    TransitingKind kind() const { return kind_; }

    // True while another open file holds the exclusive lock of <folder>/peer.lock.
    static bool peerIsListening(const std::filesystem::path& folder);

private:
    std::filesystem::path folder_;
    TransitingKind kind_;

    std::optional<std::filesystem::path> messagePath(std::string_view identifier) const;
    bool ensureFolder(const std::filesystem::path& folder, int* failedErrno) const;
    bool passSessionMessage(const std::string& bytes, std::string_view identifier, int* failedErrno);
};

// The requests of the watch: a main-loop timer takes the files of the inbox in name order and
// hands each to the listener of its identifier on the main thread.
class ListeningSession {
public:
    using Listener = std::function<void(const coding::ArchiveValue& message)>;
    static constexpr double kPollInterval = 0.25;
    static constexpr std::size_t kMaxRequestBytes = 64 * 1024;
    // Requests handled per tick; more wait for the next one, so a flood never stalls the main loop.
    static constexpr std::size_t kMaxRequestsPerTick = 64;

    static ListeningSession& shared();

    // Main thread. Replaces an earlier listener of the identifier; invalid identifiers are ignored.
    void listen(const std::string& identifier, Listener listener);
    // Main thread. Creates the inbox (0700) and starts the timer on the main queue; requests that
    // arrived before wait until then. A second call does nothing.
    void activate();
    bool isActive() const { return active_; }

    // One pass over the inbox, as the timer does it.
    void poll();

    // Tests: no listeners, not active, the timer stopped.
    void resetForTesting();

private:
    std::map<std::string, Listener, std::less<>> listeners_;
    std::filesystem::path inbox_;
    bool active_ = false;
    std::uint64_t generation_ = 0;

    void schedule();
};

}  // namespace plat::services
