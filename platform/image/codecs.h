#pragma once

// Internal to plat_image: the JPEG and PNG codecs behind image.h. Library headers stay in the .cpp files.

#include "platform/image/image.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace plat::image::detail {

bool readJpegSize(const uint8_t* data, size_t size, int& width, int& height, std::string& error);
bool decodeJpeg(const uint8_t* data, size_t size, uint64_t maxPixels, Bitmap& out, std::string& error);
// quality on libjpeg's 0..100 scale.
bool encodeJpeg(const Bitmap& image, int quality, std::vector<uint8_t>& out, std::string& error);

bool readPngSize(const uint8_t* data, size_t size, int& width, int& height, std::string& error);
bool decodePng(const uint8_t* data, size_t size, uint64_t maxPixels, Bitmap& out, std::string& error);
bool encodePng(const Bitmap& image, std::vector<uint8_t>& out, std::string& error);

// Resizes `pixels` to `bytes` and returns its storage, or null when memory runs out. Never throws, so the codecs
// can call it between setjmp and longjmp.
uint8_t* allocatePixels(void* pixels, size_t bytes) noexcept;

}  // namespace plat::image::detail
