#pragma once
// The image picker: the photo library or the camera. The host delivers a photo (as a user would pick
// or take one) or cancels; the delegate dismisses the picker. The camera is a source only on devices
// that have one.
#include <memory>
#include <optional>

#include "platform/ui/image.h"
#include "platform/ui/url.h"
#include "platform/ui/view_controller.h"

namespace plat::ui {

class Host;
class ImagePickerController;

enum class ImagePickerSourceType { photoLibrary, camera, savedPhotosAlbum };

struct ImagePickerInfo {
    ImagePtr originalImage;  // the image as picked or taken
    ImagePtr editedImage;    // after the picker's own editing, when that was allowed and used
    std::optional<Url> imageUrl;
};

class ImagePickerDelegate {
public:
    virtual ~ImagePickerDelegate() = default;
    virtual void imagePickerDidFinishPicking(ImagePickerController&, const ImagePickerInfo& info) {}
    // Without a delegate the picker dismisses itself on cancel.
    virtual void imagePickerDidCancel(ImagePickerController&) {}
};

class ImagePickerController : public ViewController {
public:
    ImagePickerController();

    // The camera needs a device with one (the environment's hasCamera).
    static bool isSourceTypeAvailable(ImagePickerSourceType type);

    ImagePickerSourceType sourceType() const { return source_; }
    // An unavailable source is refused (logged) and the source stays.
    void setSourceType(ImagePickerSourceType type);
    std::shared_ptr<ImagePickerDelegate> delegate() const { return delegate_.lock(); }
    // Held weakly.
    void setDelegate(const std::shared_ptr<ImagePickerDelegate>& delegate) { delegate_ = delegate; }

    const char* className() const override { return "ImagePickerController"; }

private:
    friend class Host;
    // The user picked or took `image`. False without an image or when the source is not available.
    bool userPick(ImagePtr image);
    bool userCancel();

    ImagePickerSourceType source_ = ImagePickerSourceType::photoLibrary;
    bool allowsEditing_ = false;
    std::weak_ptr<ImagePickerDelegate> delegate_;
};

}  // namespace plat::ui
