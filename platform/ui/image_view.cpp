/*
 * Works out which image an image view shows, in what tint and where in its bounds. Drawing
 * questions go by the highlighted image when the view is highlighted and has one, otherwise by the
 * normal image. Both size methods look at the normal image alone, so highlighting does not alter
 * the layout.
 */
#include "platform/ui/image_view.h"

#include <algorithm>

namespace plat::ui {

ImageView::ImageView(ImagePtr image) : image_(std::move(image)) {
    setUserInteractionEnabled(false);
    if (image_) setFrame({0, 0, image_->size().width, image_->size().height});
}

// Unlike the constructor, this leaves the frame alone and only reports that the natural size may
// have changed.
void ImageView::setImage(ImagePtr image) {
    image_ = std::move(image);
    invalidateIntrinsicContentSize();
}

std::optional<Color> ImageView::drawnTint() const {
    const ImagePtr& shown = highlighted_ && highlightedImage_ ? highlightedImage_ : image_;
    if (!shown) return std::nullopt;
    if (shown->isTemplate() || (automaticAsTemplate_ && shown->renderingMode() == ImageRenderingMode::automatic))
        return tintColor();
    return std::nullopt;
}

Rect ImageView::imageRect() const {
    const ImagePtr& shown = highlighted_ && highlightedImage_ ? highlightedImage_ : image_;
    if (!shown) return {};
    const Rect b = bounds();
    const Size img = shown->size();
    // An image without area would cause a division by zero in the aspect modes below.
    if (img.width <= 0 || img.height <= 0) return b;
    switch (contentMode()) {
        case ContentMode::scaleToFill:
        case ContentMode::redraw: return b;
        case ContentMode::scaleAspectFit:
        case ContentMode::scaleAspectFill: {
            // Fit takes the smaller ratio and fill the larger. A 200 x 200 image in 100 x 50
            // bounds has ratios 0.5 and 0.25: fit gives 50 x 50 at (25, 0), fill gives 100 x 100
            // at (0, -25).
            double sx = b.width() / img.width, sy = b.height() / img.height;
            double s = contentMode() == ContentMode::scaleAspectFit ? std::min(sx, sy) : std::max(sx, sy);
            double w = img.width * s, h = img.height * s;
            return {b.x() + (b.width() - w) / 2, b.y() + (b.height() - h) / 2, w, h};
        }
        default: break;
    }
    const ContentMode m = contentMode();
    // Both axes start centred and a named edge overrides its own axis only, so top stays centred
    // horizontally and topLeft moves both.
    double x = b.x() + (b.width() - img.width) / 2, y = b.y() + (b.height() - img.height) / 2;
    if (m == ContentMode::left || m == ContentMode::topLeft || m == ContentMode::bottomLeft) x = b.x();
    if (m == ContentMode::right || m == ContentMode::topRight || m == ContentMode::bottomRight)
        x = b.maxX() - img.width;
    if (m == ContentMode::top || m == ContentMode::topLeft || m == ContentMode::topRight) y = b.y();
    if (m == ContentMode::bottom || m == ContentMode::bottomLeft || m == ContentMode::bottomRight)
        y = b.maxY() - img.height;
    return {x, y, img.width, img.height};
}

Size ImageView::sizeThatFits(Size) const { return image_ ? image_->size() : Size{}; }

// The -1 pair keeps a missing image distinct from an image of size zero.
Size ImageView::intrinsicContentSize() const { return image_ ? image_->size() : Size{-1, -1}; }

}  // namespace plat::ui
