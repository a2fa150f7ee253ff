#pragma once
// gzip (RFC 1952) through zlib, for the compressed list archives.
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "platform/coding/coding.h"

namespace plat::coding {

// The two magic bytes 1F 8B.
bool isGzip(std::span<const std::uint8_t> bytes);

// Nothing (and `error` set) only when zlib fails.
std::optional<Bytes> gzipCompress(std::span<const std::uint8_t> bytes, std::string* error = nullptr);

// One gzip member, inflated until its end. Gives nothing (and `error` set) for input that is no
// gzip, is damaged or truncated, has bytes after the member, or would inflate beyond `maxBytes`:
// inflating stops at the cap, so a small bomb never takes more than `maxBytes` of memory.
std::optional<Bytes> gzipDecompress(std::span<const std::uint8_t> bytes, std::size_t maxBytes,
                                    std::string* error = nullptr);

// Whether the gzip member inflates to more than `maxBytes`, found by inflating into a small buffer
// that is thrown away (no memory beyond a constant); false for data that is no gzip or damaged.
bool gzipInflatesBeyond(std::span<const std::uint8_t> bytes, std::size_t maxBytes);

}  // namespace plat::coding
