// The pack screen's header rows on a stage with a store: the arrow by open state, the swipe buttons
// and accessibility actions of group rows and of the list header, the selection count in the title,
// the status line, a reused cell, and the group-wide actions: pack or plan all of a group, select all
// of the inventory's groups (also under Turkish case rules) and the rename typed into a header.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "model/entry_amount.h"
#include "model/list_packing.h"
#include "model/shared_utils.h"
#include "pack/category_header_cell.h"
#include "pack/entry_row_configurators.h"
#include "pack/header_row_configurator.h"
#include "pack/pack_row_keys.h"
#include "pack/table_support.h"
#include "platform/runtime/user_defaults.h"
#include "platform/text/environment.h"
#include "platform/text/text.h"
#include "platform/ui/alert_controller.h"
#include "platform/ui/cell_registry.h"
#include "platform/ui/color_catalog.h"
#include "platform/ui/image.h"
#include "platform/ui/swipe_button.h"
#include "platform/ui/table_view.h"
#include "support/foundation/recording_extension_services.h"
#include "support/pack/pack_screen_fixture.h"

namespace {

using pack_test::PackScreenTest;
using plat::ui::IndexPath;
using Keys = std::vector<std::string>;
using HeaderCell = std::shared_ptr<KITCategoryHeaderTableCell>;

// Default that must read true once the fully-packed hint has been shown and dismissed; the full
// swipe test checks it after tapping OK.
constexpr const char* kFullyPackedShown = "KITItemFullyPackedInfoShown";

// Two ways to get at a header cell: newCell() with configure() runs just the configurator on a
// cell the table does not own, which suits tables of cases, while shownHeader() fetches the cell
// of a real row, which swipes, taps and reloads need. Tests change the screen's state directly
// through fieldsOf() and must then configure or reload again to see the effect.
class HeaderRowsTest : public PackScreenTest {
protected:
    // The settings and the user defaults are shared by the whole process, so the values the header
    // rows depend on are set before each test and do not rely on what an earlier one left behind.
    HeaderRowsTest() {
        // A fixed clock makes edit dates comparable. It stands still until a test moves it, so a
        // test that expects a new date must call setNow() again.
        plat::text::Environment::setNow(1'780'000'000);
        plat::rt::UserDefaults::standard().setBool(true, kPackCountModeHintShownKey);
        auto& settings = SettingsManager::shared();
        settings.setPackGroupMode(0);
        settings.setPackGroupExpandMode(0);
        settings.setPlanGroupMode(KITPlanGroupMode::categories);
        settings.setInventoryListGroupMode(KITInventoryListGroupMode::categories);
        // newCell() creates its cell by class name through the registry, so the class has to be
        // registered before the first call.
        KITCategoryHeaderTableCell::registerCellClass();
    }
    ~HeaderRowsTest() override {
        // Some tests end with VoiceOver switched on, and one sets a Turkish locale. Both would
        // change the texts and the letter case rules of whatever runs next, so they are undone
        // here. The group modes need no undoing for this fixture, since its constructor sets them
        // again.
        stage.host.setVoiceOverRunning(false);
        plat::text::Environment::reset();
    }

    // Puts an item on a list in the two places that must agree: the list's set of selected entries
    // and the amount row with its counts. Nothing is saved here; the caller does that with save()
    // once its data is complete.
    static void plan(const HolidayListPtr& l, const EntryPtr& e, std::int64_t amount, std::int64_t packed) {
        l->addSelectedEntriesObject(e);
        auto row = findOrCreateEntryAmount(e, l);
        row->setAmount(amount);
        row->setAmountPacked(packed);
        // The packed set holds an item only when its full amount is packed: 2 of 2 goes in, 1 of 3
        // stays out. An amount of 0 with 0 packed would go in as well.
        if (packed >= amount) l->addPackedEntriesObject(e);
    }
    // The intID also serves as the sort order, so locations are ordered as they are numbered. It
    // returns in the header's accessibility identifier too: number 1 gives "storage_1" in the
    // rename test.
    KITStorageLocationPtr location(const std::string& name, std::int64_t intID) {
        auto l = ctx()->insert<KITStorageLocation>();
        l->setName(name);
        l->setIntID(intID);
        l->setSortOrder(intID);
        l->setShouldBeSaved(true);
        return l;
    }
    // The cell the table shows for the row, scrolled into view.
    static HeaderCell shownHeader(KITPackViewController& screen, const IndexPath& at) {
        // The table has a cell only for a row that is laid out on screen, so the scroll and the
        // layout must both come before cellForRow(). The cast gives null when there is no cell or
        // one of another class, which is why callers assert the result before using it.
        auto table = screen.tableView();
        table->scrollToRow(at, plat::ui::TableScrollPosition::none, false);
        table->layoutIfNeeded();
        return std::dynamic_pointer_cast<KITCategoryHeaderTableCell>(table->cellForRow(at));
    }
    static HeaderCell newCell() {
        // The cell is made outside the table, so the table neither recycles nor reconfigures it,
        // and a test can carry it from one screen to the next.
        return std::dynamic_pointer_cast<KITCategoryHeaderTableCell>(plat::ui::CellRegistry::shared().create(
            kCategoryHeaderCellClass, plat::ui::CellStyle::defaultStyle, "header"));
    }
    // Configures `cell` as the header of `group` (none: the list header with all of `groups`).
    static void configure(KITPackViewController& screen, const HeaderCell& cell, const std::optional<Group>& group,
                          const std::vector<Group>& groups = {}) {
        // The index path is fixed: section 0 for the list header and section 1 for a group,
        // wherever the group really stands in the table. That is enough for the configurator, but
        // a swipe needs the real path from headerOf() or listHeaderOf().
        auto row = group ? pack_tables::groupHeaderRow(*group) : pack_tables::listHeaderRow(groups);
        screen.cellConfiguratorForHeader()->configureCell(*screen.tableView(), cell, IndexPath{group ? 1 : 0, 0}, *row);
    }
    static std::string leftTitle(const HeaderCell& cell) {
        // An empty string stands for no left button at all, so comparing with "" checks that the
        // row cannot be swiped from that side.
        return cell->leftButtons().empty() ? "" : cell->leftButtons()[0]->currentTitle();
    }
    static Keys actionNames(const HeaderCell& cell) {
        Keys names;
        // The order is kept, so a comparison with texts() also checks the order in which a screen
        // reader offers the actions.
        for (const auto& a : cell->accessibilityCustomActions()) names.push_back(a.name);
        return names;
    }
    static Keys texts(const Keys& keys) {
        Keys out;
        for (const std::string& k : keys) out.push_back(localizedString(k.c_str()));
        return out;
    }
    // The expected button titles are the capitalized forms of the localized words, not the words
    // as they are stored, so comparing with localizedString() directly could fail on the first
    // letter.
    static std::string all() { return plat::text::capitalized(localizedString("TXT_ALL")); }
    static std::string none() { return plat::text::capitalized(localizedString("TXT_NONE")); }
    static std::set<std::string> names(const std::vector<EntryPtr>& items) {
        // A set makes the comparison independent of order but also swallows duplicates. Where an
        // item must not appear twice, the size of the vector has to be checked as well.
        std::set<std::string> out;
        for (const EntryPtr& e : items) out.insert(e->localizedName().value_or(""));
        return out;
    }

    // Records calls to the extension services for the length of a test. Tests clear the log just
    // before the step they watch, so that calls made while setting up do not count.
    testing_support::InstalledRecordingServices services;
};

// --- What a header row shows ---

TEST_F(HeaderRowsTest, ArrowFollowsFilterModeExpandSettingAndMembership) {
    // The open state comes from a default and two sets of exceptions. With the default closed,
    // being in expandedGroups opens the group; with the default open, by setting or by filter,
    // being in collapsedGroups closes it. In the case "open by setting, closed" the group is in
    // both sets and must come out closed.
    auto clothing = cat("Clothing", 0);
    auto sock = item("Sock", clothing);
    auto l = list("Trip", 0);
    plan(l, sock, 1, 0);
    save();
    const Group g(clothing);

    // Tells which of the screen's two sets, expandedGroups and collapsedGroups, holds the group
    // before the row is configured.
    enum class In { none, expanded, collapsed, both };
    struct Case {
        const char* what;
        KITDisplayMode mode;
        KITFilterMode filter;
        int expandSetting;
        In member;
        // The expected result, checked through both the arrow's image and the suffix of its
        // identifier.
        bool collapsed;
    };
    // clang-format off
    const std::vector<Case> cases = {
        {"closed by default, opened", KITDisplayMode::pack, KITFilterMode::all, 0, In::expanded, false},
        {"closed by default", KITDisplayMode::pack, KITFilterMode::all, 0, In::none, true},
        {"closed by default, marked closed", KITDisplayMode::pack, KITFilterMode::all, 0, In::collapsed, true},
        {"pack mode opens by setting", KITDisplayMode::pack, KITFilterMode::all, 1, In::none, false},
        {"open by setting, closed", KITDisplayMode::pack, KITFilterMode::all, 1, In::both, true},
        {"the setting is pack mode's", KITDisplayMode::plan, KITFilterMode::all, 1, In::none, true},
        {"a search opens", KITDisplayMode::plan, KITFilterMode::search, 0, In::expanded, false},
        {"a search, closed", KITDisplayMode::plan, KITFilterMode::search, 0, In::collapsed, true},
        {"a filter opens", KITDisplayMode::pack, KITFilterMode::unPacked, 0, In::none, false},
    };
    // clang-format on
    auto screen = push(l);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // One screen serves all cases, so every input is set again on each turn, and both sets are
        // emptied before the case fills them. Otherwise the membership of the previous case would
        // decide this one.
        SettingsManager::shared().setPackGroupExpandMode(c.expandSetting);
        fieldsOf(*screen).displayMode = c.mode;
        fieldsOf(*screen).filterMode = c.filter;
        fieldsOf(*screen).expandedGroups.clear();
        fieldsOf(*screen).collapsedGroups.clear();
        if (c.member == In::expanded || c.member == In::both) fieldsOf(*screen).expandedGroups.insert(g);
        if (c.member == In::collapsed || c.member == In::both) fieldsOf(*screen).collapsedGroups.insert(g);
        auto cell = newCell();
        configure(*screen, cell, g);
        // The label's identifier stays the same in both states while the arrow's carries the
        // suffix, so a UI test can find the row by the first and read its state from the second.
        EXPECT_EQ(cell->categoryLabel()->accessibilityIdentifier(), "cat_Clothing");
        EXPECT_EQ(cell->expandCollapseImageView()->accessibilityIdentifier(),
                  std::string("cat_Clothing") + (c.collapsed ? "_collapsed" : "_expanded"));
        EXPECT_EQ(cell->expandCollapseImageView()->image()->name(),
                  c.collapsed ? "arrow.right.circle" : "arrow.down.circle");
    }
}

// The left button offers the step still left to do: "All" as long as something can be planned or
// packed, "None" once everything is. In pack mode just the planned items count, so with 3 of 5
// planned and those 3 full, the two unplanned ones do not hold back "None".
TEST_F(HeaderRowsTest, GroupSwipeButtonsAndActionsByModeListAndItems) {
    auto clothing = cat("Clothing", 0);
    auto empty = cat("Empty", 1);
    std::vector<EntryPtr> items;
    for (const char* name : {"A", "B", "C", "D", "E"}) items.push_back(item(name, clothing));
    save();

    // The counts describe prefixes of the items A to E. With planned 3 and fullyPacked 2, A and B
    // have 2 of 2 packed, C has 0 of 2, and D and E are not on the list, so C alone keeps the
    // button at "All".
    struct Case {
        const char* what;
        KITDisplayMode mode;
        bool withList;
        int planned;      // the first n items
        int fullyPacked;  // the first n of them
        bool selection;   // inventory: one item selected
        std::optional<Group> group;
        std::string left;  // "" none
        Keys actions;      // as the view reads them
        // Whether the edit button on the right is expected. It goes away while items are selected,
        // together with its accessibility action.
        bool edit;
    };
    const Group g(clothing);
    // If a colour were missing from the catalog, the comparisons below could pass by comparing
    // nothing with nothing, so its presence is required first.
    for (const char* color : {"packGreenColor", "packOrangeColor", "packGrayColor"})
        ASSERT_TRUE(plat::ui::colorNamed(color)) << color;
    // clang-format off
    const std::vector<Case> cases = {
        {"plan, 3 of 5 planned", KITDisplayMode::plan, true, 3, 0, false, g, all(),
         {"TXT_PLAN_ALL_IN_GROUP", "TXT_EDIT_GROUP"}, true},
        {"plan, all 5 planned", KITDisplayMode::plan, true, 5, 0, false, g, none(),
         {"TXT_UNPLAN_ALL_IN_GROUP", "TXT_EDIT_GROUP"}, true},
        {"pack, planned ones full, two unplanned", KITDisplayMode::pack, true, 3, 3, false, g, none(),
         {"TXT_UNPACK_ALL_IN_GROUP", "TXT_EDIT_GROUP"}, true},
        {"pack, one planned not full", KITDisplayMode::pack, true, 3, 2, false, g, all(),
         {"TXT_PACK_ALL_IN_GROUP", "TXT_EDIT_GROUP"}, true},
        {"pack, a group without visible items", KITDisplayMode::pack, true, 3, 3, false, Group(empty), all(),
         {"TXT_PACK_ALL_IN_GROUP", "TXT_EDIT_GROUP"}, true},
        {"plan, no list", KITDisplayMode::plan, false, 0, 0, false, g, "", {"TXT_EDIT_GROUP"}, true},
        {"inventory", KITDisplayMode::inventoryList, false, 0, 0, false, g, "", {"TXT_EDIT_GROUP"}, true},
        {"inventory with a selection", KITDisplayMode::inventoryList, false, 0, 0, true, g, "", {}, false},
    };
    // clang-format on
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HolidayListPtr l;
        if (c.withList) {
            // Each case gets a list of its own, since amounts and packed marks belong to a list
            // and would otherwise add up from case to case. The second argument is the mode the
            // list opens in, given here as the number of the case's display mode.
            l = list("Trip " + std::to_string(++n), static_cast<std::int64_t>(c.mode));
            for (int i = 0; i < c.planned; ++i) plan(l, items[i], 2, i < c.fullyPacked ? 2 : 0);
            save();
        }
        auto screen = push(l);
        fieldsOf(*screen).displayMode = c.mode;
        // One selected item is enough to switch the inventory's header from swipe buttons to the
        // select-all button.
        if (c.selection) fieldsOf(*screen).multiSelectItems = {items[0]};
        auto cell = newCell();
        configure(*screen, cell, c.group);
        EXPECT_EQ(leftTitle(cell), c.left);
        if (!c.left.empty()) {
            // The colour follows the meaning of the button: green where it plans or packs, orange
            // where it takes that back.
            const char* color = c.left == all() ? "packGreenColor" : "packOrangeColor";
            EXPECT_EQ(cell->leftButtons()[0]->backgroundColor(), plat::ui::colorNamed(color));
            EXPECT_EQ(cell->leftSwipeSettings().transition, plat::ui::SwipeTransition::drag);
            // The expansion points at the first button, so a full swipe fires it without a tap.
            // The group-wide tests below rely on this when they swipe a row all the way.
            EXPECT_EQ(cell->leftExpansion().buttonIndex, 0);
            EXPECT_EQ(cell->leftExpansion().threshold, 2.0);
            EXPECT_TRUE(cell->leftExpansion().fillOnTrigger);
        }
        ASSERT_EQ(cell->rightButtons().size(), c.edit ? 1u : 0u);
        if (c.edit) {
            EXPECT_EQ(cell->rightButtons()[0]->currentTitle(), localizedString("TXT_EDIT_SHORT"));
            EXPECT_EQ(cell->rightButtons()[0]->backgroundColor(), plat::ui::colorNamed("packGrayColor"));
        }
        // Holds for every case, also for the one with no right button, so the setting does not
        // depend on the buttons.
        EXPECT_EQ(cell->rightExpansion().buttonIndex, 0);
        EXPECT_EQ(actionNames(cell), texts(c.actions));
        EXPECT_EQ(cell->selectAllButton()->isHidden(), !c.selection);
        pop();
    }
}

// Configuring a header can write to the store. The tent is marked as packed but its row says 0 of
// 3, so working out the button raises the count to 1. As 1 of 3 is still not full, the button must
// offer "All".
TEST_F(HeaderRowsTest, PackedCheckRepairsAPackedZeroOfAnOldList) {
    auto clothing = cat("Clothing", 0);
    auto tent = item("Tent", clothing);
    auto l = list("Trip", 0);
    // With 0 of 3 the helper leaves the tent out of the packed set, so the contradicting mark has
    // to be added by hand on the next line.
    plan(l, tent, 3, 0);
    l->addPackedEntriesObject(tent);  // packed by an older version, without a packed count
    save();
    auto screen = push(l);
    auto cell = newCell();
    configure(*screen, cell, Group(clothing));
    EXPECT_EQ(leftTitle(cell), all());
    EXPECT_EQ(KITSharedUtils::amountRowOf(tent, l)->amountPacked(), 1);
}

TEST_F(HeaderRowsTest, SelectionCountInTheTitleAndStatusOrSelectAll) {
    auto clothing = cat("Clothing", 0), tools = cat("Tools", 1);
    auto sock = item("Sock", clothing);
    auto saw = item("Saw", tools);
    item("Hammer", tools);
    save();
    auto screen = push(nullptr);
    // One selected item in each category: a category header must count its own items, while the
    // all-items header counts both. The field is set directly, past the screen's own toggle, so
    // the table has to be reloaded by hand.
    fieldsOf(*screen).multiSelectItems = {sock, saw};
    screen->reloadTableData();
    stage.host.settle();

    for (bool voiceOver : {false, true}) {
        SCOPED_TRACE(voiceOver);
        stage.host.setVoiceOverRunning(voiceOver);
        // The short word saves room on screen, and with VoiceOver running the long one is used, in
        // the visible title too. The cell is configured anew on each turn, because the word is
        // chosen at that moment.
        const std::string word = localizedString(voiceOver ? "TXT_SELECTED" : "TXT_SELECTED_SHORT");
        auto cell = newCell();
        configure(*screen, cell, Group(tools));
        // Saw is the one selected item of the two in Tools, and Sock belongs to Clothing, so the
        // count is 1 and not 2.
        EXPECT_EQ(cell->categoryLabel()->text(), "Tools (1 " + word + ")");
        EXPECT_EQ(cell->categoryLabel()->accessibilityLabel(),
                  localizedString("TXT_CATEGORY") + " - Tools (1 " + word + ")");
        // The selection's place: the select-all button, no status, no rename.
        EXPECT_FALSE(cell->selectAllButton()->isHidden());
        EXPECT_TRUE(cell->selectAllButtonTappedBlock);
        EXPECT_EQ(cell->infoLabel()->text(), "");
        EXPECT_FALSE(cell->categoryNameChangedBlock);

        auto allItems = newCell();
        // The all-items group has no category behind it; the screen supplies a placeholder object
        // for it. Its visible title carries the count of 2, but its accessibility label is the
        // plain title without kind or count.
        configure(*screen, allItems, Group(screen->state().allItemsDummy()));
        EXPECT_EQ(allItems->categoryLabel()->text(), localizedString("TXT_ALL_ITEMS") + " (2 " + word + ")");
        EXPECT_EQ(allItems->categoryLabel()->accessibilityLabel(), localizedString("TXT_ALL_ITEMS"));
    }
    // No count where nothing of the group is selected.
    fieldsOf(*screen).multiSelectItems = {sock};
    auto cell = newCell();
    configure(*screen, cell, Group(tools));
    EXPECT_EQ(cell->categoryLabel()->text(), "Tools");
}

TEST_F(HeaderRowsTest, AReusedCellLosesTheListHeadersHintFontAndTheOneLineLimit) {
    auto clothing = cat("Clothing", 0);
    auto sock = item("Sock", clothing);
    auto l = list("Summer trip", 0);
    plan(l, sock, 1, 0);
    save();
    auto inventory = push(nullptr);
    // The same cell goes through an inventory group, the list header and a pack group in turn, as
    // a recycled cell would. Whatever one kind of row sets, the others must set back, or it stays
    // visible in the wrong row.
    auto cell = newCell();
    configure(*inventory, cell, Group(clothing));
    // A group's status is held to one line. The list header below uses 0, which means no limit, so
    // the value has to be written for both kinds of row.
    EXPECT_EQ(cell->infoLabel()->numberOfLines(), 1);
    EXPECT_FALSE(cell->infoLabel()->text().empty());
    // The rename block is set here on purpose: the list header must clear it, or typing into the
    // reused cell could still rename Clothing.
    EXPECT_TRUE(cell->categoryNameChangedBlock);
    pop();

    auto screen = push(l);
    // The list header keeps its open state in the same sets as the groups. With expandedGroups
    // empty it is closed, which gives the "more info" hint checked below instead of the one for
    // closing.
    fieldsOf(*screen).expandedGroups.clear();
    configure(*screen, cell, std::nullopt, {Group(clothing)});
    EXPECT_EQ(cell->infoLabel()->numberOfLines(), 0);
    EXPECT_EQ(cell->accessibilityHint(), localizedString("TXT_TAP_FOR_MORE_INFO"));
    EXPECT_EQ(cell->categoryLabel()->font().weight(), plat::ui::FontWeight::semibold);
    EXPECT_FALSE(cell->categoryNameChangedBlock);
    EXPECT_EQ(leftTitle(cell), all());

    // Back to a group row: both the hint and the semibold font of the list header must be gone,
    // although the configurator was handed the very same cell.
    configure(*screen, cell, Group(clothing));
    EXPECT_EQ(cell->accessibilityHint(), "");
    EXPECT_NE(cell->categoryLabel()->font().weight(), plat::ui::FontWeight::semibold);
    EXPECT_EQ(cell->categoryLabel()->text(), "Clothing");
}

// --- The list header ---

TEST_F(HeaderRowsTest, ListHeaderTitleHintAndStatusByMode) {
    // The title depends on the mode: pack mode shows the list's name or a replacement for an empty
    // one, while plan mode and the inventory show a fixed title. The sock is 1 of 2 packed, so the
    // list is neither untouched nor complete.
    auto clothing = cat("Clothing", 0);
    auto sock = item("Sock", clothing);
    auto trip = list("Summer trip", 0);
    auto unnamed = list("", 0);
    plan(trip, sock, 2, 1);
    save();
    const std::vector<Group> groups = {Group(clothing)};

    // The identifier is the stem shared by the label and the arrow; the arrow's adds "_collapsed"
    // or "_expanded".
    struct Case {
        const char* what;
        HolidayListPtr list;
        KITDisplayMode mode;
        std::string label, accessibility, identifier;
    };
    const std::string packlist = localizedString("TXT_PACKLIST");
    // clang-format off
    const std::vector<Case> cases = {
        {"pack", trip, KITDisplayMode::pack, "Summer trip", packlist + " - Summer trip", "packlist_pack_header"},
        {"pack, unnamed", unnamed, KITDisplayMode::pack, localizedString("TXT_UNNAMED_PACKLIST"),
         packlist + " - " + localizedString("TXT_UNNAMED_PACKLIST"), "packlist_pack_header"},
        {"plan", trip, KITDisplayMode::plan, packlist, packlist, "packlist_plan_header"},
        {"inventory", nullptr, KITDisplayMode::inventoryList, localizedString("TXT_INVENTORY_LIST"),
         localizedString("TXT_INVENTORY_LIST"), "inventorylist_header"},
    };
    // clang-format on
    stage.host.setVoiceOverRunning(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto screen = push(c.list);
        // The mode is forced because trip was created to open in pack mode, yet it also serves the
        // plan case. The filter and both sets are then reset, so that the first check sees the
        // closed state without exceptions.
        fieldsOf(*screen).displayMode = c.mode;
        fieldsOf(*screen).filterMode = KITFilterMode::all;
        fieldsOf(*screen).collapsedGroups.clear();
        fieldsOf(*screen).expandedGroups.clear();
        auto cell = newCell();
        configure(*screen, cell, std::nullopt, groups);
        EXPECT_EQ(cell->categoryLabel()->text(), c.label);
        EXPECT_EQ(cell->categoryLabel()->accessibilityLabel(), c.accessibility);
        EXPECT_EQ(cell->categoryLabel()->accessibilityIdentifier(), c.identifier);
        EXPECT_EQ(cell->expandCollapseImageView()->accessibilityIdentifier(), c.identifier + "_collapsed");
        EXPECT_EQ(cell->categoryLabel()->font().weight(), plat::ui::FontWeight::semibold);
        EXPECT_EQ(cell->accessibilityHint(), localizedString("TXT_TAP_FOR_MORE_INFO"));
        // The totals of every group, short on screen and long for the screen reader.
        const std::vector<plat::store::ObjectPtr> objects = {clothing};
        // The expected text comes from the function that builds the status, so this checks that
        // the header passes it the right groups, list and mode, not its wording. The next to last
        // argument chooses the long form, used for the accessibility label.
        EXPECT_EQ(cell->infoLabel()->text(), KITSharedUtils::groupStatusText(objects, {}, c.list, c.mode, std::nullopt,
                                                                             std::nullopt, false, true));
        EXPECT_EQ(cell->infoLabel()->accessibilityLabel(),
                  KITSharedUtils::groupStatusText(objects, {}, c.list, c.mode, std::nullopt, std::nullopt, true, true));
        // Only pack mode's list header can be swiped.
        EXPECT_EQ(cell->leftButtons().empty(), c.mode != KITDisplayMode::pack);
        EXPECT_TRUE(cell->rightButtons().empty());

        // With a filter the list header is open unless it is marked closed; a search empties the status.
        fieldsOf(*screen).filterMode = KITFilterMode::search;
        // The search text would match Sock, so the status is empty because of the search itself
        // and not because nothing was found.
        fieldsOf(*screen).searchString = "so";
        configure(*screen, cell, std::nullopt, groups);
        EXPECT_EQ(cell->expandCollapseImageView()->image()->name(), "arrow.down.circle");
        EXPECT_EQ(cell->accessibilityHint(), localizedString("TXT_TAP_FOR_CLOSING_INFO"));
        EXPECT_EQ(cell->infoLabel()->text(), "");
        EXPECT_EQ(cell->infoLabel()->accessibilityLabel(), "");
        // The list header is no group, so a marker stands for it in the sets. Inserting it must
        // win over the filter, which would open the header otherwise.
        fieldsOf(*screen).collapsedGroups.insert(Group::listHeaderMarker());
        configure(*screen, cell, std::nullopt, groups);
        EXPECT_EQ(cell->expandCollapseImageView()->image()->name(), "arrow.right.circle");
        EXPECT_EQ(cell->accessibilityHint(), localizedString("TXT_TAP_FOR_MORE_INFO"));
        pop();
    }
}

TEST_F(HeaderRowsTest, ListHeaderSwipeClearsWhenAllPackedAndPacksAllOtherwise) {
    auto clothing = cat("Clothing", 0);
    auto sock = item("Sock", clothing), hat = item("Hat", clothing);
    auto trip = list("Summer trip", 0);
    auto bare = list("Nothing planned", 0);
    // Both items are full, 2 of 2 and 1 of 1, so the header starts out offering to clear the list.
    // Unpacking the hat later turns it to "All".
    plan(trip, sock, 2, 2);
    plan(trip, hat, 1, 1);
    save();

    // Nothing planned counts as all packed.
    auto screen = push(bare);
    auto cell = newCell();
    configure(*screen, cell, std::nullopt, {Group(clothing)});
    EXPECT_EQ(leftTitle(cell), none());
    pop();

    screen = push(trip);
    // The swipe acts on the table's own row, so the path comes from the screen and the cell from
    // the table, not from newCell().
    const IndexPath at = listHeaderOf(*screen);
    cell = shownHeader(*screen, at);
    ASSERT_TRUE(cell);
    EXPECT_EQ(leftTitle(cell), none());
    EXPECT_EQ(cell->leftButtons()[0]->backgroundColor(), plat::ui::colorNamed("packOrangeColor"));
    EXPECT_EQ(actionNames(cell), texts({"TXT_CLEAR_ALL_CHECKMARKS"}));
    // For the list header even a full swipe only asks. Cancelling must leave the list as it was,
    // which the check on the sock confirms. The clock is advanced after each step so that the
    // alert can appear and go away.
    ASSERT_TRUE(stage.host.swipeRow(screen->tableView(), at, plat::ui::SwipeDirection::leftToRight, true));
    stage.host.advance(1);
    auto alert = stage.host.visibleAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->message(), localizedString("TXT_REALLY_CLEAR_ALL_CHECKMARKS"));
    ASSERT_TRUE(stage.host.chooseAlertAction(localizedString("TXT_CANCEL")));
    stage.host.advance(1);
    EXPECT_TRUE(trip->packedEntriesContains(sock));

    // One item unpacked elsewhere; the next reload offers packing all.
    screen->unpackEntry(hat);
    screen->reloadTableData();
    // The row keeps its old button until the reload has been carried out, and the reload may put
    // another cell in its place. So the cell is fetched again after settling.
    stage.host.settle();
    cell = shownHeader(*screen, listHeaderOf(*screen));
    ASSERT_TRUE(cell);
    EXPECT_EQ(leftTitle(cell), all());
    EXPECT_EQ(cell->leftButtons()[0]->backgroundColor(), plat::ui::colorNamed("packGreenColor"));
    // An assertion and not an expectation, because the next step calls the handler of the first
    // action and would fail badly on an empty list.
    ASSERT_EQ(actionNames(cell), texts({"TXT_PACK_ALL"}));
    // The screen reader's action asks as the button does; its answer packs the list.
    ASSERT_TRUE(cell->accessibilityCustomActions()[0].handler());
    stage.host.advance(1);
    alert = stage.host.visibleAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->message(), localizedString("TXT_REALLY_PACK_ALL"));
    // The first action of the alert is the one that confirms; the hat goes from 0 back to its full
    // amount of 1 through it.
    ASSERT_TRUE(stage.host.chooseAlertAction(alert->actions()[0]));
    stage.host.advance(1);
    EXPECT_TRUE(KITSharedUtils::isEntryFullyPacked(hat, trip));
}

// --- Group-wide actions ---

TEST_F(HeaderRowsTest, FullSwipePacksTheGroupSavesAnnouncesAndReloadsLater) {
    // A full swipe on a group acts at once and without a question, unlike the list header's. Sock
    // is already full at 2 of 2; hat at 1 of 3 and scarf at 0 of 1 are the two items the swipe
    // completes.
    auto clothing = cat("Clothing", 0);
    auto sock = item("Sock", clothing), hat = item("Hat", clothing), scarf = item("Scarf", clothing);
    auto glove = item("Glove", clothing);  // not planned: stays so
    auto l = list("Trip", 0);
    plan(l, sock, 2, 2);
    plan(l, hat, 3, 1);
    plan(l, scarf, 1, 0);
    save();
    const auto editedBefore = l->lastEditDate();
    auto screen = push(l);
    // The clock stands still by itself, so without this step the new edit date would equal the old
    // one and the check that it changed would fail.
    plat::text::Environment::setNow(plat::text::Environment::now() + 60);
    services.log->clear();
    const IndexPath at = headerOf(*screen, Group(clothing));
    auto cell = shownHeader(*screen, at);
    ASSERT_TRUE(cell);
    ASSERT_EQ(leftTitle(cell), all());
    // Taken after the header is on screen, so reloads from opening the screen are not counted.
    const int before = screen->reloads;

    ASSERT_TRUE(stage.host.swipeRow(screen->tableView(), at, plat::ui::SwipeDirection::leftToRight, true));
    // Checked before the clock moves: the packing, the new edit date, the save and the message to
    // the extensions all belong to the swipe itself. Only the reload comes later.
    for (const EntryPtr& e : {sock, hat, scarf}) EXPECT_TRUE(KITSharedUtils::isEntryFullyPacked(e, l));
    EXPECT_EQ(KITSharedUtils::amountRowOf(hat, l)->amountPacked(), 3);
    // Packing a group does not plan anything: an item that was not on the list must not get there
    // by this.
    EXPECT_FALSE(l->selectedEntriesContains(glove));
    EXPECT_NE(l->lastEditDate(), editedBefore);
    EXPECT_FALSE(ctx()->hasChanges());
    const auto calls = services.calls();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "sendPacklistChanged"), calls.end());

    // The reload waits about 0.3 seconds after the swipe. At 0.29 the counter must not have moved,
    // and at 0.31 it must have gone up by exactly one.
    stage.host.advance(0.29);
    EXPECT_EQ(screen->reloads, before);
    stage.host.advance(0.02);
    EXPECT_EQ(screen->reloads, before + 1);
    // The hint once, for both items that became fully packed.
    auto alert = stage.host.visibleAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->message(), localizedString("TXT_ITEM_FULLY_PACKED_INFO"));
    // Two items became full, but dismissing one alert must be enough; a second one waiting behind
    // it would show up after the clock has moved on.
    ASSERT_TRUE(stage.host.chooseAlertAction(localizedString("TXT_OK")));
    stage.host.advance(1);
    EXPECT_FALSE(stage.host.visibleAlert());
    EXPECT_TRUE(plat::rt::UserDefaults::standard().boolForKey(kFullyPackedShown));

    // Done now: the row offers "None", and the status says all is packed.
    cell = shownHeader(*screen, headerOf(*screen, Group(clothing)));
    // The cell is fetched again because the reload has happened since, and a pointer kept from
    // before may no longer be the one on screen.
    ASSERT_TRUE(cell);
    EXPECT_EQ(leftTitle(cell), none());
    EXPECT_EQ(cell->infoLabel()->text(),
              KITSharedUtils::groupStatusText(std::vector<plat::store::ObjectPtr>{clothing}, {}, l,
                                              KITDisplayMode::pack, std::nullopt, std::nullopt, false, true));
}

TEST_F(HeaderRowsTest, PlanAllAsksOnceForASameNameAndPlansTheRest) {
    // Two different items are called Towel, and the one in Clothing is already planned. Planning
    // all of Bath therefore meets a clash for its own towel and none for soap and sponge.
    auto clothing = cat("Clothing", 0), bath = cat("Bath", 1);
    auto towel = item("Towel", clothing);
    auto bathTowel = item("Towel", bath), soap = item("Soap", bath), sponge = item("Sponge", bath);
    // The 1 makes the list open in plan mode, which the assertion below confirms, since in pack
    // mode the same swipe would pack instead.
    auto l = list("Trip", 1);
    plan(l, towel, 1, 0);
    save();
    auto screen = push(l);
    ASSERT_EQ(screen->state().displayMode(), KITDisplayMode::plan);
    plat::text::Environment::setNow(plat::text::Environment::now() + 60);
    const auto editedBefore = l->lastEditDate();
    const IndexPath at = headerOf(*screen, Group(bath));
    // Called for its side effect: the row must be scrolled into view and have a cell before it can
    // be swiped.
    ASSERT_TRUE(shownHeader(*screen, at));
    const int before = screen->reloads;
    ASSERT_TRUE(stage.host.swipeRow(screen->tableView(), at, plat::ui::SwipeDirection::leftToRight, true));
    // The items without a clash are planned and saved at once, without waiting for the answer.
    // Just the second towel is held back until the user decides.
    EXPECT_TRUE(l->selectedEntriesContains(soap));
    EXPECT_TRUE(l->selectedEntriesContains(sponge));
    EXPECT_FALSE(l->selectedEntriesContains(bathTowel));
    EXPECT_NE(l->lastEditDate(), editedBefore);
    EXPECT_FALSE(ctx()->hasChanges());
    // Just past the 0.3 second delay of the reload. The question is up by then too, and it must
    // not keep the table from being brought up to date.
    stage.host.advance(0.31);
    EXPECT_EQ(screen->reloads, before + 1);
    auto alert = stage.host.visibleAlert();
    ASSERT_TRUE(alert);
    // The wording is localized, so only the item's name is looked for in it.
    EXPECT_NE(alert->message().value_or("").find("Towel"), std::string::npos);
    // The answer "No" leaves the towel off the list, and no further question follows for the other
    // items.
    ASSERT_TRUE(stage.host.chooseAlertAction(localizedString("TXT_NO")));
    stage.host.advance(1);
    EXPECT_FALSE(stage.host.visibleAlert());
    EXPECT_FALSE(l->selectedEntriesContains(bathTowel));
}

TEST_F(HeaderRowsTest, ActionsSkipWhatWasDeletedMeanwhile) {
    auto clothing = cat("Clothing", 0);
    auto sock = item("Sock", clothing), hat = item("Hat", clothing);
    auto l = list("Trip", 0);
    plan(l, sock, 1, 0);
    plan(l, hat, 1, 0);
    save();
    auto screen = push(l);
    // The local variable still refers to the hat after it is deleted and saved. That is the state
    // of a row whose items were removed while it was on screen.
    ctx()->deleteObject(hat);
    save();
    // Called directly, because a row built after the deletion would no longer contain the hat. The
    // deleted item must be skipped without keeping the sock from being packed.
    packOrPlanAllEntriesInGroup(KITDisplayMode::pack, {sock, hat}, screen, l);
    EXPECT_TRUE(KITSharedUtils::isEntryFullyPacked(sock, l));

    // A list deleted while its row waited: nothing of it is saved back.
    auto other = list("Other", 0);
    // Saved before it is deleted, so that the list has really been in the store and the second
    // save removes it from there.
    save();
    ctx()->deleteObject(other);
    save();
    packOrPlanAllEntriesInGroup(KITDisplayMode::plan, {sock}, screen, other);
    EXPECT_FALSE(ctx()->hasChanges());
    // Goes past the delay of the reload that follows a group action, so that work still waiting
    // runs inside this test, with the list gone.
    stage.host.advance(1);
}

TEST_F(HeaderRowsTest, SelectAllAddsWhatTheGroupsShowOnce) {
    // The old tent is hidden and matches "tent", yet it is in none of the expected sets:
    // select-all must take what the groups show, not what the category contains. Tent alone has a
    // weight, so the "no weight" filter leaves it out.
    auto camping = cat("Camping", 0), garden = cat("Garden", 1);
    auto tent = item("Tent", camping);
    tent->setWeight(2000.0);
    auto pegs = item("Tent pegs", camping);
    auto stove = item("Stove", camping);
    auto gardenTent = item("Garden TENT", garden);
    auto oldTent = item("Old tent", garden);
    oldTent->setHidden(true);
    save();

    // The expected set includes Stove in every case, as it is selected beforehand. For "tent"
    // three items match, and with Stove that makes four.
    struct Case {
        const char* what;
        KITInventoryListGroupMode grouping;
        KITFilterMode filter;
        std::optional<std::string> search;
        std::set<std::string> selected;
    };
    // clang-format off
    const std::vector<Case> cases = {
        {"tent across groups", KITInventoryListGroupMode::categories, KITFilterMode::search, "tent",
         {"Tent", "Tent pegs", "Garden TENT", "Stove"}},
        {"in any letter case, trimmed", KITInventoryListGroupMode::categories, KITFilterMode::search, " TeNt\n",
         {"Tent", "Tent pegs", "Garden TENT", "Stove"}},
        {"no weight", KITInventoryListGroupMode::categories, KITFilterMode::noWeight, std::nullopt,
         {"Tent pegs", "Stove", "Garden TENT"}},
        {"all items, blanks only", KITInventoryListGroupMode::onlyItems, KITFilterMode::search, "   ",
         {"Tent", "Tent pegs", "Stove", "Garden TENT"}},
        {"all items, tent", KITInventoryListGroupMode::onlyItems, KITFilterMode::search, "tent",
         {"Tent", "Tent pegs", "Garden TENT", "Stove"}},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Set before the screen is pushed, so that its table is built with the grouping of this
        // case from the start.
        SettingsManager::shared().setInventoryListGroupMode(c.grouping);
        auto screen = push(nullptr);
        // Stove was selected before: select-all keeps it.
        screen->toggleMultiSelectItem(stove);
        // The filter and the search text are written past the screen's own methods, so the table
        // shows them only after the reload below.
        fieldsOf(*screen).filterMode = c.filter;
        fieldsOf(*screen).searchString = c.search;
        screen->reloadTableData();
        stage.host.settle();
        auto cell = shownHeader(*screen, listHeaderOf(*screen));
        ASSERT_TRUE(cell);
        // The button is there because Stove is already selected; without a selection the header
        // would hide it and there would be nothing to tap.
        ASSERT_FALSE(cell->selectAllButton()->isHidden());
        const int before = screen->reloads;
        ASSERT_TRUE(stage.host.tap(cell->selectAllButton()));
        EXPECT_EQ(names(screen->state().multiSelectItems()), c.selected);
        // The set of names cannot show a duplicate. The size does: where Stove matches the filter
        // as well, adding it a second time would make the vector longer than the set.
        EXPECT_EQ(screen->state().multiSelectItems().size(), c.selected.size());
        // Select-all reloads right away, without the delay of the swipe actions, so the clock is
        // not advanced here.
        EXPECT_EQ(screen->reloads, before + 1);
        // A second tap changes nothing.
        const std::vector<EntryPtr> once = screen->state().multiSelectItems();
        cell = shownHeader(*screen, listHeaderOf(*screen));
        ASSERT_TRUE(cell);
        ASSERT_TRUE(stage.host.tap(cell->selectAllButton()));
        // Compares the vectors themselves, so the order of the selection must stay the same too.
        EXPECT_EQ(screen->state().multiSelectItems(), once);
        pop();
    }
}

TEST_F(HeaderRowsTest, SelectAllOnAllItemsSelectsWhatTheRowsShowUnderTurkishCase) {
    auto gear = cat("Gear", 0);
    // Lowered by Turkish rules these become "ıslak mendil", "kilim" and "ışık". By the usual rules
    // "I" would become the dotted "i", which would find Kilim and change the results.
    auto islak = item("Islak mendil", gear), kilim = item("Kilim", gear), isik = item("Işık", gear);
    save();
    plat::text::Environment::setCurrentLocale("tr_TR");
    SettingsManager::shared().setInventoryListGroupMode(KITInventoryListGroupMode::onlyItems);
    struct Case {
        const char* search;
        std::set<std::string> shown;
    };
    // Turkish lower case: "I" is "ı", so "ıslak" finds Islak and "I" misses Kilim.
    for (const Case& c :
         {Case{"ıslak", {"Islak mendil"}}, Case{"I", {"Islak mendil", "Işık"}}, Case{"ışık", {"Işık"}}}) {
        SCOPED_TRACE(c.search);
        // The same result is asked of three places in turn: the filter function, the rows of the
        // table and select-all. If one of them lowered letters by other rules, the user would
        // select items that are not on screen, or miss some that are.
        EXPECT_EQ(names(filterEntriesByDisplayName({islak, kilim, isik}, c.search)), c.shown);
        auto screen = push(nullptr);
        // Kilim matches none of the three searches, so being selected must not bring it into the
        // rows checked below.
        screen->toggleMultiSelectItem(kilim);
        fieldsOf(*screen).filterMode = KITFilterMode::search;
        fieldsOf(*screen).searchString = c.search;
        screen->reloadTableData();
        std::vector<EntryPtr> rows;
        for (const auto& section : screen->tableSections) {
            // Sections and their rows may be null. The pointer form of any_cast gives null for a
            // row of another type instead of throwing, and rows without an entry, such as headers,
            // are passed over.
            if (!section || !section->rows()) continue;
            for (const auto& any : *section->rows()) {
                const auto* row = std::any_cast<KITDictionaryRef>(&any);
                if (!row || !*row) continue;
                if (const EntryPtr* e = (*row)->get<EntryPtr>(ZRBaseTableViewKeyEntry)) rows.push_back(*e);
            }
        }
        EXPECT_EQ(names(rows), c.shown);
        // Emptied so that Kilim, selected above, does not mix with the result: what is selected
        // afterwards was added by this one call.
        fieldsOf(*screen).multiSelectItems.clear();
        selectAllEntriesInGroups({Group(screen->state().allItemsDummy())}, screen);
        EXPECT_EQ(names(screen->state().multiSelectItems()), c.shown);
        pop();
    }
    // Items without any name never match.
    auto nameless = item("", gear);
    // Even an empty search text, which has nothing to compare, must not let a nameless item
    // through.
    EXPECT_TRUE(filterEntriesByDisplayName({nameless}, "").empty());
}

TEST_F(HeaderRowsTest, RenameTypedIntoAHeader) {
    SettingsManager::shared().setInventoryListGroupMode(KITInventoryListGroupMode::storageLocations);
    auto clothing = cat("Clothing", 0);
    // The numbers 1 and 2 are the locations' IDs; the first appears in the identifier "storage_1"
    // checked below.
    auto shelf = location("Shelf", 1), attic = location("Attic", 2);
    auto sock = item("Sock", clothing), hat = item("Hat", clothing);
    sock->setStorageLocation(shelf);
    hat->setStorageLocation(attic);
    save();
    auto screen = push(nullptr);
    stage.host.settle();
    const IndexPath at = headerOf(*screen, Group(shelf));
    auto cell = shownHeader(*screen, at);
    ASSERT_TRUE(cell);
    // The block is set because nothing is selected in the inventory; while a selection is active a
    // header offers no rename.
    ASSERT_TRUE(cell->categoryNameChangedBlock);
    const int before = screen->reloads;
    services.log->clear();
    const std::string kind = localizedString("TXT_STORAGELOCATION");

    // A taken name: the alert, the field stays with the typed name, the label's texts are already new.
    cell->showCategoryNameTextField();
    // Differs from the other location's "Attic" only in case, so the check for a taken name must
    // ignore case.
    cell->categoryTextField()->setText("attic");
    cell->onDoneButton();
    stage.host.advance(1);
    auto alert = stage.host.visibleAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->alertTitle(), localizedString("TXT_INFO"));
    EXPECT_FALSE(cell->categoryTextField()->isHidden());
    EXPECT_EQ(cell->categoryTextField()->text(), "attic");
    EXPECT_TRUE(cell->categoryLabel()->isHidden());
    EXPECT_EQ(cell->categoryLabel()->accessibilityLabel(), kind + " - attic");
    // A location's identifier is built from its number, so it stays the same whatever is typed.
    // The accessibility label takes the typed name even though the location itself is still called
    // "Shelf".
    EXPECT_EQ(cell->categoryLabel()->accessibilityIdentifier(), "storage_1");
    EXPECT_EQ(shelf->name(), "Shelf");
    ASSERT_TRUE(stage.host.chooseAlertAction(alert->actions()[0]));
    stage.host.advance(1);

    // A free name: saved, the label back with it; no reload and nothing announced.
    cell->showCategoryNameTextField();
    // The trailing blank is trimmed before the name is stored, as the check for "Cellar" shows.
    cell->categoryTextField()->setText("Cellar ");
    cell->onDoneButton();
    stage.host.advance(1);
    EXPECT_FALSE(stage.host.visibleAlert());
    EXPECT_EQ(shelf->name(), "Cellar");
    EXPECT_FALSE(ctx()->hasChanges());
    EXPECT_TRUE(cell->categoryTextField()->isHidden());
    EXPECT_FALSE(cell->categoryLabel()->isHidden());
    EXPECT_EQ(cell->categoryLabel()->text(), "Cellar");
    // The cell updates its own label, so the table has no need to reload. Compared after the clock
    // has moved on by a second, so a delayed reload would be caught too.
    EXPECT_EQ(screen->reloads, before);
    EXPECT_TRUE(services.calls().empty());
    // The next reload keeps the new name.
    screen->reloadTableData();
    stage.host.settle();
    // The header is looked up by the location object and not by its name, so the lookup still
    // works after the rename.
    cell = shownHeader(*screen, headerOf(*screen, Group(shelf)));
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->categoryLabel()->text(), "Cellar");

    // A category's rename names its label by its new fallback name.
    SettingsManager::shared().setInventoryListGroupMode(KITInventoryListGroupMode::categories);
    screen->reloadTableData();
    stage.host.settle();
    cell = shownHeader(*screen, headerOf(*screen, Group(clothing)));
    ASSERT_TRUE(cell);
    cell->showCategoryNameTextField();
    cell->categoryTextField()->setText("Clothes");
    cell->onDoneButton();
    // Read straight after the Done button, without advancing the clock: the new name is in the
    // model and in the label's texts by the time the call returns.
    EXPECT_EQ(clothing->localizedName(), "Clothes");
    // Unlike a location's, a category's identifier contains its name and so changes with the
    // rename.
    EXPECT_EQ(cell->categoryLabel()->accessibilityIdentifier(), "cat_Clothes");
    EXPECT_EQ(cell->categoryLabel()->accessibilityLabel(), localizedString("TXT_CATEGORY") + " - Clothes");

    // The all-items group has no name to rename.
    SettingsManager::shared().setInventoryListGroupMode(KITInventoryListGroupMode::onlyItems);
    screen->reloadTableData();
    stage.host.settle();
    cell = shownHeader(*screen, headerOf(*screen, Group(screen->state().allItemsDummy())));
    ASSERT_TRUE(cell);
    EXPECT_FALSE(cell->categoryNameChangedBlock);
}

}  // namespace
