/*
 * Checks the Unicode text helpers at their edges: comparison, normalisation, trimming, case
 * mapping and UTF-8 validity. Comparison comes in several strengths, from folding that ignores
 * case and diacritics, through an order that ignores case alone, to canonical equality and plain
 * code point order. Where a helper has both a direct comparison and a key, the tests require the
 * two to agree, so that callers may look up or sort by either.
 */
#include "platform/text/text.h"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace pt = plat::text;

namespace {

struct FoldCase {
    const char* a;
    const char* b;
    bool equal;
};

TEST(TextFold, EqualityIgnoringCaseAndDiacritics) {
    const FoldCase cases[] = {
        {"Kleidung", "kleidung", true},
        {"Café", "cafe", true},
        {"CAFÉ", "café", true},
        {"Cafe\u0301", "Caf\u00e9", true},  // combining acute vs precomposed
        {"Straße", "STRASSE", true},
        {"ß", "ss", true},
        {"Çorap", "corap", true},
        {"İstanbul", "istanbul", true},  // İ folds to i + dot above; the dot is a mark
        {"ılık", "ilik", false},         // dotless ı is its own letter without Turkish collation
        {"Iİ", "ıi", false},
        {"Ærmel", "aermel", false},  // Æ is a letter, not a and a mark
        {"", "", true},
        {"", " ", false},
        {"Zahnbürste", "Zahnburste", true},
        {"Zahnbürste", "Zahnbürsten", false},
        {"ΣΊΣΥΦΟΣ", "σίσυφος", true},  // final sigma folds with sigma
    };
    for (const auto& c : cases) {
        EXPECT_EQ(pt::equalsIgnoringCaseAndDiacritics(c.a, c.b), c.equal) << c.a << " vs " << c.b;
        // Equal keys must mean equal texts and the reverse, or a look-up by key would find other
        // matches than a direct comparison.
        EXPECT_EQ(pt::foldForComparison(c.a) == pt::foldForComparison(c.b), c.equal) << c.a << " vs " << c.b;
    }
    EXPECT_EQ(pt::foldForComparison("Ma\u0308nner"), "manner");
    EXPECT_EQ(pt::foldForComparison("ß"), "ss");
}

TEST(TextCompare, CaseInsensitiveOrder) {
    struct Case {
        const char* a;
        const char* b;
        int expected;
    };
    // Folding goes to lower case, which matters for characters between the two alphabets: '_' is
    // 0x5F, after 'B' (0x42) but before 'b' (0x62). Likewise é sorts before f because it is
    // compared as e plus a mark; as the single code point U+00E9 it would come after.
    const Case cases[] = {
        {"socks", "Socks", 0},
        {"", "a", -1},
        {"", "", 0},
        {"apple", "Banana", -1},
        {"Zelt", "apfel", 1},
        {"Schuh", "Schuhe", -1},
        {"Café", "CAFÉ", 0},
        {"Cafe\u0301", "caf\u00e9", 0},  // canonically equivalent
        {"Café", "Cafe", 1},             // diacritics still count
        {"é", "f", -1},                  // decomposed order keeps é next to e
        {"Straße", "STRASSE", 0},
        {"ı", "i", 1},
        {"a_b", "aB", -1},  // '_' (0x5F) before 'b' once folded
    };
    for (const auto& c : cases) {
        // The result is exactly -1, 0 or 1, not just a sign, and swapping the arguments negates
        // it.
        EXPECT_EQ(pt::compareCaseInsensitive(c.a, c.b), c.expected) << c.a << " vs " << c.b;
        EXPECT_EQ(pt::compareCaseInsensitive(c.b, c.a), -c.expected) << c.b << " vs " << c.a;
    }
}

TEST(TextCompare, CaseInsensitiveIsAStrictWeakOrdering) {
    // The list mixes spellings that compare equal, such as the three forms of á or ß, ss and SS,
    // with close neighbours such as st and ı. The loops below try all triples, since std::sort and
    // ordered containers have undefined behaviour with a comparator that breaks these rules.
    const std::vector<std::string> texts = {"",  "a", "A", "á", "Á", "a\u0301", "b", "B", "ß", "ss", "SS", "st",
                                            "ı", "i", "I", "İ", "Ω", "ω",       "z", "Z", "_", "1",  "zz", "Zelt"};
    for (const auto& x : texts) {
        EXPECT_FALSE(pt::compareCaseInsensitiveLess(x, x)) << x;
        for (const auto& y : texts) {
            EXPECT_EQ(pt::compareCaseInsensitive(x, y), -pt::compareCaseInsensitive(y, x)) << x << " / " << y;
            for (const auto& z : texts) {
                int xy = pt::compareCaseInsensitive(x, y);
                int yz = pt::compareCaseInsensitive(y, z);
                if (xy < 0 && yz < 0) {
                    EXPECT_LT(pt::compareCaseInsensitive(x, z), 0) << x << " " << y << " " << z;
                }
                // Equivalence has to carry over as well: if ß equals ss and ss equals SS, then ß
                // must equal SS.
                if (xy == 0 && yz == 0) {
                    EXPECT_EQ(pt::compareCaseInsensitive(x, z), 0) << x << " " << y << " " << z;
                }
            }
        }
    }
    // Sorting with the comparator agrees with sorting by the precomputed keys.
    std::vector<std::string> byCompare = texts, byKey = texts;
    // The sort must be stable, as a and A tie and keep their input order. With std::sort the order
    // of ties is unspecified, and the two results could differ although the comparators agree.
    std::stable_sort(byCompare.begin(), byCompare.end(), pt::CaseInsensitiveLess{});
    std::stable_sort(byKey.begin(), byKey.end(), [](const std::string& a, const std::string& b) {
        return pt::caseInsensitiveKey(a) < pt::caseInsensitiveKey(b);
    });
    EXPECT_EQ(byCompare, byKey);
}

TEST(TextCompare, LiteralAndCanonical) {
    EXPECT_TRUE(pt::canonicallyEqual("Cafe\u0301", "Caf\u00e9"));
    EXPECT_FALSE(pt::canonicallyEqual("Cafe", "Caf\u00e9"));
    EXPECT_FALSE(pt::canonicallyEqual("ﬁ", "fi"));  // compatibility, not canonical, equivalence
    // The literal comparison does not normalise, so the two spellings of é that are canonically
    // equal above differ here.
    EXPECT_NE(pt::compareLiteral("Cafe\u0301", "Caf\u00e9"), 0);
    EXPECT_LT(pt::compareLiteral("Z", "a"), 0);
    // In UTF-8 é starts with 0xC3, which is negative as a signed char and would then sort before z
    // (0x7A).
    EXPECT_LT(pt::compareLiteral("z", "\u00e9"), 0);  // code point order, not byte sign
    EXPECT_EQ(pt::toNFD("\u00e9"), "e\u0301");
    EXPECT_EQ(pt::toNFC("e\u0301"), "\u00e9");
}

}  // namespace

namespace {

TEST(TextTrim, WhitespaceAndNewlines) {
    // Trimming goes by whole code points, as several of these blanks take two or three bytes in
    // UTF-8.
    const std::pair<const char*, const char*> cases[] = {
        {"  Zelt \n", "Zelt"},
        {"\u00a0Zelt\u2028", "Zelt"},    // no-break space, line separator
        {"\t\r\n\u0085\u3000", ""},      // tab, CR, LF, NEL, ideographic space
        {"Schlaf sack", "Schlaf sack"},  // inner blanks stay
        {" 😀 ", "😀"},
        {"\u3000日本\u3000", "日本"},
        {"", ""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(pt::trimWhitespaceAndNewlines(in), out) << in;
}

TEST(TextTrim, NonAlphanumerics) {
    // Trimming stops at the first letter or digit from either end, so the hyphen in "a-b" stays,
    // and a text without one becomes empty. Cutting the combining mark would turn é into e.
    const std::pair<const char*, const char*> cases[] = {
        {"...Hallo!!", "Hallo"},  {"«Привет»", "Привет"},
        {"😀abc😀", "abc"},          // emoji are symbols, not letters
        {"(١٢٣)", "١٢٣"},          // Arabic-Indic digits
        {"-e\u0301-", "e\u0301"},  // a trailing combining mark is kept
        {"a-b", "a-b"},           {"---", ""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(pt::trimNonAlphanumerics(in), out) << in;
}

TEST(TextTrim, GivenCharacters) {
    // The string is a set of characters, not a prefix or suffix: its members are removed from both
    // ends in whatever order they occur.
    const std::string nine = "/\\?%*|\"<>";
    EXPECT_EQ(pt::trimCharacters("/?Reise*|", nine), "Reise");
    EXPECT_EQ(pt::trimCharacters("<a/b>", nine), "a/b");
    EXPECT_EQ(pt::trimCharacters("%%%", nine), "");
    EXPECT_EQ(pt::trimCharacters("«x»", "«»"), "x");      // members beyond ASCII
    // « is C2 AB in UTF-8. Matching byte by byte would strip the C2 and leave a broken character
    // behind.
    EXPECT_EQ(pt::trimCharacters("«x»", "\xC2"), "«x»");  // a lone lead byte matches no code point of the text
    EXPECT_EQ(pt::trimCharacters("abc", ""), "abc");
}

TEST(TextCase, LowercasedUsesRootRules) {
    // The last sigma becomes ς and not σ because it ends the word, so the mapping has to look at
    // the neighbouring letters.
    const std::pair<const char*, const char*> cases[] = {
        {"I", "i"},                                                                      // no Turkish dotless mapping
        {"İ", "i\u0307"}, {"ÇORAP", "çorap"}, {"STRASSE", "strasse"}, {"ΟΔΟΣ", "οδος"},  // final sigma
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(pt::lowercased(in), out) << in;
}

TEST(TextCase, LowercasedInLocaleFollowsTheLanguage) {
    struct Case {
        const char* text;
        const char* locale;
        const char* expected;
    };
    // İ becomes a plain i in Turkish, but i plus a combining dot in German, so the same text can
    // have a different length in another locale.
    const Case cases[] = {
        {"IRMAK", "tr_TR", "ırmak"},  // ASCII too: a Turkish capital I has no dot
        {"İPEK", "tr_TR", "ipek"},       {"Iİ", "az_AZ", "ıi"},       {"IRMAK", "en_US", "irmak"},
        {"İPEK", "de_DE", "i\u0307pek"}, {"ÇORAP", "tr_TR", "çorap"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pt::lowercasedInLocale(c.text, c.locale), c.expected) << c.text << " " << c.locale;
}

TEST(TextCase, Capitalized) {
    struct Case {
        const char* text;
        const char* locale;
        const char* expected;
    };
    // The rest of a word is lowered too, so "hELLO" becomes "Hello", and a hyphen starts a new
    // word. In Turkish the capital of i is İ.
    const Case cases[] = {
        {"hello world", "en_US", "Hello World"},
        {"hELLO wORLD", "en_US", "Hello World"},
        {"ärmel und öse", "de_DE", "Ärmel Und Öse"},
        {"istanbul izmir", "tr_TR", "İstanbul İzmir"},
        {"istanbul", "en_US", "Istanbul"},
        {"zelt-hering", "en_US", "Zelt-Hering"},
        {"", "en_US", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(pt::capitalized(c.text, c.locale), c.expected) << c.text << " " << c.locale;
}

TEST(TextUtf8, Validity) {
    // The highest code point U+10FFFF is F4 8F BF BF; F4 90 80 80 would be U+110000, the first
    // value past it.
    const std::pair<const char*, bool> cases[] = {
        {"", true},
        {"abc", true},
        {"\xC3\xA9", true},
        {"\xF0\x9F\x98\x80", true},
        {"\xC3", false},              // truncated
        {"\xC0\xAF", false},          // overlong "/"
        {"\xED\xA0\x80", false},      // surrogate
        {"\xF4\x90\x80\x80", false},  // above U+10FFFF
        {"a\xFF", false},
    };
    for (const auto& [in, valid] : cases) EXPECT_EQ(pt::isValidUtf8(in), valid) << in;
}

}  // namespace
