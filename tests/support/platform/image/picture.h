#pragma once
// Small real pictures for tests of photos: the importers store only bytes that decode as a picture.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/image/image.h"

namespace testing_support {

// A 2x2 PNG of one grey; each shade gives other bytes.
inline std::vector<std::uint8_t> pngPicture(std::uint8_t shade) {
    plat::image::Bitmap bitmap;
    bitmap.width = 2;
    bitmap.height = 2;
    bitmap.rgba.assign(2 * 2 * 4, shade);
    for (std::size_t i = 3; i < bitmap.rgba.size(); i += 4) bitmap.rgba[i] = 255;
    return plat::image::encodePNG(bitmap);
}

// The same as text, for tests that compare photos as text.
inline std::string pngPictureText(std::uint8_t shade) {
    const std::vector<std::uint8_t> bytes = pngPicture(shade);
    return std::string(bytes.begin(), bytes.end());
}

}  // namespace testing_support
