// Pack statistics: fully packed items, unpacking a list, group weights and status texts; unique names.
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "foundation/mass_formatter.h"
#include "foundation/settings_manager.h"
#include "foundation/text_tables.h"
#include "model/shared_utils.h"
#include "platform/text/environment.h"
#include "platform/text/text.h"
#include "support/foundation/recording_extension_services.h"
#include "support/model/dao_fixture.h"

namespace {

using plat::store::ObjectPtr;
using plat::text::Environment;
using testing_support::InstalledRecordingServices;
using Groups = std::optional<std::vector<ObjectPtr>>;

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

std::string gui(const char* key) { return foundation::TextTables::shared().lookup("GUI", key); }

class SharedUtilsTest : public DaoTest {
protected:
    void SetUp() override {
        DaoTest::SetUp();
        SettingsManager::resetSharedForTesting();
        Environment::setCurrentLocale("de_DE");  // weights in g and kg with a decimal comma
    }
    void TearDown() override {
        Environment::reset();
        SettingsManager::resetSharedForTesting();
        DaoTest::TearDown();
    }

    HolidayListPtr list(const std::optional<std::string>& name = "Trip", bool saved = true) {
        auto l = ctx()->insert<HolidayList>();
        l->setName(name);
        l->setShouldBeSaved(saved);
        return l;
    }
    EntryPtr weighed(const std::string& name, std::optional<double> grams, const KITCategoryPtr& cat,
                     const KITStorageLocationPtr& loc = nullptr) {
        auto e = item(name, cat, loc);
        e->setWeight(grams);
        return e;
    }
    // Plans `e` in `l`, with an amount row when an amount or packed amount is given (absent ones stay absent).
    EntryAmountPtr plan(const HolidayListPtr& l, const EntryPtr& e, bool withRow, std::optional<std::int64_t> amount,
                        std::optional<std::int64_t> packed, bool inPacked) {
        l->addSelectedEntriesObject(e);
        if (inPacked) l->addPackedEntriesObject(e);
        if (!withRow) return nullptr;
        auto a = ctx()->insert<EntryAmount>();
        a->setEntry(e);
        a->setAmount(amount);
        a->setAmountPacked(packed);
        l->addEntryAmountsObject(a);
        return a;
    }
    static std::string status(const Groups& groups, const HolidayListPtr& l, KITDisplayMode mode,
                              bool showWeight = true, const KITSharedUtils::ItemsByGroup& byGroup = {},
                              bool forAccessibility = false) {
        return KITSharedUtils::groupStatusText(groups, byGroup, l, mode, std::nullopt, std::nullopt, forAccessibility,
                                               showWeight);
    }
};

// ---- fully packed ----

TEST_F(SharedUtilsTest, FullyPackedFollowsPackedItemsAndTheAmountRow) {
    struct Case {
        const char* what;
        bool inPacked;
        bool withRow;
        std::optional<std::int64_t> amount, packed;
        bool expected;
        std::optional<std::int64_t> packedAfter;  // the row's packed amount after the repairing test
    };
    const Case cases[] = {
        {"not among the packed items", false, true, 1, 1, false, 1},
        {"packed, no amount row", true, false, {}, {}, true, {}},
        {"packed, row without amount", true, true, {}, 0, true, 0},
        {"packed, row without packed amount", true, true, 3, {}, true, {}},
        {"packed, amount 1 with nothing packed", true, true, 1, 0, true, 0},
        {"packed, 3 with 0 packed: one piece after the repair", true, true, 3, 0, false, 1},
        {"packed, 3 with 2 packed", true, true, 3, 2, false, 2},
        {"packed, 3 of 3", true, true, 3, 3, true, 3},
    };
    for (const auto& c : cases) {
        auto l = list();
        auto e = item(c.what);
        auto row = plan(l, e, c.withRow, c.amount, c.packed, c.inPacked);
        EXPECT_EQ(KITSharedUtils::isEntryFullyPackedWithoutRepair(e, l), c.expected) << c.what;
        if (row) {
            EXPECT_EQ(row->amountPacked(), c.packed) << c.what << ": the read-only test wrote";
        }
        EXPECT_EQ(KITSharedUtils::isEntryFullyPacked(e, l), c.expected) << c.what;
        if (row) {
            EXPECT_EQ(row->amountPacked(), c.packedAfter) << c.what;
        }
        // Asked again after the repair, the answer stays.
        EXPECT_EQ(KITSharedUtils::isEntryFullyPacked(e, l), c.expected) << c.what;
    }
    auto e = item("no list");
    EXPECT_FALSE(KITSharedUtils::isEntryFullyPacked(e, nullptr));
    EXPECT_FALSE(KITSharedUtils::isEntryFullyPacked(nullptr, list()));
}

TEST_F(SharedUtilsTest, FullyPackedReadsTheRowOfThatListOnly) {
    auto e = item("Boots");
    auto summer = list("Summer");
    auto winter = list("Winter");
    plan(winter, e, true, 1, 1, true);
    plan(summer, e, true, 3, 2, true);
    EXPECT_FALSE(KITSharedUtils::isEntryFullyPacked(e, summer));
    EXPECT_TRUE(KITSharedUtils::isEntryFullyPacked(e, winter));
}

// ---- unpack all ----

TEST_F(SharedUtilsTest, UnpackAllClearsPackingKeepsPlansAndAmountsSavesAndTellsTheServices) {
    InstalledRecordingServices services;
    auto l = list();
    auto other = list("Other");
    auto tent = item("Tent");
    auto pegs = item("Pegs");
    auto lamp = item("Lamp");
    auto tentRow = plan(l, tent, true, 1, 1, true);
    auto pegsRow = plan(l, pegs, true, 8, 3, false);  // partly packed, not among the packed items
    plan(l, lamp, false, {}, {}, true);
    auto otherRow = plan(other, tent, true, 2, 2, true);
    ASSERT_TRUE(helper().saveDefaultContextToPersistentStoreAndWait());
    const plat::store::Date edited = plat::store::Date{} + std::chrono::hours(480000);
    Environment::setNow(std::chrono::duration<double>(edited.time_since_epoch()).count());

    KITSharedUtils::unpackAllEntries(l);

    EXPECT_EQ(l->packedEntriesCount(), 0u);
    EXPECT_EQ(englishNames(l->selectedEntries()), (std::vector<std::string>{"Lamp", "Pegs", "Tent"}));
    EXPECT_EQ(tentRow->amount(), 1);
    EXPECT_EQ(pegsRow->amount(), 8);
    EXPECT_EQ(tentRow->amountPacked(), 0);
    EXPECT_EQ(pegsRow->amountPacked(), 0);
    EXPECT_EQ(l->lastEditDate(), edited);
    // Another list of the same item is untouched.
    EXPECT_EQ(other->packedEntriesCount(), 1u);
    EXPECT_EQ(otherRow->amountPacked(), 2);
    // Saved: nothing is pending, and a fresh context reads the unpacked rows.
    EXPECT_FALSE(ctx()->hasChanges());
    auto fresh = helper().newChildContextOfRootSavingContext();
    int rows = 0;
    fresh->performAndWait([&] {
        for (const auto& row : fresh->fetchAs<EntryAmount>(plat::store::FetchRequest(EntryAmount::kEntityName)))
            if (row->packList() && row->packList()->name() == "Trip") {
                EXPECT_EQ(row->amountPacked(), 0);
                ++rows;
            }
    });
    EXPECT_EQ(rows, 2);

    EXPECT_EQ(services.calls(), (std::vector<std::string>{"sendPacklistChanged", "sendMostCurrentPacklistDates",
                                                          "updateSpotlightIndex"}));
    ASSERT_EQ(services.wormhole->changedLists().size(), 1u);
    EXPECT_EQ(services.wormhole->changedLists().front(), l);
    // The quick actions follow on the main queue, after the operation returned.
    plat::rt::MainQueue::shared().runUntilIdle();
    EXPECT_EQ(services.calls().back(), "updateShortcutItemsOnMainActor");
}

// ---- weights ----

TEST_F(SharedUtilsTest, WeightTotalsCoverPlannedVisibleItemsWithTheirPackedShare) {
    auto cat = category("Camping");
    auto loc = location("Cellar");
    auto l = list();
    plan(l, weighed("Pegs", 100, cat, loc), true, 3, 2, false);    // partly packed: 300 / 200
    plan(l, weighed("Lamp", 50, cat, loc), false, {}, {}, false);  // no row, unpacked: 50 / 0
    plan(l, weighed("Mat", 20, cat, loc), false, {}, {}, true);    // no row, packed: 20 / 20
    plan(l, weighed("Mug", 10, cat, loc), true, 1, 0, true);       // fully packed, counted so: 10 / 10
    plan(l, weighed("Rope", {}, cat, loc), true, 2, 2, true);      // no weight
    plan(l, weighed("Spoon", 5, cat, loc), true, 3, 0, true);      // not fully packed, read before its repair
    weighed("Stove", 1000, cat, loc);                              // not planned
    auto knife = weighed("Knife", 70, cat, loc);
    knife->setHidden(true);
    plan(l, knife, true, 1, 1, true);  // hidden

    auto byCategory = KITSharedUtils::weightTotals(cat, l);
    EXPECT_DOUBLE_EQ(byCategory.sum, 300 + 50 + 20 + 10 + 15);
    EXPECT_DOUBLE_EQ(byCategory.packed, 200 + 20 + 10);
    // That look repaired the spoon to one packed piece, which the next one weighs.
    auto byLocation = KITSharedUtils::weightTotals(loc, l);
    EXPECT_DOUBLE_EQ(byLocation.sum, 300 + 50 + 20 + 10 + 15);
    EXPECT_DOUBLE_EQ(byLocation.packed, 200 + 20 + 10 + 5);
    // The search narrows the items; anything but a category or location, or no list, weighs nothing.
    auto searched = KITSharedUtils::weightTotals(cat, l, "  PEG ");
    EXPECT_DOUBLE_EQ(searched.sum, 300);
    EXPECT_DOUBLE_EQ(searched.packed, 200);
    auto notAGroup = KITSharedUtils::weightTotals(l, l);
    EXPECT_DOUBLE_EQ(notAGroup.sum + notAGroup.packed, 0);
    auto noList = KITSharedUtils::weightTotals(cat, nullptr);
    EXPECT_DOUBLE_EQ(noList.sum + noList.packed, 0);
}

// A missing packed count of an item not ticked packed is none packed (a new row made without one used
// to weigh one piece packed), and the packed pieces of an item stay within its plan, as the counts
// read them.
TEST_F(SharedUtilsTest, WeightTotalsReadAMissingPackedCountAsNoneAndEachItemWithinItsPlan) {
    struct Case {
        std::optional<std::int64_t> packed;
        double packedGrams;
    };
    for (const Case& c : std::vector<Case>{{std::nullopt, 0}, {0, 0}, {1, 85}, {5, 170}, {-4, 0}}) {
        SCOPED_TRACE(c.packed.value_or(-99));
        auto cat = category("Camping");
        auto l = list();
        plan(l, weighed("Lantern", 85, cat), true, 2, c.packed, false);
        plan(l, weighed("Towel", 1.5, cat), false, {}, {}, false);
        const auto totals = KITSharedUtils::weightTotals(cat, l);
        EXPECT_DOUBLE_EQ(totals.sum, 171.5);
        EXPECT_DOUBLE_EQ(totals.packed, c.packedGrams);
    }
}

// A piece counted as packed weighs as packed, and only such a piece: the status line's count and its
// weight line tell one story, also for rows without a packed count. Each case is one item of 100 g
// alone in its list, counted up.
TEST_F(SharedUtilsTest, APieceCountedAsPackedWeighsAsPacked) {
    SettingsManager::shared().setPackItemCountMode(1);
    struct Case {
        const char* what;
        bool withRow;
        std::optional<std::int64_t> amount, packed;
        bool inPacked;
        std::int64_t packedPieces;
    };
    const std::vector<Case> cases = {
        {"one piece, no packed count, packed", true, 1, std::nullopt, true, 1},
        {"one piece, 0 packed, packed", true, 1, 0, true, 1},
        {"one piece, 0 packed, not packed", true, 1, 0, false, 0},
        {"no row, packed", false, std::nullopt, std::nullopt, true, 1},
        {"no amount, packed", true, std::nullopt, std::nullopt, true, 1},
        {"amount 0, packed", true, 0, std::nullopt, true, 1},
        {"two pieces, no packed count, packed", true, 2, std::nullopt, true, 2},
        {"two pieces, no packed count, not packed", true, 2, std::nullopt, false, 0},
        {"three pieces, 2 packed", true, 3, 2, false, 2},
        {"three pieces, 9 packed", true, 3, 9, true, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto cat = category("Camping");
        auto l = list();
        plan(l, weighed("Box", 100, cat), c.withRow, c.amount, c.packed, c.inPacked);
        const std::int64_t pieces = c.amount && *c.amount >= 2 ? *c.amount : 1;
        const auto totals = KITSharedUtils::weightTotals(cat, l);
        EXPECT_DOUBLE_EQ(totals.sum, 100.0 * static_cast<double>(pieces));
        EXPECT_DOUBLE_EQ(totals.packed, 100.0 * static_cast<double>(c.packedPieces));
        const std::string text = status(Groups(std::vector<ObjectPtr>{cat}), l, KITDisplayMode::pack, false);
        if (c.packedPieces == pieces)
            EXPECT_EQ(text, gui("TXT_ALL_ITEMS_PACKED"));
        else
            EXPECT_EQ(text, std::to_string(c.packedPieces) + "/" + std::to_string(pieces) + " " + gui("TXT_PACKED"));
    }
    // A list file's packed items without packed counts: the paddles' row says 2 pieces and the dry
    // bag's one, both ticked packed, so all three pieces are packed and weigh as packed.
    auto cat = category("Water");
    auto l = list();
    plan(l, weighed("Carbon paddle", 780.5, cat), true, 2, std::nullopt, true);
    plan(l, weighed("Dry bag", 95, cat), true, 1, std::nullopt, true);
    const auto totals = KITSharedUtils::weightTotals(cat, l);
    EXPECT_DOUBLE_EQ(totals.sum, 2 * 780.5 + 95);
    EXPECT_DOUBLE_EQ(totals.packed, 2 * 780.5 + 95);
    EXPECT_EQ(status(Groups(std::vector<ObjectPtr>{cat}), l, KITDisplayMode::pack),
              gui("TXT_ALL_ITEMS_PACKED") + "\n1,656 kg");
}

// ---- status texts ----

class StatusTextTest : public SharedUtilsTest {
protected:
    void SetUp() override {
        SharedUtilsTest::SetUp();
        camping = category("Camping");
        trip = list();
        tent = weighed("Tent", 2000, camping);
        pegsRow = plan(trip, weighed("Pegs", 10, camping), true, 8, 3, false);
        plan(trip, tent, true, 1, 1, true);
        lamp = weighed("Lamp", 300, camping);
        plan(trip, lamp, false, {}, {}, false);
        weighed("Stove", 500, camping);  // in the category, not planned
        auto knife = weighed("Knife", 70, camping);
        knife->setHidden(true);
        plan(trip, knife, true, 1, 0, false);
        groups = std::vector<ObjectPtr>{camping};
    }
    void countUp(bool up) { SettingsManager::shared().setPackItemCountMode(up ? 1 : 0); }

    KITCategoryPtr camping;
    HolidayListPtr trip;
    EntryPtr tent, lamp;
    EntryAmountPtr pegsRow;
    Groups groups;
};

// Planned: tent 1 of 1 (2000 g), pegs 3 of 8 (10 g each), lamp 0 of 1 (300 g): 4/10 pieces, 2030 of 2380 g.
TEST_F(StatusTextTest, PackModeCountsUpOrDownWithAWeightLine) {
    countUp(true);
    EXPECT_EQ(status(groups, trip, KITDisplayMode::pack), "4/10 " + gui("TXT_PACKED") + "\n2,03 kg/2,38 kg");
    EXPECT_EQ(status(groups, trip, KITDisplayMode::pack, false), "4/10 " + gui("TXT_PACKED"));
    countUp(false);
    EXPECT_EQ(status(groups, trip, KITDisplayMode::pack), "6/10 " + gui("TXT_NOT_PACKED_CATCELL") + "\n350 g/2,38 kg");
}

TEST_F(StatusTextTest, AllPackedShowsThePlannedWeightOnly) {
    pegsRow->setAmountPacked(8);
    trip->addPackedEntriesObject(lamp);
    for (bool up : {true, false}) {
        countUp(up);
        EXPECT_EQ(status(groups, trip, KITDisplayMode::pack), gui("TXT_ALL_ITEMS_PACKED") + "\n2,38 kg");
    }
}

TEST_F(StatusTextTest, AGroupThatWeighsNothingHasNoWeightLine) {
    auto empty = category("Paper");
    auto map = weighed("Map", 0, empty);
    plan(trip, map, true, 2, 1, false);
    countUp(true);
    EXPECT_EQ(status(Groups(std::vector<ObjectPtr>{empty}), trip, KITDisplayMode::pack), "1/2 " + gui("TXT_PACKED"));
}

TEST_F(StatusTextTest, PackedCountsBeyondTheAmountAreClampedInTheTextOnly) {
    pegsRow->setAmountPacked(12);  // an archive said so
    trip->addPackedEntriesObject(lamp);
    countUp(false);
    EXPECT_EQ(status(groups, trip, KITDisplayMode::pack, false), gui("TXT_ALL_ITEMS_PACKED"));
    EXPECT_EQ(pegsRow->amountPacked(), 12);
    // Each item's packed pieces stay within its own plan: the pegs' -40 counts none of their 8, and
    // the packed tent and lamp still count (once the sum was clamped, they were lost in it).
    pegsRow->setAmountPacked(-40);
    EXPECT_EQ(status(groups, trip, KITDisplayMode::pack, false), "8/10 " + gui("TXT_NOT_PACKED_CATCELL"));
    EXPECT_EQ(pegsRow->amountPacked(), -40);
    // 12 of 8 pegs and nothing of the lamp: the lamp's piece is still missing.
    pegsRow->setAmountPacked(12);
    trip->removePackedEntriesObject(lamp);
    EXPECT_EQ(status(groups, trip, KITDisplayMode::pack, false), "1/10 " + gui("TXT_NOT_PACKED_CATCELL"));
}

TEST_F(StatusTextTest, HugeAmountsStopAtTheLargestCount) {
    pegsRow->setAmount(kMax);
    countUp(false);
    auto line = status(groups, trip, KITDisplayMode::pack, false);
    EXPECT_EQ(line, std::to_string(kMax - 4) + "/" + std::to_string(kMax) + " " + gui("TXT_NOT_PACKED_CATCELL"));
}

TEST_F(StatusTextTest, PlanModeCountsPlannedAmongVisibleItems) {
    EXPECT_EQ(status(groups, trip, KITDisplayMode::plan),
              "3/4 " + plat::text::lowercased(gui("TXT_PLANNED")) + "\n2,38 kg");
    // Nothing planned: no text, though the group has items.
    EXPECT_EQ(status(groups, list("Empty"), KITDisplayMode::plan), "");
    EXPECT_EQ(status(groups, nullptr, KITDisplayMode::plan), "");
}

TEST_F(StatusTextTest, InventoryModeCountsVisibleItemsWithTheWordForTheUse) {
    struct Case {
        bool forAccessibility;
        int items;
        const char* key;
    };
    const Case cases[] = {
        {false, 4, "TXT_ITEMS_SHORT"}, {true, 4, "TXT_ITEMS"}, {false, 1, "TXT_ITEM_SHORT"}, {true, 1, "TXT_ITEM"}};
    auto single = category("Single");
    weighed("Compass", 40, single);
    for (const auto& c : cases) {
        Groups g = c.items == 1 ? Groups(std::vector<ObjectPtr>{single}) : groups;
        for (const auto& l : {trip, HolidayListPtr()}) {
            EXPECT_EQ(status(g, l, KITDisplayMode::inventoryList, true, {}, c.forAccessibility),
                      std::to_string(c.items) + " " + gui(c.key))
                << c.key;
        }
    }
    EXPECT_EQ(status(Groups(std::vector<ObjectPtr>{category("None")}), nullptr, KITDisplayMode::inventoryList), "");
}

TEST_F(StatusTextTest, PackModeWithoutListCountsNothing) {
    EXPECT_EQ(status(groups, nullptr, KITDisplayMode::pack), "");
}

TEST_F(StatusTextTest, ItemsByGroupChooseTheCountedItemsButNotTheWeights) {
    auto other = category("Kitchen");
    auto pot = weighed("Pot", 900, other);
    plan(trip, pot, true, 1, 0, false);
    KITSharedUtils::ItemsByGroup byGroup{{camping, {tent}}};
    Groups both = std::vector<ObjectPtr>{camping, other};
    // Only the tent counts (packed); the weights are all of Camping's planned items; Kitchen is left out.
    EXPECT_EQ(status(both, trip, KITDisplayMode::pack, true, byGroup), gui("TXT_ALL_ITEMS_PACKED") + "\n2,38 kg");
    // Without a dictionary both groups count with their visible items.
    countUp(true);
    EXPECT_EQ(status(both, trip, KITDisplayMode::pack, true), "4/11 " + gui("TXT_PACKED") + "\n2,03 kg/3,28 kg");
}

TEST_F(StatusTextTest, StorageLocationsCountTheirVisibleItemsAndOtherObjectsAreSkipped) {
    auto cellar = location("Cellar");
    tent->setStorageLocation(cellar);
    lamp->setStorageLocation(cellar);
    KITSharedUtils::ItemsByGroup byGroup{{camping, {}}};  // never consulted for a location
    countUp(true);
    Groups g = std::vector<ObjectPtr>{cellar, trip};
    EXPECT_EQ(status(g, trip, KITDisplayMode::pack, true, byGroup), "1/2 " + gui("TXT_PACKED") + "\n2 kg/2,3 kg");
}

// A group's items are read in one walk over the store when the list lives in the group's context, and
// item by item otherwise; pending and saved objects take different ways through the store.
TEST_F(StatusTextTest, PendingAndSavedObjectsAndAListOfAnotherContextGiveTheSameTexts) {
    countUp(true);
    struct Case {
        KITDisplayMode mode;
        KITSharedUtils::ItemsByGroup byGroup;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {KITDisplayMode::pack, {}, "4/10 " + gui("TXT_PACKED") + "\n2,03 kg/2,38 kg"},
        {KITDisplayMode::plan, {}, "3/4 " + plat::text::lowercased(gui("TXT_PLANNED")) + "\n2,38 kg"},
        {KITDisplayMode::inventoryList, {}, "4 " + gui("TXT_ITEMS_SHORT")},
        {KITDisplayMode::pack, {{camping, {tent}}}, gui("TXT_ALL_ITEMS_PACKED") + "\n2,38 kg"},
    };
    auto check = [&](const HolidayListPtr& l, const char* how) {
        for (const auto& c : cases) EXPECT_EQ(status(groups, l, c.mode, true, c.byGroup), c.expected) << how;
    };
    check(trip, "pending");
    ASSERT_TRUE(helper().saveDefaultContextToPersistentStoreAndWait());
    check(trip, "saved");
    auto other = helper().newChildContextOfRootSavingContext();
    HolidayListPtr elsewhere;
    other->performAndWait([&] { elsewhere = std::static_pointer_cast<HolidayList>(other->objectInContext(trip)); });
    ASSERT_TRUE(elsewhere);
    check(elsewhere, "a list of another context");
    // That context packs the lamp without saving: the packed items are the ones the list's context sees.
    other->performAndWait(
        [&] { elsewhere->addPackedEntriesObject(std::static_pointer_cast<Entry>(other->objectInContext(lamp))); });
    EXPECT_EQ(status(groups, elsewhere, KITDisplayMode::pack), "5/10 " + gui("TXT_PACKED") + "\n2,33 kg/2,38 kg");
    EXPECT_EQ(status(groups, trip, KITDisplayMode::pack), cases.front().expected);
}

TEST_F(StatusTextTest, AnItemWithSeveralRowsInTheListIsCountedByTheListsFirstRow) {
    // A second row of the pegs, 2 of 2 packed, that comes first among the item's rows but after the
    // 3-of-8 row among the list's.
    auto pegs = pegsRow->entry();
    auto second = ctx()->insert<EntryAmount>();
    second->setAmount(2);
    second->setAmountPacked(2);
    second->setEntry(pegs);
    trip->addEntryAmountsObject(second);
    pegsRow->setEntry(nullptr);
    pegsRow->setEntry(pegs);
    ASSERT_EQ(pegs->entryAmounts().front(), second);
    countUp(true);
    const std::string expected = "4/10 " + gui("TXT_PACKED") + "\n2,03 kg/2,38 kg";
    EXPECT_EQ(status(groups, trip, KITDisplayMode::pack), expected) << "pending";
    ASSERT_TRUE(helper().saveDefaultContextToPersistentStoreAndWait());
    EXPECT_EQ(status(groups, trip, KITDisplayMode::pack), expected) << "saved";
}

TEST_F(StatusTextTest, APackedItemWithNothingPackedOfSeveralIsRepairedAfterItWasCounted) {
    auto boots = weighed("Boots", 100, camping);
    auto row = plan(trip, boots, true, 3, 0, true);
    countUp(true);
    for (const char* how : {"pending", "saved"}) {
        if (std::string(how) == "saved") {
            row->setAmountPacked(0);
            ASSERT_TRUE(helper().saveDefaultContextToPersistentStoreAndWait());
        }
        // The boots count 0 of 3 and weigh nothing packed; the look gives their row one packed piece,
        // which the next look counts.
        EXPECT_EQ(status(groups, trip, KITDisplayMode::pack), "4/13 " + gui("TXT_PACKED") + "\n2,03 kg/2,68 kg") << how;
        EXPECT_EQ(row->amountPacked(), 1) << how;
        EXPECT_EQ(status(groups, trip, KITDisplayMode::pack), "5/13 " + gui("TXT_PACKED") + "\n2,13 kg/2,68 kg") << how;
    }
}

// The headers of a screen share what they read of the list until anything of the store changes: every
// kind of change between two looks shows in the second, whichever context made it.
TEST_F(StatusTextTest, EachLookFollowsTheChangesSinceTheLastOne) {
    countUp(true);
    const std::string packed = " " + gui("TXT_PACKED");
    auto pegs = pegsRow->entry();
    struct Step {
        const char* change;
        std::function<void()> apply;
        std::string expected;
    };
    const std::vector<Step> steps = {
        {"nothing yet", [] {}, "4/10" + packed + "\n2,03 kg/2,38 kg"},
        {"a packed amount", [&] { pegsRow->setAmountPacked(5); }, "6/10" + packed + "\n2,05 kg/2,38 kg"},
        {"an item packed", [&] { trip->addPackedEntriesObject(lamp); }, "7/10" + packed + "\n2,35 kg/2,38 kg"},
        {"an item no longer planned", [&] { trip->removeSelectedEntriesObject(tent); },
         "6/9" + packed + "\n350 g/380 g"},
        {"a row deleted", [&] { ctx()->deleteObject(pegsRow); }, "1/2" + packed + "\n300 g/310 g"},
        {"the same, saved", [&] { ASSERT_TRUE(helper().saveDefaultContextToPersistentStoreAndWait()); },
         "1/2" + packed + "\n300 g/310 g"},
        {"a row added and saved in another context",
         [&] {
             auto other = helper().newChildContextOfRootSavingContext();
             other->performAndWait([&] {
                 auto row = other->insert<EntryAmount>();
                 row->setAmount(4);
                 row->setAmountPacked(4);
                 row->setEntry(std::static_pointer_cast<Entry>(other->objectInContext(pegs)));
                 std::static_pointer_cast<HolidayList>(other->objectInContext(trip))->addEntryAmountsObject(row);
                 ASSERT_TRUE(other->saveToPersistentStoreAndWait());
             });
         },
         gui("TXT_ALL_ITEMS_PACKED") + "\n340 g"},
    };
    for (const Step& step : steps) {
        step.apply();
        EXPECT_EQ(status(groups, trip, KITDisplayMode::pack), step.expected) << step.change;
        // Every header of the screen looks once: the second look of the same state says the same.
        EXPECT_EQ(status(groups, trip, KITDisplayMode::pack), step.expected) << step.change;
    }
}

TEST_F(StatusTextTest, WithoutGroupsTheGivenCountsAreUsed) {
    struct Case {
        Groups groups;
        std::optional<std::int64_t> total, notPacked;
        int countMode;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {std::nullopt, 5, 5, 1, "0/5 " + gui("TXT_PACKED")},
        {std::nullopt, 5, 5, 0, "5/5 " + gui("TXT_NOT_PACKED_CATCELL")},
        {std::nullopt, 5, 2, 1, "3/5 " + gui("TXT_PACKED")},
        {std::nullopt, 5, 0, 0, gui("TXT_ALL_ITEMS_PACKED")},
        {std::nullopt, 5, std::nullopt, 1, "0/5 " + gui("TXT_PACKED")},
        {std::nullopt, std::nullopt, 5, 1, ""},
        {std::nullopt, 0, 0, 1, ""},
        // metadata of a file that disagrees with itself: the packed count stays within 0..total
        {std::nullopt, 5, -3, 1, gui("TXT_ALL_ITEMS_PACKED")},
        {std::nullopt, 5, 9, 1, "0/5 " + gui("TXT_PACKED")},
        {std::nullopt, kMax, -kMax, 1, gui("TXT_ALL_ITEMS_PACKED")},
        // an empty array of groups says nothing, whatever the counts
        {std::vector<ObjectPtr>{}, 5, 5, 1, ""},
    };
    for (const auto& c : cases) {
        countUp(c.countMode == 1);
        EXPECT_EQ(KITSharedUtils::groupStatusText(c.groups, {}, nullptr, KITDisplayMode::pack, c.total, c.notPacked,
                                                  false, true),
                  c.expected);
    }
    for (auto mode : {KITDisplayMode::plan, KITDisplayMode::inventoryList}) {
        EXPECT_EQ(KITSharedUtils::groupStatusText(std::nullopt, {}, nullptr, mode, 5, 5, false, true), "");
        EXPECT_EQ(KITSharedUtils::groupStatusText(std::vector<ObjectPtr>{}, {}, trip, mode, 5, 5, false, true), "");
    }
}

// ---- unique names ----

class UniqueNameTest : public SharedUtilsTest {
protected:
    void saved(const std::vector<std::string>& names) {
        for (const auto& n : names) list(n);
    }
};

TEST_F(UniqueNameTest, NumbersTheNameAfterTheNamesInUse) {
    struct Case {
        std::vector<std::string> others;  // saved lists besides the one named
        std::optional<std::string> name;
        std::optional<std::string> expected;  // uniqueListName with excludeSelf false
    };
    const std::string big = std::to_string(kMax - 2);
    const std::vector<Case> cases = {
        {{}, "Summer", "Summer (2)"},  // only the list itself has the name
        {{"Summer (2)"}, "Summer", "Summer (3)"},
        {{"SÜMMER (2)", "summer (3)"}, "Summer", "Summer (4)"},  // case and accents do not make a name new
        {{}, "Summer (7)", "Summer (8)"},
        {{"Summer (8)"}, "Summer (7)", "Summer (9)"},
        {{}, "Summer (1)", "Summer (2)"},
        {{}, "Summer (-5)", "Summer (2)"},
        {{}, "Summer (+5)", "Summer (6)"},
        {{}, "Trip (north) (2)", "Trip (3)"},
        {{}, "Trip (north)", "Trip (north) (2)"},  // no number: the whole name is numbered
        {{}, "Trip ( 2 )", "Trip ( 2 ) (2)"},
        {{}, "Trip (2x)", "Trip (2x) (2)"},
        {{}, "Trip (", "Trip ( (2)"},
        {{}, "", "(2)"},
        {{"(2)"}, "", "(3)"},
        {{}, "(5)", "(6)"},  // nothing before the number: numbered like an empty name
        // a number without a successor that fits is no number
        {{}, "Big (" + std::to_string(kMax) + ")", "Big (" + std::to_string(kMax) + ") (2)"},
        {{}, "Big (" + std::to_string(kMax - 1) + ")", "Big (" + std::to_string(kMax - 1) + ") (2)"},
        {{}, "Big (99999999999999999999)", "Big (99999999999999999999) (2)"},
        {{}, "Big (" + big + ")", "Big (" + std::to_string(kMax - 1) + ")"},
        {{"Big (" + std::to_string(kMax - 1) + ")"}, "Big (" + big + ")", "Big (" + std::to_string(kMax) + ")"},
        // every number up to the largest taken: the whole name is numbered instead
        {{"Big (" + std::to_string(kMax - 1) + ")", "Big (" + std::to_string(kMax) + ")"},
         "Big (" + big + ")",
         "Big (" + big + ") (2)"},
    };
    for (const auto& c : cases) {
        clearStore();
        saved(c.others);
        auto l = list(c.name);
        EXPECT_EQ(KITSharedUtils::uniqueListName(l, false), c.expected) << c.name.value_or("<none>");
    }
}

TEST_F(UniqueNameTest, UniqueNamesNeedNoNumber) {
    saved({"Summer", "Winter (2)"});
    auto draft = list("Autumn", false);  // not saved yet: holds no name
    EXPECT_EQ(KITSharedUtils::uniqueListName(draft, false), std::nullopt);
    EXPECT_EQ(KITSharedUtils::uniqueListName(draft, true), std::nullopt);
    // The list itself is the only holder of its name: unique only when it may exclude itself.
    auto spring = list("Spring");
    EXPECT_EQ(KITSharedUtils::uniqueListName(spring, true), std::nullopt);
    EXPECT_EQ(KITSharedUtils::uniqueListName(spring, false), "Spring (2)");
    // A draft named like a saved list is numbered.
    EXPECT_EQ(KITSharedUtils::uniqueListName(list("Summer", false), true), "Summer (2)");
    // Two saved lists with the name: numbered even for one of them excluding itself.
    auto second = list("summer");
    EXPECT_EQ(KITSharedUtils::uniqueListName(second, true), "summer (2)");
    EXPECT_EQ(KITSharedUtils::uniqueListName(list(std::nullopt), false), std::nullopt);
    EXPECT_EQ(KITSharedUtils::makeUniqueListName(list(std::nullopt), 2), "(2)");
}

TEST_F(UniqueNameTest, ManyCopiesCountUpOnce) {
    std::vector<std::string> names{"Summer"};
    for (int i = 2; i <= 500; ++i) names.push_back("Summer (" + std::to_string(i) + ")");
    saved(names);
    auto copy = list("Summer", false);
    EXPECT_EQ(KITSharedUtils::makeUniqueListName(copy, 2), "Summer (501)");
    EXPECT_EQ(KITSharedUtils::makeUniqueListName(copy, 600), "Summer (600)");
}

}  // namespace
