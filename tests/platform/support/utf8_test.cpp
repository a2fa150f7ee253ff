/*
 * Pins down how UTF-8 is validated, decoded, measured in UTF-16 units and written. One shared
 * table of byte sequences drives the validator, the decoder and the length count together, so the
 * three cannot drift apart on what is well-formed or on how many bytes a bad sequence takes.
 * Writing has its own table, from code points to bytes, and its output is fed back to the
 * validator. Malformed input is never an error that stops decoding: it comes out as U+FFFD and
 * reading goes on.
 */
#include "platform/support/utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace utf8 = plat::support::utf8;

namespace {

// The lengths in read add up to the size of bytes, because the decoder must account for every
// byte, malformed ones included.
struct Case {
    const char* what;
    std::string bytes;
    bool valid;
    // What decode reads, code point by code point, with the bytes each one takes.
    std::vector<std::pair<char32_t, std::size_t>> read;
};

// Short name that keeps the table rows readable; in a row it stands either for a replaced sequence
// or, in one case, for a real U+FFFD.
constexpr char32_t R = utf8::kReplacementCharacter;

const std::vector<Case>& cases() {
    // How many replacements a bad sequence gives depends on whether its bytes could still begin a
    // character. F0 9F can, so when C3 cuts it short the two bytes become one replacement of
    // length 2. E0 80 cannot, since E0 needs A0 to BF next, so E0 80 AF becomes three replacements
    // of length 1. Any change to the decoder's resynchronising shows up in these lengths.
    static const std::vector<Case> table = {
        // Well-formed, at the edges of each length.
        {"empty", "", true, {}},
        {"NUL", std::string("\0", 1), true, {{0, 1}}},
        {"last one-byte form", "\x7F", true, {{0x7F, 1}}},
        {"first two-byte form", "\xC2\x80", true, {{0x80, 2}}},
        {"last two-byte form", "\xDF\xBF", true, {{0x7FF, 2}}},
        {"first three-byte form", "\xE0\xA0\x80", true, {{0x800, 3}}},
        {"last before the surrogates", "\xED\x9F\xBF", true, {{0xD7FF, 3}}},
        {"first after the surrogates", "\xEE\x80\x80", true, {{0xE000, 3}}},
        {"U+FFFD itself", "\xEF\xBF\xBD", true, {{0xFFFD, 3}}},
        {"noncharacter U+FFFF", "\xEF\xBF\xBF", true, {{0xFFFF, 3}}},
        {"first four-byte form", "\xF0\x90\x80\x80", true, {{0x10000, 4}}},
        {"U+10FFFF", "\xF4\x8F\xBF\xBF", true, {{0x10FFFF, 4}}},
        {"mixed text", "a\xC3\xBC\xF0\x9F\x98\x80z", true, {{'a', 1}, {0xFC, 2}, {0x1F600, 4}, {'z', 1}}},

        // Overlong forms.
        {"overlong NUL", "\xC0\x80", false, {{R, 1}, {R, 1}}},
        {"overlong slash", "\xC0\xAF", false, {{R, 1}, {R, 1}}},
        {"overlong two-byte with C1", "\xC1\xBF", false, {{R, 1}, {R, 1}}},
        {"overlong three-byte", "\xE0\x80\xAF", false, {{R, 1}, {R, 1}, {R, 1}}},
        {"overlong U+07FF in three bytes", "\xE0\x9F\xBF", false, {{R, 1}, {R, 1}, {R, 1}}},
        {"overlong four-byte", "\xF0\x80\x80\xAF", false, {{R, 1}, {R, 1}, {R, 1}, {R, 1}}},
        {"overlong U+FFFF in four bytes", "\xF0\x8F\xBF\xBF", false, {{R, 1}, {R, 1}, {R, 1}, {R, 1}}},

        // Surrogates, alone and as a pair written the CESU way.
        {"high surrogate", "\xED\xA0\x80", false, {{R, 1}, {R, 1}, {R, 1}}},
        {"low surrogate", "\xED\xBF\xBF", false, {{R, 1}, {R, 1}, {R, 1}}},
        {"surrogate pair", "\xED\xA0\xBD\xED\xB8\x80", false, {{R, 1}, {R, 1}, {R, 1}, {R, 1}, {R, 1}, {R, 1}}},

        // Above U+10FFFF, and lead bytes that start nothing.
        {"U+110000", "\xF4\x90\x80\x80", false, {{R, 1}, {R, 1}, {R, 1}, {R, 1}}},
        {"F5 lead", "\xF5\x80\x80\x80", false, {{R, 1}, {R, 1}, {R, 1}, {R, 1}}},
        {"old five-byte form", "\xF8\x88\x80\x80\x80", false, {{R, 1}, {R, 1}, {R, 1}, {R, 1}, {R, 1}}},
        {"FF",
         "a\xFF"
         "b",
         false,
         {{'a', 1}, {R, 1}, {'b', 1}}},
        {"lone continuation byte", "\x80", false, {{R, 1}}},

        // Truncated sequences: the started part is one replacement, the next character survives.
        {"two-byte cut at the end", "a\xC3", false, {{'a', 1}, {R, 1}}},
        {"three-byte cut at the end", "\xE2\x82", false, {{R, 2}}},
        {"four-byte cut at the end", "\xF0\x9F\x98", false, {{R, 3}}},
        {"three-byte cut by ASCII",
         "\xE2\x82"
         "A",
         false,
         {{R, 2}, {'A', 1}}},
        {"four-byte cut by a new lead", "\xF0\x9F\xC3\xBC", false, {{R, 2}, {0xFC, 2}}},
        {"continuation missing in the middle", "\xE2\x28\xA1", false, {{R, 1}, {'(', 1}, {R, 1}}},
    };
    return table;
}

TEST(Utf8, ValidatorAndDecoderAgreeWithTheTable) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(utf8::isValid(c.bytes), c.valid);

        std::vector<std::pair<char32_t, std::size_t>> read;
        bool allWellFormed = true;
        // The loop has no step of its own: i moves by the length the decoder reports.
        for (std::size_t i = 0; i < c.bytes.size();) {
            utf8::Decoded d = utf8::decodeAt(c.bytes, i);
            // Must be fatal: a length of 0 would leave i in place and loop forever, and one past
            // the end would make the next read start outside the string.
            ASSERT_GE(d.length, 1u);
            ASSERT_LE(i + d.length, c.bytes.size());
            // The code point alone cannot tell a replacement from a U+FFFD that was really in the
            // text. Only the bytes EF BF BD at i make R a well-formed result.
            EXPECT_EQ(d.wellFormed, d.codePoint != R || c.bytes.compare(i, 3, "\xEF\xBF\xBD") == 0);
            allWellFormed = allWellFormed && d.wellFormed;
            read.emplace_back(d.codePoint, d.length);
            i += d.length;
        }
        EXPECT_EQ(read, c.read);
        // Ties the two functions together: the text is valid exactly when no step of the decoder
        // met a malformed sequence. Empty text takes no step and counts as valid.
        EXPECT_EQ(allWellFormed, c.valid);

        std::size_t units = 0;
        // Code points from 0x10000 up need a surrogate pair, others one unit, and a replacement
        // counts as one unit too. The mixed text a, U+00FC, U+1F600, z gives 1 + 1 + 2 + 1 = 5.
        for (const auto& [cp, length] : c.read) units += cp >= 0x10000 ? 2 : 1;
        EXPECT_EQ(utf8::utf16Length(c.bytes), units);
    }
}

TEST(Utf8, DecodeMovesPastWhatItRead) {
    // Three reads in a row share one index: the two-byte character moves it from 0 to 2, the stray
    // FF to 3, and the four-byte character to 7, the end of the text.
    const std::string text = "\xC3\xBC\xFF\xF0\x9F\x98\x80";
    std::size_t i = 0;
    EXPECT_EQ(utf8::decode(text, i), 0xFCu);
    EXPECT_EQ(i, 2u);
    EXPECT_EQ(utf8::decode(text, i), R);
    EXPECT_EQ(i, 3u);
    EXPECT_EQ(utf8::decode(text, i), 0x1F600u);
    EXPECT_EQ(i, text.size());
}

// What append writes for each code point; surrogates and values past U+10FFFF are no characters and
// come out as U+FFFD.
TEST(Utf8, AppendWritesTheShortestFormAndReplacesWhatIsNoCharacter) {
    // The encoded form of U+FFFD, so a replaced code point gives the same bytes as U+FFFD itself.
    const std::string replacement = "\xEF\xBF\xBD";
    const struct {
        const char* what;
        std::vector<char32_t> codePoints;
        std::string bytes;
    } table[] = {
        {"NUL", {0}, std::string("\0", 1)},
        {"ASCII", {'A', 'z'}, "Az"},
        {"last one-byte form", {0x7F}, "\x7F"},
        {"first two-byte form", {0x80}, "\xC2\x80"},
        {"u umlaut", {0xFC}, "\xC3\xBC"},
        {"last two-byte form", {0x7FF}, "\xDF\xBF"},
        {"first three-byte form", {0x800}, "\xE0\xA0\x80"},
        {"euro sign", {0x20AC}, "\xE2\x82\xAC"},
        {"last before the surrogates", {0xD7FF}, "\xED\x9F\xBF"},
        {"first after the surrogates", {0xE000}, "\xEE\x80\x80"},
        {"U+FFFD itself", {0xFFFD}, replacement},
        {"last three-byte form", {0xFFFF}, "\xEF\xBF\xBF"},
        {"first four-byte form", {0x10000}, "\xF0\x90\x80\x80"},
        {"emoji", {0x1F600}, "\xF0\x9F\x98\x80"},
        {"U+10FFFF", {0x10FFFF}, "\xF4\x8F\xBF\xBF"},
        {"lone high surrogate, first", {0xD800}, replacement},
        {"lone high surrogate, last", {0xDBFF}, replacement},
        {"lone low surrogate, first", {0xDC00}, replacement},
        {"lone low surrogate, last", {0xDFFF}, replacement},
        // Two halves are still two non-characters: never joined, never written the CESU way.
        {"surrogate pair as two code points", {0xD83D, 0xDE00}, replacement + replacement},
        {"high surrogate before a letter", {0xD83D, 'a'}, replacement + "a"},
        {"U+110000", {0x110000}, replacement},
        {"largest value", {0xFFFFFFFF}, replacement},
        {"mixed text", {'a', 0xFC, 0x1F600, 'z'}, "a\xC3\xBC\xF0\x9F\x98\x80z"},
    };
    for (const auto& c : table) {
        SCOPED_TRACE(c.what);
        std::string out = ">";  // appends, never replaces
        // Each code point goes in by its own call, so append sees one surrogate half at a time.
        // D83D then DE00 must leave EF BF BD twice, six bytes, rather than the four bytes of
        // U+1F600.
        for (char32_t cp : c.codePoints) utf8::append(out, cp);
        EXPECT_EQ(out, ">" + c.bytes);
        // Holds for every row, the ones with surrogates and out-of-range values included: whatever
        // goes in, append leaves valid UTF-8.
        EXPECT_TRUE(utf8::isValid(out));
    }
}

}  // namespace
