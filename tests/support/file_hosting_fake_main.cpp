// kitlist-fake-file-hosting: the tests' file-hosting service as a program, for browser journeys.
//   kitlist-fake-file-hosting <port> <seed folder> [access token]
// Serves on 127.0.0.1:<port> (0: a free one) an app folder that starts with the regular files of the
// seed folder, each modified by the client at its file's modification time, prints "listening on
// http://127.0.0.1:<port>" and runs until SIGINT or SIGTERM. $KITLIST_FAKE_FILE_HOSTING_STALL may name a
// route (e.g. files/upload) whose every call stalls until the program ends.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <signal.h>
#include <sys/stat.h>
#include <time.h>

#include "support/file_hosting_fake.h"

namespace {

// The file's modification time as the service writes its times; the fake's default when it has none.
std::string modifiedTime(const std::filesystem::path& file) {
    struct stat info {};
    struct tm utc {};
    char text[32];
    if (stat(file.c_str(), &info) != 0 || !gmtime_r(&info.st_mtime, &utc) ||
        strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc) == 0)
        return "2024-05-01T10:00:00Z";
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3 || argc > 4) {
        std::fprintf(stderr, "usage: %s <port> <seed folder> [access token]\n", argv[0]);
        return 2;
    }
    char* end = nullptr;
    long port = std::strtol(argv[1], &end, 10);
    if (*end != '\0' || port < 0 || port > 65535) {
        std::fprintf(stderr, "not a port: %s\n", argv[1]);
        return 2;
    }
    std::filesystem::path seed = argv[2];
    std::error_code ec;
    if (!std::filesystem::is_directory(seed, ec)) {
        std::fprintf(stderr, "not a folder: %s\n", argv[2]);
        return 2;
    }

    // Block the signals before the server's threads start, so that only sigwait() below takes them.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    testing_support::FakeFileHosting fake(static_cast<int>(port),
                                          argc == 4 ? argv[3] : testing_support::FakeFileHosting::kToken);
    for (const auto& item : std::filesystem::directory_iterator(seed, ec)) {
        if (!item.is_regular_file()) continue;
        std::ifstream in(item.path(), std::ios::binary);
        std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        fake.putFile("/" + item.path().filename().string(), content, modifiedTime(item.path()));
    }
    if (const char* stalled = std::getenv("KITLIST_FAKE_FILE_HOSTING_STALL"); stalled && *stalled)
        fake.faultAlways(stalled,
                         testing_support::FakeFileHosting::Script(testing_support::FakeFileHosting::Fault::stall));
    std::printf("listening on %s\n", fake.baseUrl().c_str());
    std::fflush(stdout);

    int received = 0;
    sigwait(&signals, &received);
    return 0;
}
