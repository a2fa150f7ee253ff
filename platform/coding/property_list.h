#pragma once
// Plain binary property lists ("bplist00" without a keyed archive around it): the messages that
// the app, the widget and the watch pass to each other. Dictionaries with text keys, arrays,
// texts, integers, reals, Booleans, dates and data. A Boolean stays a Boolean and a real stays a
// real on the way through, so a reader can tell true from 1 and 16.0 from 16.
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "platform/coding/coding.h"

namespace plat::coding {

// Deepest nesting written or read: a text counts one level, an array holding it two.
inline constexpr unsigned kMaxPropertyListDepth = 32;

// The binary form of `value`; empty (and `error` set) when it holds anything a property list cannot:
// a null (also inside a collection), a set, an archived object, a key that is not a text, a text
// with NUL or not UTF-8, nesting deeper than kMaxPropertyListDepth, or a date that libplist would
// bend: more than 68 years (2^31 s) away from 2001 or within the last second before it.
// Dates keep microseconds.
Bytes writePropertyList(const ArchiveValue& value, std::string* error = nullptr);

// The value of a binary property list. Nothing (and `error` set) for bytes larger than
// limits.maxArchiveBytes, bytes that fail the structure check (truncated, a bomb of shared
// collections, nested too deeply, more than limits.maxNodes values), or that hold a value outside
// the kinds above (UIDs, integers of 16 bytes, texts that are not UTF-8, dates the writer refuses).
// A date's microseconds may come out one lower (libplist cuts them off).
std::optional<ArchiveValue> readPropertyList(std::span<const std::uint8_t> bytes, const Limits& limits = {},
                                             std::string* error = nullptr);

}  // namespace plat::coding
