#pragma once
// Percent escapes ("%XX") over bytes; whether the result must be UTF-8 is the caller's rule.
#include <optional>
#include <string>
#include <string_view>

#include "platform/support/hex.h"

namespace plat::support::percent {

// Every "%XX" replaced by its byte; none for a "%" without two hex digits after it.
std::optional<std::string> decode(std::string_view text);

// The same, but a "%" without two hex digits after it stays as it is (links typed by hand).
std::string decodeKeepingMalformed(std::string_view text);

// Every byte for which keep(byte) is false written as "%XX" with upper-case digits.
template <typename Keep>
std::string encode(std::string_view text, Keep keep) {
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (keep(c)) {
            out += ch;
        } else {
            out += '%';
            hex::appendByte(out, c);
        }
    }
    return out;
}

}  // namespace plat::support::percent
