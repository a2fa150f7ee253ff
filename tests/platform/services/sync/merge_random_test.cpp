// Seeded random schedules on three devices: edits, deletes and inserts of shared uuids, saves,
// exports, deliveries whole, cut short or twice, merges and clock steps in any mix. Once everything
// is delivered and merged the stores are equal, and another merge commits nothing.
#include <random>

#include "support/platform/services/sync/sync_harness.h"

using namespace synctest;

namespace {

// Drives three devices through random steps and checks that they end up equal. For each seed, run
// starts with fresh devices, spreads a few objects from the first one, takes 120 steps, then
// saves, converges and merges once more. Every choice in step draws from the shared rng, so
// adding, removing or reordering a pick changes the schedules that follow. The few uuids in the
// pools make devices collide on the same objects.
struct Pool {
    const char* entity;
    std::vector<std::string> uuids;
};

// The steps index this table with pick(4), so another pool needs those calls changed too. At the
// start four of the eleven objects exist: L1, I1, I2 and G1. The others appear through the insert
// steps.
const std::vector<Pool> kPools = {
    {"List", {"L1", "L2"}},
    {"Item", {"I1", "I2", "I3", "I4"}},
    {"Group", {"G1", "G2"}},
    {"Amount", {"R1", "R2", "R3"}},
};

class RandomSchedules : public SyncHarness {
protected:
    std::mt19937 rng;
    bool withShipped = false;  // steps may save shipped data too
    // Gives 0 to n - 1, so n must be at least 1. The standard leaves the distribution's algorithm
    // open, so a seed may give another schedule with another standard library.
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); }
    const Pool& pool(const char* entity) {
        for (const auto& p : kPools)
            if (std::string(p.entity) == entity) return p;
        return kPools.front();
    }
    // Null when this device lacks the chosen object. Callers either test for that or pass the null
    // on, which clears a link.
    ObjectPtr any(Device& d, const char* entity) {
        const Pool& p = pool(entity);
        return d.find(entity, p.uuids[static_cast<std::size_t>(pick(static_cast<int>(p.uuids.size())))]);
    }

    void run(const std::vector<unsigned>& seeds);
    // The step number goes into the written values: device A at step 7 writes the name A7, so a
    // wrong winner can be traced to its edit.
    void step(int n) {
        Device& d = *devices[static_cast<std::size_t>(pick(3))];
        // pick(10) ends at 9, which keeps case 10 out of reach unless withShipped is set.
        switch (pick(withShipped ? 11 : 10)) {
            case 0: {  // an attribute
                const Pool& p = kPools[static_cast<std::size_t>(pick(4))];
                if (ObjectPtr o = any(d, p.entity)) {
                    if (std::string(p.entity) == "Amount")
                        o->setValueForKey("amount", Value(n));
                    else
                        o->setValueForKey("name", Value(d.name + std::to_string(n)));
                    if (std::string(p.entity) == "Item") o->setValueForKey("weight", Value(n * 0.5));
                }
                break;
            }
            case 1: {  // a to-one link, set or cleared
                if (pick(2) == 0) {
                    if (ObjectPtr i = any(d, "Item")) i->setObjectForKey("group", pick(3) ? any(d, "Group") : nullptr);
                } else if (ObjectPtr r = any(d, "Amount")) {
                    r->setObjectForKey("list", pick(4) ? any(d, "List") : nullptr);
                    r->setObjectForKey("item", any(d, "Item"));
                }
                break;
            }
            case 2: {  // a member in or out
                ObjectPtr l = any(d, "List");
                ObjectPtr i = any(d, "Item");
                if (l && i) pick(2) ? l->addObjectForKey("items", i) : l->removeObjectForKey("items", i);
                break;
            }
            case 3: {  // a delete
                // One draw in three goes through, so about one step in thirty tries a delete and
                // the stores do not run empty.
                if (pick(3) == 0) {
                    const Pool& p = kPools[static_cast<std::size_t>(pick(4))];
                    if (ObjectPtr o = any(d, p.entity)) d.ctx->deleteObject(o);
                }
                break;
            }
            case 4: {  // an insert of a pool uuid this device lacks (again, after a delete)
                const Pool& p = kPools[static_cast<std::size_t>(pick(4))];
                const std::string& u = p.uuids[static_cast<std::size_t>(pick(static_cast<int>(p.uuids.size())))];
                // The check keeps a device from holding two objects with one uuid. Two devices may
                // still insert the same uuid independently, and the merge has to bring those
                // together.
                if (!d.find(p.entity, u)) {
                    d.insert(p.entity, u, {});
                    d.save();
                }
                break;
            }
            case 5: d.save(); break;
            case 6: d.exportChanges(); break;
            case 7: {  // a delivery
                Device& to = *devices[static_cast<std::size_t>(pick(3))];
                auto logs = d.ownLogs();
                // Nothing is sent when the draw names the sender itself or when it has no logs
                // yet.
                if (&to == &d || logs.empty()) break;
                // An older log is as likely as the newest, so logs can arrive late, out of order
                // or again.
                const fs::path& f = logs[static_cast<std::size_t>(pick(static_cast<int>(logs.size())))];
                const How hows[] = {How::Whole, How::Whole, How::Truncated, How::Twice, How::ConflictCopy};
                deliver(f, to, hows[pick(5)]);
                break;
            }
            case 8: d.merge(); break;
            case 9: {
                // A step of 0.0 leaves the clock where it is, so edits can share a time.
                const double steps[] = {0.0, 0.001, 1.0};
                advance(steps[pick(3)]);
                break;
            }
            case 10: {  // shipped data: a pool object made where missing, or a value set on one
                const Pool& p = kPools[static_cast<std::size_t>(pick(4))];
                const std::string u = p.uuids[static_cast<std::size_t>(pick(static_cast<int>(p.uuids.size())))];
                // Matters for an existing object alone: true overwrites its value, false leaves
                // it. A missing object is created and given a value either way.
                const bool setValue = pick(2) == 0;
                ContextPtr c = d.stack->newChildContext(Context::Kind::Private, "shipped");
                c->performAndWait([&] {
                    FetchRequest r(p.entity);
                    r.predicate = Key("uuid") == u;
                    auto found = c->fetch(r);
                    ObjectPtr o = found.empty() ? nullptr : found[0];
                    if (!o) {
                        o = c->insertObject(p.entity);
                        o->setValueForKey("uuid", Value(u));
                    } else if (!setValue) {
                        // Leaves the lambda, not the step: saveShipped still runs, with nothing
                        // changed, and must succeed.
                        return;
                    }
                    if (std::string(p.entity) == "Amount")
                        o->setValueForKey("amount", Value(1000 + n));
                    else
                        o->setValueForKey("name", Value("shipped " + std::to_string(n)));
                });
                std::string error;
                EXPECT_TRUE(d.journal->saveShipped(c, &error)) << d.name << ": " << error;
                break;
            }
        }
    }
};

void RandomSchedules::run(const std::vector<unsigned>& seeds) {
    for (unsigned seed : seeds) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        rng.seed(seed);
        closeAll();
        Device& a = addDevice("A");
        addDevice("B");
        addDevice("C");
        a.insert("List", "L1", {{"name", "Trip"}});
        a.insert("Item", "I1", {{"name", "Tent"}});
        a.insert("Item", "I2", {{"name", "Stove"}});
        a.insert("Group", "G1", {{"name", "Camping"}});
        a.save();
        ASSERT_TRUE(syncAll());
        for (int n = 0; n < 120; ++n) step(n);
        // Steps can leave edits unsaved, and these have to be in the stores before convergence is
        // checked.
        for (auto& d : devices) d->save();
        expectConverged();
        // With everything delivered, a further merge must find no work and leave nothing to
        // export. If merged values were logged as a device's own changes, devices would keep
        // sending them to one another.
        for (auto& d : devices) {
            auto again = d->merge();
            EXPECT_FALSE(again.committed) << d->name;
            EXPECT_TRUE(again.applied.empty()) << d->name;
            EXPECT_FALSE(d->exportChanges()) << d->name;
        }
        // Stops at the first failing seed, so the output is about one schedule, which the trace
        // names.
        if (HasFailure()) break;
    }
}

TEST_F(RandomSchedules, StoresEndEqualAndASecondMergeCommitsNothing) { run({1u, 2u, 3u, 4u, 5u, 6u}); }

TEST_F(RandomSchedules, ShippedDataAmongTheEditsConvergesToo) {
    // Has to be set before run, as step reads it for each draw. The test framework builds a new
    // fixture per test, so the flag does not carry over.
    withShipped = true;
    run({11u, 12u, 13u, 14u, 15u, 16u});
}

}  // namespace
