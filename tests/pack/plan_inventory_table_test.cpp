// The plan-mode and inventory-list tables: the list's own rows, every group with its visible items
// narrowed by search and filter, the all-items group, the lists named on inventory rows, and the
// inventory's right bar button.
#include "pack_fixture.h"

namespace {

using testing_support::LogCapture;

// Fixture for plan mode. The input and trip point to the same list, so what a test changes on trip
// shows in the next table it builds.
class PlanTableTest : public PackTableTest {
protected:
    void SetUp() override {
        PackTableTest::SetUp();
        input.displayMode = KITDisplayMode::plan;
        input.packList = trip = list();
    }
    std::string listRows() const {
        return "L:" + std::to_string(CategoryDAO::fetchVisibleCategories(ctx()).size()) +
               " | Name | Row:" + localizedString("TXT_PACKLIST_ICON");
    }
    HolidayListPtr trip;
};

// Two passes over one list: first with nothing filled in, so each row falls back to its fixed
// title, then with icon, text and dates set. The store has no categories, which is why the header
// row reads "-" where a group count would stand.
TEST_F(PlanTableTest, TheListsSixRowsWithTheirFallbackTitles) {
    trip->setIconName(std::nullopt);  // a new list carries the default icon
    auto sections = buildPlanOrInventoryTable(input).sections;
    EXPECT_EQ(pack_test::dump(sections), "S0 L:- | Name | Row:" + localizedString("TXT_PACKLIST_ICON") +
                                             " | Row:" + localizedString("TXT_HOLIDAY_DATE") +
                                             " | Row:" + localizedString("TXT_ADDITIONAL_INFO") +
                                             " | Row:" + localizedString("TXT_PACKING_NOTIFICATION") + "\n");
    // The optional is empty in plan mode. That differs from KITInventoryRightButton::none, which
    // is a set value that the inventory table returns.
    EXPECT_FALSE(buildPlanOrInventoryTable(input).rightButton.has_value());
    const KITRowArray& rows = *sections[0]->rows();
    // Row numbers count the header: 0 header, 1 name, 2 icon, 3 holiday date, 4 additional info, 5
    // reminder. The cast throws if a row holds another type, which fails the test.
    auto row = [&](int i) { return std::any_cast<KITDictionaryRef>(rows[static_cast<std::size_t>(i)]); };
    EXPECT_EQ(*row(1)->string(ZRBaseTableViewKeyRowIcon), "722-location-pin");
    EXPECT_FALSE(row(2)->contains(ZRBaseTableViewKeyRowIcon));
    EXPECT_TRUE(row(2)->contains(ZRBaseTableViewKeyRowChangeIcon));
    EXPECT_TRUE(row(3)->contains(ZRBaseTableViewKeyRowChangePackDate));
    EXPECT_TRUE(row(4)->contains(ZRBaseTableViewKeyRowChangeAdditionalInfo));
    // The label exists only once there is text to read out. The second pass finds it after
    // setFreeText.
    EXPECT_FALSE(row(4)->contains(ZRBaseTableViewKeyRowAccessibilityLabel));
    EXPECT_TRUE(row(5)->contains(ZRBaseTableViewKeyRowChangeReminder));
    for (int i = 2; i <= 5; ++i) {
        EXPECT_FALSE(row(i)->contains(ZRBaseTableViewKeyRowClass)) << i;
        EXPECT_TRUE(row(i)->contains(ZRBaseTableViewKeyRowAccessoryDisclosureIndicator)) << i;
    }

    trip->setIconName("icon-beach");
    trip->setFreeText("Bring snacks");
    trip->setStartDate(kNow + std::chrono::hours(48));
    // A reminder an hour in the past, so the expected title comes from reminderTitle with the
    // reminder's time and the present one, not from the fallback.
    trip->setNotificationDate(kNow - std::chrono::hours(1));
    // Goes with the true passed to dateRangeText in the expected text below.
    input.regularWidth = true;
    sections = buildPlanOrInventoryTable(input).sections;
    EXPECT_EQ(pack_test::dump(sections),
              "S0 L:- | Name | Row:" + localizedString("TXT_PACKLIST_ICON") + " | Row:" + trip->dateRangeText(true) +
                  " | Row:Bring snacks | Row:" + reminderTitle(kNow - std::chrono::hours(1), kNow) + "\n");
    // Fetched anew because sections was replaced. The reference rows and the lambda row still
    // belong to the first table and must not be used from here on.
    const KITRowArray& filled = *sections[0]->rows();
    EXPECT_EQ(*std::any_cast<KITDictionaryRef>(filled[2])->string(ZRBaseTableViewKeyRowIcon), "icon-beach");
    EXPECT_EQ(*std::any_cast<KITDictionaryRef>(filled[4])->string(ZRBaseTableViewKeyRowAccessibilityLabel),
              localizedString("TXT_ADDITIONAL_INFO") + ": Bring snacks");
}

// One set of items serves all the filters. Two shirts share name and category and differ in place,
// the hat alone has a weight, and the Attic shirt and the axe are planned.
TEST_F(PlanTableTest, GroupsWithTheirVisibleItemsNarrowedByTheFilter) {
    // The second argument sets the order of the groups: Tools (0) comes before Clothes (1),
    // against the alphabet. Empty has no items and so gets no section.
    auto clothes = cat("Clothes", 1), tools = cat("Tools", 0), empty = cat("Empty", 2);
    auto attic = place("Attic"), cellar = place("Cellar");
    auto shirt = item("Shirt", clothes, attic);
    item("Shirt", clothes, cellar);
    // The small h matters: "hat" is expected before "Shirt", while a plain byte comparison would
    // put the capital S first.
    auto hat = item("hat", clothes, attic);
    hat->setWeight(120);
    item("Hidden", clothes)->setHidden(true);
    auto axe = item("Axe", tools, cellar);
    plan(trip, shirt);
    plan(trip, axe);
    // The header counts 3 categories, Empty included, and keeps that number however many groups a
    // filter or search leaves.
    const std::string head = "S0 " + [&] {
        std::string rows = "L:3 | Name";
        for (const char* key :
             {"TXT_PACKLIST_ICON", "TXT_HOLIDAY_DATE", "TXT_ADDITIONAL_INFO", "TXT_PACKING_NOTIFICATION"})
            rows += " | Row:" + localizedString(key);
        return rows;
    }() + "\n";

    struct Case {
        KITFilterMode filter;
        std::string groups;
    };
    // The packed filter gives the same rows as all, even the hat, which is not on the list: plan
    // mode does not narrow by packed state. A suffix such as +[Attic] appears only where a name
    // occurs twice in the group.
    const std::vector<Case> cases = {
        {KITFilterMode::all, "S1 G:Tools | I:Axe\nS2 G:Clothes | I:hat | I:Shirt +[Attic] | I:Shirt +[Cellar]\n"},
        {KITFilterMode::selected, "S1 G:Tools | I:Axe\nS2 G:Clothes | I:Shirt +[Attic]\n"},
        {KITFilterMode::notSelected, "S1 G:Clothes | I:hat | I:Shirt +[Cellar]\n"},
        {KITFilterMode::noWeight, "S1 G:Tools | I:Axe\nS2 G:Clothes | I:Shirt +[Attic] | I:Shirt +[Cellar]\n"},
        {KITFilterMode::packed, "S1 G:Tools | I:Axe\nS2 G:Clothes | I:hat | I:Shirt +[Attic] | I:Shirt +[Cellar]\n"},
    };
    for (const Case& k : cases) {
        input.filterMode = k.filter;
        EXPECT_EQ(planDump(), head + k.groups) << static_cast<int>(k.filter);
    }
    // The search narrows the items (trimmed) before the filter; groups left empty go.
    input.filterMode = KITFilterMode::all;
    // Once trimmed, "SHI" finds "Shirt" whatever the case. Tools has no match and loses its
    // section, but the header still says 3.
    input.searchString = "  SHI ";
    EXPECT_EQ(planDump(), head + "S1 G:Clothes | I:Shirt +[Attic] | I:Shirt +[Cellar]\n");

    // By storage location, the category tells same names apart.
    input.searchString.reset();
    input.settings.planGroupMode = KITPlanGroupMode::storageLocations;
    // A second axe in the Cellar makes two equal names there, so both get their category. The
    // shirts now lie in different groups and lose their suffix.
    item("Axe", clothes, cellar);
    const std::string byPlace = pack_test::dump(buildPlanOrInventoryTable(input).sections);
    EXPECT_NE(byPlace.find("S0 L:2 | Name"), std::string::npos) << byPlace;
    EXPECT_NE(
        byPlace.find("\nS1 G:Attic | I:hat | I:Shirt\nS2 G:Cellar | I:Axe +[Tools] | I:Axe +[Clothes] | I:Shirt\n"),
        std::string::npos)
        << byPlace;
    (void)empty;
}

// No expected order is written out. The rows are compared with what sortedVisibleEntries of the
// same group returns for the same search, so a change to one side's sorting or matching must be
// made to the other too.
TEST_F(PlanTableTest, ItemsComeInTheOrderOfTheGroupsOwnQuery) {
    // The table walks the groups' stored values itself; its order and search must be the query's.
    auto c = cat("Mixed");
    // Every item goes into this one category and this one place, so both group modes must list the
    // same entries.
    auto l = place("Shelf");
    KITLanguageManager::setSharedForTesting(KITLanguage::german);
    struct Spec {
        const char* en;
        const char* de;
    };
    // The names cover the fallbacks between languages: German missing, English missing, both
    // missing, German empty. Others differ only in case or begin with an umlaut, where sorting
    // easily goes astray.
    for (Spec s : {Spec{"Zelt", "zelt"}, Spec{"apple", nullptr}, Spec{"Äpfel", "Äpfel"}, Spec{nullptr, nullptr},
                   Spec{"Boot", ""}, Spec{"boot", "Boot"}, Spec{nullptr, "Ölkanne"}, Spec{"Cup", "Tasse"}}) {
        // Made with an empty name and then overwritten, since a missing name (nullopt) must be
        // stored as such and not as "".
        auto e = item("", c, l);
        e->setEnglishName(s.en ? std::optional<std::string>(s.en) : std::nullopt);
        e->setGermanName(s.de ? std::optional<std::string>(s.de) : std::nullopt);
    }
    input.displayMode = KITDisplayMode::inventoryList;
    input.packList = nullptr;
    for (std::optional<std::string> search : {std::optional<std::string>(), std::optional<std::string>("p"),
                                              std::optional<std::string>(" BOOT"), std::optional<std::string>("ä")}) {
        input.searchString = search;
        for (auto mode : {KITInventoryListGroupMode::categories, KITInventoryListGroupMode::storageLocations}) {
            input.settings.inventoryListGroupMode = mode;
            auto sections = buildPlanOrInventoryTable(input).sections;
            auto expected = mode == KITInventoryListGroupMode::categories ? c->sortedVisibleEntries(search)
                                                                          : l->sortedVisibleEntries(search);
            std::vector<EntryPtr> shown;
            // A search without a hit leaves the header section alone; shown then stays empty and
            // must equal an empty query result. Row 0 of the group is its own header, so items
            // start at 1.
            if (sections.size() > 1)
                for (std::size_t r = 1; r < sections[1]->rows()->size(); ++r)
                    shown.push_back(*std::any_cast<KITDictionaryRef>((*sections[1]->rows())[r])
                                         ->get<EntryPtr>(ZRBaseTableViewKeyEntry));
            EXPECT_EQ(shown, expected) << search.value_or("(none)") << " " << static_cast<int>(mode);
        }
    }
}

class InventoryTableTest : public PackTableTest {
protected:
    void SetUp() override {
        PackTableTest::SetUp();
        input.displayMode = KITDisplayMode::inventoryList;
    }
    // The first section of the inventory: the group count, or "-" for 0, and one text row in place
    // of the list's own rows.
    std::string head(int groups) const {
        return "S0 L:" + (groups ? std::to_string(groups) : std::string("-")) +
               " | Text:" + localizedString("TXT_INVENTORY_LIST_HEADER") + "\n";
    }
};

TEST_F(InventoryTableTest, OnlyItemsIsOneGroupSortedByNameThenCategory) {
    auto kitchen = cat("Kitchen"), bath = cat("Bath");
    item("Cup", kitchen);
    item("Cup", bath);
    item("Axe", kitchen);
    item("Hidden", bath)->setHidden(true);
    input.settings.inventoryListGroupMode = KITInventoryListGroupMode::onlyItems;
    // Two categories hold the items, yet the header says 1, for the single all-items group.
    // Kitchen was made first, but Bath comes first among the equal names.
    EXPECT_EQ(planDump(), head(1) + "S1 G:All | I:Axe | I:Cup +[Bath] | I:Cup +[Kitchen]\n");
    input.searchString = "xyz";
    // Without a match the group's section goes, while the header keeps its count of 1.
    EXPECT_EQ(planDump(), head(1));
    input.searchString = " AX ";
    EXPECT_EQ(planDump(), head(1) + "S1 G:All | I:Axe\n");
}

TEST_F(InventoryTableTest, AllItemsSearchLowersCaseForTheCurrentLocale) {
    auto c = cat("Things");
    item("IRMAK", c);  // Turkish: a capital I lowers to dotless ı
    item("İpek", c);   // and a dotted İ to i
    item("Kitap", c);
    input.settings.inventoryListGroupMode = KITInventoryListGroupMode::onlyItems;
    struct Case {
        const char* locale;
        const char* search;
        const char* rows;
    };
    // The search text is lowered by the same locale as the names. "I" becomes "ı" in Turkish and
    // finds IRMAK alone; in English it becomes "i", which all three names contain.
    const std::vector<Case> cases = {
        {"tr_TR", "ırmak", " | I:IRMAK"},
        {"tr_TR", "irmak", ""},
        {"tr_TR", "ipek", " | I:İpek"},
        {"tr_TR", "I", " | I:IRMAK"},
        {"en_US", "irmak", " | I:IRMAK"},
        {"en_US", "ırmak", ""},
        {"en_US", "I", " | I:IRMAK | I:İpek | I:Kitap"},
    };
    for (const Case& k : cases) {
        plat::text::Environment::setCurrentLocale(k.locale);
        input.searchString = k.search;
        const std::string rows = k.rows;
        // An empty rows text stands for no group section at all, not for a group without items.
        EXPECT_EQ(planDump(), head(1) + (rows.empty() ? "" : "S1 G:All" + rows + "\n")) << k.locale << " " << k.search;
    }
}

TEST_F(InventoryTableTest, RowsNameTheListsThatPlanTheItem) {
    auto c = cat("Gear");
    auto rope = item("Rope", c), tent = item("Tent", c);
    auto first = list("Alps"), second = list(""), noUuid = list("Ghost");
    // Each text begins with the list's uuid, so a list without one is left out: Ghost plans the
    // rope but appears in none of the expected rows.
    noUuid->setUuid(std::nullopt);
    first->setSortOrder(1);
    second->setSortOrder(2);
    plan(first, rope, 2, 1);
    plan(second, rope, std::nullopt, std::nullopt);  // planned without an amount row
    plan(noUuid, rope, 1, 1);
    plan(first, tent, 2, 5);  // more packed than planned: the pieces within the plan, as the list counts them
    input.settings.inventoryPacklistInfoMode = 1;
    input.settings.packItemCountMode = 1;

    const std::string packed = localizedString("TXT_PACKED"), notPacked = localizedString("TXT_NOT_PACKED_CATCELL");
    const std::string unnamed = localizedString("TXT_UNNAMED_PACKLIST");
    // Must exist before the table is built, as it collects the messages logged meanwhile.
    LogCapture log;
    EXPECT_EQ(planDump(), head(1) + "S1 G:Gear | I:Rope {uuid-Alps:::Alps (1/2 " + packed + "), uuid-:::" + unnamed +
                              " (0/0 " + packed + ")} | I:Tent {uuid-Alps:::Alps (2/2 " + packed + ")}\n");
    int missing = 0;
    for (const auto& r : log.records()) missing += r.message == "entryamount is nil";
    // One message, from the rope in the unnamed list, the one named pairing without an amount row.
    // It still shows, as 0/0.
    EXPECT_EQ(missing, 1);

    // Counting down: what is left, never below 0.
    input.settings.packItemCountMode = 0;
    // The rope reads 1/2 both ways, since 1 of 2 is packed and 1 is left; only the word changes.
    // The tent has 5 packed of 2, so 2/2 becomes 0/2 and not -3/2.
    EXPECT_EQ(planDump(), head(1) + "S1 G:Gear | I:Rope {uuid-Alps:::Alps (1/2 " + notPacked + "), uuid-:::" + unnamed +
                              " (0/0 " + notPacked + ")} | I:Tent {uuid-Alps:::Alps (0/2 " + notPacked + ")}\n");
    // The user's list order.
    first->setSortOrder(3);
    // Alps (3) now sorts after the unnamed list (2). The brace in the searched text matches only
    // when the unnamed list is the first one on its row.
    EXPECT_NE(planDump().find("{uuid-:::"), std::string::npos);
    // Off, or in plan mode: no texts.
    input.settings.inventoryPacklistInfoMode = 0;
    EXPECT_EQ(planDump(), head(1) + "S1 G:Gear | I:Rope | I:Tent\n");
}

TEST_F(InventoryTableTest, TheRightButtonTable) {
    item("Rope", cat("Gear"));
    struct Case {
        bool multiSelect;
        KITFilterMode filter;
        bool editing;
        bool emptyStore;
        KITInventoryRightButton button;
    };
    // Sort needs no marked items, the filter all and at least one group; editing turns it into
    // done. A filter outranks editing, as the search case shows.
    const std::vector<Case> cases = {
        {false, KITFilterMode::all, false, false, KITInventoryRightButton::sort},
        {false, KITFilterMode::all, true, false, KITInventoryRightButton::done},
        {true, KITFilterMode::all, false, false, KITInventoryRightButton::none},
        {false, KITFilterMode::noWeight, false, false, KITInventoryRightButton::none},
        {false, KITFilterMode::search, true, false, KITInventoryRightButton::none},
        {false, KITFilterMode::all, false, true, KITInventoryRightButton::none},  // the header section alone
    };
    for (const Case& k : cases) {
        input.hasMultiSelectItems = k.multiSelect;
        input.filterMode = k.filter;
        input.tableEditing = k.editing;
        // The store is not really emptied: a search that matches nothing leaves the same table,
        // with just the header section.
        input.searchString = k.emptyStore ? std::optional<std::string>("nothing like it") : std::nullopt;
        EXPECT_EQ(buildPlanOrInventoryTable(input).rightButton, k.button)
            << k.multiSelect << " " << static_cast<int>(k.filter) << " " << k.editing << " " << k.emptyStore;
    }
}

TEST_F(InventoryTableTest, ByStorageLocationMakesTheDefaultLocationWhenThereIsNone) {
    input.settings.inventoryListGroupMode = KITInventoryListGroupMode::storageLocations;
    // Checked before the first build, to prove that the location found afterwards was made by
    // building the table and not by the fixture.
    EXPECT_TRUE(all<KITStorageLocation>().empty());
    // Building this table writes to the store. The new location is not yet counted or shown in it:
    // the header reads "-" and no group follows.
    EXPECT_EQ(planDump(), head(1));
    EXPECT_EQ(all<KITStorageLocation>().size(), 1u);
}

}  // namespace
