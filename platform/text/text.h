#pragma once
// Unicode text helpers over UTF-8 std::string: comparison without locale collation, folding,
// normalisation, trimming and case mapping. ICU stays inside the .cpp files.
// Invalid UTF-8 in an input is read as U+FFFD wherever a function needs code points.
#include <string>
#include <string_view>

namespace plat::text {

// --- Equality and order -------------------------------------------------------------------------

// Full case folding, canonical decomposition, non-spacing marks (Mn) removed, recomposed to NFC.
// Not locale collation: dotless ı stays distinct from i; "Café" and "cafe" fold alike; "ß" folds to "ss".
std::string foldForComparison(std::string_view text);
// foldForComparison(a) == foldForComparison(b).
bool equalsIgnoringCaseAndDiacritics(std::string_view a, std::string_view b);

// The sort key behind compareCaseInsensitive: case folded, canonically decomposed (NFD). Comparing two
// keys byte by byte (UTF-8 byte order is code point order) gives compareCaseInsensitive; callers that
// sort many texts compute the keys once.
std::string caseInsensitiveKey(std::string_view text);
// Case-insensitive order without locale: code point order of caseInsensitiveKey. Returns <0, 0 or >0.
// Texts that differ only in case, or in composed/decomposed form, compare 0 ("socks" vs "Socks"); the
// empty text is before every other text. A strict weak ordering.
int compareCaseInsensitive(std::string_view a, std::string_view b);
inline bool compareCaseInsensitiveLess(std::string_view a, std::string_view b) {
    return compareCaseInsensitive(a, b) < 0;
}
// Comparator for ordered containers and std::sort.
struct CaseInsensitiveLess {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const { return compareCaseInsensitive(a, b) < 0; }
};

// Code point order of the texts as given (no folding, no normalisation). Returns <0, 0 or >0.
int compareLiteral(std::string_view a, std::string_view b);
// True when both texts have the same NFC form ("é" precomposed equals "e" + U+0301).
bool canonicallyEqual(std::string_view a, std::string_view b);
// Canonical composition (NFC) and decomposition (NFD).
std::string toNFC(std::string_view text);
std::string toNFD(std::string_view text);

// --- Trimming ---------------------------------------------------------------------------------------

// Removes code points with the Unicode White_Space property (blanks, tabs, line breaks, U+00A0,
// U+2028, ...) from both ends.
std::string trimWhitespaceAndNewlines(std::string_view text);
// Removes from both ends every code point that is not a letter (L*), mark (M*) or number (N*) of any script.
std::string trimNonAlphanumerics(std::string_view text);
// Removes from both ends every code point that occurs in `set` (itself UTF-8 text; each of its code
// points is a member).
std::string trimCharacters(std::string_view text, std::string_view set);

// --- Case ---------------------------------------------------------------------------------------------

// Full lower-case mapping of the root locale (no Turkish or Lithuanian rules).
std::string lowercased(std::string_view text);
// Full lower-case mapping with the rules of `localeId` (an empty identifier means the current locale):
// under Turkish or Azerbaijani "I" becomes dotless "ı" and "İ" becomes "i".
std::string lowercasedInLocale(std::string_view text, std::string_view localeId = {});
// Every word begins upper case (title case), the rest lower case, with the word breaks and case rules
// of `localeId` (an ICU or BCP 47 identifier); an empty identifier means the current locale.
std::string capitalized(std::string_view text, std::string_view localeId = {});

// --- UTF-8 ----------------------------------------------------------------------------------------------

// Well-formed UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF, no truncated sequence.
bool isValidUtf8(std::string_view bytes);

}  // namespace plat::text
