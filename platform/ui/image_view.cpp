#include "platform/ui/image_view.h"

namespace plat::ui {

ImageView::ImageView(ImagePtr image) : image_(std::move(image)) {
    setUserInteractionEnabled(false);
    if (image_) setFrame({0, 0, image_->size().width, image_->size().height});
}

void ImageView::setImage(ImagePtr image) {
    image_ = std::move(image);
    invalidateIntrinsicContentSize();
}

std::optional<Color> ImageView::drawnTint() const {
    const ImagePtr& shown = highlighted_ && highlightedImage_ ? highlightedImage_ : image_;
    if (shown && shown->isTemplate()) return tintColor();
    return std::nullopt;
}

Size ImageView::sizeThatFits(Size) const { return image_ ? image_->size() : Size{}; }

Size ImageView::intrinsicContentSize() const { return image_ ? image_->size() : Size{-1, -1}; }

}  // namespace plat::ui
