// The pack-mode table: the list's planned items by filter and search, their groups and order, the
// names that occur twice in a group, and the list header's information rows.
#include "pack_fixture.h"

namespace {

using testing_support::LogCapture;

class PackModeTableTest : public PackTableTest {
protected:
    void SetUp() override {
        // The base comes first because list() inserts into the test store.
        PackTableTest::SetUp();
        input.displayMode = KITDisplayMode::pack;
        input.packList = trip = list();
    }
    bool logged(LogCapture& log, const std::string& text) {
        for (const auto& r : log.records())
            if (r.message == text) return true;
        return false;
    }
    HolidayListPtr trip;
};

TEST_F(PackModeTableTest, NoListKeepsTheSectionsAndAnEmptyListShowsItsHeaderAlone) {
    input.packList = nullptr;
    // No list gives no value rather than an empty table, so the caller can tell "keep what is
    // shown" from "show nothing".
    EXPECT_FALSE(buildPackModeTable(input).has_value());
    input.packList = trip;
    cat("Clothes");
    // Clothes has nothing planned and gets no section, yet the number after L is 1: across these
    // tests it matches the count of groups the query finds, not of sections shown.
    EXPECT_EQ(packDump(), "S0 L:1\n");
}

TEST_F(PackModeTableTest, InformationRowsOfTheListHeader) {
    trip->setFreeText("");  // empty notes still give their row
    auto minuteAgo = kNow - std::chrono::minutes(1);
    trip->setNotificationDate(minuteAgo);
    auto start = kNow + std::chrono::hours(24 * 3);
    trip->setStartDate(start);
    trip->setEndDate(start + std::chrono::hours(24 * 4));
    auto sections = *buildPackModeTable(input);
    const std::string reminder = reminderTitle(minuteAgo, kNow);
    // The dump below builds its expected text with the same reminderTitle, so it could not notice
    // a missing expired mark; this line checks the mark itself.
    EXPECT_NE(reminder.find(" - " + localizedString("TXT_EXPIRED")), std::string::npos) << reminder;
    EXPECT_EQ(pack_test::dump(sections),
              "S0 L:0 | Info:" + trip->dateRangeText(false) + " | Info: | Info:" + reminder + "\n");
    const KITRowArray& rows = *sections[0]->rows();
    // Row 0 is the list header itself, so the information rows start at 1: dates, notes, reminder.
    // The any_cast throws if a row holds another type.
    auto row = [&](int i) { return std::any_cast<KITDictionaryRef>(rows[static_cast<std::size_t>(i)]); };
    EXPECT_EQ(*row(1)->string(ZRBaseTableViewKeyRowIcon), "728-clock");
    EXPECT_EQ(*row(1)->string(ZRBaseTableViewKeyRowAccessibilityLabel),
              localizedString("TXT_HOLIDAY_DATE") + ": " + trip->dateRangeText(false));
    EXPECT_EQ(*row(2)->string(ZRBaseTableViewKeyRowIcon), "724-info");
    EXPECT_EQ(*row(3)->string(ZRBaseTableViewKeyRowIcon), "756-bell");
    EXPECT_EQ(*row(3)->string(ZRBaseTableViewKeyRowAccessibilityLabel),
              localizedString("TXT_PACKING_NOTIFICATION") + ": " + reminder);

    // A reminder still to come has no expired text; the day count only in regular width.
    trip->setNotificationDate(kNow + std::chrono::minutes(1));
    input.regularWidth = true;
    EXPECT_EQ(pack_test::dump(*buildPackModeTable(input)),
              "S0 L:0 | Info:" + trip->dateRangeText(true) +
                  " | Info: | Info:" + reminderTitle(kNow + std::chrono::minutes(1), kNow) + "\n");
    // Without this difference the dump above would pass even if regularWidth had no effect.
    EXPECT_NE(trip->dateRangeText(true), trip->dateRangeText(false));
    EXPECT_EQ(reminderTitle(kNow + std::chrono::minutes(1), kNow).find(localizedString("TXT_EXPIRED")),
              std::string::npos);
}

TEST_F(PackModeTableTest, PlannedItemsByGroupAndNameHiddenOnesIncluded) {
    // The sort orders put Empty (0) before Tools (1) and Clothes (2). Empty gets no section
    // because nothing in it is planned, though it still counts in L:3.
    auto clothes = cat("Clothes", 2), tools = cat("Tools", 1), empty = cat("Empty", 0);
    auto socks = item("socks", clothes), shirt = item("Shirt", clothes), nameless = item("", clothes);
    auto hiddenHat = item("Hat", clothes);
    hiddenHat->setHidden(true);
    auto axe = item("Axe", tools);
    item("Unplanned", tools);
    for (auto& e : {socks, shirt, nameless, hiddenHat, axe}) plan(trip, e);
    LogCapture log;
    EXPECT_EQ(packDump(), "S0 L:3\nS1 G:Tools | I:Axe\nS2 G:Clothes | I:Hat | I:Shirt | I:socks | I:(none)\n");
    EXPECT_TRUE(logged(log, "entry is hidden: Hat"));

    // By name instead of the own order.
    input.settings.categorySortingMode = 1;
    EXPECT_EQ(packDump(), "S0 L:3\nS1 G:Clothes | I:Hat | I:Shirt | I:socks | I:(none)\nS2 G:Tools | I:Axe\n");
    (void)empty;
}

TEST_F(PackModeTableTest, GroupsOutsideTheQueriesStillShowTheirPlannedItems) {
    auto visible = cat("Visible", 1);
    auto hiddenCategory = cat("Hidden category", 0);
    hiddenCategory->setHidden(true);
    auto noUuid = cat("No uuid", 2);
    noUuid->setUuid(std::nullopt);
    plan(trip, item("Lamp", hiddenCategory));
    plan(trip, item("Rope", visible));
    plan(trip, item("Tent", noUuid));
    plan(trip, item("Loose"));  // no category: dropped without a word
    // The hidden category is shown because Lamp is planned in it, but L:2 leaves it out. The
    // category without a uuid is counted and gets its section, yet Tent is not listed under it.
    EXPECT_EQ(packDump(), "S0 L:2\nS1 G:Hidden category | I:Lamp\nS2 G:Visible | I:Rope\nS3 G:No uuid\n");

    // By storage location: items without one are dropped with a log line.
    input.settings.packGroupMode = 1;
    auto attic = place("Attic"), unsaved = place("Unsaved");
    // A location that is not to be saved is treated like the hidden category above: missing from
    // the count, L:1, but shown for its planned item.
    unsaved->setShouldBeSaved(false);
    for (auto& e : trip->selectedEntries()) {
        if (e->englishName() == "Rope") e->setStorageLocation(attic);
        if (e->englishName() == "Lamp") e->setStorageLocation(unsaved);
    }
    LogCapture log;
    EXPECT_EQ(packDump(), "S0 L:1\nS1 G:Attic | I:Rope\nS2 G:Unsaved | I:Lamp\n");
    int nilLines = 0;
    for (const auto& r : log.records()) nilLines += r.message.rfind("storage location is nil for item ", 0) == 0;
    EXPECT_EQ(nilLines, 2);  // Tent and Loose
}

TEST_F(PackModeTableTest, FiltersAndTheRepairOfPartlyPackedRows) {
    auto c = cat("Gear");
    auto whole = item("Whole", c), partZero = item("PartZero", c), partTwo = item("PartTwo", c), open = item("Open", c),
         noRow = item("NoRow", c), heavy = item("Heavy", c);
    // Heavy is the one item with a real weight; Whole has 0 and the rest are given none, and the
    // noWeight filter accepts both.
    heavy->setWeight(300);
    whole->setWeight(0);
    plan(trip, whole, 2, 2, true);
    auto zeroRow = plan(trip, partZero, 3, 0, true);
    plan(trip, partTwo, 3, 2, true);  // inconsistently among the packed ones
    plan(trip, open, 2, 1, false);
    plan(trip, noRow, std::nullopt, std::nullopt, true);
    plan(trip, heavy, 1, 0, false);

    struct Case {
        KITFilterMode filter;
        std::string rows;
    };
    // Packed means in the packed set with no piece still open: Whole has 2 of 2, and NoRow has no
    // numbers to contradict it. PartTwo with 2 of 3 counts as unpacked despite its membership, as
    // does PartZero. The selected, notSelected and search modes narrow nothing in pack mode.
    const std::vector<Case> cases = {
        {KITFilterMode::all, "I:Heavy | I:NoRow | I:Open | I:PartTwo | I:PartZero | I:Whole"},
        {KITFilterMode::selected, "I:Heavy | I:NoRow | I:Open | I:PartTwo | I:PartZero | I:Whole"},
        {KITFilterMode::notSelected, "I:Heavy | I:NoRow | I:Open | I:PartTwo | I:PartZero | I:Whole"},
        {KITFilterMode::search, "I:Heavy | I:NoRow | I:Open | I:PartTwo | I:PartZero | I:Whole"},
        {KITFilterMode::packed, "I:NoRow | I:Whole"},
        {KITFilterMode::unPacked, "I:Heavy | I:Open | I:PartTwo | I:PartZero"},
        {KITFilterMode::noWeight, "I:NoRow | I:Open | I:PartTwo | I:PartZero | I:Whole"},
    };
    for (const Case& k : cases) {
        input.filterMode = k.filter;
        EXPECT_EQ(packDump(), "S0 L:1\nS1 G:Gear | " + k.rows + "\n") << static_cast<int>(k.filter);
    }
    // The packed and unpacked filters count a packed item whose row shows 0 of 3 as one packed piece.
    EXPECT_EQ(zeroRow->amountPacked(), 1);
}

TEST_F(PackModeTableTest, PackedFilterRepairsTheRowItDrops) {
    auto c = cat("Gear");
    auto e = item("Boots", c);
    auto row = plan(trip, e, 3, 0, true);
    ASSERT_TRUE(helper().saveDefaultContextToPersistentStoreAndWait());
    input.filterMode = KITFilterMode::packed;
    // Boots goes from 0 to 1 packed piece of 3. That is still short of 3, so the filter drops the
    // item, but the changed row remains.
    EXPECT_EQ(packDump(), "S0 L:1\n");
    EXPECT_EQ(row->amountPacked(), 1);
    // Without a filter nothing is written.
    row->setAmountPacked(0);
    // Saving here makes hasChanges below speak for the second build alone; the reset to 0 would
    // otherwise count as a change.
    ASSERT_TRUE(helper().saveDefaultContextToPersistentStoreAndWait());
    input.filterMode = KITFilterMode::all;
    EXPECT_EQ(packDump(), "S0 L:1\nS1 G:Gear | I:Boots\n");
    EXPECT_EQ(row->amountPacked(), 0);
    EXPECT_FALSE(ctx()->hasChanges());
}

TEST_F(PackModeTableTest, AShownPlannedRowCountsAtLeastOnePieceUnsaved) {
    auto c = cat("Gear");
    // The expected amount is the larger of 1 and the planned one: 0, none and -2 become 1, while 1
    // and 3 stay.
    struct Case {
        const char* name;
        std::optional<std::int64_t> amount, packed;
        bool inPacked;
        std::optional<std::int64_t> after;
    };
    const std::vector<Case> cases = {
        {"Zero", 0, 2, false, 1}, {"None", std::nullopt, 1, true, 1}, {"Below", -2, 0, false, 1},
        {"One", 1, 0, false, 1},  {"Three", 3, 2, true, 3},
    };
    std::vector<std::shared_ptr<EntryAmount>> rows;
    for (const Case& k : cases) rows.push_back(plan(trip, item(k.name, c), k.amount, k.packed, k.inPacked));
    // The save clears pending changes, so hasChanges at the end can come from the build alone.
    ASSERT_TRUE(helper().saveDefaultContextToPersistentStoreAndWait());
    input.filterMode = KITFilterMode::all;
    EXPECT_EQ(packDump(), "S0 L:1\nS1 G:Gear | I:Below | I:None | I:One | I:Three | I:Zero\n");
    // Rows are checked in the order they were created, not in the name order of the dump. The
    // packed number is left as it was, even where Zero ends with 2 packed of 1 planned.
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(rows[i]->amount(), cases[i].after);
        EXPECT_EQ(rows[i]->amountPacked(), cases[i].packed);
    }
    EXPECT_TRUE(ctx()->hasChanges());  // in memory: the next save writes it
}

TEST_F(PackModeTableTest, SameNamesInAGroupShowTheirPlace) {
    auto clothes = cat("Clothes"), tools = cat("Tools");
    auto attic = place("Attic"), cellar = place("Cellar");
    auto shirtA = item("Shirt", clothes, attic);
    item("Shirt", clothes, cellar);  // not planned, still makes the name occur twice
    auto knife1 = item("Knife", tools, attic);
    auto knife2 = item("Knife", clothes, cellar);  // the same name in another category
    auto hiddenSock = item("Sock", clothes, cellar);
    hiddenSock->setHidden(true);
    auto sock = item("Sock", clothes, attic);  // the other one is hidden: no duplicate
    for (auto& e : {shirtA, knife1, knife2, sock}) plan(trip, e);
    // The suffix depends on visible items of the same name within the group, planned or not, so
    // the second Shirt in Clothes is enough. The two planned Knives are in different categories,
    // so neither needs a place.
    EXPECT_EQ(packDump(), "S0 L:2\nS1 G:Clothes | I:Knife | I:Shirt +[Attic] | I:Sock\nS2 G:Tools | I:Knife\n");

    // By storage location the category's name tells them apart.
    input.settings.packGroupMode = 1;
    // The new Knife is not planned and gets no row, but it shares Cellar with knife2, which
    // therefore shows its category. Shirt loses its suffix because the other Shirt lies in Cellar.
    item("Knife", tools, cellar);
    EXPECT_EQ(packDump(), "S0 L:2\nS1 G:Attic | I:Knife | I:Shirt | I:Sock\nS2 G:Cellar | I:Knife +[Clothes]\n");
}

TEST_F(PackModeTableTest, SearchFiltersRowsUntrimmedAndDuplicatesTrimmed) {
    auto clothes = cat("Clothes");
    auto attic = place("Attic"), cellar = place("Cellar");
    auto wool = item("Wool sock", clothes, attic);
    // This second Wool sock is not planned; it makes the name occur twice, which brings the
    // [Attic] suffix.
    item("Wool sock", clothes, cellar);
    auto hat = item("Hat", clothes, attic);
    auto nameless = item("", clothes, attic);
    for (auto& e : {wool, hat, nameless}) plan(trip, e);

    struct Case {
        std::string search, rows;
    };
    // Each expectation ends with (none) because an item without a name passes whatever is
    // searched. SOCK finds Wool sock, so case does not matter, and an empty text hides nothing.
    const std::vector<Case> cases = {
        // A blank finds names with a blank; the duplicates ignore it (trimmed, nothing is left).
        {" ", " | I:Wool sock +[Attic] | I:(none)"},
        {"SOCK", " | I:Wool sock +[Attic] | I:(none)"},
        {" sock", " | I:Wool sock +[Attic] | I:(none)"},
        {"hat", " | I:Hat | I:(none)"},
        {"zzz", " | I:(none)"},
        {"", " | I:Hat | I:Wool sock +[Attic] | I:(none)"},
        {"\xF0\x9F\x98\x80", " | I:(none)"},
    };
    for (const Case& k : cases) {
        input.searchString = k.search;
        EXPECT_EQ(packDump(), "S0 L:1\nS1 G:Clothes" + k.rows + "\n") << "search '" << k.search << "'";
    }
    // A trailing blank finds no row, though the trimmed text finds both items of the name.
    input.searchString = "wool sock ";
    EXPECT_EQ(packDump(), "S0 L:1\nS1 G:Clothes | I:(none)\n");
}

TEST_F(PackModeTableTest, AnItemWithoutAmountRowsAndAListWithoutAnyAreCounted) {
    auto c = cat("Gear");
    auto e = item("Rope", c);
    trip->addSelectedEntriesObject(e);
    trip->addPackedEntriesObject(e);
    input.filterMode = KITFilterMode::packed;
    // Neither the item nor the list has an amount row, so membership in the packed set decides
    // alone: the packed filter shows Rope, and the unpacked one leaves just the header.
    EXPECT_EQ(packDump(), "S0 L:1\nS1 G:Gear | I:Rope\n");
    input.filterMode = KITFilterMode::unPacked;
    EXPECT_EQ(packDump(), "S0 L:1\n");
}

}  // namespace
