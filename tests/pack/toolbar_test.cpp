// The pack screen's toolbar, filter sheet, remembered filters, search, sort sheet and mode switch,
// through the Host on a stage with a store.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "editors/entry_view_controller.h"
#include "model/entry_amount.h"
#include "pack/entry_row_configurators.h"
#include "pack/filter_button.h"
#include "pack/pack_row_keys.h"
#include "platform/runtime/user_defaults.h"
#include "platform/text/text.h"
#include "platform/ui/alert_controller.h"
#include "platform/ui/presentation.h"
#include "platform/ui/search_bar.h"
#include "platform/ui/table_view.h"
#include "platform/ui/text_field.h"
#include "support/pack/pack_screen_fixture.h"

namespace {

using pack_test::CountingPackScreen;
using pack_test::PackScreenTest;
using plat::ui::SizeClass;
using Names = std::vector<std::string>;

// The suffix a sheet puts on the title of the choice in force, a space before the mark. Tests that
// pick the marked action pass the title with this suffix, as it stands on the sheet.
const std::string kCheck = " \u2713";

std::string txt(const char* key) { return localizedString(key); }
// The sheets and the button show some texts as stored and others through this: "not packed" stays
// so in the compact title and becomes "Not Packed" in the regular one. An expectation has to pick
// the right one of txt and cap.
std::string cap(const char* key) { return plat::text::capitalized(localizedString(key)); }

// Two categories with three items, built anew for each test. The tests set screen state in two
// ways: by tapping through the Host, where the remembering of filters matters, or by writing
// fieldsOf(screen) and refreshing, where just the result matters.
class ToolbarTest : public PackScreenTest {
protected:
    // The settings are a shared object that outlives a test, so they are reset before anything
    // reads them here and again in the destructor. A derived fixture's constructor runs after this
    // one and can rely on the items.
    ToolbarTest() {
        // Settings this file changes start from their defaults.
        SettingsManager::resetSharedForTesting();
        // The count-mode hint of pack mode's first showing has its own tests.
        plat::rt::UserDefaults::standard().setBool(true, kPackCountModeHintShownKey);
        // Clothes also comes before Tools by name. A test that has to tell the custom order from
        // the alphabetical one must change a sort order first.
        clothes = cat("Clothes", 0);
        tools = cat("Tools", 1);
        shirt = item("Shirt", clothes);
        socks = item("Socks", clothes);
        hammer = item("Hammer", tools);
    }

    // A test here may leave a changed sort or info mode behind; without this reset the next test
    // in the process would start with it.
    ~ToolbarTest() override { SettingsManager::resetSharedForTesting(); }

    // The same store the screen reads and writes its KITLastFilter_ keys in, so a test can plant a
    // remembered filter or look at what was remembered.
    static plat::rt::UserDefaults& defaults() { return plat::rt::UserDefaults::standard(); }

    // A list planning the shirt (packed) and the socks (not packed); the tools stay unplanned.
    HolidayListPtr tripList(std::optional<std::int64_t> mode) {
        // The mode decides what the list opens in: 0 is pack mode, 1 is plan mode. Each call makes
        // another list named "Trip" over the same items.
        auto l = list("Trip", mode);
        // Being packed is written in two places that have to agree: the amount (1 of 1 for the
        // shirt, 0 of 1 for the socks) and the list's packed entries, which hold the shirt alone.
        for (const auto& [e, packed] : {std::pair{shirt, true}, std::pair{socks, false}}) {
            l->addSelectedEntriesObject(e);
            auto amount = ctx()->insert<EntryAmount>();
            amount->setEntry(e);
            amount->setAmount(1);
            amount->setAmountPacked(packed ? 1 : 0);
            l->addEntryAmountsObject(amount);
            if (packed) l->addPackedEntriesObject(e);
        }
        // Saved here, so that a later hasChanges() check tells what the screen did and not what
        // this set-up left open.
        save();
        return l;
    }

    // The toolbar left to right: "filter", "flex", else each item's identifier.
    static Names toolbar(KITPackViewController& screen) {
        // The filter button is known by its view and is looked for first, so its item shows as
        // "filter" whatever identifier it carries. Comparing the whole list of names checks order
        // and count as well as presence.
        Names out;
        for (const auto& item : screen.toolbarItems()) {
            if (item->customView() == screen.filterButton())
                out.push_back("filter");
            else if (item->isSpace())
                out.push_back("flex");
            else
                out.push_back(item->accessibilityIdentifier());
        }
        return out;
    }
    // Without a visible alert the result is empty. An action without a title still takes a place
    // as "", so the positions that tests index stay those of the sheet.
    Names sheetTitles() {
        Names out;
        auto alert = stage.host.visibleAlert();
        if (!alert) return out;
        for (const auto& action : alert->actions()) out.push_back(action->title().value_or(""));
        return out;
    }
    // Returns void because the ASSERT macros need that. A failed one ends this helper and not the
    // calling test, which goes on with the failure recorded.
    void openFilterSheet(KITPackViewController& screen) {
        ASSERT_TRUE(stage.host.tap(screen.filterButton()));
        stage.host.advance(1);  // the sheet comes in
        ASSERT_TRUE(stage.host.visibleAlert());
        EXPECT_EQ(stage.host.visibleAlert()->alertTitle(), txt("TXT_SET_FILTER"));
    }
    // The title is the one on the sheet, check mark included if the action is marked. Time is
    // advanced afterwards, so the next tap meets the screen and not a leaving sheet.
    void choose(const std::string& title) {
        ASSERT_TRUE(stage.host.chooseAlertAction(title)) << title;
        stage.host.advance(1);  // and goes
    }
    // The rows' item names, in the table's order.
    static Names itemNames(KITPackViewController& screen) {
        // The row counts come from the table, so items in closed groups are missing here. An empty
        // result can mean that the groups are closed, not that nothing matches.
        Names out;
        auto table = screen.tableView();
        for (int s = 0; s < table->numberOfSections(); ++s)
            for (int r = 0; r < table->numberOfRows(s); ++r) {
                auto row = screen.rowDictionaryForIndexPath({s, r});
                // Header and info rows carry no entry and fall through the checks below, as does
                // an index path without a dictionary.
                if (!row) continue;
                if (auto entry = row->get<EntryPtr>(ZRBaseTableViewKeyEntry); entry && *entry)
                    out.push_back((*entry)->englishName().value_or(""));
            }
        return out;
    }

    KITCategoryPtr clothes, tools;
    EntryPtr shirt, socks, hammer;
};

// Each case sets up one state, rebuilds the table and compares the whole toolbar. The cases differ
// in few fields from one another, so a failing one points to the condition that went wrong.
TEST_F(ToolbarTest, TheItemsByModeSizeClassSelectionSectionsAndFilter) {
    // emptyList takes a list with nothing planned, which leaves the list header alone in pack
    // mode; selection puts the shirt into the multi-selection.
    struct Case {
        const char* name;
        KITDisplayMode mode;
        SizeClass width;
        bool selection;
        bool emptyList;
        KITFilterMode filter;
        Names items;
    };
    // With the list header alone, pack mode drops the filter button unless a filter is set, as it
    // would otherwise give no way back from here. A selection replaces the whole toolbar, even
    // with a filter in force. Its compact form has one "more" item where the regular one has move
    // and copy.
    const std::vector<Case> cases = {
        {"pack",
         KITDisplayMode::pack,
         SizeClass::compact,
         false,
         false,
         KITFilterMode::all,
         {"filter", "flex", "toolbar_share"}},
        {"pack, list header alone",
         KITDisplayMode::pack,
         SizeClass::compact,
         false,
         true,
         KITFilterMode::all,
         {"flex", "toolbar_share"}},
        {"pack, list header alone, filtered",
         KITDisplayMode::pack,
         SizeClass::compact,
         false,
         true,
         KITFilterMode::packed,
         {"filter", "flex", "toolbar_share"}},
        {"plan, compact",
         KITDisplayMode::plan,
         SizeClass::compact,
         false,
         false,
         KITFilterMode::all,
         {"filter", "flex", "toolbar_add"}},
        {"plan, regular",
         KITDisplayMode::plan,
         SizeClass::regular,
         false,
         false,
         KITFilterMode::all,
         {"filter", "flex", "toolbar_new_item"}},
        {"inventory, compact",
         KITDisplayMode::inventoryList,
         SizeClass::compact,
         false,
         false,
         KITFilterMode::all,
         {"filter", "flex", "toolbar_add"}},
        {"inventory, regular, selection",
         KITDisplayMode::inventoryList,
         SizeClass::regular,
         true,
         false,
         KITFilterMode::noWeight,
         {"toolbar_cancel_selection", "flex", "toolbar_delete_selection", "toolbar_move_selection",
          "toolbar_copy_selection"}},
        {"inventory, compact, selection",
         KITDisplayMode::inventoryList,
         SizeClass::compact,
         true,
         false,
         KITFilterMode::all,
         {"toolbar_cancel_selection", "flex", "toolbar_delete_selection", "toolbar_more_selection"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set before the push, so the screen is built in this width. The height class stays
        // regular throughout, since the cases vary the width alone.
        stage.host.setSizeClasses(c.width, SizeClass::regular);
        HolidayListPtr l;
        // For the inventory cases the list stays null: a screen pushed without a list shows the
        // inventory.
        if (c.mode != KITDisplayMode::inventoryList)
            l = c.emptyList ? list(std::string("Empty ") + c.name, c.mode == KITDisplayMode::pack ? 0 : 1)
                            : tripList(c.mode == KITDisplayMode::pack ? 0 : 1);
        auto screen = push(l);
        // Guards the set-up: if the screen opened in another mode, the comparison below would test
        // the wrong case.
        ASSERT_EQ(screen->state().displayMode(), c.mode);
        // Written straight into the state, past the filter sheet, so nothing is stored for the
        // list. The screen does not notice such a write, which is why reloadTableData has to
        // follow.
        fieldsOf(*screen).filterMode = c.filter;
        if (c.selection) fieldsOf(*screen).multiSelectItems = {shirt};
        screen->reloadTableData();
        EXPECT_EQ(toolbar(*screen), c.items);
        // What the navigation controller shows is the screen's list.
        EXPECT_EQ(navigation->topViewController()->toolbarItems(), screen->toolbarItems());
        // Takes the screen away with its selection and filter, so the next case starts from a new
        // one.
        pop();
    }
}

// The stage's width is not set here, and the expected identifiers are those of the compact
// toolbar.
TEST_F(ToolbarTest, CancellingTheSelectionRestoresTheToolbarAndTitle) {
    auto screen = push(nullptr);
    screen->toggleMultiSelectItem(shirt);
    stage.host.settle();
    ASSERT_EQ(toolbar(*screen),
              (Names{"toolbar_cancel_selection", "flex", "toolbar_delete_selection", "toolbar_more_selection"}));
    // Held until the end of the test, where the next selection's cancel item must prove to be
    // another object.
    auto cancel = screen->toolbarItems().front();
    EXPECT_EQ(cancel->title(), txt("TXT_CANCEL"));
    ASSERT_TRUE(stage.host.tapBarItem(cancel));
    EXPECT_TRUE(screen->state().multiSelectItems().empty());
    EXPECT_EQ(toolbar(*screen), (Names{"filter", "flex", "toolbar_add"}));
    EXPECT_EQ(screen->navigationItem()->title(), txt("TXT_INVENTORY_LIST"));
    // Made anew for each selection.
    screen->toggleMultiSelectItem(socks);
    EXPECT_NE(screen->toolbarItems().front(), cancel);
}

// The regular title puts "Filter: " before the capitalized name of the filter, the compact one
// shows the name alone. "No filter" and the search titles read the same in both widths.
TEST_F(ToolbarTest, TheFilterTitleByWidthAndItsWidth) {
    struct Case {
        KITFilterMode filter;
        std::optional<std::string> search;
        std::string compact, regular;
    };
    const std::string filterWord = cap("TXT_FILTER") + ": ";
    // A search shows its text after a colon, "abc" giving "Search Items: abc". An empty text and
    // no text at all both give the bare word, without a dangling colon.
    const std::vector<Case> cases = {
        {KITFilterMode::all, std::nullopt, txt("TXT_NO_FILTER"), txt("TXT_NO_FILTER")},
        {KITFilterMode::selected, std::nullopt, txt("TXT_PLANNED"), filterWord + cap("TXT_PLANNED")},
        {KITFilterMode::notSelected, std::nullopt, txt("TXT_NOT_PLANNED"), filterWord + cap("TXT_NOT_PLANNED")},
        {KITFilterMode::packed, std::nullopt, txt("TXT_PACKED"), filterWord + cap("TXT_PACKED")},
        {KITFilterMode::unPacked, std::nullopt, txt("TXT_NOT_PACKED_FILTER"),
         filterWord + cap("TXT_NOT_PACKED_FILTER")},
        {KITFilterMode::noWeight, std::nullopt, cap("TXT_NO_WEIGHT"), filterWord + cap("TXT_NO_WEIGHT")},
        {KITFilterMode::search, "abc", cap("TXT_SEARCH") + ": abc", cap("TXT_SEARCH") + ": abc"},
        {KITFilterMode::search, "", cap("TXT_SEARCH"), cap("TXT_SEARCH")},
        {KITFilterMode::search, std::nullopt, cap("TXT_SEARCH"), cap("TXT_SEARCH")},
    };
    // The English texts as a user reads them.
    EXPECT_EQ(cases[4].regular, "Filter: Not Packed");
    EXPECT_EQ(cases[4].compact, "not packed");
    EXPECT_EQ(cases[6].compact, "Search Items: abc");
    // One plan list serves all filters, the packed ones too: the title follows the filter and the
    // width, not the display mode.
    auto screen = push(tripList(1));
    auto button = screen->filterButton();
    for (const Case& c : cases) {
        for (SizeClass width : {SizeClass::compact, SizeClass::regular}) {
            SCOPED_TRACE(c.regular + (width == SizeClass::regular ? " regular" : " compact"));
            stage.host.setSizeClasses(width, SizeClass::regular);
            // Both fields are written in each round, since a search text left from an earlier case
            // would otherwise carry over. updateToolbar is enough to refresh the button; the table
            // plays no part.
            fieldsOf(*screen).filterMode = c.filter;
            fieldsOf(*screen).searchString = c.search;
            screen->updateToolbar();
            EXPECT_EQ(button->currentTitle(), width == SizeClass::regular ? c.regular : c.compact);
            // The frame is kept 38 wider than what the button asks for: a fitting width of 60 has
            // to give a frame of 98.
            EXPECT_DOUBLE_EQ(button->frame().width(), button->sizeThatFits(button->frame().size).width + 38);
        }
    }
    // A longer title makes a wider button.
    fieldsOf(*screen).searchString = "a much longer search";
    // The filter is still the search of the last case, so the two updates differ in the text
    // alone. Going from the long text to the short one also checks that the button shrinks again
    // and does not just grow.
    screen->updateToolbar();
    const double wide = button->frame().width();
    fieldsOf(*screen).searchString = "a";
    screen->updateToolbar();
    EXPECT_LT(button->frame().width(), wide);

    // The button's own set-up: the icon, the insets, the hint.
    EXPECT_TRUE(button->image());
    // The icon moves 8 to the left while the content moves 8 to the right; the two insets belong
    // together and change together.
    EXPECT_EQ(button->imageEdgeInsets(), (plat::ui::EdgeInsets{0, -8, 0, 0}));
    EXPECT_EQ(button->contentEdgeInsets(), (plat::ui::EdgeInsets{0, 8, 0, 0}));
    EXPECT_EQ(button->contentHorizontalAlignment(), plat::ui::ContentHorizontalAlignment::leading);
    EXPECT_EQ(button->accessibilityHint(), txt("TXT_TAP_TO_CHANGE_FILTER"));
    // Title insets widen and heighten its intrinsic size.
    const plat::ui::Size before = button->intrinsicContentSize();
    // The insets are top 2, left 3, bottom 4, right 5. The width has to gain left and right, 3 + 5
    // = 8, and the height top and bottom, 2 + 4 = 6.
    button->setTitleEdgeInsets({2, 3, 4, 5});
    EXPECT_DOUBLE_EQ(button->intrinsicContentSize().width, button->sizeThatFits({}).width + 8);
    EXPECT_DOUBLE_EQ(button->intrinsicContentSize().height, button->sizeThatFits({}).height + 6);
    EXPECT_GT(button->intrinsicContentSize().width, before.width);
}

TEST_F(ToolbarTest, ASizeClassChangeRebuildsTheToolbarAtOnce) {
    stage.host.setSizeClasses(SizeClass::regular, SizeClass::regular);
    auto l = tripList(1);
    // Stored before the push, because the screen takes up its remembered filter when it is made.
    // The key is the prefix with the mode's name followed by the list's uuid.
    defaults().setInteger(static_cast<int>(KITFilterMode::selected), "KITLastFilter_plan_" + *l->uuid());
    auto screen = push(l);
    ASSERT_EQ(screen->state().filterMode(), KITFilterMode::selected);
    EXPECT_EQ(screen->filterButton()->currentTitle(), "Filter: Planned");
    EXPECT_EQ(toolbar(*screen), (Names{"filter", "flex", "toolbar_new_item"}));
    // Taken after the push, whose own reloads do not count. The comparison at the end then shows
    // whether the size class change caused one.
    const int reloads = screen->reloads;
    // Nothing is advanced or refreshed by hand after this, so the change itself has to bring the
    // new title and items.
    stage.host.setSizeClasses(SizeClass::compact, SizeClass::regular);
    EXPECT_EQ(screen->filterButton()->currentTitle(), "Planned");
    EXPECT_EQ(toolbar(*screen), (Names{"filter", "flex", "toolbar_add"}));
    EXPECT_EQ(screen->reloads, reloads);  // the toolbar alone, no rebuild of the table
}

// The compact and the regular width offer different items for the same action, so both are tapped.
TEST_F(ToolbarTest, TheAddItemsOpenTheNewItemEditor) {
    for (SizeClass width : {SizeClass::compact, SizeClass::regular}) {
        stage.host.setSizeClasses(width, SizeClass::regular);
        auto screen = push(tripList(1));
        ASSERT_TRUE(stage.host.tapBarItem(width == SizeClass::regular ? "toolbar_new_item" : "toolbar_add"));
        stage.host.settle();
        // The editor may be the top controller itself or stand inside a navigation controller
        // presented by the screen; either way counts as opened.
        EXPECT_TRUE(std::dynamic_pointer_cast<KITEntryViewController>(stage.host.topController()) ||
                    (screen->presentedViewController() &&
                     std::dynamic_pointer_cast<plat::ui::NavigationController>(screen->presentedViewController())));
        // Closed without animation and settled before the pop, so the next round does not start
        // under a presented editor.
        screen->dismiss(false);
        stage.host.settle();
        pop();
    }
    auto screen = push(tripList(1));
    // Both items are asked for directly, though the regular width left by the loop shows just one
    // of them in the toolbar.
    EXPECT_EQ(screen->addBarButtonItem()->accessibilityHint(), txt("TXT_CREATE_NEW_ITEM"));
    EXPECT_EQ(screen->addItemBarButtonItem()->title(), txt("TXT_NEW_ITEM"));
}

TEST_F(ToolbarTest, TheSheetsOfEachModeMarkTheFilterInForce) {
    auto l = tripList(0);
    auto screen = push(l);
    openFilterSheet(*screen);
    // The order matters to the checks below, which pick by position: 0 is "no filter", 2 "not
    // packed", 4 the search. The mark follows whichever spelling, stored or capitalized, the sheet
    // uses for that choice.
    EXPECT_EQ(sheetTitles(), (Names{txt("TXT_NO_FILTER") + kCheck, cap("TXT_PACKED"), txt("TXT_NOT_PACKED_FILTER"),
                                    txt("TXT_NO_WEIGHT"), txt("TXT_SEARCH"), txt("TXT_CANCEL")}));
    choose(txt("TXT_CANCEL"));
    // No reload is needed: the sheet looks up the filter in force when it opens.
    fieldsOf(*screen).filterMode = KITFilterMode::unPacked;
    openFilterSheet(*screen);
    EXPECT_EQ(sheetTitles()[2], txt("TXT_NOT_PACKED_FILTER") + kCheck);
    EXPECT_EQ(sheetTitles()[0], txt("TXT_NO_FILTER"));
    choose(txt("TXT_CANCEL"));
    EXPECT_EQ(screen->state().filterMode(), KITFilterMode::unPacked);  // cancel changes nothing
    pop();

    // The list reopens in the mode it remembers, so setting it to 1 before the push brings the
    // same list up in plan mode with that mode's choices.
    l->setLastDisplayMode(1);
    screen = push(l);
    fieldsOf(*screen).filterMode = KITFilterMode::notSelected;
    openFilterSheet(*screen);
    EXPECT_EQ(sheetTitles(), (Names{txt("TXT_NO_FILTER"), cap("TXT_PLANNED"), cap("TXT_NOT_PLANNED") + kCheck,
                                    txt("TXT_NO_WEIGHT"), txt("TXT_SEARCH"), txt("TXT_CANCEL")}));
    choose(cap("TXT_PLANNED"));
    EXPECT_EQ(screen->state().filterMode(), KITFilterMode::selected);
    // The planned items are visible without a tap on a header, so choosing a filter has opened the
    // groups. The hammer is missing because the list does not plan it.
    EXPECT_EQ(itemNames(*screen), (Names{"Shirt", "Socks"}));
    pop();
}

// A popover needs an anchor. Each sheet has to name the bar item it was opened from, or it would
// have no place to point at.
TEST_F(ToolbarTest, InRegularWidthTheSheetsArePopoversAtTheirBarItems) {
    stage.host.setSizeClasses(SizeClass::regular, SizeClass::regular);
    auto screen = push(nullptr);
    openFilterSheet(*screen);
    auto popover = stage.host.visibleAlert()->popoverPresentationController();
    ASSERT_TRUE(popover);
    EXPECT_EQ(popover->barButtonItem(), screen->filterItem());
    choose(txt("TXT_CANCEL"));
    ASSERT_TRUE(stage.host.tapBarItem("sort_inventory"));
    stage.host.advance(1);
    ASSERT_TRUE(stage.host.visibleAlert());
    popover = stage.host.visibleAlert()->popoverPresentationController();
    ASSERT_TRUE(popover);
    EXPECT_EQ(popover->barButtonItem(), screen->sortInventoryListButton());
}

TEST_F(ToolbarTest, APackFilterIsRememberedPerListAndModeAndRemovedOnlyByRemoveFilter) {
    auto l = tripList(0);
    // The mode is part of the key, so a list can remember one filter for packing and another for
    // planning.
    const std::string packKey = "KITLastFilter_pack_" + *l->uuid();
    const std::string planKey = "KITLastFilter_plan_" + *l->uuid();
    auto screen = push(l);
    openFilterSheet(*screen);
    choose(txt("TXT_NO_FILTER") + kCheck);
    // Presence is checked apart from the value, because 0 is itself the number stored for "no
    // filter". A key holding 0 and a missing key are different states here: the first is a choice,
    // the second is none.
    ASSERT_TRUE(defaults().hasObjectForKey(packKey));
    EXPECT_EQ(defaults().integerForKey(packKey), 0);
    EXPECT_FALSE(defaults().hasObjectForKey(planKey));

    openFilterSheet(*screen);
    choose(cap("TXT_PACKED"));
    // 3 is the number of the packed filter and 4, used further down, that of the unpacked one.
    // These numbers live in the stored defaults, so changing them would give remembered filters
    // another meaning.
    EXPECT_EQ(defaults().integerForKey(packKey), 3);
    EXPECT_EQ(itemNames(*screen), (Names{"Shirt"}));
    EXPECT_EQ(screen->filterButton()->currentTitle(), txt("TXT_PACKED"));
    // The marker stands for the list header among the groups. A chosen filter closes it, so the
    // matches come up first.
    EXPECT_TRUE(screen->state().collapsedGroups().count(Group::listHeaderMarker()));
    pop();

    // Reopened: the filter is back, the list header closed above the filtered groups.
    screen = push(l);
    EXPECT_EQ(screen->state().filterMode(), KITFilterMode::packed);
    EXPECT_EQ(itemNames(*screen), (Names{"Shirt"}));
    pop();

    // "No filter" is remembered as 0 and reopens as no filter.
    screen = push(l);
    openFilterSheet(*screen);
    // The title has no check mark this time, since the packed filter is the one in force.
    choose(txt("TXT_NO_FILTER"));
    pop();
    screen = push(l);
    EXPECT_EQ(screen->state().filterMode(), KITFilterMode::all);
    EXPECT_EQ(defaults().integerForKey(packKey), 0);

    // Remove filter deletes the key; it shows when a filter leaves nothing.
    openFilterSheet(*screen);
    choose(txt("TXT_NO_WEIGHT"));
    fieldsOf(*screen).filterMode = KITFilterMode::noWeight;
    // Both planned items get a weight, so the "no weight" filter matches nothing and the button to
    // remove it appears. The hammer needs none: it is not on the list.
    shirt->setWeight(100);
    socks->setWeight(50);
    screen->reloadTableData();
    ASSERT_FALSE(screen->removeFilterButton()->isHidden());
    ASSERT_TRUE(stage.host.tap(screen->removeFilterButton()));
    EXPECT_EQ(screen->state().filterMode(), KITFilterMode::all);
    // Here lies the difference from choosing "no filter" on the sheet: that stores 0, while this
    // button deletes the entry.
    EXPECT_FALSE(defaults().hasObjectForKey(packKey));
    EXPECT_EQ(screen->filterButton()->currentTitle(), txt("TXT_NO_FILTER"));
}

TEST_F(ToolbarTest, StoredValuesThatAreNoChoosableFilterChangeNothing) {
    auto l = tripList(0);
    const std::string key = "KITLastFilter_pack_" + *l->uuid();
    // Three numbers that no sheet choice stores, then two values of the wrong type. The string "3"
    // is the telling one: as a number it would be the packed filter, so it must not be converted.
    for (const plat::rt::PropertyValue& stored :
         {plat::rt::PropertyValue(9), plat::rt::PropertyValue(-1), plat::rt::PropertyValue(6),
          plat::rt::PropertyValue(std::string("3")), plat::rt::PropertyValue(2.5)}) {
        defaults().setObject(stored, key);
        // The screen is made but not pushed, which shows that the stored filter is read at
        // creation and not at the first showing.
        auto screen = screenFor(l);
        EXPECT_EQ(screen->state().filterMode(), KITFilterMode::all);
        EXPECT_FALSE(screen->state().collapsedGroups().count(Group::listHeaderMarker()));
        EXPECT_TRUE(defaults().hasObjectForKey(key));  // nothing stored is lost
    }
    // A valid one restores and closes the list header.
    defaults().setInteger(4, key);
    auto screen = screenFor(l);
    EXPECT_EQ(screen->state().filterMode(), KITFilterMode::unPacked);
    EXPECT_TRUE(screen->state().collapsedGroups().count(Group::listHeaderMarker()));
    // A list without a uuid uses the bare prefix.
    auto bare = list("Bare", 1);
    // With no uuid to append, the key ends at the underscore, and the 1 stored there comes back as
    // the planned filter.
    bare->setUuid(std::nullopt);
    defaults().setInteger(1, "KITLastFilter_plan_");
    EXPECT_EQ(screenFor(bare)->state().filterMode(), KITFilterMode::selected);
}

// The inventory belongs to no list, so there is nothing to remember a filter under. Its sheet also
// carries an entry that is no filter: the list infos toggle, which changes a setting.
TEST_F(ToolbarTest, TheInventorySheetOffersItsFourChoicesAndRemembersNothing) {
    auto screen = push(nullptr);
    openFilterSheet(*screen);
    EXPECT_EQ(sheetTitles(), (Names{txt("TXT_NO_FILTER") + kCheck, txt("TXT_NO_WEIGHT"), txt("TXT_SHOW_PACKLIST_INFOS"),
                                    txt("TXT_SEARCH"), txt("TXT_CANCEL")}));
    // The toggle flips the setting between 0 and 1 and its own title between show and hide, and
    // leaves the filter in force alone.
    choose(txt("TXT_SHOW_PACKLIST_INFOS"));
    EXPECT_EQ(SettingsManager::shared().inventoryPacklistInfoMode(), 1);
    EXPECT_EQ(screen->state().filterMode(), KITFilterMode::all);
    openFilterSheet(*screen);
    EXPECT_EQ(sheetTitles()[2], txt("TXT_HIDE_PACKLIST_INFOS"));  // never marked
    choose(txt("TXT_NO_WEIGHT"));
    EXPECT_EQ(screen->state().filterMode(), KITFilterMode::noWeight);
    openFilterSheet(*screen);
    EXPECT_EQ(sheetTitles()[1], txt("TXT_NO_WEIGHT") + kCheck);
    EXPECT_EQ(sheetTitles()[2], txt("TXT_HIDE_PACKLIST_INFOS"));
    choose(txt("TXT_HIDE_PACKLIST_INFOS"));
    EXPECT_EQ(SettingsManager::shared().inventoryPacklistInfoMode(), 0);
    EXPECT_EQ(screen->state().filterMode(), KITFilterMode::noWeight);  // the toggle keeps the filter
    // These bare prefixes are the keys that a missing uuid would lead to, so both are looked at.
    EXPECT_FALSE(defaults().hasObjectForKey("KITLastFilter_pack_"));
    EXPECT_FALSE(defaults().hasObjectForKey("KITLastFilter_plan_"));
    pop();
    // The screen before was left with the "no weight" filter, so a new one starting without a
    // filter shows that nothing was carried over.
    EXPECT_EQ(push(nullptr)->state().filterMode(), KITFilterMode::all);
}

TEST_F(ToolbarTest, ASearchFindsItemsAndCancelReturnsToTheFilterBefore) {
    auto l = tripList(0);
    const std::string key = "KITLastFilter_pack_" + *l->uuid();
    auto screen = push(l);
    openFilterSheet(*screen);
    choose(cap("TXT_PACKED"));
    openFilterSheet(*screen);
    choose(txt("TXT_SEARCH"));
    EXPECT_EQ(screen->state().filterMode(), KITFilterMode::search);
    // The filter to return to is kept in the screen's state while the stored one stays untouched;
    // cancelling below brings back the packed filter.
    EXPECT_EQ(fieldsOf(*screen).lastFilterModeBeforeSearch, KITFilterMode::packed);
    EXPECT_EQ(defaults().integerForKey(key), 3);  // a search is not remembered
    auto bar = screen->searchBar();
    // The keyboard came with the search bar, which took the typing.
    EXPECT_TRUE(bar->searchTextField()->isFirstResponder());
    // Both items while nothing is typed; typing narrows them.
    EXPECT_EQ(itemNames(*screen), (Names{"Shirt", "Socks"}));
    ASSERT_TRUE(stage.host.typeText(bar->searchTextField(), "so"));
    // The typed text reaches the table a little later, so time has to pass before the rows are
    // compared.
    stage.host.advance(0.1);
    EXPECT_EQ(itemNames(*screen), (Names{"Socks"}));
    EXPECT_EQ(screen->filterButton()->currentTitle(), cap("TXT_SEARCH") + ": so");

    ASSERT_TRUE(bar->showsCancelButton());
    ASSERT_TRUE(stage.host.tap(bar->cancelButton()));
    stage.host.settle();
    // Cancelling has to undo several things together: the filter, the search text, the text in the
    // bar and the keyboard, which neither the bar's field nor the fake text field may hold on to.
    EXPECT_EQ(screen->state().filterMode(), KITFilterMode::packed);
    EXPECT_FALSE(screen->state().searchString());
    EXPECT_EQ(bar->text(), "");
    EXPECT_FALSE(bar->searchTextField()->isFirstResponder());
    EXPECT_FALSE(screen->fakeTextField()->isFirstResponder());
    EXPECT_EQ(itemNames(*screen), (Names{"Shirt"}));

    // Another filter remembered meanwhile wins over the one before the search.
    openFilterSheet(*screen);
    choose(txt("TXT_SEARCH"));
    // Written behind the screen's back while the search runs. Packed is the filter before the
    // search and unpacked the stored one, so the rows tell which of them won: Socks and not Shirt.
    defaults().setInteger(static_cast<int>(KITFilterMode::unPacked), key);
    ASSERT_TRUE(stage.host.tap(bar->cancelButton()));
    stage.host.settle();
    EXPECT_EQ(screen->state().filterMode(), KITFilterMode::unPacked);
    EXPECT_EQ(itemNames(*screen), (Names{"Socks"}));

    // The search key takes the keyboard away and keeps the search: the sheet marks it.
    openFilterSheet(*screen);
    choose(txt("TXT_SEARCH"));
    // The line break stands for the search key. The text before it still narrows the rows, to the
    // shirt.
    ASSERT_TRUE(stage.host.typeText(bar->searchTextField(), "sh\n"));
    stage.host.advance(0.1);
    EXPECT_FALSE(bar->searchTextField()->isFirstResponder());
    EXPECT_EQ(itemNames(*screen), (Names{"Shirt"}));
    openFilterSheet(*screen);
    EXPECT_EQ(sheetTitles()[4], txt("TXT_SEARCH") + kCheck);
    EXPECT_EQ(sheetTitles()[0], txt("TXT_NO_FILTER"));
    choose(txt("TXT_NO_FILTER"));
    // Leaving the search through the sheet must clear its text too, or the next search would start
    // with the old one.
    EXPECT_FALSE(screen->state().searchString());
    EXPECT_EQ(itemNames(*screen).size(), 0u);  // no filter: the groups closed again
}

TEST_F(ToolbarTest, RemoveFilterDuringASearchEndsItFirst) {
    auto l = tripList(0);
    const std::string key = "KITLastFilter_pack_" + *l->uuid();
    auto screen = push(l);
    openFilterSheet(*screen);
    // Stores the unpacked filter under the key, so its absence at the end is the button's doing.
    choose(txt("TXT_NOT_PACKED_FILTER"));
    openFilterSheet(*screen);
    choose(txt("TXT_SEARCH"));
    // Searching again keeps the filter the search returns to.
    ASSERT_TRUE(stage.host.typeText(screen->searchBar()->searchTextField(), "\n"));
    openFilterSheet(*screen);
    // The search is chosen while it is already in force. Were the current filter noted again at
    // this point, the search would be its own predecessor and cancelling could not leave it.
    choose(txt("TXT_SEARCH") + kCheck);
    EXPECT_EQ(fieldsOf(*screen).lastFilterModeBeforeSearch, KITFilterMode::unPacked);
    // A text that no item contains: the empty result is what brings up the button to remove the
    // filter.
    ASSERT_TRUE(stage.host.typeText(screen->searchBar()->searchTextField(), "zzz"));
    stage.host.advance(0.1);
    ASSERT_FALSE(screen->removeFilterButton()->isHidden());
    ASSERT_TRUE(stage.host.tap(screen->removeFilterButton()));
    stage.host.settle();
    // No filter, rather than the unpacked one before the search: the button ends the search and
    // then removes the filter that this brings back.
    EXPECT_EQ(screen->state().filterMode(), KITFilterMode::all);
    EXPECT_FALSE(defaults().hasObjectForKey(key));
    EXPECT_FALSE(screen->state().searchString());
    EXPECT_FALSE(screen->searchBar()->searchTextField()->isFirstResponder());
    EXPECT_FALSE(screen->fakeTextField()->isFirstResponder());
    EXPECT_EQ(itemNames(*screen).size(), 0u);  // no filter: the groups closed again
    EXPECT_TRUE(screen->removeFilterButton()->isHidden());
}

// Adds a storage location, so that grouping by location has a group to show. Just the hammer lies
// in it; the shirt and the socks have none.
class SortSheetTest : public ToolbarTest {
protected:
    SortSheetTest() {
        auto shelf = ctx()->insert<KITStorageLocation>();
        shelf->setName("Shelf");
        shelf->setUuid("loc-shelf");
        shelf->setSortOrder(0);
        shelf->setShouldBeSaved(true);
        hammer->setStorageLocation(shelf);
        save();
    }
    // While the table is editing, Done stands in the sort button's place: only code opens the sheet.
    void openSortSheet(KITPackViewController* byCode = nullptr) {
        if (byCode)
            byCode->showSortActionSheet();
        else
            ASSERT_TRUE(stage.host.tapBarItem("sort_inventory"));
        stage.host.advance(1);
        ASSERT_TRUE(stage.host.visibleAlert());
        EXPECT_EQ(stage.host.visibleAlert()->alertTitle(), txt("TXT_SORT_INVENTORYLIST"));
    }
    // Writes five yes-or-no marks as one short text, so a failure shows them all at once. Capitals
    // are for categories, small letters for storage locations, O for only items: "-Ac--" means
    // categories alphabetical, locations in custom order.
    static std::string sortNames(bool catCustom, bool catAlpha, bool locCustom, bool locAlpha, bool only) {
        return std::string(catCustom ? "C" : "-") + (catAlpha ? "A" : "-") + (locCustom ? "c" : "-") +
               (locAlpha ? "a" : "-") + (only ? "O" : "-");
    }
    std::string marks() {
        auto titles = sheetTitles();
        EXPECT_EQ(titles.size(), 6u);
        EXPECT_EQ(titles.back(), txt("TXT_CANCEL"));
        // A title has to be longer than the mark and end with it. The positions 0 to 4 follow the
        // sheet's order, with cancel at 5 left out.
        auto m = [&](int i) { return titles[i].size() > kCheck.size() && titles[i].ends_with(kCheck); };
        return sortNames(m(0), m(1), m(2), m(3), m(4));
    }
    // The group headers' groups, in the table's order.
    static std::vector<Group> headers(KITPackViewController& screen) {
        std::vector<Group> out;
        // Starts at 1 because section 0 holds the list header and no group. In the others the
        // first row is the group's header; a section whose first row has no group is passed over.
        for (std::size_t s = 1; s < screen.tableSections.size(); ++s) {
            const KITRowArray* rows = screen.tableSections[s]->rows();
            const auto* row = std::any_cast<KITDictionaryRef>(&rows->front());
            if (const Group* g = (*row)->get<Group>(ZRBaseTableViewKeyGroup)) out.push_back(*g);
        }
        return out;
    }
};

// Categories and locations each have their own sort mode, and each shows its mark at the same
// time, whichever of them groups the table now.
TEST_F(SortSheetTest, MarksFollowTheSettingsAloneAndOnlyItemsOpensTheAllItemsGroup) {
    auto& settings = SettingsManager::shared();
    settings.setCategorySortingMode(1);
    settings.setStorageLocationSortingMode(0);
    auto screen = push(nullptr);
    openSortSheet();
    EXPECT_EQ(sheetTitles()[1], txt("TXT_CATEGORY_ALPHABETICALLY") + kCheck);
    EXPECT_EQ(marks(), "-Ac--");
    choose(txt("TXT_ONLY_ITEMS"));
    EXPECT_EQ(settings.inventoryListGroupMode(), KITInventoryListGroupMode::onlyItems);
    // The group of all items has no category or location behind it, so it is built from the screen
    // state's own placeholder. It opens by itself, or the user would see one closed header.
    EXPECT_EQ(screen->state().expandedGroups(), GroupSet{Group(screen->state().allItemsDummy())});
    // One alphabetical run across the categories: the hammer comes before the clothes.
    EXPECT_EQ(itemNames(*screen), (Names{"Hammer", "Shirt", "Socks"}));
    EXPECT_EQ(settings.categorySortingMode(), 1);
    EXPECT_EQ(settings.storageLocationSortingMode(), 0);
    openSortSheet();
    EXPECT_EQ(marks(), "-Ac-O");
    choose(txt("TXT_CANCEL"));
}

TEST_F(SortSheetTest, CustomOrderEditsUntilDoneAndAlphabeticalClosesEveryGroup) {
    auto& settings = SettingsManager::shared();
    // Starts alphabetical, so that choosing the custom order has something to change.
    settings.setCategorySortingMode(1);
    tools->setSortOrder(-1);  // in its own order the tools come first
    save();
    auto screen = push(nullptr);
    EXPECT_EQ(headers(*screen), (std::vector<Group>{Group(clothes), Group(tools)}));
    // Opened so that the empty set after the choice proves the groups were closed. In the custom
    // order the rows to drag are the groups themselves.
    fieldsOf(*screen).expandedGroups.insert(Group(clothes));
    screen->reloadTableData();

    openSortSheet();
    choose(txt("TXT_CATEGORY_CUSTOM"));
    EXPECT_EQ(settings.categorySortingMode(), 0);
    EXPECT_EQ(settings.inventoryListGroupMode(), KITInventoryListGroupMode::categories);
    EXPECT_TRUE(screen->state().expandedGroups().empty());
    EXPECT_EQ(headers(*screen), (std::vector<Group>{Group(tools), Group(clothes)}));
    auto table = screen->tableView();
    EXPECT_TRUE(table->isEditing());
    EXPECT_EQ(screen->navigationItem()->rightBarButtonItem(), screen->doneButton());
    // Section 1, row 0 is the header of the first group, here the tools.
    EXPECT_TRUE(screen->canMoveRow(*table, {1, 0}));  // the group rows show their drag handles

    // Choosing a custom order again while editing only re-sorts.
    EXPECT_FALSE(stage.host.tapBarItem("sort_inventory"));
    // Opened by code, as the tap just before finds no sort button. The location order is already
    // marked, yet choosing it still switches the grouping to storage locations.
    openSortSheet(screen.get());
    choose(txt("TXT_STORAGELOCATION_CUSTOM") + kCheck);
    EXPECT_TRUE(table->isEditing());
    EXPECT_EQ(settings.inventoryListGroupMode(), KITInventoryListGroupMode::storageLocations);

    // Done has to end the editing without a rebuild, so the count is taken right before the tap.
    const int reloads = screen->reloads;
    ASSERT_TRUE(stage.host.tapBarItem(screen->doneButton()));
    stage.host.settle();
    EXPECT_FALSE(table->isEditing());
    EXPECT_EQ(screen->navigationItem()->rightBarButtonItem(), screen->sortInventoryListButton());
    EXPECT_EQ(screen->reloads, reloads);  // the model is not rebuilt

    openSortSheet();
    choose(txt("TXT_CATEGORY_CUSTOM") + kCheck);
    // Both groups are opened by hand, so the closing that the alphabetical choice brings can be
    // seen.
    fieldsOf(*screen).expandedGroups = {Group(clothes), Group(tools)};
    openSortSheet(screen.get());
    EXPECT_EQ(marks(), "C-c--");
    choose(txt("TXT_CATEGORY_ALPHABETICALLY"));
    EXPECT_TRUE(screen->state().expandedGroups().empty());
    EXPECT_EQ(settings.categorySortingMode(), 1);
    EXPECT_EQ(headers(*screen), (std::vector<Group>{Group(clothes), Group(tools)}));
    EXPECT_TRUE(table->isEditing());  // alphabetical leaves the editing mode as it is
}

// The switch comes in two halves: the table fades out in the old mode, then the mode changes while
// it is invisible and it fades in again. The checks stand at the start, at 0.2 and at 0.4.
TEST_F(ToolbarTest, TheModeButtonFadesAndKeepsAGroupThePackModeCannotShow) {
    auto l = tripList(1);
    auto screen = push(l);
    ASSERT_EQ(screen->state().displayMode(), KITDisplayMode::plan);
    // The tools have no planned item: pack mode does not show them.
    fieldsOf(*screen).expandedGroups = {Group(tools)};
    screen->reloadTableData();
    auto table = screen->tableView();
    // Scrolled down first, so the offset of 0 after the switch shows that it returns to the top.
    table->setContentOffset({0, 120});

    ASSERT_TRUE(stage.host.tapBarItem("switch_to_pack"));
    EXPECT_DOUBLE_EQ(table->alpha(), 0);  // fading out
    // The tap alone changes no mode yet; that waits for the end of the fade.
    EXPECT_EQ(screen->state().displayMode(), KITDisplayMode::plan);
    stage.host.advance(0.2);
    EXPECT_EQ(screen->state().displayMode(), KITDisplayMode::pack);
    EXPECT_EQ(l->lastDisplayMode(), 0);
    EXPECT_FALSE(ctx()->hasChanges());  // saved at once
    EXPECT_EQ(screen->state().expandedGroups(), GroupSet{Group::listHeaderMarker()});
    // The tools cannot be open in pack mode, so they are set aside here while the list header
    // opens in their place. Switching back reopens them and clears this field, as the checks below
    // show.
    EXPECT_EQ(fieldsOf(*screen).lastRealGroupInExpandedGroups, Group(tools));
    EXPECT_DOUBLE_EQ(table->contentOffset().y, 0);
    EXPECT_EQ(screen->navigationItem()->title(), txt("TXT_PACKMODE"));
    stage.host.advance(0.2);
    EXPECT_DOUBLE_EQ(table->alpha(), 1);

    ASSERT_TRUE(stage.host.tapBarItem("switch_to_plan"));
    stage.host.advance(0.4);
    EXPECT_EQ(screen->state().displayMode(), KITDisplayMode::plan);
    EXPECT_EQ(screen->state().expandedGroups(), GroupSet{Group(tools)});
    EXPECT_FALSE(fieldsOf(*screen).lastRealGroupInExpandedGroups);
    EXPECT_EQ(itemNames(*screen), (Names{"Hammer"}));
    EXPECT_EQ(rightButtonId(*screen), "switch_to_pack");
}

TEST_F(ToolbarTest, APlanSearchGoesOnInPackModeUnlessPackModeRemembersAFilter) {
    auto l = tripList(1);
    auto screen = push(l);
    openFilterSheet(*screen);
    // Stores the planned filter for plan mode. The second half of the test relies on it when it
    // switches back to plan mode.
    choose(cap("TXT_PLANNED"));
    openFilterSheet(*screen);
    choose(txt("TXT_SEARCH"));
    ASSERT_TRUE(stage.host.typeText(screen->searchBar()->searchTextField(), "s"));
    stage.host.advance(0.1);
    ASSERT_TRUE(stage.host.tapBarItem("switch_to_pack"));
    stage.host.advance(0.4);
    EXPECT_EQ(screen->state().displayMode(), KITDisplayMode::pack);
    // Pack mode has nothing stored for this list, so the search, its text and the keyboard all go
    // along. "s" matches both the shirt and the socks.
    EXPECT_EQ(screen->state().filterMode(), KITFilterMode::search);
    EXPECT_EQ(screen->state().searchString(), "s");
    EXPECT_TRUE(screen->searchBar()->searchTextField()->isFirstResponder());
    EXPECT_EQ(itemNames(*screen), (Names{"Shirt", "Socks"}));
    // Cancelled in pack mode: no filter, not the plan filter before the search.
    ASSERT_TRUE(stage.host.tap(screen->searchBar()->cancelButton()));
    stage.host.settle();
    // The filter before the search was plan mode's planned filter, which pack mode's sheet does
    // not offer, so it is not brought back here.
    EXPECT_EQ(screen->state().filterMode(), KITFilterMode::all);

    // With a filter remembered for pack mode, the switch applies it: the search ends and its text
    // narrows nothing any more.
    defaults().setInteger(static_cast<int>(KITFilterMode::packed), "KITLastFilter_pack_" + *l->uuid());
    ASSERT_TRUE(stage.host.tapBarItem("switch_to_plan"));
    stage.host.advance(0.4);
    EXPECT_EQ(screen->state().filterMode(), KITFilterMode::selected);  // plan mode's own
    openFilterSheet(*screen);
    choose(txt("TXT_SEARCH"));
    // "so" fits the socks alone, while the packed filter fits the shirt alone. The Shirt in the
    // final check therefore proves both that the filter applies and that the search text is gone.
    ASSERT_TRUE(stage.host.typeText(screen->searchBar()->searchTextField(), "so"));
    stage.host.advance(0.1);
    screen->tableView()->setContentOffset({0, 80});
    ASSERT_TRUE(stage.host.tapBarItem("switch_to_pack"));
    stage.host.advance(0.4);
    EXPECT_EQ(screen->state().filterMode(), KITFilterMode::packed);
    EXPECT_FALSE(screen->state().searchString());
    EXPECT_FALSE(screen->searchBar()->searchTextField()->isFirstResponder());
    EXPECT_FALSE(screen->fakeTextField()->isFirstResponder());
    EXPECT_EQ(itemNames(*screen), (Names{"Shirt"}));
    EXPECT_DOUBLE_EQ(screen->tableView()->contentOffset().y, 0);
}

TEST_F(ToolbarTest, AScreenReleasedDuringTheFadeDoesNothing) {
    auto l = tripList(1);
    // The weak pointer watches the screen without keeping it alive. The list is held outside the
    // block, so it can still be asked after the screen is gone.
    std::weak_ptr<CountingPackScreen> weak;
    {
        auto screen = push(l);
        weak = screen;
        ASSERT_TRUE(stage.host.tapBarItem("switch_to_pack"));
        // Popped in the middle of the fade. The test's own reference goes with the end of the
        // block, and the navigation's with the settled pop.
        pop();
    }
    stage.host.settle();
    // Proves that the pending fade holds no reference to the screen. If it did, the check after it
    // would not test a released one.
    ASSERT_TRUE(weak.expired());
    stage.host.advance(0.4);
    // Time has run past the whole fade, and the list still remembers plan mode: the second half of
    // the switch neither ran nor wrote to the list.
    EXPECT_EQ(l->lastDisplayMode(), 1);
}

}  // namespace
