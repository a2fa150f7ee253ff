// Shell memory benchmark: what the attacks a local program can make on the browser shell leave in the
// process. A Shell in this process, on a port of its own, serving one screen. Each round of attacks
// runs at once: 8 threads that connect and close without sending a byte, a header flood (more
// connections than the gate holds, each trickling a head of nearly the most a head may be and never
// ending it), and 32 slow readers of the large emoji font; after the round, a quiet spell. The floor,
// in the same run and before any attack: the resident memory of the same shell after it has served
// every page file and font, several at a time as a browser loads them, and the same quiet spell.
//
//   (a) resident memory at the peak of the rounds           vs  the floor  (ratio)
//   (b) resident memory after the last round's quiet spell   vs  the floor  (ratio)
//   (c) resident memory after the last round's quiet spell   vs  after the first round's  (ratio)
//
// (a) writes down the ceiling the attacks may reach, (b) that what they grew is given back, (c) that
// round after round leaves no more than the first. After the attacks, every page file and font must
// still be answered whole (200, the file's bytes); the fault "swap" asks for two of them the other way
// round. Full mode (no arguments), six rounds of 3 s with 4 s quiet after each, is judged; --short is
// the smoke run of one round of 1 s.
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bench/bench_support.h"
#include "platform/runtime/bundle.h"
#include "platform/ui/font_files.h"
#include "platform/ui/host.h"
#include "platform/ui/view_controller.h"
#include "platform/ui/window.h"
#include "platform/web/shell.h"
#include "tests/support/platform/runtime/temp_home.h"
#include "tests/support/platform/web/socket_client.h"

namespace {

using namespace std::chrono_literals;

class Scene : public plat::ui::SceneDelegate {
public:
    explicit Scene(std::shared_ptr<plat::ui::ViewController> root) : root_(std::move(root)) {}
    void willConnect(plat::ui::WindowScene& scene, const plat::ui::ConnectionOptions&) override {
        window_ = plat::ui::make<plat::ui::Window>(scene.shared_from_this());
        window_->setRootViewController(root_);
        window_->makeKeyAndVisible();
    }
    std::shared_ptr<plat::ui::Window> window() const override { return window_; }

private:
    std::shared_ptr<plat::ui::ViewController> root_;
    std::shared_ptr<plat::ui::Window> window_;
};

// The process's resident memory now, in bytes.
std::size_t residentBytes() {
    std::ifstream statm("/proc/self/statm");
    std::size_t size = 0, resident = 0;
    statm >> size >> resident;
    return resident * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

double mb(std::size_t bytes) { return static_cast<double>(bytes) / (1 << 20); }

// The largest resident memory seen while it runs, looked at every 20 ms.
class PeakWatch {
public:
    PeakWatch()
        : thread_([this] {
              while (!done_) {
                  peak_ = std::max<std::size_t>(peak_, residentBytes());
                  std::this_thread::sleep_for(20ms);
              }
          }) {}
    ~PeakWatch() { stop(); }
    std::size_t stop() {
        done_ = true;
        if (thread_.joinable()) thread_.join();
        return peak_ = std::max<std::size_t>(peak_, residentBytes());
    }

private:
    std::atomic<bool> done_{false};
    std::atomic<std::size_t> peak_{0};
    std::thread thread_;
};

// What a file must be answered with, as its length and a hash: the bench keeps no copy of the files, so
// that its own memory stays out of the figures.
struct Digest {
    std::size_t size = 0;
    std::uint64_t hash = 14695981039346656037ull;  // FNV-1a
    void add(std::string_view bytes) {
        size += bytes.size();
        for (unsigned char c : bytes) hash = (hash ^ c) * 1099511628211ull;
    }
    bool operator==(const Digest&) const = default;
};

Digest digestOfFile(const std::string& path) {
    Digest d;
    std::ifstream in(path, std::ios::binary);
    char chunk[16 * 1024];
    while (in.read(chunk, sizeof chunk) || in.gcount() > 0) d.add({chunk, static_cast<std::size_t>(in.gcount())});
    return d;
}

struct PageFile {
    std::string path;  // as the page asks for it
    Digest want;       // what it must be answered with
};

// Asks for `path` on a connection of its own and reads the answer a chunk at a time (the client keeps
// no copy): whether it was 200 with a body of the digest `want`.
bool answeredWhole(int port, const std::string& path, const Digest& want) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    timeval tv{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const std::string ask =
        "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\nConnection: close\r\n\r\n";
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
              ::send(fd, ask.data(), ask.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(ask.size());
    std::string head;
    Digest body;
    bool inBody = false;
    char chunk[16 * 1024];
    for (ssize_t n; ok && (n = ::recv(fd, chunk, sizeof chunk, 0)) > 0;) {
        std::string_view got(chunk, static_cast<std::size_t>(n));
        if (!inBody) {
            head.append(got);
            const std::size_t end = head.find("\r\n\r\n");
            if (end == std::string::npos) {
                ok = head.size() < 64 * 1024;
                continue;
            }
            got = std::string_view(head).substr(end + 4);
            inBody = true;
            ok = webtest::statusOf(head) == 200;
        }
        body.add(got);
        ok = ok && body.size <= want.size;
        head.clear();
    }
    ::close(fd);
    return ok && inBody && body == want;
}

class Page {
public:
    Page(const plat::web::Shell& shell, std::vector<PageFile> files) : shell_(shell), files_(std::move(files)) {}

    // Every file, `parallel` at a time on connections of their own, as a browser loads a page: the paths
    // whose answer was not the file whole (empty when all were).
    std::vector<std::string> load(int parallel, bool swapTwo = false) const {
        std::vector<std::string> wrong;
        std::mutex mutex;
        std::atomic<std::size_t> next{0};
        std::vector<std::thread> loaders;
        for (int i = 0; i < parallel; ++i)
            loaders.emplace_back([&] {
                for (std::size_t n; (n = next++) < files_.size();) {
                    // The fault planted: two files answered with each other's bytes.
                    const std::size_t asked = swapTwo && n < 2 ? 1 - n : n;
                    const bool whole = answeredWhole(shell_.port(), files_[asked].path, files_[n].want);
                    if (!whole) {
                        std::lock_guard lock(mutex);
                        wrong.push_back(files_[n].path);
                    }
                }
            });
        for (auto& t : loaders) t.join();
        return wrong;
    }

private:
    const plat::web::Shell& shell_;
    std::vector<PageFile> files_;
};

struct Attack {
    double seconds;       // how long the floods go on
    int floodThreads;     // connect-and-close
    int headConnections;  // of the header flood
    int fontReaders;      // slow readers of the emoji font
};

// One round: the three attacks at once, each until `seconds` have passed (a slow reader until it has
// read for that long).
void attack(int port, const Attack& a) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(a.seconds);
    auto going = [&] { return std::chrono::steady_clock::now() < until; };
    std::vector<std::thread> threads;
    for (int i = 0; i < a.floodThreads; ++i)
        threads.emplace_back([&] {
            while (going()) webtest::Conn conn(port, 5);
        });
    // The header flood: heads that never end, each nearly as large as the gate takes, from 4 threads.
    const std::string opening = "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n";
    const std::string line = "X-Pad: " + std::string(1000, 'a') + "\r\n";
    constexpr int kHeadThreads = 4;
    for (int t = 0; t < kHeadThreads; ++t)
        threads.emplace_back([&, t] {
            std::vector<std::unique_ptr<webtest::Conn>> conns;
            for (int i = t; i < a.headConnections && going(); i += kHeadThreads) {
                auto c = std::make_unique<webtest::Conn>(port, 5);
                if (!c->send(opening)) continue;
                conns.push_back(std::move(c));
            }
            // A line to each now and then, up to 30 of them (30 KB, under the 32 KB a head may be).
            for (int lines = 0; lines < 30 && going(); ++lines) {
                for (auto& c : conns) c->send(line);
                std::this_thread::sleep_for(20ms);
            }
            while (going()) std::this_thread::sleep_for(20ms);
        });
    const std::string fontAsk = "GET /fonts/NotoColorEmoji.ttf HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                                "\r\nConnection: close\r\n\r\n";
    for (int i = 0; i < a.fontReaders; ++i)
        threads.emplace_back([&] {
            webtest::Conn conn(port, 5, 4096);
            if (!conn.send(fontAsk)) return;
            while (going() && conn.take(1024) > 0) std::this_thread::sleep_for(50ms);
        });
    for (auto& t : threads) t.join();
}

}  // namespace

int main(int argc, char** argv) {
    bench::Report report("shell memory", bench::Mode::parse(argc, argv));
    TempHome home;
    if (!std::getenv("KITLIST_RESOURCES")) plat::rt::bundle::setResourcesOverride(KITLIST_BENCH_RESOURCES);
    plat::ui::Host host;
    auto root = plat::ui::make<plat::ui::ViewController>();
    host.app().setSceneDelegateFactory([root] { return std::make_shared<Scene>(root); });
    host.start();
    host.advance(1);

    plat::web::ShellOptions options;
    options.port = 0;
    options.addressFile = home.path() / "kitlist-address";
    plat::web::Shell shell(host, options);
    shell.refresh();
    if (!shell.start()) bench::cannot("start the shell");

    // The page's files as the page asks for them, with the bytes each must be answered with.
    std::vector<PageFile> files;
    const std::filesystem::path web = plat::rt::bundle::resourcesDir() / "web";
    for (const auto& [path, name] : std::vector<std::pair<std::string, std::string>>{{"/", "index.html"},
                                                                                     {"/app.js", "app.js"},
                                                                                     {"/app.css", "app.css"},
                                                                                     {"/api.js", "api.js"},
                                                                                     {"/home.js", "home.js"},
                                                                                     {"/home.css", "home.css"},
                                                                                     {"/symbols.js", "symbols.js"},
                                                                                     {"/icon.png", "icon.png"}})
        files.push_back({path, digestOfFile((web / name).string())});
    Digest css;
    css.add(plat::ui::fonts::fontFaceCss());
    files.push_back({"/fonts.css", css});
    for (const auto& font : plat::ui::fonts::files())
        files.push_back({"/fonts/" + font.fileName, digestOfFile(font.path)});
    for (const PageFile& f : files)
        if (f.want.size == 0) bench::cannot("read the page file " + f.path);
    const Page page(shell, files);

    const bool smoke = report.mode().smoke;
    const int rounds = report.mode().pick(1, 6);
    const Attack attackMix{smoke ? 1.0 : 3.0, 8, 640, 32};
    // Long enough for the gate to see a quiet second after the flood's last and give its memory back.
    const auto quiet = std::chrono::milliseconds(smoke ? 2500 : 4000);

    // The floor: the page loaded a few times, 6 files at a time, then the quiet spell.
    std::vector<std::string> wrong;
    for (int i = 0; i < 3; ++i)
        for (const std::string& w : page.load(6)) wrong.push_back(w);
    std::this_thread::sleep_for(quiet);
    const std::size_t floor = residentBytes();

    PeakWatch watch;
    std::vector<std::size_t> after;
    for (int r = 0; r < rounds; ++r) {
        attack(shell.port(), attackMix);
        std::this_thread::sleep_for(quiet);
        after.push_back(residentBytes());
    }
    std::size_t peak = watch.stop();
    if (bench::slowing()) {
        // Twice the memory, held for real: the process brought to twice its peak, which the readings
        // after the rounds then hold as well.
        const std::size_t now = residentBytes();
        bench::holdMemory(2 * peak > now ? 2 * peak - now : 0);
        peak = std::max(peak, residentBytes());
        after.back() = residentBytes();
    }

    // Every file whole once the attacks have passed.
    const bool swap = report.plant("swap", "(b) resident memory after the attacks / floor");
    for (const std::string& w : page.load(6, swap)) wrong.push_back(w);
    std::size_t answered = files.size() - std::min(files.size(), wrong.size());
    bench::spoil(answered);

    char line[200];
    std::snprintf(line, sizeof line,
                  "%d round(s) of %.0f s: 8 connect-and-close threads, %d unended heads, %d slow "
                  "readers of the emoji font; %.1f s quiet after each",
                  rounds, attackMix.seconds, attackMix.headConnections, attackMix.fontReaders,
                  std::chrono::duration<double>(quiet).count());
    report.note(line);
    std::string afterLine = "resident: floor " + std::to_string(mb(floor)) + " MB, peak " + std::to_string(mb(peak)) +
                            " MB, after each round (MB):";
    for (std::size_t a : after) afterLine += " " + std::to_string(static_cast<int>(mb(a) + 0.5));
    report.note(afterLine);

    const char* names[3] = {"(a) resident memory at the attacks' peak / floor",
                            "(b) resident memory after the attacks / floor",
                            "(c) resident after the last round / after the first"};
    if (!wrong.empty() || answered != files.size()) {
        std::string why = "a page file was not answered whole:";
        for (const std::string& w : wrong) why += " " + w;
        if (wrong.empty()) why += " " + std::to_string(answered) + " answers whole of " + std::to_string(files.size());
        for (const char* name : names) report.differs(name, why);
        return report.finish();
    }
    // Limits, from full runs on a busy 8-core machine (load 4-12): the floor 30.7-30.9 MB, the peak 49.6-50.7 MB,
    // after every round 31 MB. (a) 1.61-1.64: the ceiling is the gate's cap of connections, each with a head
    // buffer, over the shell's own memory; kept at 2.0. (b) 1.00-1.01, (c) 1.00; before files were read into a
    // string of their size, a large font's read left the allocator keeping what the flood grew: (b) 1.36-1.43,
    // 48-50 MB after each round. A 2x ratio is over every limit.
    // (b) 1.05 and (c) 1.03 on a loaded machine: limits 1.3 and 1.25, 1.2x above them and still under the
    // 1.36-1.43 a kept flood left. (a) now 1.89 on a loaded machine (floor 28.7 MB, peak 54.5 MB): the lanes start
    // their workers as requests need them, so the floor no longer holds every idle worker; limit 2.4 (slowed 3.8).
    report.addRatio(names[0], static_cast<double>(peak) / static_cast<double>(floor), 2.4, true);
    report.addRatio(names[1], static_cast<double>(after.back()) / static_cast<double>(floor), 1.3, true);
    report.addRatio(names[2], static_cast<double>(after.back()) / static_cast<double>(after.front()), 1.25, true);
    return report.finish();
}
