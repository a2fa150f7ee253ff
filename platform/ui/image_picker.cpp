/*
 * Turns a delivered photo or a cancel into a delegate call, and dismisses the picker itself when
 * no delegate is alive. The chosen source is checked both when it is set and when a photo arrives.
 */
#include "platform/ui/image_picker.h"

#include "platform/runtime/log.h"
#include "platform/ui/application.h"

namespace plat::ui {

ImagePickerController::ImagePickerController() = default;

bool ImagePickerController::isSourceTypeAvailable(ImagePickerSourceType type) {
    return type != ImagePickerSourceType::camera || Application::shared().environment().hasCamera;
}

void ImagePickerController::setSourceType(ImagePickerSourceType type) {
    if (!isSourceTypeAvailable(type)) {
        APPLOG_ERROR("ui: image picker: the device has no camera");
        return;
    }
    source_ = type;
}

bool ImagePickerController::userPick(ImagePtr image) {
    if (!image || !isSourceTypeAvailable(source_)) return false;
    // Keeps the picker alive during the callback, in which the delegate may release it.
    auto me = selfController();
    ImagePickerInfo info{image, allowsEditing_ ? image : nullptr, std::nullopt};
    if (auto d = delegate())
        d->imagePickerDidFinishPicking(*this, info);
    else
        dismiss(true);
    return true;
}

bool ImagePickerController::userCancel() {
    auto me = selfController();
    if (auto d = delegate())
        d->imagePickerDidCancel(*this);
    else
        dismiss(true);
    return true;
}

}  // namespace plat::ui
