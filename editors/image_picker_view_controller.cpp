/*
 * Shows one photo and lets the user replace it from the photo library, the camera or a file, crop
 * it, or remove it. The sources, the cropping and the deletion store their result in `image` and
 * then call updateImage, which brings the view and the buttons in line. The opener gets the result
 * through the completion, called from viewWillDisappear with whatever the image view holds, so
 * there is no separate save step. `detailPageOpened` must be true while a picker, the crop screen
 * or the camera alert covers the screen, otherwise that detour would count as closing.
 */
#include "editors/image_picker_view_controller.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>

#include "base_screens/leave_screen.h"
#include "foundation/localization.h"
#include "foundation/ui/alerts.h"
#include "platform/image/image.h"
#include "platform/runtime/log.h"
#include "platform/runtime/main_queue.h"
#include "platform/runtime/user_defaults.h"
#include "platform/ui/alert_controller.h"
#include "platform/ui/application.h"
#include "platform/ui/camera_access.h"
#include "platform/ui/document.h"
#include "platform/ui/image_view.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/presentation.h"
#include "platform/ui/view.h"

using plat::ui::BarButtonItem;
using plat::ui::ImagePickerSourceType;

namespace {

// Reads a picked image file through the document machinery when it cannot be read directly: PNG and
// JPEG give their bytes, any other type gives none.
class ImageDocument : public plat::ui::Document {
public:
    using plat::ui::Document::Document;

    // Stays none unless a PNG or JPEG within the size limit was loaded; the screen takes none as
    // "not an image".
    std::optional<std::string> imageData;

    // Returns true even for content it refuses and leaves `error` alone: the caller judges the
    // outcome by `imageData`, not by the success flag of the opening.
    bool loadFromContents(const std::string& contents, const std::optional<std::string>& typeName,
                          std::string& error) override {
        if (!typeName) return true;
        if (*typeName == plat::ui::ContentType::png().identifier ||
            *typeName == plat::ui::ContentType::jpeg().identifier) {
            // The document reads larger files than the screen takes as photos.
            if (contents.size() > ImagePickerViewController::kMaxImageFileBytes) {
                APPLOG_WARN("image file of {} bytes is too large for a photo", contents.size());
                return true;
            }
            imageData = contents;
            return true;
        }
        APPLOG_WARN("File type unsupported.");
        return true;
    }
    std::string contentsForType(const std::optional<std::string>&) const override { return imageData.value_or(""); }
};

// The file's bytes, or none when it cannot be read or is larger than `limit`.
std::optional<std::string> readCapped(const std::string& path, std::uintmax_t limit) {
    // With an error code these calls report a missing or unreadable path instead of throwing.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
    auto size = std::filesystem::file_size(path, ec);
    // Checked before the buffer is made, so an oversized file costs no memory. A file of exactly
    // `limit` bytes is still accepted.
    if (ec || size > limit) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string bytes(static_cast<std::size_t>(size), '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(size));
    // A file that shrank after its size was taken gives fewer bytes; it is refused rather than
    // returned with zeros at its end. An empty file passes as an empty string, and the decoding in
    // showPickedFileData has to judge it.
    if (static_cast<std::uintmax_t>(in.gcount()) != size) return std::nullopt;
    return bytes;
}

plat::rt::UserDefaults& defaults() { return plat::rt::UserDefaults::standard(); }

// Two flags hold three sources: library is (true, false), files is (false, true) and camera is
// (false, false). Both are written together so that a flag from an earlier choice cannot linger.
void storeLastSource(bool library, bool files) {
    defaults().setBool(library, kLastUsedPhotoModeWasPhotoLibraryKey);
    defaults().setBool(files, kLastUsedPhotoModeWasFilesKey);
}

}  // namespace

// The completion may be empty; viewWillDisappear checks it. In the body the parameter names hide
// the members and are already moved from, so code added there must use `this->image`.
ImagePickerViewController::ImagePickerViewController(plat::ui::ImagePtr image, Completion completion)
    : image(std::move(image)), completion(std::move(completion)) {
    setPreferredContentSize(kPreferredContentSize);
}

std::shared_ptr<ImagePickerViewController> ImagePickerViewController::me() {
    return std::static_pointer_cast<ImagePickerViewController>(selfController());
}

// Made on first use. Its image is more than display: viewWillDisappear hands exactly this one to
// the opener. Autoresizing constraints are off because viewDidLoad pins the view with its own.
std::shared_ptr<plat::ui::ImageView> ImagePickerViewController::imageView() {
    if (!imageView_) {
        imageView_ = plat::ui::make<plat::ui::ImageView>();
        imageView_->setTranslatesAutoresizingMaskIntoConstraints(false);
        imageView_->setContentMode(plat::ui::ContentMode::scaleAspectFit);
    }
    return imageView_;
}

namespace {
// The bar items hold the screen weakly: the screen holds them.
template <class Call>
BarButtonItem::Handler weakAction(const std::shared_ptr<ImagePickerViewController>& screen, Call call) {
    // The sender is passed on as a shared pointer because the camera route keeps it as an anchor
    // until the permission question is answered, long after this handler has returned.
    return [weak = std::weak_ptr<ImagePickerViewController>(screen), call](BarButtonItem& sender) {
        if (auto self = weak.lock()) call(*self, sender.shared_from_this());
    };
}
}  // namespace

// Later calls return the same object, which viewDidLoad relies on when it finds this button in the
// toolbar items by pointer.
std::shared_ptr<BarButtonItem> ImagePickerViewController::cameraButton() {
    if (!cameraButton_)
        cameraButton_ = BarButtonItem::withSystemItem(
            plat::ui::BarButtonSystemItem::camera,
            weakAction(me(), [](auto& self, auto sender) { self.onCameraButtonTapped(sender); }));
    return cameraButton_;
}

std::shared_ptr<BarButtonItem> ImagePickerViewController::photoLibraryButton() {
    if (!photoLibraryButton_)
        photoLibraryButton_ = BarButtonItem::withTitle(
            localizedString("TXT_PHOTOLIBRARY"), plat::ui::BarButtonItemStyle::plain,
            weakAction(me(), [](auto& self, auto sender) { self.onPhotoLibraryButtonTapped(sender); }));
    return photoLibraryButton_;
}

std::shared_ptr<BarButtonItem> ImagePickerViewController::filesButton() {
    if (!filesButton_)
        filesButton_ = BarButtonItem::withTitle(localizedString("TXT_FILES"), plat::ui::BarButtonItemStyle::plain,
                                                weakAction(me(), [](auto& self, auto) { self.onFilesButtonTapped(); }));
    return filesButton_;
}

std::shared_ptr<BarButtonItem> ImagePickerViewController::deleteButton() {
    if (!deleteButton_)
        deleteButton_ =
            BarButtonItem::withSystemItem(plat::ui::BarButtonSystemItem::trash,
                                          weakAction(me(), [](auto& self, auto) { self.onDeleteButtonTapped(); }));
    return deleteButton_;
}

std::shared_ptr<BarButtonItem> ImagePickerViewController::editButton() {
    if (!editButton_)
        editButton_ = BarButtonItem::withSystemItem(
            plat::ui::BarButtonSystemItem::edit, weakAction(me(), [](auto& self, auto) { self.onEditButtonTapped(); }));
    return editButton_;
}

std::shared_ptr<BarButtonItem> ImagePickerViewController::closeButton() {
    if (!closeButton_)
        closeButton_ = BarButtonItem::withTitle(localizedString("TXT_CLOSE"), plat::ui::BarButtonItemStyle::plain,
                                                weakAction(me(), [](auto& self, auto) { self.onCloseButtonTapped(); }));
    return closeButton_;
}

// To be called after every change of `image`; without it the screen would go on showing, and at
// closing hand back, the previous photo.
void ImagePickerViewController::updateImage() {
    imageView()->setImage(image);
    editButton()->setEnabled(image != nullptr);
    deleteButton()->setEnabled(image != nullptr);
    // Blocks swiping the sheet away once a photo was picked or cropped. Nothing here lifts the
    // block again, so it also stays after the photo is deleted.
    if (!isModalInPresentation() && image) setModalInPresentation(true);
}

void ImagePickerViewController::viewDidLoad() {
    KitbagViewController::viewDidLoad();
    setTitle(localizedString("TXT_PHOTO"));
    navigationItem()->setRightBarButtonItem(editButton());

    std::vector<std::shared_ptr<BarButtonItem>> items{
        photoLibraryButton(), BarButtonItem::flexibleSpace(), cameraButton(), BarButtonItem::flexibleSpace(),
        filesButton(),        BarButtonItem::flexibleSpace(), deleteButton()};
    view()->addSubview(imageView());
    imageView()->pinEdgesToSuperviewSafeArea();
    // Without a camera only the button is removed and the spaces around it stay: seven items
    // become six, with two flexible spaces between the library and files buttons.
    if (!plat::ui::ImagePickerController::isSourceTypeAvailable(ImagePickerSourceType::camera))
        std::erase(items, cameraButton());
    setToolbarItems(items);
    // Set directly instead of through updateImage, so merely opening the screen with a photo does
    // not block the swipe.
    imageView()->setImage(image);
}

void ImagePickerViewController::viewWillAppear(bool animated) {
    KitbagViewController::viewWillAppear(animated);
    // Coming back from a screen that covered this one ends the detour, so the next disappearance
    // counts as closing.
    detailPageOpened = false;
    editButton()->setEnabled(image != nullptr);
}

// Reports the photo when the screen goes away for good. A null image is a valid result and means
// no photo, for instance after the trash button.
void ImagePickerViewController::viewWillDisappear(bool animated) {
    if (!detailPageOpened && completion) completion(imageView()->image());
    KitbagViewController::viewWillDisappear(animated);
}

void ImagePickerViewController::syncMergeDidFinish() {
    // The screen below is looked up and held before KITLeaveScreenIfGone runs, since this screen
    // may no longer be in the stack afterwards. It stays null at the bottom of the stack or when
    // the neighbour is of another class.
    std::shared_ptr<KitbagViewController> below;
    if (auto nav = navigationController()) {
        const auto& stack = nav->viewControllers();
        auto it = std::find_if(stack.begin(), stack.end(), [&](const auto& c) { return c.get() == this; });
        if (it != stack.end() && it != stack.begin())
            below = std::dynamic_pointer_cast<KitbagViewController>(*(it - 1));
    }
    KITLeaveScreenIfGone(*this, shownObject);
    // The screen below gets the merge call from here, after this one has had its chance to leave.
    if (below) below->syncMergeDidFinish();
}

void ImagePickerViewController::viewDidAppearForFirstTime(bool animated) {
    KitbagViewController::viewDidAppearForFirstTime(animated);
    // Only a screen opened without a photo goes straight to a source; with one, the user first
    // sees what is there.
    if (imageView()->image()) return;
    const bool library = defaults().boolForKey(kLastUsedPhotoModeWasPhotoLibraryKey);
    const bool files = defaults().boolForKey(kLastUsedPhotoModeWasFilesKey);
    // With a camera the flags select directly: (true, false) opens the library, (false, false) the
    // camera and (false, true) the files. These automatic openings store nothing, so the
    // remembered choice changes only by a tap.
    if (plat::ui::ImagePickerController::isSourceTypeAvailable(ImagePickerSourceType::camera)) {
        if (library)
            openImagePicker(ImagePickerSourceType::photoLibrary, photoLibraryButton());
        else if (!files)
            openCamera(cameraButton());
        else
            openDocumentPicker();
    } else if (!files) {
        // On a device without a camera (false, false) cannot be honoured, so it leads to the
        // library just as (true, false) does.
        openImagePicker(ImagePickerSourceType::photoLibrary, photoLibraryButton());
    } else {
        openDocumentPicker();
    }
}

void ImagePickerViewController::onPhotoLibraryButtonTapped(const std::shared_ptr<BarButtonItem>& sender) {
    // Stored before the picker opens, so the choice is remembered even if the user then cancels.
    storeLastSource(true, false);
    openImagePicker(ImagePickerSourceType::photoLibrary, sender);
}

void ImagePickerViewController::onCameraButtonTapped(const std::shared_ptr<BarButtonItem>& sender) {
    storeLastSource(false, false);
    openCamera(sender);
}

void ImagePickerViewController::onFilesButtonTapped() {
    storeLastSource(false, true);
    openDocumentPicker();
}

void ImagePickerViewController::openCamera(const std::shared_ptr<BarButtonItem>& anchor) {
    switch (plat::ui::camera_access::authorizationStatus()) {
        case plat::ui::CameraAuthorizationStatus::notDetermined: {
            // The answer comes on another thread; the request keeps the screen and the anchor until then.
            auto self = me();
            // A refusal ends here without a message; the next attempt finds the status denied and
            // explains.
            plat::ui::camera_access::requestAccess([self, anchor](bool granted) {
                if (!granted) return;
                // Presenting a picker is interface work and has to happen on the main thread.
                plat::rt::MainQueue::shared().postFromAnyThread(
                    [self, anchor] { self->openImagePicker(ImagePickerSourceType::camera, anchor); });
            });
            return;
        }
        case plat::ui::CameraAuthorizationStatus::denied: {
            // Where the device has a settings page for the app, its button leads there; a browser has
            // none the app can open, so the message tells how the browser allows the camera instead,
            // and no button is offered that would do nothing.
            auto& app = plat::ui::Application::shared();
            auto settingsUrl = plat::ui::Url::fromString(plat::ui::kOpenSettingsUrlString);
            const bool settingsOpen = settingsUrl && app.canOpenUrl(*settingsUrl);
            auto alert = KITAlertController::alertControllerWithTitle(
                localizedString("TXT_UNABLE_TO_ACCESS_CAMERA"),
                localizedString(settingsOpen ? "TXT_ENABLE_ACCESS_TO_CAMERA"
                                             : "TXT_ENABLE_ACCESS_TO_CAMERA_IN_BROWSER"),
                plat::ui::AlertStyle::alert);
            std::weak_ptr<ImagePickerViewController> weak = me();
            // Every answer ends the detour, so closing the screen afterwards hands its image back.
            alert->addAction(plat::ui::AlertAction::create(
                localizedString("TXT_OK"), plat::ui::AlertActionStyle::cancel, [weak](plat::ui::AlertAction&) {
                    if (auto self = weak.lock()) self->detailPageOpened = false;
                }));
            if (settingsOpen)
                alert->addAction(plat::ui::AlertAction::create(localizedString("TXT_SETTINGS"),
                                                               plat::ui::AlertActionStyle::defaultStyle,
                                                               [weak, url = *settingsUrl](plat::ui::AlertAction&) {
                                                                   if (auto self = weak.lock())
                                                                       self->detailPageOpened = false;
                                                                   plat::ui::Application::shared().openUrl(url);
                                                               }));
            // Set before presenting, as in the other methods that open something: the presentation
            // can already make this screen disappear.
            detailPageOpened = true;
            present(alert, true);
            return;
        }
        case plat::ui::CameraAuthorizationStatus::authorized:
        case plat::ui::CameraAuthorizationStatus::restricted:
            openImagePicker(ImagePickerSourceType::camera, anchor);
            return;
    }
}

// The anchor is the bar button the library popover points at. The camera fills the screen and
// ignores it.
void ImagePickerViewController::openImagePicker(ImagePickerSourceType source,
                                                const std::shared_ptr<BarButtonItem>& anchor) {
    if (imageView()->isAnimating()) imageView()->stopAnimating();
    auto picker = plat::ui::make<plat::ui::ImagePickerController>();
    picker->setDelegate(me());
    picker->setSourceType(source);
    if (source == ImagePickerSourceType::camera) {
        picker->setCameraTexts({localizedString("TXT_CAMERA_TAKE_PHOTO"), localizedString("TXT_CANCEL"),
                                localizedString("TXT_CAMERA_NOT_STARTED")});
        picker->setModalPresentationStyle(plat::ui::ModalPresentationStyle::fullScreen);
    } else {
        picker->setModalPresentationStyle(plat::ui::ModalPresentationStyle::popover);
        picker->popoverPresentationController()->setBarButtonItem(anchor);
    }
    picker->setPreferredContentSize(kPickerContentSize);
    detailPageOpened = true;
    present(picker, true);
}

void ImagePickerViewController::openDocumentPicker() {
    // The filter admits image types in general, so a picked file need not be PNG or JPEG; whether
    // it can be used is decided only after reading it.
    auto picker = plat::ui::make<plat::ui::DocumentPickerController>(
        std::vector<plat::ui::ContentType>{plat::ui::ContentType::image()}, plat::ui::DocumentPickerMode::import);
    picker->setDelegate(me());
    picker->setAllowsMultipleSelection(false);
    detailPageOpened = true;
    present(picker, true);
}

void ImagePickerViewController::imagePickerDidFinishPicking(plat::ui::ImagePickerController& picker,
                                                            const plat::ui::ImagePickerInfo& info) {
    // A result without an original image leaves the current photo as it is.
    if (info.originalImage) {
        image = info.originalImage;
        updateImage();
    }
    picker.dismiss(true);
    // Cleared here as well as in viewWillAppear, because a popover need not make this screen
    // disappear and appear again.
    detailPageOpened = false;
}

void ImagePickerViewController::imagePickerDidCancel(plat::ui::ImagePickerController& picker) {
    picker.dismiss(true);
    detailPageOpened = false;
}

void ImagePickerViewController::documentPickerDidPick(plat::ui::DocumentPickerController&,
                                                      const std::vector<plat::ui::Url>& urls) {
    if (urls.empty()) return;
    detailPageOpened = false;
    const plat::ui::Url& url = urls.front();
    // The toolkit's document picker has already gone away by itself.
    if (auto bytes = url.isFileUrl() ? readCapped(url.path(), kMaxImageFileBytes) : std::nullopt) {
        showPickedFileData(*bytes);
        return;
    }
    // Reached for an address that is no file, and for a file that readCapped refused. One that was
    // too large meets the same limit in ImageDocument and ends in the "not an image" message.
    auto document = std::make_shared<ImageDocument>(url);
    std::weak_ptr<ImagePickerViewController> weak = me();
    // The callback keeps the document alive until opening has finished, but holds the screen
    // weakly, as the user may have closed it meanwhile.
    document->open([weak, document](bool) {
        auto self = weak.lock();
        if (self) {
            if (document->imageData)
                self->showPickedFileData(*document->imageData);
            else
                self->tellFileIsNotAnImage();
        }
        // Closed in every case: a document without data is not left open.
        document->close();
    });
}

void ImagePickerViewController::documentPickerWasCancelled(plat::ui::DocumentPickerController&) {
    detailPageOpened = false;
}

void ImagePickerViewController::showPickedFileData(const std::string& bytes) {
    // Decoded in full once, so a truncated file or one beyond the pixel limit is refused now, while the
    // old image is still there, and not when the opener stores it.
    std::string error;
    auto bitmap = plat::image::decode(std::vector<std::uint8_t>(bytes.begin(), bytes.end()), &error);
    // The decoded bitmap serves only as the test; the photo itself is made from the file's own
    // bytes.
    auto picked = bitmap ? plat::ui::Image::fromData(bytes) : nullptr;
    if (!picked) {
        APPLOG_WARN("picked file is no image: {}", error);
        tellFileIsNotAnImage();
        return;
    }
    image = std::move(picked);
    updateImage();
}

// Callers come here before touching `image`, so the photo shown so far remains.
void ImagePickerViewController::tellFileIsNotAnImage() {
    showAlert(localizedString("TXT_INFO"), localizedString("TXT_FILE_IS_NOT_AN_IMAGE"), me());
}

void ImagePickerViewController::onEditButtonTapped() {
    if (!image) return;
    auto crop = plat::ui::make<plat::ui::ImageCropController>(image);
    crop->setDelegate(me());
    detailPageOpened = true;
    crop->setModalPresentationStyle(plat::ui::ModalPresentationStyle::currentContext);
    present(crop, true);
}

void ImagePickerViewController::imageCropControllerDidCropImage(plat::ui::ImageCropController&,
                                                                plat::ui::ImagePtr croppedImage,
                                                                const plat::ui::Rect&) {
    // The new photo is in place before the crop screen goes, so the old one does not show through.
    // The dismiss called here removes the crop screen presented on top, not this screen.
    image = std::move(croppedImage);
    updateImage();
    dismiss(true);
}

void ImagePickerViewController::imageCropControllerDidCancel(plat::ui::ImageCropController&) {
    dismiss(true);
    detailPageOpened = false;
}

void ImagePickerViewController::onDeleteButtonTapped() {
    // Nothing reaches the opener yet; it learns of the removal through the null image when the
    // screen closes.
    image = nullptr;
    updateImage();
}

// With nothing presented on top, dismiss closes this screen itself, and viewWillDisappear then
// delivers the photo.
void ImagePickerViewController::onCloseButtonTapped() { dismiss(true); }
