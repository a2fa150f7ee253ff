/*
 * Decodes JPEG and PNG bytes into RGBA bitmaps, encodes them again, and resizes and crops them.
 * The leading bytes choose the codec, and Bitmap::valid() guards both directions: decoded pictures
 * must pass it before they are returned, and encoding, resizing and cropping test it before
 * touching pixels. Resizing first works out weights for each axis, then makes one pass over the
 * source rows. The pixel limit is the one piece of shared state, an atomic that decoding and
 * resizing read on each call.
 */
#include "platform/image/image.h"

#include "platform/image/codecs.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstring>
#include <new>

namespace plat::image {
namespace {

// Relaxed ordering is enough in the accessors below, because no other data is published through
// this value.
std::atomic<uint64_t> gMaxPixels{kDefaultMaxPixels};

enum class Format { unknown, jpeg, png };

// The length is compared before memcmp, so input shorter than a signature is never read past its
// end and counts as unknown.
Format sniff(const std::vector<uint8_t>& bytes) {
    static const uint8_t kJpeg[] = {0xFF, 0xD8, 0xFF};
    static const uint8_t kPng[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (bytes.size() >= sizeof kJpeg && std::memcmp(bytes.data(), kJpeg, sizeof kJpeg) == 0) return Format::jpeg;
    if (bytes.size() >= sizeof kPng && std::memcmp(bytes.data(), kPng, sizeof kPng) == 0) return Format::png;
    return Format::unknown;
}

void setError(std::string* error, std::string text) {
    if (error) *error = std::move(text);
}

// For one axis: which source pixels make up each destination pixel, and with what weight.
struct AxisWeights {
    std::vector<int> first;     // per destination index: index into `taps`
    std::vector<int> count;     // per destination index: number of taps
    std::vector<int> source;    // per tap
    std::vector<float> weight;  // per tap
};

// The taps of destination pixel i are the `count[i]` entries starting at `first[i]`, and their
// weights add up to 1 apart from rounding. Shrinking 5 to 2 gives a ratio of 2.5: pixel 0 covers 0
// to 2.5 and takes sources 0, 1 and 2 with 0.4, 0.4 and 0.2, while pixel 1 takes sources 2, 3 and
// 4 with 0.2, 0.4 and 0.4.
AxisWeights axisWeights(int src, int dst) {
    AxisWeights w;
    w.first.resize(dst);
    w.count.resize(dst);
    const double ratio = static_cast<double>(src) / dst;
    for (int i = 0; i < dst; ++i) {
        w.first[i] = static_cast<int>(w.source.size());
        if (dst < src) {
            // Shrinking: average the source pixels the destination pixel covers, partial ones by their share.
            const double lo = i * ratio;
            // Rounding could put the last edge slightly beyond the source, so it is capped at
            // `src`.
            const double hi = std::min<double>((i + 1) * ratio, src);
            for (int k = static_cast<int>(lo); k < src && k < hi; ++k) {
                const double share = std::min<double>(k + 1, hi) - std::max<double>(k, lo);
                if (share <= 0) continue;
                w.source.push_back(k);
                w.weight.push_back(static_cast<float>(share / ratio));
            }
        } else {
            // Same size or enlarging: bilinear between the two nearest pixel centres.
            const double centre = std::clamp((i + 0.5) * ratio - 0.5, 0.0, static_cast<double>(src - 1));
            // Enlarging 2 to 4, pixel 1 has its centre at 1.5 * 0.5 - 0.5 = 0.25, so source 0
            // weighs 0.75 and source 1 weighs 0.25. Pixel 0 would land at -0.25 and is clamped to
            // 0.
            const int k0 = static_cast<int>(centre);
            const int k1 = std::min(k0 + 1, src - 1);
            const float f = static_cast<float>(centre - k0);
            w.source.push_back(k0);
            w.weight.push_back(1 - f);
            // At the last source pixel, or exactly on a centre, one tap carries the full weight.
            // An axis of unchanged size is therefore a plain copy.
            if (k1 != k0 && f > 0) {
                w.source.push_back(k1);
                w.weight.push_back(f);
            }
        }
        w.count[i] = static_cast<int>(w.source.size()) - w.first[i];
    }
    return w;
}

}  // namespace

bool Bitmap::valid() const {
    // The signs are tested first, since a negative size would turn into a huge size_t. The casts
    // keep the product out of int arithmetic.
    return width > 0 && height > 0 && rgba.size() == static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
}

void setMaxPixels(uint64_t pixels) { gMaxPixels.store(pixels, std::memory_order_relaxed); }

uint64_t maxPixels() { return gMaxPixels.load(std::memory_order_relaxed); }

std::optional<std::pair<int, int>> probeSize(const std::vector<uint8_t>& bytes) {
    int width = 0, height = 0;
    std::string ignored;
    bool ok = false;
    switch (sniff(bytes)) {
        case Format::jpeg: ok = detail::readJpegSize(bytes.data(), bytes.size(), width, height, ignored); break;
        case Format::png: ok = detail::readPngSize(bytes.data(), bytes.size(), width, height, ignored); break;
        case Format::unknown: break;
    }
    // A codec may succeed with a size that is not positive as an int; that counts as no size.
    if (!ok || width <= 0 || height <= 0) return std::nullopt;
    return std::make_pair(width, height);
}

std::optional<Bitmap> decode(const std::vector<uint8_t>& bytes, std::string* error) {
    Bitmap image;
    std::string message;
    bool ok = false;
    switch (sniff(bytes)) {
        case Format::jpeg: ok = detail::decodeJpeg(bytes.data(), bytes.size(), maxPixels(), image, message); break;
        case Format::png: ok = detail::decodePng(bytes.data(), bytes.size(), maxPixels(), image, message); break;
        case Format::unknown: message = bytes.empty() ? "no picture data" : "not a JPEG or PNG picture"; break;
    }
    // A codec's success is not enough: later code indexes `rgba` by width and height, so the
    // buffer must match them exactly.
    if (ok && !image.valid()) {
        ok = false;
        message = "picture has no pixels";
    }
    if (!ok) {
        // Some text is given even when the codec left no message.
        setError(error, message.empty() ? "cannot decode picture" : message);
        return std::nullopt;
    }
    return image;
}

std::vector<uint8_t> encodeJPEG(const Bitmap& image, double quality, std::string* error) {
    std::vector<uint8_t> out;
    if (!image.valid()) {
        setError(error, "invalid image");
        return out;
    }
    // NaN needs its own case because clamp would return it and lround has no defined result for
    // it. A quality of 0.85 becomes 85.
    const double q = std::isnan(quality) ? 0.0 : std::clamp(quality, 0.0, 1.0);
    std::string message;
    if (!detail::encodeJpeg(image, static_cast<int>(std::lround(q * 100)), out, message)) {
        setError(error, message);
        // An empty result is how callers recognise failure, so partial output is dropped.
        out.clear();
    }
    return out;
}

std::vector<uint8_t> encodePNG(const Bitmap& image, std::string* error) {
    std::vector<uint8_t> out;
    if (!image.valid()) {
        setError(error, "invalid image");
        return out;
    }
    std::string message;
    if (!detail::encodePng(image, out, message)) {
        setError(error, message);
        out.clear();
    }
    return out;
}

Bitmap resized(const Bitmap& image, int newWidth) {
    // Nothing sensible to scale to or from: hand the picture back rather than divide by zero.
    if (newWidth <= 0 || !image.valid()) return image;
    // Worked out in double, so that width times height cannot overflow an int. 4032 x 3024 at
    // width 1000 gives 750; 1000 x 10 at width 20 gives 0.2, which rounds to 0 and is raised to 1.
    const double newHeightExact = static_cast<double>(newWidth) * image.height / image.width;
    const double newHeightRounded = std::max(1.0, std::round(newHeightExact));
    // Both tests come before the cast to int and before any buffer is allocated. The product is
    // compared as a double, so it cannot wrap around.
    if (newHeightRounded > INT_MAX ||
        static_cast<double>(newWidth) * newHeightRounded > static_cast<double>(maxPixels()))
        return Bitmap{};
    const int dstW = newWidth;
    const int dstH = static_cast<int>(newHeightRounded);
    const int srcW = image.width;
    const int srcH = image.height;

    const AxisWeights across = axisWeights(srcW, dstW);
    const AxisWeights down = axisWeights(srcH, dstH);
    // For each source row, the destination rows it feeds, so that every source row is read once.
    std::vector<std::vector<std::pair<int, float>>> feeds(srcH);
    // Turns the vertical table round, from sources per destination to destinations per source.
    // When shrinking 5 rows to 2, source row 2 feeds both destination rows with 0.2 each.
    for (int j = 0; j < dstH; ++j)
        for (int t = down.first[j]; t < down.first[j] + down.count[j]; ++t)
            feeds[down.source[t]].emplace_back(j, down.weight[t]);

    // Work in premultiplied floats so that transparent pixels do not bleed their colour into the average.
    std::vector<float> accumulated(static_cast<size_t>(dstW) * dstH * 4, 0.0f);
    // Scratch space for one source row, before and after horizontal scaling. Both are fully
    // overwritten for each row used, so they need no clearing.
    std::vector<float> premultiplied(static_cast<size_t>(srcW) * 4);
    std::vector<float> row(static_cast<size_t>(dstW) * 4);
    for (int y = 0; y < srcH; ++y) {
        if (feeds[y].empty()) continue;
        const uint8_t* in = image.rgba.data() + static_cast<size_t>(y) * srcW * 4;
        for (size_t x = 0; x < static_cast<size_t>(srcW); ++x) {
            const float a = in[x * 4 + 3];
            const float factor = a / 255.0f;
            // Colour is scaled by alpha while alpha itself stays on 0..255: a red of 200 at alpha
            // 51 is stored as 40.
            for (int c = 0; c < 3; ++c) premultiplied[x * 4 + c] = in[x * 4 + c] * factor;
            premultiplied[x * 4 + 3] = a;
        }
        for (int i = 0; i < dstW; ++i) {
            float sum[4] = {0, 0, 0, 0};
            for (int t = across.first[i]; t < across.first[i] + across.count[i]; ++t) {
                const float* p = &premultiplied[static_cast<size_t>(across.source[t]) * 4];
                for (int c = 0; c < 4; ++c) sum[c] += p[c] * across.weight[t];
            }
            std::copy(sum, sum + 4, &row[static_cast<size_t>(i) * 4]);
        }
        // Adds the horizontally scaled row to each destination row it feeds. A destination row is
        // complete only once its last source row has been added, so conversion to bytes waits
        // until the loop ends.
        for (const auto& [j, weight] : feeds[y]) {
            float* out = &accumulated[static_cast<size_t>(j) * dstW * 4];
            for (size_t k = 0; k < row.size(); ++k) out[k] += row[k] * weight;
        }
    }

    Bitmap result;
    result.width = dstW;
    result.height = dstH;
    result.scale = 1;
    result.rgba.resize(accumulated.size());
    // Clamping comes before the added half, so the largest value is 255.5, which truncates to 255
    // and does not overflow the byte.
    auto toByte = [](float v) { return static_cast<uint8_t>(std::clamp(v, 0.0f, 255.0f) + 0.5f); };
    for (size_t p = 0; p < accumulated.size(); p += 4) {
        const float a = accumulated[p + 3];
        // Undoes the premultiplication. Opaque red averaged equally with a transparent pixel gives
        // red 127.5 and alpha 127.5; the factor 2 restores red to 255. With alpha 0 the colour
        // becomes 0, avoiding a division by zero.
        const float unpremultiply = a > 0 ? 255.0f / a : 0.0f;
        for (int c = 0; c < 3; ++c) result.rgba[p + c] = toByte(accumulated[p + c] * unpremultiply);
        result.rgba[p + 3] = toByte(a);
    }
    return result;
}

Bitmap cropped(const Bitmap& image, Rect rect) {
    if (!image.valid() || rect.width <= 0 || rect.height <= 0) return Bitmap{};
    // Edges are computed in 64 bits because x + width may exceed an int. With x = -10 and width 50
    // on a picture 100 wide, the edges are 0 and 40, so the result is 40 wide: the part outside is
    // cut off, not shifted in.
    const int64_t x0 = std::max<int64_t>(rect.x, 0);
    const int64_t y0 = std::max<int64_t>(rect.y, 0);
    const int64_t x1 = std::min<int64_t>(static_cast<int64_t>(rect.x) + rect.width, image.width);
    const int64_t y1 = std::min<int64_t>(static_cast<int64_t>(rect.y) + rect.height, image.height);
    if (x1 <= x0 || y1 <= y0) return Bitmap{};
    Bitmap result;
    result.width = static_cast<int>(x1 - x0);
    result.height = static_cast<int>(y1 - y0);
    result.scale = image.scale;
    result.rgba.resize(static_cast<size_t>(result.width) * result.height * 4);
    const size_t rowBytes = static_cast<size_t>(result.width) * 4;
    for (int y = 0; y < result.height; ++y) {
        // Source rows are image.width pixels apart while result rows are packed at the cropped
        // width, so each row is copied separately.
        const uint8_t* from = image.rgba.data() + ((static_cast<size_t>(y0) + y) * image.width + x0) * 4;
        std::memcpy(result.rgba.data() + y * rowBytes, from, rowBytes);
    }
    return result;
}

namespace detail {

uint8_t* allocatePixels(void* pixels, size_t bytes) noexcept {
    // `pixels` must point to a std::vector<uint8_t>, as the cast cannot check it. The returned
    // storage belongs to that vector and stays valid until it is resized again or destroyed.
    auto* store = static_cast<std::vector<uint8_t>*>(pixels);
    try {
        store->resize(bytes);
        return store->data();
    } catch (...) {
        return nullptr;
    }
}

}  // namespace detail
}  // namespace plat::image
