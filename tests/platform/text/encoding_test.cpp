/*
 * Pins down percent-encoding and Base64 by exact strings, by round trips and by malformed input.
 * Encoding works on the UTF-8 bytes of the text, and the caller's character set decides which
 * ASCII characters stay as they are. Both decoders return nullopt for malformed input rather than
 * a partial result.
 */
#include "platform/text/encoding.h"

#include <gtest/gtest.h>

namespace pt = plat::text;

namespace {

TEST(PercentEncoding, EncodesWhatTheSetDoesNotAllow) {
    const auto query = pt::AllowedCharacters::urlQueryAllowed();
    const auto path = pt::AllowedCharacters::urlPathAllowed();
    EXPECT_EQ(pt::percentEncode("a b&c/ä?", query), "a%20b&c/%C3%A4?");
    EXPECT_EQ(pt::percentEncode("a?b;c#d", path), "a%3Fb%3Bc%23d");
    // The query set lets & and = through, so a key or value has to be encoded without them, or its
    // own & would read as a separator.
    EXPECT_EQ(pt::percentEncode("k=v&w", query.removing("&=")), "k%3Dv%26w");
    EXPECT_EQ(pt::percentEncode("abcd%", pt::AllowedCharacters("abc")), "abc%64%25");
    EXPECT_EQ(pt::percentEncode("Ä", pt::AllowedCharacters("\xC3\x84")), "%C3%84");  // only ASCII can be allowed
}

TEST(PercentEncoding, RoundTrips) {
    // The last text already contains "%2F". It survives because the percent sign itself is escaped
    // to %25; otherwise decoding would turn it into a slash.
    const char* texts[] = {"", "Reise nach Köln", "100% & mehr", "日本/旅行?x=1#y", "😀+%2F"};
    for (const char* text : texts) {
        for (const auto& set : {pt::AllowedCharacters::urlQueryAllowed(), pt::AllowedCharacters::urlPathAllowed(),
                                pt::AllowedCharacters()}) {
            EXPECT_EQ(pt::percentDecode(pt::percentEncode(text, set)), text) << text;
        }
    }
}

TEST(PercentEncoding, Decoding) {
    EXPECT_EQ(pt::percentDecode("%c3%a4%C3%84"), "äÄ");
    EXPECT_EQ(pt::percentDecode("a+b"), "a+b");
    EXPECT_EQ(pt::percentDecode("100%25"), "100%");
    // Well-formed escapes are not enough, as the decoded bytes must also be UTF-8: %C3 lacks its
    // second byte and %ED%A0%80 is a surrogate.
    const char* malformed[] = {"%", "abc%", "%4", "%zz", "%G0", "%C3", "%C3%28", "%ED%A0%80", "ab\xFF"};
    for (const char* text : malformed) EXPECT_EQ(pt::percentDecode(text), std::nullopt) << text;
}

TEST(Base64, Rfc4648Vectors) {
    const std::pair<const char*, const char*> vectors[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
    };
    for (const auto& [plain, encoded] : vectors) {
        EXPECT_EQ(pt::base64Encode(plain), encoded);
        EXPECT_EQ(pt::base64Decode(encoded), plain);
    }
    // The length is given because the leading NUL would otherwise end the string. These bytes also
    // produce both + and / in the output.
    const std::string binary("\0\xff\xfe\x80\x01?>", 7);
    EXPECT_EQ(pt::base64Encode(binary), "AP/+gAE/Pg==");
    EXPECT_EQ(pt::base64Decode(pt::base64Encode(binary)), binary);
}

TEST(Base64, RejectsInvalidText) {
    // Unused bits must be zero, so a byte string has one accepted spelling: g is 100000 and leaves
    // four zero bits in "Zg==", while h is 100001 and leaves a one.
    const char* invalid[] = {
        "Zg",        // padding missing
        "Zg=",       // padding short
        "Zm9v\n",    // line break
        "Zm 9v",     // blank
        "Z===",      // too much padding
        "Zh==",      // unused bits set
        "Zm9=",      // unused bits set
        "Zm=v",      // padding inside a group
        "Zg==Zg==",  // padding before the end
        "Zm9v_-==",  // URL-safe alphabet
    };
    for (const char* text : invalid) EXPECT_EQ(pt::base64Decode(text), std::nullopt) << text;
}

}  // namespace
