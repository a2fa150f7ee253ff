// The photo preview: made only with a photo, which it shows whole, fitted and centred.
#include "editors/image_preview_view_controller.h"
#include "photo_test_support.h"
#include "platform/ui/image_view.h"
#include "platform/ui/view.h"

using namespace phototest;

TEST(ImagePreview, IsMadeOnlyWithAPhoto) {
    EXPECT_EQ(makeImagePreview(nullptr), nullptr);
    auto photo = fixtureImage("portrait_10x20.jpg");
    auto preview = makeImagePreview(photo);
    ASSERT_TRUE(preview);
    EXPECT_EQ(preview->image(), photo);
    EXPECT_EQ(preview->imageView(), preview->imageView());
}

TEST(ImagePreview, PortraitPhotoInAWidePreviewIsFittedCentredAndNotCropped) {
    auto photo = fixtureImage("portrait_10x20.jpg");
    ASSERT_TRUE(photo);
    auto preview = makeImagePreview(photo);
    // Shown at the size its creator prefers, laid out by its constraints in the window's pass.
    PhotoStage s;
    s.showRoot();
    s.root->addChild(preview);
    auto view = preview->view();
    view->setFrame({0, 120, 300, 200});
    s.root->view()->addSubview(view);
    preview->didMoveToParent(s.root);
    s.host().settle();
    auto iv = preview->imageView();
    EXPECT_EQ(iv->superview(), view);
    EXPECT_EQ(iv->frame(), (plat::ui::Rect{0, 0, 300, 200}));
    EXPECT_EQ(iv->image(), photo);
    // 10 x 20 in 300 x 200: 100 x 200, centred, the whole photo.
    EXPECT_EQ(iv->imageRect(), (plat::ui::Rect{100, 0, 100, 200}));
}
