/*
 * Turns bytes into base64 text and back by way of a 24-bit number: three bytes on one side, four
 * 6-bit digits on the other. Both directions treat the padded last group apart.
 */
#include "platform/support/base64.h"

#include <cstdint>

namespace plat::support::base64 {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int digitValue(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

}  // namespace

std::string encode(std::string_view bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    // Goes through unsigned char, since a negative char would spread its sign bits over the
    // neighbouring bytes.
    auto byte = [&](std::size_t k) { return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[k])); };
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t v = byte(i) << 16 | byte(i + 1) << 8 | byte(i + 2);
        // "Man" is 0x4D616E, which splits into 19, 22, 5, 46 and gives "TWFu".
        for (int shift = 18; shift >= 0; shift -= 6) out += kAlphabet[v >> shift & 63];
    }
    const std::size_t rest = bytes.size() - i;
    if (rest > 0) {
        // The missing bytes count as zero: "M" alone is 0x4D0000, digits 19 and 16, so "TQ==".
        const std::uint32_t v = byte(i) << 16 | (rest == 2 ? byte(i + 1) << 8 : 0);
        out += kAlphabet[v >> 18 & 63];
        out += kAlphabet[v >> 12 & 63];
        out += rest == 2 ? kAlphabet[v >> 6 & 63] : '=';
        out += '=';
    }
    return out;
}

std::optional<std::string> decode(std::string_view text, PaddingBits paddingBits) {
    if (text.size() % 4 != 0) return std::nullopt;
    std::string out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        int pad = 0;
        // A "=" not counted here reaches digitValue() and fails, as in "A===", where pad is 2 and
        // the second place is no digit.
        if (last && text[i + 3] == '=') pad = text[i + 2] == '=' ? 2 : 1;
        std::uint32_t v = 0;
        for (int k = 0; k < 4 - pad; ++k) {
            const int d = digitValue(text[i + k]);
            if (d < 0) return std::nullopt;  // also a "=" anywhere but the end
            v = v << 6 | static_cast<std::uint32_t>(d);
        }
        // Moves a short group up to its place in the 24 bits: "TQ==" gives 0x4D0, then 0x4D0000.
        // "TR==" gives 0x4D1000, whose low 16 bits are not zero, so it is refused unless those
        // bits are ignored.
        v <<= 6 * pad;
        const std::uint32_t unused = pad == 1 ? 0xFF : pad == 2 ? 0xFFFF : 0;
        if (paddingBits == PaddingBits::MustBeZero && (v & unused) != 0) return std::nullopt;
        out += static_cast<char>(v >> 16 & 0xFF);
        if (pad < 2) out += static_cast<char>(v >> 8 & 0xFF);
        if (pad < 1) out += static_cast<char>(v & 0xFF);
    }
    return out;
}

}  // namespace plat::support::base64
