#pragma once
// Percent encoding and base64. Texts are UTF-8; byte strings travel in std::string.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace plat::text {

// A set of ASCII characters that percentEncode leaves as they are. Bytes outside ASCII are always encoded.
class AllowedCharacters {
public:
    AllowedCharacters() = default;
    // Every ASCII character of `chars`; other bytes are ignored.
    explicit AllowedCharacters(std::string_view chars) { add(chars); }

    // ASCII letters and digits plus !$&'()*+,-./:;=?@_~ (what may stand unescaped in a URL query).
    static AllowedCharacters urlQueryAllowed();
    // ASCII letters and digits plus !$&'()*+,-./:=@_~ (what may stand unescaped in a URL path).
    static AllowedCharacters urlPathAllowed();

    AllowedCharacters adding(std::string_view chars) const;
    AllowedCharacters removing(std::string_view chars) const;
    bool contains(unsigned char c) const { return c < 128 && ((bits_[c / 64] >> (c % 64)) & 1u) != 0; }

private:
    void add(std::string_view chars);
    uint64_t bits_[2] = {0, 0};
};

// Every byte that is not an allowed ASCII character becomes "%XX" (upper-case hex).
std::string percentEncode(std::string_view text, const AllowedCharacters& allowed);
// Replaces every "%XX"; none for a "%" without two hex digits after it or a result that is not valid UTF-8.
// "+" stays "+".
std::optional<std::string> percentDecode(std::string_view text);

// True for a text with a scheme (a letter, then letters, digits, "+", "-" or "."; then ":") and nothing
// after it that a URL cannot hold (blanks, controls, bytes outside ASCII, "%" without two hex digits).
bool parsesAsURL(std::string_view text);

// Standard base64 (RFC 4648 alphabet) with "=" padding.
std::string base64Encode(std::string_view bytes);
// Strict: none unless the text is padded to a multiple of four with only alphabet characters (no line
// breaks or blanks) and unused trailing bits are zero. The empty text decodes to no bytes.
std::optional<std::string> base64Decode(std::string_view text);

}  // namespace plat::text
