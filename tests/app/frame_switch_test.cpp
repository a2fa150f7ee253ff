// The page's frame switch (phone <-> tablet) while the side menu, a sheet or a popover is open: every
// screen is laid out for the new size, the front screen and its table span the screen once the menu
// closes, and what is presented lies within the new screen.
#include <string>
#include <vector>

#include "platform/ui/presentation.h"
#include "platform/ui/table_view.h"
#include "shell_fixture.h"

using namespace shelltest;

namespace {

enum class Shown { nothing, sheet, popover };

struct FrameSwitchCase {
    const char* name;
    bool startOnPad;
    Shown open;
};

class FrameSwitchTest : public ShellTest {
protected:
    std::shared_ptr<OverviewProbe> overview() const {
        return std::dynamic_pointer_cast<OverviewProbe>(front()->viewControllers().front());
    }
    // Switches as the page's frame toggle does: the device's idiom, size and size classes, animated.
    void switchTo(bool pad) {
        auto next = pad ? plat::ui::Environment::pad() : plat::ui::Environment::phone();
        host().setEnvironment(next, true);
        host().advance(1);
    }
    std::shared_ptr<plat::ui::ViewController> present(Shown open) {
        if (open == Shown::nothing) return nullptr;
        auto shown = plat::ui::make<plat::ui::ViewController>();
        auto top = front()->topViewController();
        if (open == Shown::sheet) {
            shown->setModalPresentationStyle(plat::ui::ModalPresentationStyle::formSheet);
        } else {
            shown->setModalPresentationStyle(plat::ui::ModalPresentationStyle::popover);
            // Wider than the phone, as the photo library's popover.
            shown->setPreferredContentSize({500, 500});
            auto pop = shown->popoverPresentationController();
            pop->setSourceView(top->view());
            pop->setSourceRect({20, 100, 40, 40});
        }
        top->present(shown, true);
        host().advance(1);
        return shown;
    }
    // The front and everything in it spans the window; a presented screen lies within it.
    void expectLaidOutFor(const std::string& when, const std::shared_ptr<plat::ui::ViewController>& shown) {
        SCOPED_TRACE(when);
        const double width = host().app().screenBounds().width();
        ASSERT_EQ(host().keyWindow()->bounds().width(), width);
        EXPECT_EQ(root->view()->frame(), host().keyWindow()->bounds());
        EXPECT_EQ(root->view()->bounds(), host().keyWindow()->bounds());
        EXPECT_EQ(front()->view()->frame(), (plat::ui::Rect{menuOpen() ? root->rearViewRevealWidth() : 0, 0, width,
                                                            host().keyWindow()->bounds().height()}));
        EXPECT_EQ(overview()->view()->frame().width(), width);
        auto table = overview()->tableView();
        EXPECT_EQ(table->frame().width(), width);
        table->layoutIfNeeded();
        EXPECT_EQ(table->adjustedContentInset().left + table->adjustedContentInset().right, 0);
        auto cells = table->visibleCells();
        ASSERT_FALSE(cells.empty());
        for (auto& cell : cells) EXPECT_EQ(cell->frame().width(), width);
        if (shown && shown->presentingViewController()) {
            auto frame = shown->presentationController()->frameOfPresentedView();
            EXPECT_GE(frame.x(), 0) << when;
            EXPECT_LE(frame.maxX(), width) << when;
            EXPECT_EQ(shown->view()->frame(), frame);
            // A popover is one only in a regular width; in a compact one it is a sheet, as when presented so.
            const bool regular = host().app().traitCollection().horizontalSizeClass == plat::ui::SizeClass::regular;
            if (shown->modalPresentationStyle() == plat::ui::ModalPresentationStyle::popover) {
                EXPECT_EQ(shown->presentationController()->shownAs(),
                          regular ? plat::ui::PresentationKind::popover : plat::ui::PresentationKind::pageSheet);
            }
        }
    }
};

}  // namespace

TEST_F(FrameSwitchTest, SwitchingTheFrameWithTheMenuASheetOrAPopoverOpenLaysEveryScreenOutForTheNewSize) {
    const std::vector<FrameSwitchCase> cases = {
        {"tablet to phone, menu only", true, Shown::nothing}, {"phone to tablet, menu only", false, Shown::nothing},
        {"tablet to phone, sheet", true, Shown::sheet},       {"phone to tablet, sheet", false, Shown::sheet},
        {"tablet to phone, popover", true, Shown::popover},   {"phone to tablet, popover", false, Shown::popover},
    };
    installAll();
    // The page's app starts on the phone; its frame toggle switches the environment only.
    start();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        switchTo(c.startOnPad);
        expectLaidOutFor("before", nullptr);
        auto shown = present(c.open);
        // The menu opens over whatever is shown, as the page lets a person do.
        if (c.open == Shown::nothing) openMenu();
        switchTo(!c.startOnPad);
        expectLaidOutFor("switched", shown);
        if (menuOpen()) {
            root->revealToggleAnimated(true);
            host().advance(1);
        }
        if (shown && shown->presentingViewController()) {
            shown->dismiss(false);
            host().advance(1);
        }
        EXPECT_FALSE(menuOpen());
        expectLaidOutFor("closed", nullptr);
    }
}
