#pragma once
// The image picker as the item editor and the item rows open it for an item's photo. The picker's
// image is made once from the stored data and kept: the image the picker hands back is compared with
// it by identity, so closing without a change writes nothing (a fresh conversion would re-encode the
// photo at every close and wear it down).
#include <functional>
#include <memory>

#include "editors/image_picker_view_controller.h"
#include "model/entry.h"
#include "platform/ui/image.h"

// The item's photo as the screens show it; none without stored data or when the data is no image.
plat::ui::ImagePtr entryImageForDisplay(const Entry& entry);

// A picker showing `entry`'s photo. When it hands back another image, the item takes it (scaled and
// stored as JPEG by Entry::setImage; none clears the photo), the default context is saved to the store
// and `didChange` runs. An image whose pixels cannot be read changes nothing. A merge that deletes the
// item closes the picker.
std::shared_ptr<ImagePickerViewController> makeEntryImagePicker(const EntryPtr& entry,
                                                                std::function<void()> didChange = {});

// The completion alone, for an opener that makes the picker itself: `shown` is the image the picker
// was given.
ImagePickerViewController::Completion entryImageCompletion(const EntryPtr& entry, plat::ui::ImagePtr shown,
                                                           std::function<void()> didChange = {});
