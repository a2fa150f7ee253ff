#pragma once
// Hexadecimal digits, read in either case and written in upper case.
#include <optional>
#include <string>

namespace plat::support::hex {

// 0-15 for 0-9, a-f and A-F; -1 for any other character.
constexpr int digitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The byte two digits spell ("3F" -> 0x3F); none unless both are hex digits.
constexpr std::optional<unsigned char> byteValue(char high, char low) {
    const int h = digitValue(high), l = digitValue(low);
    if (h < 0 || l < 0) return std::nullopt;
    return static_cast<unsigned char>(h * 16 + l);
}

// `byte` as two upper-case digits appended to `out`.
inline void appendByte(std::string& out, unsigned char byte) {
    constexpr char kDigits[] = "0123456789ABCDEF";
    out += kDigits[byte >> 4];
    out += kDigits[byte & 0xF];
}

}  // namespace plat::support::hex
