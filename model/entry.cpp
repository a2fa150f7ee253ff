/*
 * Gives an item typed access to its related objects and manages its photo, which is stored as JPEG
 * data and also cached in decoded form. The cache is a pair: the bitmap and the data it belongs
 * to. setImage fills both together with the stored attribute, and image compares the pair with the
 * current data before using it, so data replaced from elsewhere is decoded afresh.
 */
#include "model/entry.h"

#include <fmt/format.h>

#include "model/entry_amount.h"
#include "model/holiday_list.h"
#include "model/kit_category.h"
#include "model/kit_storage_location.h"
#include "platform/image/image.h"
#include "platform/runtime/log.h"

namespace {

// Measured in the bitmap's point width. A picture exactly 1000 wide is kept as it is; one 4000
// wide is redrawn at 1000.
constexpr double kMaxImageWidth = 1000;
constexpr double kJPEGQuality = 0.3;

}  // namespace

// The accessors from here to the photo code keep no state of their own; they hand the
// relationship's enumerator to the base class, which finds the objects.
std::shared_ptr<KITCategory> Entry::category() const { return toOneAs<KITCategory>(kCategory); }
void Entry::setCategory(const std::shared_ptr<KITCategory>& category) { setToOne(kCategory, category); }
std::shared_ptr<KITStorageLocation> Entry::storageLocation() const {
    return toOneAs<KITStorageLocation>(kStorageLocation);
}
void Entry::setStorageLocation(const std::shared_ptr<KITStorageLocation>& location) {
    setToOne(kStorageLocation, location);
}
std::vector<std::shared_ptr<EntryAmount>> Entry::entryAmounts() const { return toManyAs<EntryAmount>(kEntryAmounts); }
void Entry::addEntryAmountsObject(const std::shared_ptr<EntryAmount>& amount) { addToMany(kEntryAmounts, amount); }
void Entry::removeEntryAmountsObject(const std::shared_ptr<EntryAmount>& amount) {
    removeToMany(kEntryAmounts, amount);
}
std::vector<std::shared_ptr<HolidayList>> Entry::selectedInHolidayList() const {
    return toManyAs<HolidayList>(kSelectedInHolidayList);
}
std::vector<std::shared_ptr<HolidayList>> Entry::packedInHolidayList() const {
    return toManyAs<HolidayList>(kPackedInHolidayList);
}

std::shared_ptr<const plat::image::Bitmap> Entry::image() const {
    std::optional<plat::store::Data> data = imageData();
    // Reached when the attribute was cleared without going through setImage, which would have
    // emptied the cache as well.
    if (image_ && !data) {
        APPLOG_DEBUG(
            "image data is nil, but image not, it seems that the image has been removed, maybe due to iCloud sync");
        image_.reset();
        imageSource_.reset();
        return nullptr;
    }
    if (!data) return nullptr;
    // The cache holds only while it was made from the data the item has now.
    if (image_ && imageSource_ && *imageSource_ == *data) return image_;
    std::string error;
    std::optional<plat::image::Bitmap> decoded = plat::image::decode(data->bytes(), &error);
    if (!decoded) {
        APPLOG_DEBUG("image data of {} bytes is no image: {}", data->size(), error);
        // Both halves of the cache are dropped, so a bitmap from earlier data is not kept. The
        // next call tries to decode again.
        image_.reset();
        imageSource_.reset();
        return nullptr;
    }
    image_ = std::make_shared<const plat::image::Bitmap>(std::move(*decoded));
    imageSource_ = data;
    APPLOG_DEBUG("loading image from data with size {}, image size: {}/{}", data->size(), image_->pointWidth(),
                 image_->pointHeight());
    return image_;
}

void Entry::setImage(std::shared_ptr<const plat::image::Bitmap> image) {
    std::optional<plat::store::Data> data;
    if (image && image->pointWidth() > kMaxImageWidth)
        image =
            std::make_shared<const plat::image::Bitmap>(plat::image::resized(*image, static_cast<int>(kMaxImageWidth)));
    // Tested after the resize, so it covers the picture that would really be encoded. An invalid
    // one is treated like none and clears the stored photo.
    if (image && !image->valid()) image.reset();
    if (image) {
        std::vector<std::uint8_t> jpeg = plat::image::encodeJPEG(*image, kJPEGQuality);
        if (!jpeg.empty()) data = plat::store::Data(std::move(jpeg));
    }
    setImageData(data);
    image_ = std::move(image);
    // Remembering the encoded data makes the next image call match and return this bitmap without
    // decoding. It therefore shows the picture as it was before JPEG compression until the cache
    // is dropped.
    imageSource_ = data;
    APPLOG_DEBUG("assigning image data with size {}, image size: {}/{}", data ? data->size() : 0,
                 image_ ? image_->pointWidth() : 0.0, image_ ? image_->pointHeight() : 0.0);
}

std::string Entry::description() const {
    auto c = category();
    auto s = storageLocation();
    // An absent flag reads as NO, so the log does not tell it from one set to false.
    auto yesNo = [](const std::optional<bool>& b) { return b.value_or(false) ? "YES" : "NO"; };
    // These parts stay empty when there is nothing to tell, which leaves only blanks before the
    // closing "/>". A weight of 0 is left out like an absent one.
    std::string pending, weightPart, notesPart;
    if (localizedNameNew_ && !localizedNameNew_->empty()) pending = "locNameNew='" + *localizedNameNew_ + "'";
    if (auto w = weight(); w && *w > 0) weightPart = fmt::format("weight='{}'", *w);
    if (auto n = notes()) notesPart = "notes='" + *n + "'";
    return fmt::format(
        "<Entry germanName='{}' englishName='{}' intID='{}' category='{}' storage='{}' shipped='{}' hidden='{}' "
        "edited='{}' {} {} {} />",
        germanName().value_or(""), englishName().value_or(""), intID().value_or(0),
        c ? c->localizedName().value_or("") : "", s ? s->name().value_or("") : "", yesNo(shipped()), yesNo(hidden()),
        yesNo(edited()), pending, weightPart, notesPart);
}
