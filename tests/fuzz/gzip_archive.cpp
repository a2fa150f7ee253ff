// gzip inflation with its cap, and the compressed archives read behind it: the bytes are inflated
// under a small cap, and a keyed archive opened from them with a small archive limit.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "platform/coding/decoder.h"
#include "platform/coding/gzip.h"

namespace {

constexpr std::size_t kCap = std::size_t{1} << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::span<const std::uint8_t> bytes(data, size);
    std::string error;
    auto inflated = plat::coding::gzipDecompress(bytes, kCap, &error);
    if (inflated && inflated->size() > kCap) __builtin_trap();
    if (inflated) {
        // What came out must go back in and out unchanged.
        auto again = plat::coding::gzipCompress(*inflated);
        if (!again) __builtin_trap();
        auto back = plat::coding::gzipDecompress(*again, kCap);
        if (!back || *back != *inflated) __builtin_trap();
    }

    plat::coding::Limits limits;
    limits.maxCompressedBytes = kCap;
    limits.maxArchiveBytes = kCap;
    plat::coding::Decoder decoder = plat::coding::Decoder::fromGzipData(bytes, {}, limits);
    if (decoder.ok()) {
        (void)decoder.decodeInteger("listsCount");
        (void)decoder.decodeValue("listsImages");
        (void)decoder.decodeValue("listsData");
    }
    return 0;
}
