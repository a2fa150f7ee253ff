// The pack screen's state on its own, driven through its methods only: header taps, what a section
// shows, the first showing and the inventory's regrouping, the no-results state, the filter and search
// cycle, stored filters and modes, mode switches and the way back to a group, the group of an edited
// item, and the selection. The program links the state's library alone, without the toolkit.
#include "pack/pack_screen_state.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/model/dao_fixture.h"

namespace {

using M = KITDisplayMode;
using F = KITFilterMode;
using E = KITPackGroupExpandMode;

// A screen state in a mode, as a screen taking its list (or none) gets it.
PackScreenState inMode(M mode) {
    PackScreenState state;
    if (mode == M::inventoryList)
        state.takeList(false, std::nullopt);
    else
        state.takeList(true, mode == M::pack ? 0 : 1);
    return state;
}

class PackScreenStateTest : public DaoTest {
protected:
    void SetUp() override {
        DaoTest::SetUp();
        clothes = category("Clothes");
        tools = category("Tools");
        shirt = item("Shirt", clothes);
        socks = item("Socks", clothes);
        axe = item("Axe", tools);
        a = Group(clothes);
        b = Group(tools);
    }
    const Group marker = Group::listHeaderMarker();
    KITCategoryPtr clothes, tools;
    EntryPtr shirt, socks, axe;
    Group a, b;
};

// The header taps a case makes: a group (a or b), the list header closing the groups under it, or
// keeping them open (the inventory list grouped by only items).
enum class Tap { a, b, list, listKeeping };

// Taps the headers in order; answers whether the last tap opened a group alone.
bool tap(PackScreenState& state, const std::vector<Tap>& taps, const Group& a, const Group& b,
         E expandMode = E::oneAtATime, PackTapScroll scroll = PackTapScroll::toOpenedGroup) {
    bool openedAlone = false;
    for (Tap t : taps) {
        const Group* group = t == Tap::a ? &a : t == Tap::b ? &b : nullptr;
        const PackHeaderKind kind = PackScreenState::headerKind(group, group == nullptr);
        const PackListHeaderTap listTap =
            t == Tap::listKeeping ? PackListHeaderTap::keepsGroups : PackListHeaderTap::closesGroups;
        openedAlone = state.tapHeader(kind, group, expandMode, scroll, listTap);
    }
    return openedAlone;
}

TEST_F(PackScreenStateTest, HeaderTaps) {
    struct Case {
        M mode;
        F filter;
        E expandMode;
        std::vector<Tap> taps;
        GroupSet expanded, collapsed;
        std::optional<Group> lastClicked;
        bool lastOpenedAlone;
    };
    const std::vector<Case> cases = {
        // Closed by default: one group at a time; a second tap closes it.
        {M::plan, F::all, E::oneAtATime, {Tap::a}, {a}, {}, a, true},
        {M::plan, F::all, E::oneAtATime, {Tap::a, Tap::b}, {b}, {}, b, true},
        {M::plan, F::all, E::oneAtATime, {Tap::a, Tap::a}, {}, {}, a, false},
        // The list header closes the groups, unless they stay under it.
        {M::plan, F::all, E::oneAtATime, {Tap::a, Tap::list}, {marker}, {}, a, false},
        {M::inventoryList, F::all, E::oneAtATime, {Tap::a, Tap::listKeeping}, {a, marker}, {}, a, false},
        {M::plan, F::all, E::oneAtATime, {Tap::list, Tap::list}, {}, {}, std::nullopt, false},
        // Opening a group closes the list header.
        {M::plan, F::all, E::oneAtATime, {Tap::list, Tap::a}, {a}, {}, a, true},
        // Open by default (a filter, or pack mode with allOpen): taps toggle the closed set. The filter
        // closed the list header; the tap opens it again.
        {M::plan, F::selected, E::oneAtATime, {Tap::a, Tap::list}, {}, {a}, std::nullopt, false},
        {M::pack, F::all, E::allOpen, {Tap::a, Tap::b, Tap::a}, {}, {b}, std::nullopt, false},
        {M::plan, F::all, E::allOpen, {Tap::a}, {a}, {}, a, true},  // the setting is pack mode's only
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        PackScreenState state = inMode(c.mode);
        if (c.filter != F::all) state.setFilter(c.filter);
        const bool openedAlone = tap(state, c.taps, a, b, c.expandMode);
        EXPECT_EQ(state.expandedGroups(), c.expanded) << "case " << i;
        EXPECT_EQ(state.collapsedGroups(), c.collapsed) << "case " << i;
        EXPECT_EQ(state.lastClickedGroup(), c.lastClicked) << "case " << i;
        EXPECT_EQ(openedAlone, c.lastOpenedAlone) << "case " << i;
    }

    // A tap not to be scrolled to opens the group all the same.
    PackScreenState quiet = inMode(M::plan);
    EXPECT_TRUE(tap(quiet, {Tap::a}, a, b, E::oneAtATime, PackTapScroll::none));
    EXPECT_EQ(quiet.expandedGroups(), GroupSet{a});
    EXPECT_FALSE(quiet.lastClickedGroup());

    // A header of neither kind changes nothing; a group kind without its group neither.
    EXPECT_EQ(PackScreenState::headerKind(nullptr, false), PackHeaderKind::other);
    EXPECT_EQ(PackScreenState::headerKind(&a, true), PackHeaderKind::group);
    EXPECT_FALSE(quiet.tapHeader(PackHeaderKind::other, &b, E::oneAtATime, PackTapScroll::toOpenedGroup,
                                 PackListHeaderTap::closesGroups));
    EXPECT_FALSE(quiet.tapHeader(PackHeaderKind::group, nullptr, E::oneAtATime, PackTapScroll::toOpenedGroup,
                                 PackListHeaderTap::closesGroups));
    EXPECT_EQ(quiet.expandedGroups(), GroupSet{a});

    // While the table shows no results, taps change nothing.
    PackScreenState empty = inMode(M::pack);
    empty.setFilter(F::packed);
    EXPECT_EQ(empty.afterBuild(1), (PackNoResults{true, true}));
    EXPECT_TRUE(empty.expandCollapseDisabled());
    const GroupSet collapsedBefore = empty.collapsedGroups();
    EXPECT_FALSE(tap(empty, {Tap::a, Tap::list}, a, b));
    EXPECT_EQ(empty.collapsedGroups(), collapsedBefore);
    EXPECT_TRUE(empty.expandedGroups().empty());
}

TEST_F(PackScreenStateTest, TheGroupTappedOpenIsTakenOnceForTheScroll) {
    PackScreenState state = inMode(M::plan);
    EXPECT_FALSE(state.takeLastClickedGroup());
    tap(state, {Tap::a}, a, b);
    EXPECT_EQ(state.takeLastClickedGroup(), a);
    EXPECT_FALSE(state.takeLastClickedGroup());
    EXPECT_FALSE(state.lastClickedGroup());
    // The group stays open: only the scroll is used up.
    EXPECT_EQ(state.expandedGroups(), GroupSet{a});
}

TEST_F(PackScreenStateTest, SectionsShowTheirRowsWhenOpen) {
    // Outlines as a built table gives them: the list header, the two groups, and a section without a
    // header (always shown whole).
    const std::vector<PackSectionOutline> outlines = {
        {true, std::nullopt, true, 4, {}},
        {true, a, false, 3, {shirt, socks}},
        {true, b, false, 2, {axe}},
        {false, std::nullopt, false, 2, {}},
    };
    auto render = [](const std::vector<PackShownSection>& shown) {
        std::string out;
        for (const PackShownSection& s : shown)
            out += std::to_string(s.rows) + (s.open ? "o" : "c") + std::to_string(s.items.size()) + "s" +
                   std::to_string(s.selected) + " ";
        return out;
    };
    PackScreenState state = inMode(M::plan);
    EXPECT_EQ(render(state.shown(outlines, E::oneAtATime)), "1c0s0 1c0s0 1c0s0 2o0s0 ");
    tap(state, {Tap::b}, a, b);
    state.toggleSelected(axe);
    state.toggleSelected(socks);
    EXPECT_EQ(render(state.shown(outlines, E::oneAtATime)), "1c0s0 1c0s1 2o1s1 2o0s0 ");
    // Pack mode with allOpen: all open but those closed.
    PackScreenState pack = inMode(M::pack);
    tap(pack, {Tap::a}, a, b, E::allOpen);
    EXPECT_EQ(render(pack.shown(outlines, E::allOpen)), "4o0s0 1c0s0 2o1s0 2o0s0 ");
    EXPECT_TRUE(pack.groupsOpenByDefault(E::allOpen));
    EXPECT_FALSE(pack.groupsOpenByDefault(E::oneAtATime));
    EXPECT_FALSE(pack.isOpen(&a, false, E::allOpen));
    EXPECT_TRUE(pack.isOpen(nullptr, true, E::allOpen));
}

TEST_F(PackScreenStateTest, FirstShowingAndTheInventorysRegrouping) {
    struct Case {
        KITInventoryListGroupMode grouping;
        bool onlyItemsGroupOpen;
    };
    using G = KITInventoryListGroupMode;
    for (const Case c : {Case{G::categories, false}, Case{G::storageLocations, false}, Case{G::onlyItems, true}}) {
        SCOPED_TRACE(static_cast<int>(c.grouping));
        // Shown first: the list header open, nothing closed, the filter kept.
        PackScreenState state = inMode(M::inventoryList);
        state.setFilter(F::noWeight);
        tap(state, {Tap::a}, a, b);  // open by default: a closes
        state.showFirstTime(c.grouping);
        const Group allItems(state.allItemsDummy());
        GroupSet first{marker};
        if (c.onlyItemsGroupOpen) first.insert(allItems);
        EXPECT_EQ(state.expandedGroups(), first);
        EXPECT_TRUE(state.collapsedGroups().empty());
        EXPECT_EQ(state.filterMode(), F::noWeight);

        // The sort sheet's choice: every group closed, or the all-items group open alone.
        state.removeFilter();
        tap(state, {Tap::b}, a, b);
        state.regroupInventory(c.grouping);
        EXPECT_EQ(state.expandedGroups(), c.onlyItemsGroupOpen ? GroupSet{allItems} : GroupSet{});
    }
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
        PackScreenState state = inMode(M::pack);
        if (cases[i].filter == F::search)
            state.startSearch();
        else if (cases[i].filter != F::all)
            state.setFilter(cases[i].filter);
        // A build before that left the opposite: the new build decides, not what was before.
        state.afterBuild(cases[i].expected.label ? 5 : 0);
        EXPECT_NE(state.expandCollapseDisabled(), cases[i].expected.label) << "case " << i;
        EXPECT_EQ(state.afterBuild(cases[i].sections), cases[i].expected) << "case " << i;
        EXPECT_EQ(state.expandCollapseDisabled(), cases[i].expected.label) << "case " << i;
    }
}

TEST_F(PackScreenStateTest, FilterAndSearchCycle) {
    PackScreenState state = inMode(M::pack);
    tap(state, {Tap::a, Tap::listKeeping}, a, b);
    ASSERT_EQ(state.expandedGroups(), (GroupSet{marker, a}));

    // A chosen filter closes the list header for good, not only until the next tap.
    state.setFilter(F::unPacked);
    EXPECT_EQ(state.filterMode(), F::unPacked);
    EXPECT_EQ(state.expandedGroups(), GroupSet{a});
    EXPECT_EQ(state.collapsedGroups(), GroupSet{marker});

    // A search starts empty; searching again must not remember the search itself as the filter to
    // return to.
    state.setSearchText("old");
    state.startSearch();
    EXPECT_EQ(state.filterMode(), F::search);
    EXPECT_FALSE(state.searchString());
    state.setSearchText("sh");
    EXPECT_EQ(state.searchString(), "sh");
    state.startSearch();
    EXPECT_FALSE(state.searchString());
    state.setSearchText("so");
    // The search ends: no text, the filter from before, and the list header a mode switch left open
    // during the search closed.
    state.fallBackToListHeader();
    ASSERT_EQ(state.expandedGroups(), GroupSet{marker});
    state.endSearch();
    EXPECT_EQ(state.filterMode(), F::unPacked);
    EXPECT_FALSE(state.searchString());
    EXPECT_FALSE(state.expandedGroups().count(marker));

    // A filter chosen during a search replaces it, its text too: the text must not go on narrowing
    // the rows unseen.
    state.startSearch();
    state.setSearchText("x");
    state.setFilter(F::packed);
    EXPECT_EQ(state.filterMode(), F::packed);
    EXPECT_FALSE(state.searchString());

    // No filter: no search, and the list header a mode switch left open is not kept open.
    state.startSearch();
    state.setSearchText("x");
    state.fallBackToListHeader();
    ASSERT_EQ(state.expandedGroups(), GroupSet{marker});
    state.removeFilter();
    EXPECT_EQ(state.filterMode(), F::all);
    EXPECT_FALSE(state.searchString());
    EXPECT_TRUE(state.expandedGroups().empty());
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
    for (const ModeCase& c : modes) {
        EXPECT_EQ(PackScreenState::modeForList(c.hasList, c.stored), c.expected)
            << c.hasList << " " << c.stored.value_or(-99);
        PackScreenState state;
        state.takeList(c.hasList, c.stored);
        EXPECT_EQ(state.displayMode(), c.expected) << c.hasList << " " << c.stored.value_or(-99);
    }
}

TEST_F(PackScreenStateTest, ModeSwitches) {
    struct Case {
        const char* what;
        M to;
        E expandMode;
        std::function<void(PackScreenState&)> before;  // in the other mode
        bool searching;
        F filterAfter;
        GroupSet expandedAfter, collapsedAfter;
    };
    const Group& ga = a;
    const Group& gb = b;
    // Group a open, and with a filter b closed (the filter closed the list header too).
    auto openAndClosed = [&](F filter) {
        return [&, filter](PackScreenState& s) {
            tap(s, {Tap::a}, ga, gb);
            s.setFilter(filter);
            tap(s, {Tap::b}, ga, gb);
        };
    };
    const std::vector<Case> cases = {
        {"a filter ends; closed groups are forgotten with oneAtATime",
         M::plan,
         E::oneAtATime,
         openAndClosed(F::packed),
         false,
         F::all,
         {a},
         {}},
        {"closed groups stay with allOpen",
         M::plan,
         E::allOpen,
         openAndClosed(F::packed),
         false,
         F::all,
         {a},
         {marker, b}},
        {"a search goes on",
         M::pack,
         E::oneAtATime,
         [](PackScreenState& s) { s.startSearch(); },
         true,
         F::search,
         {},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PackScreenState state = inMode(c.to == M::pack ? M::plan : M::pack);
        c.before(state);
        EXPECT_EQ(state.switchMode(c.to, c.expandMode), c.searching);
        EXPECT_EQ(state.displayMode(), c.to);
        EXPECT_EQ(state.filterMode(), c.filterAfter);
        EXPECT_EQ(state.expandedGroups(), c.expandedAfter);
        EXPECT_EQ(state.collapsedGroups(), c.collapsedAfter);
    }

    // A search that goes on returns to no filter, not to the one from before the search.
    PackScreenState searching = inMode(M::plan);
    searching.setFilter(F::selected);
    searching.startSearch();
    EXPECT_TRUE(searching.switchMode(M::pack, E::oneAtATime));
    searching.endSearch();
    EXPECT_EQ(searching.filterMode(), F::all);
}

TEST_F(PackScreenStateTest, TheWayBackToAGroupAfterAFallBack) {
    // A mode switch with no open group to scroll to remembers the open one and leaves only the list
    // header open; the next switch back reopens it, once.
    PackScreenState state = inMode(M::pack);
    tap(state, {Tap::a}, a, b);
    state.fallBackToListHeader();
    EXPECT_EQ(state.expandedGroups(), GroupSet{marker});
    state.fallBackToListHeader();  // only the marker open: the group stays remembered
    state.switchMode(M::plan, E::oneAtATime);
    EXPECT_EQ(state.expandedGroups(), GroupSet{a});
    tap(state, {Tap::list}, a, b);
    state.switchMode(M::pack, E::oneAtATime);
    EXPECT_EQ(state.expandedGroups(), GroupSet{marker}) << "used up";

    // Not while more than the list header is open, nor in pack mode with allOpen, nor under a filter:
    // then it stays remembered for a later switch.
    struct Case {
        const char* what;
        std::vector<Tap> then;  // after the fall-back
        M to;
        E expandMode;
        GroupSet expandedAfter;
        std::vector<Tap> back;  // to only the list header open again
    };
    const std::vector<Case> cases = {
        {"a group open too", {Tap::a, Tap::listKeeping}, M::plan, E::oneAtATime, {marker, a}, {Tap::a}},
        {"pack mode opens by default", {}, M::pack, E::allOpen, {marker}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PackScreenState s = inMode(c.to == M::pack ? M::plan : M::pack);
        tap(s, {Tap::b}, a, b);
        s.fallBackToListHeader();
        tap(s, c.then, a, b);
        s.switchMode(c.to, c.expandMode);
        EXPECT_EQ(s.expandedGroups(), c.expandedAfter);
        // Still remembered: with only the list header open, a switch to a closed-by-default mode reopens b.
        tap(s, c.back, a, b, c.expandMode);
        ASSERT_EQ(s.expandedGroups(), GroupSet{marker});
        s.switchMode(c.to == M::pack ? M::plan : M::pack, E::oneAtATime);
        EXPECT_EQ(s.expandedGroups(), GroupSet{b});
    }

    // A filter on when switching: the group stays closed and remembered.
    PackScreenState filtered = inMode(M::pack);
    tap(filtered, {Tap::b}, a, b);
    filtered.setFilter(F::selected);
    filtered.fallBackToListHeader();
    filtered.switchMode(M::plan, E::oneAtATime);
    EXPECT_EQ(filtered.expandedGroups(), GroupSet{marker});
    filtered.switchMode(M::pack, E::oneAtATime);
    EXPECT_EQ(filtered.expandedGroups(), GroupSet{b});

    // Nothing open at the fall-back: nothing remembered.
    PackScreenState none = inMode(M::pack);
    tap(none, {Tap::b}, a, b);
    none.fallBackToListHeader();
    tap(none, {Tap::list}, a, b);
    none.fallBackToListHeader();
    none.switchMode(M::plan, E::oneAtATime);
    EXPECT_EQ(none.expandedGroups(), GroupSet{marker});
}

TEST_F(PackScreenStateTest, OpenOnlyTheGroupOfAnEditedItem) {
    struct Case {
        std::vector<Tap> open;
        std::optional<Group> group;
        bool changed;
        GroupSet after;
        // The same by openGroupAlone, which opens the group also when nothing is open.
        bool aloneChanged;
    };
    const std::vector<Case> cases = {
        {{}, a, false, {}, true},                                   // nothing open: nothing opens
        {{Tap::a}, a, false, {a}, false},                           // already the open one
        {{Tap::a}, b, true, {b}, true},                             // another group open
        {{Tap::list}, b, true, {b}, true},                          // only the list header open
        {{Tap::a, Tap::listKeeping}, a, false, {marker, a}, true},  // the real group counts before the marker
        {{Tap::b}, std::nullopt, false, {b}, false},                // an item without a group
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        PackScreenState state = inMode(M::inventoryList);
        tap(state, c.open, a, b);
        EXPECT_EQ(state.openOnlyGroup(c.group), c.changed) << "case " << i;
        EXPECT_EQ(state.expandedGroups(), c.after) << "case " << i;
        if (!c.group) continue;
        PackScreenState alone = inMode(M::inventoryList);
        tap(alone, c.open, a, b);
        EXPECT_EQ(alone.openGroupAlone(*c.group), c.aloneChanged) << "case " << i;
        EXPECT_EQ(alone.expandedGroups(), GroupSet{*c.group}) << "case " << i;
    }
}

TEST_F(PackScreenStateTest, SelectionKeepsItsOrderAndDropsDeletedItems) {
    PackScreenState state = inMode(M::inventoryList);
    state.toggleSelected(socks);
    state.toggleSelected(axe);
    state.toggleSelected(shirt);
    state.toggleSelected(axe);  // unmarked again
    EXPECT_EQ(state.multiSelectItems(), (std::vector<EntryPtr>{socks, shirt}));
    EXPECT_TRUE(state.isSelected(shirt));
    EXPECT_FALSE(state.isSelected(axe));
    EXPECT_EQ(state.selectedIn(a), 2u);
    EXPECT_EQ(state.selectedIn(b), 0u);
    EXPECT_EQ(state.selectedIn(Group(state.allItemsDummy())), 2u);
    EXPECT_EQ(state.selectedIn(marker), 0u);

    // A filter keeps the marks.
    state.setFilter(F::noWeight);
    state.removeFilter();
    state.addSelected({axe});
    EXPECT_EQ(state.multiSelectItems(), (std::vector<EntryPtr>{socks, shirt, axe}));

    // Marked items deleted meanwhile leave the live selection; dropping them keeps the others' order.
    ctx()->deleteObject(socks);
    EXPECT_FALSE(PackScreenState::isSelectable(nullptr));
    EXPECT_FALSE(PackScreenState::isSelectable(socks));
    EXPECT_EQ(state.liveSelection(), (std::vector<EntryPtr>{shirt, axe}));
    EXPECT_EQ(state.multiSelectItems().size(), 3u);
    state.dropDeletedFromSelection();
    EXPECT_EQ(state.multiSelectItems(), (std::vector<EntryPtr>{shirt, axe}));
    EXPECT_EQ(state.selectedIn(a), 1u);

    state.clearSelection();
    EXPECT_TRUE(state.multiSelectItems().empty());
    EXPECT_FALSE(state.isSelected(shirt));
}

}  // namespace
