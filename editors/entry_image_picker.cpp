/*
 * Connects an item's stored photo bytes with the image picker: it makes the image to show and the
 * completion that writes a changed one back. The completion checks that the item still exists and
 * that the pixels can be read before it touches anything, then stores, saves and reports.
 */
#include "editors/entry_image_picker.h"

#include <string>
#include <vector>

#include "model/core_data_helper.h"
#include "platform/image/image.h"
#include "platform/runtime/log.h"

plat::ui::ImagePtr entryImageForDisplay(const Entry& entry) {
    auto data = entry.imageData();
    if (!data || data->empty()) return nullptr;
    const auto& bytes = data->bytes();
    return plat::ui::Image::fromData(std::string(bytes.begin(), bytes.end()));
}

ImagePickerViewController::Completion entryImageCompletion(const EntryPtr& entry, plat::ui::ImagePtr shown,
                                                           std::function<void()> didChange) {
    return [entry, shown = std::move(shown), didChange = std::move(didChange)](plat::ui::ImagePtr picked) {
        if (picked == shown) return;
        if (!entry || entry->isDeleted()) {
            APPLOG_WARN("photo not stored: the item is gone");
            return;
        }
        std::shared_ptr<const plat::image::Bitmap> bitmap;
        if (picked) {
            const std::string& bytes = picked->data();
            std::string error;
            auto decoded = plat::image::decode(std::vector<std::uint8_t>(bytes.begin(), bytes.end()), &error);
            if (!decoded) {
                // Keeping the stored photo beats replacing it with nothing.
                APPLOG_WARN("photo not stored: its pixels cannot be read ({})", error);
                return;
            }
            // The scale is carried over from the picked image, because it decides the size in
            // points: at scale 2, 600 pixels stand for 300 points.
            decoded->scale = picked->scale();
            bitmap = std::make_shared<const plat::image::Bitmap>(std::move(*decoded));
        }
        entry->setImage(bitmap);
        // A failed save is only logged. The item in memory has changed by then, so didChange runs
        // all the same.
        if (!KITCoreDataHelper::shared().saveDefaultContextToPersistentStoreAndWait())
            APPLOG_ERROR("photo of an item not saved");
        if (didChange) didChange();
    };
}

std::shared_ptr<ImagePickerViewController> makeEntryImagePicker(const EntryPtr& entry,
                                                                std::function<void()> didChange) {
    // Made once and passed to both sides. Two calls would give two objects, and closing without a
    // change would look like a new photo.
    auto shown = entry ? entryImageForDisplay(*entry) : nullptr;
    auto completion = entryImageCompletion(entry, shown, std::move(didChange));
    auto picker = plat::ui::make<ImagePickerViewController>(shown, std::move(completion));
    picker->shownObject = entry;
    return picker;
}
