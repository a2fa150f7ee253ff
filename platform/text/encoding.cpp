#include "platform/text/encoding.h"

#include "platform/support/base64.h"
#include "platform/support/percent.h"
#include "platform/text/text.h"

namespace plat::text {
namespace {

constexpr std::string_view kAlphanumerics = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

} // namespace

void AllowedCharacters::add(std::string_view chars) {
    for (char ch : chars) {
        auto c = static_cast<unsigned char>(ch);
        if (c < 128) bits_[c / 64] |= uint64_t{1} << (c % 64);
    }
}

AllowedCharacters AllowedCharacters::urlQueryAllowed() {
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
    if (!out || !isValidUtf8(*out)) return std::nullopt;
    return out;
}

std::string base64Encode(std::string_view bytes) { return support::base64::encode(bytes); }

std::optional<std::string> base64Decode(std::string_view text) { return support::base64::decode(text); }

} // namespace plat::text
