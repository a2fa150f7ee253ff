/*
 * Shows one photo in an image view pinned to the edges of the controller's view, building the
 * image view when viewDidLoad or an earlier caller first asks for it.
 */
#include "editors/image_preview_view_controller.h"

#include "platform/ui/image_view.h"
#include "platform/ui/view.h"

ImagePreviewViewController::ImagePreviewViewController(plat::ui::ImagePtr image) : image_(std::move(image)) {}

std::shared_ptr<plat::ui::ImageView> ImagePreviewViewController::imageView() {
    if (!imageView_) {
        imageView_ = plat::ui::make<plat::ui::ImageView>(image_);
        // The layout comes from pinEdgesToSuperview in viewDidLoad; constraints made from an
        // autoresizing mask would compete with it.
        imageView_->setTranslatesAutoresizingMaskIntoConstraints(false);
        imageView_->setContentMode(plat::ui::ContentMode::scaleAspectFit);
    }
    return imageView_;
}

void ImagePreviewViewController::viewDidLoad() {
    BaseViewController::viewDidLoad();
    view()->addSubview(imageView());
    imageView()->pinEdgesToSuperview();
}

std::shared_ptr<ImagePreviewViewController> makeImagePreview(const plat::ui::ImagePtr& image) {
    if (!image) return nullptr;
    return plat::ui::make<ImagePreviewViewController>(image);
}
