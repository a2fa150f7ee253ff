// The item photo: size limit, JPEG data, cache life.
#include "platform/image/image.h"
#include "support/model/model_fixture.h"

using Image = plat::image::Bitmap;

namespace {

class PhotoTest : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        openStore();
        entry = ctx()->insert<Entry>();
    }
    static std::shared_ptr<const Image> picture(int width, int height, double scale = 1) {
        Image img;
        img.width = width;
        img.height = height;
        img.scale = scale;
        img.rgba.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4, 0);
        for (std::size_t i = 0; i < img.rgba.size(); i += 4) {
            img.rgba[i] = static_cast<std::uint8_t>(i / 4 % 251);
            img.rgba[i + 3] = 255;
        }
        return std::make_shared<const Image>(std::move(img));
    }
    std::shared_ptr<Entry> entry;
};

}  // namespace

TEST_F(PhotoTest, PicturesWiderThan1000AreRedrawn1000WideAndStoredAsJPEG) {
    struct Case {
        int width, height;
        double scale;
        int storedWidth, storedHeight;
    };
    const Case cases[] = {
        {1000, 600, 1, 1000, 600},                                // at the limit: unchanged
        {1001, 600, 1, 1000, 599},                                // one over: redrawn, height by the same factor
        {1500, 900, 1, 1000, 600},  {1800, 1200, 2, 1800, 1200},  // 900 points wide: unchanged
        {2400, 1200, 2, 1000, 500},                               // 1200 points: redrawn at scale 1
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + "@" + std::to_string(c.scale));
        entry->setImage(picture(c.width, c.height, c.scale));
        auto shown = entry->image();
        ASSERT_TRUE(shown);
        EXPECT_EQ(shown->width, c.storedWidth);
        EXPECT_EQ(shown->height, c.storedHeight);
        ASSERT_TRUE(entry->imageData());
        auto decoded = plat::image::decode(entry->imageData()->bytes());
        ASSERT_TRUE(decoded);
        EXPECT_EQ(decoded->width, c.storedWidth);
        EXPECT_EQ(decoded->height, c.storedHeight);
    }
}

TEST_F(PhotoTest, ThePhotoIsReadBackFromItsDataAfterARestart) {
    entry->setImage(picture(40, 30));
    restart();
    auto e = all<Entry>().at(0);
    auto img = e->image();
    ASSERT_TRUE(img);
    EXPECT_EQ(img->width, 40);
    EXPECT_EQ(img->height, 30);
    EXPECT_EQ(e->image(), img);  // cached
}

TEST_F(PhotoTest, NoPictureOrVanishedDataGivesNoImage) {
    entry->setImage(picture(40, 30));
    ASSERT_TRUE(entry->image());
    entry->setImage(nullptr);
    EXPECT_FALSE(entry->imageData());
    EXPECT_EQ(entry->image(), nullptr);

    // The data is removed underneath (a merge from another device): the cache goes too.
    entry->setImage(picture(40, 30));
    ASSERT_TRUE(entry->image());
    entry->setImageData(std::nullopt);
    EXPECT_EQ(entry->image(), nullptr);
    // The data is replaced underneath: the new picture shows, not the cached one.
    entry->setImage(picture(40, 30));
    ASSERT_TRUE(entry->image());
    auto second = ctx()->insert<Entry>();
    second->setImage(picture(20, 10));
    entry->setImageData(second->imageData());
    ASSERT_TRUE(entry->image());
    EXPECT_EQ(entry->image()->width, 20);
    // Data that is no picture gives none.
    entry->setImageData(plat::store::Data(std::vector<std::uint8_t>{0xFF, 0xD8, 0x00, 0x01}));
    EXPECT_EQ(entry->image(), nullptr);
}
