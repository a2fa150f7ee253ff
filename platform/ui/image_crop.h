#pragma once
// The image-cropping controller: shows an image with a crop rectangle (the whole image at first); the
// user confirms a rectangle or cancels. The delegate receives the cropped image or the cancel and
// dismisses the controller; without a delegate it dismisses itself.
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/geometry.h"
#include "platform/ui/image.h"
#include "platform/ui/view_controller.h"

namespace plat::ui {

class Host;
class ImageCropController;
class ImageView;
class Button;

class ImageCropControllerDelegate {
public:
    virtual ~ImageCropControllerDelegate() = default;
    // `cropRect` is the part taken, in the image's points.
    virtual void imageCropControllerDidCropImage(ImageCropController&, ImagePtr croppedImage, const Rect& cropRect) {}
    virtual void imageCropControllerDidCancel(ImageCropController&) {}
};

// The part of `image` inside `rect` (in points), or an error. The rectangle is clamped to the image; one
// that lies wholly outside it or is empty after clamping is refused, as is an image without content.
struct CropResult {
    ImagePtr image;
    Rect rect;          // the rectangle actually taken
    std::string error;  // set when there is no image
};
CropResult cropImage(const ImagePtr& image, const Rect& rect);

class ImageCropController : public ViewController {
public:
    explicit ImageCropController(ImagePtr image);

    const ImagePtr& image() const { return image_; }
    std::shared_ptr<ImageCropControllerDelegate> delegate() const { return delegate_.lock(); }
    // Held weakly.
    void setDelegate(const std::shared_ptr<ImageCropControllerDelegate>& delegate) { delegate_ = delegate; }

    // The rectangle the user has chosen, in the image's points.
    Rect cropRect() const { return cropRect_; }
    // Clamped to the image; a rectangle with nothing of the image in it is refused (false, unchanged).
    bool setCropRect(const Rect& rect);
    // Why the last crop was refused; empty when it was not.
    const std::string& lastError() const { return lastError_; }

    void viewDidLoad() override;
    void viewDidLayoutSubviews() override;
    const char* className() const override { return "ImageCropController"; }

private:
    friend class Host;
    // The user confirms `rect` (none: the rectangle chosen so far). False, with lastError(), when the
    // rectangle or the image cannot be cropped; the controller then stays.
    bool userCrop(const std::optional<Rect>& rect);
    bool userCancel();

    ImagePtr image_;
    Rect cropRect_;
    std::string lastError_;
    std::weak_ptr<ImageCropControllerDelegate> delegate_;
    std::shared_ptr<ImageView> imageView_;
    std::shared_ptr<Button> cancelButton_, doneButton_;
};

}  // namespace plat::ui
