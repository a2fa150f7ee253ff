// The image-cropping controller: a rectangle is clamped to the image, an empty or outside one is refused
// with an error and the controller stays; the delegate receives the cropped pixels or the cancel.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "platform/image/image.h"
#include "platform/ui/image_crop.h"
#include "support/platform/ui/ui_test_support.h"

using namespace plat::ui;
using namespace uitest;

namespace {

// A 4 x 3 pixel picture whose every pixel has its own colour: red = 10 * x, green = 10 * y.
ImagePtr gridImage(double scale = 1) {
    // Red and green together name a pixel: the one at x 2, y 1 is written as 20, 10. PNG keeps
    // pixels exactly, so these values can be compared after a crop has been decoded again.
    plat::image::Bitmap b;
    b.width = 4;
    b.height = 3;
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) b.rgba.insert(b.rgba.end(), {uint8_t(10 * x), uint8_t(10 * y), 200, 255});
    auto png = plat::image::encodePNG(b);
    return Image::fromData(std::string(png.begin(), png.end()), scale);
}

// The (red, green) of every pixel, row by row.
std::vector<std::pair<int, int>> pixels(const ImagePtr& image) {
    const auto& d = image->data();
    // A picture that cannot be decoded gives an empty list, so a comparison with expected pixels
    // fails instead of reading through an empty result.
    auto b = plat::image::decode(std::vector<uint8_t>(d.begin(), d.end()));
    std::vector<std::pair<int, int>> out;
    if (!b) return out;
    for (int i = 0; i < b->width * b->height; ++i) out.emplace_back(b->rgba[4 * i], b->rgba[4 * i + 1]);
    return out;
}

// Records what the controller reports and then dismisses it. With a delegate set, closing is done
// here, in both callbacks.
class CropDelegate : public ImageCropControllerDelegate {
public:
    void imageCropControllerDidCropImage(ImageCropController& c, ImagePtr image, const Rect& rect) override {
        cropped = image;
        rects.push_back(rect);
        c.dismiss(true);
    }
    void imageCropControllerDidCancel(ImageCropController& c) override {
        ++cancels;
        c.dismiss(true);
    }
    ImagePtr cropped;
    std::vector<Rect> rects;
    int cancels = 0;
};

}  // namespace

TEST(ImageCrop, TheRectangleIsClampedToTheImageOrRefused) {
    auto image = gridImage();
    // NaN compares false with every number, so a plain test such as "width <= 0" would let it
    // through; the table holds the crop to refusing it.
    const double nan = std::nan("");
    struct Case {
        const char* name;
        Rect asked;
        std::optional<Rect> taken;  // none: refused
    };
    // The expected values are plain overlaps with the 4 x 3 image. {-1, -1, 3, 3} covers -1 to 2
    // on both axes and is cut to 0 to 2. {3, 0, -2, 2} runs back from x 3 to x 1, so its origin
    // becomes 1. {4, 0, 3, 3} starts on the right edge, so the overlap has no width and is
    // refused.
    const Case cases[] = {
        {"inside", {1, 1, 2, 2}, Rect{1, 1, 2, 2}},
        {"over the top-left corner", {-1, -1, 3, 3}, Rect{0, 0, 2, 2}},
        {"over the bottom-right corner", {3, 2, 10, 10}, Rect{3, 2, 1, 1}},
        {"negative size counts from the other corner", {3, 0, -2, 2}, Rect{1, 0, 2, 2}},
        {"the whole image and more", {-100, -100, 1000, 1000}, Rect{0, 0, 4, 3}},
        {"wholly outside", {10, 10, 5, 5}, std::nullopt},
        {"zero width", {1, 1, 0, 2}, std::nullopt},
        {"touching the edge only", {4, 0, 3, 3}, std::nullopt},
        {"not a number", {nan, 0, 2, 2}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = cropImage(image, c.asked);
        // A refusal is a null image together with a message. The loop moves on here, since the
        // checks below read the image.
        if (!c.taken) {
            EXPECT_EQ(r.image, nullptr);
            EXPECT_FALSE(r.error.empty());
            continue;
        }
        ASSERT_NE(r.image, nullptr) << r.error;
        EXPECT_EQ(r.rect, *c.taken);
        // The picture has scale 1, so its size in points equals the rectangle in pixels.
        EXPECT_EQ(r.image->size(), c.taken->size);
    }
    EXPECT_FALSE(cropImage(nullptr, {0, 0, 1, 1}).error.empty());
}

TEST(ImageCrop, TheCroppedImageHoldsThePixelsOfTheRectangle) {
    auto r = cropImage(gridImage(), {1, 1, 2, 2});
    ASSERT_NE(r.image, nullptr) << r.error;
    // Columns 1 and 2 of rows 1 and 2, row by row: red is 10 or 20 by column, green 10 or 20 by
    // row.
    EXPECT_EQ(pixels(r.image), (std::vector<std::pair<int, int>>{{10, 10}, {20, 10}, {10, 20}, {20, 20}}));

    // At scale 2 the rectangle is in points: one point is two pixels.
    auto retina = cropImage(gridImage(2), {0.5, 0.5, 1, 1});
    ASSERT_NE(retina.image, nullptr) << retina.error;
    // The crop keeps the scale. From 0.5 to 1.5 points at scale 2 is pixel 1 up to pixel 3, hence
    // the same four pixels as above.
    EXPECT_EQ(retina.image->scale(), 2);
    EXPECT_EQ(retina.image->size(), (Size{1, 1}));
    EXPECT_EQ(pixels(retina.image), (std::vector<std::pair<int, int>>{{10, 10}, {20, 10}, {10, 20}, {20, 20}}));

    // An image without pixels of its own gives a blank of the rectangle's size.
    auto blank = cropImage(Image::blank({100, 50}), {10, 10, 30, 20});
    ASSERT_NE(blank.image, nullptr);
    EXPECT_EQ(blank.image->size(), (Size{30, 20}));
}

class CropScreen : public UiTest {
protected:
    void SetUp() override { show(root); }
    // Presents on the root shown by SetUp and advances the host so that the animated transition is
    // over when the test goes on.
    std::shared_ptr<ImageCropController> presentCrop(ImagePtr image, bool withDelegate = true) {
        auto crop = make<ImageCropController>(std::move(image));
        if (withDelegate) crop->setDelegate(delegate);
        root->present(crop, true);
        host.advance(1);
        return crop;
    }
    std::shared_ptr<Screen> root = screen("root");
    std::shared_ptr<CropDelegate> delegate = std::make_shared<CropDelegate>();
};

TEST_F(CropScreen, TheDelegateReceivesTheCroppedImageOrTheCancel) {
    EXPECT_FALSE(host.cropImage());  // nothing shown
    auto crop = presentCrop(gridImage());
    EXPECT_EQ(crop->cropRect(), (Rect{0, 0, 4, 3}));
    EXPECT_NE(host.findView("crop_done"), nullptr);

    // Refused: the controller stays, with the reason.
    EXPECT_FALSE(host.cropImage(Rect{50, 50, 1, 1}));
    EXPECT_FALSE(crop->lastError().empty());
    EXPECT_EQ(root->presentedViewController(), crop);
    EXPECT_EQ(delegate->cropped, nullptr);

    EXPECT_TRUE(host.cropImage(Rect{2, -4, 9, 5}));
    host.advance(1);
    ASSERT_NE(delegate->cropped, nullptr);
    // The delegate gets the clamped rectangle, not the one asked for: x 2 to 11 is cut to 2 to 4,
    // y -4 to 1 is cut to 0 to 1.
    EXPECT_EQ(delegate->rects, (std::vector<Rect>{{2, 0, 2, 1}}));
    EXPECT_EQ(pixels(delegate->cropped), (std::vector<std::pair<int, int>>{{20, 0}, {30, 0}}));
    // The message left by the refused attempt is gone after a successful one.
    EXPECT_TRUE(crop->lastError().empty());
    EXPECT_EQ(root->presentedViewController(), nullptr);

    presentCrop(gridImage());
    EXPECT_TRUE(host.cancelImageCrop());
    host.advance(1);
    EXPECT_EQ(delegate->cancels, 1);
    EXPECT_EQ(root->presentedViewController(), nullptr);
    EXPECT_FALSE(host.cancelImageCrop());
}

TEST_F(CropScreen, TheButtonsOnScreenCropTheChosenRectangleOrCancelAndWithoutADelegateItClosesItself) {
    auto crop = presentCrop(gridImage());
    // x from -2 to 1 is cut to 0 to 1, which leaves a single pixel in row 1.
    ASSERT_TRUE(crop->setCropRect({-2, 1, 3, 1}));
    EXPECT_EQ(crop->cropRect(), (Rect{0, 1, 1, 1}));
    // A refused rectangle must leave the earlier choice in place, because the button below crops
    // to it.
    EXPECT_FALSE(crop->setCropRect({0, 0, 0, 0}));
    EXPECT_EQ(crop->cropRect(), (Rect{0, 1, 1, 1}));
    EXPECT_TRUE(host.tapIdentifier("crop_done"));
    host.advance(1);
    EXPECT_EQ(pixels(delegate->cropped), (std::vector<std::pair<int, int>>{{0, 10}}));

    // The fixture's delegate is not attached this time, so its cancel count stays at 0 and the
    // controller has to close without help.
    presentCrop(gridImage(), false);
    EXPECT_TRUE(host.tapIdentifier("crop_cancel"));
    host.advance(1);
    EXPECT_EQ(root->presentedViewController(), nullptr);
    EXPECT_EQ(delegate->cancels, 0);
}
