#pragma once
// An image view. Like the phone platform's, it takes no touches unless user interaction is turned on.
#include <vector>

#include "platform/ui/image.h"
#include "platform/ui/view.h"

namespace plat::ui {

class ImageView : public View {
public:
    // With an image, the frame takes the image's size.
    explicit ImageView(ImagePtr image = nullptr);

    const ImagePtr& image() const { return image_; }
    void setImage(ImagePtr image);
    const ImagePtr& highlightedImage() const { return highlightedImage_; }
    bool isHighlighted() const { return highlighted_; }
    void setHighlighted(bool on) { highlighted_ = on; }
    // The colour a template image is drawn in (the tint), or none for an original image.
    std::optional<Color> drawnTint() const;
    // Images of automatic rendering drawn as templates too (a system button's image view), as the
    // phone platform draws a system button's picture in its tint.
    void setDrawsAutomaticAsTemplate(bool on) { automaticAsTemplate_ = on; }

    void setAnimationImages(std::vector<ImagePtr> images) { animationImages_ = std::move(images); }
    // Animates only with animation images.
    void startAnimating() { animating_ = !animationImages_.empty(); }
    void stopAnimating() { animating_ = false; }
    bool isAnimating() const { return animating_; }

    // Where the image is drawn in the bounds under the content mode: stretched to them, fitted whole
    // and centred, filling them centred (reaching past them), or at its own size at the named place.
    // Empty without an image.
    Rect imageRect() const;

    Size sizeThatFits(Size size) const override;
    Size intrinsicContentSize() const override;
    const char* className() const override { return "ImageView"; }

protected:
    AccessibilityTraits defaultAccessibilityTraits() const override { return accessibility_trait::image; }

private:
    ImagePtr image_, highlightedImage_;
    bool highlighted_ = false;
    bool automaticAsTemplate_ = false;
    std::vector<ImagePtr> animationImages_;
    double animationDuration_ = 0;
    bool animating_ = false;
};

}  // namespace plat::ui
