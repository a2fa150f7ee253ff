/*
 * Cuts a rectangle out of an image and runs the screen on which the user confirms or cancels that
 * cut. cropImage does the work without any view: it clamps the rectangle, decodes the bytes, cuts
 * in pixels and encodes again. The controller keeps the chosen rectangle in image points and
 * passes it to cropImage when the user confirms. A refused crop leaves the screen up with its
 * reason in lastError_, while a successful one goes to the delegate or, without one, dismisses the
 * controller.
 */
#include "platform/ui/image_crop.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/image/image.h"
#include "platform/runtime/log.h"
#include "platform/ui/color.h"
#include "platform/ui/controls.h"
#include "platform/ui/image_view.h"
#include "platform/ui/system_words.h"

namespace plat::ui {

namespace {
// The rectangle clamped to the image's bounds; none when nothing of the image is left.
std::optional<Rect> clampToImage(const Image& image, const Rect& rect) {
    // For a 100 x 80 image, the rectangle {90, 10, -30, 100} spans x 60 to 90 and y 10 to 110, and
    // comes out as {60, 10, 30, 70}.
    const Size s = image.size();
    // NaN has to be stopped here: it would pass through std::clamp unchanged, and the emptiness
    // test below is false for it.
    if (!(std::isfinite(rect.x()) && std::isfinite(rect.y()) && std::isfinite(rect.width()) &&
          std::isfinite(rect.height())))
        return std::nullopt;
    // A negative size counts from the other corner.
    double x0 = std::min(rect.x(), rect.x() + rect.width()), x1 = std::max(rect.x(), rect.x() + rect.width());
    double y0 = std::min(rect.y(), rect.y() + rect.height()), y1 = std::max(rect.y(), rect.y() + rect.height());
    x0 = std::clamp(x0, 0.0, s.width);
    x1 = std::clamp(x1, 0.0, s.width);
    y0 = std::clamp(y0, 0.0, s.height);
    y1 = std::clamp(y1, 0.0, s.height);
    if (x1 - x0 <= 0 || y1 - y0 <= 0) return std::nullopt;
    return Rect{x0, y0, x1 - x0, y1 - y0};
}

// The size test comes first so that the indexing stays in range. The bytes are compared with char
// literals because a plain 0xFF would never equal a char where char is signed.
bool isJpeg(const std::string& bytes) { return bytes.size() > 2 && bytes[0] == '\xFF' && bytes[1] == '\xD8'; }
}  // namespace

CropResult cropImage(const ImagePtr& image, const Rect& rect) {
    CropResult out;
    if (!image) {
        out.error = "there is no image to crop";
        return out;
    }
    auto clamped = clampToImage(*image, rect);
    if (!clamped) {
        out.error = "the crop rectangle is empty or lies outside the image";
        return out;
    }
    // Set before decoding, so a later failure can still carry a rectangle; only a non-null image
    // means success.
    out.rect = *clamped;
    const double scale = image->scale();
    if (image->data().empty()) {
        // Drawn and blank images have no pixels of their own: the result is a blank of the size.
        out.image = Image::blank(clamped->size, scale);
        return out;
    }
    const auto& bytes = image->data();
    std::string error;
    auto bitmap = image::decode(std::vector<uint8_t>(bytes.begin(), bytes.end()), &error);
    if (!bitmap) {
        out.error = "the image cannot be read: " + error;
        return out;
    }
    // Points become pixels by rounding outwards, so a partly covered pixel is kept. At scale 2, x
    // from 10.25 to 15.25 is 20.5 to 30.5 in pixels, which gives px.x = 20 and a width of 31 - 20
    // = 11. The reported rect stays the unrounded one in points.
    image::Rect px{int(std::floor(clamped->x() * scale)), int(std::floor(clamped->y() * scale)), 0, 0};
    px.width = std::max(1, int(std::ceil(clamped->maxX() * scale)) - px.x);
    px.height = std::max(1, int(std::ceil(clamped->maxY() * scale)) - px.y);
    auto part = image::cropped(*bitmap, px);
    // The pixel rectangle comes from the image's size and scale, not from the decoded bitmap's own
    // dimensions, so the cut still has to be checked.
    if (!part.valid()) {
        out.error = "the crop rectangle lies outside the image";
        return out;
    }
    // Photos stay JPEG (at a high quality); everything else becomes PNG, which loses nothing.
    auto encoded = isJpeg(bytes) ? image::encodeJPEG(part, 0.9, &error) : image::encodePNG(part, &error);
    if (encoded.empty()) {
        out.error = "the cropped image cannot be written: " + error;
        return out;
    }
    // The source's scale is passed on so that the result keeps the same pixels per point.
    out.image = Image::fromData(std::string(encoded.begin(), encoded.end()), scale);
    if (!out.image) out.error = "the cropped image cannot be read back";
    return out;
}

// Without an image the rectangle stays at its default, setCropRect refuses everything and userCrop
// fails with an error.
ImageCropController::ImageCropController(ImagePtr image) : image_(std::move(image)) {
    if (image_) cropRect_ = {{0, 0}, image_->size()};
}

bool ImageCropController::setCropRect(const Rect& rect) {
    auto clamped = image_ ? clampToImage(*image_, rect) : std::nullopt;
    if (!clamped) return false;
    cropRect_ = *clamped;
    return true;
}

void ImageCropController::viewDidLoad() {
    ViewController::viewDidLoad();
    auto v = view();
    v->setBackgroundColor(Color::black());
    imageView_ = make<ImageView>();
    imageView_->setImage(image_);
    imageView_->setContentMode(ContentMode::scaleAspectFit);
    imageView_->setAccessibilityIdentifier("crop_image");
    v->addSubview(imageView_);
    // The buttons belong to this controller, so a strong capture in their actions would form a
    // cycle that keeps it alive.
    std::weak_ptr<ImageCropController> weak = std::static_pointer_cast<ImageCropController>(selfController());
    cancelButton_ = make<Button>(ButtonType::system);
    cancelButton_->setTitle(systemWord(SystemWord::cancel));
    cancelButton_->setAccessibilityIdentifier("crop_cancel");
    cancelButton_->addAction(
        [weak](Control&) {
            if (auto c = weak.lock()) c->userCancel();
        },
        control_event::touchUpInside);
    doneButton_ = make<Button>(ButtonType::system);
    doneButton_->setTitle(systemWord(SystemWord::choose));
    doneButton_->setAccessibilityIdentifier("crop_done");
    doneButton_->addAction(
        [weak](Control&) {
            if (auto c = weak.lock()) c->userCrop(std::nullopt);
        },
        control_event::touchUpInside);
    v->addSubview(cancelButton_);
    v->addSubview(doneButton_);
}

void ImageCropController::viewDidLayoutSubviews() {
    ViewController::viewDidLayoutSubviews();
    auto v = viewIfLoaded();
    if (!v || !imageView_) return;
    Rect b = v->bounds();
    EdgeInsets safe = v->safeAreaInsets();
    const double bar = 44;
    // The image takes what the safe area and the 44 point bar leave. With bounds 800 high and
    // insets of 50 and 30, it spans y 50 to 726 and the bar starts at 726. The lower limit of 0
    // keeps a very small view from producing a negative height.
    imageView_->setFrame(
        {b.x(), b.y() + safe.top, b.width(), std::max(0.0, b.height() - safe.top - safe.bottom - bar)});
    Size cs = cancelButton_->sizeThatFits({}), ds = doneButton_->sizeThatFits({});
    double y = b.maxY() - safe.bottom - bar;
    cancelButton_->setFrame({b.x() + 16, y + (bar - cs.height) / 2, cs.width, cs.height});
    doneButton_->setFrame({b.maxX() - 16 - ds.width, y + (bar - ds.height) / 2, ds.width, ds.height});
}

bool ImageCropController::userCrop(const std::optional<Rect>& rect) {
    // Holds the controller through the callback, since the delegate may dismiss it and drop the
    // last other reference.
    auto me = selfController();
    auto result = cropImage(image_, rect.value_or(cropRect_));
    if (!result.image) {
        lastError_ = result.error;
        APPLOG_WARN("ui: image crop refused: {}", result.error);
        return false;
    }
    // The state is settled before the delegate is called, so cropRect() and lastError() already
    // describe this crop inside the callback.
    lastError_.clear();
    cropRect_ = result.rect;
    if (auto d = delegate())
        d->imageCropControllerDidCropImage(*this, result.image, result.rect);
    else
        dismiss(true);
    return true;
}

bool ImageCropController::userCancel() {
    auto me = selfController();
    if (auto d = delegate())
        d->imageCropControllerDidCancel(*this);
    else
        dismiss(true);
    return true;
}

}  // namespace plat::ui
