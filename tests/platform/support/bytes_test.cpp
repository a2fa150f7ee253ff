/*
 * Checks the byte-level text codecs for hex, percent escapes and Base64, mostly through tables of
 * an input and the exact answer expected. Each codec is tried on well-formed input, on the nearest
 * malformed input and, for percent and Base64, on a round trip. Where a codec has a strict and a
 * tolerant way to decode, one table holds both answers side by side, which shows where they part.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/support/base64.h"
#include "platform/support/hex.h"
#include "platform/support/percent.h"

namespace support = plat::support;

namespace {

TEST(Hex, DigitsInEitherCaseAndNothingNextToThem) {
    // The byte 0xC6 is 'F' with its top bit set and is negative where char is signed, so it
    // catches a lookup that masks the bit or indexes with a signed value.
    const std::pair<char, int> cases[] = {
        {'0', 0},
        {'9', 9},
        {'a', 10},
        {'f', 15},
        {'A', 10},
        {'F', 15},
        // The neighbours of each range in ASCII.
        {'/', -1},
        {':', -1},
        {'@', -1},
        {'G', -1},
        {'`', -1},
        {'g', -1},
        {' ', -1},
        {'\0', -1},
        {'\xC6', -1},
    };
    for (const auto& [c, value] : cases) EXPECT_EQ(support::hex::digitValue(c), value) << int(c);

    EXPECT_EQ(support::hex::byteValue('f', 'F'), 0xFF);
    // The first argument is the high digit: 0 and 7 give 0x07, not 0x70.
    EXPECT_EQ(support::hex::byteValue('0', '7'), 0x07);
    EXPECT_EQ(support::hex::byteValue('7', 'g'), std::nullopt);
    EXPECT_EQ(support::hex::byteValue(':', '0'), std::nullopt);

    std::string out;
    for (int b : {0x00, 0x0A, 0xA0, 0xFF}) support::hex::appendByte(out, static_cast<unsigned char>(b));
    EXPECT_EQ(out, "000AA0FF");
}

TEST(Percent, StrictAndKeepingDecodersDifferOnlyOnMalformedEscapes) {
    struct Case {
        const char* text;
        std::optional<std::string> strict;
        std::string keeping;
    };
    // A malformed percent sign is kept as text and reading resumes at the very next character. In
    // "%%41" the first sign has no two hex digits after it and stays, then %41 gives A.
    const Case cases[] = {
        {"", "", ""},
        {"a%20b", "a b", "a b"},
        {"%c3%A4", "\xC3\xA4", "\xC3\xA4"},
        {"100%25", "100%", "100%"},
        {"%2525", "%25", "%25"},  // decoded once, not twice
        {"%00x", std::string("\0x", 2), std::string("\0x", 2)},
        {"%", std::nullopt, "%"},
        {"ab%", std::nullopt, "ab%"},
        {"%4", std::nullopt, "%4"},
        {"%4g%41", std::nullopt, "%4gA"},
        {"50% off", std::nullopt, "50% off"},
        {"%%41", std::nullopt, "%A"},
        {"%ff", "\xFF", "\xFF"},  // bytes, not checked for UTF-8 here
    };
    for (const Case& c : cases) {
        EXPECT_EQ(support::percent::decode(c.text), c.strict) << c.text;
        EXPECT_EQ(support::percent::decodeKeepingMalformed(c.text), c.keeping) << c.text;
    }
}

TEST(Percent, EncodesEveryByteTheCallerDoesNotKeep) {
    auto lettersOnly = [](unsigned char c) { return (c >= 'a' && c <= 'z'); };
    EXPECT_EQ(support::percent::encode("ab c%\xC3\xBC", lettersOnly), "ab%20c%25%C3%BC");
    // The explicit length of 6 keeps the leading NUL, which would otherwise end the literal at
    // once.
    const std::string all = std::string("\0 %\x7F\x80\xFF", 6);
    EXPECT_EQ(support::percent::decode(support::percent::encode(all, lettersOnly)), all);
}

TEST(Base64, PaddingBitsAreCheckedOnlyWhenAsked) {
    using support::base64::PaddingBits;
    struct Case {
        const char* text;
        std::optional<std::string> strict;
        std::optional<std::string> lenient;
    };
    // QR== carries the bits 010000 010001: the first eight make A and the remaining 0001 is not
    // zero, so only the lenient rule takes it.
    const Case cases[] = {
        {"", "", ""},
        {"QQ==", "A", "A"},
        {"QR==", std::nullopt, "A"},  // the low four bits of R are unused
        {"QUI=", "AB", "AB"},
        {"QUJ=", std::nullopt, "AB"},  // the low two bits of J are unused
        {"AP/+", std::string("\0\xFF\xFE", 3), std::string("\0\xFF\xFE", 3)},
        // Wrong under either rule.
        {"QQ", std::nullopt, std::nullopt},
        {"QQ=", std::nullopt, std::nullopt},
        {"Q===", std::nullopt, std::nullopt},
        {"QQ=A", std::nullopt, std::nullopt},
        {"QQ==QQ==", std::nullopt, std::nullopt},
        {"QQ-_", std::nullopt, std::nullopt},
        {"QQ==\n", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(support::base64::decode(c.text, PaddingBits::MustBeZero), c.strict) << c.text;
        EXPECT_EQ(support::base64::decode(c.text, PaddingBits::Ignored), c.lenient) << c.text;
    }
}

TEST(Base64, EveryByteAtEveryPositionRoundTrips) {
    std::string bytes;
    for (int b = 0; b < 256; ++b) bytes += static_cast<char>(b);
    for (std::size_t length : {0u, 1u, 2u, 3u, 254u, 255u, 256u}) {
        // Takes the tail of the 256 bytes. Lengths 254, 255 and 256 start at byte 2, 1 and 0,
        // which moves each later byte through all three positions of a Base64 group.
        const std::string part = bytes.substr(256 - length);
        const std::string encoded = support::base64::encode(part);
        // Every started group of three bytes becomes four characters: 254 and 255 bytes both give
        // 340, 256 give 344.
        EXPECT_EQ(encoded.size(), (length + 2) / 3 * 4);
        EXPECT_EQ(support::base64::decode(encoded), part) << length;
    }
}

}  // namespace
