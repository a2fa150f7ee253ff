// Row taps of the pack screen and its answers to the editors it opens, on a stage with a store.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "editors/entry_view_controller.h"
#include "editors/image_picker_view_controller.h"
#include "editors/storage_view_controller.h"
#include "list_details/additional_info_view_controller.h"
#include "list_details/holiday_dates_ipad_view_controller.h"
#include "list_details/packlist_image_select_view_controller.h"
#include "list_details/packlist_reminder_view_controller.h"
#include "model/entry_amount.h"
#include "model/shared_utils.h"
#include "pack/entry_cells.h"
#include "pack/entry_row_configurators.h"
#include "pack/pack_row_keys.h"
#include "platform/runtime/user_defaults.h"
#include "platform/text/environment.h"
#include "platform/ui/alert_controller.h"
#include "platform/ui/application.h"
#include "platform/ui/camera_access.h"
#include "platform/ui/image.h"
#include "platform/ui/image_picker.h"
#include "platform/ui/image_view.h"
#include "platform/ui/presentation.h"
#include "platform/ui/table_view.h"
#include "support/foundation/recording_extension_services.h"
#include "support/pack/pack_screen_fixture.h"

namespace {

using pack_test::PackScreenTest;
using plat::ui::IndexPath;
using Calls = std::vector<std::string>;

// A saved change to a list is expected to make these calls in exactly this order. The tests
// compare whole call sequences, so an extra, missing or reordered call fails them. Choosing an
// icon puts one more call in front.
const Calls kTapBroadcast = {"sendPacklistChanged", "sendMostCurrentPacklistDates", "updateSpotlightIndex",
                             "updateShortcutItemsOnMainActor"};

// Records the scrolls to a group, with the virtual time they ran at.
class ScrollRecordingScreen : public pack_test::CountingPackScreen {
public:
    // The group is recorded before the call is forwarded, so a scroll that returns false is
    // recorded too. The qualified call then runs the real scroll, and the screen behaves as it
    // would without the recording.
    bool scrollToGroup(const std::optional<Group>& group) override {
        scrolls.push_back(group);
        return KITPackViewController::scrollToGroup(group);
    }
    // Kept in call order. A call without a group is stored as an empty optional, so it still
    // counts as a scroll when a test expects none.
    std::vector<std::optional<Group>> scrolls;
};

class RowTapsTest : public PackScreenTest {
protected:
    RowTapsTest() {
        // A fixed clock makes everything that reads the current time repeatable. The destructor
        // takes it back, because the setting is global and would otherwise carry over into other
        // tests.
        plat::text::Environment::setNow(1'780'000'000);
        // The count-mode hint of pack mode's first showing has its own tests.
        plat::rt::UserDefaults::standard().setBool(true, kPackCountModeHintShownKey);
    }
    ~RowTapsTest() override { plat::text::Environment::reset(); }

    // Passing null gives the inventory instead of a list. The list and its stored display mode are
    // set before the push, so the first build of the table already uses them. That is why tests
    // call setLastDisplayMode before this helper, while filter and expansion are written into the
    // finished screen and need a reload.
    std::shared_ptr<ScrollRecordingScreen> pushScreen(const HolidayListPtr& l) {
        auto screen = plat::ui::make<ScrollRecordingScreen>();
        screen->setPackList(l);
        if (l) screen->restoreLastDisplayMode();
        navigation->pushViewController(screen, false);
        stage.host.settle();
        return screen;
    }
    // Planned means being in the list's selected entries, which is what the tests later query with
    // selectedEntriesContains. Nothing is saved here, so the callers save once their data is
    // complete.
    static void planItem(const HolidayListPtr& l, const EntryPtr& e) { l->addSelectedEntriesObject(e); }

    static IndexPath keyRow(KITPackViewController& screen, const char* key) {
        // A row without the key counts as false. If no row matches, the failure is recorded but
        // the test goes on with row 0 of section 0, so later failures may only be consequences of
        // this one.
        auto at = findRow(screen, [key](const KITDictionary& row) { return row.boolean(key).value_or(false); });
        EXPECT_TRUE(at) << key;
        return at.value_or(IndexPath{0, 0});
    }
    static IndexPath itemRow(KITPackViewController& screen, const EntryPtr& entry) {
        auto at = findRow(screen, [&](const KITDictionary& row) {
            // Rows such as headers hold no entry and give a null pointer here, hence the check
            // before the comparison. The match is on the entry itself and not on its name.
            const EntryPtr* e = row.get<EntryPtr>(ZRBaseTableViewKeyEntry);
            return e && *e == entry;
        });
        EXPECT_TRUE(at) << "item row";
        return at.value_or(IndexPath{0, 0});
    }
    // As the table view reports a tap on the row.
    void select(KITPackViewController& screen, const IndexPath& at) {
        // Scrolling and laying out first means the tapped row is on screen, with its cell made,
        // before the handler runs. The handler is called directly, without hit testing, and settle
        // runs only what is due now. Anything on a timer needs a later advance.
        auto table = screen.tableView();
        table->scrollToRow(at, plat::ui::TableScrollPosition::none, false);
        table->layoutIfNeeded();
        screen.didSelectRow(*table, at);
        stage.host.settle();
    }
    // The controller the screen presents inside its navigation controller.
    template <class T>
    static std::shared_ptr<T> presentedIn(KITPackViewController& screen) {
        // Null covers several cases: nothing presented, something other than a navigation
        // controller, an empty stack, or a first controller of another type. It looks at the root
        // of the stack, not the top, so the editor is still found when another screen has been
        // pushed over it.
        auto nav = std::dynamic_pointer_cast<plat::ui::NavigationController>(screen.presentedViewController());
        if (!nav || nav->viewControllers().empty()) return nullptr;
        return std::dynamic_pointer_cast<T>(nav->viewControllers().front());
    }
    static std::shared_ptr<plat::ui::PopoverPresentationController> popoverOf(KITPackViewController& screen) {
        // A result means the presentation was set up as a popover, not that it is drawn as one: in
        // compact width the same controller shows a sheet. Tests that depend on the real form also
        // check shownAs.
        auto presented = screen.presentedViewController();
        return presented ? std::dynamic_pointer_cast<plat::ui::PopoverPresentationController>(
                               presented->presentationController())
                         : nullptr;
    }
    // Meaningful only where groups are closed by default. Under the open-by-default rule the
    // screen keeps track of the closed groups instead, and the expanded set stays empty.
    static bool isOpen(const KITPackViewController& screen, const Group& g) {
        return screen.state().expandedGroups().count(g);
    }
    // The inventory on the tablet, with the item editor of `entry` (in the expanded group `category`)
    // opened from its row: a popover over the screen.
    std::shared_ptr<ScrollRecordingScreen> openTabletEditor(const KITCategoryPtr& category, const EntryPtr& entry) {
        // The tablet environment has to be in place before the screen is pushed and the editor
        // opened, since it decides how the editor is shown. The category is then expanded and the
        // table reloaded, because an item in a closed group has no row to tap. The last second
        // lets the presentation finish.
        stage.host.setEnvironment(plat::ui::Environment::pad());
        stage.host.settle();
        auto screen = pushScreen(nullptr);
        fieldsOf(*screen).expandedGroups = {Group(category)};
        screen->reloadTableData();
        select(*screen, itemRow(*screen, entry));
        stage.host.advance(1);
        return screen;
    }
    // Where the editor's photo row (its last) shows in the window, scrolled to as the page has it.
    plat::ui::Point photoRowInWindow(KITEntryViewController& editor) {
        // Besides returning a point this scrolls the editor, and one caller uses it just for that.
        // The row's rectangle is in the table's own coordinates, and converting it to nullptr
        // gives window coordinates, which tapAt needs. With 8 rows the photo row is row 7, and the
        // point is the middle of its visible place.
        auto table = editor.tableView();
        const IndexPath photoRow{0, table->numberOfRows(0) - 1};
        table->scrollToRow(photoRow, plat::ui::TableScrollPosition::bottom, false);
        stage.host.settle();
        const plat::ui::Rect r = table->convertRectTo(table->rectForRow(photoRow), nullptr);
        return {r.midX(), r.midY()};
    }

    // The recorder lives as long as the fixture and its call log only grows. A test notes the size
    // of the log before an action and looks at what was added after it.
    testing_support::InstalledRecordingServices services;
};

TEST_F(RowTapsTest, HeaderTapsOpenAndCloseByTheRuleInForce) {
    auto l = list("Trip", 1);
    auto a = cat("Alpha", 0), b = cat("Beta", 1);
    planItem(l, item("Sock", a));
    planItem(l, item("Cap", b));
    save();
    const Group A(a), B(b);

    // One row per combination of mode, filter and setting. The field after holds three sets, one
    // for each tap, and openByDefault says whether they are compared with the collapsed or the
    // expanded groups.
    struct Case {
        const char* what;
        KITDisplayMode mode;
        KITFilterMode filter;
        int packExpand;
        // After tapping A, B, B: the open groups (closed-by-default) or the closed ones (open-by-default).
        std::vector<std::vector<Group>> after;
        bool openByDefault;
    };
    // Closed by default, one group is open at a time: tapping A gives {A}, tapping B replaces it
    // with {B}, and tapping B again leaves nothing open. Open by default, the taps are independent
    // and collect closed groups: {A}, then {A, B}, then {A} once B is opened again. A filter puts
    // plan mode under the second rule even with the expand setting at 0.
    const std::vector<Case> cases = {
        {"plan, closed by default", KITDisplayMode::plan, KITFilterMode::all, 0, {{A}, {B}, {}}, false},
        {"pack, closed by default", KITDisplayMode::pack, KITFilterMode::all, 0, {{A}, {B}, {}}, false},
        {"pack, open by default", KITDisplayMode::pack, KITFilterMode::all, 1, {{A}, {A, B}, {A}}, true},
        {"plan with a filter", KITDisplayMode::plan, KITFilterMode::selected, 0, {{A}, {A, B}, {A}}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The setting and the stored mode must be written before the push that reads them. The
        // filter and both group sets go straight into the new screen, so the reload after them is
        // what brings the table in line and gives every case the same start.
        SettingsManager::shared().setPackGroupExpandMode(c.packExpand);
        l->setLastDisplayMode(static_cast<std::int64_t>(c.mode));
        auto screen = pushScreen(l);
        fieldsOf(*screen).filterMode = c.filter;
        fieldsOf(*screen).expandedGroups.clear();
        fieldsOf(*screen).collapsedGroups.clear();
        screen->reloadTableData();
        const Group taps[] = {A, B, B};
        for (std::size_t i = 0; i < 3; ++i) {
            const int before = screen->reloads;
            // The header is looked up again for each tap because the previous tap may have moved
            // it. Once A is open its item row pushes the header of B one row down.
            const IndexPath at = headerOf(*screen, taps[i]);
            // Both scroll targets are cleared so that the checks below see only what this tap left
            // behind. Without it, the third tap, which closes B, would still find the index path
            // recorded by the second.
            fieldsOf(*screen).lastClickedGroup.reset();
            stateOf(*screen).indexPathOfLastClickedGroup.reset();
            select(*screen, at);
            // Closed by default, a group tapped open is kept for the scroll after the reload, which
            // the reload's first shown row has taken.
            EXPECT_FALSE(screen->state().lastClickedGroup());
            // With i below 2 the tap opens a group, and its position is remembered. The third tap
            // closes B, and under the open-by-default rule no tap records a position, so both of
            // these expect none.
            if (!c.openByDefault && i < 2)
                EXPECT_EQ(screen->state().indexPathOfLastClickedGroup, std::optional<IndexPath>(at));
            else
                EXPECT_FALSE(screen->state().indexPathOfLastClickedGroup);
            // The reload comes in the tap's own turn, so the tap's answer shows the group open or closed.
            EXPECT_EQ(screen->reloads, before + 1);
            // The count is checked a second time after a short wait to catch a further reload that
            // was merely scheduled.
            stage.host.advance(0.1);
            EXPECT_EQ(screen->reloads, before + 1);
            const GroupSet expected(c.after[i].begin(), c.after[i].end());
            // Only the set that belongs to the rule in force may change. The other one is checked
            // to be empty right after, so a tap that wrote into the wrong set, or into both,
            // fails.
            EXPECT_EQ(c.openByDefault ? screen->state().collapsedGroups() : screen->state().expandedGroups(), expected)
                << "tap " << i;
            EXPECT_TRUE(
                (c.openByDefault ? screen->state().expandedGroups() : screen->state().collapsedGroups()).empty());
        }
        pop();
    }

    // Disabled taps change nothing and schedule nothing; a screen reader records no scroll target.
    SettingsManager::shared().setPackGroupExpandMode(0);
    l->setLastDisplayMode(1);
    auto screen = pushScreen(l);
    fieldsOf(*screen).expandedGroups.clear();
    screen->reloadTableData();
    // The flag is set after the reload and the handler is called directly, so nothing comes
    // between the two that could change the flag. The full second afterwards would reveal a
    // delayed reload.
    fieldsOf(*screen).expandCollapseDisabled = true;
    const int before = screen->reloads;
    screen->groupHeaderTapped(*screen->rowDictionaryForIndexPath(headerOf(*screen, A)), headerOf(*screen, A));
    stage.host.advance(1);
    EXPECT_TRUE(screen->state().expandedGroups().empty());
    EXPECT_EQ(screen->reloads, before);
    // Nothing in the test resets the disabling flag by hand. The table is rebuilt here before the
    // next tap, and that tap is expected to open B normally.
    screen->reloadTableData();
    stage.host.setVoiceOverRunning(true);
    select(*screen, headerOf(*screen, B));
    EXPECT_TRUE(isOpen(*screen, B));
    EXPECT_FALSE(screen->state().lastClickedGroup());
    EXPECT_FALSE(screen->state().indexPathOfLastClickedGroup);
}

TEST_F(RowTapsTest, ListHeaderTapAndTheInventoryInEditingMode) {
    auto a = cat("Alpha", 0);
    item("Sock", a);
    save();
    // Grouped by only items, the list header opens beside the all-items group.
    SettingsManager::shared().setInventoryListGroupMode(KITInventoryListGroupMode::onlyItems);
    auto screen = pushScreen(nullptr);
    // The all-items group is keyed by a placeholder object that the screen's own state supplies,
    // so the group has to be built from this screen and not carried over from another one.
    const Group all(screen->state().allItemsDummy());
    fieldsOf(*screen).expandedGroups = {all};
    screen->reloadTableData();
    select(*screen, listHeaderOf(*screen));
    // In this grouping the list header joins the open group rather than replacing it, and the
    // second tap removes only the header. By categories, further down, the same tap drops the open
    // category.
    EXPECT_EQ(screen->state().expandedGroups(), (GroupSet{all, Group::listHeaderMarker()}));
    select(*screen, listHeaderOf(*screen));
    EXPECT_EQ(screen->state().expandedGroups(), (GroupSet{all}));
    pop();

    // By categories the list header is opened alone; in editing mode the table stays there and is
    // rebuilt twice at once.
    SettingsManager::shared().setInventoryListGroupMode(KITInventoryListGroupMode::categories);
    screen = pushScreen(nullptr);
    fieldsOf(*screen).expandedGroups = {Group(a)};
    screen->reloadTableData();
    screen->tableView()->setEditing(true, false);
    const int before = screen->reloads;
    select(*screen, listHeaderOf(*screen));
    EXPECT_EQ(screen->state().expandedGroups(), (GroupSet{Group::listHeaderMarker()}));
    EXPECT_EQ(screen->reloads, before + 2);
    EXPECT_TRUE(screen->tableView()->isEditing());
    // Both reloads must have happened during the tap itself. Waiting a second and finding the same
    // count shows that no third one was scheduled.
    stage.host.advance(1);
    EXPECT_EQ(screen->reloads, before + 2);
}

TEST_F(RowTapsTest, ItemTapAsksOnceThenOpensTheEditorAtTheRowsEnd) {
    // With 0 only the checkmark packs and a tap on the row opens the editor; with 1 the whole row
    // acts. The expand setting of 1 keeps the groups of pack mode open, so the item row exists
    // without a header tap.
    SettingsManager::shared().setPackCellTapMode(0);
    SettingsManager::shared().setPackGroupExpandMode(1);
    auto l = list("Trip", 0);
    auto sock = item("Sock", cat("Alpha", 0));
    planItem(l, sock);
    save();
    auto screen = pushScreen(l);
    const int before = screen->reloads;
    select(*screen, itemRow(*screen, sock));
    auto alert = stage.host.visibleAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->alertTitle(), localizedString("TXT_HINT"));
    EXPECT_EQ(alert->message().value_or(""), localizedString("TXT_CELLTAPMODE_ONLYCHECKMARK_INFO"));
    // The flag is already set while the question is still showing, before any answer is chosen. It
    // is what makes the second tap below go straight to the editor.
    EXPECT_TRUE(plat::rt::UserDefaults::standard().boolForKey("KITItemPackPlanCellTapped"));
    // The first tap neither packs nor opens, and schedules no reload.
    EXPECT_FALSE(l->packedEntriesContains(sock));
    stage.host.advance(1);
    EXPECT_TRUE(stage.host.chooseAlertAction(localizedString("TXT_CELLTAPMODE_ONLYCHECKMARK_ONLYCHECKMARK")));
    stage.host.advance(1);
    // Choosing the checkmark answer keeps the mode at 0, and neither the question nor its answer
    // rebuilds the table during the two seconds that pass.
    EXPECT_EQ(screen->reloads, before);
    EXPECT_EQ(SettingsManager::shared().packCellTapMode(), 0);

    // The second tap opens the item editor as a popover at the row's right end.
    const IndexPath at = itemRow(*screen, sock);
    select(*screen, at);
    stage.host.advance(1);
    EXPECT_FALSE(stage.host.visibleAlert());
    auto editor = presentedIn<KITEntryViewController>(*screen);
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->entry, sock);
    EXPECT_EQ(editor->packList, l);
    auto popover = popoverOf(*screen);
    ASSERT_TRUE(popover);
    const plat::ui::Rect row = screen->tableView()->rectForRow(at);
    // The popover points at a strip 60 wide at the right end of the row. In a row 390 wide the
    // strip starts at 330 and ends at the edge. Its y and height are those of the row in table
    // coordinates, which is why the source view has to be the table.
    EXPECT_DOUBLE_EQ(popover->sourceRect().x(), row.width() - 60);
    EXPECT_DOUBLE_EQ(popover->sourceRect().y(), row.y());
    EXPECT_DOUBLE_EQ(popover->sourceRect().width(), 60);
    EXPECT_DOUBLE_EQ(popover->sourceRect().height(), row.height());
    EXPECT_EQ(popover->sourceView(), screen->tableView());

    // Closing the editor dismisses and rebuilds.
    const int beforeClose = screen->reloads;
    screen->entryViewControllerClose(*editor);
    stage.host.advance(1);
    EXPECT_FALSE(screen->presentedViewController());
    EXPECT_GT(screen->reloads, beforeClose);
}

TEST_F(RowTapsTest, WholeRowAnswerThenTapsPackPlanAndSelect) {
    SettingsManager::shared().setPackCellTapMode(0);
    SettingsManager::shared().setPackGroupExpandMode(1);
    // Sock is the only planned item, so packing it below leaves nothing unpacked. The flag is set
    // beforehand so that the information belonging to that moment does not come up over the taps
    // under test.
    plat::rt::UserDefaults::standard().setBool(true, "KITItemFullyPackedInfoShown");
    auto l = list("Trip", 0);
    auto a = cat("Alpha", 0);
    auto sock = item("Sock", a), cap = item("Cap", a);
    planItem(l, sock);
    save();
    auto screen = pushScreen(l);
    select(*screen, itemRow(*screen, sock));
    stage.host.advance(1);
    EXPECT_TRUE(stage.host.chooseAlertAction(localizedString("TXT_CELLTAPMODE_ONLYCHECKMARK_WHOLECELL")));
    // The answer is stored in the shared settings and not in the screen. The plan and inventory
    // screens pushed later in this test therefore work with mode 1 as well.
    EXPECT_EQ(SettingsManager::shared().packCellTapMode(), 1);

    // One more packed; 0.3 s later the row is drawn again in place (its circle as the table draws a
    // packed row), the table not rebuilt.
    const int before = screen->reloads;
    const IndexPath sockAt = itemRow(*screen, sock);
    select(*screen, sockAt);
    EXPECT_TRUE(l->packedEntriesContains(sock));
    // The cell is kept so that it can be compared with the one the table returns after the redraw.
    // The same object, together with an unchanged reload count, shows that the row was redrawn in
    // place.
    auto sockCell = std::dynamic_pointer_cast<KITEntryTableViewCell>(screen->tableView()->cellForRow(sockAt));
    ASSERT_TRUE(sockCell);
    // The two steps add up to the delay: at 0.29 s the tick from the tap is still there, and 0.01
    // s later, at 0.30 s, the redraw is due. The layout after it makes the table apply the redraw
    // before the label is read.
    stage.host.advance(0.29);
    EXPECT_EQ(sockCell->checkmarkView()->valueLabel()->text(), "\u2713");
    stage.host.advance(0.01);
    screen->tableView()->layoutIfNeeded();
    EXPECT_EQ(screen->tableView()->cellForRow(sockAt), sockCell);
    EXPECT_NE(sockCell->checkmarkView()->valueLabel()->text(), "\u2713");
    EXPECT_EQ(screen->reloads, before);
    pop();

    // Plan mode plans; not while the row's amount is typed.
    l->setLastDisplayMode(1);
    screen = pushScreen(l);
    // Plan mode keeps groups closed without a filter, whatever the pack expand setting says, so
    // the category must be opened by hand for the row of Cap to exist.
    fieldsOf(*screen).expandedGroups = {Group(a)};
    screen->reloadTableData();
    IndexPath capAt = itemRow(*screen, cap);
    // The cell has to be on screen before its text field can take the focus, so the scroll and
    // layout that select normally does are done here first.
    screen->tableView()->scrollToRow(capAt, plat::ui::TableScrollPosition::none, false);
    screen->tableView()->layoutIfNeeded();
    auto capCell = std::dynamic_pointer_cast<KITPlanEntryTableViewCell>(screen->tableView()->cellForRow(capAt));
    ASSERT_TRUE(capCell);
    capCell->beginAmountEditing();
    ASSERT_TRUE(capCell->amountEditTextField()->isFirstResponder());
    const int beforeTyping = screen->reloads;
    // The handler is called directly instead of through select, so no scroll or layout comes
    // between the typing and the tap. The tap must not plan the item while the field still has the
    // focus.
    screen->didSelectRow(*screen->tableView(), capAt);
    EXPECT_FALSE(l->selectedEntriesContains(cap));
    // Ending the input by itself must not rebuild the table either, even after a second. The tap
    // that follows is the same one as before, and now it plans the item.
    capCell->amountEditTextField()->resignFirstResponder();
    stage.host.advance(1);
    EXPECT_EQ(screen->reloads, beforeTyping);
    select(*screen, itemRow(*screen, cap));
    EXPECT_TRUE(l->selectedEntriesContains(cap));
    pop();

    // The inventory list selects and deselects, the title counting.
    screen = pushScreen(nullptr);
    fieldsOf(*screen).expandedGroups = {Group(a)};
    screen->reloadTableData();
    // Since the tap mode is still 1, a tap in the inventory toggles the item in the multiple
    // selection. With mode 0 the same tap opens the editor, as the next test shows.
    select(*screen, itemRow(*screen, cap));
    ASSERT_EQ(screen->state().multiSelectItems().size(), 1u);
    EXPECT_EQ(screen->state().multiSelectItems().front(), cap);
    // The title is kept while one item is selected and then compared with the title for an empty
    // selection. Only the difference matters, so the test does not depend on the wording.
    const std::string counted = screen->navigationItem()->title();
    select(*screen, itemRow(*screen, cap));
    EXPECT_TRUE(screen->state().multiSelectItems().empty());
    EXPECT_NE(screen->navigationItem()->title(), counted);
}

TEST_F(RowTapsTest, TheInventoryOpensTheEditorAtOnceAndAddOpensAFormSheet) {
    SettingsManager::shared().setPackCellTapMode(0);
    auto a = cat("Alpha", 0);
    auto sock = item("Sock", a);
    save();
    auto screen = pushScreen(nullptr);
    fieldsOf(*screen).expandedGroups = {Group(a)};
    screen->reloadTableData();
    select(*screen, itemRow(*screen, sock));
    stage.host.advance(1);
    EXPECT_FALSE(stage.host.visibleAlert());
    // The question about the tap mode belongs to lists. The inventory skips it and leaves the flag
    // unset, so the first tap in a list can still ask.
    EXPECT_FALSE(plat::rt::UserDefaults::standard().boolForKey("KITItemPackPlanCellTapped"));
    auto editor = presentedIn<KITEntryViewController>(*screen);
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->entry, sock);
    EXPECT_FALSE(editor->packList);
    screen->dismiss(false);
    // The dismissal has to finish before the add button presents the next editor.
    stage.host.advance(1);

    screen->addButtonPressed();
    stage.host.advance(1);
    auto created = presentedIn<KITEntryViewController>(*screen);
    ASSERT_TRUE(created);
    // An editor without an entry creates a new item. Unlike the editor opened from a row it has no
    // row to point at and comes as a form sheet, whose presentation delegate is the editor itself
    // and not the pack screen.
    EXPECT_FALSE(created->entry);
    auto nav = screen->presentedViewController();
    EXPECT_EQ(nav->modalPresentationStyle(), plat::ui::ModalPresentationStyle::formSheet);
    EXPECT_EQ(nav->presentationController()->delegate(),
              std::static_pointer_cast<plat::ui::PresentationControllerDelegate>(created));
}

// The calls made since `from`, after the queued quick-action update ran.
Calls callsSince(testing_support::InstalledRecordingServices& services, plat::ui::Host& host, std::size_t from) {
    // Settling comes first because the quick-action update is queued and would otherwise be
    // missing from the end of the log. With 9 calls recorded and from at 5, the last 4 are
    // returned. The min keeps the start iterator inside the log, so a start past the end yields an
    // empty result.
    host.settle();
    Calls all = services.calls();
    return Calls(all.begin() + static_cast<std::ptrdiff_t>(std::min(from, all.size())), all.end());
}

TEST_F(RowTapsTest, AnEditedItemOpensOnlyItsGroupAndScrollsThere) {
    SettingsManager::shared().setPackGroupExpandMode(0);
    auto l = list("Trip", 1);
    auto a = cat("Alpha", 0), b = cat("Beta", 1);
    auto sock = item("Sock", a);
    auto orphan = item("Orphan", nullptr);
    planItem(l, sock);
    planItem(l, item("Cap", b));
    planItem(l, orphan);
    save();
    const Group A(a), B(b), marker = Group::listHeaderMarker();

    // The field open is the expansion before the answer and after the one expected once it
    // returns. The field reloads also stands for the flag that holds back the reload on the next
    // appearance, as the two go together.
    struct Case {
        const char* what;
        KITFilterMode filter;
        GroupSet open;
        EntryPtr entry;
        bool reloads;
        GroupSet after;
        bool scrolls;
    };
    // The item's group takes over only when a different group, or the list header alone, is open.
    // {B} becomes {A}, while {A}, {marker, A} and the empty set stay as they are and cause no
    // scroll. An item without a category has no group to open but still gets its reload; with a
    // filter on, even the reload is left out.
    const std::vector<Case> cases = {
        {"another group open", KITFilterMode::all, {B}, sock, true, {A}, true},
        {"only the list header open", KITFilterMode::all, {marker}, sock, true, {A}, true},
        {"a real group before the marker", KITFilterMode::all, {marker, A}, sock, true, {marker, A}, false},
        {"its own group open", KITFilterMode::all, {A}, sock, true, {A}, false},
        {"nothing open", KITFilterMode::all, {}, sock, true, {}, false},
        {"an item without a category", KITFilterMode::all, {B}, orphan, true, {B}, false},
        {"a filter on", KITFilterMode::selected, {B}, sock, false, {B}, false},
    };
    auto screen = pushScreen(l);
    screen->showEntryEditor(sock, itemRow(*screen, sock));
    stage.host.advance(1);
    auto editor = presentedIn<KITEntryViewController>(*screen);
    ASSERT_TRUE(editor);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fieldsOf(*screen).filterMode = c.filter;
        fieldsOf(*screen).expandedGroups = c.open;
        // The answer sets this flag, so it is cleared for each case along with the recorded
        // scrolls. Otherwise a case that expects no reload would see the value left by the one
        // before.
        screen->doNotReloadOnNextWillAppear = false;
        screen->scrolls.clear();
        const int before = screen->reloads;
        screen->entryViewControllerDidFinishEditingEntry(*editor, c.entry);
        EXPECT_EQ(screen->reloads, before + (c.reloads ? 1 : 0));
        EXPECT_EQ(screen->doNotReloadOnNextWillAppear, c.reloads);
        EXPECT_EQ(screen->state().expandedGroups(), c.after);
        // The scroll waits 0.2 s; the new expansion waits for the next reload.
        stage.host.advance(0.19);
        EXPECT_TRUE(screen->scrolls.empty());
        // The delay ends exactly here, at 0.19 + 0.01 = 0.20 s. The reload count is compared once
        // more afterwards to show that the scroll does not rebuild the table.
        stage.host.advance(0.01);
        EXPECT_EQ(screen->scrolls,
                  c.scrolls ? std::vector<std::optional<Group>>{A} : std::vector<std::optional<Group>>{});
        EXPECT_EQ(screen->reloads, before + (c.reloads ? 1 : 0));
    }

    // Pack mode with its groups open by default leaves everything as it is.
    SettingsManager::shared().setPackGroupExpandMode(1);
    // The mode is written into the running screen, because pushing a new one would lose the editor
    // that the answer needs as its argument.
    fieldsOf(*screen).displayMode = KITDisplayMode::pack;
    fieldsOf(*screen).filterMode = KITFilterMode::all;
    fieldsOf(*screen).expandedGroups = {B};
    const int before = screen->reloads;
    screen->entryViewControllerDidFinishEditingEntry(*editor, sock);
    EXPECT_EQ(screen->reloads, before);
    EXPECT_EQ(screen->state().expandedGroups(), (GroupSet{B}));
}

TEST_F(RowTapsTest, ANewItemIsPlannedSavedAndItsGroupOpened) {
    SettingsManager::shared().setPackGroupExpandMode(1);
    auto l = list("Trip", 0);
    auto a = cat("Alpha", 0), b = cat("Beta", 1);
    planItem(l, item("Cap", b));
    save();
    const Group A(a), B(b);
    auto screen = pushScreen(l);
    fieldsOf(*screen).collapsedGroups = {B};
    const GroupSet openBefore = screen->state().expandedGroups();

    // Pack mode, open by default: planned, saved with its edit date, broadcast, expansion untouched.
    auto sock = item("Sock", a);
    save();
    // The edit date is cleared and saved, so a date found later can only come from the answer. The
    // context also starts without changes, which makes the hasChanges check below prove that the
    // answer saves on its own.
    l->setLastEditDate(std::nullopt);
    save();
    screen->addButtonPressed();
    stage.host.advance(1);
    auto editor = presentedIn<KITEntryViewController>(*screen);
    ASSERT_TRUE(editor);
    // The position in the log is noted after the editor has opened, so only calls caused by the
    // answer are compared.
    std::size_t from = services.calls().size();
    const int before = screen->reloads;
    screen->entryViewControllerDidSaveEntry(*editor, sock);
    EXPECT_TRUE(l->selectedEntriesContains(sock));
    EXPECT_TRUE(l->lastEditDate().has_value());
    EXPECT_FALSE(ctx()->hasChanges());
    EXPECT_EQ(callsSince(services, stage.host, from), kTapBroadcast);
    EXPECT_EQ(screen->reloads, before + 1);
    EXPECT_EQ(screen->state().expandedGroups(), openBefore);
    EXPECT_EQ(screen->state().collapsedGroups(), (GroupSet{B}));
    EXPECT_TRUE(screen->scrolls.empty());
    stage.host.advance(1);
    EXPECT_FALSE(screen->presentedViewController());
    pop();

    // Plan mode, closed by default, another group open: the new item's group opens and is scrolled to
    // at once; the editor stays open when asked to.
    SettingsManager::shared().setKeepViewOpenWhenSavingNewItem(true);
    // Plan mode follows the closed-by-default rule although the pack expand setting is still 1.
    // With B open, the group of the new item replaces it.
    l->setLastDisplayMode(1);
    screen = pushScreen(l);
    fieldsOf(*screen).expandedGroups = {B};
    screen->addButtonPressed();
    stage.host.advance(1);
    editor = presentedIn<KITEntryViewController>(*screen);
    ASSERT_TRUE(editor);
    // The item is made and saved before the screen is told about it, so the answer is handed an
    // entry that already exists and only has to plan it and show its group.
    auto hat = item("Hat", a);
    save();
    screen->entryViewControllerDidSaveEntry(*editor, hat);
    EXPECT_TRUE(l->selectedEntriesContains(hat));
    EXPECT_EQ(screen->state().expandedGroups(), (GroupSet{A}));
    // Checked before any time passes: a new item is scrolled to within the call, whereas an edited
    // one waits 0.2 s.
    EXPECT_EQ(screen->scrolls, (std::vector<std::optional<Group>>{A}));
    stage.host.advance(1);
    EXPECT_EQ(presentedIn<KITEntryViewController>(*screen), editor);
    // The setting kept the editor open, so the test has to dismiss it before the screen can be
    // popped.
    screen->dismiss(false);
    stage.host.advance(1);
    pop();

    // The inventory list grouped by only items plans nothing and changes no expansion, yet rebuilds.
    SettingsManager::shared().setKeepViewOpenWhenSavingNewItem(false);
    SettingsManager::shared().setInventoryListGroupMode(KITInventoryListGroupMode::onlyItems);
    screen = pushScreen(nullptr);
    fieldsOf(*screen).expandedGroups = {Group(screen->state().allItemsDummy())};
    screen->addButtonPressed();
    stage.host.advance(1);
    editor = presentedIn<KITEntryViewController>(*screen);
    ASSERT_TRUE(editor);
    auto bag = item("Bag", a);
    save();
    from = services.calls().size();
    const int beforeInventory = screen->reloads;
    screen->entryViewControllerDidSaveEntry(*editor, bag);
    EXPECT_EQ(screen->reloads, beforeInventory + 1);
    EXPECT_EQ(screen->state().expandedGroups(), (GroupSet{Group(screen->state().allItemsDummy())}));
    // No list was changed, so nothing may be broadcast even though the table was rebuilt.
    EXPECT_TRUE(callsSince(services, stage.host, from).empty());
}

TEST_F(RowTapsTest, DetailRowsOpenTheirScreensAndAChosenIconIsStored) {
    auto l = list("Trip", 1);
    l->setIconName(std::string("icon-tent"));
    save();
    auto screen = pushScreen(l);

    struct Case {
        const char* key;
        bool regular;
        std::function<bool(const std::shared_ptr<plat::ui::ViewController>&)> matches;
    };
    // Compares the exact class name, because a cast to a common base class could not tell the two
    // date screens apart. The inner lambda keeps the pointer itself, which stays valid because the
    // names passed in are string literals.
    auto is = [](const char* name) {
        return [name](const std::shared_ptr<plat::ui::ViewController>& c) {
            return c && std::string(c->className()) == name;
        };
    };
    const std::vector<Case> cases = {
        {ZRBaseTableViewKeyRowChangePackDate, false, is("AddHolidayDatesViewController")},
        {ZRBaseTableViewKeyRowChangePackDate, true, is("AddHolidayDatesIpadViewController")},
        {ZRBaseTableViewKeyRowChangeIcon, false, is("KITPacklistImageSelectViewController")},
        {ZRBaseTableViewKeyRowChangeAdditionalInfo, false, is("AdditionalInfoViewController")},
        {ZRBaseTableViewKeyRowChangeReminder, false, is("KITPacklistReminderViewController")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + (c.regular ? " regular" : " compact"));
        // The horizontal size class decides which date screen opens, so it is set for every case.
        // The row is looked up only after settling, when the table has taken in the change.
        stage.host.setSizeClasses(c.regular ? plat::ui::SizeClass::regular : plat::ui::SizeClass::compact,
                                  plat::ui::SizeClass::regular);
        stage.host.settle();
        const IndexPath at = keyRow(*screen, c.key);
        select(*screen, at);
        stage.host.advance(1);
        auto shown = presentedIn<plat::ui::ViewController>(*screen);
        EXPECT_TRUE(c.matches(shown)) << (shown ? shown->className() : "nothing");
        auto popover = popoverOf(*screen);
        ASSERT_TRUE(popover);
        const plat::ui::Rect row = screen->tableView()->rectForRow(at);
        EXPECT_DOUBLE_EQ(popover->sourceRect().x(), row.width() - 60);
        EXPECT_DOUBLE_EQ(popover->sourceRect().y(), row.y());
        // A cast gives null for every other kind of screen, so each of these blocks runs only for
        // its own one and checks that it was handed the right list or icon.
        if (auto dates = std::dynamic_pointer_cast<AddHolidayDatesViewController>(shown)) {
            EXPECT_EQ(dates->holidayList, l);
        }
        if (auto notes = std::dynamic_pointer_cast<AdditionalInfoViewController>(shown)) {
            EXPECT_EQ(notes->packList, l);
        }
        if (auto reminder = std::dynamic_pointer_cast<KITPacklistReminderViewController>(shown)) {
            EXPECT_EQ(reminder->packList(), l);
        }
        if (auto chooser = std::dynamic_pointer_cast<KITPacklistImageSelectViewController>(shown)) {
            EXPECT_EQ(chooser->preselectedIconName, std::optional<std::string>("icon-tent"));
            // The chosen icon: stored and saved, the lists and the list announced, rebuilt, dismissed.
            l->setLastEditDate(std::nullopt);
            save();
            const std::size_t from = services.calls().size();
            const int before = screen->reloads;
            screen->packlistIconSelected("icon-boat");
            EXPECT_EQ(l->iconName(), std::optional<std::string>("icon-boat"));
            EXPECT_TRUE(l->lastEditDate().has_value());
            EXPECT_FALSE(ctx()->hasChanges());
            // The message about the lists as a whole comes first, followed by the four calls for
            // the changed list, five in all and in this order.
            Calls expected = {"sendPacklistsChanged"};
            expected.insert(expected.end(), kTapBroadcast.begin(), kTapBroadcast.end());
            EXPECT_EQ(callsSince(services, stage.host, from), expected);
            EXPECT_GE(screen->reloads, before + 1);
            stage.host.advance(1);
            EXPECT_FALSE(screen->presentedViewController());
            // Choosing an icon has already dismissed the chooser, so the dismissal shared by the
            // other cases is skipped.
            continue;
        }
        screen->dismiss(false);
        stage.host.advance(1);
    }
}

// On the tablet the inventory's item editor is a popover: its photo row, tapped where it shows, pushes
// the photo screen into the popover, the camera comes over it, and the taken photo lands on that screen
// with the editor still there under it.
TEST_F(RowTapsTest, OnTheTabletTheEditorsPhotoRowOpensTheCameraInsideItsPopover) {
    auto a = cat("Alpha", 0);
    auto sock = item("Sock", a);
    save();
    auto screen = openTabletEditor(a, sock);
    auto editor = presentedIn<KITEntryViewController>(*screen);
    ASSERT_TRUE(editor);
    auto popover = popoverOf(*screen);
    ASSERT_TRUE(popover);
    // The rest of the test depends on a real popover, where a tap that misses its content can
    // close it. A sheet would not exercise that.
    ASSERT_EQ(popover->shownAs(), plat::ui::PresentationKind::popover);
    auto nav = editor->navigationController();

    auto table = editor->tableView();
    const IndexPath photoRow{0, table->numberOfRows(0) - 1};
    // Makes sure that the last row really is the one that adds a photo, since both the helper and
    // the taps below find it by position alone.
    ASSERT_EQ(*editor->rowDictionaryForIndexPath(photoRow)->string(ZRBaseTableViewKeyRowTitle),
              localizedString("TXT_ADD_PHOTO"));
    // Tapped where the row shows, as the page taps it.
    auto tapPhotoRow = [&] {
        // The point is worked out again for every tap, because the row may have moved since the
        // last one. Unlike select this goes through hit testing, so a view lying over the row
        // would take the tap.
        EXPECT_TRUE(stage.host.tapAt(photoRowInWindow(*editor)));
        stage.host.advance(1);
    };
    tapPhotoRow();
    ASSERT_EQ(screen->presentedViewController(), nav) << "the tap closed the editor";
    auto picker = std::dynamic_pointer_cast<ImagePickerViewController>(nav->topViewController());
    ASSERT_TRUE(picker) << "the photo row opened no photo screen";
    // The first photo asks whether the app may use the camera.
    ASSERT_TRUE(stage.host.answerCameraPermission(true));
    stage.host.advance(1);
    ASSERT_EQ(screen->presentedViewController(), nav) << "the camera's question closed the editor";
    // The camera is presented by the navigation controller inside the popover and not by the pack
    // screen. This is why the pack screen's presented controller is still the same nav while the
    // camera is open.
    auto camera = std::dynamic_pointer_cast<plat::ui::ImagePickerController>(nav->presentedViewController());
    ASSERT_TRUE(camera) << "the photo screen opened no camera";
    EXPECT_EQ(camera->sourceType(), plat::ui::ImagePickerSourceType::camera);

    // Cancelled: the photo screen and the editor under it stay; back is the editor.
    ASSERT_TRUE(stage.host.cancelImagePicker());
    stage.host.advance(1);
    EXPECT_FALSE(nav->presentedViewController());
    EXPECT_EQ(screen->presentedViewController(), nav);
    EXPECT_EQ(nav->topViewController(), picker);
    ASSERT_TRUE(stage.host.tapBack());
    stage.host.advance(1);
    EXPECT_EQ(nav->topViewController(), editor);
    EXPECT_EQ(screen->presentedViewController(), nav);
    EXPECT_FALSE(sock->image());

    // Again, and a photo taken.
    tapPhotoRow();
    // Going back popped the earlier photo screen, so the pointer has to be fetched again. No
    // permission question is answered this time: the first answer still holds and the camera opens
    // directly.
    picker = std::dynamic_pointer_cast<ImagePickerViewController>(nav->topViewController());
    ASSERT_TRUE(picker);
    ASSERT_TRUE(std::dynamic_pointer_cast<plat::ui::ImagePickerController>(nav->presentedViewController()));
    // Binary mode and istreambuf_iterator pass on the bytes of the image unchanged, whereas
    // formatted reading would skip bytes that look like white space.
    std::ifstream file(std::string(KITLIST_TEST_FIXTURES) + "/image/photo_16x12.png", std::ios::binary);
    auto photo = plat::ui::Image::fromData({std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()});
    ASSERT_TRUE(photo);
    ASSERT_TRUE(stage.host.pickPhoto(photo));
    stage.host.advance(1);
    EXPECT_FALSE(nav->presentedViewController());
    EXPECT_EQ(screen->presentedViewController(), nav);
    EXPECT_EQ(nav->topViewController(), picker);
    EXPECT_TRUE(picker->imageView()->image());
    ASSERT_TRUE(stage.host.tapBack());
    stage.host.advance(1);
    EXPECT_EQ(nav->topViewController(), editor);
    EXPECT_EQ(screen->presentedViewController(), nav);
    // The item is checked only after going back, when the photo screen has left the stack. After
    // the cancelled attempt the same check found no image.
    EXPECT_TRUE(sock->image());
}

// Back from the new location's editor in the popover, the photo row is tapped where it shows while the
// pop still runs: the leaving editor's view lies over it there, and that tap, which nothing on the
// leaving screen takes, must not close the popover. Once the pop has ended the row opens the photo screen.
TEST_F(RowTapsTest, OnTheTabletATapWhileAScreenLeavesThePopoverKeepsTheEditor) {
    auto a = cat("Alpha", 0);
    auto sock = item("Sock", a);
    save();
    auto screen = openTabletEditor(a, sock);
    auto editor = presentedIn<KITEntryViewController>(*screen);
    ASSERT_TRUE(editor);
    ASSERT_EQ(popoverOf(*screen)->shownAs(), plat::ui::PresentationKind::popover);
    auto nav = editor->navigationController();

    photoRowInWindow(*editor);  // scrolled to its end, as the page has it
    ASSERT_TRUE(stage.host.tap(editor->storageDoubleCell()->accessoryButton()));
    stage.host.advance(1);
    ASSERT_TRUE(std::dynamic_pointer_cast<KITStorageViewController>(nav->topViewController()));
    // No time is advanced after this tap, so the pop is still running when the next one lands. The
    // stack already names the editor as its top controller, although the leaving view still covers
    // it.
    ASSERT_TRUE(stage.host.tapBack());
    ASSERT_EQ(nav->topViewController(), editor);
    // The result is left unchecked, because what matters is that the popover survives the tap. The
    // same tap after the pop has to be taken and is checked.
    stage.host.tapAt(photoRowInWindow(*editor));
    // The pop is over long before the location editor's hint on unused locations would come.
    stage.host.advance(0.5);
    ASSERT_EQ(screen->presentedViewController(), nav) << "the tap closed the editor";
    EXPECT_EQ(nav->topViewController(), editor);

    EXPECT_TRUE(stage.host.tapAt(photoRowInWindow(*editor)));
    stage.host.advance(1);
    EXPECT_EQ(screen->presentedViewController(), nav);
    EXPECT_TRUE(std::dynamic_pointer_cast<ImagePickerViewController>(nav->topViewController()))
        << "the photo row opened no photo screen";
}

TEST_F(RowTapsTest, ADetailPopoverFollowsTheRightEdge) {
    auto l = list("Trip", 1);
    save();
    // A tablet: in compact width popovers are shown as sheets.
    stage.host.setSizeClasses(plat::ui::SizeClass::regular, plat::ui::SizeClass::regular);
    stage.host.resizeScreen({820, 1180}, false);
    auto screen = pushScreen(l);
    select(*screen, keyRow(*screen, ZRBaseTableViewKeyRowChangeAdditionalInfo));
    stage.host.advance(1);
    auto popover = popoverOf(*screen);
    ASSERT_TRUE(popover);
    ASSERT_EQ(popover->shownAs(), plat::ui::PresentationKind::popover);
    // The y of the source is kept because turning the screen must move the popover to the new
    // right edge without moving it away from its row.
    const double y = popover->sourceRect().y();
    const plat::ui::Size before = screen->view()->frame().size;
    // Width and height are swapped as in a rotation. If the view fills the screen, 820 by 1180
    // becomes 1180 by 820 and the source strip moves from x 760 to 1120. The check on the width
    // makes sure the view really followed before the popover is judged.
    stage.host.resizeScreen({before.height, before.width}, false);
    stage.host.advance(1);
    ASSERT_NE(screen->view()->frame().width(), before.width);
    EXPECT_DOUBLE_EQ(popover->sourceRect().x(), screen->view()->frame().width() - 60);
    EXPECT_DOUBLE_EQ(popover->sourceRect().y(), y);
    EXPECT_DOUBLE_EQ(popover->sourceRect().width(), 60);

    // A zero rectangle stays as it is.
    plat::ui::Rect zero;
    std::shared_ptr<plat::ui::View> in = screen->tableView();
    // The delegate method changes the rectangle through its reference, so the test passes a
    // variable and reads it back. An adjusted rectangle would start at the view width minus 60
    // instead of 0.
    screen->popoverPresentationControllerWillRepositionPopoverToRect(*popover, zero, in);
    EXPECT_DOUBLE_EQ(zero.x(), 0);
    EXPECT_DOUBLE_EQ(zero.width(), 0);
}

TEST_F(RowTapsTest, GroupEditorsOpenAtTheHeaderAndTheirAnswers) {
    SettingsManager::shared().setPlanGroupMode(KITPlanGroupMode::categories);
    auto l = list("Trip", 1);
    auto a = cat("Alpha", 0);
    auto sock = item("Sock", a);
    auto shelf = ctx()->insert<KITStorageLocation>();
    shelf->setName(std::string("Shelf"));
    sock->setStorageLocation(shelf);
    planItem(l, sock);
    save();
    auto screen = pushScreen(l);
    const IndexPath at = headerOf(*screen, Group(a));

    screen->showCategoryEditor(a, at);
    stage.host.advance(1);
    auto category = presentedIn<KITCategoryViewController>(*screen);
    ASSERT_TRUE(category);
    EXPECT_EQ(category->category, a);
    EXPECT_TRUE(category->addCloseButton);
    // The editor holds its delegate weakly, so it must be locked for the comparison and does not
    // keep the pack screen alive.
    EXPECT_EQ(category->delegate.lock(), std::static_pointer_cast<KITCategoryViewControllerDelegate>(screen));
    const plat::ui::Rect row = screen->tableView()->rectForRow(at);
    ASSERT_TRUE(popoverOf(*screen));
    EXPECT_DOUBLE_EQ(popoverOf(*screen)->sourceRect().x(), row.width() - 60);
    // A saved category: dismissed, rebuilt and scrolled to.
    int before = screen->reloads;
    screen->categoryViewControllerDidSaveCategory(*category, a);
    stage.host.advance(1);
    EXPECT_FALSE(screen->presentedViewController());
    EXPECT_GT(screen->reloads, before);
    EXPECT_EQ(screen->scrolls, (std::vector<std::optional<Group>>{Group(a)}));

    screen->showStorageLocationEditor(shelf, at);
    stage.host.advance(1);
    auto storage = presentedIn<KITStorageViewController>(*screen);
    ASSERT_TRUE(storage);
    EXPECT_EQ(storage->storageLocation, shelf);
    EXPECT_TRUE(storage->addCloseButton);
    // A saved location changes nothing here; closing dismisses and rebuilds.
    before = screen->reloads;
    screen->storageViewControllerDidSaveStorage(*storage, shelf, false);
    stage.host.advance(1);
    EXPECT_EQ(presentedIn<KITStorageViewController>(*screen), storage);
    EXPECT_EQ(screen->reloads, before);
    screen->storageViewControllerShouldClose(*storage);
    stage.host.advance(1);
    EXPECT_FALSE(screen->presentedViewController());
    EXPECT_EQ(screen->reloads, before + 1);

    // A dismissal the user starts rebuilds the table.
    select(*screen, keyRow(*screen, ZRBaseTableViewKeyRowChangeAdditionalInfo));
    stage.host.advance(1);
    ASSERT_TRUE(screen->presentedViewController());
    before = screen->reloads;
    // Either gesture counts, because the test does not fix whether the screen shows a popover or a
    // sheet. The swipe is tried only if the tap outside reports that it did nothing, so there is
    // just one dismissal.
    EXPECT_TRUE(stage.host.tapOutside() || stage.host.swipeDownSheet());
    stage.host.advance(1);
    EXPECT_FALSE(screen->presentedViewController());
    EXPECT_GT(screen->reloads, before);
}

}  // namespace
