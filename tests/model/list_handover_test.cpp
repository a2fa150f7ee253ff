// Handing an item's places in lists to its twin, in a program whose broken invariants log and go on
// as a release build's do (this target compiles the invariant's source without KITLIST_ASSERTS): the
// guard of the destructive step must stop it there too, not only where a broken invariant stops the
// program.
#include "model/list_handover.h"

#include <gtest/gtest.h>

#include "model/entry_amount.h"
#include "platform/runtime/invariant.h"
#include "support/model/dao_fixture.h"

namespace {

class ListHandoverTest : public DaoTest {
protected:
    HolidayListPtr list() {
        auto l = ctx()->insert<HolidayList>();
        l->setName("Trip");
        return l;
    }
    EntryAmountPtr row(const HolidayListPtr& l, const EntryPtr& e, std::int64_t amount, std::int64_t packed) {
        auto a = ctx()->insert<EntryAmount>();
        a->setEntry(e);
        a->setAmount(amount);
        a->setAmountPacked(packed);
        l->addEntryAmountsObject(a);
        return a;
    }
};

TEST_F(ListHandoverTest, ThisProgramGoesOnAtABrokenInvariantAsAReleaseBuildDoes) {
    EXPECT_FALSE(plat::rt::assertsStop());
}

// An item handed to itself, or to no item, leaves every list as it was, and the log names the broken
// rule; handed to another item, its places move.
TEST_F(ListHandoverTest, AHandoverToItselfOrToNoItemChangesNothingAndIsLogged) {
    auto stove = item("Stove");
    auto other = item("Stove (2)");
    auto l = list();
    l->addSelectedEntriesObject(stove);
    l->addPackedEntriesObject(stove);
    auto stoveRow = row(l, stove, 3, 2);

    struct Case {
        const char* what;
        EntryPtr item, twin;
    };
    const std::vector<Case> cases = {
        {"itself", stove, stove},
        {"no twin", stove, nullptr},
        {"no item", nullptr, stove},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string log = printed([&] { handOverListPlaces(c.item, c.twin, {l}, ctx()); });
        EXPECT_NE(log.find("invariant broken: an item hands its places to another item"), std::string::npos) << log;
        EXPECT_TRUE(l->selectedEntriesContains(stove));
        EXPECT_TRUE(l->packedEntriesContains(stove));
        EXPECT_FALSE(stoveRow->isDeleted());
        EXPECT_TRUE(stoveRow->entry() && stoveRow->entry()->isSameObject(*stove));
        EXPECT_EQ(stoveRow->amount(), 3);
        EXPECT_EQ(stoveRow->amountPacked(), 2);
        ASSERT_EQ(l->entryAmounts().size(), 1u);
    }

    auto otherRow = row(l, other, 1, 0);
    const std::string log = printed([&] { handOverListPlaces(stove, other, {l}, ctx()); });
    EXPECT_EQ(log.find("invariant broken"), std::string::npos) << log;
    EXPECT_FALSE(l->selectedEntriesContains(stove));
    EXPECT_TRUE(l->selectedEntriesContains(other));
    EXPECT_TRUE(l->packedEntriesContains(other));
    EXPECT_TRUE(stoveRow->isDeleted());
    EXPECT_EQ(otherRow->amount(), 4);
    EXPECT_EQ(otherRow->amountPacked(), 2);
}

}  // namespace
