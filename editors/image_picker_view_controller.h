#pragma once
// The photo of one item: shows it and replaces it from the photo library, the camera or a file,
// crops it or deletes it. When the screen goes away (not merely behind one of its own pickers) it
// hands the image it shows, or none, to its opener's completion; storing it is the opener's business.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base_screens/kitbag_view_controller.h"
#include "platform/store/managed_object.h"
#include "platform/ui/bar_items.h"
#include "platform/ui/document_picker.h"
#include "platform/ui/image.h"
#include "platform/ui/image_crop.h"
#include "platform/ui/image_picker.h"

namespace plat::ui {
class ImageView;
}

// Standard user-defaults Booleans of the last photo source: library (true, false), camera (false,
// false), files (false, true); absent keys read as false.
inline constexpr const char* kLastUsedPhotoModeWasPhotoLibraryKey = "lastUsedPhotoModeWasPhotoLibrary";
inline constexpr const char* kLastUsedPhotoModeWasFilesKey = "lastUsedPhotoModeWasFiles";

class ImagePickerViewController : public KitbagViewController,
                                  public plat::ui::ImagePickerDelegate,
                                  public plat::ui::DocumentPickerDelegate,
                                  public plat::ui::ImageCropControllerDelegate {
public:
    using Completion = std::function<void(plat::ui::ImagePtr image)>;

    static constexpr plat::ui::Size kPreferredContentSize{580, 385};
    // The library popover and the camera picker.
    static constexpr plat::ui::Size kPickerContentSize{500, 500};
    // Picked files above this size are not read as photos.
    static constexpr std::uintmax_t kMaxImageFileBytes = 50ull * 1024 * 1024;

    // The only way to make one (through plat::ui::make).
    ImagePickerViewController(plat::ui::ImagePtr image, Completion completion);

    // The current image; starts as the opener's.
    plat::ui::ImagePtr image;
    Completion completion;
    // Something the screen presented (a picker, the camera-access alert, the cropping controller) is or
    // was open: the completion is held back.
    bool detailPageOpened = false;
    // Set by the row openers together with placing closeButton.
    bool addCloseButton = false;
    // The stored object whose photo this is; none for the photo of an item not yet saved. When a merge
    // of another device's changes deletes it, the screen goes.
    std::shared_ptr<plat::store::ManagedObject> shownObject;

    // Made on first use.
    std::shared_ptr<plat::ui::ImageView> imageView();
    std::shared_ptr<plat::ui::BarButtonItem> cameraButton();
    std::shared_ptr<plat::ui::BarButtonItem> photoLibraryButton();
    std::shared_ptr<plat::ui::BarButtonItem> filesButton();
    std::shared_ptr<plat::ui::BarButtonItem> deleteButton();
    std::shared_ptr<plat::ui::BarButtonItem> editButton();
    // For the openers to place; the screen does not show it itself.
    std::shared_ptr<plat::ui::BarButtonItem> closeButton();

    // Shows `image`; edit and delete follow it; the first image makes the screen modal in presentation.
    void updateImage();

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    // With shownObject deleted the screen goes. The screen under it in its navigation stack missed the
    // merge while covered and hears it now (the item's editor shows the merged item, or goes too).
    void syncMergeDidFinish() override;
    // Without an image, opens the last used source by itself.
    void viewDidAppearForFirstTime(bool animated) override;

    virtual void onPhotoLibraryButtonTapped(const std::shared_ptr<plat::ui::BarButtonItem>& sender);
    virtual void onCameraButtonTapped(const std::shared_ptr<plat::ui::BarButtonItem>& sender);
    // By the camera permission: asks, explains how to allow it, or opens the camera picker.
    virtual void openCamera(const std::shared_ptr<plat::ui::BarButtonItem>& anchor);
    virtual void openImagePicker(plat::ui::ImagePickerSourceType source,
                                 const std::shared_ptr<plat::ui::BarButtonItem>& anchor);
    void onFilesButtonTapped();
    void onEditButtonTapped();
    void onDeleteButtonTapped();
    void onCloseButtonTapped();

    void imagePickerDidFinishPicking(plat::ui::ImagePickerController& picker,
                                     const plat::ui::ImagePickerInfo& info) override;
    void imagePickerDidCancel(plat::ui::ImagePickerController& picker) override;
    void documentPickerDidPick(plat::ui::DocumentPickerController& picker,
                               const std::vector<plat::ui::Url>& urls) override;
    void documentPickerWasCancelled(plat::ui::DocumentPickerController& picker) override;
    void imageCropControllerDidCropImage(plat::ui::ImageCropController& crop, plat::ui::ImagePtr croppedImage,
                                         const plat::ui::Rect& cropRect) override;
    void imageCropControllerDidCancel(plat::ui::ImageCropController& crop) override;

    const char* className() const override { return "ImagePickerViewController"; }

private:
    std::shared_ptr<ImagePickerViewController> me();
    void openDocumentPicker();
    // Shows the picked file's bytes, or keeps the image and tells the user when they are no photo.
    void showPickedFileData(const std::string& bytes);
    void tellFileIsNotAnImage();

    std::shared_ptr<plat::ui::ImageView> imageView_;
    std::shared_ptr<plat::ui::BarButtonItem> cameraButton_, photoLibraryButton_, filesButton_, deleteButton_,
        editButton_, closeButton_;
};
