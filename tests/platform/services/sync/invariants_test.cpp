// The journal's and the merge's invariants stop a build with tests where the data they guard would be
// lost: each case plants the fault in a store that synced well so far and shows the check fire.
#include <string>

#include "platform/runtime/log_stderr.h"
#include "support/platform/services/sync/sync_harness.h"

using namespace synctest;

namespace {

class SyncInvariantDeathTest : public SyncHarness {
protected:
    void SetUp() override {
        SyncHarness::SetUp();
        GTEST_FLAG_SET(death_test_style, "threadsafe");
    }

    // A list holding an item, on two devices.
    void seed(Device& a, Device& b) {
        a.insert("List", "L1", {{"name", "Trip"}});
        a.insert("Item", "I1", {{"name", "Tent"}});
        a.save();
        a.member("List", "L1", "items", "Item", "I1", true);
        a.save();
        ASSERT_TRUE(syncAll());
        ASSERT_TRUE(b.find("List", "L1"));
    }

    static void reopen(Device& d) {
        d.replica.reset();
        d.closeStore();
        d.openStore(d.root / "Store.sqlite", storetest::makeModel(1, "Test", true));
        d.replica = std::make_unique<Replica>(d.stack, d.journal, d.folder);
    }

    static void sql(Device& d, const std::string& statement) {
        std::string error;
        ASSERT_TRUE(d.stack->writeJournal([&](plat::store::JournalWriter& w, const plat::store::StoredValues&,
                                              std::string* e) { return w.execute(statement, {}, e); },
                                          &error))
            << error;
    }
};

// The child of a death test writes its log to standard error, where the test reads it.
void logToErrorStream() { plat::rt::setupErrorStreamLogging(plat::rt::LogLevel::debug); }

}  // namespace

// A store whose clock was lost (its row gone) after it took a newer edit from elsewhere: an edit made
// here would be stamped below the one it replaces and lose on every device.
TEST_F(SyncInvariantDeathTest, AnEditStampedBelowTheValueItReplacesStops) {
    Device& a = addDevice("a");
    Device& b = addDevice("b");
    seed(a, b);
    advance(3600);  // the other device's clock is an hour ahead
    b.set("List", "L1", "name", Value("Hike"));
    b.save();
    ASSERT_TRUE(syncAll());
    advance(-3600);
    // Kept, the clock holds: an edit now is stamped above the merged one.
    a.set("List", "L1", "name", Value("Walk"));
    a.save();
    ASSERT_TRUE(syncAll());
    advance(1);
    b.set("List", "L1", "name", Value("Climb"));
    b.save();
    ASSERT_TRUE(syncAll());
    sql(a, "DELETE FROM sync_meta WHERE key = 'clock'");
    sql(a, "UPDATE sync_objects SET local = 0");
    reopen(a);
    EXPECT_DEATH(
        {
            logToErrorStream();
            a.set("List", "L1", "name", Value("Swim"));
            a.save();
        },
        "invariant broken: a change made here is stamped above the stamp it replaces");
}

// A register's local stamp beyond the journal's clock (written by another hand): the export's mark
// would pass over every change made here until the clock caught up.
TEST_F(SyncInvariantDeathTest, AnExportMarkPastTheClockStops) {
    Device& a = addDevice("a");
    Device& b = addDevice("b");
    seed(a, b);
    a.set("List", "L1", "name", Value("Hike"));
    a.save();
    EXPECT_TRUE(a.exportChanges().has_value());  // a good export first
    a.set("List", "L1", "name", Value("Walk"));
    a.save();
    sql(a, "UPDATE sync_objects SET local = local + 100000000000000 WHERE entity = 'List' AND uuid = 'L1'");
    EXPECT_DEATH(
        {
            logToErrorStream();
            a.replica->exportChanges();
        },
        "invariant broken: the export mark stays at or below the journal's clock");
}

// A member register the merge reads out of order (a relationship stored as bytes, which sort after
// every text): the merge's look-up would miss it and decide the member against no register.
TEST_F(SyncInvariantDeathTest, MemberRegistersOutOfOrderStopTheMerge) {
    Device& a = addDevice("a");
    Device& b = addDevice("b");
    seed(a, b);
    sql(b,
        "INSERT INTO sync_members (entity, uuid, relationship, member, present, clock, device)"
        " SELECT entity, uuid, CAST('items' AS BLOB), 'I0', present, clock, device FROM sync_members"
        " WHERE uuid IN ('L1', 'I1') LIMIT 1");
    advance(1);
    a.set("List", "L1", "name", Value("Hike"));
    a.set("Item", "I1", "name", Value("Big tent"));
    a.save();
    ASSERT_TRUE(a.exportChanges().has_value());
    deliverAll(a, b);
    EXPECT_DEATH(
        {
            logToErrorStream();
            b.replica->merge();
        },
        "invariant broken: a merge reads an object's member registers in \\(relationship, member\\) order");
}
