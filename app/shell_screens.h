#pragma once
// The screens of the folders above base_screens/ that the shell puts in front: per role a maker and a test
// "is this that screen". The start-up installs each role once its folder exists; a role left empty has
// no menu row, and the root shows the info screen in front while there is no lists overview. A screen
// made of a role left empty is a wiring fault, reported as every service used before its install is
// (platform/runtime/service_check.h).
#include <functional>
#include <memory>

#include "platform/ui/view_controller.h"

struct KITShellScreen {
    std::function<std::shared_ptr<plat::ui::ViewController>()> make;
    std::function<bool(const plat::ui::ViewController*)> is;

    bool installed() const { return make && is; }
    // A new screen; none, and the use reported, when the role is not installed.
    std::shared_ptr<plat::ui::ViewController> create() const;
    // True for a screen of the role's class or of a subclass of it.
    bool matches(const plat::ui::ViewController* controller) const { return controller && is && is(controller); }

    template <class T>
    static KITShellScreen of() {
        return {[] { return std::static_pointer_cast<plat::ui::ViewController>(plat::ui::make<T>()); },
                [](const plat::ui::ViewController* c) { return dynamic_cast<const T*>(c) != nullptr; }};
    }
};

struct KITShellScreens {
    KITShellScreen listsOverview;
    KITShellScreen inventoryList;
    KITShellScreen settings;
    KITShellScreen help;

    static KITShellScreens& shared();
    // Back to no installed screens (tests).
    static void resetForTesting();
};
