// Memory while the readers of received files inflate gzip: a bomb that inflates past the archive cap
// is refused with no more than a small constant of memory, and a file under the cap takes its inflated
// size plus that constant (never a buffer grown by doubling). Each reader runs in a child process of
// its own, which measures the rise of its peak resident memory over what it held before.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "model/archive_reader.h"
#include "model/sync_services.h"
#include "platform/coding/decoder.h"
#include "platform/coding/gzip.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kMiB = std::size_t{1} << 20;
// What a reader may take beyond the inflated bytes it keeps: zlib's state, code paged in, the parse.
constexpr std::size_t kMargin = 24 * kMiB;

// `size` zero bytes, gzipped in pieces, so that making the bomb never holds it inflated.
Bytes gzippedZeros(std::size_t size) {
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY), Z_OK);
    const Bytes zeros(kMiB, 0);
    Bytes out;
    std::uint8_t buffer[1 << 16];
    std::size_t left = size;
    int flush = Z_NO_FLUSH;
    do {
        const std::size_t piece = std::min(left, zeros.size());
        left -= piece;
        flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
        z.next_in = const_cast<Bytes::value_type*>(zeros.data());
        z.avail_in = static_cast<uInt>(piece);
        do {
            z.next_out = buffer;
            z.avail_out = sizeof buffer;
            deflate(&z, flush);
            out.insert(out.end(), buffer, buffer + (sizeof buffer - z.avail_out));
        } while (z.avail_out == 0);
    } while (flush != Z_FINISH);
    deflateEnd(&z);
    return out;
}

// A field of /proc/self/status in bytes ("VmRSS", "VmHWM").
std::size_t statusBytes(const std::string& field) {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.starts_with(field + ":")) return std::stoull(line.substr(field.size() + 1)) * 1024;
    return 0;
}

struct ChildRun {
    bool ok = false;         // the reader answered as expected
    std::size_t growth = 0;  // peak resident memory over the resident memory before
};

// Runs `reader` (true: it answered as expected) in a child process; none when the child failed.
std::optional<ChildRun> inChild(const std::function<bool()>& reader) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return std::nullopt;
    const pid_t pid = fork();
    if (pid < 0) return std::nullopt;
    if (pid == 0) {
        close(pipeFds[0]);
        // The peak starts from what the child holds now.
        std::ofstream("/proc/self/clear_refs") << "5";
        const std::size_t before = statusBytes("VmRSS");
        ChildRun run;
        run.ok = reader();
        const std::size_t peak = statusBytes("VmHWM");
        run.growth = peak > before ? peak - before : 0;
        const bool written = write(pipeFds[1], &run, sizeof run) == static_cast<ssize_t>(sizeof run);
        _exit(written && before > 0 && peak > 0 ? 0 : 1);
    }
    close(pipeFds[1]);
    ChildRun run;
    const bool got = read(pipeFds[0], &run, sizeof run) == static_cast<ssize_t>(sizeof run);
    close(pipeFds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!got || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return run;
}

TEST(InflateMemory, ABombPastTheCapIsRefusedInASmallConstantAndAFileUnderItInItsSize) {
    const std::size_t cap = KITArchiveCoding::limits().maxArchiveBytes;
    const Bytes bomb = gzippedZeros(cap + kMiB);
    const std::size_t underSize = 96 * kMiB;
    const Bytes under = gzippedZeros(underSize);
    // Warm: the readers' code and zlib's tables are paged in before any child measures.
    (void)plat::coding::gzipDecompress(gzippedZeros(kMiB), cap);

    struct Case {
        const char* reader;
        std::function<bool()> read;
        std::size_t allowed;
    };
    const Case cases[] = {
        {"the refusal's reason (list, photos and all-lists files)",
         [&] { return KITSyncManager::refusalOf(bomb) == KITFileRefusal::tooLarge; }, kMargin},
        {"the photos file's reader", [&] { return !KITSyncManager::readListImages(bomb); }, kMargin},
        {"the inflater past the cap", [&] { return !plat::coding::gzipDecompress(bomb, cap); }, kMargin},
        {"the reader of gzipped archives (all-lists files)",
         [&] { return !plat::coding::Decoder::fromGzipData(bomb, {}, KITArchiveCoding::limits()).ok(); }, kMargin},
        {"the inflater under the cap",
         [&] {
             auto inflated = plat::coding::gzipDecompress(under, cap);
             return inflated && inflated->size() == underSize;
         },
         underSize + kMargin},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reader);
        const std::optional<ChildRun> run = inChild(c.read);
        ASSERT_TRUE(run) << "the child process failed";
        EXPECT_TRUE(run->ok);
        EXPECT_LE(run->growth, c.allowed) << "peak memory rose by " << run->growth / kMiB << " MiB";
    }
}

}  // namespace
