// What the pack screen shows of a built table: the state (pack_screen_state.h), driven through its
// methods, over the tables each mode, filter and search builds, with the selection counts.
#include <optional>
#include <string>
#include <vector>

#include "pack/pack_screen_state.h"
#include "pack/visible_rows.h"
#include "pack_fixture.h"

namespace {

using M = KITDisplayMode;
using F = KITFilterMode;
using E = KITPackGroupExpandMode;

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

class PackShownRowsTest : public PackTableTest {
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
    std::string shown(const PackScreenState& state, E expandMode = E::oneAtATime) {
        input.displayMode = state.displayMode();
        input.filterMode = state.filterMode();
        input.searchString = state.searchString();
        input.hasMultiSelectItems = !state.multiSelectItems().empty();
        input.allItemsDummy = state.allItemsDummy();
        input.packList = state.displayMode() == M::inventoryList ? nullptr : trip;
        const std::vector<KITDictionaryRef> sections =
            state.displayMode() == M::pack ? *buildPackModeTable(input) : buildPlanOrInventoryTable(input).sections;
        return render(state.shown(sectionOutlines(sections), expandMode));
    }
    // The header taps of a case: a group, or the list header (closing the groups, or keeping them).
    enum class Tap { clothes, tools, list, listKeeping };
    void tap(PackScreenState& state, const std::vector<Tap>& taps, E expandMode) {
        const Group c(clothes), t(tools);
        for (Tap tap : taps) {
            const Group* group = tap == Tap::clothes ? &c : tap == Tap::tools ? &t : nullptr;
            state.tapHeader(PackScreenState::headerKind(group, !group), group, expandMode, PackTapScroll::toOpenedGroup,
                            tap == Tap::listKeeping ? PackListHeaderTap::keepsGroups : PackListHeaderTap::closesGroups);
        }
    }
    HolidayListPtr trip;
    KITCategoryPtr clothes, tools;
    EntryPtr shirt, socks, axe, saw;
};

TEST_F(PackShownRowsTest, RowsShownByModeFilterSearchAndExpansion) {
    struct Case {
        M mode;
        F filter;
        std::optional<std::string> search;
        E expandMode;
        std::vector<Tap> taps;
        std::string shown;
    };
    const std::vector<Case> cases = {
        // Closed by default: only the open set's sections show their rows.
        {M::pack, F::all, {}, E::oneAtATime, {}, "List+\nClothes+\nTools+\n"},
        {M::pack, F::all, {}, E::oneAtATime, {Tap::tools}, "List+\nClothes+\nTools: Axe\n"},
        {M::pack, F::all, {}, E::allOpen, {Tap::clothes}, "List\nClothes+\nTools: Axe\n"},
        // A chosen filter closes the list header; a filter opens every other section but those closed.
        {M::pack, F::packed, {}, E::oneAtATime, {}, "List+\nClothes: Shirt\n"},
        // Packed states under the pack filters, the list header tapped open: a half-packed item is not
        // packed.
        {M::pack, F::packed, {}, E::oneAtATime, {Tap::list}, "List\nClothes: Shirt\n"},
        {M::pack, F::unPacked, {}, E::oneAtATime, {Tap::list}, "List\nClothes: Socks\nTools: Axe\n"},
        {M::pack, F::unPacked, {}, E::oneAtATime, {Tap::list, Tap::tools}, "List\nClothes: Socks\nTools+\n"},
        {M::pack, F::noWeight, {}, E::oneAtATime, {Tap::list}, "List\nClothes: Shirt Socks\n"},
        {M::plan, F::selected, {}, E::oneAtATime, {Tap::list}, "List\nClothes: Shirt Socks\nTools: Axe\n"},
        {M::plan, F::notSelected, {}, E::oneAtATime, {Tap::list}, "List\nTools: Saw\n"},
        {M::plan, F::all, {}, E::oneAtATime, {Tap::clothes, Tap::listKeeping}, "List\nClothes: Shirt Socks\nTools+\n"},
        // A search narrows the rows in every mode.
        {M::pack, F::search, "so", E::oneAtATime, {Tap::list}, "List\nClothes: Socks\n"},
        {M::plan, F::search, "a", E::oneAtATime, {Tap::list}, "List\nTools: Axe Saw\n"},
        {M::inventoryList, F::search, "s", E::oneAtATime, {Tap::list}, "List\nClothes: Shirt Socks\nTools: Saw\n"},
        {M::inventoryList, F::all, {}, E::oneAtATime, {Tap::tools}, "List+\nClothes+\nTools: Axe Saw\n"},
        // The pack-mode setting does not open the inventory list's groups.
        {M::inventoryList, F::all, {}, E::allOpen, {}, "List+\nClothes+\nTools+\n"},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        PackScreenState state;
        state.takeList(c.mode != M::inventoryList, c.mode == M::pack ? 0 : 1);
        if (c.filter == F::search) {
            state.startSearch();
            if (c.search) state.setSearchText(*c.search);
        } else if (c.filter != F::all) {
            state.setFilter(c.filter);
        }
        tap(state, c.taps, c.expandMode);
        EXPECT_EQ(shown(state, c.expandMode), c.shown) << "case " << i;
    }
}

TEST_F(PackShownRowsTest, SelectionCountsSurviveAFilterAndDropDeletedItems) {
    PackScreenState state;
    state.takeList(false, std::nullopt);
    tap(state, {Tap::clothes}, E::oneAtATime);
    state.toggleSelected(socks);
    state.toggleSelected(axe);
    state.toggleSelected(saw);
    state.toggleSelected(axe);  // unmarked again
    EXPECT_EQ(state.multiSelectItems(), (std::vector<EntryPtr>{socks, saw}));
    EXPECT_EQ(shown(state), "List+\nClothes: Shirt Socks [1]\nTools+ [1]\n");

    // A filter that hides a marked row keeps it marked and counted in its group's header.
    state.setFilter(F::noWeight);
    saw->setWeight(300);
    EXPECT_EQ(shown(state), "List+\nClothes: Shirt Socks [1]\n");
    EXPECT_EQ(state.selectedIn(Group(tools)), 1u);
    state.removeFilter();
    EXPECT_EQ(state.multiSelectItems(), (std::vector<EntryPtr>{socks, saw}));

    // Marked items deleted meanwhile are unmarked, the others keep their order and counts.
    state.addSelected({shirt});
    ctx()->deleteObject(socks);
    state.dropDeletedFromSelection();
    EXPECT_EQ(state.multiSelectItems(), (std::vector<EntryPtr>{saw, shirt}));
    EXPECT_EQ(state.selectedIn(Group(state.allItemsDummy())), 2u);
    tap(state, {Tap::tools}, E::oneAtATime);
    EXPECT_EQ(shown(state), "List+\nClothes+ [1]\nTools: Axe Saw [1]\n");
}

TEST_F(PackShownRowsTest, ASearchNarrowsAndItsEndRestoresTheFilter) {
    PackScreenState state;
    state.takeList(true, 0);
    state.setFilter(F::unPacked);
    state.startSearch();
    state.setSearchText("so");
    EXPECT_EQ(shown(state), "List+\nClothes: Socks\n");
    state.endSearch();
    EXPECT_EQ(shown(state), "List+\nClothes: Socks\nTools: Axe\n");
}

}  // namespace
