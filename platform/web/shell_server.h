#pragma once
// The shell's HTTP server: cpp-httplib's, with every connection held to deadlines a client cannot
// stretch, and no worker spent on a connection until it has sent a whole, checked request head. One
// thread (the gate) waits on every connection that has no complete head yet (new, idle between
// requests, or trickling one in): it reads each head into a bounded buffer, refuses a head that is too
// large, has too many fields, a malformed field name, a foreign or second Host, and only then hands
// the connection to a worker of the lane the head asks for. So slow and idle clients cost a buffer,
// never a worker, and a lane that long polls fill leaves the others free. Once a worker has a request,
// its body and its answer each have a whole time of their own. A flood of connections costs the
// gate's cap, never the connections of a client that has shown its credential (HeadRules::trusted),
// and the memory a flood made the process take is given back once it has passed.
#include <httplib.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace plat::web {

struct ConnectionLimits {
    using Duration = std::chrono::steady_clock::duration;
    // Nothing of a request yet (a new connection, or one kept alive after an answer): closed after this.
    Duration idle;
    // From the first byte of a request, its line and headers must be in within this.
    Duration head;
    // From the end of the headers, the whole body must be in within this.
    Duration body;
    // From its first byte, the whole answer must be written within this.
    Duration answer;
    // Each read and each write of a worker must go on within this.
    Duration step;
    // The requests one connection may carry.
    std::size_t requestsPerConnection = 1;
    // The connections the gate holds at once. Past it, the gate closes first those being refused, then
    // those that have sent nothing for `firstBytes`, newest first, then those with a head under way,
    // newest first, then new ones still within `firstBytes`, oldest first, and only then those whose
    // last request was trusted, oldest first. A connection whose head is in when it comes to the gate
    // leaves for its worker before the cap is applied.
    std::size_t waitingConnections = 512;
    // The moment a new connection (or one back after an answer) has to send its first bytes before
    // it counts as one that sends nothing.
    Duration firstBytes = std::chrono::milliseconds(500);
};

// A request's line and header fields as the gate read them (views into its buffer).
struct RequestHead {
    std::string_view method, target;
    std::vector<std::pair<std::string_view, std::string_view>> fields;
    // The value of the first field of `name` (any case), without surrounding blanks.
    std::optional<std::string_view> field(std::string_view name) const;
};

struct HeadRules {
    // A head larger than this, or of more fields, is answered 431.
    std::size_t maxBytes = 32 * 1024;
    std::size_t maxFields = 64;
    // Whether a Host value is this server's; none: any. A foreign one is refused at its line.
    std::function<bool(std::string_view host)> hostAllowed = {};
    // The lane (an index into the server's lanes) a request is served in; none: the first.
    std::function<std::size_t(const RequestHead&)> lane = {};
    // Fields besides Host that a head may carry once only: a second is refused (400), as the head's
    // checks and the request's handler could each read a different one.
    std::vector<std::string> onceOnly = {};
    // Whether a head shows the client's credential; its connection, back at the gate after the answer,
    // is the last the gate sheds. None: no head is.
    std::function<bool(const RequestHead&)> trusted = {};
};

// What the gate makes of the bytes of a head so far.
struct HeadCheck {
    enum class Verdict { incomplete, complete, refused };
    Verdict verdict = Verdict::incomplete;
    int status = 0;             // refused: the answer's status
    std::size_t headBytes = 0;  // complete: the head's length, its blank line included
};
// Checks `bytes`, the start of a request, against `rules`. Exposed for the tests and the fuzz target.
HeadCheck checkHead(std::string_view bytes, const HeadRules& rules, RequestHead* head = nullptr);

class ShellServer : public httplib::Server {
public:
    // `lanes`: the workers of each lane.
    ShellServer(std::vector<std::size_t> lanes, const ConnectionLimits& limits, HeadRules rules = {});
    ShellServer(std::size_t workers, const ConnectionLimits& limits)
        : ShellServer(std::vector<std::size_t>{workers}, limits) {}
    ~ShellServer() override;

    // Once bound: the library listens with a backlog of 5, and connections past it that come at once
    // (a page loads its files several at a time, each tab its own) lost their first packet and waited
    // a second or more to be accepted.
    void deepenBacklog();

    // The bytes the gate holds in its buffers now, and the most it has held at once.
    std::size_t gateBytes() const;
    std::size_t gatePeakBytes() const;
    // The connections the gate holds now.
    std::size_t gateConnections() const;

    class Gate;

private:
    bool process_and_close_socket(socket_t sock) override;
    // A worker's part: serves the requests of a connection whose head `bytes` begins with.
    void serve(int fd, std::string bytes, std::size_t requestsLeft, bool trusted);

    ConnectionLimits limits_;
    HeadRules rules_;
    std::vector<std::size_t> lanes_;
    std::shared_ptr<Gate> gate_;
};

}  // namespace plat::web
