// The colour-scheme chooser: six rows in order with their titles, the stored scheme ticked, each icon
// in its own scheme's main colour, and taps that only tell the delegate.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base_screens/select_color_scheme_view_controller.h"
#include "base_screens/title_cells.h"
#include "platform/ui/bar_items.h"
#include "platform/ui/color_catalog.h"
#include "platform/ui/image.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/navigation_controller.h"
#include "support/base_screens/screen_test_support.h"

using namespace screentest;
using plat::ui::IndexPath;

namespace {

// Shows the colour-scheme chooser in the shell and reads it from two sides: the row configurators
// it builds and the cells its table gives out. A test stores a scheme or mode first, shows the
// screen, then checks titles, ticks, icon tints or what a tap sends to the delegate. Row i of the
// table is expected to stand for entry i of kOrder, which ties all these checks together. The
// language is set here, as the program's globals are initialised, because the expected titles are
// English.
const bool kEnglishTexts = [] { return setenv("LANGUAGE", "en", 1) == 0; }();

// Keeps every choice in the order it arrives, repeats included, so a test can compare a whole
// series of taps at once.
class RecordingDelegate : public SelectColorSchemeViewControllerDelegate {
public:
    void didSelectColorScheme(KITColorScheme scheme) override { chosen.push_back(scheme); }
    std::vector<KITColorScheme> chosen;
};

using Row = BaseTableViewCellConfigurator<TitleSubtitleTableViewCell>;

class ColorSchemeScreenTest : public ShellTest {
protected:
    // Builds a new screen and shows it on each call, so whatever a test wants the screen to
    // reflect has to be stored before calling this.
    std::shared_ptr<SelectColorSchemeViewController> showScreen() {
        auto screen = plat::ui::make<SelectColorSchemeViewController>();
        showShell(screen);
        stage.host.settle();
        return screen;
    }
    // Flattens the sections into one list in table order. A row of another kind becomes a null
    // entry instead of being left out, so later positions still match the table.
    static std::vector<std::shared_ptr<Row>> rows(const SelectColorSchemeViewController& screen) {
        std::vector<std::shared_ptr<Row>> out;
        for (const auto& section : screen.baseSections)
            for (const auto& row : section.rowConfigurators) out.push_back(std::dynamic_pointer_cast<Row>(row));
        return out;
    }
    static void storeScheme(KITColorScheme scheme) {
        defaults().setString(ColorSchemeManager::storedText(scheme), KITColorSchemeDefaultsKey);
    }
};

// The expected order of the rows, used by position: brown is row 0, red is row 4 and white is row
// 5.
const std::vector<KITColorScheme> kOrder = {KITColorScheme::brown, KITColorScheme::green, KITColorScheme::purple,
                                            KITColorScheme::blue,  KITColorScheme::red,   KITColorScheme::white};

}  // namespace

TEST_F(ColorSchemeScreenTest, SixRowsInOrderWithTheirNamesAndIcons) {
    auto screen = showScreen();
    EXPECT_EQ(screen->navigationItem()->title(), "Colour scheme");
    EXPECT_EQ(screen->schemes, kOrder);
    ASSERT_EQ(screen->baseSections.size(), 1u);
    EXPECT_FALSE(screen->baseSections[0].title);
    const std::vector<std::string> titles = {"Brown", "Green", "Purple", "Blue", "Red", "White"};
    auto table = screen->tableView();
    ASSERT_EQ(table->numberOfRows(0), 6);
    auto all = rows(*screen);
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(titles[i]);
        ASSERT_TRUE(all[i]);
        const auto& data = *all[i]->viewData();
        EXPECT_EQ(data.title, titles[i]);
        // Folds four optional settings into one check, which fails as soon as any of them is set.
        EXPECT_FALSE(data.subtitle || data.titleColor || data.titleNumberOfLines || data.iconSize);
        ASSERT_TRUE(data.image);
        EXPECT_EQ(data.image->name(), "724-info");
        EXPECT_TRUE(data.image->isTemplate());
        EXPECT_TRUE(all[i]->selectable());
        EXPECT_FALSE(all[i]->deletable() || all[i]->accessoryType() || all[i]->addDisclosureImage() ||
                     all[i]->customAccessoryImageName());
        // The cell on screen shows the name.
        auto cell = std::dynamic_pointer_cast<TitleSubtitleTableViewCell>(table->cellForRow(IndexPath{0, i}));
        ASSERT_TRUE(cell);
        EXPECT_EQ(cell->titleLabel->text(), titles[i]);
    }
}

TEST_F(ColorSchemeScreenTest, TheStoredSchemeIsTickedAndBrownWhenNoneIsStored) {
    // The empty entry has to come first. Nothing removes the stored scheme between passes, so the
    // default can be seen only before the first value is written.
    const std::vector<std::optional<KITColorScheme>> stored = {
        std::nullopt, KITColorScheme::brown, KITColorScheme::green, KITColorScheme::red, KITColorScheme::white};
    for (const auto& scheme : stored) {
        SCOPED_TRACE(scheme ? ColorSchemeManager::storedText(*scheme) : "none");
        if (scheme) storeScheme(*scheme);
        auto screen = showScreen();
        const KITColorScheme ticked = scheme.value_or(KITColorScheme::brown);
        auto all = rows(*screen);
        // Stops the test on a wrong count, since the loop below indexes entries 0 to 5 without
        // further checks.
        ASSERT_EQ(all.size(), 6u);
        auto table = screen->tableView();
        for (int i = 0; i < 6; ++i) {
            // The tick is checked in the row's data and again in the real cell, where it appears
            // as an accessory view. With red stored, row 4 alone has one.
            EXPECT_EQ(all[i]->addCheckmarkImage(), kOrder[i] == ticked) << i;
            auto cell = table->cellForRow(IndexPath{0, i});
            ASSERT_TRUE(cell);
            EXPECT_EQ(cell->accessoryView() != nullptr, kOrder[i] == ticked) << i;
        }
    }
}

TEST_F(ColorSchemeScreenTest, EachIconTakesItsOwnSchemesMainColourOfTheMode) {
    for (KITColorMode mode : {KITColorMode::bright, KITColorMode::dark}) {
        SCOPED_TRACE(static_cast<int>(mode));
        storeColorMode(mode);
        // Red is stored in both modes so that an icon wrongly following the current scheme would
        // come out red and fail the comparison with its own colour.
        storeScheme(KITColorScheme::red);
        auto screen = showScreen();
        auto all = rows(*screen);
        ASSERT_EQ(all.size(), 6u);
        std::vector<plat::ui::Color> tints;
        for (int i = 0; i < 6; ++i) {
            // The expected colour is looked up by a name made from mode, scheme and role; dark
            // mode with green gives "Vintage/Green/main".
            const std::string asset = ColorSchemeManager::colorAssetName(mode, kOrder[i], "main");
            auto named = plat::ui::colorNamed(asset);
            ASSERT_TRUE(named) << asset << " is in the colour table";
            ASSERT_TRUE(all[i]->viewData()->imageTintColor);
            EXPECT_EQ(*all[i]->viewData()->imageTintColor, *named) << asset;
            tints.push_back(*named);
        }
        if (mode == KITColorMode::dark) {
            EXPECT_EQ(ColorSchemeManager::colorAssetName(mode, KITColorScheme::green, "main"), "Vintage/Green/main");
        }
        // The row's scheme decides, not the current one.
        EXPECT_NE(tints[0], tints[4]);
        EXPECT_NE(tints[1], tints[4]);
    }
}

TEST_F(ColorSchemeScreenTest, ATapTellsTheDelegateTheRowsSchemeEvenForTheCurrentOne) {
    storeScheme(KITColorScheme::green);
    auto screen = showScreen();
    auto delegate = std::make_shared<RecordingDelegate>();
    screen->delegate = delegate;
    auto table = screen->tableView();
    // Taps green, brown, white and green again while green is the stored scheme. The delegate must
    // hear all four, so a tap on the current scheme is not swallowed and a repeat is not merged.
    for (int i : {1, 0, 5, 1}) EXPECT_TRUE(stage.host.tapRow(table, IndexPath{0, i})) << i;
    EXPECT_EQ(delegate->chosen, (std::vector<KITColorScheme>{KITColorScheme::green, KITColorScheme::brown,
                                                             KITColorScheme::white, KITColorScheme::green}));
    // The screen stores nothing itself.
    EXPECT_EQ(ColorSchemeManager::currentColorScheme(), KITColorScheme::green);
    EXPECT_EQ(frontNav->topViewController(), screen);
}

TEST_F(ColorSchemeScreenTest, WithoutADelegateATapDoesNothing) {
    auto screen = showScreen();
    auto table = screen->tableView();
    // The tap itself still succeeds without a delegate; there is simply nobody to tell.
    EXPECT_TRUE(stage.host.tapRow(table, IndexPath{0, 2}));
    // A delegate that has gone is no delegate.
    {
        auto delegate = std::make_shared<RecordingDelegate>();
        // The screen does not keep its delegate alive. The only owner is this block's variable, so
        // the delegate has gone by the time of the next tap.
        screen->delegate = delegate;
    }
    EXPECT_TRUE(stage.host.tapRow(table, IndexPath{0, 3}));
    EXPECT_EQ(ColorSchemeManager::currentColorScheme(), KITColorScheme::brown);
    EXPECT_EQ(frontNav->topViewController(), screen);

    // A handler kept after its screen has gone does nothing either.
    auto delegate = std::make_shared<RecordingDelegate>();
    auto offscreen = plat::ui::make<SelectColorSchemeViewController>();
    offscreen->delegate = delegate;
    // This screen is never shown, so its rows have to be built by hand before one can be picked.
    offscreen->reloadTableData();
    auto handler = rows(*offscreen)[4]->selectionHandler();
    // Called with no cell and no index path, the handler still reports red, so the scheme comes
    // from the row itself. This first call also proves the handler works, which gives the silence
    // after the screen is gone its meaning.
    handler(nullptr, std::nullopt);
    EXPECT_EQ(delegate->chosen, std::vector<KITColorScheme>{KITColorScheme::red});
    std::weak_ptr<SelectColorSchemeViewController> weak = offscreen;
    offscreen.reset();
    // The test still holds the handler here, so an expired pointer shows that the handler does not
    // keep its screen alive. Without that, the last call would be testing a living screen.
    ASSERT_TRUE(weak.expired());
    delegate->chosen.clear();
    handler(nullptr, std::nullopt);
    EXPECT_TRUE(delegate->chosen.empty());
}
