#pragma once
// One photo, scaled to fit and filling the whole view: the preview of an item row's context menu.
#include <memory>

#include "base_screens/base_view_controller.h"
#include "platform/ui/image.h"

namespace plat::ui {
class ImageView;
}

class ImagePreviewViewController : public BaseViewController {
public:
    // The only way to make one (through plat::ui::make); the photo is never changed.
    explicit ImagePreviewViewController(plat::ui::ImagePtr image);

    const plat::ui::ImagePtr& image() const { return image_; }
    // Made on first use: aspect fit, showing the photo.
    std::shared_ptr<plat::ui::ImageView> imageView();

    void viewDidLoad() override;
    const char* className() const override { return "ImagePreviewViewController"; }

private:
    plat::ui::ImagePtr image_;
    std::shared_ptr<plat::ui::ImageView> imageView_;
};

// A preview of `image`, or none without one.
std::shared_ptr<ImagePreviewViewController> makeImagePreview(const plat::ui::ImagePtr& image);
