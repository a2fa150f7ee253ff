#pragma once
// The photo screens' stage: a fresh home and standard defaults, a Host with or without a camera, and a
// root screen in a navigation controller onto which the tests push the picker (as the item editor
// does). Fixture pictures come from tests/fixtures/image.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "base_screens/base_navigation_controller.h"
#include "editors/image_picker_view_controller.h"
#include "foundation/localization.h"
#include "foundation/ui/color_scheme_manager.h"
#include "platform/runtime/user_defaults.h"
#include "platform/ui/camera_access.h"
#include "platform/ui/host.h"
#include "platform/ui/image.h"
#include "support/base_screens/screen_test_support.h"
#include "support/platform/runtime/temp_home.h"
#include "support/platform/ui/ui_test_support.h"

namespace phototest {

inline std::string fixture(const std::string& name) { return std::string(KITLIST_TEST_FIXTURES) + "/image/" + name; }

inline std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline plat::ui::ImagePtr fixtureImage(const std::string& name) {
    return plat::ui::Image::fromData(readAll(fixture(name)));
}

inline plat::ui::Environment environment(bool camera) {
    auto env = plat::ui::Environment::phone();
    env.hasCamera = camera;
    return env;
}

class PhotoStage {
public:
    explicit PhotoStage(bool camera = true) : stage(environment(camera)) {
        plat::rt::UserDefaults::resetForTesting();
        ColorSchemeManager::resetSharedForTesting();
    }
    ~PhotoStage() {
        ColorSchemeManager::resetSharedForTesting();
        plat::rt::UserDefaults::resetForTesting();
    }

    void showRoot() {
        root = plat::ui::make<screentest::BaseProbe>(false);
        nav = plat::ui::make<BaseNavigationController>(root);
        stage.show(nav);
    }

    // Pushes a picker for `image` whose completion records each call, and lets it appear.
    std::shared_ptr<ImagePickerViewController> pushPicker(plat::ui::ImagePtr image) {
        if (!nav) showRoot();
        picker = plat::ui::make<ImagePickerViewController>(std::move(image), [this](plat::ui::ImagePtr handed) {
            ++completions;
            handedBack = std::move(handed);
        });
        nav->pushViewController(picker, true);
        stage.host.advance(1);
        return picker;
    }

    plat::ui::Host& host() { return stage.host; }
    static plat::rt::UserDefaults& defaults() { return plat::rt::UserDefaults::standard(); }
    std::shared_ptr<plat::ui::ViewController> presented() const {
        return nav ? nav->presentedViewController() : nullptr;
    }
    template <class T>
    std::shared_ptr<T> presentedAs() const {
        return std::dynamic_pointer_cast<T>(presented());
    }

    TempHome home;
    uitest::Stage stage;
    std::shared_ptr<screentest::BaseProbe> root;
    std::shared_ptr<BaseNavigationController> nav;
    std::shared_ptr<ImagePickerViewController> picker;
    int completions = 0;
    plat::ui::ImagePtr handedBack;
};

}  // namespace phototest
