// Shipped data (the inventory that comes with the app) against a person's edits: a home that loads
// it later than another home's edit, a third home that hears of both in either order, and the
// same home adding the shipped items again.
#include <functional>

#include "support/platform/services/sync/sync_harness.h"

using namespace synctest;

namespace {

// The shipped inventory as the loader brings it: objects with fixed uuids, made where missing,
// saved as shipped data.
void loadShipped(Device& d) {
    ContextPtr c = d.stack->newChildContext(Context::Kind::Private, "shipped");
    c->performAndWait([&] {
        auto find = [&](const char* entity, const char* uuid) -> ObjectPtr {
            FetchRequest r(entity);
            r.predicate = Key("uuid") == std::string(uuid);
            auto found = c->fetch(r);
            return found.empty() ? nullptr : found[0];
        };
        auto make = [&](const char* entity, const char* uuid, std::initializer_list<std::pair<const char*, Value>> v) {
            if (ObjectPtr o = find(entity, uuid)) return o;
            ObjectPtr o = c->insertObject(entity);
            o->setValueForKey("uuid", Value(std::string(uuid)));
            for (const auto& [k, value] : v) o->setValueForKey(k, value);
            return o;
        };
        ObjectPtr clothing = make("Group", "G-clothing", {{"name", "Clothing"}});
        ObjectPtr camping = make("Group", "G-camp", {{"name", "Camping"}});
        ObjectPtr socks = make("Item", "I-socks", {{"name", "Socks"}, {"weight", 0.1}, {"intID", 1}});
        if (!socks->objectForKey("group")) socks->setObjectForKey("group", clothing);
        ObjectPtr tent = make("Item", "I-tent", {{"name", "Tent"}, {"weight", 2.5}, {"intID", 2}});
        if (!tent->objectForKey("group")) tent->setObjectForKey("group", camping);
    });
    std::string error;
    ASSERT_TRUE(d.journal->saveShipped(c, &error)) << d.name << ": " << error;
}

struct Edit {
    const char* name;
    std::function<void(Device&)> make;
    std::function<std::string(Device&)> seen;  // what a device shows of it
    std::string expected;
};

std::string valueOf(Device& d, const char* entity, const char* uuid, const char* key) {
    ObjectPtr o = d.find(entity, uuid);
    return o ? o->valueForKey(key).debugText() : "gone";
}

const std::vector<Edit>& edits() {
    static const std::vector<Edit> all = {
        {"rename a shipped group", [](Device& d) { d.set("Group", "G-clothing", "name", Value("Clothing (mine)")); },
         [](Device& d) { return valueOf(d, "Group", "G-clothing", "name"); }, Value("Clothing (mine)").debugText()},
        {"rename a shipped item", [](Device& d) { d.set("Item", "I-socks", "name", Value("Wool socks")); },
         [](Device& d) { return valueOf(d, "Item", "I-socks", "name"); }, Value("Wool socks").debugText()},
        {"weigh a shipped item", [](Device& d) { d.set("Item", "I-socks", "weight", Value(0.3)); },
         [](Device& d) { return valueOf(d, "Item", "I-socks", "weight"); }, Value(0.3).debugText()},
        {"hide a shipped item", [](Device& d) { d.set("Item", "I-socks", "hidden", Value(true)); },
         [](Device& d) { return valueOf(d, "Item", "I-socks", "hidden"); }, Value(true).debugText()},
        {"move a shipped item to another group",
         [](Device& d) { d.link("Item", "I-socks", "group", "Group", "G-camp"); },
         [](Device& d) {
             ObjectPtr o = d.find("Item", "I-socks");
             ObjectPtr g = o ? o->objectForKey("group") : nullptr;
             return g ? g->valueForKey("uuid").debugText() : "none";
         },
         Value("G-camp").debugText()},
        {"delete a shipped item", [](Device& d) { d.remove("Item", "I-socks"); },
         [](Device& d) { return d.find("Item", "I-socks") ? std::string("there") : std::string("gone"); }, "gone"},
    };
    return all;
}

// How the late joiner's load and the edit travel.
enum class Order {
    JoinerFirst,       // the joiner's files reach the editing home and the third one before the edit reaches the joiner
    EditFirst,         // the joiner takes in the edit right after its load, before anyone sees its files
    ThirdHearsJoiner,  // the third home merges the joiner's files, then the edit
};

class ShippedData : public SyncHarness {};

TEST_F(ShippedData, ALateJoinersShippedLoadNeverUndoesAnEditInEitherOrder) {
    for (Order order : {Order::JoinerFirst, Order::EditFirst, Order::ThirdHearsJoiner}) {
        for (const Edit& edit : edits()) {
            SCOPED_TRACE(std::string(edit.name) + ", order " + std::to_string(static_cast<int>(order)));
            closeAll();
            Device& a = addDevice("A");
            Device& b = addDevice("B");
            loadShipped(a);
            advance(60);
            loadShipped(b);
            ASSERT_TRUE(syncAll());
            advance(60);
            edit.make(a);
            a.save();
            ASSERT_TRUE(a.exportChanges());
            // A new home, a day later, with the inventory that comes with the app.
            advance(86400);
            Device& c = addDevice("C");
            loadShipped(c);
            switch (order) {
                case Order::JoinerFirst:
                    ASSERT_TRUE(c.exportChanges());
                    deliverAll(c, a);
                    deliverAll(c, b);
                    a.merge();
                    b.merge();
                    break;
                case Order::EditFirst:
                    deliverAll(a, c);
                    deliverAll(b, c);
                    c.merge();
                    break;
                case Order::ThirdHearsJoiner:
                    ASSERT_TRUE(c.exportChanges());
                    deliverAll(c, b);
                    b.merge();
                    deliverAll(a, b);
                    b.merge();
                    break;
            }
            expectConverged();
            for (auto& d : devices) EXPECT_EQ(edit.seen(*d), edit.expected) << d->name;
            // The joiner's untouched shipped objects are there all the same.
            for (auto& d : devices)
                EXPECT_EQ(valueOf(*d, "Item", "I-tent", "name"), Value("Tent").debugText()) << d->name;
            if (HasFailure()) return;
        }
    }
}

TEST_F(ShippedData, ShippedDataFromEveryHomeMeetsAndLaterEditsStillWin) {
    // Two homes load before they ever meet; a person's edit after the meeting wins everywhere, and
    // a later shipped load (an update import) changes nothing of it.
    Device& a = addDevice("A");
    Device& b = addDevice("B");
    loadShipped(a);
    advance(5);
    loadShipped(b);
    expectConverged();
    advance(5);
    b.set("Item", "I-tent", "weight", Value(3.0));
    b.save();
    advance(5);
    loadShipped(a);
    expectConverged();
    for (auto& d : devices) EXPECT_EQ(valueOf(*d, "Item", "I-tent", "weight"), Value(3.0).debugText()) << d->name;
}

TEST_F(ShippedData, AddingTheShippedItemsAgainWhereOneWasDeletedBringsItBackEverywhere) {
    // Here the person asked for the shipped items again after deleting one: it comes back on every
    // home. A late joiner's load does not take that back either.
    Device& a = addDevice("A");
    Device& b = addDevice("B");
    loadShipped(a);
    expectConverged();
    advance(10);
    a.remove("Item", "I-socks");
    a.save();
    expectConverged();
    ASSERT_FALSE(b.find("Item", "I-socks"));
    advance(10);
    loadShipped(a);
    expectConverged();
    for (auto& d : devices) EXPECT_EQ(valueOf(*d, "Item", "I-socks", "name"), Value("Socks").debugText()) << d->name;
    advance(10);
    Device& c = addDevice("C");
    loadShipped(c);
    expectConverged();
    for (auto& d : devices) EXPECT_TRUE(d->find("Item", "I-socks")) << d->name;
}

}  // namespace
