// An item taken out of a list, unpacked, planned, and a planned amount repaired: what changes, what is
// told and what is saved, and in which order.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/list_packing.h"
#include "model/shared_utils.h"
#include "platform/text/environment.h"
#include "support/foundation/recording_extension_services.h"
#include "support/model/dao_fixture.h"

namespace {

using testing_support::InstalledRecordingServices;
using Calls = std::vector<std::string>;

// The calls of one broadcast in the order they are expected. The comparison is of whole vectors,
// so a missing, repeated or reordered call fails. The last one is queued on the main queue and
// shows only after calls() has run it.
const Calls kBroadcast = {"sendPacklistChanged", "sendMostCurrentPacklistDates", "updateSpotlightIndex",
                          "updateShortcutItemsOnMainActor"};

// Each test starts from a saved list "Trip" in which the sock is planned with 5 pieces, 3 of them
// packed, and is marked packed. The recording services stand in for the app's own, so what is told
// can be compared as a list of call names.
class ListPackingTest : public DaoTest {
protected:
    void SetUp() override {
        DaoTest::SetUp();
        // Fixes the clock until TearDown resets it, so the edit dates set on saving do not depend
        // on when the test runs.
        plat::text::Environment::setNow(1'780'000'000);
        trip = ctx()->insert<HolidayList>();
        trip->setName("Trip");
        trip->setShouldBeSaved(true);
        sock = item("Sock", category("Clothes"));
        row = plan(trip, sock, 5, 3);
        trip->addPackedEntriesObject(sock);
        save();
    }
    void TearDown() override {
        plat::text::Environment::reset();
        DaoTest::TearDown();
    }

    // Always inserts a new row and never looks for one already there, so a second call for the
    // same item leaves two rows in the list. Amounts may be empty, as a stored row's may.
    EntryAmountPtr plan(const HolidayListPtr& l, const EntryPtr& e, std::optional<std::int64_t> amount,
                        std::optional<std::int64_t> packed) {
        l->addSelectedEntriesObject(e);
        auto r = ctx()->insert<EntryAmount>();
        r->setAmount(amount);
        r->setAmountPacked(packed);
        r->setEntry(e);
        r->setPackList(l);
        return r;
    }
    // Saved with no edit date, so that a later save shows in it.
    void save() {
        trip->setLastEditDate(std::nullopt);
        // A failed ASSERT leaves only this helper; the test that called it goes on, though it is
        // reported as failed.
        ASSERT_TRUE(helper().saveDefaultContextToPersistentStoreAndWait());
    }
    // The calls made, after the queued quick-action update ran.
    Calls calls() {
        // Drains the queue first; read any earlier, the log could lack the queued call, and a
        // check for no calls could pass too soon.
        plat::rt::MainQueue::shared().runUntilIdle();
        return services.calls();
    }

    // Whether the context still held unsaved changes at each list-changed broadcast.
    std::shared_ptr<std::vector<bool>> recordUnsavedWhenTold() {
        // Shared between the caller and the callback, because the callback outlives this function
        // and goes on adding to it. It gets one entry per broadcast, as only the first call of a
        // broadcast is looked at.
        auto seen = std::make_shared<std::vector<bool>>();
        services.log->setOnCall([this, seen](const std::string& call) {
            if (call == "sendPacklistChanged") seen->push_back(ctx()->hasChanges());
        });
        return seen;
    }

    // A member, so the recording is in place before SetUp makes its first change and lasts until
    // after TearDown.
    InstalledRecordingServices services;
    HolidayListPtr trip;
    EntryPtr sock;
    EntryAmountPtr row;
};

using Change = void (*)(const EntryPtr&, const HolidayListPtr&, ListChangeFollowUp);

// Both changes empty the packed state, but only taking out also unplans the item and resets its
// amount to 1; unpacking keeps the 5 pieces. The follow-up decides separately whether the change
// is told and whether it is saved.
TEST_F(ListPackingTest, TakingOutAndUnpackingChangeTheListThenTellAndSaveAsAsked) {
    struct Case {
        const char* what;
        Change change;
        ListChangeFollowUp followUp;
        bool planned;         // after the change
        std::int64_t amount;  // of the amount row after the change
        bool told;            // the change broadcast ran
        bool saved;           // marked edited and saved
    };
    const std::vector<Case> cases = {
        {"taken out, nothing follows", takeEntryOutOfList, ListChangeFollowUp::nothing, false, 1, false, false},
        {"taken out and told", takeEntryOutOfList, ListChangeFollowUp::broadcast, false, 1, true, false},
        {"taken out, told, saved", takeEntryOutOfList, ListChangeFollowUp::broadcastThenSave, false, 1, true, true},
        {"unpacked, nothing follows", unpackEntryInList, ListChangeFollowUp::nothing, true, 5, false, false},
        {"unpacked, told, saved", unpackEntryInList, ListChangeFollowUp::broadcastThenSave, true, 5, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one list and one row, so each round first restores 5 planned and 3
        // packed, undoing what the last case did.
        trip->addSelectedEntriesObject(sock);
        trip->addPackedEntriesObject(sock);
        row->setAmount(5);
        row->setAmountPacked(3);
        save();
        // Cleared after save(), so calls made while preparing the case do not count as calls of
        // the change.
        services.log->clear();
        // Installed after the preparing save, so the context holds no changes at this point and a
        // pending change seen later comes from the change under test.
        const auto unsavedWhenTold = recordUnsavedWhenTold();

        c.change(sock, trip, c.followUp);

        EXPECT_EQ(trip->selectedEntriesContains(sock), c.planned);
        EXPECT_FALSE(trip->packedEntriesContains(sock));
        // The row outlives the item's removal from the list; it is reset and not deleted, and
        // planning the item again finds it.
        EXPECT_FALSE(row->isDeleted());
        EXPECT_EQ(row->amount(), c.amount);
        EXPECT_EQ(row->amountPacked(), 0);
        EXPECT_EQ(calls(), c.told ? kBroadcast : Calls{});
        // Told before the save: the change is still pending when the bridge hears of it.
        EXPECT_EQ(*unsavedWhenTold, c.told ? std::vector<bool>{true} : std::vector<bool>{});
        // Every case here alters something, so the context is clean afterwards only if the
        // follow-up saved it.
        EXPECT_EQ(ctx()->hasChanges(), !c.saved);
        // save() emptied the edit date, so a value here can only come from the follow-up. Telling
        // alone does not mark the list as edited.
        EXPECT_EQ(trip->lastEditDate().has_value(), c.saved);
        // Takes the callback out before the next round, so the save that prepares it does not
        // report to this round's vector.
        services.log->setOnCall(nullptr);
    }
}

// planEntryInList and planEntryWithAmount differ in how they treat a row that exists. The first
// resets it to 1 piece and 0 packed if the item was not planned, and leaves it alone if it was.
// The second sets the typed amount either way.
TEST_F(ListPackingTest, PlanningChangesTheListThenTellsAndSavesAsAsked) {
    struct Case {
        const char* what;
        bool plannedBefore;
        std::optional<std::int64_t> typed;  // planned with this amount; none plans one piece
        ListChangeFollowUp followUp;
        std::int64_t amount;  // of the amount row after the change
        // Every case starts with 3 packed. Typing 4 or 7 keeps them, while typing 2, fewer than
        // were packed, is expected to give 0.
        std::int64_t packed;
        bool told;   // the change broadcast ran
        bool saved;  // marked edited and saved
    };
    const std::vector<Case> cases = {
        // A row left from earlier planning starts again at one piece.
        {"planned, nothing follows", false, std::nullopt, ListChangeFollowUp::nothing, 1, 0, false, false},
        {"planned and told", false, std::nullopt, ListChangeFollowUp::broadcast, 1, 0, true, false},
        {"planned, told, saved", false, std::nullopt, ListChangeFollowUp::broadcastThenSave, 1, 0, true, true},
        // Planned already: left as it is, the follow-up still runs.
        {"planned again, told, saved", true, std::nullopt, ListChangeFollowUp::broadcastThenSave, 5, 3, true, true},
        {"typed 2, told, saved", false, 2, ListChangeFollowUp::broadcastThenSave, 2, 0, true, true},
        {"typed 7 when planned", true, 7, ListChangeFollowUp::broadcastThenSave, 7, 3, true, true},
        {"typed 4, nothing follows", false, 4, ListChangeFollowUp::nothing, 4, 3, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.plannedBefore)
            trip->addSelectedEntriesObject(sock);
        else
            trip->removeSelectedEntriesObject(sock);
        trip->removePackedEntriesObject(sock);
        // Set for unplanned items too: this is the row left over from earlier planning that the
        // change has to deal with.
        row->setAmount(5);
        row->setAmountPacked(3);
        save();
        services.log->clear();
        const auto unsavedWhenTold = recordUnsavedWhenTold();

        if (c.typed)
            planEntryWithAmount(sock, trip, *c.typed, c.followUp);
        else
            planEntryInList(sock, trip, c.followUp);

        EXPECT_TRUE(trip->selectedEntriesContains(sock));
        EXPECT_FALSE(trip->packedEntriesContains(sock));
        // The row that was there is used again; a second row for the same item would split its
        // amount.
        EXPECT_EQ(KITSharedUtils::amountRowOf(sock, trip), row);
        EXPECT_EQ(row->amount(), c.amount);
        EXPECT_EQ(row->amountPacked(), c.packed);
        EXPECT_EQ(calls(), c.told ? kBroadcast : Calls{});
        // Told before the save, as every change of a list's items is.
        const bool changed = !c.plannedBefore || c.typed.has_value();
        // False only for the item planned again without an amount: nothing was altered, yet the
        // broadcast still runs. That no change is pending at that moment also shows that the edit
        // date is set after telling, as setting it would itself be a change.
        EXPECT_EQ(*unsavedWhenTold, c.told ? std::vector<bool>{changed} : std::vector<bool>{});
        // Left pending only when something was altered and the follow-up did not save. Each typed
        // amount differs from the 5 set before, so a typed case always counts as altered.
        EXPECT_EQ(ctx()->hasChanges(), !c.saved && changed);
        EXPECT_EQ(trip->lastEditDate().has_value(), c.saved);
        services.log->setOnCall(nullptr);
    }
}

// With no row to reuse, both functions make one. The context is saved beforehand, so its being
// clean afterwards shows that the new row was saved along with the list.
TEST_F(ListPackingTest, PlanningAnItemWithoutARowMakesOneInTheListsContext) {
    auto shirt = item("Shirt", sock->category());
    save();
    planEntryInList(shirt, trip, ListChangeFollowUp::broadcastThenSave);
    auto made = KITSharedUtils::amountRowOf(shirt, trip);
    ASSERT_TRUE(made);
    EXPECT_EQ(made->amount(), 1);
    EXPECT_EQ(made->amountPacked(), 0);
    EXPECT_EQ(made->entry(), shirt);
    EXPECT_FALSE(ctx()->hasChanges());

    auto cap = item("Cap", sock->category());
    save();
    planEntryWithAmount(cap, trip, 0, ListChangeFollowUp::broadcastThenSave);  // below 1 stores 1
    made = KITSharedUtils::amountRowOf(cap, trip);
    ASSERT_TRUE(made);
    EXPECT_EQ(made->amount(), 1);
    EXPECT_TRUE(trip->selectedEntriesContains(cap));
    EXPECT_FALSE(ctx()->hasChanges());
}

// With two rows for one item, taking it out resets the one made in SetUp to 1 and 0 and leaves the
// later one at 4 and 4. Code that sums rows must expect such a leftover.
TEST_F(ListPackingTest, OnlyTheFirstAmountRowInTheListsOrderIsReset) {
    auto second = plan(trip, sock, 4, 4);  // a merge can leave two rows of one item in a list
    save();
    takeEntryOutOfList(sock, trip, ListChangeFollowUp::nothing);
    EXPECT_EQ(row->amount(), 1);
    EXPECT_EQ(row->amountPacked(), 0);
    EXPECT_EQ(second->amount(), 4);
    EXPECT_EQ(second->amountPacked(), 4);
}

TEST_F(ListPackingTest, ADeletedListOrItemIsLeftAloneAndNothingIsTold) {
    auto other = ctx()->insert<HolidayList>();
    other->setName("Other");
    plan(other, sock, 2, 2);
    other->addPackedEntriesObject(sock);
    // The deletion is saved, but the fixture still holds its pointer to the list, as a screen may
    // after a deletion elsewhere. The functions have to notice this themselves before they change
    // or tell anything.
    ctx()->deleteObject(trip);
    ASSERT_TRUE(helper().saveDefaultContextToPersistentStoreAndWait());
    services.log->clear();
    takeEntryOutOfList(sock, trip, ListChangeFollowUp::broadcastThenSave);
    unpackEntryInList(sock, trip, ListChangeFollowUp::broadcastThenSave);
    planEntryInList(sock, trip, ListChangeFollowUp::broadcastThenSave);
    planEntryWithAmount(sock, trip, 3, ListChangeFollowUp::broadcastThenSave);
    commitListChange(trip, ListChangeFollowUp::broadcastThenSave);
    EXPECT_TRUE(calls().empty());

    // This deletion stays unsaved and still has to count. The list is alive this time, so the
    // deleted item alone must stop the broadcast.
    ctx()->deleteObject(sock);
    takeEntryOutOfList(sock, other, ListChangeFollowUp::broadcast);
    planEntryInList(sock, other, ListChangeFollowUp::broadcast);
    planEntryWithAmount(sock, other, 3, ListChangeFollowUp::broadcast);
    EXPECT_TRUE(calls().empty());
}

// Every way a row is made starts with nothing packed, so the counts and weights read none packed: an
// item of 85 g planned twice beside a 1.5 g towel leaves all 171.5 g to pack.
TEST_F(ListPackingTest, ANewAmountRowHasNothingPacked) {
    struct Case {
        const char* what;
        // A plain function pointer, so the lambdas in the table cannot capture anything and get
        // the item and list as arguments.
        void (*make)(const EntryPtr&, const HolidayListPtr&);
        // Empty for the way that only finds or makes the row: it sets no amount, and the weights
        // then count the item as one piece.
        std::optional<std::int64_t> amount;
    };
    const std::vector<Case> cases = {
        {"planned with an amount",
         [](const EntryPtr& e, const HolidayListPtr& l) { planEntryWithAmount(e, l, 2, ListChangeFollowUp::nothing); },
         2},
        {"planned",
         [](const EntryPtr& e, const HolidayListPtr& l) { planEntryInList(e, l, ListChangeFollowUp::nothing); }, 1},
        {"its amount set", [](const EntryPtr& e, const HolidayListPtr& l) { setPlannedAmount(e, l, 2); }, 2},
        {"one more piece", [](const EntryPtr& e, const HolidayListPtr& l) { increasePlannedAmount(e, l); }, 1},
        {"found or made", [](const EntryPtr& e, const HolidayListPtr& l) { findOrCreateEntryAmount(e, l); },
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A category of its own for each case keeps the totals to this case's towel and lantern,
        // although the list is shared by all rounds.
        auto beach = category(std::string("Beach ") + c.what);
        auto towel = item("Towel", beach);
        towel->setWeight(1.5);
        // The towel is planned without an amount row and still weighs in as one piece, 1.5 g.
        trip->addSelectedEntriesObject(towel);
        auto own = item("Lantern", beach);
        own->setWeight(85);
        c.make(own, trip);
        auto made = KITSharedUtils::amountRowOf(own, trip);
        ASSERT_TRUE(made);
        EXPECT_EQ(made->amount(), c.amount);
        EXPECT_EQ(made->amountPacked(), 0);
        // Planned here whichever way its row was made, so the totals cover both items. For the
        // ways that already planned it, the item must not be counted twice.
        trip->addSelectedEntriesObject(own);
        const auto weights = KITSharedUtils::weightTotals(beach, trip);
        // An amount of 2 gives 1.5 + 85 * 2 = 171.5; an amount of 1, or none, gives 1.5 + 85 =
        // 86.5.
        EXPECT_DOUBLE_EQ(weights.sum, 1.5 + 85 * c.amount.value_or(1));
        EXPECT_DOUBLE_EQ(weights.packed, 0);
    }
}

// A missing, zero or negative amount becomes 1 while the item is planned; amounts from 1 up stay.
// The row of an item that is not planned keeps its 0, since it counts for nothing in the list.
TEST_F(ListPackingTest, APlannedRowCountsAtLeastOnePieceUnsaved) {
    struct Case {
        std::optional<std::int64_t> amount;
        bool planned;
        std::optional<std::int64_t> after;
    };
    const std::vector<Case> cases = {
        {0, true, 1}, {std::nullopt, true, 1}, {-2, true, 1}, {1, true, 1}, {3, true, 3}, {0, false, 0},
    };
    for (const Case& c : cases) {
        // -99 only labels the case without an amount in a failure message; it is never stored.
        SCOPED_TRACE(c.amount.value_or(-99));
        row->setAmount(c.amount);
        if (c.planned)
            trip->addSelectedEntriesObject(sock);
        else
            trip->removeSelectedEntriesObject(sock);
        save();
        repairPlannedAmount(sock, trip);
        EXPECT_EQ(row->amount(), c.after);
        // The repair does not save, and it writes only when the amount has to change: for 1 and 3
        // the context stays clean, so merely looking at a sound row leaves nothing to save.
        EXPECT_EQ(ctx()->hasChanges(), c.after != c.amount);
    }
    services.log->clear();
    EXPECT_TRUE(calls().empty());
}

}  // namespace
