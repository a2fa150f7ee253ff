// gzip through zlib: round trips, damage, and the size cap.
#include <gtest/gtest.h>

#include <random>

#include "platform/coding/gzip.h"

using namespace plat::coding;

namespace {

// The fixed seed gives the same bytes on each run, so a failure can be repeated. Random bytes
// hardly compress, so the packed form stays about as long as the input.
Bytes randomBytes(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    Bytes b(n);
    for (auto& c : b) c = static_cast<std::uint8_t>(rng());
    return b;
}

}  // namespace

TEST(Gzip, CompressedBytesInflateToTheOriginal) {
    Bytes text;
    for (int i = 0; i < 5000; ++i) text.insert(text.end(), {'Z', 'e', 'l', 't', ' '});
    // The empty input is unpacked with a cap of 0, the text is 25000 very repetitive bytes, and
    // the random block covers data that deflate cannot shrink.
    for (const Bytes& original : {Bytes{}, Bytes{0}, text, randomBytes(300000, 1)}) {
        SCOPED_TRACE(original.size());
        auto packed = gzipCompress(original);
        ASSERT_TRUE(packed.has_value());
        EXPECT_TRUE(isGzip(*packed));
        EXPECT_EQ(gzipDecompress(*packed, original.size()), original);  // a cap of exactly the size is enough
    }
}

TEST(Gzip, TheMagicIsTheFirstTwoBytes) {
    const std::vector<std::pair<Bytes, bool>> rows = {
        {{}, false},           {{0x1F}, false},
        {{0x1F, 0x8B}, true},  {{0x1F, 0x8B, 0x08, 0x00}, true},
        {{0x8B, 0x1F}, false}, {{'b', 'p', 'l', 'i', 's', 't'}, false},
        {{0x78, 0x9C}, false},  // zlib, not gzip
    };
    for (const auto& [bytes, gzip] : rows) EXPECT_EQ(isGzip(bytes), gzip) << bytes.size();
}

TEST(Gzip, DamagedOrOversizedInputGivesNothingAndSaysWhy) {
    const Bytes original = randomBytes(20000, 2);
    const Bytes packed = *gzipCompress(original);
    // Copies the first n bytes. n must not exceed packed.size(), or the end iterator would lie
    // beyond the data.
    auto cut = [&](std::size_t n) { return Bytes(packed.begin(), packed.begin() + static_cast<std::ptrdiff_t>(n)); };
    Bytes trailing = packed;
    trailing.push_back(0);
    Bytes badCrc = packed;
    // A gzip member ends with four bytes of CRC-32 and four of length, so size - 6 falls inside
    // the checksum. XOR with 0xFF changes the byte whatever it held.
    badCrc[badCrc.size() - 6] ^= 0xFF;
    Bytes badDeflate = packed;
    badDeflate[10] = 0xFF;  // first block header: reserved block type
    Bytes zlibStream = {0x78, 0x9C, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01};
    struct Row {
        const char* name;
        Bytes bytes;
        std::size_t cap;
        const char* error;
    };
    // cut(10) leaves just the fixed gzip header. cut(packed.size() - 4) keeps the checksum but
    // drops the length, so a complete deflate stream still counts as truncated.
    const std::vector<Row> rows = {
        {"no gzip", zlibStream, 1 << 20, "gzip magic"},
        {"only the header", cut(10), 1 << 20, "truncated"},
        {"cut in the middle", cut(packed.size() / 2), 1 << 20, "truncated"},
        {"cut before the trailer", cut(packed.size() - 4), 1 << 20, "truncated"},
        {"bytes after the member", trailing, 1 << 20, "after the compressed data"},
        {"wrong checksum", badCrc, 1 << 20, "damaged"},
        {"bad deflate data", badDeflate, 1 << 20, "damaged"},
        {"one byte over the cap", packed, original.size() - 1, "inflates beyond 19999 bytes"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::string error;
        EXPECT_EQ(gzipDecompress(row.bytes, row.cap, &error), std::nullopt);
        EXPECT_NE(error.find(row.error), std::string::npos) << error;
    }
}

TEST(Gzip, ABombStopsAtTheCap) {
    // 16 MiB of zeros pack into about 16 KiB; inflating stops at 1 MiB.
    Bytes zeros(std::size_t{16} << 20, 0);
    auto bomb = gzipCompress(zeros);
    ASSERT_TRUE(bomb.has_value());
    zeros = {};
    // The packed form is far smaller than the 1 MiB cap, so the refusal below must come from the
    // inflated size.
    ASSERT_LT(bomb->size(), std::size_t{32} << 10);
    std::string error;
    EXPECT_EQ(gzipDecompress(*bomb, std::size_t{1} << 20, &error), std::nullopt);
    EXPECT_NE(error.find("inflates beyond"), std::string::npos) << error;
}
