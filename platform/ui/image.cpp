/*
 * Builds immutable images from encoded bytes, named resources, a fixed symbol table or a bare
 * size. A named resource is read from disk and passes through the byte loader, which reads only
 * the header for the pixel size and keeps the bytes undecoded. Failures come back as null
 * pointers. Copies made to add a name or a rendering mode share the same bytes.
 */
#include "platform/ui/image.h"

#include <cmath>
#include <cstdint>
#include <utility>

#include "platform/runtime/bundle.h"
#include "platform/runtime/paths.h"

namespace plat::ui {

namespace {
struct SymbolShape {
    const char* name;
    double aspect;  // width / height
};

// The symbols the app draws, with their proportions.
constexpr SymbolShape kSymbols[] = {
    {"checkmark", 1.1},
    {"chevron.right", 0.55},
    {"chevron.left", 0.55},
    {"chevron.down", 1.6},
    {"chevron.up", 1.6},
    {"plus", 1.0},
    {"minus", 1.0},
    {"xmark", 1.0},
    {"gear", 1.0},
    {"pencil", 1.0},
    {"trash", 0.9},
    {"square.and.arrow.up", 0.85},
    {"doc.on.doc", 0.9},
    {"arrow.right.circle", 1.0},
    {"arrow.down.circle", 1.0},
    {"arrow.uturn.left", 1.0},
    {"camera", 1.3},
    {"photo", 1.25},
    {"folder", 1.25},
    {"calendar", 1.1},
    {"bell", 1.0},
    {"info.circle", 1.0},
    {"magnifyingglass", 1.0},
    {"ellipsis.circle", 1.0},
    {"list.bullet", 1.2},
    {"square.and.pencil", 1.0},
    {"checkmark.circle", 1.0},
    {"circle", 1.0},
    {"star", 1.05},
    {"questionmark.circle", 1.0},
};

// Each byte goes through uint8_t because a plain char may be signed, and 0x80 would otherwise
// spread ones into the higher bits. Bytes 00 00 02 80 give 640. The caller must ensure that four
// bytes exist from at.
std::uint32_t be32(const std::string& b, std::size_t at) {
    return (std::uint32_t(std::uint8_t(b[at])) << 24) | (std::uint32_t(std::uint8_t(b[at + 1])) << 16) |
           (std::uint32_t(std::uint8_t(b[at + 2])) << 8) | std::uint32_t(std::uint8_t(b[at + 3]));
}
std::uint32_t be16(const std::string& b, std::size_t at) {
    return (std::uint32_t(std::uint8_t(b[at])) << 8) | std::uint32_t(std::uint8_t(b[at + 1]));
}
}  // namespace

std::optional<Size> Image::pixelSizeOf(const std::string& b) {
    static const std::string kPng("\x89PNG\r\n\x1a\n", 8);
    // The 24 bytes are the signature (8), the chunk length (4), the type (4) and width and height
    // (4 each), so both reads below stay inside the data.
    if (b.size() >= 24 && b.compare(0, 8, kPng) == 0 && b.compare(12, 4, "IHDR") == 0) {
        std::uint32_t w = be32(b, 16), h = be32(b, 20);
        // A side of exactly 1 << 24 still passes; zero or anything larger counts as no image.
        if (w == 0 || h == 0 || w > 1u << 24 || h > 1u << 24) return std::nullopt;
        return Size{double(w), double(h)};
    }
    if (b.size() >= 4 && std::uint8_t(b[0]) == 0xFF && std::uint8_t(b[1]) == 0xD8) {
        // Walk the segments up to a start-of-frame marker.
        std::size_t i = 2;
        // Four bytes must remain: the marker pair and the length after it.
        while (i + 4 <= b.size()) {
            if (std::uint8_t(b[i]) != 0xFF) return std::nullopt;
            std::uint8_t marker = std::uint8_t(b[i + 1]);
            // A marker may be preceded by extra FF bytes; stepping by one finds the last of them.
            if (marker == 0xFF) {
                ++i;
                continue;
            }
            // These markers stand alone with no length field, so only their two bytes are skipped.
            if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
                i += 2;
                continue;
            }
            // End of image or start of scan before any frame header means there is no size to
            // find.
            if (marker == 0xD9 || marker == 0xDA) return std::nullopt;
            std::uint32_t len = be16(b, i + 2);
            // The length counts its own two bytes; a smaller value is malformed.
            if (len < 2) return std::nullopt;
            // C4, C8 and CC lie in the frame range but are no frame headers.
            bool sof = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
            if (sof) {
                // Marker, length, precision, then height before width: 2 + 2 + 1 + 2 + 2 = 9
                // bytes.
                if (i + 9 > b.size()) return std::nullopt;
                std::uint32_t h = be16(b, i + 5), w = be16(b, i + 7);
                if (w == 0 || h == 0) return std::nullopt;
                return Size{double(w), double(h)};
            }
            // With i at 2 and a length of 16, the next marker is at 20.
            i += 2 + len;
        }
    }
    return std::nullopt;
}

ImagePtr Image::fromData(std::string bytes, double scale) {
    auto px = pixelSizeOf(bytes);
    if (!px) return nullptr;
    // Written as a negation so that NaN falls back to 1 as well as zero and negatives.
    if (!(scale > 0)) scale = 1;
    // The default constructor is private, so make_shared could not call it.
    auto img = std::shared_ptr<Image>(new Image());
    img->scale_ = scale;
    // 640 by 480 pixels at scale 2 become 320 by 240 points.
    img->size_ = {px->width / scale, px->height / scale};
    img->data_ = std::make_shared<const std::string>(std::move(bytes));
    return img;
}

ImagePtr Image::named(const std::string& name) {
    auto path = rt::bundle::pathForImage(name);
    if (!path) return nullptr;
    std::string bytes;
    if (!rt::paths::readFile(*path, bytes)) return nullptr;
    auto img = fromData(std::move(bytes));
    if (!img) return nullptr;
    // fromData returns a pointer to const, so the name is set on a copy, which shares the bytes.
    auto named = std::shared_ptr<Image>(new Image(*img));
    named->name_ = name;
    return named;
}

std::vector<std::string> Image::systemSymbolNames() {
    std::vector<std::string> names;
    for (const auto& s : kSymbols) names.emplace_back(s.name);
    return names;
}

ImagePtr Image::systemNamed(const std::string& name, const SymbolConfiguration& config) {
    for (const auto& s : kSymbols) {
        if (name != s.name) continue;
        auto img = std::shared_ptr<Image>(new Image());
        img->name_ = name;
        img->symbol_ = true;
        img->config_ = config;
        // The height is rounded first and the width follows from it: at 17 points, 20.4 becomes
        // 20, and chevron.right is 20 * 0.55 = 11 wide.
        double h = std::round(config.pointSize * 1.2);
        img->size_ = {std::round(h * s.aspect), h};
        return img;
    }
    return nullptr;
}

ImagePtr Image::blank(Size size, double scale) {
    auto img = std::shared_ptr<Image>(new Image());
    // Negative sides become zero.
    img->size_ = {std::max(0.0, size.width), std::max(0.0, size.height)};
    img->scale_ = scale > 0 ? scale : 1;
    return img;
}

ImagePtr Image::withRenderingMode(ImageRenderingMode mode) const {
    auto img = std::shared_ptr<Image>(new Image(*this));
    img->mode_ = mode;
    return img;
}

bool Image::isTemplate() const {
    // An automatic mode makes a template of a symbol only; alwaysOriginal turns that off.
    return mode_ == ImageRenderingMode::alwaysTemplate || (symbol_ && mode_ == ImageRenderingMode::automatic);
}

}  // namespace plat::ui
