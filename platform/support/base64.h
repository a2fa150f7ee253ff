#pragma once
// Standard base64 (RFC 4648 alphabet, "=" padding) over bytes held in std::string.
#include <optional>
#include <string>
#include <string_view>

namespace plat::support::base64 {

std::string encode(std::string_view bytes);

// The bits the padding leaves unused in the last group: RFC 4648 makes them zero, so that every byte
// string has exactly one encoding; a reader of files others may have written can let them pass.
enum class PaddingBits { MustBeZero, Ignored };

// None for a length that is not a multiple of four, a character outside the alphabet, or a "=" anywhere
// but the last one or two places.
std::optional<std::string> decode(std::string_view text, PaddingBits paddingBits = PaddingBits::MustBeZero);

}  // namespace plat::support::base64
