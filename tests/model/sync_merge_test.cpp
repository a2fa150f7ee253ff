// Folder sync on the app's own model: two homes whose folders are copied into each other end equal
// after each merges, also when one deletes a list the other has just given an amount row.
#include "model/kitbag_model.h"
#include "support/platform/services/sync/sync_harness.h"

namespace {

using namespace synctest;

class KitbagSync : public SyncHarness {
protected:
    void SetUp() override {
        SyncHarness::SetUp();
        // Set after the base's SetUp and before a test adds its devices, so both devices work on
        // the app's model.
        modelFactory = [] { return loadKitbagModel(); };
    }
};

// Both devices change the same list between two syncs. The deletion has to win, although the other
// device's changes come later, and only what belongs to the list may go with it.
TEST_F(KitbagSync, AListDeletedWhileTheOtherDeviceAddsAnAmountRowToIt) {
    Device& a = addDevice("A");
    Device& b = addDevice("B");
    a.insert("HolidayList", "list-1", {{"name", "Alps"}});
    a.insert("Category", "cat-1", {{"germanName", "Zelt"}});
    a.insert("Entry", "entry-1", {{"germanName", "Zelt"}, {"weight", 2.4}});
    a.insert("Entry", "entry-2", {{"germanName", "Kocher"}});
    a.insert("EntryAmount", "amount-1", {{"amount", 1}});
    a.save();
    a.link("Entry", "entry-1", "category", "Category", "cat-1");
    a.link("EntryAmount", "amount-1", "entry", "Entry", "entry-1");
    a.link("EntryAmount", "amount-1", "packList", "HolidayList", "list-1");
    a.member("HolidayList", "list-1", "selectedEntries", "Entry", "entry-1", true);
    a.save();
    ASSERT_TRUE(syncAll());
    // Both start from the same state, so a difference found later comes from the conflict and not
    // from the first sync.
    ASSERT_EQ(a.dump(), b.dump());

    advance(1);
    a.remove("HolidayList", "list-1");
    a.save();
    // Moves the clock on, so B's row and membership are later than A's deletion; being newer must
    // not bring the list back.
    advance(1);
    b.insert("EntryAmount", "amount-2", {{"amount", 2}});
    b.link("EntryAmount", "amount-2", "entry", "Entry", "entry-2");
    b.link("EntryAmount", "amount-2", "packList", "HolidayList", "list-1");
    b.member("HolidayList", "list-1", "selectedEntries", "Entry", "entry-2", true);
    // An edit in the same save that does not depend on the list, so it has to survive.
    b.set("Entry", "entry-2", "notes", Value("Gas"));
    b.save();

    expectConverged();
    for (Device* d : {&a, &b}) {
        SCOPED_TRACE(d->name);
        EXPECT_FALSE(d->find("HolidayList", "list-1"));
        EXPECT_FALSE(d->find("EntryAmount", "amount-1"));
        // A never had this row before the merge; it must not stay behind on either device without
        // its list.
        EXPECT_FALSE(d->find("EntryAmount", "amount-2"));
        ObjectPtr kocher = d->find("Entry", "entry-2");
        ASSERT_TRUE(kocher);
        EXPECT_EQ(kocher->valueForKey("notes"), Value("Gas"));
        ObjectPtr zelt = d->find("Entry", "entry-1");
        ASSERT_TRUE(zelt);
        // The item was in the deleted list, yet it keeps its category.
        ASSERT_TRUE(zelt->objectForKey("category"));
    }
}

}  // namespace
