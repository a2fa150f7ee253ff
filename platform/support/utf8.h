#pragma once
// UTF-8 over plain bytes: one decoder, one validator, one UTF-16 count for the whole code base.
#include <cstddef>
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

// Well-formed UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF, no truncated sequence.
bool isValid(std::string_view text);

// The UTF-16 code units of the text as decode reads it (ill-formed bytes as U+FFFD, one unit each).
std::size_t utf16Length(std::string_view text);

}  // namespace plat::support::utf8
