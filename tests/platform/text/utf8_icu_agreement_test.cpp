// The text functions read code points through the project's own decoder; ICU reads the same bytes
// when it normalises and folds. The two must split ill-formed input the same way, or trimming and
// folding would disagree about where a character ends.
#include <gtest/gtest.h>

#include <unicode/utf8.h>

#include <string>

#include "platform/support/utf8.h"

namespace {

// Every string of up to four bytes over the bytes where the rules change.
TEST(Utf8IcuAgreement, EveryShortSequenceOverTheBoundaryBytesSplitsAlike) {
    const unsigned char edges[] = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC1, 0xC2, 0xDF,
                                   0xE0, 0xE1, 0xEC, 0xED, 0xEE, 0xEF, 0xF0, 0xF1, 0xF3, 0xF4, 0xF5, 0xF8, 0xFF};
    const std::size_t n = sizeof edges;
    std::size_t disagreements = 0;
    std::string text;
    for (std::size_t length = 1; length <= 4; ++length) {
        std::size_t combinations = 1;
        for (std::size_t k = 0; k < length; ++k) combinations *= n;
        for (std::size_t c = 0; c < combinations; ++c) {
            text.clear();
            for (std::size_t k = 0, rest = c; k < length; ++k, rest /= n) text += static_cast<char>(edges[rest % n]);

            const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
            const auto size = static_cast<int32_t>(text.size());
            bool icuValid = true;
            int32_t i = 0;
            std::size_t ours = 0;
            while (i < size) {
                const int32_t start = i;
                UChar32 expected;
                U8_NEXT(bytes, i, size, expected);
                icuValid = icuValid && expected >= 0;
                const plat::support::utf8::Decoded got = plat::support::utf8::decodeAt(text, ours);
                const char32_t want = expected < 0 ? plat::support::utf8::kReplacementCharacter : char32_t(expected);
                if (ours != std::size_t(start) || got.codePoint != want || got.length != std::size_t(i - start) ||
                    got.wellFormed != (expected >= 0)) {
                    if (++disagreements <= 5)
                        ADD_FAILURE() << "bytes " << ::testing::PrintToString(text) << " at " << start;
                    break;
                }
                ours += got.length;
            }
            EXPECT_EQ(plat::support::utf8::isValid(text), icuValid) << ::testing::PrintToString(text);
        }
    }
    EXPECT_EQ(disagreements, 0u);
}

// Every code point written by the project's encoder and by ICU comes out as the same bytes, and the
// decoder reads them back whole; the surrogates, which ICU would write as ill-formed bytes, become
// U+FFFD.
TEST(Utf8IcuAgreement, EveryCodePointEncodesAsIcuWritesItAndReadsBack) {
    std::size_t disagreements = 0;
    std::string ours;
    for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) {
        const bool surrogate = cp >= 0xD800 && cp <= 0xDFFF;
        uint8_t bytes[4];
        int32_t length = 0;
        U8_APPEND_UNSAFE(bytes, length, surrogate ? 0xFFFD : UChar32(cp));
        ours.clear();
        plat::support::utf8::append(ours, cp);
        const plat::support::utf8::Decoded back = plat::support::utf8::decodeAt(ours, 0);
        const bool same = ours == std::string(reinterpret_cast<const char*>(bytes), std::size_t(length)) &&
                          back.wellFormed && back.length == ours.size() && back.codePoint == (surrogate ? 0xFFFD : cp);
        if (!same && ++disagreements <= 5) ADD_FAILURE() << "U+" << std::hex << std::uint32_t(cp);
    }
    EXPECT_EQ(disagreements, 0u);
}

}  // namespace
