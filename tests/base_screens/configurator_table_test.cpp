// The configurator table screen in the shell: rows from configurators, accessory images, deletion with
// its deferred rebuild, keyboard insets, reload skipping, the text header; the base cell's separator,
// colours and registrations; and the header, title-subtitle, button, image, label and switch cells.
#include <gtest/gtest.h>

#include <regex>

#include "base_screens/base_table_view_controller.h"
#include "base_screens/content_cells.h"
#include "base_screens/kit_base_table_view_controller.h"
#include "base_screens/title_cells.h"
#include "platform/ui/application.h"
#include "platform/ui/controls.h"
#include "platform/ui/image.h"
#include "platform/ui/image_view.h"
#include "platform/ui/keyboard.h"
#include "platform/ui/label.h"
#include "platform/ui/layout.h"
#include "platform/ui/switch.h"
#include "support/base_screens/screen_test_support.h"
#include "support/foundation/log_capture.h"

using namespace screentest;
using plat::rt::NotificationCenter;
using plat::ui::Color;
using plat::ui::IndexPath;
using plat::ui::make;

namespace {

// Joins what a colour shows in light and in dark as "light/dark" hex text. Two Color values built
// in different ways then compare equal when they look the same in both styles, which suits
// adaptive colours such as systemBackground with an alpha.
std::string configuredLook(const Color& c) {
    return c.resolved(plat::ui::UserInterfaceStyle::light).hex() + "/" +
           c.resolved(plat::ui::UserInterfaceStyle::dark).hex();
}

// A screen whose table shows `sections`, rebuilt (and counted) on every reload, as a real screen does:
// it registers each row's cell class under the row's identifier.
class ConfigProbe : public BaseTableViewController {
public:
    // The content the next reload will show. It is separate from baseSections, so a test can
    // change it while the table goes on showing the old rows until reloadTableData runs.
    std::vector<BaseTableViewSection> sections;
    int reloads = 0;

    // Copies the test's content into baseSections, registers the cell classes and only then
    // reloads. Registration has to come before reloadData, because the table looks cells up by the
    // row's identifier. The copy also overwrites whatever a deletion removed from baseSections, so
    // a row still in `sections` comes back here.
    void reloadTableData() override {
        ++reloads;
        baseSections = sections;
        auto table = tableView();
        // Runs once per row, so rows of one class register the same class under the same
        // identifier again. That changes nothing, because the identifier is derived from the
        // class.
        for (const auto& section : baseSections)
            for (const auto& row : section.rowConfigurators)
                table->registerCellClass(row->cellClass(), row->reuseIdentifier());
        table->reloadData();
    }
};

// Counts what the base cell runs for it.
class CountingCell : public TitleSubtitleBaseTableViewCell {
public:
    static constexpr const char* kCellClassName = "CountingCell";
    using TitleSubtitleBaseTableViewCell::TitleSubtitleBaseTableViewCell;
    // The base method runs first, so the count covers completed updates. Tests that care about one
    // particular trigger set the counter back to 0 just before it.
    void updateAppearance() override {
        TitleSubtitleBaseTableViewCell::updateAppearance();
        ++appearanceUpdates;
    }
    void updateFonts() override {
        TitleSubtitleBaseTableViewCell::updateFonts();
        ++fontUpdates;
    }
    const char* className() const override { return kCellClassName; }
    int appearanceUpdates = 0;
    int fontUpdates = 0;
};

TitleSubtitleTableViewCellData titled(const std::string& title) {
    return TitleSubtitleTableViewCellData::initWithTitle(title);
}

class ConfiguratorTableTest : public ShellTest {
protected:
    // Puts a new screen around `sections` into the shell and settles it. The sections must be in
    // place before showShell, because the first appearance triggers the reload that copies them.
    // Each call creates its own screen with its own reload count, so a test can call it
    // repeatedly, for instance after changing the environment.
    std::shared_ptr<ConfigProbe> showTable(std::vector<BaseTableViewSection> sections) {
        auto screen = make<ConfigProbe>();
        screen->sections = std::move(sections);
        showShell(screen);
        stage.host.settle();
        return screen;
    }
    // Lays the table out so that its cells are placed and sized.
    static void layOut(ConfigProbe& screen) {
        // The outer view goes first because it gives the table its frame. The table can then place
        // and size its cells for that width, whereas the other order would measure them against an
        // outdated frame.
        screen.view()->layoutIfNeeded();
        screen.tableView()->layoutIfNeeded();
    }
};

}  // namespace

// --- Configurators ---

TEST(ConfiguratorTest, OneIdentifierPerClassAFreshIdentityPerRowKeptByCopies) {
    // The two title rows share a class but not their data, which separates what belongs to the
    // class (the identifier) from what belongs to the single row (the uuid).
    const auto a = makeConfigurator<TitleSubtitleTableViewCell>(titled("A"));
    const auto b = makeConfigurator<TitleSubtitleTableViewCell>(titled("B"));
    const auto header = makeConfigurator<HeaderTableViewCell>(HeaderTableViewCellData{"H"});
    EXPECT_EQ(a->reuseIdentifier(), "TitleSubtitleTableViewCell");
    EXPECT_EQ(a->reuseIdentifier(), b->reuseIdentifier());
    EXPECT_EQ(a->cellClass().name(), a->reuseIdentifier());
    EXPECT_EQ(header->reuseIdentifier(), "HeaderTableViewCell");
    EXPECT_NE(a->uuid(), b->uuid());
    // Accepts 8-4-4-4-12 hexadecimal digits in upper case only. regex_match has to cover the whole
    // string, so extra characters around the uuid fail as well.
    const std::regex upperUuid("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}");
    EXPECT_TRUE(std::regex_match(a->uuid(), upperUuid)) << a->uuid();
    // Copying the configurator itself, not the pointer, shows that the uuid is carried over and
    // not generated again. A copied row therefore still counts as the same row.
    const BaseTableViewCellConfigurator<TitleSubtitleTableViewCell> copy = *a;
    EXPECT_EQ(copy.uuid(), a->uuid());

    // Settings left out are off; a handler left out can still be called.
    EXPECT_FALSE(a->selectable());
    EXPECT_FALSE(a->deletable());
    EXPECT_FALSE(a->accessoryType());
    EXPECT_FALSE(a->addCheckmarkImage() || a->addDisclosureImage() || a->customAccessoryImageName());
    // Called without a table or a path, as nothing is there to receive them. An empty
    // std::function would throw std::bad_function_call here, so the default has to be a callable
    // that does nothing.
    a->selectionHandler()(nullptr, std::nullopt);
    a->commitDeletionHandler()(nullptr, std::nullopt);
}

TEST(ConfiguratorTest, RowsWithoutDataOrForAnotherClassLeaveTheCellAsItWas) {
    auto cell = make<TitleSubtitleTableViewCell>(plat::ui::CellStyle::defaultStyle, "TitleSubtitleTableViewCell");
    auto other = make<HeaderTableViewCell>(plat::ui::CellStyle::defaultStyle, "HeaderTableViewCell");
    // Gives both cells known texts, so that a row wrongly applied later shows up as a changed text
    // and not just as a blank one.
    makeConfigurator<TitleSubtitleTableViewCell>(titled("Before"))->configure(*cell);
    other->headerLabel()->setText("Header before");

    // `target` is a plain pointer into the cells held by `cell` and `other`, which have to stay
    // alive for as long as the cases are used.
    struct Case {
        const char* name;
        BaseTableViewCellConfiguratorRef row;
        plat::ui::TableViewCell* target;
    };
    const std::vector<Case> cases = {
        {"no view data", makeConfigurator<TitleSubtitleTableViewCell>(std::nullopt), cell.get()},
        {"a header row on a title cell", makeConfigurator<HeaderTableViewCell>(HeaderTableViewCellData{"New"}),
         cell.get()},
        {"a title row on a header cell", makeConfigurator<TitleSubtitleTableViewCell>(titled("New")), other.get()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both cells are checked after each case, not only the target. They are never reset in
        // between, so the texts from the start must survive all three rows.
        c.row->configure(*c.target);
        EXPECT_EQ(cell->titleLabel->text(), "Before");
        EXPECT_EQ(other->headerLabel()->text(), "Header before");
    }
    // A subclass of the row's class is filled.
    auto subclassCell = make<TitleSubtitleTableViewCell>();
    // The configurator is typed for the base cell while the target is a derived one. The match
    // therefore accepts subclasses and does not demand the exact class.
    makeConfigurator<TitleSubtitleBaseTableViewCell>(titled("Through the base"))->configure(*subclassCell);
    EXPECT_EQ(subclassCell->titleLabel->text(), "Through the base");
}

// --- The table ---

TEST_F(ConfiguratorTableTest, SectionsRowsTitlesSelectionAndRowsBeyondTheSections) {
    // A screen without sections comes first: it gives a table with no sections and does not bring
    // up the "no results" label.
    auto empty = showTable({});
    auto table = empty->tableView();
    EXPECT_EQ(table->numberOfSections(), 0);
    EXPECT_TRUE(empty->noResultsLabel()->isHidden());
    EXPECT_EQ(table->separatorStyle(), plat::ui::SeparatorStyle::none);
    EXPECT_EQ(table->style(), plat::ui::TableViewStyle::plain);
    // Pinned to the view's edges, not the safe area.
    layOut(*empty);
    EXPECT_EQ(table->frame(), empty->view()->bounds());

    std::vector<std::string> taps;
    // The handler notes the path as "section/row", so the second row of the first section gives
    // "0/1". It dereferences `path` unchecked, which holds because a real tap passes one. `taps`
    // is captured by reference and must outlive the screen.
    auto tapped = makeConfigurator<TitleSubtitleTableViewCell>(
        titled("Tap me"), {.selectable = true, .selectionHandler = [&](plat::ui::TableView* t, auto path) {
                               taps.push_back(std::to_string(path->section) + "/" + std::to_string(path->row));
                               EXPECT_NE(t, nullptr);
                           }});
    // Three shapes of section: titled with two rows, untitled and empty, untitled with one header
    // row. The middle one makes sure that empty sections are neither dropped nor allowed to shift
    // the indexes after them.
    auto screen = showTable({{"First", {makeConfigurator<TitleSubtitleTableViewCell>(titled("One")), tapped}},
                             {std::nullopt, {}},
                             {std::nullopt, {makeConfigurator<HeaderTableViewCell>(HeaderTableViewCellData{"H"})}}});
    table = screen->tableView();
    ASSERT_EQ(table->numberOfSections(), 3);
    EXPECT_EQ(table->numberOfRows(0), 2);
    EXPECT_EQ(table->numberOfRows(1), 0);  // an empty section stays
    EXPECT_EQ(screen->titleForHeader(*table, 0), "First");
    EXPECT_EQ(screen->titleForHeader(*table, 1), std::nullopt);
    // Index 7 lies past the three sections. The title lookup has to answer with nothing instead of
    // reading outside the vector.
    EXPECT_EQ(screen->titleForHeader(*table, 7), std::nullopt);

    auto first = std::dynamic_pointer_cast<TitleSubtitleTableViewCell>(table->cellForRow({0, 0}));
    auto second = std::dynamic_pointer_cast<TitleSubtitleTableViewCell>(table->cellForRow({0, 1}));
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->titleLabel->text(), "One");
    // `selectable` decides the selection style: the first row leaves it out and gets none, while
    // the second sets it and gets the default highlight.
    EXPECT_EQ(first->selectionStyle(), plat::ui::CellSelectionStyle::none);
    EXPECT_EQ(second->selectionStyle(), plat::ui::CellSelectionStyle::defaultStyle);
    EXPECT_TRUE(std::dynamic_pointer_cast<HeaderTableViewCell>(table->cellForRow({2, 0})));

    EXPECT_TRUE(stage.host.tapRow(table, {0, 1}));
    EXPECT_EQ(taps, std::vector<std::string>{"0/1"});
    // The row is deselected again as part of handling the tap, so no highlight is left behind once
    // the handler has run.
    EXPECT_FALSE(table->indexPathForSelectedRow());

    // Beyond the sections: an empty plain cell, nothing editable, taps ignored.
    auto beyond = screen->cellForRow(*table, {5, 0});
    ASSERT_TRUE(beyond);
    // The class name shows that the fallback is the plain platform cell and not one of the
    // configured classes. The screen's methods are called directly because the table itself has no
    // section 5 to ask about.
    EXPECT_STREQ(beyond->className(), "TableViewCell");
    EXPECT_TRUE(beyond->textLabel()->text().empty());
    EXPECT_FALSE(screen->canEditRow(*table, {5, 0}));
    EXPECT_EQ(screen->editingStyleForRow(*table, {5, 0}), plat::ui::EditingStyle::none);
    screen->didSelectRow(*table, {5, 0});
    // Still the single entry from the earlier tap, so selecting a path outside the sections
    // returned without running a handler.
    EXPECT_EQ(taps.size(), 1u);
}

TEST_F(ConfiguratorTableTest, TheRowsStartBelowTheTopBarsAndEveryRowCanBeTapped) {
    std::vector<int> taps;
    std::vector<BaseTableViewCellConfiguratorRef> rows;
    // Each handler captures its own `i` by value and the shared `taps` by reference. The recorded
    // numbers then tell which row's handler ran, not just that one did.
    for (int i = 0; i < 30; ++i)
        rows.push_back(makeConfigurator<TitleSubtitleTableViewCell>(
            titled("Row " + std::to_string(i)),
            {.selectable = true, .selectionHandler = [&taps, i](plat::ui::TableView*, auto) { taps.push_back(i); }}));
    auto screen = showTable({{std::nullopt, rows}});
    layOut(*screen);
    auto table = screen->tableView();
    const double barBottom = screen->view()->safeAreaInsets().top;
    // Guards the checks below: with a top inset of 0 they would hold even if the table ignored the
    // bars completely.
    ASSERT_GT(barBottom, 0);
    // The table still runs under the bars; its content starts below them.
    EXPECT_EQ(table->frame(), screen->view()->bounds());
    EXPECT_EQ(table->adjustedContentInset().top, barBottom);
    // At rest the offset is the negative top inset. With a 100 point inset the content would sit
    // at -100, which puts the first row right under the bars.
    EXPECT_EQ(table->contentOffset().y, -barBottom);
    auto first = table->cellForRow({0, 0});
    ASSERT_TRUE(first);
    // Converting to a null view gives window coordinates, so this compares the place on screen and
    // not the place within the scrolling content.
    EXPECT_GE(first->convertPointTo({0, 0}, nullptr).y, barBottom);

    // Taps the first two rows, then the last, then the first again. The order and the repeat show
    // that rows stay reachable in both directions and that an earlier tap does not block a later
    // one.
    for (int i : {0, 1, 29, 0}) EXPECT_TRUE(stage.host.tapRow(table, {0, i})) << i;
    EXPECT_EQ(taps, (std::vector<int>{0, 1, 29, 0}));

    // Later layouts add nothing more, and an inset set by code is kept.
    auto insets = table->contentInset();
    // Adds to the inset already there instead of replacing it. The 4 points act as a marker that
    // must survive the layouts that follow.
    insets.top += 4;
    table->setContentInset(insets);
    layOut(*screen);
    EXPECT_EQ(table->adjustedContentInset().top, barBottom + 4);
    // Without the navigation bar the rows move up again.
    frontNav->setNavigationBarHidden(true, false);
    stage.host.settle();
    layOut(*screen);
    // The safe area is read again after the bar is hidden. The bar's share follows the new value
    // while the 4 points set by code stay, so the two parts must be kept apart.
    EXPECT_EQ(table->adjustedContentInset().top, screen->view()->safeAreaInsets().top + 4);
}

TEST_F(ConfiguratorTableTest, AccessoryImagesAndTheirMirroringInRightToLeftLayouts) {
    // `settings` goes into the row as it is, and `image` and `mirroredInRtl` describe the
    // accessory view expected from it. An empty `image` means no accessory view at all, which
    // differs from "empty", where the view exists but holds no image.
    struct Case {
        const char* name;
        BaseTableViewRowSettings settings;
        std::string image;  // the accessory image's name; "empty" for an image view without image
        bool mirroredInRtl;
    };
    // The first case fixes the precedence: with both flags set the checkmark wins over the
    // chevron. The last one shows that a standard accessory type is passed to the cell without
    // creating an image view.
    const std::vector<Case> cases = {
        {"both flags", {.addDisclosureImage = true, .addCheckmarkImage = true}, "checkmark", true},
        {"chevron", {.addDisclosureImage = true}, "chevron.right", true},
        {"custom", {.customAccessoryImageName = "suitcase"}, "suitcase", true},
        {"missing custom asset", {.customAccessoryImageName = "no-such-asset"}, "empty", true},
        {"none", {}, "", false},
        {"standard type only", {.accessoryType = plat::ui::CellAccessoryType::checkmark}, "", false},
    };
    for (auto direction : {plat::ui::LayoutDirection::leftToRight, plat::ui::LayoutDirection::rightToLeft}) {
        auto env = plat::ui::Environment::phone();
        env.layoutDirection = direction;
        // The direction has to be set before showTable, so that the screen and its cells are
        // created under it. Each pass builds a fresh screen, and no transform is left over from
        // the pass before.
        stage.host.setEnvironment(env);
        std::vector<BaseTableViewSection> sections(1);
        for (const auto& c : cases)
            sections[0].rowConfigurators.push_back(
                makeConfigurator<TitleSubtitleTableViewCell>(titled(c.name), c.settings));
        auto screen = showTable(sections);
        auto table = screen->tableView();
        for (std::size_t i = 0; i < cases.size(); ++i) {
            const auto& c = cases[i];
            SCOPED_TRACE(std::string(c.name) + (direction == plat::ui::LayoutDirection::rightToLeft ? " rtl" : ""));
            auto cell = table->cellForRow({0, static_cast<int>(i)});
            ASSERT_TRUE(cell);
            // The standard accessory type is checked for the image rows too. They leave it unset,
            // which must reach the cell as `none`.
            EXPECT_EQ(cell->accessoryType(), c.settings.accessoryType.value_or(plat::ui::CellAccessoryType::none));
            auto view = std::dynamic_pointer_cast<plat::ui::ImageView>(cell->accessoryView());
            if (c.image.empty()) {
                EXPECT_FALSE(cell->accessoryView());
                continue;
            }
            ASSERT_TRUE(view);
            if (c.image == "empty") {
                EXPECT_FALSE(view->image());
            } else {
                ASSERT_TRUE(view->image());
                EXPECT_EQ(view->image()->name(), c.image);
                EXPECT_EQ(view->frame().size, view->image()->size());
            }
            // Mirroring needs both a right-to-left layout and an accessory made by the screen. It
            // goes by the view, not the picture, so the checkmark and the view without an image
            // are flipped by scale(-1, 1) as well.
            const bool mirrored = direction == plat::ui::LayoutDirection::rightToLeft && c.mirroredInRtl;
            EXPECT_EQ(view->transform(),
                      mirrored ? plat::ui::AffineTransform::scale(-1, 1) : plat::ui::AffineTransform::identity());
        }
    }
}

TEST_F(ConfiguratorTableTest, DeletingRemovesTheRowAtOnceAndRebuildsAfterThreeTenths) {
    std::vector<std::string> deleted;
    // Builds a deletion handler that records `name`. The name is copied into the inner lambda
    // because the parameter is gone once the factory returns, while `deleted` is shared by
    // reference.
    auto handler = [&](const std::string& name) {
        return [&deleted, name](plat::ui::TableView*, std::optional<IndexPath>) { deleted.push_back(name); };
    };
    // Has a deletion handler but leaves `deletable` off. If the handler alone were enough to allow
    // deletion, "Keep" would turn up in `deleted`.
    auto keep =
        makeConfigurator<TitleSubtitleTableViewCell>(titled("Keep"), {.commitDeletionHandler = handler("Keep")});
    auto gone = makeConfigurator<TitleSubtitleTableViewCell>(
        titled("Gone"), {.deletable = true, .commitDeletionHandler = handler("Gone")});
    auto last = makeConfigurator<TitleSubtitleTableViewCell>(
        titled("Last"), {.deletable = true, .commitDeletionHandler = handler("Last")});
    auto screen = showTable({{"A", {keep, gone}}, {"B", {last}}});
    auto table = screen->tableView();
    EXPECT_FALSE(screen->canEditRow(*table, {0, 0}));
    EXPECT_EQ(screen->editingStyleForRow(*table, {0, 0}), plat::ui::EditingStyle::none);
    EXPECT_TRUE(screen->canEditRow(*table, {0, 1}));
    EXPECT_EQ(screen->editingStyleForRow(*table, {0, 1}), plat::ui::EditingStyle::deletion);

    // Nothing happens for a row that cannot be deleted, or for an insert.
    const int reloads = screen->reloads;
    // Four ways that must have no effect: a swipe on a fixed row, a direct commit for that row, an
    // insertion on a row that could be deleted, and a section past the two that exist.
    stage.host.swipeToDelete(table, {0, 0});
    screen->commitEditing(*table, plat::ui::EditingStyle::deletion, {0, 0});
    screen->commitEditing(*table, plat::ui::EditingStyle::insertion, {0, 1});
    screen->commitEditing(*table, plat::ui::EditingStyle::deletion, {4, 0});
    // One second is well beyond the 0.3 second delay, so a rebuild scheduled by mistake would have
    // run before the counts are compared.
    stage.host.advance(1);
    EXPECT_TRUE(deleted.empty());
    EXPECT_EQ(table->numberOfRows(0), 2);
    EXPECT_EQ(screen->reloads, reloads);

    // The screen's own content no longer holds the row when the deferred rebuild runs.
    screen->sections = {{"A", {keep}}, {"B", {last}}};
    // The handler and the removal from both the table and baseSections are expected as soon as the
    // swipe returns, while the reload count is still the old one. The new content in `sections` is
    // not used until the deferred reload copies it.
    ASSERT_TRUE(stage.host.swipeToDelete(table, {0, 1}));
    EXPECT_EQ(deleted, std::vector<std::string>{"Gone"});
    EXPECT_EQ(table->numberOfRows(0), 1);
    ASSERT_EQ(screen->baseSections.size(), 2u);
    EXPECT_EQ(screen->baseSections[0].title, "A");
    EXPECT_EQ(screen->baseSections[0].rowConfigurators.size(), 1u);
    // The table checks its row counts when rows are deleted. No error means baseSections lost the
    // row in step with the table, going from two rows to one.
    EXPECT_FALSE(table->lastUpdateError());
    // Checks the delay from both sides: at 0.29 seconds nothing has been rebuilt, and the next
    // 0.01 brings it to 0.30, where exactly one reload is due.
    stage.host.advance(0.29);
    EXPECT_EQ(screen->reloads, reloads);
    stage.host.advance(0.01);
    EXPECT_EQ(screen->reloads, reloads + 1);

    // The last row of a section: the section stays, empty.
    screen->sections = {{"A", {keep}}, {"B", {}}};
    // Deletes the only row of "B". Removing the section along with it would give one section and
    // move the indexes of any section that followed.
    ASSERT_TRUE(stage.host.swipeToDelete(table, {1, 0}));
    EXPECT_EQ(table->numberOfSections(), 2);
    EXPECT_EQ(table->numberOfRows(1), 0);
    EXPECT_EQ(deleted.back(), "Last");
}

TEST_F(ConfiguratorTableTest, KeyboardInsetsKeepTopLeftAndRight) {
    auto screen = showTable({{std::nullopt, {makeConfigurator<TitleSubtitleTableViewCell>(titled("Row"))}}});
    auto table = screen->tableView();
    // Four distinct values, with 0 at the bottom, so that a side that is swapped or overwritten
    // shows at once.
    table->setContentInset({5, 6, 0, 7});
    auto& center = NotificationCenter::defaultCenter();
    struct Case {
        const char* name;
        const char* notification;
        std::optional<plat::ui::Rect> endFrame;
        plat::ui::EdgeInsets expected;
    };
    // The cases run in this order on the same table. The keyboard frame is 344 high, so the bottom
    // becomes 344. The second notification brings no frame and must leave that value in place, and
    // hiding takes the bottom back to 0. Top, left and right keep 5, 6 and 7 throughout.
    const std::vector<Case> cases = {
        {"show", plat::ui::keyboard::kWillShowNotification, plat::ui::Rect{0, 500, 390, 344}, {5, 6, 344, 7}},
        {"show without user info", plat::ui::keyboard::kWillShowNotification, std::nullopt, {5, 6, 344, 7}},
        {"hide", plat::ui::keyboard::kWillHideNotification, std::nullopt, {5, 6, 0, 7}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        plat::rt::UserInfo info;
        // Without an end frame the dictionary stays empty, so the screen has to cope with the
        // missing key and not merely with an odd value.
        if (c.endFrame) info[plat::ui::keyboard::kFrameEndUserInfoKey] = *c.endFrame;
        center.post(c.notification, nullptr, info);
        EXPECT_EQ(table->contentInset(), c.expected);
        EXPECT_EQ(table->scrollIndicatorInsets(), c.expected);
    }
    // Not visible: no longer listening.
    frontNav->pushViewController(make<BaseProbe>(), false);
    stage.host.settle();
    // A keyboard 300 points high would set the bottom to 300 if the covered screen still listened.
    // The last case left it at 0, so any reaction is visible.
    center.post(plat::ui::keyboard::kWillShowNotification, nullptr,
                {{plat::ui::keyboard::kFrameEndUserInfoKey, plat::ui::Rect{0, 0, 390, 300}}});
    EXPECT_EQ(table->contentInset().bottom, 0);
}

TEST_F(ConfiguratorTableTest, SkippingOneReloadAndReloadingOnTextSizeChanges) {
    auto screen = showTable({});
    const int first = screen->reloads;
    EXPECT_EQ(first, 1);
    // Pushing another screen makes this one disappear, and popping it makes this one appear again.
    // Together they produce the will-appear pass that normally reloads the table.
    auto away = [&] {
        frontNav->pushViewController(make<BaseProbe>(), false);
        stage.host.settle();
    };
    auto back = [&] {
        frontNav->popViewController(false);
        stage.host.settle();
    };
    away();
    // Set while the screen is away, so the next appearance consumes it. The flag works once: it is
    // false after that return, and the second return reloads again.
    screen->doNotReloadOnNextWillAppear = true;
    back();
    EXPECT_EQ(screen->reloads, first);
    EXPECT_FALSE(screen->doNotReloadOnNextWillAppear);
    away();
    back();
    EXPECT_EQ(screen->reloads, first + 1);

    // The screen stays in front here, so this reload comes from the text size change and not from
    // an appearance.
    stage.host.setContentSizeCategory(plat::ui::ContentSizeCategory::extraExtraLarge);
    stage.host.settle();
    EXPECT_EQ(screen->reloads, first + 2);
}

TEST_F(ConfiguratorTableTest, AHeaderSetWhileVisibleShowsAtTheNextLayoutAndClearingKeepsIt) {
    auto screen = showTable({});
    auto table = screen->tableView();
    // Kept to compare by identity. Whatever header the table had at first must stay the same
    // object until a layout pass runs.
    auto before = table->tableHeaderView();
    screen->headerText = "A short explanation above the rows";
    EXPECT_EQ(table->tableHeaderView(), before);
    // Assigning headerText only stores the text, and the header is built during layout. Without
    // marking the view as needing layout, layoutIfNeeded could return without doing anything.
    screen->view()->setNeedsLayout();
    screen->view()->layoutIfNeeded();
    auto header = table->tableHeaderView();
    ASSERT_TRUE(header);
    ASSERT_NE(header, before);
    ASSERT_EQ(header->subviews().size(), 1u);
    auto label = std::dynamic_pointer_cast<plat::ui::Label>(header->subviews()[0]);
    ASSERT_TRUE(label);
    EXPECT_EQ(label->text(), "A short explanation above the rows");
    EXPECT_EQ(label->numberOfLines(), 0);
    // The label leaves 10 points at each side and 5 above and below. In a header 390 wide it
    // starts at x = 10 and is 370 wide.
    EXPECT_EQ(label->frame(), header->frame().insetBy(10, 5));
    EXPECT_EQ(header->frame().width(), screen->view()->frame().width());

    // An empty text does not remove the header. The layout pass that follows leaves the existing
    // view and its label alone, so a screen cannot hide the header by clearing the text.
    screen->headerText.clear();
    screen->view()->setNeedsLayout();
    screen->view()->layoutIfNeeded();
    ASSERT_TRUE(table->tableHeaderView());
    auto kept = std::dynamic_pointer_cast<plat::ui::Label>(table->tableHeaderView()->subviews()[0]);
    EXPECT_EQ(kept->text(), "A short explanation above the rows");

    // A text too wide for one line gets 20 more points.
    const std::string longText(400, 'x');
    // Calls the builder directly, so neither text has to be installed as the table's header. The
    // 400 characters need several lines while "x" needs one, and only the difference in height is
    // compared.
    auto wide = screen->makeHeaderFooterView(longText);
    auto narrow = screen->makeHeaderFooterView("x");
    EXPECT_GT(wide->frame().height(), narrow->frame().height());
}

// --- The base cell ---

TEST_F(ConfiguratorTableTest, TheSeparatorIsOnePixelHighAcrossTheCellInTheSchemeColour) {
    // One pixel in points is 1 / scale: about 0.333 at 3x, 0.5 at 2x and 1 at 1x. The environment
    // is set before each new screen, because the cell takes the scale from it.
    for (double scale : {3.0, 2.0, 1.0}) {
        SCOPED_TRACE(scale);
        auto env = plat::ui::Environment::phone();
        env.screenScale = scale;
        stage.host.setEnvironment(env);
        auto screen = showTable({{std::nullopt, {makeConfigurator<TitleSubtitleTableViewCell>(titled("Row"))}}});
        layOut(*screen);
        auto cell = std::dynamic_pointer_cast<BaseTableViewCell>(screen->tableView()->cellForRow({0, 0}));
        ASSERT_TRUE(cell && cell->bottomSeparatorView);
        auto separator = cell->bottomSeparatorView;
        EXPECT_EQ(separator->superview(), cell);
        EXPECT_NEAR(separator->frame().height(), 1 / scale, 1e-5);
        EXPECT_NEAR(separator->frame().width(), cell->frame().width(), 1e-5);
        // The lower edge of the separator meets the bottom of the cell. Being the last subview as
        // well, it is drawn in front of the content.
        EXPECT_NEAR(separator->frame().maxY(), cell->bounds().height(), 1e-5);
        EXPECT_EQ(separator->backgroundColor(), baseTableSchemeColor("main"));
        EXPECT_EQ(cell->subviews().back(), separator);
    }
}

TEST_F(ConfiguratorTableTest, DarkModeReachesVisibleCellsWithoutAReload) {
    auto screen = showTable({{std::nullopt, {makeConfigurator<TitleSubtitleTableViewCell>(titled("Row"))}}});
    // Holds the cell object that is already on screen. The colours are read from this same object
    // later, so replacing the cell through a reload could not make the test pass.
    auto cell = std::dynamic_pointer_cast<BaseTableViewCell>(screen->tableView()->cellForRow({0, 0}));
    ASSERT_TRUE(cell);
    const int reloads = screen->reloads;
    struct Case {
        KITColorMode mode;
        std::string background;
    };
    // Dark comes first and bright second, so the second pass also shows that the dark background
    // is taken off again. The backgrounds are compared by their look in both styles.
    for (const auto& c :
         std::vector<Case>{{KITColorMode::dark, configuredLook(Color::systemBackground().withAlpha(0.9))},
                           {KITColorMode::bright, configuredLook(Color::clear())}}) {
        SCOPED_TRACE(static_cast<int>(c.mode));
        // The mode is stored before the notification is posted. The notification carries no mode,
        // so posting first would let the cells update from the old setting.
        storeColorMode(c.mode);
        NotificationCenter::defaultCenter().post(KitlistColorSchemeDidChange);
        stage.host.settle();
        EXPECT_EQ(configuredLook(cell->backgroundColor().value_or(Color::clear())), c.background);
        EXPECT_EQ(cell->highlightedImageView->backgroundColor(), ColorSchemeManager::shared().brighterColor());
        EXPECT_EQ(cell->selectedBackgroundView(), cell->highlightedImageView);
    }
    EXPECT_EQ(screen->reloads, reloads);
}

TEST_F(ConfiguratorTableTest, ACellReactsOnceToAColourChangeHoweverOftenItReenteredAView) {
    auto& center = NotificationCenter::defaultCenter();
    auto container = make<plat::ui::View>(plat::ui::Rect{0, 0, 320, 100});
    struct Case {
        int entries;
        int expectedUpdates;
    };
    // A cell that never entered a view does not react at all, one entry gives one reaction, and
    // three entries still give one. Observing therefore starts on entering a view and must not be
    // registered a second time.
    for (const auto& c : std::vector<Case>{{0, 0}, {1, 1}, {3, 1}}) {
        SCOPED_TRACE(c.entries);
        auto cell = make<CountingCell>();
        for (int i = 0; i < c.entries; ++i) {
            container->addSubview(cell);
            cell->removeFromSuperview();
        }
        // Entering the container updates the colours too, so those updates are cleared first. The
        // cell is outside any view by now and is still expected to react.
        cell->appearanceUpdates = 0;
        center.post(KitlistColorSchemeDidChange);
        EXPECT_EQ(cell->appearanceUpdates, c.expectedUpdates);
    }
    // Entering a view brings the colours up to date each time.
    auto cell = make<CountingCell>();
    container->addSubview(cell);
    cell->removeFromSuperview();
    container->addSubview(cell);
    // Two entries give two updates. The total also shows that neither building the cell nor
    // removing it from the container runs an update.
    EXPECT_EQ(cell->appearanceUpdates, 2);
}

TEST_F(ConfiguratorTableTest, TextSizeChangesRunTheFontsAgainAndBuildOrderIsFixed) {
    auto cell = make<CountingCell>();
    // The count is already 1 after make, although a call from the base constructor could not reach
    // this override. The cell's setup therefore runs after construction, when virtual calls find
    // the subclass.
    EXPECT_EQ(cell->fontUpdates, 1);
    showTable({});
    stage.host.setContentSizeCategory(plat::ui::ContentSizeCategory::accessibilityLarge);
    stage.host.settle();
    // The cell is in no table, and the table on screen is empty. The second run therefore comes
    // from the cell's own reaction to the text size, not from a reload.
    EXPECT_EQ(cell->fontUpdates, 2);
    EXPECT_EQ(cell->titleLabel->font(), plat::ui::Font::preferredFont(plat::ui::TextStyle::body));
    EXPECT_EQ(cell->contentView()->backgroundColor(), Color::clear());
    EXPECT_EQ(cell->separatorInset(), plat::ui::EdgeInsets{});
}

// --- Header and title-subtitle cells ---

TEST_F(ConfiguratorTableTest, HeaderCellPlacesItsTitleAfterTheIconOrWhereTheIconWouldBegin) {
    struct Case {
        const char* name;
        plat::ui::ImagePtr image;
        std::optional<plat::ui::Size> iconSize;
        double iconWidth, titleX;
    };
    const auto icon = plat::ui::Image::blank({40, 40});
    // Content begins at 10. With an icon the title follows 10 points after it: 10 + 22 + 10 = 42
    // by default, and 10 + 30 + 10 = 50 for the requested size. The default width is 22 even
    // though the image is 40 wide. Without an icon the width collapses to 0 and the title moves to
    // 10.
    const std::vector<Case> cases = {
        {"no image", nullptr, std::nullopt, 0, 10},
        {"image", icon, std::nullopt, 22, 42},
        {"image of 30", icon, plat::ui::Size{30, 30}, 30, 50},
    };
    std::vector<BaseTableViewSection> sections(1);
    for (const auto& c : cases)
        sections[0].rowConfigurators.push_back(makeConfigurator<HeaderTableViewCell>(
            HeaderTableViewCellData{c.name, std::nullopt, c.image, c.iconSize, std::nullopt, std::nullopt}));
    auto screen = showTable(sections);
    layOut(*screen);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.name);
        auto cell = std::dynamic_pointer_cast<HeaderTableViewCell>(screen->tableView()->cellForRow({0, int(i)}));
        ASSERT_TRUE(cell);
        EXPECT_EQ(cell->headerLabel()->text(), c.name);
        EXPECT_EQ(cell->headerLabel()->numberOfLines(), 1);
        EXPECT_DOUBLE_EQ(cell->iconImageView()->frame().width(), c.iconWidth);
        EXPECT_DOUBLE_EQ(cell->headerLabel()->frame().minX(), c.titleX);
        EXPECT_DOUBLE_EQ(cell->surroundingView()->frame().minX(), 10);
        EXPECT_DOUBLE_EQ(cell->surroundingView()->frame().minY(), 5);
        EXPECT_GE(cell->surroundingView()->frame().height(), 36);
    }
}

TEST_F(ConfiguratorTableTest, HeaderCellShowsSelectionByBorderAndTextUnlessNotSelectable) {
    auto cell = make<HeaderTableViewCell>();
    // The highlighted border is derived from the scheme's "brighter" colour, darkened by 0.2,
    // while the normal border is the plain "main" colour.
    const Color highlightedBorder = baseTableSchemeColor("brighter").darker(0.2);
    const Color defaultBorder = baseTableSchemeColor("main");
    struct Case {
        std::optional<bool> selectable;
        bool highlighted;
        Color border;
        Color text;
    };
    // Leaving `selectable` unset behaves like true. Only an explicit false keeps the normal border
    // and text colour while the cell is highlighted.
    const std::vector<Case> cases = {
        {std::nullopt, true, highlightedBorder, Color::secondaryLabel()},
        {std::nullopt, false, defaultBorder, Color::label()},
        {false, true, defaultBorder, Color::label()},
        {true, true, highlightedBorder, Color::secondaryLabel()},
    };
    for (const auto& c : cases) {
        HeaderTableViewCellData data{"Header"};
        data.selectable = c.selectable;
        // The data has to be applied before highlighting, because it carries the `selectable`
        // value that decides the look. Clearing the highlight first gives every case the same
        // start on this shared cell.
        cell->update(data);
        cell->setHighlighted(false);
        cell->setHighlighted(c.highlighted, true);
        EXPECT_EQ(cell->surroundingView()->layer().borderColor, c.border);
        EXPECT_EQ(cell->headerLabel()->textColor(), c.text);
        cell->setSelected(false);
    }
    EXPECT_EQ(cell->selectionStyle(), plat::ui::CellSelectionStyle::none);
    EXPECT_EQ(cell->surroundingView()->layer().cornerRadius, 5);
}

TEST_F(ConfiguratorTableTest, TitleSubtitleCellMarginsAndTheHeightOfTitleOnlyRows) {
    const auto icon = plat::ui::Image::blank({40, 40});
    auto subtitled = titled("With subtitle");
    // Each variant departs from a bare title in one respect only (subtitle, flag or icon), so a
    // difference in layout can be traced to that setting.
    subtitled.subtitle = "One line";
    auto flagged = titled("Title only, as high");
    flagged.adjustHeightOfCellsWithoutSubtitleToCellWithSubTitle = true;
    auto plain = titled("Title only");
    auto withIcon = titled("With icon");
    withIcon.image = icon;
    struct Case {
        const char* name;
        TitleSubtitleTableViewCellData data;
        double iconWidth, titleLeading, subtitleGap;
        bool adjusted;
    };
    // The gap of 2 above the subtitle exists only when there is a subtitle. The icon is laid out
    // 30 wide, not at its own 40, with the title 10 points behind it; without an icon both values
    // are 0.
    const std::vector<Case> cases = {
        {"subtitle", subtitled, 0, 0, 2, false},
        {"title only with the flag", flagged, 0, 0, 0, true},
        {"title only", plain, 0, 0, 0, false},
        {"icon", withIcon, 30, 10, 0, false},
    };
    std::vector<BaseTableViewSection> sections(1);
    for (const auto& c : cases)
        sections[0].rowConfigurators.push_back(makeConfigurator<TitleSubtitleTableViewCell>(c.data));
    auto screen = showTable(sections);
    layOut(*screen);
    auto table = screen->tableView();
    std::vector<double> heights;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.name);
        auto cell = std::dynamic_pointer_cast<TitleSubtitleTableViewCell>(table->cellForRow({0, int(i)}));
        ASSERT_TRUE(cell);
        // The height of one line in the subtitle font, measured without a width or height limit.
        // It depends on the font, so it is computed here and not written as a fixed number.
        const double abc = plat::ui::text::boundingRect("ABC", cell->subtitleLabel->font(),
                                                        {plat::ui::text::kUnlimited, plat::ui::text::kUnlimited})
                               .height();
        // A subtitle row adds a line, a gap of 2 and two margins of 17 to the title, which is line
        // + 36. Two margins of line / 2 + 18 add the same. With a line of 20 points both come to
        // 56.
        const double margin = c.adjusted ? abc * 0.5 + 18 : 17;
        EXPECT_DOUBLE_EQ(cell->surroundingViewTopConstraint->constant(), margin);
        // The bottom constant is negative because the content has to end above the cell's lower
        // edge. Its priority of 999 is just below required, so it gives way if a required height
        // conflicts with it.
        EXPECT_DOUBLE_EQ(cell->surroundingViewBottomConstraint->constant(), -margin);
        EXPECT_EQ(cell->surroundingViewBottomConstraint->priority(), 999);
        EXPECT_DOUBLE_EQ(cell->subtitleTopConstraint->constant(), c.subtitleGap);
        EXPECT_DOUBLE_EQ(cell->iconImageView->frame().width(), c.iconWidth);
        EXPECT_DOUBLE_EQ(cell->titleLabel->frame().minX() - cell->iconImageView->frame().maxX(), c.titleLeading);
        EXPECT_DOUBLE_EQ(cell->titleSurroundingView->frame().minY(), margin);
        // Collected in case order: index 0 is the subtitle row, 1 the flagged title-only row and 2
        // the plain title-only row.
        heights.push_back(table->rectForRow({0, int(i)}).height());
    }
    // A flagged title-only row is as high as a row with a one-line subtitle; without the flag lower.
    EXPECT_NEAR(heights[1], heights[0], 1.0);
    EXPECT_LT(heights[2], heights[0]);
}

TEST_F(ConfiguratorTableTest, AReusedTitleSubtitleCellKeepsEarlierColoursButNotItsTexts) {
    auto cell = make<TitleSubtitleTableViewCell>();
    // Sets everything the second row leaves out, so each value found afterwards can only come from
    // this first row.
    auto first = titled("Red title");
    first.titleColor = Color::red();
    first.titleNumberOfLines = 0;
    first.subtitle = "Sub";
    first.subTitleTextAlignment = plat::ui::TextAlignment::center;
    first.image = plat::ui::Image::blank({10, 10});
    first.imageTintColor = Color::orange();
    makeConfigurator<TitleSubtitleTableViewCell>(first)->configure(*cell);
    // Reuse clears the two texts and the image but no styling. Since a row that leaves a colour,
    // line count or alignment unset does not reset it either, a row that needs a particular look
    // has to set it itself.
    cell->prepareForReuse();
    EXPECT_TRUE(cell->titleLabel->text().empty());
    EXPECT_TRUE(cell->subtitleLabel->text().empty());
    EXPECT_FALSE(cell->iconImageView->image());
    makeConfigurator<TitleSubtitleTableViewCell>(titled("Second"))->configure(*cell);
    EXPECT_EQ(cell->titleLabel->text(), "Second");
    EXPECT_EQ(cell->titleLabel->textColor(), Color::red());
    EXPECT_EQ(cell->titleLabel->numberOfLines(), 0);
    EXPECT_EQ(cell->subtitleLabel->textAlignment(), plat::ui::TextAlignment::center);
    EXPECT_EQ(cell->iconImageView->ownTintColor(), Color::orange());
}

TEST_F(ConfiguratorTableTest, SeparatorFlagFalseKeepsAShownSeparatorAndTrueMakesOne) {
    auto container = make<plat::ui::View>(plat::ui::Rect{0, 0, 320, 60});
    // Switched off before entering a table: no separator is made.
    auto off = make<TitleSubtitleTableViewCell>();
    auto data = titled("Off");
    data.shouldAddBottomSeparator = false;
    off->update(data);
    // Entering a view is the moment at which a cell would get its separator. The flag was cleared
    // before that, so none is created.
    container->addSubview(off);
    EXPECT_FALSE(off->bottomSeparatorView);
    // Asked for later: made and in front.
    data.shouldAddBottomSeparator = true;
    // The cell is already in its container, so no new entry can trigger the separator. The update
    // itself has to create it and put it in front.
    off->update(data);
    ASSERT_TRUE(off->bottomSeparatorView);
    EXPECT_EQ(off->subviews().back(), off->bottomSeparatorView);
    // False again only clears the flag.
    data.shouldAddBottomSeparator = false;
    // Switching the flag off does not take down a separator that exists. It stays attached and
    // visible, so a reused cell can show one although its current row says false.
    off->update(data);
    EXPECT_FALSE(off->shouldAddBottomSeparator);
    ASSERT_TRUE(off->bottomSeparatorView);
    EXPECT_EQ(off->bottomSeparatorView->superview(), off);
    EXPECT_FALSE(off->bottomSeparatorView->isHidden());
}

// --- Button, image, label and switch cells ---

TEST_F(ConfiguratorTableTest, ButtonRowsKeepTheirInsetAndCallOnlyTheNewestHandler) {
    std::vector<std::string> calls;
    struct Case {
        const char* title;
        std::optional<double> inset;
        double gap;
    };
    // `gap` is the space expected above and below the button: 10 when the row gives no inset,
    // otherwise the given value, here 4.
    const std::vector<Case> cases = {{"Default", std::nullopt, 10}, {"Four", 4.0, 4}};
    std::vector<BaseTableViewSection> sections(1);
    for (const auto& c : cases)
        sections[0].rowConfigurators.push_back(makeConfigurator<CenteredButtonTableViewCell>(
            CenteredButtonTableViewCellData{c.title, [&calls, t = c.title] { calls.push_back(t); }, false, c.inset}));
    auto screen = showTable(sections);
    layOut(*screen);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].title);
        auto cell =
            std::dynamic_pointer_cast<CenteredButtonTableViewCell>(screen->tableView()->cellForRow({0, int(i)}));
        ASSERT_TRUE(cell);
        auto button = cell->cellButton()->frame();
        EXPECT_DOUBLE_EQ(button.minY(), cases[i].gap);
        EXPECT_DOUBLE_EQ(cell->contentView()->bounds().height() - button.maxY(), cases[i].gap);
        EXPECT_NEAR(button.midX(), cell->contentView()->bounds().midX(), 0.5);
        // Sends the event a finished tap would send. Each button fires once in row order, so
        // `calls` must list the two titles in that order.
        cell->cellButton()->sendActions(plat::ui::control_event::touchUpInside);
    }
    EXPECT_EQ(calls, (std::vector<std::string>{"Default", "Four"}));

    // A reused cell runs the handler of its newest row only.
    calls.clear();
    auto cell = make<CenteredButtonTableViewCell>();
    // Two updates in a row stand for a cell taken over by another row. If the second added its
    // handler beside the first, the single tap would record "old" as well as "new".
    cell->update({"Old", [&] { calls.push_back("old"); }});
    cell->update({"New", [&] { calls.push_back("new"); }});
    cell->cellButton()->sendActions(plat::ui::control_event::touchUpInside);
    EXPECT_EQ(calls, std::vector<std::string>{"new"});
}

TEST_F(ConfiguratorTableTest, ImageRowsKeepTheImagesAspectAndAGivenHeight) {
    // Twice as wide as high, so the aspect constraint must have the multiplier 300 / 150 = 2, that
    // is, width over height.
    const auto wide = plat::ui::Image::blank({300, 150});
    struct Case {
        const char* name;
        std::optional<double> height;
    };
    const std::vector<Case> cases = {{"free height", std::nullopt}, {"120 high", 120.0}};
    std::vector<BaseTableViewSection> sections(1);
    for (const auto& c : cases)
        sections[0].rowConfigurators.push_back(
            makeConfigurator<ImageTableViewCell>(ImageTableViewCellData{wide, std::nullopt, c.height}));
    auto screen = showTable(sections);
    layOut(*screen);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.name);
        auto cell = std::dynamic_pointer_cast<ImageTableViewCell>(screen->tableView()->cellForRow({0, int(i)}));
        ASSERT_TRUE(cell && cell->aspectConstraint);
        EXPECT_DOUBLE_EQ(cell->aspectConstraint->multiplier(), 2);
        // At 999 the aspect can yield to required constraints. A row 120 high wants a width of
        // 240, and the image must still not grow wider than its cell.
        EXPECT_EQ(cell->aspectConstraint->priority(), 999);
        EXPECT_TRUE(cell->aspectConstraint->isActive());
        // The height constraint exists in both rows and is only switched on when a height is
        // given. Turning it off lets a reused cell return to a free height.
        EXPECT_EQ(cell->imageHeightConstraint->isActive(), c.height.has_value());
        const auto frame = cell->mainImageView->frame();
        if (c.height) {
            EXPECT_DOUBLE_EQ(frame.height(), *c.height);
        }
        EXPECT_LE(frame.width(), cell->contentView()->bounds().width() + 0.001);
    }
    // No image: the previous aspect stays.
    auto cell = std::dynamic_pointer_cast<ImageTableViewCell>(screen->tableView()->cellForRow({0, 0}));
    // Kept to compare by identity: updating without an image must leave this very constraint in
    // place and active, not swap in another with the same ratio.
    auto before = cell->aspectConstraint;
    cell->update({nullptr, std::nullopt, std::nullopt});
    EXPECT_EQ(cell->aspectConstraint, before);
    EXPECT_TRUE(before->isActive());
}

TEST_F(ConfiguratorTableTest, SwitchRowsCallTheirBlockOnlyForAUsersChange) {
    std::vector<bool> changes;
    auto screen =
        showTable({{std::nullopt,
                    {makeConfigurator<KITLabelWithSwitchTableViewCell>(LabelWithSwitchTableViewCellData{
                        "Back up automatically", true, [&](plat::ui::Switch&, bool on) { changes.push_back(on); }})}}});
    auto cell = std::dynamic_pointer_cast<KITLabelWithSwitchTableViewCell>(screen->tableView()->cellForRow({0, 0}));
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->cellLabel()->text(), "Back up automatically");
    EXPECT_TRUE(cell->cellSwitch()->isOn());
    // Filling the cell turned the switch on from the row's data. That is not a change by the user,
    // so the block has not run yet.
    EXPECT_TRUE(changes.empty());

    // Capturing starts right before the toggle, which keeps output from building the screen out of
    // the text that is searched.
    testing_support::startLogText();
    EXPECT_TRUE(stage.host.toggleSwitch(cell->cellSwitch()));
    const std::string printed = testing_support::loggedText();
    EXPECT_EQ(changes, std::vector<bool>{false});
    // The newline is part of the search, so the line has to end right after the value.
    EXPECT_NE(printed.find("Switch changed to false\n"), std::string::npos) << printed;
}

TEST_F(ConfiguratorTableTest, ALongSwitchTitleWrapsBesideTheSwitch) {
    // The title is 300 letters without a space, so it can only break inside the word. The empty
    // block is fine here because the switch is not toggled.
    auto screen = showTable({{std::nullopt,
                              {makeConfigurator<KITLabelWithSwitchTableViewCell>(
                                  LabelWithSwitchTableViewCellData{std::string(300, 'w'), false, {}})}}});
    layOut(*screen);
    auto cell = std::dynamic_pointer_cast<KITLabelWithSwitchTableViewCell>(screen->tableView()->cellForRow({0, 0}));
    ASSERT_TRUE(cell);
    const auto label = cell->cellLabel()->frame();
    const auto toggle = cell->cellSwitch()->frame();
    // The label gives up width so that the switch keeps its natural size, with 8 points between
    // them. The label then grows downwards, while the switch stays centred vertically.
    EXPECT_NEAR(label.maxX() + 8, toggle.minX(), 0.001);
    EXPECT_EQ(toggle.size, cell->cellSwitch()->intrinsicContentSize());
    EXPECT_NEAR(toggle.midY(), cell->contentView()->bounds().midY(), 0.5);
    EXPECT_GT(label.height(), 34);
    EXPECT_NEAR(label.minY(), 5, 0.001);
}

TEST_F(ConfiguratorTableTest, MultiLineLabelRowsAreAtLeast44High) {
    std::vector<BaseTableViewSection> sections(1);
    // The empty text is the harder case: it adds no line of its own, so the 44 points have to come
    // from a minimum set by the cell.
    for (const char* text : {"", "One line"})
        sections[0].rowConfigurators.push_back(
            makeConfigurator<KITMultiLineLabelTableViewCell>(MultiLineLabelTableViewCellData{text}));
    auto screen = showTable(sections);
    layOut(*screen);
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_GE(screen->tableView()->rectForRow({0, i}).height(), 44 - 0.001);
        auto cell = std::dynamic_pointer_cast<KITMultiLineLabelTableViewCell>(screen->tableView()->cellForRow({0, i}));
        ASSERT_TRUE(cell);
        EXPECT_EQ(cell->multiLineLabel()->numberOfLines(), 0);
    }
}

// --- The label and switch cells in row-dictionary tables ---

namespace {
class RowTableProbe : public KITBaseTableViewController {
public:
    std::vector<KITDictionaryRef> sections;
    // Hands the dictionaries over and reloads. Unlike ConfigProbe it registers no cell classes,
    // because these rows name their class by a string that must already be known.
    void reloadTableData() override {
        tableSections = sections;
        tableView()->reloadData();
    }
};
}  // namespace

TEST_F(ConfiguratorTableTest, RowDictionaryTablesFillTheLabelAndSwitchCellsByName) {
    // Has to run before the table asks for its cells: the rows refer to their classes by name
    // only, and this call makes those names resolvable.
    KITTableViewCell::registerCellClasses();
    auto switchRow = KITDictionary::make();
    // The class travels as text under the row-class key, and the title and switch state sit under
    // keys of their own. The cells have to read these keys, as no typed view data is involved
    // here.
    switchRow->set(ZRBaseTableViewKeyRowClass, std::string("KITLabelWithSwitchTableViewCell"));
    switchRow->set(ZRBaseTableViewKeyRowTitle, std::string("Remind me"));
    switchRow->set(ZRBaseTableViewKeyRowSwitchOn, true);
    auto labelRow = KITDictionary::make();
    labelRow->set(ZRBaseTableViewKeyRowClass, std::string("KITMultiLineLabelTableViewCell"));
    labelRow->set(ZRBaseTableViewKeyRowTitle, std::string("A long explanation"));
    auto section = KITMakeSection(std::nullopt);
    section->addRow(switchRow);
    section->addRow(labelRow);
    auto screen = make<RowTableProbe>();
    screen->sections = {section};
    showShell(screen);
    stage.host.settle();
    auto table = screen->tableView();
    auto switchCell = std::dynamic_pointer_cast<KITLabelWithSwitchTableViewCell>(table->cellForRow({0, 0}));
    auto labelCell = std::dynamic_pointer_cast<KITMultiLineLabelTableViewCell>(table->cellForRow({0, 1}));
    // A name that resolved to another class would make the cast null, so this check covers the
    // lookup by name before the contents are compared.
    ASSERT_TRUE(switchCell && labelCell);
    EXPECT_EQ(switchCell->cellLabel()->text(), "Remind me");
    EXPECT_TRUE(switchCell->cellSwitch()->isOn());
    EXPECT_EQ(labelCell->multiLineLabel()->text(), "A long explanation");
}
