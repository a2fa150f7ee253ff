#pragma once
// Images: loaded by name from the shipped resources (none when missing), system symbols by name,
// made from encoded bytes, or blank of a size. Immutable and shared; two images are "equal" only when
// they are the same object.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/font.h"
#include "platform/ui/geometry.h"

namespace plat::ui {

enum class ImageRenderingMode { automatic, alwaysOriginal, alwaysTemplate };

class Image;
using ImagePtr = std::shared_ptr<const Image>;

// How a system symbol is sized: by a text style, or by a point size.
struct SymbolConfiguration {
    std::optional<TextStyle> textStyle;
    double pointSize = 17;
    static SymbolConfiguration forTextStyle(TextStyle style) { return {style, Font::preferredFont(style).pointSize()}; }
    static SymbolConfiguration forPointSize(double size) { return {std::nullopt, size}; }
};

class Image {
public:
    // resources/images/<name>.png or .jpg; none when there is no such file or it is no image.
    static ImagePtr named(const std::string& name);
    // A system symbol ("checkmark", "chevron.right", ...); none for a name the system lacks.
    static ImagePtr systemNamed(const std::string& name, const SymbolConfiguration& config = {});
    // Every name systemNamed knows (the browser page draws a glyph for each).
    static std::vector<std::string> systemSymbolNames();
    // From PNG or JPEG bytes; none when the bytes are no image.
    static ImagePtr fromData(std::string bytes, double scale = 1);
    // An image of the given size without content (drawn images, tests).
    static ImagePtr blank(Size size, double scale = 1);

    // Size in points (pixels divided by the scale).
    Size size() const { return size_; }
    double scale() const { return scale_; }
    ImageRenderingMode renderingMode() const { return mode_; }
    // A new image sharing the content, drawn in `mode`.
    ImagePtr withRenderingMode(ImageRenderingMode mode) const;
    // Template rendering: drawn in the tint colour (symbols are templates unless made original).
    bool isTemplate() const;

    // The resource or symbol name; empty for images made from data.
    const std::string& name() const { return name_; }
    bool isSymbol() const { return symbol_; }
    std::optional<SymbolConfiguration> symbolConfiguration() const { return config_; }
    // The encoded bytes the image was made from (empty for symbols and blank images).
    const std::string& data() const { return *data_; }

    // Reads the pixel size from PNG or JPEG bytes.
    static std::optional<Size> pixelSizeOf(const std::string& bytes);

    Image(const Image&) = default;

private:
    Image() = default;
    std::string name_;
    bool symbol_ = false;
    std::optional<SymbolConfiguration> config_;
    Size size_;
    double scale_ = 1;
    ImageRenderingMode mode_ = ImageRenderingMode::automatic;
    std::shared_ptr<const std::string> data_ = std::make_shared<const std::string>();
};

}  // namespace plat::ui
