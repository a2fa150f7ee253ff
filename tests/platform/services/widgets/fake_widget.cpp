// A stand-in for kitlist-widget that the tests script: for each command (the first argument) the file
// $KITLIST_HOME/fake-widget/<command> holds a mode on its first line and the answer after it.
//   print   prints the answer, exit 0        fail   prints the answer, exit 1
//   hang    never ends                        flood  prints without end
//   gate    waits for fake-widget/gate to exist, then prints the answer
// Every run appends its arguments and TZ to fake-widget/runs. No script: exit 3.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

int main(int argc, char** argv) {
    const char* home = std::getenv("KITLIST_HOME");
    if (!home || argc < 2) return 4;
    const std::filesystem::path dir = std::filesystem::path(home) / "fake-widget";
    {
        std::ofstream runs(dir / "runs", std::ios::app);
        for (int i = 1; i < argc; ++i) runs << argv[i] << ' ';
        const char* tz = std::getenv("TZ");
        runs << "TZ=" << (tz ? tz : "") << '\n';
    }
    std::ifstream script(dir / argv[1]);
    if (!script) return 3;
    std::string mode;
    std::getline(script, mode);
    std::stringstream rest;
    rest << script.rdbuf();
    const std::string answer = rest.str();
    if (mode == "hang" || mode == "gate") {
        // Polls: the test ends a hanging run by the centre's timer, a gated one by making the file.
        while (mode == "hang" || !std::filesystem::exists(dir / "gate"))
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (mode == "flood") {
        const std::string chunk(4096, 'x');
        for (;;)
            if (std::fwrite(chunk.data(), 1, chunk.size(), stdout) != chunk.size()) return 5;
    }
    std::fwrite(answer.data(), 1, answer.size(), stdout);
    return mode == "fail" ? 1 : 0;
}
