/*
 * Decodes percent escapes in one pass shared by a strict and a lenient form, which differ only in
 * what a malformed escape does. A "+" is left as it is.
 */
#include "platform/support/percent.h"

namespace plat::support::percent {

namespace {

// Decodes into `out`; false at the first malformed escape unless it is to be kept.
bool decodeInto(std::string_view text, bool keepMalformed, std::string& out) {
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%') {
            if (i + 2 < text.size()) {
                if (auto byte = hex::byteValue(text[i + 1], text[i + 2])) {
                    out += static_cast<char>(*byte);
                    i += 2;
                    continue;
                }
            }
            // When kept, only the "%" is copied and reading goes on right after it, so "%%41"
            // becomes "%A".
            if (!keepMalformed) return false;
        }
        out += text[i];
    }
    return true;
}

}  // namespace

std::optional<std::string> decode(std::string_view text) {
    std::string out;
    if (!decodeInto(text, false, out)) return std::nullopt;
    return out;
}

std::string decodeKeepingMalformed(std::string_view text) {
    std::string out;
    // The result needs no check: with keepMalformed set it is always true.
    decodeInto(text, true, out);
    return out;
}

}  // namespace plat::support::percent
