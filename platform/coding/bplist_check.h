#pragma once
// Checks the structure of a binary property list before libplist sees it. libplist trusts more
// than it should: it copies an object once per reference (a few bytes of shared arrays expand to
// billions of nodes), recurses once per nesting level, and older releases read past buffers on
// damaged input. Only bytes that pass this check are handed over.
#include <cstdint>
#include <span>
#include <string>

#include "platform/coding/coding.h"

namespace plat::coding::detail {

// Deepest nesting of arrays and dictionaries accepted; keyed archives need five levels.
inline constexpr unsigned kMaxPlistDepth = 32;

// Values a property list may expand to per byte of its data. Writers share texts and numbers (one
// value per reference, and a reference takes at least a byte) but not whole collections, so a list
// beyond this is a bomb of shared collections: a few hundred bytes would otherwise build millions.
inline constexpr std::uint64_t kMaxValuesPerByte = 4;

// True when the bytes are a "bplist00" whose trailer, offset table and every object reachable
// from the top object are in bounds and well formed (known markers, string keys, 1- to 4-byte
// UIDs, ASCII strings without high bytes), without reference cycles, no deeper than kMaxPlistDepth
// and expanding to at most limits.maxNodes values, and to no more than kMaxValuesPerByte per byte.
// Otherwise false with `error` set.
bool checkBinaryPlist(std::span<const std::uint8_t> bytes, const Limits& limits, std::string* error);

}  // namespace plat::coding::detail
