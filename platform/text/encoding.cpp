/*
 * Escapes text for URLs, checks the shape of a URL and passes base64 on to the support code. An
 * AllowedCharacters set is a bitmap of the 128 ASCII characters; adding and removing work on
 * copies, so a preset can be adapted without changing it. percentEncode asks the set about one
 * byte at a time.
 */
#include "platform/text/encoding.h"

#include "platform/support/base64.h"
#include "platform/support/hex.h"
#include "platform/support/percent.h"
#include "platform/text/text.h"

namespace plat::text {
namespace {

constexpr std::string_view kAlphanumerics = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

}  // namespace

void AllowedCharacters::add(std::string_view chars) {
    for (char ch : chars) {
        auto c = static_cast<unsigned char>(ch);
        // 'A' is 65, so it sets bit 1 of bits_[1]. Bytes from 128 up would index past the two
        // words.
        if (c < 128) bits_[c / 64] |= uint64_t{1} << (c % 64);
    }
}

AllowedCharacters AllowedCharacters::urlQueryAllowed() {
    // "&", "=" and "+" stay unescaped, which suits a whole query; for a single value take them out
    // with removing().
    return AllowedCharacters(kAlphanumerics).adding("!$&'()*+,-./:;=?@_~");
}

AllowedCharacters AllowedCharacters::urlPathAllowed() {
    return AllowedCharacters(kAlphanumerics).adding("!$&'()*+,-./:=@_~");
}

AllowedCharacters AllowedCharacters::adding(std::string_view chars) const {
    AllowedCharacters out = *this;
    out.add(chars);
    return out;
}

AllowedCharacters AllowedCharacters::removing(std::string_view chars) const {
    AllowedCharacters out = *this;
    for (char ch : chars) {
        auto c = static_cast<unsigned char>(ch);
        if (c < 128) out.bits_[c / 64] &= ~(uint64_t{1} << (c % 64));
    }
    return out;
}

std::string percentEncode(std::string_view text, const AllowedCharacters& allowed) {
    return support::percent::encode(text, [&](unsigned char c) { return allowed.contains(c); });
}

std::optional<std::string> percentDecode(std::string_view text) {
    auto out = support::percent::decode(text);
    // Correct escapes can still give broken text: "%FF" decodes to a byte that UTF-8 never uses.
    if (!out || !isValidUtf8(*out)) return std::nullopt;
    return out;
}

std::string base64Encode(std::string_view bytes) { return support::base64::encode(bytes); }

std::optional<std::string> base64Decode(std::string_view text) { return support::base64::decode(text); }

bool parsesAsURL(std::string_view text) {
    std::size_t colon = text.find(':');
    // Also rules out the empty text before text[0] is read.
    if (colon == 0 || colon == std::string_view::npos) return false;
    auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (!letter(text[0])) return false;
    for (std::size_t i = 1; i < colon; ++i) {
        char c = text[i];
        if (!letter(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return false;
    }
    static constexpr std::string_view kNever = " \"<>\\^`{|}";
    for (std::size_t i = colon + 1; i < text.size(); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c <= 0x20 || c >= 0x7F || kNever.find(static_cast<char>(c)) != std::string_view::npos) return false;
        // The length test comes first and keeps the reads in bounds: in "a:%4" the "%" is at 2,
        // and 2 + 2 reaches the size of 4.
        if (c == '%' && (i + 2 >= text.size() || !plat::support::hex::byteValue(text[i + 1], text[i + 2])))
            return false;
    }
    return true;
}

}  // namespace plat::text
