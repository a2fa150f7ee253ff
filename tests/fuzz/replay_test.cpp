// Every file of a fuzz target's corpus and regression folders, fed through the target. A fault
// shows as a sanitizer report or a trap; a hang as the test's time-out.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// KITFUZZ_TARGETS(X): every target, written by the build from its list of targets.
#include "fuzz_target_list.h"

#define KITFUZZ_DECLARE(name) extern "C" int kitfuzz_##name(const std::uint8_t* data, std::size_t size);
KITFUZZ_TARGETS(KITFUZZ_DECLARE)

namespace {

namespace fs = std::filesystem;

struct Target {
    const char* name;
    int (*run)(const std::uint8_t*, std::size_t);
};

#define KITFUZZ_ENTRY(name) Target{#name, &kitfuzz_##name},
const Target kTargets[] = {KITFUZZ_TARGETS(KITFUZZ_ENTRY)};

std::vector<fs::path> filesOf(const fs::path& dir) {
    std::vector<fs::path> files;
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) return files;
    for (const auto& entry : fs::directory_iterator(dir))
        if (entry.is_regular_file()) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

class FuzzReplay : public ::testing::TestWithParam<Target> {};

TEST_P(FuzzReplay, EveryCorpusAndRegressionFileRunsClean) {
    const Target& target = GetParam();
    const fs::path root = KITLIST_FUZZ_DIR;
    const auto corpus = filesOf(root / "corpus" / target.name);
    // A target without seeds would replay nothing and pass unseen.
    EXPECT_FALSE(corpus.empty()) << "no seeds in corpus/" << target.name;
    auto files = corpus;
    const auto regressions = filesOf(root / "regressions" / target.name);
    files.insert(files.end(), regressions.begin(), regressions.end());
    for (const auto& file : files) {
        SCOPED_TRACE(file.string());
        std::ifstream in(file, std::ios::binary);
        ASSERT_TRUE(in) << "cannot read " << file;
        std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // libFuzzer never passes a null pointer, even for empty input.
        static const std::uint8_t empty = 0;
        EXPECT_EQ(target.run(bytes.empty() ? &empty : bytes.data(), bytes.size()), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzReplay, ::testing::ValuesIn(kTargets),
                         [](const ::testing::TestParamInfo<Target>& info) { return std::string(info.param.name); });

}  // namespace
