// The item photo as its openers store it: nothing written for an unchanged close, the photo cleared
// after a delete, a new photo scaled and stored as JPEG, and the stored photo kept when the handed-back
// image cannot be read.
#include "editors/entry_image_picker.h"
#include "model/core_data_helper.h"
#include "model/entry.h"
#include "photo_test_support.h"
#include "platform/image/image.h"
#include "platform/ui/image_picker.h"
#include "platform/ui/image_view.h"
#include "platform/ui/navigation_controller.h"

using namespace phototest;

namespace {

// Works on the process-wide data helper and a real store, with one saved item for each test to
// open the picker on.
class EntryImagePickerTest : public ::testing::Test, public PhotoStage {
protected:
    void SetUp() override {
        helper().resetForTesting();
        ::testing::internal::CaptureStdout();
        // The stdout capture around this call keeps whatever the set-up prints out of the test
        // output.
        helper().setupCoreDataStack();
        ::testing::internal::GetCapturedStdout();
        entry = helper().defaultContext()->insert<Entry>();
        entry->setEnglishName("Tent");
        entry->setShouldBeSaved(true);
        // Saving here leaves the context without pending changes, which the hasChanges() checks
        // rely on, and lets a fresh stack find the item by its URI.
        ASSERT_TRUE(helper().saveDefaultContextToPersistentStoreAndWait());
        showRoot();
    }
    void TearDown() override { helper().resetForTesting(); }
    static KITCoreDataHelper& helper() { return KITCoreDataHelper::shared(); }

    // Sets the photo directly on the item, not through the picker, so the change counter stays at
    // 0.
    void storePhoto(const std::string& name) {
        auto bytes = readAll(fixture(name));
        auto bitmap = plat::image::decode(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
        ASSERT_TRUE(bitmap);
        entry->setImage(std::make_shared<const plat::image::Bitmap>(std::move(*bitmap)));
        ASSERT_TRUE(helper().saveDefaultContextToPersistentStoreAndWait());
    }

    // Opens the picker as the item editor does, counting the writes it reports.
    std::shared_ptr<ImagePickerViewController> open() {
        // The callback captures the fixture and raises the counter once per reported write.
        auto screen = makeEntryImagePicker(entry, [this] { ++changes; });
        nav->pushViewController(screen, true);
        host().advance(1);
        return screen;
    }
    void close() {
        // Leaving by the back button is what triggers the write, so tests compare the counter
        // before and after this call.
        ASSERT_TRUE(host().tapBack());
        host().advance(1);
    }

    // The item as the store file has it, read in a fresh stack.
    std::optional<plat::store::Data> storedImageData() {
        // The URI is taken before the reset, as it is the only link to the item in the new stack.
        // Call this last in a test: afterwards the entry member still belongs to the old stack. An
        // empty result means either no photo or no such item.
        auto uri = entry->uriRepresentation();
        helper().resetForTesting();
        ::testing::internal::CaptureStdout();
        helper().setupCoreDataStack();
        ::testing::internal::GetCapturedStdout();
        auto again = helper().defaultContext()->existingObjectForURI<Entry>(uri);
        return again ? again->imageData() : std::nullopt;
    }

    EntryPtr entry;
    int changes = 0;
};

}  // namespace

TEST_F(EntryImagePickerTest, CloseWithoutChangeWritesNothing) {
    storePhoto("photo_16x12.jpg");
    auto before = entry->imageData();
    auto screen = open();
    auto shown = screen->image;
    ASSERT_TRUE(shown);
    EXPECT_EQ(entryImageForDisplay(*entry)->data(), shown->data());
    close();
    EXPECT_EQ(changes, 0);
    // Compares the encoded data, so a photo that was decoded and stored anew with other bytes
    // would show up here.
    EXPECT_EQ(entry->imageData(), before);
    EXPECT_FALSE(helper().defaultContext()->hasChanges());
}

TEST_F(EntryImagePickerTest, ItemWithoutPhotoClosedWithoutOneWritesNothing) {
    auto screen = open();
    // The camera question came up by itself; the user closes it and the screen.
    ASSERT_TRUE(host().answerCameraPermission(false));
    EXPECT_EQ(screen->image, nullptr);
    close();
    EXPECT_EQ(changes, 0);
    EXPECT_FALSE(entry->imageData());
    EXPECT_FALSE(helper().defaultContext()->hasChanges());
}

TEST_F(EntryImagePickerTest, DeleteThenCloseClearsAndSavesThePhoto) {
    storePhoto("photo_16x12.png");
    ASSERT_TRUE(entry->imageData());
    auto screen = open();
    ASSERT_TRUE(host().tapBarItem(screen->deleteButton()));
    // Deleting changes only the screen at first; the item is written when the screen closes.
    EXPECT_EQ(changes, 0);
    close();
    EXPECT_EQ(changes, 1);
    EXPECT_FALSE(entry->imageData());
    // No pending changes after the close means the removal was saved too, not just set on the
    // item.
    EXPECT_FALSE(helper().defaultContext()->hasChanges());
    EXPECT_FALSE(storedImageData());
}

TEST_F(EntryImagePickerTest, AWidePickedPhotoIsStoredAsA1000PixelJpeg) {
    auto screen = open();
    ASSERT_TRUE(host().answerCameraPermission(true));
    host().advance(1);
    ASSERT_TRUE(host().pickPhoto(fixtureImage("wide_3000x40.jpg")));
    host().advance(1);
    // Picking alone writes nothing either, even after time has passed.
    EXPECT_EQ(changes, 0);
    close();
    EXPECT_EQ(changes, 1);
    // Reads through a fresh stack, so the checks below concern what reached the store and not the
    // object in memory.
    auto stored = storedImageData();
    ASSERT_TRUE(stored);
    auto size = plat::image::probeSize(stored->bytes());
    ASSERT_TRUE(size);
    EXPECT_EQ(size->first, 1000);
    // The height shrinks in proportion to the width: 40 * 1000 / 3000 = 13.33, stored as 13.
    EXPECT_EQ(size->second, 13);
    // A JPEG stream begins with the bytes FF D8, so these two checks prove the format.
    EXPECT_EQ(stored->bytes()[0], 0xFF);
    EXPECT_EQ(stored->bytes()[1], 0xD8);
}

TEST_F(EntryImagePickerTest, AnImageWithoutReadablePixelsKeepsTheStoredPhoto) {
    storePhoto("photo_16x12.jpg");
    auto before = entry->imageData();
    // Calls the completion directly, without a screen, to hand it an image that the picker
    // interface wouldn't produce here. The second argument is the image shown at opening.
    auto completion = entryImageCompletion(entry, entryImageForDisplay(*entry), [this] { ++changes; });
    // The blank image is a different one from the image shown, so it doesn't count as an unchanged
    // close; the old photo must survive because there are no pixels to encode.
    completion(plat::ui::Image::blank({20, 20}));
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(entry->imageData(), before);
    EXPECT_FALSE(helper().defaultContext()->hasChanges());
}
