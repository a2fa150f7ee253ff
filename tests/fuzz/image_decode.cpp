// The JPEG/PNG decoder with its pixel cap, and the header probe.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/image/image.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::uint8_t> bytes(data, data + size);
    (void)plat::image::probeSize(bytes);
    std::string error;
    auto image = plat::image::decode(bytes, &error);
    if (image) {
        if (!image->valid()) __builtin_trap();
        // Widened before multiplying, since 65536 x 65536 would wrap to 0 in 32 unsigned bits and
        // slip under the cap.
        if (static_cast<std::uint64_t>(image->width) * static_cast<std::uint64_t>(image->height) >
            plat::image::maxPixels())
            __builtin_trap();
    } else if (error.empty()) {
        // A refused input must leave its reason in error; neither image nor message counts as a
        // failure.
        __builtin_trap();
    }
    return 0;
}
