// kitlist-shell-demo: one screen served through the browser shell, for the browser journey. Runs on
// the real clock until SIGINT or SIGTERM, in the data folder of $KITLIST_HOME.
#include <cstdio>
#include <memory>

#include "demo_screen.h"
#include "gesture_screen.h"
#include "more_screen.h"
#include "platform/runtime/paths.h"
#include "platform/ui/host.h"
#include "platform/web/shell.h"

namespace {
// The gestures screen, with a bar item on to the third screen: mail, print, pages, pans and presses,
// and a toolbar above the keyboard.
std::shared_ptr<webtest::GestureScreen> gestureScreen(std::weak_ptr<plat::ui::NavigationController> weakNav) {
    auto screen = plat::ui::make<webtest::GestureScreen>();
    auto more = plat::ui::BarButtonItem::withTitle(
        "More", plat::ui::BarButtonItemStyle::plain, [weakNav](plat::ui::BarButtonItem&) {
            if (auto n = weakNav.lock()) n->pushViewController(plat::ui::make<webtest::MoreScreen>(), false);
        });
    more->setAccessibilityIdentifier("more");
    screen->navigationItem()->setRightBarButtonItems({more});
    return screen;
}
}  // namespace

int main() {
    plat::rt::MainQueue::shared().bindToCurrentThread();
    plat::rt::paths::ensureCreated();
    plat::ui::Host host{plat::ui::Host::Live{}};
    auto screen = plat::ui::make<webtest::GreetingScreen>();
    auto nav = plat::ui::make<plat::ui::NavigationController>(screen);
    // The second screen: swipes, menus, pickers, sheets and files.
    std::weak_ptr<plat::ui::NavigationController> weakNav = nav;
    auto gestures = plat::ui::BarButtonItem::withTitle("Gestures", plat::ui::BarButtonItemStyle::plain,
                                                       [weakNav](plat::ui::BarButtonItem&) {
                                                           if (auto n = weakNav.lock())
                                                               n->pushViewController(gestureScreen(weakNav), false);
                                                       });
    gestures->setAccessibilityIdentifier("gestures");
    screen->navigationItem()->setLeftBarButtonItems({gestures});
    host.app().setSceneDelegateFactory([nav] { return std::make_shared<webtest::OneWindowDelegate>(nav); });
    host.start();
    plat::web::Shell shell(host);
    if (!plat::web::serveUntilTerminated(host, shell)) {
        std::fprintf(stderr, "the shell could not start\n");
        return 1;
    }
    std::printf("ended after %d greetings\n", screen->greetings);
    return 0;
}
