// Which rows of each section the table shows: open or closed by default by mode, filter and setting,
// and the open and closed sets, with the list-header marker standing for the list header section.
#include "pack_fixture.h"

namespace {

class VisibleRowsTest : public PackTableTest {
protected:
    void SetUp() override {
        PackTableTest::SetUp();
        trip = list();
        clothes = cat("Clothes", 0);
        tools = cat("Tools", 1);
        for (const char* n : {"Shirt", "Socks"}) plan(trip, item(n, clothes));
        plan(trip, item("Axe", tools));
        item("Saw", tools);
    }
    std::vector<KITDictionaryRef> table(KITDisplayMode mode) {
        input.displayMode = mode;
        input.packList = mode == KITDisplayMode::inventoryList ? nullptr : trip;
        if (mode == KITDisplayMode::pack) return *buildPackModeTable(input);
        return buildPlanOrInventoryTable(input).sections;
    }
    HolidayListPtr trip;
    KITCategoryPtr clothes, tools;
};

TEST_F(VisibleRowsTest, ModeFilterSettingAndMembership) {
    const Group marker = Group::listHeaderMarker();
    struct Case {
        KITDisplayMode mode;
        KITFilterMode filter;
        KITPackGroupExpandMode expandMode;
        GroupSet expanded, collapsed;
        std::vector<int> rows;  // per section: list header, Clothes, Tools
    };
    using M = KITDisplayMode;
    using F = KITFilterMode;
    using E = KITPackGroupExpandMode;
    const std::vector<Case> cases = {
        // Closed by default: plan mode, the inventory list, pack mode with the setting 0, all without a filter.
        {M::plan, F::all, E::oneAtATime, {}, {}, {1, 1, 1}},
        {M::plan, F::all, E::allOpen, {}, {}, {1, 1, 1}},  // the setting is for pack mode only
        {M::plan, F::all, E::oneAtATime, {marker, Group(clothes)}, {}, {6, 3, 1}},
        {M::plan, F::all, E::oneAtATime, {Group(tools)}, {Group(tools)}, {1, 1, 3}},  // in both sets: open here
        {M::inventoryList, F::all, E::oneAtATime, {marker}, {Group(clothes)}, {2, 1, 1}},
        {M::pack, F::all, E::oneAtATime, {}, {}, {1, 1, 1}},
        {M::pack, F::all, E::oneAtATime, {Group(tools)}, {}, {1, 1, 2}},
        // Open by default: pack mode with the setting 1, or any filter.
        {M::pack, F::all, E::allOpen, {}, {}, {1, 3, 2}},
        {M::pack, F::all, E::allOpen, {}, {Group(clothes)}, {1, 1, 2}},
        {M::pack, F::all, E::allOpen, {Group(tools)}, {Group(tools)}, {1, 3, 1}},  // in both sets: closed here
        {M::plan, F::selected, E::oneAtATime, {}, {}, {6, 3, 2}},
        {M::plan, F::selected, E::oneAtATime, {marker}, {marker}, {1, 3, 2}},
        {M::inventoryList, F::noWeight, E::oneAtATime, {}, {Group(tools)}, {2, 3, 1}},
        {M::pack, F::packed, E::oneAtATime, {}, {marker}, {1}},
        {M::pack, F::unPacked, E::oneAtATime, {Group(clothes)}, {Group(tools)}, {1, 3, 1}},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& k = cases[i];
        input.filterMode = k.filter;
        auto sections = table(k.mode);
        GroupExpansion expansion{k.mode, k.filter, k.expandMode, &k.expanded, &k.collapsed};
        std::vector<int> rows;
        for (int s = 0; s < static_cast<int>(sections.size()); ++s)
            rows.push_back(numberOfVisibleRows(sections, s, expansion));
        EXPECT_EQ(rows, k.rows) << "case " << i << "\n" << pack_test::dumpVisible(sections, expansion);
    }
}

TEST_F(VisibleRowsTest, SectionsThatAreNoGroupsShowAllRows) {
    // The list header without groups (key absent) is no list header; a section beyond the table or
    // without rows has none; a section whose first row is no header shows all.
    auto sections = table(KITDisplayMode::plan);
    const GroupSet none;
    GroupExpansion closed{KITDisplayMode::plan, KITFilterMode::all, KITPackGroupExpandMode::oneAtATime, &none, &none};
    EXPECT_EQ(numberOfVisibleRows(sections, 7, closed), 0);
    EXPECT_EQ(numberOfVisibleRows(sections, -1, closed), 0);
    auto plain = KITMakeSection();
    auto row = KITDictionary::make();
    row->set(ZRBaseTableViewKeyRowTitle, "Text");
    plain->addRow(row);
    plain->addRow(KITDictionary::make());
    sections.push_back(plain);
    sections.push_back(KITDictionary::make());  // no rows array
    EXPECT_EQ(numberOfVisibleRows(sections, 3, closed), 2);
    EXPECT_EQ(numberOfVisibleRows(sections, 4, closed), 0);

    for (auto& c : CategoryDAO::fetchVisibleCategories(ctx())) c->setHidden(true);
    input.displayMode = KITDisplayMode::inventoryList;
    input.packList = nullptr;
    auto bare = buildPlanOrInventoryTable(input).sections;
    EXPECT_EQ(pack_test::dumpVisible(bare, closed),
              "S0 L:- | Text:" + localizedString("TXT_INVENTORY_LIST_HEADER") + "\n");
}

}  // namespace
