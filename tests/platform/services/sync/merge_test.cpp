// Merging other devices' logs: three devices, edits and deliveries in every order, then everything
// delivered and merged: the stores end equal, with the expected winner.
#include <fstream>
#include <functional>
#include <sstream>

#include <nlohmann/json.hpp>

#include "platform/services/sync/log_format.h"
#include "support/platform/services/sync/sync_files.h"
#include "support/platform/services/sync/sync_harness.h"

using namespace synctest;
using nlohmann::json;
namespace logfmt = plat::sync::logfmt;

namespace {

std::string textOf(const ObjectPtr& o, const char* key) {
    if (!o) return "<gone>";
    Value v = o->valueForKey(key);
    return v.text() ? *v.text() : "<none>";
}

std::string targetOf(const ObjectPtr& o, const char* rel) {
    if (!o) return "<gone>";
    ObjectPtr t = o->objectForKey(rel);
    return t ? textOf(t, "uuid") : "<none>";
}

// Collects uuids into a set, so member order does not matter. A null object gives the same empty
// set as an object without members, so a check for an empty set needs another one showing that the
// object exists.
std::set<std::string> membersOf(const ObjectPtr& o, const char* rel) {
    std::set<std::string> out;
    if (o)
        for (const ObjectPtr& m : o->objectsForKey(rel)) out.insert(textOf(m, "uuid"));
    return out;
}

// A list with one item (in a group) and its amount row, and a second item: on every device.
void seed(SyncHarness& h, Device& a) {
    // The objects are saved first and the links and membership in a second save. I2 starts without
    // a group, an amount row or a place in the list; later rows rely on that when they add it.
    a.insert("List", "L1", {{"name", "Trip"}});
    a.insert("Group", "G1", {{"name", "Camping"}});
    a.insert("Item", "I1", {{"name", "Tent"}, {"weight", 3.0}});
    a.insert("Item", "I2", {{"name", "Stove"}});
    a.insert("Amount", "R1", {{"amount", 1}});
    a.save();
    a.link("Item", "I1", "group", "Group", "G1");
    a.link("Amount", "R1", "list", "List", "L1");
    a.link("Amount", "R1", "item", "Item", "I1");
    a.member("List", "L1", "items", "Item", "I1", true);
    a.save();
    // A failed ASSERT returns from this helper only, not from the test that called it, so the
    // caller compares dumps before it goes on.
    ASSERT_TRUE(h.syncAll());
}

// One scenario of the table. `play` may leave files undelivered, because the loop converges all
// devices before it calls `expect`, once for each device. An ASSERT inside either function leaves
// only that function.
struct Row {
    const char* name;
    // Edits and deliveries; checks along the way may look at the devices.
    std::function<void(SyncHarness&, Device& a, Device& b, Device& c)> play;
    // What every device holds once everything is delivered and merged.
    std::function<void(Device& d, Device& a, Device& b)> expect;
};

class MergeTable : public SyncHarness {};

TEST_F(MergeTable, ThreeDevicesConvergeWhateverTheOrder) {
    const std::vector<Row> rows = {
        {"one attribute: the later edit wins, the later file arriving first",
         [](SyncHarness& h, Device& a, Device& b, Device& c) {
             // With the start as T, A edits at T+1 and B at T+2. The step between the saves is
             // what makes B's edit the later one.
             h.advance(1);
             a.set("Item", "I1", "name", "From A");
             a.save();
             h.advance(1);
             b.set("Item", "I1", "name", "From B");
             b.save();
             auto fa = a.exportChanges(), fb = b.exportChanges();
             ASSERT_TRUE(fa && fb);
             // C takes B's newer value first, then A's older one. The second merge must leave
             // "From B" in place, so the winner depends on the stamps and not on arrival.
             SyncHarness::deliver(*fb, c);
             c.merge();
             SyncHarness::deliver(*fa, c);
             c.merge();
             EXPECT_EQ(textOf(c.find("Item", "I1"), "name"), "From B");
         },
         [](Device& d, Device&, Device&) { EXPECT_EQ(textOf(d.find("Item", "I1"), "name"), "From B"); }},
        {"one attribute, equal clocks: the greater device id wins",
         [](SyncHarness& h, Device& a, Device& b, Device&) {
             // The clock moves once for both edits, so neither is later by time and the device id
             // has to break the tie.
             h.advance(1);
             a.set("Item", "I1", "name", "From A");
             a.save();
             b.set("Item", "I1", "name", "From B");
             b.save();
         },
         [](Device& d, Device& a, Device& b) {
             // The expected value is worked out from the actual ids, so the row does not assume
             // that A's id sorts before B's.
             EXPECT_EQ(textOf(d.find("Item", "I1"), "name"), a.id() > b.id() ? "From A" : "From B");
         }},
        {"an edit after a delete elsewhere does not revive the object",
         [](SyncHarness& h, Device& a, Device& b, Device& c) {
             // B deletes at T+1 and A renames at T+2. C hears only of the rename at first, so the
             // delete reaches it afterwards with the older time and must still win.
             h.advance(1);
             b.remove("Item", "I1");
             b.save();
             h.advance(1);
             a.set("Item", "I1", "name", "Edited");
             a.save();
             auto fa = a.exportChanges();
             ASSERT_TRUE(fa);
             SyncHarness::deliver(*fa, c);
             c.merge();
         },
         [](Device& d, Device&, Device&) {
             EXPECT_FALSE(d.find("Item", "I1"));
             EXPECT_FALSE(d.find("Amount", "R1")) << "the amount row goes with its item";
         }},
        {"a list deleted while another device adds an amount row to it",
         [](SyncHarness& h, Device& a, Device& b, Device&) {
             // A deletes the list at T+1, and B, which has not heard of it, attaches R2 at T+2.
             // Nothing is delivered here; the two changes first meet when the loop converges the
             // devices.
             h.advance(1);
             a.remove("List", "L1");
             a.save();
             h.advance(1);
             b.insert("Amount", "R2", {{"amount", 3}});
             b.link("Amount", "R2", "list", "List", "L1");
             b.link("Amount", "R2", "item", "Item", "I2");
             b.save();
         },
         [](Device& d, Device&, Device&) {
             EXPECT_FALSE(d.find("List", "L1"));
             EXPECT_FALSE(d.find("Amount", "R1"));
             // R2 goes although it was linked after the delete, because its list is gone. I2, the
             // other end of R2, stays: losing an amount row does not take the item with it.
             EXPECT_FALSE(d.find("Amount", "R2"));
             EXPECT_EQ(textOf(d.find("Item", "I2"), "name"), "Stove");
         }},
        {"a member removed on one device, removed and added again later on another",
         [](SyncHarness& h, Device& a, Device& b, Device& c) {
             // A removes I1 at T+1; B removes it at T+2 and adds it again at T+3. C merges B's
             // file first, so A's removal comes to it last and must not undo the newer add.
             h.advance(1);
             a.member("List", "L1", "items", "Item", "I1", false);
             a.save();
             h.advance(1);
             b.member("List", "L1", "items", "Item", "I1", false);
             b.save();
             h.advance(1);
             b.member("List", "L1", "items", "Item", "I1", true);
             b.save();
             auto fb = b.exportChanges();
             ASSERT_TRUE(fb);
             SyncHarness::deliver(*fb, c);
             c.merge();
         },
         [](Device& d, Device&, Device&) {
             EXPECT_EQ(membersOf(d.find("List", "L1"), "items"), (std::set<std::string>{"I1"}));
         }},
        {"a member added, removed later elsewhere, the removal arriving first",
         [](SyncHarness& h, Device& a, Device& b, Device& c) {
             h.advance(1);
             a.member("List", "L1", "items", "Item", "I2", true);
             a.save();
             auto fa = a.exportChanges();
             ASSERT_TRUE(fa);
             // B has to merge A's add before it can remove I2, which makes the removal at T+2
             // newer than the add at T+1.
             SyncHarness::deliver(*fa, b);
             b.merge();
             EXPECT_EQ(membersOf(b.find("List", "L1"), "items"), (std::set<std::string>{"I1", "I2"}));
             h.advance(1);
             b.member("List", "L1", "items", "Item", "I2", false);
             b.save();
             auto fb = b.exportChanges();
             ASSERT_TRUE(fb);
             SyncHarness::deliver(*fb, c);
             c.merge();
             // The older add reaches C only after the removal has been merged. C must remember
             // that removal, or I2 would come back; I1, a member since seeding, is untouched.
             SyncHarness::deliver(*fa, c);
             c.merge();
             EXPECT_EQ(membersOf(c.find("List", "L1"), "items"), (std::set<std::string>{"I1"}));
         },
         [](Device& d, Device&, Device&) {
             EXPECT_EQ(membersOf(d.find("List", "L1"), "items"), (std::set<std::string>{"I1"}));
         }},
        {"a uuid deleted, then inserted again, the files arriving in reverse",
         [](SyncHarness& h, Device& a, Device&, Device& c) {
             h.advance(1);
             a.remove("Group", "G1");
             a.save();
             // Exporting between the two saves puts the delete and the new insert into separate
             // files, so they can be delivered in reverse.
             auto f1 = a.exportChanges();
             h.advance(1);
             a.insert("Group", "G1", {{"name", "Again"}});
             a.save();
             auto f2 = a.exportChanges();
             ASSERT_TRUE(f1 && f2);
             SyncHarness::deliver(*f2, c);
             EXPECT_TRUE(c.merge().applied.empty()) << "a gap in a device's files waits";
             EXPECT_EQ(textOf(c.find("Group", "G1"), "name"), "Camping");
             SyncHarness::deliver(*f1, c);
             // Both files count here: f1 closes the gap, and f2, held back by the earlier merge,
             // is applied in the same call.
             EXPECT_EQ(c.merge().applied.size(), 2u);
         },
         [](Device& d, Device&, Device&) {
             EXPECT_EQ(textOf(d.find("Group", "G1"), "name"), "Again");
             EXPECT_EQ(targetOf(d.find("Item", "I1"), "group"), "<none>") << "the delete let go of the item";
         }},
        {"a list deleted and inserted again in one log: the old members stay behind",
         [](SyncHarness& h, Device& a, Device&, Device&) {
             // There is no export between these saves, so the delete and the insert leave in the
             // same export, unlike the row above.
             h.advance(1);
             a.remove("List", "L1");
             a.save();
             h.advance(1);
             a.insert("List", "L1", {{"name", "Again"}});
             a.save();
         },
         [](Device& d, Device&, Device&) {
             // This check also proves that the list exists, which the empty member set below
             // cannot show by itself.
             EXPECT_EQ(textOf(d.find("List", "L1"), "name"), "Again");
             EXPECT_EQ(membersOf(d.find("List", "L1"), "items"), (std::set<std::string>{}));
             EXPECT_FALSE(d.find("Amount", "R1"));
         }},
        {"a link to a new object arrives before the object",
         [](SyncHarness& h, Device& a, Device& b, Device& c) {
             h.advance(1);
             b.insert("Group", "G2", {{"name", "New"}});
             b.save();
             auto fb = b.exportChanges();
             ASSERT_TRUE(fb);
             // C needs G2 before it can link to it. A is not given this file yet, so it will hear
             // of the link before the group.
             SyncHarness::deliver(*fb, c);
             c.merge();
             h.advance(1);
             c.link("Item", "I1", "group", "Group", "G2");
             c.save();
             auto fc = c.exportChanges();
             ASSERT_TRUE(fc);
             SyncHarness::deliver(*fc, a);
             a.merge();
             EXPECT_EQ(targetOf(a.find("Item", "I1"), "group"), "<none>") << "no link while its target is missing";
             // Only the group's file is delivered now; C's file is not sent again. The link must
             // therefore have been kept from the earlier merge until its target arrived.
             SyncHarness::deliver(*fb, a);
             a.merge();
             EXPECT_EQ(targetOf(a.find("Item", "I1"), "group"), "G2") << "set when the target arrives";
         },
         [](Device& d, Device&, Device&) { EXPECT_EQ(targetOf(d.find("Item", "I1"), "group"), "G2"); }},
        {"files of two devices in reverse order",
         [](SyncHarness& h, Device& a, Device& b, Device& c) {
             h.advance(1);
             a.set("Item", "I1", "name", "N1");
             a.save();
             // An export after each save gives A two files, a1 with the name and a2 with the
             // weight.
             auto a1 = a.exportChanges();
             h.advance(1);
             a.set("Item", "I1", "weight", 2.5);
             a.save();
             auto a2 = a.exportChanges();
             h.advance(1);
             b.set("Item", "I1", "name", "N2");
             b.save();
             auto b1 = b.exportChanges();
             ASSERT_TRUE(a1 && a2 && b1);
             // C gets a2 without a1, so a2 has to wait and only B's file is applied. Once a1
             // arrives, both of A's files go in, which gives the count of 2.
             SyncHarness::deliver(*a2, c);
             SyncHarness::deliver(*b1, c);
             EXPECT_EQ(c.merge().applied.size(), 1u) << "the other device's file does not wait for a gap";
             SyncHarness::deliver(*a1, c);
             EXPECT_EQ(c.merge().applied.size(), 2u);
         },
         [](Device& d, Device&, Device&) {
             ObjectPtr i = d.find("Item", "I1");
             // N2 was set at T+3, so it stays although N1 from T+1 is merged after it. The weight
             // from a2 is kept too, since each attribute is decided separately.
             EXPECT_EQ(textOf(i, "name"), "N2");
             // textOf accepts a null object, but the direct call below would dereference it.
             ASSERT_TRUE(i);
             EXPECT_EQ(i->valueForKey("weight"), Value(2.5));
         }},
        {"a duplicate and a conflict copy",
         [](SyncHarness& h, Device& a, Device&, Device& c) {
             h.advance(1);
             a.set("Group", "G1", "name", "Dup");
             a.save();
             auto fa = a.exportChanges();
             ASSERT_TRUE(fa);
             // The same export reaches C through two kinds of delivery, yet the merge must count
             // it once and a repeated merge must commit nothing.
             SyncHarness::deliver(*fa, c, How::Twice);
             SyncHarness::deliver(*fa, c, How::ConflictCopy);
             auto first = c.merge();
             EXPECT_EQ(first.applied.size(), 1u);
             EXPECT_TRUE(first.committed);
             auto second = c.merge();
             EXPECT_TRUE(second.applied.empty());
             EXPECT_FALSE(second.committed);
         },
         [](Device& d, Device&, Device&) { EXPECT_EQ(textOf(d.find("Group", "G1"), "name"), "Dup"); }},
        {"a truncated file waits for the whole one",
         [](SyncHarness& h, Device& a, Device&, Device& c) {
             h.advance(1);
             a.set("Group", "G1", "name", "Whole");
             a.save();
             auto fa = a.exportChanges();
             ASSERT_TRUE(fa);
             // The cut file is reported as waiting and changes nothing, so the group keeps its
             // seeded name until the whole file is delivered.
             SyncHarness::deliver(*fa, c, How::Truncated);
             auto cut = c.merge();
             EXPECT_TRUE(cut.applied.empty());
             EXPECT_EQ(cut.waiting.size(), 1u);
             EXPECT_EQ(textOf(c.find("Group", "G1"), "name"), "Camping");
             SyncHarness::deliver(*fa, c);
             EXPECT_EQ(c.merge().applied.size(), 1u);
             EXPECT_EQ(textOf(c.find("Group", "G1"), "name"), "Whole");
         },
         [](Device& d, Device&, Device&) { EXPECT_EQ(textOf(d.find("Group", "G1"), "name"), "Whole"); }},
        {"a newer format is not read, and its device's later files wait",
         [](SyncHarness& h, Device& a, Device& b, Device& c) {
             h.advance(1);
             a.set("Group", "G1", "name", "F");
             a.save();
             auto a1 = a.exportChanges();
             h.advance(1);
             a.set("Group", "G1", "hidden", true);
             a.save();
             auto a2 = a.exportChanges();
             h.advance(1);
             b.set("Item", "I2", "name", "Pot");
             b.save();
             auto b1 = b.exportChanges();
             ASSERT_TRUE(a1 && a2 && b1);
             // Only the copy placed in C's folder gets the changed header. It is written under A's
             // id with the original file name, so it takes the place of a1 in A's sequence.
             writeFile(c.folder / a.id() / a1->filename(), withHeader(*a1, [](json& hd) { hd["format"] = 2; }));
             SyncHarness::deliver(*a2, c);
             SyncHarness::deliver(*b1, c);
             auto r = c.merge();
             // Of the three files, a1 is unsupported, a2 is held behind it and b1 is applied. That
             // is why both counts are 1 and "Camping" stays while I2 becomes "Pot".
             EXPECT_EQ(r.unsupported.size(), 1u);
             EXPECT_EQ(r.applied.size(), 1u) << "another device's files go on";
             EXPECT_EQ(textOf(c.find("Group", "G1"), "name"), "Camping");
             EXPECT_EQ(textOf(c.find("Item", "I2"), "name"), "Pot");
         },
         [](Device& d, Device&, Device&) {
             EXPECT_EQ(textOf(d.find("Group", "G1"), "name"), "F");
             EXPECT_EQ(d.find("Group", "G1")->valueForKey("hidden"), Value(true));
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Ends the previous row's devices before new ones are added, so no row builds on another's
        // edits. The references below are meant for this pass only.
        closeAll();
        Device& a = addDevice("A");
        Device& b = addDevice("B");
        Device& c = addDevice("C");
        seed(*this, a);
        // Unlike the ASSERT inside seed, this one leaves the whole test: if C does not start equal
        // to A, no later row is run.
        ASSERT_EQ(c.dump(), a.dump()) << "seeding";
        row.play(*this, a, b, c);
        // This must come before the expectations, because some rows only edit and save and leave
        // all exchange of files to this step.
        expectConverged();
        // The second trace adds the device's name to the row's name, so a failure tells which
        // device differs.
        for (auto& d : devices) {
            SCOPED_TRACE(d->name);
            row.expect(*d, a, b);
        }
    }
}

}  // namespace
