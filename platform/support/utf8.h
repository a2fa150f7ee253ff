#pragma once
// UTF-8 over plain bytes: one decoder, one encoder, one validator, one UTF-16 count for the whole code
// base.
#include <cstddef>
#include <string>
#include <string_view>

namespace plat::support::utf8 {

inline constexpr char32_t kReplacementCharacter = 0xFFFD;

struct Decoded {
    char32_t codePoint;  // U+FFFD when the bytes are ill-formed
    std::size_t length;  // bytes read, at least one
    bool wellFormed;
};

// The code point that starts at byte `at` (< text.size()). Ill-formed bytes read as one U+FFFD per
// maximal subpart (the longest start of a well-formed sequence, else one byte), as ICU and the WHATWG
// decoder do: overlong forms, surrogates and anything above U+10FFFF are never read as characters.
Decoded decodeAt(std::string_view text, std::size_t at);

// The code point at `i`, moving `i` past it; U+FFFD for ill-formed bytes as decodeAt reads them.
inline char32_t decode(std::string_view text, std::size_t& i) {
    Decoded d = decodeAt(text, i);
    i += d.length;
    return d.codePoint;
}

// Appends the UTF-8 form of `c` (one to four bytes, the shortest). A surrogate (U+D800..U+DFFF) or
// anything above U+10FFFF is no character and goes out as U+FFFD, so the result is always well-formed.
inline void append(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        if (c >= 0xD800 && c <= 0xDFFF) c = kReplacementCharacter;
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c <= 0x10FFFF) {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        append(out, kReplacementCharacter);
    }
}

// Well-formed UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF, no truncated sequence.
bool isValid(std::string_view text);

// The UTF-16 code units of the text as decode reads it (ill-formed bytes as U+FFFD, one unit each).
std::size_t utf16Length(std::string_view text);

}  // namespace plat::support::utf8
