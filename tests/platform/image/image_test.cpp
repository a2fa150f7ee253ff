/*
 * Checks decoding, encoding, resizing and cropping of PNG and JPEG pictures held as 8-bit RGBA.
 * Expected pictures are functions from (x, y) to a colour: makeImage turns one into a bitmap, and
 * maxDifference compares a result with one under a tolerance chosen per case. Input bytes come
 * from fixture files, from the encoders themselves, or from headers and streams patched or built
 * by hand to claim unusual sizes and scan counts. The pixel limit is state that decoding and
 * resizing share, so tests change it through a guard object that puts the default back.
 */
#include "platform/image/image.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <array>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>

namespace img = plat::image;

namespace {

using Rgba = std::array<int, 4>;

// Calls colour once per pixel, row by row, and stores R, G, B, A side by side with no padding
// between rows. Channel values are cut to 8 bits, so a value of 256 would become 0; colour
// functions must stay within 0..255. The scale field keeps its default.
img::Bitmap makeImage(int w, int h, const std::function<Rgba(int, int)>& colour) {
    img::Bitmap image;
    image.width = w;
    image.height = h;
    image.rgba.resize(static_cast<size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const Rgba c = colour(x, y);
            for (int k = 0; k < 4; ++k)
                image.rgba[(static_cast<size_t>(y) * w + x) * 4 + k] = static_cast<uint8_t>(c[k]);
        }
    return image;
}

// The offset is (y * width + x) * 4, so in a picture 4 wide pixel (2, 1) starts at byte 24. There
// is no bounds check: x and y must lie inside the picture.
Rgba pixel(const img::Bitmap& image, int x, int y) {
    const uint8_t* p = &image.rgba[(static_cast<size_t>(y) * image.width + x) * 4];
    return {p[0], p[1], p[2], p[3]};
}

// Largest per-channel difference between the picture and the expected colours.
int maxDifference(const img::Bitmap& image, const std::function<Rgba(int, int)>& expected) {
    // Stays 0 for a picture without pixels, and the loops follow the picture's own size. A wrong
    // size therefore does not show up here and needs its own check.
    int worst = 0;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            const Rgba got = pixel(image, x, y), want = expected(x, y);
            for (int k = 0; k < 4; ++k) worst = std::max(worst, std::abs(got[k] - want[k]));
        }
    return worst;
}

// A file that cannot be opened records a failure and yields an empty vector. EXPECT is used
// because the ASSERT macros return without a value and do not fit a function that returns one.
std::vector<uint8_t> readFixture(const std::string& name) {
    std::ifstream in(std::string(KITLIST_TEST_FIXTURES) + "/image/" + name, std::ios::binary);
    EXPECT_TRUE(in) << name;
    return {std::istreambuf_iterator<char>(in), {}};
}

// Smooth colours with a soft alpha ramp: survives JPEG well and shows any channel mix-up.
img::Bitmap gradient(int w, int h) {
    return makeImage(w, h, [&](int x, int y) {
        // Red runs over the columns and green over the rows, each from 0 to 255: at width 4 red is
        // 0, 85, 170, 255. Dividing by at least 1 keeps pictures one pixel wide or high from
        // dividing by zero. Blue starts at 100 and stays below 200, and alpha is 255 throughout.
        return Rgba{x * 255 / std::max(1, w - 1), y * 255 / std::max(1, h - 1), 100 + (x + y) * 100 / (w + h), 255};
    });
}

// Holds a changed pixel limit for one scope, also when an ASSERT leaves the test early. The
// destructor sets the default rather than the previous limit, so guards must not be nested: the
// inner one would cancel the outer one.
class PixelLimit {
public:
    explicit PixelLimit(uint64_t limit) { img::setMaxPixels(limit); }
    ~PixelLimit() { img::setMaxPixels(img::kDefaultMaxPixels); }
};

// Writes the most significant byte first, as PNG stores its integers: 100000 becomes 00 01 86 A0.
// The four bytes at `at` must already exist, since nothing is appended.
void putBigEndian32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (24 - 8 * i));
}

// A real PNG whose header claims another size (with a correct header checksum, so only the size is wrong).
std::vector<uint8_t> pngClaimingSize(uint32_t w, uint32_t h) {
    std::vector<uint8_t> png = img::encodePNG(gradient(4, 4));
    // Signature (8), IHDR length (4), "IHDR" at 12, width at 16, height at 20, CRC over type + data at 29.
    putBigEndian32(png, 16, w);
    putBigEndian32(png, 20, h);
    // The 17 bytes are the 4 of the chunk type and the 13 of the IHDR data, ending right before
    // the checksum at 29. It has to be computed after both sizes are written, or it would cover
    // the old ones.
    putBigEndian32(png, 29, static_cast<uint32_t>(crc32(0, png.data() + 12, 17)));
    return png;
}

// JPEG headers carry no checksum, so overwriting the size fields is enough. Those fields have 16
// bits each, hence the parameter type.
std::vector<uint8_t> jpegClaimingSize(uint16_t w, uint16_t h) {
    std::vector<uint8_t> jpeg = img::encodeJPEG(gradient(8, 8), 0.9);
    // Starts behind the two bytes of the start marker. The bound keeps i + 8, the last byte
    // written below, inside the data.
    for (size_t i = 2; i + 9 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {
            // FFC0, length (2), precision (1), height (2), width (2).
            jpeg[i + 5] = static_cast<uint8_t>(h >> 8);
            // The cast keeps the low byte: 65000 is 0xFDE8, stored as FD and then E8.
            jpeg[i + 6] = static_cast<uint8_t>(h);
            jpeg[i + 7] = static_cast<uint8_t>(w >> 8);
            jpeg[i + 8] = static_cast<uint8_t>(w);
            return jpeg;
        }
    // Reached only when no baseline frame header is found. The test is marked as failed and the
    // unpatched picture goes back to the caller.
    ADD_FAILURE() << "no SOF0 marker";
    return jpeg;
}

// A grey JPEG of w x h written by hand, every scan given `scanData` as its entropy-coded bytes. Both Huffman
// tables hold one 1-bit code for symbol 0 (a DC difference of 0, an end of block). Baseline: one scan. Progressive:
// a first DC scan, then `scans - 1` DC refinement scans of one bit per block.
std::vector<uint8_t> handMadeJpeg(uint16_t w, uint16_t h, bool progressive, int scans,
                                  const std::vector<uint8_t>& scanData) {
    std::vector<uint8_t> out = {0xFF, 0xD8};
    // Appends one marker segment. The length field counts its own two bytes but not the marker, so
    // the 65-byte quantisation payload is written with length 67.
    auto segment = [&](uint8_t marker, std::vector<uint8_t> payload) {
        const size_t length = payload.size() + 2;
        out.insert(out.end(), {0xFF, marker, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)});
        out.insert(out.end(), payload.begin(), payload.end());
    };
    // One byte naming the table, then 64 divisors of 1, which leave the coefficients unscaled.
    std::vector<uint8_t> quant(65, 1);
    quant[0] = 0;
    segment(0xDB, quant);
    // Frame header: 8 bits per sample, height before width, then one component with id 1, sampling
    // 1x1 and quantisation table 0. With a single component the decoder has one 8x8 block per 8x8
    // pixels to read.
    segment(progressive ? 0xC2 : 0xC0, {8, static_cast<uint8_t>(h >> 8), static_cast<uint8_t>(h),
                                        static_cast<uint8_t>(w >> 8), static_cast<uint8_t>(w), 1, 1, 0x11, 0});
    // Class 0x00 defines DC table 0 and 0x10 defines AC table 0, the pair the scans refer to.
    for (uint8_t tableClass : {0x00, 0x10}) {
        // The class and one code of length 1, fifteen empty lengths, then that code's value 0.
        std::vector<uint8_t> table(2 + 15 + 1, 0);
        table[0] = tableClass;
        table[1] = 1;
        segment(0xC4, table);
    }
    for (int scan = 0; scan < scans; ++scan) {
        // Spectral range and successive approximation: baseline 0..63; progressive DC first (Al 1), then refinements.
        const uint8_t approximation = !progressive ? 0x00 : scan == 0 ? 0x01 : 0x10;
        // One component, id 1, using DC and AC table 0. A baseline scan covers coefficients 0 to
        // 63, a progressive one here just the DC coefficient 0.
        segment(0xDA, {1, 1, 0, 0, static_cast<uint8_t>(progressive ? 0 : 63), approximation});
        // The bytes go in as they are. A 0xFF in scanData would need a zero byte after it, or the
        // decoder would take it for the start of a marker.
        out.insert(out.end(), scanData.begin(), scanData.end());
    }
    out.insert(out.end(), {0xFF, 0xD9});
    return out;
}

// Compares exactly, scale included. The pixels are compared inside EXPECT_TRUE so that a mismatch
// does not print the vectors.
void expectSamePicture(const img::Bitmap& a, const img::Bitmap& b) {
    EXPECT_EQ(a.width, b.width);
    EXPECT_EQ(a.height, b.height);
    EXPECT_EQ(a.scale, b.scale);
    EXPECT_TRUE(a.rgba == b.rgba);
}

}  // namespace

TEST(ImageDecode, StoredLayoutsComeOutAsStraightRgba) {
    struct Case {
        const char* file;
        int width, height;
        // Largest allowed channel error: 0 for PNGs whose samples fit 8 bits exactly, 1 where 16
        // bits are reduced to 8, and more for lossy JPEG.
        int tolerance;
        std::function<Rgba(int, int)> expected;
    };
    // Maps 0..65535 to 0..255, rounded to nearest: 10000 gives 38.91 and so 39.
    const auto scale16 = [](unsigned v) { return static_cast<int>((v * 255.0 / 65535.0) + 0.5); };
    const Case cases[] = {
        {"gray_9x7.jpg", 9, 7, 4,
         [](int x, int y) {
             const int v = 20 + 20 * x + 8 * y;
             return Rgba{v, v, v, 255};
         }},
        {"cmyk_24x8.jpg", 24, 8, 4,
         [](int x, int) {
             // Three bands of 8 columns, so each colour fills whole 8x8 blocks and no block mixes
             // two of them.
             const Rgba colours[] = {{255, 0, 0, 255}, {0, 0, 255, 255}, {127, 127, 127, 255}};
             return colours[x / 8];
         }},
        {"progressive_12x10.jpg", 12, 10, 8,
         [](int x, int y) {
             return Rgba{20 * x, 25 * y, 128, 255};
         }},
        {"palette_trns_5x3.png", 5, 3, 0,
         [](int x, int y) {
             // The third entry is fully transparent blue. With tolerance 0, its colour must come
             // through although it is invisible.
             const Rgba colours[] = {{255, 0, 0, 255}, {0, 255, 0, 128}, {0, 0, 255, 0}};
             return colours[(x + y) % 3];
         }},
        {"gray16_alpha_6x4.png", 6, 4, 1,
         [&](int x, int y) {
             // The largest grey sample is 10000 * 5 + 3000 * 3 = 59000 and the smallest alpha
             // 65535 - 25000 = 40535, so neither leaves the 16-bit range.
             const int g = scale16(10000u * x + 3000u * y);
             return Rgba{g, g, g, scale16(65535u - 5000u * x)};
         }},
        {"interlaced_9x7.png", 9, 7, 0,
         [](int x, int y) {
             return Rgba{28 * x, 36 * y, (7 * x * y) % 256, 255};
         }},
        {"gray1_10x3.png", 10, 3, 0,
         [](int x, int y) {
             const int v = (x + y) % 2 ? 255 : 0;
             return Rgba{v, v, v, 255};
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::vector<uint8_t> bytes = readFixture(c.file);
        EXPECT_EQ(img::probeSize(bytes), std::make_pair(c.width, c.height));
        std::string error;
        const auto image = img::decode(bytes, &error);
        // Stops the whole test, not just this case, because the lines below dereference the
        // result.
        ASSERT_TRUE(image) << error;
        ASSERT_TRUE(image->valid());
        EXPECT_EQ(image->width, c.width);
        EXPECT_EQ(image->height, c.height);
        EXPECT_EQ(image->scale, 1);
        EXPECT_LE(maxDifference(*image, c.expected), c.tolerance);
    }
}

TEST(ImageEncode, PngRoundTripKeepsEveryPixelAndStraightAlpha) {
    // Colour under zero and partial alpha must survive untouched: the format stores straight alpha.
    const img::Bitmap original = makeImage(7, 5, [](int x, int y) {
        // Red and green stay below 256 by themselves (at most 216 and 240). Alpha needs the
        // remainder: at (6, 4) it is 268, stored as 12.
        return Rgba{x * 36, y * 60, (x * y * 13) % 256, (x * 40 + y * 7) % 256};
    });
    const std::vector<uint8_t> png = img::encodePNG(original);
    ASSERT_FALSE(png.empty());
    EXPECT_EQ(img::probeSize(png), std::make_pair(7, 5));
    const auto decoded = img::decode(png);
    ASSERT_TRUE(decoded);
    expectSamePicture(*decoded, original);
}

TEST(ImageEncode, JpegRoundTripIsCloseAndOpaque) {
    const img::Bitmap original = gradient(40, 30);
    const std::vector<uint8_t> jpeg = img::encodeJPEG(original, 0.9);
    // Has to be an ASSERT, since the next lines index into the bytes.
    ASSERT_GE(jpeg.size(), 3u);
    EXPECT_EQ(jpeg[0], 0xFF);
    EXPECT_EQ(jpeg[1], 0xD8);
    EXPECT_EQ(img::probeSize(jpeg), std::make_pair(40, 30));
    const auto decoded = img::decode(jpeg);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->width, 40);
    EXPECT_EQ(decoded->height, 30);
    // The original serves as the expected picture. The lossy format makes an exact match
    // impossible to demand, so each channel may be off by 16.
    EXPECT_LE(maxDifference(*decoded, [&](int x, int y) { return pixel(original, x, y); }), 16);
}

TEST(ImageEncode, JpegQualityIsHonouredAndClamped) {
    const img::Bitmap noisy = makeImage(64, 64, [](int x, int y) {
        // Neighbouring pixels differ widely: v is 0 at (0, 0), 239 at (1, 0) and 25 at (0, 1).
        // Such detail is costly to store, so a lower quality must show as fewer bytes.
        const int v = (x * 7919 + y * 104729) % 256;
        return Rgba{v, 255 - v, (v * 3) % 256, 255};
    });
    const auto low = img::encodeJPEG(noisy, 0.3);
    const auto high = img::encodeJPEG(noisy, 0.9);
    ASSERT_FALSE(low.empty());
    EXPECT_LT(low.size(), high.size());
    // Quality runs from 0 to 1, and values outside must act like the nearest end. Comparing whole
    // byte vectors also requires that encoding the same picture twice gives the same bytes.
    EXPECT_EQ(img::encodeJPEG(noisy, -2), img::encodeJPEG(noisy, 0));
    EXPECT_EQ(img::encodeJPEG(noisy, 7), img::encodeJPEG(noisy, 1));
}

TEST(ImageEncode, JpegDrawsTransparencyOverWhite) {
    // The left half is red with alpha 0. JPEG has no alpha, so drawn over white it must turn
    // white; if alpha were merely dropped, it would come out red.
    const img::Bitmap clear = makeImage(16, 16, [](int x, int) {
        return x < 8 ? Rgba{255, 0, 0, 0} : Rgba{0, 0, 255, 255};
    });
    const auto decoded = img::decode(img::encodeJPEG(clear, 1.0));
    ASSERT_TRUE(decoded);
    // Away from the edge, where chroma subsampling blurs the two sides together.
    const img::Bitmap white = img::cropped(*decoded, {0, 0, 5, 16});
    // The halves meet at x = 8. The two crops keep columns 0 to 4 and 11 to 15, leaving three
    // columns out on either side.
    const img::Bitmap blue = img::cropped(*decoded, {11, 0, 5, 16});
    EXPECT_LE(maxDifference(white, [](int, int) { return Rgba{255, 255, 255, 255}; }), 8);
    EXPECT_LE(maxDifference(blue, [](int, int) { return Rgba{0, 0, 255, 255}; }), 8);
}

TEST(ImageEncode, InvalidImageGivesNoBytesAndAReason) {
    // A 4 x 4 picture needs 64 bytes and this one is left with 63, so its size fields are fine and
    // only the pixel count gives it away.
    img::Bitmap shortPixels = gradient(4, 4);
    shortPixels.rgba.pop_back();
    for (const img::Bitmap& bad : {img::Bitmap{}, shortPixels}) {
        // Two strings, so that a message from one encoder cannot stand in for a missing one from
        // the other.
        std::string jpegError, pngError;
        EXPECT_TRUE(img::encodeJPEG(bad, 0.3, &jpegError).empty());
        EXPECT_TRUE(img::encodePNG(bad, &pngError).empty());
        EXPECT_FALSE(jpegError.empty());
        EXPECT_FALSE(pngError.empty());
    }
}

TEST(ImageDecode, TruncatedDataIsRefusedWithAMessage) {
    const std::vector<std::pair<std::string, std::vector<uint8_t>>> pictures = {
        {"baseline jpeg", img::encodeJPEG(gradient(32, 24), 0.8)},
        {"progressive jpeg", readFixture("progressive_12x10.jpg")},
        {"png", img::encodePNG(gradient(32, 24))},
        {"interlaced png", readFixture("interlaced_9x7.png")},
    };
    for (const auto& [name, bytes] : pictures) {
        SCOPED_TRACE(name);
        // The uncut bytes must decode, otherwise the refusals below would prove nothing about the
        // cut.
        ASSERT_TRUE(img::decode(bytes));
        const bool isPng = bytes[0] == 0x89;
        // Everything up to the last pixel data: a JPEG without its 2-byte end marker, a PNG without its 12-byte IEND.
        const size_t lastPixelByte = bytes.size() - (isPng ? 12 : 2);
        // Starts with empty input and stops one byte short of the complete picture data: for a PNG
        // of 100 bytes, keep runs from 0 to 87. A picture lacking just its end marker is not
        // tried.
        for (size_t keep = 0; keep < lastPixelByte; ++keep) {
            const std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + keep);
            std::string error;
            EXPECT_FALSE(img::decode(cut, &error)) << "kept " << keep << " of " << bytes.size();
            EXPECT_FALSE(error.empty()) << "kept " << keep;
        }
    }
}

TEST(ImageDecode, JpegWorkStaysInProportionToItsData) {
    // A scan whose data stops at a marker would be padded with grey: a header of 140 bytes would decode a full
    // 2000 x 2000 picture (or any size up to the pixel limit). Every progressive scan runs over the whole picture,
    // so their number is capped.
    const std::vector<uint8_t> oneBlock = {0x3F};  // the two 1-bit codes of one 8x8 block, padded with ones
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        bool decodes;
        // Part of the message a refusal must contain; not looked at when the picture should
        // decode.
        const char* error;
    };
    // The sizes decide how much data is needed: 8 x 8 is one block, 16 x 16 is four. The last two
    // cases sit on either side of the scan cap, 100 still accepted and 101 refused.
    const Case cases[] = {
        {"baseline, data for its one block", handMadeJpeg(8, 8, false, 1, oneBlock), true, ""},
        {"baseline, data for one block of four", handMadeJpeg(16, 16, false, 1, oneBlock), false, "premature end"},
        {"baseline, no data at all", handMadeJpeg(2000, 2000, false, 1, {}), false, "premature end"},
        {"progressive, 100 scans", handMadeJpeg(8, 8, true, 100, oneBlock), true, ""},
        {"progressive, 101 scans", handMadeJpeg(8, 8, true, 101, oneBlock), false, "more than 100 scans"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        auto picture = img::decode(c.bytes, &error);
        EXPECT_EQ(picture.has_value(), c.decodes) << error;
        if (!c.decodes) {
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
        }
    }
}

TEST(ImageDecode, DamagedBytesNeverCrash) {
    // Every single byte replaced, in small pictures of each kind: a result must be a whole picture, a failure must
    // say why. ASan/UBSan watch the decoders meanwhile.
    const std::vector<std::vector<uint8_t>> pictures = {
        img::encodeJPEG(gradient(16, 16), 0.5), readFixture("progressive_12x10.jpg"),
        readFixture("cmyk_24x8.jpg"),           img::encodePNG(gradient(6, 6)),
        readFixture("interlaced_9x7.png"),      readFixture("palette_trns_5x3.png"),
    };
    for (const auto& original : pictures) {
        for (size_t at = 0; at < original.size(); ++at) {
            // The last value flips every other bit and so always differs from the original byte.
            // The first two may equal it, in which case the undamaged picture is simply decoded
            // again.
            for (uint8_t value : {uint8_t(0x00), uint8_t(0xFF), uint8_t(original[at] ^ 0x55)}) {
                std::vector<uint8_t> damaged = original;
                damaged[at] = value;
                std::string error;
                const auto image = img::decode(damaged, &error);
                // Both outcomes are allowed, as many changed bytes still leave a decodable
                // picture. The EXPECT macros are built so that the else belongs to this if, even
                // without braces.
                if (image)
                    EXPECT_TRUE(image->valid()) << "byte " << at;
                else
                    EXPECT_FALSE(error.empty()) << "byte " << at;
            }
        }
    }
}

TEST(ImageDecode, GarbageIsRefused) {
    // A fixed seed gives the same noise on each run, so a failure can be repeated.
    std::mt19937 random(12345);
    // The prefix is taken by value and extended. The generator is shared by reference, so each
    // call continues the sequence instead of repeating it; the braced list below evaluates the
    // calls from top to bottom.
    auto noise = [&](std::vector<uint8_t> prefix, size_t count) {
        for (size_t i = 0; i < count; ++i) prefix.push_back(static_cast<uint8_t>(random()));
        return prefix;
    };
    const std::vector<std::pair<std::string, std::vector<uint8_t>>> inputs = {
        {"empty", {}},
        {"noise", noise({}, 4096)},
        {"text", {'h', 'e', 'l', 'l', 'o'}},
        {"jpeg signature then noise", noise({0xFF, 0xD8, 0xFF}, 4096)},
        {"png signature then noise", noise({0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}, 4096)},
        {"jpeg signature only", {0xFF, 0xD8, 0xFF}},
        {"png signature only", {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}},
    };
    for (const auto& [name, bytes] : inputs) {
        SCOPED_TRACE(name);
        std::string error;
        EXPECT_FALSE(img::decode(bytes, &error));
        EXPECT_FALSE(error.empty());
        // The size probe must refuse these too: a signature alone, or one followed by noise, holds
        // no header to read a size from.
        EXPECT_FALSE(img::probeSize(bytes));
    }
}

TEST(ImageDecode, HugeHeaderIsRefusedBeforeDecoding) {
    // Were the pixels allocated first, these would ask for 40 GB and 16 GB.
    const std::vector<std::pair<std::vector<uint8_t>, std::pair<int, int>>> cases = {
        {pngClaimingSize(100000, 100000), {100000, 100000}},
        {jpegClaimingSize(65000, 65000), {65000, 65000}},
    };
    for (const auto& [bytes, size] : cases) {
        // Probing still reports the claimed size, since the limit applies to decoding and not to
        // reading the header.
        EXPECT_EQ(img::probeSize(bytes), size);
        std::string error;
        EXPECT_FALSE(img::decode(bytes, &error));
        EXPECT_NE(error.find("exceeds the limit"), std::string::npos) << error;
    }
}

TEST(ImageDecode, PixelLimitIsInclusiveAndSettable) {
    // A 20 x 20 picture has 400 pixels, so a limit of 400 just admits it and 399 does not. The
    // inner braces end each guard before the next one sets its limit.
    for (const auto& bytes : {img::encodePNG(gradient(20, 20)), img::encodeJPEG(gradient(20, 20), 0.5)}) {
        {
            PixelLimit limit(400);
            EXPECT_TRUE(img::decode(bytes));
        }
        {
            PixelLimit limit(399);
            std::string error;
            EXPECT_FALSE(img::decode(bytes, &error));
            EXPECT_NE(error.find("exceeds the limit"), std::string::npos) << error;
            EXPECT_EQ(img::probeSize(bytes), std::make_pair(20, 20));
        }
    }
}

TEST(ImageResize, SizeFollowsTheWidthFactor) {
    struct Case {
        int w, h, newWidth;
        int expectedW, expectedH;
    };
    // The height is h * newWidth / w rounded to nearest, and never below 1. The pair 3 x 5 and 3 x
    // 4 checks both directions: 3.33 goes down to 3 and 2.67 goes up to 3.
    const Case cases[] = {
        {1001, 700, 1000, 1000, 699},  // 699.3
        {400, 300, 100, 100, 75},
        {500, 1000, 1000, 1000, 2000},
        {3, 5, 2, 2, 3},       // 3.33
        {3, 4, 2, 2, 3},       // 2.67
        {1000, 1, 10, 10, 1},  // 0.01, at least one row
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " to " + std::to_string(c.newWidth));
        img::Bitmap source = gradient(c.w, c.h);
        // A value other than 1, so that the check for 1 below proves that resizing resets it.
        source.scale = 2;
        const img::Bitmap result = img::resized(source, c.newWidth);
        ASSERT_TRUE(result.valid());
        EXPECT_EQ(result.width, c.expectedW);
        EXPECT_EQ(result.height, c.expectedH);
        EXPECT_EQ(result.scale, 1);
    }
}

TEST(ImageResize, SameWidthKeepsThePixels) {
    const img::Bitmap source = gradient(1000, 20);
    const img::Bitmap result = img::resized(source, 1000);
    EXPECT_TRUE(result.rgba == source.rgba);
}

TEST(ImageResize, ShrinkingAveragesAreas) {
    // 3 -> 2 per axis: each result pixel takes one whole source pixel and half of the middle one.
    const int values[3] = {0, 90, 180};
    const img::Bitmap source = makeImage(3, 3, [&](int x, int y) { return Rgba{values[x], values[y], 50, 255}; });
    const img::Bitmap result = img::resized(source, 2);
    ASSERT_EQ(result.height, 2);
    // Along one axis the first result is (0 + 90 / 2) / 1.5 = 30 and the second (90 / 2 + 180) /
    // 1.5 = 150. Red tests the columns and green the rows.
    EXPECT_EQ(maxDifference(result, [](int x, int y) { return Rgba{x ? 150 : 30, y ? 150 : 30, 50, 255}; }), 0);

    // A fine checkerboard halved turns grey instead of aliasing to black or white.
    const img::Bitmap checker = makeImage(8, 8, [](int x, int y) {
        const int v = (x + y) % 2 ? 255 : 0;
        return Rgba{v, v, v, 255};
    });
    // Each result pixel covers two black and two white ones, an average of 127.5; the tolerance of
    // 1 leaves the rounding open.
    const img::Bitmap grey = img::resized(checker, 4);
    EXPECT_LE(maxDifference(grey, [](int, int) { return Rgba{128, 128, 128, 255}; }), 1);
}

TEST(ImageResize, TransparentPixelsDoNotTintTheAverage) {
    const img::Bitmap source = makeImage(2, 2, [](int x, int) {
        return x ? Rgba{0, 255, 0, 0} : Rgba{255, 0, 0, 255};
    });
    const img::Bitmap result = img::resized(source, 1);
    ASSERT_EQ(result.height, 1);
    // Colours are weighted by alpha, so the invisible green adds nothing and red stays at 255,
    // while alpha averages to 127.5 and rounds to 128. The outer parentheses keep the macro from
    // splitting the braces at their commas.
    EXPECT_EQ(pixel(result, 0, 0), (Rgba{255, 0, 0, 128}));
}

TEST(ImageResize, EnlargingInterpolatesBetweenPixelCentres) {
    const img::Bitmap source = makeImage(2, 1, [](int x, int) { return Rgba{x * 255, 0, 0, 255}; });
    const img::Bitmap result = img::resized(source, 4);
    ASSERT_EQ(result.height, 2);
    // The centres of the four result pixels fall at -0.25, 0.25, 0.75 and 1.25 in source pixels.
    // The outer two are held at the edge pixels; the inner two give 63.75 and 191.25, rounded to
    // 64 and 191.
    const int expected[4] = {0, 64, 191, 255};
    EXPECT_EQ(maxDifference(result, [&](int x, int) { return Rgba{expected[x], 0, 0, 255}; }), 0);
}

TEST(ImageResize, NothingToScaleGivesTheSourceBack) {
    img::Bitmap source = gradient(30, 20);
    source.scale = 3;
    // A width of zero or less returns the picture unchanged, including its scale of 3, whereas a
    // real resize sets the scale to 1.
    for (int width : {0, -1, INT_MIN}) expectSamePicture(img::resized(source, width), source);
    const img::Bitmap empty;
    expectSamePicture(img::resized(empty, 100), empty);
}

TEST(ImageResize, ResultAboveThePixelLimitIsInvalid) {
    const img::Bitmap tall = gradient(1, 50);
    // The height would be 50 * INT_MAX, far beyond an int, so the size has to be checked in a
    // wider type before it is narrowed.
    EXPECT_FALSE(img::resized(tall, INT_MAX).valid());
    PixelLimit limit(99);
    EXPECT_FALSE(img::resized(tall, 2).valid());            // 2 x 100
    EXPECT_TRUE(img::resized(gradient(2, 1), 10).valid());  // 10 x 5
}

TEST(ImageCrop, ClampsToThePicture) {
    // Red and green hold the pixel's own coordinates, so a crop shows directly which part of the
    // source it took.
    img::Bitmap source = makeImage(10, 8, [](int x, int y) { return Rgba{x, y, 7, 255}; });
    source.scale = 2;
    struct Case {
        img::Rect rect;
        int x, y, w, h;  // expected part of the source; w == 0 for none
    };
    // The crop is the overlap with the picture: from (-3, -2) a 5 x 5 rectangle reaches columns 0
    // to 1 and rows 0 to 2, leaving 2 x 3. In the INT_MAX cases position plus size does not fit an
    // int. Rectangles that merely touch an edge, like {10, 0, 5, 5}, have no overlap and give an
    // invalid bitmap.
    const Case cases[] = {
        {{2, 3, 4, 2}, 2, 3, 4, 2},
        {{0, 0, 10, 8}, 0, 0, 10, 8},
        {{-3, -2, 5, 5}, 0, 0, 2, 3},
        {{7, 6, 10, 10}, 7, 6, 3, 2},
        {{-100, -100, 1000, 1000}, 0, 0, 10, 8},
        {{INT_MAX - 1, 0, INT_MAX, 5}, 0, 0, 0, 0},
        {{5, 5, INT_MAX, INT_MAX}, 5, 5, 5, 3},
        {{10, 0, 5, 5}, 0, 0, 0, 0},
        {{-5, 0, 5, 5}, 0, 0, 0, 0},
        {{2, 2, 0, 4}, 0, 0, 0, 0},
        {{2, 2, -3, 4}, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.rect.x) + "," + std::to_string(c.rect.y) + " " + std::to_string(c.rect.width) +
                     "x" + std::to_string(c.rect.height));
        const img::Bitmap part = img::cropped(source, c.rect);
        if (c.w == 0) {
            EXPECT_FALSE(part.valid());
            continue;
        }
        ASSERT_TRUE(part.valid());
        EXPECT_EQ(part.width, c.w);
        EXPECT_EQ(part.height, c.h);
        // Cropping keeps the scale, unlike resizing, because the pixels keep their density.
        EXPECT_EQ(part.scale, 2);
        EXPECT_EQ(maxDifference(part, [&](int x, int y) { return Rgba{c.x + x, c.y + y, 7, 255}; }), 0);
    }
    EXPECT_FALSE(img::cropped(img::Bitmap{}, {0, 0, 5, 5}).valid());
}
