// The item photo screen through the Host: its bars, the source it opens by itself, the camera
// permission, picked photos and files, cropping, deleting and what it hands back when it goes away.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "foundation/text_tables.h"
#include "photo_test_support.h"
#include "platform/image/image.h"
#include "platform/runtime/bundle.h"
#include "platform/ui/alert_controller.h"
#include "platform/ui/application.h"
#include "platform/ui/bar_items.h"
#include "platform/ui/document_picker.h"
#include "platform/ui/image_crop.h"
#include "platform/ui/image_picker.h"
#include "platform/ui/image_view.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/presentation.h"
#include "platform/ui/view.h"
#include "support/foundation/log_capture.h"

using namespace phototest;
using plat::ui::CameraAuthorizationStatus;
using plat::ui::ImagePickerController;
using plat::ui::ImagePickerSourceType;

namespace {

// Lists the toolbar as words, so a test compares content and order in one check. Buttons are
// recognised by identity with the screen's own accessors; an item that matches nothing becomes
// "?", which makes an unexpected item fail the comparison instead of vanishing from it.
std::vector<std::string> toolbarNames(ImagePickerViewController& screen) {
    std::vector<std::string> names;
    for (auto& item : screen.toolbarItems()) {
        // Identity is tested before the system item, because flexible spaces have no accessor on
        // the screen and can only be told apart by their kind.
        if (item == screen.photoLibraryButton())
            names.push_back("library");
        else if (item == screen.cameraButton())
            names.push_back("camera");
        else if (item == screen.filesButton())
            names.push_back("files");
        else if (item == screen.deleteButton())
            names.push_back("delete");
        else if (item->systemItem() == plat::ui::BarButtonSystemItem::flexibleSpace)
            names.push_back("flex");
        else
            names.push_back("?");
    }
    return names;
}

// What the screen opened by itself: "library", "camera", "files", "question" or "nothing".
std::string opened(PhotoStage& s) {
    // Camera and photo library share one controller class, so the source type has to decide
    // between them. Any source type that is not the camera counts as "library".
    if (auto p = s.presentedAs<ImagePickerController>())
        return p->sourceType() == ImagePickerSourceType::camera ? "camera" : "library";
    if (s.presentedAs<plat::ui::DocumentPickerController>()) return "files";
    // The permission question is not looked up through presentedAs like the pickers, so it needs
    // its own query, made before the general fallback.
    if (plat::ui::camera_access::isQuestionShown()) return "question";
    // Anything else on top of the screen, such as the crop controller, gives "other", so "nothing"
    // really means that no controller is presented.
    return s.presented() ? "other" : "nothing";
}

// Inherits the stage itself, so the tests call host(), pushPicker() and completions directly. The
// stage is built with its default constructor.
class ImagePickerTest : public ::testing::Test, public PhotoStage {};
class ImagePickerWithoutCameraTest : public ::testing::Test, public PhotoStage {
protected:
    // The argument says whether the device has a camera, the same one the auto-open cases pass
    // from their camera column.
    ImagePickerWithoutCameraTest() : PhotoStage(false) {}
};

}  // namespace

// Starts with a photo, so no source opens by itself and the bars and the image view can be checked
// undisturbed.
TEST_F(ImagePickerTest, BarsTitleSizeAndImageViewFollowTheScreen) {
    auto photo = fixtureImage("photo_16x12.png");
    auto screen = pushPicker(photo);
    EXPECT_EQ(screen->preferredContentSize(), (plat::ui::Size{580, 385}));
    EXPECT_EQ(screen->title(), localizedString("TXT_PHOTO"));
    // The comparison with localizedString alone would also pass if the lookup gave back the bare
    // key, so this second check rules that out.
    EXPECT_NE(screen->title(), "TXT_PHOTO");
    EXPECT_EQ(screen->navigationItem()->rightBarButtonItem(), screen->editButton());
    EXPECT_EQ(toolbarNames(*screen),
              (std::vector<std::string>{"library", "flex", "camera", "flex", "files", "flex", "delete"}));
    EXPECT_EQ(screen->photoLibraryButton()->title(), localizedString("TXT_PHOTOLIBRARY"));
    EXPECT_EQ(screen->filesButton()->title(), localizedString("TXT_FILES"));
    EXPECT_EQ(screen->closeButton()->title(), localizedString("TXT_CLOSE"));
    EXPECT_EQ(screen->cameraButton()->systemItem(), plat::ui::BarButtonSystemItem::camera);
    EXPECT_EQ(screen->deleteButton()->systemItem(), plat::ui::BarButtonSystemItem::trash);
    EXPECT_EQ(screen->editButton()->systemItem(), plat::ui::BarButtonSystemItem::edit);

    // The image view fills the safe area and shows the photo fitted.
    auto iv = screen->imageView();
    EXPECT_EQ(iv->image(), photo);
    EXPECT_EQ(iv->contentMode(), plat::ui::ContentMode::scaleAspectFit);
    auto view = screen->view();
    auto safe = view->safeAreaInsets();
    // The rectangle is x, y, width, height. In a view 400 high with insets of 20 at the top and 34
    // at the bottom, the image view must start at y 20 and be 346 high.
    EXPECT_EQ(iv->frame(), (plat::ui::Rect{safe.left, safe.top, view->bounds().width() - safe.left - safe.right,
                                           view->bounds().height() - safe.top - safe.bottom}));
    EXPECT_TRUE(screen->editButton()->isEnabled());
    EXPECT_TRUE(screen->deleteButton()->isEnabled());
    EXPECT_EQ(opened(*this), "nothing");
}

// Without a camera only the button drops out. The flexible spaces from both its sides stay, which
// is why two of them stand next to each other in the expected list.
TEST_F(ImagePickerWithoutCameraTest, ToolbarLeavesTheCameraOutInOrder) {
    auto screen = pushPicker(fixtureImage("photo_16x12.png"));
    EXPECT_EQ(toolbarNames(*screen), (std::vector<std::string>{"library", "flex", "flex", "files", "flex", "delete"}));
}

// Which source opens depends on the camera, the two remembered flags and whether an image was
// given. An image always wins and nothing opens. Each case builds its own stage, since the camera
// is fixed at construction and an earlier case's keys must not be seen by the next one.
TEST(ImagePickerAutoOpen, TheLastSourceOpensByItselfOnlyWithoutAnImage) {
    struct Case {
        bool camera;
        // An empty optional means the key is never written, which differs from a stored false: the
        // checks at the end of the loop tell the two apart.
        std::optional<bool> library, files;
        bool image;
        const char* expected;
    };
    // The flags rank differently by device: with both true, a device with a camera opens the
    // library, one without opens the files. With neither key set the camera opens if there is one,
    // otherwise the library.
    const Case cases[] = {
        {true, {}, {}, false, "camera"},        {true, false, false, false, "camera"},
        {true, true, false, false, "library"},  {true, false, true, false, "files"},
        {true, true, true, false, "library"},   {false, {}, {}, false, "library"},
        {false, true, false, false, "library"}, {false, false, true, false, "files"},
        {false, true, true, false, "files"},    {true, {}, {}, true, "nothing"},
        {true, true, false, true, "nothing"},   {false, false, true, true, "nothing"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "camera " << c.camera << " library " << c.library.value_or(-1) << " files "
                                          << c.files.value_or(-1) << " image " << c.image);
        PhotoStage s(c.camera);
        // Has to come before the push, because the screen opens its source while it appears. With
        // the permission still undetermined, the camera cases would show the question instead.
        s.host().setCameraPermission(CameraAuthorizationStatus::authorized);
        auto& d = PhotoStage::defaults();
        // Only keys the case names are written, and before the push, so that the screen finds them
        // when it chooses its source.
        if (c.library) d.setBool(*c.library, kLastUsedPhotoModeWasPhotoLibraryKey);
        if (c.files) d.setBool(*c.files, kLastUsedPhotoModeWasFilesKey);
        auto screen = s.pushPicker(c.image ? fixtureImage("photo_16x12.jpg") : nullptr);
        EXPECT_EQ(opened(s), c.expected);
        if (std::string(c.expected) == "library") {
            auto picker = s.presentedAs<ImagePickerController>();
            auto pop = picker->popoverPresentationController();
            ASSERT_TRUE(pop);
            // The library is a popover anchored to its toolbar button even when no one tapped that
            // button.
            EXPECT_EQ(pop->barButtonItem(), screen->photoLibraryButton());
            EXPECT_EQ(picker->preferredContentSize(), (plat::ui::Size{500, 500}));
        } else if (std::string(c.expected) == "camera") {
            auto picker = s.presentedAs<ImagePickerController>();
            EXPECT_EQ(picker->modalPresentationStyle(), plat::ui::ModalPresentationStyle::fullScreen);
            EXPECT_EQ(picker->preferredContentSize(), (plat::ui::Size{500, 500}));
        } else if (std::string(c.expected) == "files") {
            auto picker = s.presentedAs<plat::ui::DocumentPickerController>();
            EXPECT_EQ(picker->contentTypes(), std::vector<plat::ui::ContentType>{plat::ui::ContentType::image()});
            EXPECT_EQ(picker->mode(), plat::ui::DocumentPickerMode::import);
            EXPECT_FALSE(picker->allowsMultipleSelection());
        }
        // Opening by itself writes no key.
        EXPECT_EQ(d.hasObjectForKey(kLastUsedPhotoModeWasPhotoLibraryKey), c.library.has_value());
        EXPECT_EQ(d.hasObjectForKey(kLastUsedPhotoModeWasFilesKey), c.files.has_value());
        // The stored values must be unchanged too, not just present. The guard keeps an empty
        // optional from being dereferenced.
        if (c.library) {
            EXPECT_EQ(d.boolForKey(kLastUsedPhotoModeWasPhotoLibraryKey), *c.library);
        }
        if (c.files) {
            EXPECT_EQ(d.boolForKey(kLastUsedPhotoModeWasFilesKey), *c.files);
        }
    }
}

// Runs the three buttons on one screen, one after another, so each case also starts from the flags
// its predecessor left. The screen has a photo, so the first tap finds nothing presented.
TEST_F(ImagePickerTest, EachSourceButtonRemembersItsSource) {
    host().setCameraPermission(CameraAuthorizationStatus::authorized);
    auto screen = pushPicker(fixtureImage("photo_16x12.png"));
    struct Case {
        std::shared_ptr<plat::ui::BarButtonItem> button;
        bool library, files;
        const char* opens;
    };
    // The camera has no key of its own: both flags false stand for it, the state that the
    // auto-open cases map to "camera". The order matters: the library case sets its flag to true,
    // so the camera case proves that the flag is cleared again.
    const Case cases[] = {{screen->photoLibraryButton(), true, false, "library"},
                          {screen->cameraButton(), false, false, "camera"},
                          {screen->filesButton(), false, true, "files"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.opens);
        ASSERT_TRUE(host().tapBarItem(c.button));
        host().advance(1);
        EXPECT_EQ(opened(*this), c.opens);
        EXPECT_EQ(defaults().boolForKey(kLastUsedPhotoModeWasPhotoLibraryKey), c.library);
        EXPECT_EQ(defaults().boolForKey(kLastUsedPhotoModeWasFilesKey), c.files);
        // The flag is up while a source covers the screen and must drop once that source is
        // cancelled, as checked below.
        EXPECT_TRUE(screen->detailPageOpened);
        // The document picker is a separate controller with its own cancel call; library and
        // camera share the other one.
        if (presentedAs<plat::ui::DocumentPickerController>())
            ASSERT_TRUE(host().cancelDocumentPicker());
        else
            ASSERT_TRUE(host().cancelImagePicker());
        host().advance(1);
        EXPECT_FALSE(screen->detailPageOpened);
        EXPECT_EQ(opened(*this), "nothing");
    }
    // Three sources have covered and uncovered the screen by now, and none of that may count as
    // closing it.
    EXPECT_EQ(completions, 0);
}

TEST(ImagePickerCamera, PermissionDecidesWhatOpens) {
    // Not determined: the question; yes opens the camera through the main queue, no opens nothing.
    for (bool granted : {true, false}) {
        SCOPED_TRACE(granted);
        PhotoStage s;
        // No permission is set on this stage, so opening the camera by itself has to ask first.
        s.pushPicker(nullptr);
        EXPECT_EQ(opened(s), "question");
        ASSERT_TRUE(s.host().answerCameraPermission(granted));
        // The answer takes effect through the main queue, so the host must run before the result
        // can be seen.
        s.host().advance(1);
        EXPECT_EQ(opened(s), granted ? "camera" : "nothing");
    }
    // Restricted: the camera picker all the same.
    {
        PhotoStage s;
        s.host().setCameraPermission(CameraAuthorizationStatus::restricted);
        s.pushPicker(nullptr);
        EXPECT_EQ(opened(s), "camera");
    }
}

// Denied: the alert says how to allow the camera where it can be allowed. A device whose settings page
// the app can open offers it; a browser (no such page) is told how its site settings allow the camera,
// with no button that would do nothing. Every answer lets the screen report its image again.
TEST(ImagePickerCamera, DeniedExplainsWhereToAllowTheCameraAndEveryAnswerLetsTheScreenReport) {
    struct Case {
        const char* answer;
        bool settingsCanOpen;
        const char* message;
        std::vector<std::string> actions;
        bool settingsOpened;
    };
    // Button order is part of the expectation: OK comes first and is checked below to have the
    // cancel style.
    const std::vector<std::string> okOnly{"TXT_OK"}, okAndSettings{"TXT_OK", "TXT_SETTINGS"};
    // The first two cases show the same alert and differ only in the answer, so together they
    // prove that the settings button alone opens the URL. The third installs no URL rule and
    // expects the browser text with a single button.
    for (const Case& c : {Case{"TXT_OK", true, "TXT_ENABLE_ACCESS_TO_CAMERA", okAndSettings, false},
                          Case{"TXT_SETTINGS", true, "TXT_ENABLE_ACCESS_TO_CAMERA", okAndSettings, true},
                          Case{"TXT_OK", false, "TXT_ENABLE_ACCESS_TO_CAMERA_IN_BROWSER", okOnly, false}}) {
        SCOPED_TRACE(::testing::Message() << c.answer << " " << c.settingsCanOpen);
        PhotoStage s;
        if (c.settingsCanOpen)
            s.host().app().setCanOpenUrlRule(
                [](const plat::ui::Url& u) { return u.absoluteString() == plat::ui::kOpenSettingsUrlString; });
        s.host().setCameraPermission(CameraAuthorizationStatus::denied);
        // With a photo present nothing opens by itself, so the alert can only come from the tap on
        // the camera button.
        auto photo = fixtureImage("photo_16x12.png");
        auto screen = s.pushPicker(photo);
        ASSERT_TRUE(s.host().tapBarItem(screen->cameraButton()));
        s.host().advance(1);
        auto alert = s.host().visibleAlert();
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->alertTitle(), localizedString("TXT_UNABLE_TO_ACCESS_CAMERA"));
        EXPECT_EQ(alert->message(), localizedString(c.message));
        // Guards against a missing text, for which the check above could compare the key with
        // itself.
        EXPECT_NE(alert->message(), c.message);
        std::vector<std::string> titles;
        for (auto& action : alert->actions()) titles.push_back(action->title().value_or(""));
        std::vector<std::string> expected;
        for (auto& key : c.actions) expected.push_back(localizedString(key));
        EXPECT_EQ(titles, expected);
        EXPECT_EQ(alert->actions()[0]->style(), plat::ui::AlertActionStyle::cancel);
        EXPECT_TRUE(screen->detailPageOpened);
        ASSERT_TRUE(s.host().chooseAlertAction(localizedString(c.answer)));
        s.host().advance(1);
        EXPECT_FALSE(screen->detailPageOpened);
        auto settings = plat::ui::Url::fromString(plat::ui::kOpenSettingsUrlString);
        // Compares the whole list, so opening the settings twice, or opening them on OK, fails as
        // well.
        EXPECT_EQ(s.host().app().openedUrls(),
                  c.settingsOpened ? std::vector<plat::ui::Url>{*settings} : std::vector<plat::ui::Url>{});
        // The delete made before reaches the opener when the screen closes.
        ASSERT_TRUE(s.host().tapBarItem(screen->deleteButton()));
        ASSERT_TRUE(s.host().tapBack());
        s.host().advance(1);
        EXPECT_EQ(s.completions, 1);
        EXPECT_EQ(s.handedBack, nullptr);
    }
}

// The browser's message in every language is a text of its own, not the phone's settings advice.
TEST(ImagePickerCamera, TheBrowsersCameraAdviceIsWrittenInEveryLanguage) {
    const std::filesystem::path dir = plat::rt::bundle::resourcesDir() / "texts";
    for (const char* language : {"en", "de", "tr"}) {
        SCOPED_TRACE(language);
        // Each table set is built for one language, and languageOf confirms that this language
        // really supplied the texts. Otherwise a fallback to another language could pass for a
        // translation.
        foundation::TextTables tables(dir, {language});
        ASSERT_EQ(tables.languageOf("GUI"), language);
        const std::string browser = tables.lookup("GUI", "TXT_ENABLE_ACCESS_TO_CAMERA_IN_BROWSER");
        EXPECT_NE(browser, "TXT_ENABLE_ACCESS_TO_CAMERA_IN_BROWSER");
        EXPECT_NE(browser, tables.lookup("GUI", "TXT_ENABLE_ACCESS_TO_CAMERA"));
    }
}

// Follows one new photo from the camera to the opener. The screen keeps it on picking and reports
// it only when it is closed itself.
TEST_F(ImagePickerTest, PickedPhotoIsShownAndHandedBackWhenTheScreenCloses) {
    host().setCameraPermission(CameraAuthorizationStatus::authorized);
    auto screen = pushPicker(nullptr);
    // The camera opened by itself and covers the screen: its going away hands nothing back.
    ASSERT_EQ(opened(*this), "camera");
    EXPECT_EQ(completions, 0);
    EXPECT_FALSE(screen->editButton()->isEnabled());
    EXPECT_FALSE(screen->isModalInPresentation());

    auto photo = fixtureImage("photo_16x12.jpg");
    ASSERT_TRUE(host().pickPhoto(photo));
    host().advance(1);
    EXPECT_EQ(opened(*this), "nothing");
    // Compares the image objects, not their content: the picked image is passed along, neither
    // copied nor encoded again.
    EXPECT_EQ(screen->imageView()->image(), photo);
    EXPECT_TRUE(screen->editButton()->isEnabled());
    EXPECT_TRUE(screen->deleteButton()->isEnabled());
    // A new image switches the screen to modal; before the pick the same property was false.
    EXPECT_TRUE(screen->isModalInPresentation());
    EXPECT_EQ(completions, 0);

    ASSERT_TRUE(host().tapBack());
    host().advance(1);
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(handedBack, photo);
}

TEST_F(ImagePickerTest, OnceModalTheScreenStaysModalAfterADelete) {
    auto screen = pushPicker(nullptr);
    // This time the camera is reached by way of the permission question, which must be answered
    // before a photo can be picked.
    ASSERT_TRUE(host().answerCameraPermission(true));
    host().advance(1);
    ASSERT_TRUE(host().pickPhoto(fixtureImage("photo_16x12.png")));
    host().advance(1);
    ASSERT_TRUE(screen->isModalInPresentation());
    ASSERT_TRUE(host().tapBarItem(screen->deleteButton()));
    // Checked right after the tap, without running the host: the delete clears the image at once
    // but does not take back the modal state set by the pick.
    EXPECT_TRUE(screen->isModalInPresentation());
    EXPECT_EQ(screen->imageView()->image(), nullptr);
}

// Two screens are opened in turn on one stage, so completions counts on from 1 to 2. handedBack
// still holds the first photo until the second close, which is why a null there proves that the
// deletion was reported.
TEST_F(ImagePickerTest, CloseWithoutChangeHandsBackTheSameImageAndDeleteHandsBackNone) {
    auto photo = fixtureImage("photo_16x12.png");
    pushPicker(photo);
    ASSERT_TRUE(host().tapBack());
    host().advance(1);
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(handedBack, photo);

    auto screen = pushPicker(photo);
    ASSERT_TRUE(host().tapBarItem(screen->deleteButton()));
    EXPECT_EQ(screen->imageView()->image(), nullptr);
    EXPECT_FALSE(screen->editButton()->isEnabled());
    EXPECT_FALSE(screen->deleteButton()->isEnabled());
    // Only a new image makes the screen modal.
    EXPECT_FALSE(screen->isModalInPresentation());
    EXPECT_EQ(completions, 1);
    ASSERT_TRUE(host().tapBack());
    host().advance(1);
    EXPECT_EQ(completions, 2);
    EXPECT_EQ(handedBack, nullptr);
}

TEST_F(ImagePickerTest, PickedPngAndJpegFilesAreShown) {
    auto screen = pushPicker(fixtureImage("photo_16x12.png"));
    for (const char* name : {"photo_16x12.png", "portrait_10x20.jpg"}) {
        SCOPED_TRACE(name);
        // In the first round the picked file is the one the shown photo came from, so the later
        // inequality shows that picking builds a new image object even for the same content.
        auto before = screen->image;
        ASSERT_TRUE(host().tapBarItem(screen->filesButton()));
        host().advance(1);
        ASSERT_TRUE(host().pickFiles({fixture(name)}));
        host().advance(1);
        EXPECT_FALSE(screen->detailPageOpened);
        ASSERT_TRUE(screen->image);
        EXPECT_NE(screen->image, before);
        // The image must carry the file's bytes exactly as they are on disk, so a picked JPEG or
        // PNG is not encoded again.
        EXPECT_EQ(screen->image->data(), readAll(fixture(name)));
        EXPECT_EQ(screen->imageView()->image(), screen->image);
        EXPECT_EQ(host().visibleAlert(), nullptr);
    }
}

// Each bad file must leave the very same image object in place and raise one alert. The screen is
// reused for all cases, so a failed pick must also leave it able to start the next one.
TEST_F(ImagePickerTest, FilesThatAreNoPhotoKeepTheImageAndTellTheUser) {
    std::filesystem::path dir = home.path() / "picked";
    std::filesystem::create_directories(dir);
    // A PNG cut short, and a photo beyond the decoder's pixel limit.
    std::string png = readAll(fixture("photo_16x12.png"));
    // A PNG ends with a 12-byte IEND chunk, so dropping 20 bytes also cuts into the chunk before
    // it. The start stays intact, so the file still looks like a PNG and only decoding can reveal
    // the damage. The temporary stream is closed at the end of the statement, before the file is
    // picked.
    std::ofstream(dir / "truncated.png", std::ios::binary) << png.substr(0, png.size() - 20);
    struct Case {
        std::string path;
        std::uint64_t maxPixels;
    };
    // The last file is a valid photo that fails only through the lowered limit: 16 x 12 is 192
    // pixels, more than 100.
    const Case cases[] = {{fixture("notes_not_an_image.jpg"), plat::image::kDefaultMaxPixels},
                          {(dir / "truncated.png").string(), plat::image::kDefaultMaxPixels},
                          {fixture("photo_16x12.jpg"), 100}};
    // Loaded before the loop, while the pixel limit has not yet been lowered.
    auto photo = fixtureImage("photo_16x12.png");
    auto screen = pushPicker(photo);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        plat::image::setMaxPixels(c.maxPixels);
        ASSERT_TRUE(host().tapBarItem(screen->filesButton()));
        host().advance(1);
        ASSERT_TRUE(host().pickFiles({c.path}));
        host().advance(1);
        // The limit is not tied to this screen or stage, so it is put back before the checks
        // below, where a failed ASSERT leaves the test.
        plat::image::setMaxPixels(plat::image::kDefaultMaxPixels);
        EXPECT_EQ(screen->image, photo);
        EXPECT_EQ(screen->imageView()->image(), photo);
        auto alert = host().visibleAlert();
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->alertTitle(), localizedString("TXT_INFO"));
        EXPECT_EQ(alert->message(), localizedString("TXT_FILE_IS_NOT_AN_IMAGE"));
        // The alert has to go before the next round can tap the files button and look for an alert
        // of its own.
        ASSERT_TRUE(host().chooseAlertAction(localizedString("TXT_OK")));
        host().advance(1);
    }
    ASSERT_TRUE(host().tapBack());
    host().advance(1);
    EXPECT_EQ(handedBack, photo);
}

TEST_F(ImagePickerTest, UnreadableFileOfAnotherTypeGoesThroughTheDocumentAndChangesNothing) {
    // Over the screen's 50 MiB: read through the document, which takes only PNG and JPEG.
    std::filesystem::path big = home.path() / "huge.gif";
    {
        std::ofstream out(big, std::ios::binary);
        out << "GIF89a";
    }
    // One byte over the limit is the smallest size that takes the other reading path. Growing the
    // file this way fills the rest with zeros, without writing them through the stream.
    std::filesystem::resize_file(big, ImagePickerViewController::kMaxImageFileBytes + 1);
    auto photo = fixtureImage("photo_16x12.png");
    auto screen = pushPicker(photo);
    ASSERT_TRUE(host().tapBarItem(screen->filesButton()));
    host().advance(1);
    // Capture starts just before the pick. The logged line is the evidence that the file went
    // through the document, since the alert is the same as for other unusable files.
    testing_support::startLogText();
    ASSERT_TRUE(host().pickFiles({big.string()}));
    host().advance(1);
    std::string printed = testing_support::loggedText();
    EXPECT_NE(printed.find("File type unsupported.\n"), std::string::npos) << printed;
    EXPECT_EQ(screen->image, photo);
    auto alert = host().visibleAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->message(), localizedString("TXT_FILE_IS_NOT_AN_IMAGE"));
}

// Covers both ways out of cropping on one screen: the first round replaces the image, the second
// is cancelled and must keep the result of the first.
TEST_F(ImagePickerTest, CroppingReplacesTheImageAndCancelLetsTheScreenReport) {
    auto photo = fixtureImage("photo_16x12.png");
    auto screen = pushPicker(photo);
    ASSERT_TRUE(host().tapBarItem(screen->editButton()));
    host().advance(1);
    auto crop = presentedAs<plat::ui::ImageCropController>();
    ASSERT_TRUE(crop);
    EXPECT_EQ(crop->image(), photo);
    EXPECT_EQ(crop->modalPresentationStyle(), plat::ui::ModalPresentationStyle::currentContext);
    EXPECT_TRUE(screen->detailPageOpened);
    // The rectangle is x 4, y 2, width 8, height 6. It reaches to 12 of 16 across and 8 of 12
    // down, so it lies wholly inside the photo and the result is exactly 8 x 6.
    ASSERT_TRUE(host().cropImage(plat::ui::Rect{4, 2, 8, 6}));
    host().advance(1);
    EXPECT_EQ(presented(), nullptr);
    ASSERT_TRUE(screen->image);
    EXPECT_NE(screen->image, photo);
    EXPECT_EQ(screen->image->size(), (plat::ui::Size{8, 6}));
    EXPECT_EQ(screen->imageView()->image(), screen->image);
    EXPECT_EQ(completions, 0);

    // Kept to show that the cancelled second crop neither changes the image nor brings back the
    // uncropped photo.
    auto cropped = screen->image;
    ASSERT_TRUE(host().tapBarItem(screen->editButton()));
    host().advance(1);
    ASSERT_TRUE(host().cancelImageCrop());
    host().advance(1);
    EXPECT_EQ(presented(), nullptr);
    EXPECT_FALSE(screen->detailPageOpened);
    EXPECT_EQ(screen->image, cropped);
    ASSERT_TRUE(host().tapBack());
    host().advance(1);
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(handedBack, cropped);
}

TEST_F(ImagePickerTest, WithoutAnImageEditDoesNothing) {
    host().setCameraPermission(CameraAuthorizationStatus::authorized);
    auto screen = pushPicker(nullptr);
    // The authorized camera opened by itself because there is no image; it has to be dismissed
    // before the bar can be tested.
    ASSERT_TRUE(host().cancelImagePicker());
    host().advance(1);
    // The tap is refused because the edit button is disabled without an image.
    EXPECT_FALSE(host().tapBarItem(screen->editButton()));
    // Calls the handler directly, past the disabled button, to show that it checks for an image
    // itself and neither presents the crop controller nor leaves detailPageOpened set.
    screen->onEditButtonTapped();
    host().advance(1);
    EXPECT_EQ(presented(), nullptr);
    EXPECT_FALSE(screen->detailPageOpened);
}
