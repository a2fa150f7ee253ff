// The pack screen's state without the toolkit: what a built table shows in each mode, filter,
// expansion and packed state, with the selection counts; header taps; the filter and search cycle;
// mode switches; the selection across filters and deletions.
#include "pack/pack_screen_state.h"

#include "pack/visible_rows.h"
#include "pack_fixture.h"

namespace {

using M = KITDisplayMode;
using F = KITFilterMode;

std::string nameOf(const Group& group) {
    if (auto c = group.category()) return c->englishName().value_or("?");
    if (auto l = group.storageLocation()) return l->name().value_or("?");
    return group.kind() == Group::Kind::allItems ? "All" : "?";
}

// One line per section: "List", a group's name or "-", then ": items" when open, "+" when closed,
// and "[n]" for n selected items of the group.
std::string render(const std::vector<PackShownSection>& shown) {
    std::string out;
    for (const PackShownSection& s : shown) {
        out += s.listHeader ? "List" : s.group ? nameOf(*s.group) : "-";
        if (!s.open) out += "+";
        if (s.group && s.open) {
            out += ":";
            for (const EntryPtr& e : s.items) out += " " + e->englishName().value_or("?");
        }
        if (s.selected) out += " [" + std::to_string(s.selected) + "]";
        out += "\n";
    }
    return out;
}

class PackScreenStateTest : public PackTableTest {
protected:
    void SetUp() override {
        PackTableTest::SetUp();
        trip = list();
        clothes = cat("Clothes", 0);
        tools = cat("Tools", 1);
        shirt = item("Shirt", clothes);
        socks = item("Socks", clothes);
        axe = item("Axe", tools);
        saw = item("Saw", tools);
        plan(trip, shirt, 1, 1, true);  // fully packed
        plan(trip, socks, 2, 0);        // nothing packed
        plan(trip, axe, 2, 1, true);    // half packed
        axe->setWeight(900);
        // The saw is in the inventory only.
    }
    // The table the state's mode, filter and search give, as the state shows it.
    std::string shown(const PackScreenState& state, int expandMode = 0) {
        input.displayMode = state.displayMode;
        input.filterMode = state.filterMode;
        input.searchString = state.searchString;
        input.hasMultiSelectItems = !state.multiSelectItems.empty();
        input.allItemsDummy = state.allItemsDummy;
        input.packList = state.displayMode == M::inventoryList ? nullptr : trip;
        const std::vector<KITDictionaryRef> sections =
            state.displayMode == M::pack ? *buildPackModeTable(input) : buildPlanOrInventoryTable(input).sections;
        return render(state.shown(sectionOutlines(sections), expandMode));
    }
    HolidayListPtr trip;
    KITCategoryPtr clothes, tools;
    EntryPtr shirt, socks, axe, saw;
};

TEST_F(PackScreenStateTest, RowsShownByModeFilterSearchAndExpansion) {
    const Group marker = Group::listHeaderMarker();
    struct Case {
        M mode;
        F filter;
        std::optional<std::string> search;
        int expandMode;
        GroupSet expanded, collapsed;
        std::string shown;
    };
    const std::vector<Case> cases = {
        // Closed by default: only the open set's sections show their rows.
        {M::pack, F::all, {}, 0, {}, {}, "List+\nClothes+\nTools+\n"},
        {M::pack, F::all, {}, 0, {Group(tools)}, {}, "List+\nClothes+\nTools: Axe\n"},
        {M::pack, F::all, {}, 1, {}, {Group(clothes)}, "List\nClothes+\nTools: Axe\n"},
        // Packed states under the pack filters (which open the list header too): a half-packed item
        // is not packed.
        {M::pack, F::packed, {}, 0, {}, {}, "List\nClothes: Shirt\n"},
        {M::pack, F::unPacked, {}, 0, {}, {}, "List\nClothes: Socks\nTools: Axe\n"},
        {M::pack, F::unPacked, {}, 0, {}, {Group(tools)}, "List\nClothes: Socks\nTools+\n"},
        {M::pack, F::noWeight, {}, 0, {}, {}, "List\nClothes: Shirt Socks\n"},
        // A filter opens every section but those closed; the list header too, with its rows.
        {M::pack, F::packed, {}, 0, {}, {marker}, "List+\nClothes: Shirt\n"},
        {M::plan, F::selected, {}, 0, {}, {}, "List\nClothes: Shirt Socks\nTools: Axe\n"},
        {M::plan, F::notSelected, {}, 0, {}, {}, "List\nTools: Saw\n"},
        {M::plan, F::all, {}, 0, {Group(clothes), marker}, {}, "List\nClothes: Shirt Socks\nTools+\n"},
        // A search narrows the rows in every mode.
        {M::pack, F::search, "so", 0, {}, {}, "List\nClothes: Socks\n"},
        {M::plan, F::search, "a", 0, {}, {}, "List\nTools: Axe Saw\n"},
        {M::inventoryList, F::search, "s", 0, {}, {}, "List\nClothes: Shirt Socks\nTools: Saw\n"},
        {M::inventoryList, F::all, {}, 0, {Group(tools)}, {}, "List+\nClothes+\nTools: Axe Saw\n"},
        // The pack-mode setting does not open the inventory list's groups.
        {M::inventoryList, F::all, {}, 1, {}, {}, "List+\nClothes+\nTools+\n"},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        PackScreenState state;
        state.displayMode = c.mode;
        state.filterMode = c.filter;
        state.searchString = c.search;
        state.expandedGroups = c.expanded;
        state.collapsedGroups = c.collapsed;
        EXPECT_EQ(shown(state, c.expandMode), c.shown) << "case " << i;
    }
}

TEST_F(PackScreenStateTest, SelectionCountsSurviveAFilterAndDropDeletedItems) {
    PackScreenState state;
    state.expandedGroups = {Group(clothes), Group(tools)};
    state.toggleSelected(socks);
    state.toggleSelected(axe);
    state.toggleSelected(saw);
    state.toggleSelected(axe);  // unmarked again
    EXPECT_EQ(state.multiSelectItems, (std::vector<EntryPtr>{socks, saw}));
    EXPECT_EQ(shown(state), "List+\nClothes: Shirt Socks [1]\nTools: Axe Saw [1]\n");

    // A filter that hides a marked row keeps it marked and counted in its group's header.
    state.setFilter(F::noWeight);
    saw->setWeight(300);
    EXPECT_EQ(shown(state), "List+\nClothes: Shirt Socks [1]\n");
    EXPECT_EQ(state.selectedIn(Group(tools)), 1u);
    state.removeFilter();
    EXPECT_EQ(state.multiSelectItems, (std::vector<EntryPtr>{socks, saw}));

    // Marked items deleted meanwhile leave the live selection, the others keep their order.
    state.addSelected({shirt});
    ctx()->deleteObject(socks);
    EXPECT_EQ(state.liveSelection(), (std::vector<EntryPtr>{saw, shirt}));
    EXPECT_FALSE(PackScreenState::isSelectable(nullptr));
    EXPECT_FALSE(PackScreenState::isSelectable(socks));
    EXPECT_TRUE(state.isSelected(shirt));

    state.multiSelectItems = state.liveSelection();
    EXPECT_EQ(state.selectedIn(Group(state.allItemsDummy)), 2u);
    EXPECT_EQ(state.selectedIn(Group::listHeaderMarker()), 0u);
    EXPECT_EQ(shown(state), "List+\nClothes: Shirt [1]\nTools: Axe Saw [1]\n");
}

TEST_F(PackScreenStateTest, HeaderTaps) {
    const Group marker = Group::listHeaderMarker();
    const Group a(clothes), b(tools);
    enum class Tap { a, b, list };
    struct Case {
        M mode;
        F filter;
        int expandMode;
        bool keepUnderListHeader;
        std::vector<Tap> taps;
        GroupSet expanded, collapsed;
        std::optional<Group> lastClicked;
        bool lastOpenedAlone;
    };
    const std::vector<Case> cases = {
        // Closed by default: one group at a time; a second tap closes it.
        {M::plan, F::all, 0, false, {Tap::a}, {a}, {}, a, true},
        {M::plan, F::all, 0, false, {Tap::a, Tap::b}, {b}, {}, b, true},
        {M::plan, F::all, 0, false, {Tap::a, Tap::a}, {}, {}, a, false},
        // The list header closes the groups, unless they stay under it.
        {M::plan, F::all, 0, false, {Tap::a, Tap::list}, {marker}, {}, a, false},
        {M::inventoryList, F::all, 0, true, {Tap::a, Tap::list}, {a, marker}, {}, a, false},
        {M::plan, F::all, 0, false, {Tap::list, Tap::list}, {}, {}, std::nullopt, false},
        // Opening a group closes the list header.
        {M::plan, F::all, 0, false, {Tap::list, Tap::a}, {a}, {}, a, true},
        // Open by default (a filter, or pack mode with the setting 1): taps toggle the closed set.
        {M::plan, F::selected, 0, false, {Tap::a, Tap::list}, {}, {a, marker}, std::nullopt, false},
        {M::pack, F::all, 1, false, {Tap::a, Tap::b, Tap::a}, {}, {b}, std::nullopt, false},
        {M::plan, F::all, 1, false, {Tap::a}, {a}, {}, a, true},  // the setting is pack mode's only
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        PackScreenState state;
        state.displayMode = c.mode;
        state.filterMode = c.filter;
        bool openedAlone = false;
        for (Tap tap : c.taps) {
            const Group* group = tap == Tap::a ? &a : tap == Tap::b ? &b : nullptr;
            openedAlone = state.tapHeader(group, tap == Tap::list, c.expandMode, true, c.keepUnderListHeader);
        }
        EXPECT_EQ(state.expandedGroups, c.expanded) << "case " << i;
        EXPECT_EQ(state.collapsedGroups, c.collapsed) << "case " << i;
        EXPECT_EQ(state.lastClickedGroup, c.lastClicked) << "case " << i;
        EXPECT_EQ(openedAlone, c.lastOpenedAlone) << "case " << i;
    }

    // A tap not to be remembered opens the group all the same.
    PackScreenState quiet;
    quiet.displayMode = M::plan;
    EXPECT_TRUE(quiet.tapHeader(&a, false, 0, false, false));
    EXPECT_EQ(quiet.expandedGroups, GroupSet{a});
    EXPECT_FALSE(quiet.lastClickedGroup);

    // While the table shows no results, taps change nothing.
    PackScreenState empty;
    empty.displayMode = M::pack;
    empty.filterMode = F::packed;
    EXPECT_EQ(empty.afterBuild(1), (PackNoResults{true, true}));
    EXPECT_FALSE(empty.tapHeader(&a, false, 0, true, false));
    EXPECT_FALSE(empty.tapHeader(nullptr, true, 0, true, false));
    EXPECT_TRUE(empty.collapsedGroups.empty());
    EXPECT_TRUE(empty.expandedGroups.empty());
}

TEST_F(PackScreenStateTest, NoResultsAfterABuild) {
    struct Case {
        F filter;
        std::size_t sections;
        PackNoResults expected;
    };
    const std::vector<Case> cases = {
        {F::all, 0, {true, false}},   {F::all, 1, {false, false}},      {F::all, 3, {false, false}},
        {F::packed, 0, {true, true}}, {F::packed, 1, {true, true}},     {F::packed, 2, {false, false}},
        {F::search, 1, {true, true}}, {F::noWeight, 4, {false, false}},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        PackScreenState state;
        state.filterMode = cases[i].filter;
        state.expandCollapseDisabled = !cases[i].expected.label;  // the build decides, not what was before
        EXPECT_EQ(state.afterBuild(cases[i].sections), cases[i].expected) << "case " << i;
        EXPECT_EQ(state.expandCollapseDisabled, cases[i].expected.label) << "case " << i;
    }
}

TEST_F(PackScreenStateTest, FilterAndSearchCycle) {
    const Group marker = Group::listHeaderMarker();
    PackScreenState state;
    state.displayMode = M::pack;
    state.expandedGroups = {marker, Group(clothes)};

    // A chosen filter closes the list header for good, not only until the next tap.
    state.setFilter(F::unPacked);
    EXPECT_EQ(state.expandedGroups, GroupSet{Group(clothes)});
    EXPECT_EQ(state.collapsedGroups, GroupSet{marker});

    // A search remembers the filter once; searching again must not remember the search itself.
    state.searchString = "old";
    state.startSearch();
    EXPECT_EQ(state.filterMode, F::search);
    EXPECT_FALSE(state.searchString);
    state.searchString = "sh";
    state.startSearch();
    EXPECT_EQ(state.lastFilterModeBeforeSearch, F::unPacked);
    state.searchString = "so";
    EXPECT_EQ(shown(state), "List+\nClothes: Socks\n");
    state.endSearch();
    EXPECT_EQ(state.filterMode, F::unPacked);
    EXPECT_FALSE(state.searchString);
    EXPECT_EQ(shown(state), "List+\nClothes: Socks\nTools: Axe\n");

    state.expandedGroups.insert(marker);
    state.searchString = "x";
    state.removeFilter();
    EXPECT_EQ(state.filterMode, F::all);
    EXPECT_FALSE(state.searchString);
    EXPECT_FALSE(state.expandedGroups.count(marker));
}

TEST_F(PackScreenStateTest, StoredFiltersAndModes) {
    struct FilterCase {
        std::optional<std::int64_t> stored;
        std::optional<F> expected;
    };
    const std::vector<FilterCase> filters = {
        {std::nullopt, std::nullopt},
        {-1, std::nullopt},
        {0, F::all},
        {3, F::packed},
        {5, F::noWeight},
        {6, std::nullopt},  // a search
        {7, std::nullopt},
        {1LL << 40, std::nullopt},
    };
    for (const FilterCase& c : filters)
        EXPECT_EQ(PackScreenState::choosableFilter(c.stored), c.expected) << c.stored.value_or(-99);

    struct ModeCase {
        bool hasList;
        std::optional<std::int64_t> stored;
        M expected;
    };
    const std::vector<ModeCase> modes = {
        {false, 0, M::inventoryList},  {true, 0, M::pack},  {true, 1, M::plan}, {true, 2, M::plan},
        {true, std::nullopt, M::plan}, {true, -5, M::plan},
    };
    for (const ModeCase& c : modes)
        EXPECT_EQ(PackScreenState::modeForList(c.hasList, c.stored), c.expected)
            << c.hasList << " " << c.stored.value_or(-99);
}

TEST_F(PackScreenStateTest, ModeSwitches) {
    const Group marker = Group::listHeaderMarker();
    const Group a(clothes), b(tools);
    struct Case {
        M to;
        int expandMode;
        F filter;
        GroupSet expanded, collapsed;
        std::optional<Group> lastReal;
        // After the switch:
        bool searching;
        F filterAfter;
        GroupSet expandedAfter, collapsedAfter;
        std::optional<Group> lastRealAfter;
    };
    const std::vector<Case> cases = {
        // A filter ends; the groups closed by default are forgotten with the setting 0 only.
        {M::plan, 0, F::packed, {a}, {b}, {}, false, F::all, {a}, {}, {}},
        {M::plan, 1, F::packed, {a}, {b}, {}, false, F::all, {a}, {b}, {}},
        // A search goes on.
        {M::pack, 0, F::search, {}, {}, {}, true, F::search, {}, {}, {}},
        // The group the other mode could not show comes back when only the list header is open.
        {M::plan, 0, F::all, {marker}, {}, b, false, F::all, {b}, {}, {}},
        {M::plan, 0, F::all, {marker, a}, {}, b, false, F::all, {marker, a}, {}, b},
        {M::pack, 1, F::all, {marker}, {}, b, false, F::all, {marker}, {}, b},  // pack opens by default
        {M::plan, 0, F::selected, {marker}, {}, b, false, F::all, {marker}, {}, b},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        PackScreenState state;
        state.displayMode = c.to == M::pack ? M::plan : M::pack;
        state.filterMode = c.filter;
        state.lastFilterModeBeforeSearch = F::packed;
        state.expandedGroups = c.expanded;
        state.collapsedGroups = c.collapsed;
        state.lastRealGroupInExpandedGroups = c.lastReal;
        EXPECT_EQ(state.switchMode(c.to, c.expandMode), c.searching) << "case " << i;
        EXPECT_EQ(state.displayMode, c.to) << "case " << i;
        EXPECT_EQ(state.filterMode, c.filterAfter) << "case " << i;
        if (c.searching) {
            EXPECT_EQ(state.lastFilterModeBeforeSearch, F::all) << "case " << i;
        }
        EXPECT_EQ(state.expandedGroups, c.expandedAfter) << "case " << i;
        EXPECT_EQ(state.collapsedGroups, c.collapsedAfter) << "case " << i;
        EXPECT_EQ(state.lastRealGroupInExpandedGroups, c.lastRealAfter) << "case " << i;
    }

    // No open group to scroll to: the open one is remembered for the way back, and only the list
    // header stays open; with nothing open nothing is remembered.
    PackScreenState state;
    state.expandedGroups = {marker, a};
    state.fallBackToListHeader();
    EXPECT_EQ(state.expandedGroups, GroupSet{marker});
    EXPECT_EQ(state.lastRealGroupInExpandedGroups, a);
    state.fallBackToListHeader();  // only the marker open: the group stays remembered
    EXPECT_EQ(state.lastRealGroupInExpandedGroups, a);
    state.expandedGroups.clear();
    state.fallBackToListHeader();
    EXPECT_FALSE(state.lastRealGroupInExpandedGroups);
    // And back: the switch reopens it.
    state.lastRealGroupInExpandedGroups = a;
    state.switchMode(M::plan, 0);
    EXPECT_EQ(state.expandedGroups, GroupSet{a});
}

TEST_F(PackScreenStateTest, OpenOnlyTheGroupOfAnEditedItem) {
    const Group marker = Group::listHeaderMarker();
    const Group a(clothes), b(tools);
    struct Case {
        GroupSet open;
        std::optional<Group> group;
        bool changed;
        GroupSet after;
    };
    const std::vector<Case> cases = {
        {{}, a, false, {}},                    // nothing open: nothing opens
        {{a}, a, false, {a}},                  // already the open one
        {{a}, b, true, {b}},                   // another group open
        {{marker}, b, true, {b}},              // only the list header open
        {{marker, a}, a, false, {marker, a}},  // the real group counts before the marker
        {{b}, std::nullopt, false, {b}},       // an item without a group
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        PackScreenState state;
        state.expandedGroups = cases[i].open;
        EXPECT_EQ(state.openOnlyGroup(cases[i].group), cases[i].changed) << "case " << i;
        EXPECT_EQ(state.expandedGroups, cases[i].after) << "case " << i;
    }
}

}  // namespace
