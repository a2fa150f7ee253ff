/*
 * Compares, folds, normalises, trims and case-maps UTF-8 text. Many of the functions test for pure
 * ASCII first and then work byte by byte; other text goes through ICU's UTF-16 strings and back.
 * The caseless functions build on caselessNFD, so keys, order and folding agree with each other,
 * and the trimming functions hand a predicate to trimWhere. The only lasting state is the pair of
 * normaliser pointers, each looked up once.
 */
#include "platform/text/text.h"

#include <algorithm>
#include <vector>

#include <unicode/brkiter.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>

#include "platform/support/utf8.h"
#include "platform/text/icu_util.h"

namespace plat::text {
namespace {

using detail::fromUtf8;
using detail::toUtf8;

bool isAscii(std::string_view s) {
    // Where char is signed, bytes from 0x80 up are negative and would pass the test without the
    // cast.
    return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string asciiLowered(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = asciiLower(c);
    return out;
}

int sign(int v) { return (v > 0) - (v < 0); }

// ICU hands out process-wide singletons; they only fail when the ICU data is missing, and then the
// text passes through unnormalised rather than being lost.
const icu::Normalizer2* nfd() {
    // Runs at the first call, and later calls reuse the answer; a failed lookup is kept as null as
    // well.
    static const icu::Normalizer2* n = [] {
        UErrorCode status = U_ZERO_ERROR;
        const icu::Normalizer2* instance = icu::Normalizer2::getNFDInstance(status);
        return U_SUCCESS(status) ? instance : nullptr;
    }();
    return n;
}

const icu::Normalizer2* nfc() {
    static const icu::Normalizer2* n = [] {
        UErrorCode status = U_ZERO_ERROR;
        const icu::Normalizer2* instance = icu::Normalizer2::getNFCInstance(status);
        return U_SUCCESS(status) ? instance : nullptr;
    }();
    return n;
}

icu::UnicodeString normalized(const icu::Normalizer2* normalizer, const icu::UnicodeString& text) {
    if (!normalizer) return text;
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString out = normalizer->normalize(text, status);
    return U_SUCCESS(status) ? out : text;
}

// Canonical caseless form: NFD(fold(NFD(text))).
icu::UnicodeString caselessNFD(std::string_view text) {
    icu::UnicodeString u = normalized(nfd(), fromUtf8(text));
    u.foldCase(U_FOLD_CASE_DEFAULT);
    // Folding can leave characters that are not decomposed, so a second pass is needed for
    // canonically equal texts to end up with the same units.
    return normalized(nfd(), u);
}

// Code points of a UTF-8 text with their byte ranges; ill-formed bytes read as U+FFFD.
struct CodePoint {
    UChar32 c;
    std::size_t begin;
    std::size_t end;
};

std::vector<CodePoint> codePoints(std::string_view s) {
    std::vector<CodePoint> out;
    for (std::size_t i = 0; i < s.size();) {
        const std::size_t start = i;
        // decode moves i past what it read, which is what advances the loop; start and i then
        // bound the bytes of this code point.
        const char32_t c = support::utf8::decode(s, i);
        out.push_back({static_cast<UChar32>(c), start, i});
    }
    return out;
}

template <typename Pred>
std::string trimWhere(std::string_view text, Pred shouldTrim) {
    if (text.empty()) return {};
    std::vector<CodePoint> cps = codePoints(text);
    std::size_t first = 0;
    while (first < cps.size() && shouldTrim(cps[first].c)) ++first;
    // Everything was trimmed. Past this line at least one code point stays, so cps[last - 1] below
    // is valid.
    if (first == cps.size()) return {};
    std::size_t last = cps.size();
    while (last > first && shouldTrim(cps[last - 1].c)) --last;
    // Cuts the bytes out of the original text, so what stands between the ends is not re-encoded.
    // Trimming blanks from " é " (20 C3 A9 20) keeps code point 1, bytes 1 up to 3.
    return std::string(text.substr(cps[first].begin, cps[last - 1].end - cps[first].begin));
}

}  // namespace

std::string foldForComparison(std::string_view text) {
    if (isAscii(text)) return asciiLowered(text);
    icu::UnicodeString folded = caselessNFD(text);
    icu::UnicodeString stripped;
    for (int32_t i = 0; i < folded.length();) {
        UChar32 c = folded.char32At(i);
        // Works because caselessNFD has split the letters from their marks: "é" arrives as "e" and
        // U+0301, and the mark is dropped here. Spacing and enclosing marks stay.
        if (u_charType(c) != U_NON_SPACING_MARK) stripped.append(c);
        // Code points above U+FFFF take two UTF-16 units.
        i += U16_LENGTH(c);
    }
    return toUtf8(normalized(nfc(), stripped));
}

bool equalsIgnoringCaseAndDiacritics(std::string_view a, std::string_view b) {
    if (isAscii(a) && isAscii(b)) {
        // Lengths decide only while both texts are ASCII. In the general case they may differ
        // between equal texts, as with "ß" and "ss".
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (asciiLower(a[i]) != asciiLower(b[i])) return false;
        return true;
    }
    return foldForComparison(a) == foldForComparison(b);
}

std::string caseInsensitiveKey(std::string_view text) {
    // ASCII is already decomposed and folds to its lower case, so this short way gives the same
    // bytes as the long one and keys from both can be compared.
    if (isAscii(text)) return asciiLowered(text);
    return toUtf8(caselessNFD(text));
}

int compareCaseInsensitive(std::string_view a, std::string_view b) {
    if (isAscii(a) && isAscii(b)) {
        std::size_t n = std::min(a.size(), b.size());
        for (std::size_t i = 0; i < n; ++i) {
            auto ca = static_cast<unsigned char>(asciiLower(a[i]));
            auto cb = static_cast<unsigned char>(asciiLower(b[i]));
            if (ca != cb) return ca < cb ? -1 : 1;
        }
        // One text begins with the other, and the shorter goes first: "Sock" against "socks" gives
        // -1.
        return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
    }
    return sign(caseInsensitiveKey(a).compare(caseInsensitiveKey(b)));
}

int compareLiteral(std::string_view a, std::string_view b) {
    // UTF-8 byte order is code point order; std::string_view compares as unsigned char.
    return sign(a.compare(b));
}

bool canonicallyEqual(std::string_view a, std::string_view b) {
    if (a == b) return true;
    // ASCII text is its own NFC form, so two different ASCII texts cannot be equal.
    if (isAscii(a) && isAscii(b)) return false;
    return toNFC(a) == toNFC(b);
}

std::string toNFC(std::string_view text) {
    if (isAscii(text)) return std::string(text);
    return toUtf8(normalized(nfc(), fromUtf8(text)));
}

std::string toNFD(std::string_view text) {
    if (isAscii(text)) return std::string(text);
    return toUtf8(normalized(nfd(), fromUtf8(text)));
}

std::string trimWhitespaceAndNewlines(std::string_view text) {
    return trimWhere(text, [](UChar32 c) { return u_isUWhiteSpace(c) != 0; });
}

std::string trimNonAlphanumerics(std::string_view text) {
    // The mask has one bit set, that of c's general category. Punctuation, symbols, blanks and
    // controls go from the ends but stay inside: "(No. 5!)" becomes "No. 5".
    return trimWhere(text,
                     [](UChar32 c) { return (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) == 0; });
}

std::string trimCharacters(std::string_view text, std::string_view set) {
    std::vector<UChar32> members;
    for (const CodePoint& cp : codePoints(set)) members.push_back(cp.c);
    // binary_search needs the sorted order; a member listed twice does no harm. An empty set trims
    // nothing.
    std::sort(members.begin(), members.end());
    return trimWhere(text, [&](UChar32 c) { return std::binary_search(members.begin(), members.end(), c); });
}

std::string lowercased(std::string_view text) {
    if (isAscii(text)) return asciiLowered(text);
    icu::UnicodeString u = fromUtf8(text);
    // The root locale keeps the result the same whatever the current locale is.
    u.toLower(icu::Locale::getRoot());
    return toUtf8(u);
}

std::string lowercasedInLocale(std::string_view text, std::string_view localeId) {
    const icu::Locale locale = detail::icuLocale(localeId);
    // Points into locale, which has to outlive this view.
    const std::string_view language = locale.getLanguage();
    // Only these languages map ASCII letters otherwise than the root locale does.
    const bool asciiAsRoot = language != "tr" && language != "az" && language != "lt";
    if (asciiAsRoot && isAscii(text)) return asciiLowered(text);
    icu::UnicodeString u = fromUtf8(text);
    u.toLower(locale);
    return toUtf8(u);
}

std::string capitalized(std::string_view text, std::string_view localeId) {
    icu::UnicodeString u = fromUtf8(text);
    // A null break iterator makes ICU use the locale's word breaks.
    u.toTitle(nullptr, detail::icuLocale(localeId));
    return toUtf8(u);
}

bool isValidUtf8(std::string_view bytes) { return support::utf8::isValid(bytes); }

}  // namespace plat::text
