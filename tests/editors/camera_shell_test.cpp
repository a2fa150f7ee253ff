// The item photo screen's camera through the browser shell: the page's browser says whether there is a
// camera, the camera question is the browser's prompt answered by the page, the camera view hands its
// photo to the screen, and a question nobody can answer any more is answered as refused.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "foundation/localization.h"
#include "foundation/text_tables.h"
#include "photo_test_support.h"
#include "platform/runtime/bundle.h"
#include "platform/ui/alert_controller.h"
#include "platform/ui/image_picker.h"
#include "platform/ui/image_view.h"
#include "platform/web/shell.h"

using namespace phototest;
using nlohmann::json;
using plat::ui::CameraAuthorizationStatus;

namespace {

constexpr int kPort = 4321;

// A device with a camera, served in the browser.
class CameraShellTest : public ::testing::Test, public PhotoStage {
protected:
    void SetUp() override {
        showRoot();
        plat::web::ShellOptions options;
        options.pollSeconds = 0;
        shell = std::make_unique<plat::web::Shell>(host(), options);
        shell->setPortForChecks(kPort);
        shell->refresh();
    }

    plat::web::Request request(const std::string& path) {
        plat::web::Request r;
        r.method = "POST";
        r.path = path;
        r.headers["host"] = "127.0.0.1:" + std::to_string(kPort);
        r.headers["origin"] = "http://127.0.0.1:" + std::to_string(kPort);
        r.headers["x-kitlist-token"] = shell->token();
        return r;
    }
    // Sends one event of the page; answers whether the app took it.
    bool send(json event) {
        if (!event.contains("rev")) event["rev"] = shell->revision();
        plat::web::Request r = request("/api/event");
        r.body = event.dump();
        plat::web::Response answer = shell->handle(r);
        EXPECT_EQ(answer.status, 200) << answer.body;
        host().advance(1);
        shell->refresh();
        return answer.status == 200 && json::parse(answer.body)["ok"].get<bool>();
    }
    bool page(const std::string& id, const std::string& state) {
        return send({{"type", "visibility"}, {"page", id}, {"state", state}, {"focused", state == "visible"}});
    }
    bool camera(const std::string& id, bool available) {
        return send({{"type", "camera"}, {"page", id}, {"available", available}});
    }
    json tree() {
        plat::web::Request r = request("/api/tree");
        r.method = "GET";
        return json::parse(shell->handle(r).body)["tree"];
    }
    // Whether any bar item of the shown screen is the camera button.
    bool cameraButtonShown() {
        bool found = false;
        std::function<void(const json&)> walk = [&](const json& j) {
            if (j.is_object()) {
                if (j.value("systemItem", "") == "camera") found = true;
                for (auto& [k, v] : j.items()) walk(v);
            } else if (j.is_array()) {
                for (auto& v : j) walk(v);
            }
        };
        walk(tree()["layers"]);
        return found;
    }
    // The picker layer on screen, if any.
    json pickerLayer() {
        const json shown = tree();
        for (auto& layer : shown["layers"])
            if (layer.contains("picker")) return layer["picker"];
        return nullptr;
    }
    // Hands the picker a file as the page does, at once (no time passes).
    plat::web::Response upload(const std::string& name, const std::string& bytes) {
        plat::web::Request r = request("/api/upload");
        r.query["rev"] = std::to_string(shell->revision());
        r.query["name"] = name;
        r.body = bytes;
        return shell->handle(r);
    }
    int uploadPhoto() {
        const int status = upload("Photo.png", readAll(fixture("photo_16x12.png"))).status;
        host().advance(1);
        shell->refresh();
        return status;
    }
    // The photo screen without a photo, opened as the item editor opens it; with no source stored and a
    // camera, it asks for the camera by itself.
    void openPhotoScreen() {
        pushPicker(nullptr);
        shell->refresh();
    }

    std::unique_ptr<plat::web::Shell> shell;
};

}  // namespace

TEST_F(CameraShellTest, TheCameraButtonFollowsTheBrowsersDevicesAcrossPages) {
    EXPECT_FALSE(host().app().environment().hasCamera) << "none before a page has said";
    ASSERT_TRUE(page("a", "visible"));
    ASSERT_TRUE(page("b", "visible"));
    EXPECT_FALSE(camera("a", false)) << "no camera before, none now: nothing changes";
    ASSERT_TRUE(camera("b", true));
    EXPECT_TRUE(host().app().environment().hasCamera);
    openPhotoScreen();
    EXPECT_TRUE(cameraButtonShown());
    // The page with the camera closes: the device has none; a photo screen opened now offers none.
    ASSERT_TRUE(page("b", "gone"));
    EXPECT_FALSE(host().app().environment().hasCamera);
    nav->popViewController(false);
    host().advance(1);
    defaults().setBool(true, kLastUsedPhotoModeWasFilesKey);  // nothing opens by itself
    openPhotoScreen();
    EXPECT_FALSE(cameraButtonShown());
    // Malformed reports change nothing.
    for (const json& bad : {json{{"type", "camera"}, {"rev", 0}, {"available", true}},
                            json{{"type", "camera"}, {"rev", 0}, {"page", "a"}, {"available", "yes"}},
                            json{{"type", "cameraAnswer"}, {"rev", 0}}}) {
        plat::web::Request r = request("/api/event");
        r.body = bad.dump();
        EXPECT_EQ(shell->handle(r).status, 400) << bad.dump();
    }
    EXPECT_FALSE(host().app().environment().hasCamera);
}

// Each language has its own words for the camera view.
TEST(CameraViewTexts, EveryLanguageHasItsOwnWords) {
    const std::filesystem::path dir = plat::rt::bundle::resourcesDir() / "texts";
    foundation::TextTables english(dir, {"en"});
    for (const char* language : {"en", "de", "tr"}) {
        foundation::TextTables tables(dir, {language});
        ASSERT_EQ(tables.languageOf("GUI"), language);
        for (const char* key : {"TXT_CAMERA_TAKE_PHOTO", "TXT_CANCEL", "TXT_CAMERA_NOT_STARTED"}) {
            SCOPED_TRACE(std::string(language) + " " + key);
            const std::string text = tables.lookup("GUI", key);
            EXPECT_NE(text, key);
            if (std::string(language) != "en") {
                EXPECT_NE(text, english.lookup("GUI", key));
            }
        }
    }
}

TEST_F(CameraShellTest, AllowedTheQuestionOpensTheCameraViewWhosePhotoTheScreenShows) {
    ASSERT_TRUE(page("a", "visible"));
    ASSERT_TRUE(camera("a", true));
    openPhotoScreen();
    EXPECT_EQ(tree().value("cameraQuestion", false), true) << "the page is asked to put the question";
    EXPECT_TRUE(pickerLayer().is_null());
    // The page's answer may come after other snapshots: it names no screen.
    ASSERT_TRUE(send({{"type", "cameraAnswer"}, {"rev", 0}, {"allow", true}}));
    EXPECT_FALSE(tree().contains("cameraQuestion"));
    EXPECT_EQ(plat::ui::camera_access::authorizationStatus(), CameraAuthorizationStatus::authorized);
    // The camera view's words come from the app's texts, in its language.
    const json words = {{"takePhoto", localizedString("TXT_CAMERA_TAKE_PHOTO")},
                        {"cancel", localizedString("TXT_CANCEL")},
                        {"cannotStart", localizedString("TXT_CAMERA_NOT_STARTED")}};
    ASSERT_EQ(pickerLayer(), (json{{"kind", "image"}, {"source", "camera"}, {"texts", words}, {"ready", true}}));
    for (const auto& [key, text] : words.items())
        EXPECT_EQ(text.get<std::string>().rfind("TXT_", 0), std::string::npos) << key;
    // The shutter's photo reaches the screen, which can then crop it.
    ASSERT_EQ(uploadPhoto(), 200);
    EXPECT_TRUE(pickerLayer().is_null());
    ASSERT_TRUE(picker->imageView()->image());
    EXPECT_EQ(picker->imageView()->image()->size().width, 16);
    EXPECT_TRUE(picker->editButton()->isEnabled());
    // A second answer finds no question.
    EXPECT_FALSE(send({{"type", "cameraAnswer"}, {"rev", 0}, {"allow", false}}));
    EXPECT_EQ(plat::ui::camera_access::authorizationStatus(), CameraAuthorizationStatus::authorized);
}

// The page enables its shutter on "ready": before the camera picker has come in, a photo is refused as
// not ready, in a word the page turns into its own text; the toolkit's English stays in the log.
TEST_F(CameraShellTest, TheShutterIsReadyOnceTheCameraHasComeInAndRefusalsCarryOnlyAReason) {
    ASSERT_TRUE(page("a", "visible"));
    ASSERT_TRUE(camera("a", true));
    host().setCameraPermission(CameraAuthorizationStatus::authorized);
    pushPicker(fixtureImage("photo_16x12.png"));  // with a photo nothing opens by itself
    ASSERT_TRUE(host().tapBarItem(picker->cameraButton()));
    shell->refresh();
    ASSERT_EQ(pickerLayer().value("source", ""), "camera");
    EXPECT_FALSE(pickerLayer().contains("ready")) << "still coming in";
    const std::string photo = readAll(fixture("photo_16x12.jpg"));
    plat::web::Response early = upload("Photo.jpg", photo);
    EXPECT_EQ(early.status, 409);
    EXPECT_EQ(json::parse(early.body), (json{{"reason", "notReady"}, {"rev", shell->revision()}}));

    host().advance(plat::ui::transition_duration::present);
    shell->refresh();
    EXPECT_EQ(pickerLayer().value("ready", false), true);
    // What a person can hand the camera view by mistake is refused by kind, the camera left open.
    struct Case {
        const char* name;
        std::string bytes;
        const char* reason;
    };
    for (const Case& c :
         {Case{"notes.txt", "socks\n", "wrongType"}, Case{"Photo.jpg", photo.substr(0, 64), "unreadable"}}) {
        plat::web::Response refused = upload(c.name, c.bytes);
        EXPECT_EQ(refused.status, 415) << c.name;
        EXPECT_EQ(json::parse(refused.body).value("reason", ""), c.reason) << c.name;
        EXPECT_FALSE(json::parse(refused.body).contains("error")) << refused.body;
        EXPECT_EQ(pickerLayer().value("ready", false), true) << c.name;
    }
    // The first photo once ready is taken.
    plat::web::Response taken = upload("Photo.jpg", photo);
    ASSERT_EQ(taken.status, 200) << taken.body;
    host().advance(1);
    shell->refresh();
    EXPECT_TRUE(pickerLayer().is_null());
    EXPECT_EQ(picker->imageView()->image()->data(), photo);
}

TEST_F(CameraShellTest, RefusedTheCameraStaysClosedAndItsButtonExplainsHowToAllowIt) {
    ASSERT_TRUE(page("a", "visible"));
    ASSERT_TRUE(camera("a", true));
    openPhotoScreen();
    ASSERT_TRUE(send({{"type", "cameraAnswer"}, {"rev", 0}, {"allow", false}}));
    EXPECT_FALSE(tree().contains("cameraQuestion"));
    EXPECT_TRUE(pickerLayer().is_null());
    EXPECT_EQ(plat::ui::camera_access::authorizationStatus(), CameraAuthorizationStatus::denied);
    ASSERT_TRUE(host().tapBarItem(picker->cameraButton()));
    auto alert = presentedAs<plat::ui::AlertController>();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->alertTitle(), localizedString("TXT_UNABLE_TO_ACCESS_CAMERA"));
}

TEST_F(CameraShellTest, AQuestionLeftOpenIsRefusedWhenTheLastPageGoesAndHoldsNothing) {
    ASSERT_TRUE(page("a", "visible"));
    ASSERT_TRUE(page("b", "hidden"));
    ASSERT_TRUE(camera("a", true));
    openPhotoScreen();
    ASSERT_TRUE(plat::ui::camera_access::isQuestionShown());
    // The screen goes while its question waits: only the question's callback holds it now.
    std::weak_ptr<ImagePickerViewController> screen = picker;
    nav->popViewController(false);
    host().advance(1);
    picker.reset();
    ASSERT_FALSE(screen.expired()) << "the waiting question holds the screen";
    // One page closes: the other may still answer.
    ASSERT_TRUE(page("a", "gone"));
    EXPECT_TRUE(plat::ui::camera_access::isQuestionShown());
    EXPECT_EQ(tree().value("cameraQuestion", false), true);
    // The last one closes: the question is refused and its callback let go.
    ASSERT_TRUE(page("b", "gone"));
    EXPECT_FALSE(plat::ui::camera_access::isQuestionShown());
    EXPECT_EQ(plat::ui::camera_access::authorizationStatus(), CameraAuthorizationStatus::denied);
    host().advance(1);
    EXPECT_TRUE(screen.expired());
    EXPECT_EQ(completions, 1) << "the screen handed its image back once, as it went";
    EXPECT_TRUE(presented() == nullptr);
}
