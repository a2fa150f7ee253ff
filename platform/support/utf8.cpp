/*
 * Reads UTF-8 one sequence at a time. decodeAt() does the checking, and validation and UTF-16
 * counting both step through the text by the length it reports, which is at least one, so their
 * loops end.
 */
#include "platform/support/utf8.h"

namespace plat::support::utf8 {

namespace {

struct LeadByte {
    std::size_t length;        // 0: no sequence starts with this byte
    unsigned char secondLow;   // the second byte's range narrows to rule out overlong forms,
    unsigned char secondHigh;  // surrogates and code points above U+10FFFF
};

// Continuation bytes, 0xC0, 0xC1 and anything from 0xF5 up start no sequence. 0xED must be tested
// before the range 0xE1 to 0xEF that contains it.
LeadByte leadByte(unsigned char b) {
    if (b >= 0xC2 && b <= 0xDF) return {2, 0x80, 0xBF};
    if (b == 0xE0) return {3, 0xA0, 0xBF};
    if (b == 0xED) return {3, 0x80, 0x9F};
    if (b >= 0xE1 && b <= 0xEF) return {3, 0x80, 0xBF};
    if (b == 0xF0) return {4, 0x90, 0xBF};
    if (b == 0xF4) return {4, 0x80, 0x8F};
    if (b >= 0xF1 && b <= 0xF3) return {4, 0x80, 0xBF};
    return {0, 0, 0};
}

}  // namespace

Decoded decodeAt(std::string_view text, std::size_t at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x80) return {lead, 1, true};
    const LeadByte form = leadByte(lead);
    if (form.length == 0) return {kReplacementCharacter, 1, false};
    // Keeps the payload bits of the lead byte: 5, 4 or 3 for lengths 2, 3 and 4. E2 82 AC builds
    // up as 0x2, 0x82, 0x20AC.
    char32_t cp = lead & (0x7F >> form.length);
    for (std::size_t k = 1; k < form.length; ++k) {
        if (at + k >= text.size()) return {kReplacementCharacter, k, false};
        const auto b = static_cast<unsigned char>(text[at + k]);
        const unsigned char low = k == 1 ? form.secondLow : 0x80;
        const unsigned char high = k == 1 ? form.secondHigh : 0xBF;
        // The byte that does not fit is left for the next call: E2 82 41 gives one U+FFFD of
        // length 2, then "A".
        if (b < low || b > high) return {kReplacementCharacter, k, false};
        cp = cp << 6 | (b & 0x3F);
    }
    return {cp, form.length, true};
}

bool isValid(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            ++i;
            continue;
        }
        Decoded d = decodeAt(text, i);
        if (!d.wellFormed) return false;
        i += d.length;
    }
    return true;
}

std::size_t utf16Length(std::string_view text) {
    std::size_t units = 0;
    for (std::size_t i = 0; i < text.size();) units += decode(text, i) >= 0x10000 ? 2 : 1;
    return units;
}

}  // namespace plat::support::utf8
