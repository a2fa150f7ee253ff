#pragma once
// A raw client for the shell's socket tests: it speaks HTTP by hand, so a test can send what no
// library would (a head that never ends, a body a byte at a time) and see exactly what comes back.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <utility>

namespace webtest {

// A connection to 127.0.0.1:port; reads give up after `guard` seconds so that a fault fails the test
// instead of hanging it.
class Conn {
public:
    // `receiveBuffer`: the socket's receive buffer in bytes (0: the system's), for a client that
    // takes an answer slowly.
    Conn(int port, int guard = 30, int receiveBuffer = 0) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        if (receiveBuffer > 0) ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        timeval tv{guard, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<std::uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    ~Conn() { close(); }
    Conn(const Conn&) = delete;
    Conn& operator=(const Conn&) = delete;
    bool connected() const { return connected_; }
    void close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    // False once the peer has closed (a refused write).
    bool send(const std::string& bytes) {
        std::size_t sent = 0;
        while (sent < bytes.size()) {
            ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) return false;
            sent += static_cast<std::size_t>(n);
        }
        return true;
    }
    // One answer: its head and a body of its Content-Length. What came after it is kept for the next.
    std::string answer() {
        std::string in = std::exchange(pending_, {});
        std::size_t headEnd;
        while ((headEnd = in.find("\r\n\r\n")) == std::string::npos)
            if (!more(in)) return in;
        std::size_t length = 0;
        if (auto at = in.find("Content-Length: "); at != std::string::npos && at < headEnd)
            length = std::stoul(in.substr(at + 16));
        while (in.size() < headEnd + 4 + length)
            if (!more(in)) break;
        if (in.size() > headEnd + 4 + length) {
            pending_ = in.substr(headEnd + 4 + length);
            in.resize(headEnd + 4 + length);
        }
        return in;
    }
    // Whether the peer has closed the connection (waits for it up to the guard).
    bool closedByPeer() {
        char c;
        for (;;) {
            ssize_t n = ::recv(fd_, &c, 1, 0);
            if (n == 0) return true;
            if (n < 0) return errno == ECONNRESET;
        }
    }
    // Reads up to `most` bytes of what has come (waiting up to the guard for the first): how many;
    // 0 once the peer has closed, -1 when nothing came or the connection was reset.
    ssize_t take(std::size_t most) {
        char buf[4096];
        return ::recv(fd_, buf, most < sizeof buf ? most : sizeof buf, 0);
    }
    // Whether nothing has come yet, without waiting.
    bool quiet() {
        char c;
        ssize_t n = ::recv(fd_, &c, 1, MSG_DONTWAIT | MSG_PEEK);
        return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }

private:
    bool more(std::string& in) {
        char buf[4096];
        ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
        if (n <= 0) return false;
        in.append(buf, static_cast<std::size_t>(n));
        return true;
    }
    int fd_ = -1;
    bool connected_ = false;
    std::string pending_;
};

inline int statusOf(const std::string& answer) {
    return answer.size() > 12 && answer.compare(0, 5, "HTTP/") == 0 ? std::stoi(answer.substr(9, 3)) : 0;
}

}  // namespace webtest
