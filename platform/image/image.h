#pragma once

// Photos: decoding JPEG/PNG bytes, re-encoding, resizing and cropping.
// Every function is safe to call from any thread; none keeps state besides the pixel limit.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace plat::image {

// A picture in memory: 8-bit RGBA, rows top to bottom without padding, alpha NOT premultiplied.
// `scale` is pixels per point; the logical size is pointWidth() x pointHeight().
struct Bitmap {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;
    double scale = 1;

    // Positive size and exactly width * height * 4 bytes of pixels.
    bool valid() const;
    double pointWidth() const { return scale > 0 ? width / scale : width; }
    double pointHeight() const { return scale > 0 ? height / scale : height; }
};

// A rectangle in pixels.
struct Rect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// Pictures with more pixels than this are refused by decode() (checked from the header, before any pixel memory
// is taken) and by resized(). Process-wide; 0 refuses everything.
inline constexpr uint64_t kDefaultMaxPixels = 40'000'000;
void setMaxPixels(uint64_t pixels);
uint64_t maxPixels();

// Width and height from the header of JPEG or PNG bytes, without decoding pixels; none for anything else.
std::optional<std::pair<int, int>> probeSize(const std::vector<uint8_t>& bytes);

// JPEG or PNG (told apart by their signatures) to RGBA at scale 1. Truncated, corrupt, unknown or too large data
// gives none and, when `error` is given, a message. EXIF orientation is not applied.
std::optional<Bitmap> decode(const std::vector<uint8_t>& bytes, std::string* error = nullptr);

// Baseline JPEG; quality 0..1 (clamped, maps to the usual 0..100 scale). Alpha is dropped by drawing the picture
// over white. Empty on failure or for an invalid image.
std::vector<uint8_t> encodeJPEG(const Bitmap& image, double quality, std::string* error = nullptr);

// 8-bit RGBA PNG. Empty on failure or for an invalid image.
std::vector<uint8_t> encodePNG(const Bitmap& image, std::string* error = nullptr);

// A copy exactly `newWidth` pixels wide, the height scaled by the same factor (rounded, at least 1), scale 1.
// Area averaging when shrinking, bilinear when enlarging, alpha-correct. A width of 0 or less, or an invalid
// source, gives the source unchanged; a result above maxPixels() gives an invalid image.
Bitmap resized(const Bitmap& image, int newWidth);

// The part of the picture inside `rect`, clamped to the picture; keeps the scale. No overlap gives an invalid image.
Bitmap cropped(const Bitmap& image, Rect rect);

}  // namespace plat::image
