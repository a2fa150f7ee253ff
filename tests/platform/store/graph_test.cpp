// Relationships, inverses, set order, delete rules and the absent/zero distinction.
#include "platform/store/graph.h"
#include "platform/runtime/log_stderr.h"
#include "platform/store/context_impl.h"
#include "store_fixture.h"

using namespace storetest;

namespace {

// Checks that a link between two objects reads the same from both ends, in memory, after a save
// and after the store is opened again. A table drives the first test through the relationships in
// both directions with the helpers linked, link and unlink; the tests after it cover moves, set
// order, delete rules, absent values and refused writes. Object handles belong to the context they
// came from, so after reopen the tests find objects again by ID or name. The last test goes below
// the public interface and plants one-sided links to see the consistency check stop the process.
struct RelCase {
    const char* owner;
    const char* rel;
    bool toMany;
    const char* target;
    const char* inverse;
    bool inverseToMany;
};

// Four pairs, listed once from either end, so that each side gets its turn as the owner. List and
// Item are joined to-many on both ends; the other three pairs have one to-one end.
const RelCase kRelationships[] = {
    {"Item", "group", false, "Group", "items", true},   {"Group", "items", true, "Item", "group", false},
    {"Amount", "list", false, "List", "amounts", true}, {"List", "amounts", true, "Amount", "list", false},
    {"Amount", "item", false, "Item", "amounts", true}, {"Item", "amounts", true, "Amount", "item", false},
    {"List", "items", true, "Item", "lists", true},     {"Item", "lists", true, "List", "items", true},
};

// Compares with isSameObject instead of the pointers, since two handles may stand for one object.
// An empty to-one link counts as not linked, but from itself must not be null.
bool linked(const ObjectPtr& from, const char* rel, bool toMany, const ObjectPtr& to) {
    if (!toMany) {
        auto o = from->objectForKey(rel);
        return o && o->isSameObject(*to);
    }
    for (const auto& o : from->objectsForKey(rel))
        if (o->isSameObject(*to)) return true;
    return false;
}

// Adding to a set leaves its other members alone, while setting a to-one link replaces what was
// there. Both calls must report success.
void link(const ObjectPtr& from, const char* rel, bool toMany, const ObjectPtr& to) {
    if (toMany)
        EXPECT_TRUE(from->addObjectForKey(rel, to));
    else
        EXPECT_TRUE(from->setObjectForKey(rel, to));
}

// For a to-one link the argument to is ignored: whatever the link holds is cleared. Callers
// therefore check with linked first that it held the expected object.
void unlink(const ObjectPtr& from, const char* rel, bool toMany, const ObjectPtr& to) {
    if (toMany)
        EXPECT_TRUE(from->removeObjectForKey(rel, to));
    else
        EXPECT_TRUE(from->setObjectForKey(rel, nullptr));
}

}  // namespace

// The cases share one store and their objects have no names, so objects from earlier rows remain
// and a lookup by name could not tell them apart.
TEST_F(StoreTest, EveryRelationshipKeepsItsInverseAtOnceInTheContextAndAfterSaving) {
    for (const auto& c : kRelationships) {
        SCOPED_TRACE(std::string(c.owner) + "." + c.rel);
        ObjectPtr owner = insert(c.owner);
        ObjectPtr target = insert(c.target);
        link(owner, c.rel, c.toMany, target);
        EXPECT_TRUE(linked(owner, c.rel, c.toMany, target));
        EXPECT_TRUE(linked(target, c.inverse, c.inverseToMany, owner));
        unlink(owner, c.rel, c.toMany, target);
        EXPECT_FALSE(linked(target, c.inverse, c.inverseToMany, owner));
        // From the other side, then through a save to the file and back.
        link(target, c.inverse, c.inverseToMany, owner);
        EXPECT_TRUE(linked(owner, c.rel, c.toMany, target));
        saveAll();
        // The IDs are what carries over the reopen; they are read after the save and used to find
        // both objects in the new context.
        auto ownerID = owner->objectID();
        auto targetID = target->objectID();
        reopen();
        ObjectPtr o = ctx->existingObject(ownerID);
        ObjectPtr t = ctx->existingObject(targetID);
        ASSERT_TRUE(o && t);
        EXPECT_TRUE(linked(o, c.rel, c.toMany, t));
        EXPECT_TRUE(linked(t, c.inverse, c.inverseToMany, o));
        // Breaks the link from the opposite end to the one used first, so that over the whole
        // table removal is tried from both sides and both kinds of relationship.
        unlink(t, c.inverse, c.inverseToMany, o);
        EXPECT_FALSE(linked(o, c.rel, c.toMany, t));
        saveAll();
        reopen();
        // Removing the link must leave both objects in the store: linked dereferences its first
        // argument, so a missing owner would crash here instead of failing the check.
        EXPECT_FALSE(linked(ctx->existingObject(ownerID), c.rel, c.toMany, ctx->existingObject(targetID)));
    }
}

TEST_F(StoreTest, MovingAnItemToAnotherGroupTakesItOutOfTheOldOne) {
    ObjectPtr g1 = insert("Group", {{"name", "g1"}});
    ObjectPtr g2 = insert("Group", {{"name", "g2"}});
    ObjectPtr item = insert("Item", {{"name", "socks"}});
    item->setObjectForKey("group", g1);
    saveAll();
    // The item is added to the new set without touching the old one. As its group link holds one
    // object, joining g2 has to rewrite that link and drop the item from g1's set.
    g2->addObjectForKey("items", item);
    EXPECT_EQ(names(g1->objectsForKey("items")), Names{});
    EXPECT_EQ(names(g2->objectsForKey("items")), Names{"socks"});
    EXPECT_EQ(names({item->objectForKey("group")}), Names{"g2"});
    saveAll();
    reopen();
    EXPECT_EQ(names(byName(ctx, "Group", "g1")->objectsForKey("items")), Names{});
    EXPECT_EQ(names(byName(ctx, "Group", "g2")->objectsForKey("items")), Names{"socks"});
}

TEST_F(StoreTest, SetsIterateInTheOrderMembersJoinedAlsoAfterARestart) {
    ObjectPtr list = insert("List", {{"name", "trip"}});
    ObjectPtr group = insert("Group", {{"name", "g"}});
    std::vector<ObjectPtr> items;
    for (const char* n : {"a", "b", "c", "d"}) items.push_back(insert("Item", {{"name", n}}));
    // Joins in the order c, a, d, b, which differs from the order of insertion, so a set sorted by
    // row would be noticed.
    for (int i : {2, 0, 3, 1}) list->addObjectForKey("items", items[static_cast<std::size_t>(i)]);
    // Builds the group's set from the items' side. The order must be that of these assignments, d,
    // b, a, c, although the set itself is not addressed.
    for (int i : {3, 1, 0, 2}) items[static_cast<std::size_t>(i)]->setObjectForKey("group", group);
    EXPECT_EQ(names(list->objectsForKey("items")), (Names{"c", "a", "d", "b"}));
    EXPECT_EQ(names(group->objectsForKey("items")), (Names{"d", "b", "a", "c"}));
    saveAll();
    // Leaving and joining again puts a member last; adding a member twice changes nothing.
    list->removeObjectForKey("items", items[2]);
    list->addObjectForKey("items", items[2]);
    // Item a is already a member, so this must not move it to the end; c, which left and came
    // back, is the one that goes last.
    list->addObjectForKey("items", items[0]);
    EXPECT_EQ(names(list->objectsForKey("items")), (Names{"a", "d", "b", "c"}));
    saveAll();
    reopen();
    EXPECT_EQ(names(byName(ctx, "List", "trip")->objectsForKey("items")), (Names{"a", "d", "b", "c"}));
    EXPECT_EQ(names(byName(ctx, "Group", "g")->objectsForKey("items")), (Names{"d", "b", "a", "c"}));
    EXPECT_EQ(names(byName(ctx, "Item", "a")->objectsForKey("lists")), Names{"trip"});
}

TEST_F(StoreTest, DeleteRulesCascadeAmountRowsAndNullifyEverythingElse) {
    ObjectPtr list = insert("List", {{"name", "trip"}});
    ObjectPtr other = insert("List", {{"name", "other"}});
    ObjectPtr group = insert("Group", {{"name", "g"}});
    ObjectPtr socks = insert("Item", {{"name", "socks"}});
    ObjectPtr tent = insert("Item", {{"name", "tent"}});
    // Two items in two lists with an amount row for each pairing give four rows, so a cascade that
    // removes too much or too little changes the count.
    for (const auto& it : {socks, tent}) {
        it->setObjectForKey("group", group);
        list->addObjectForKey("items", it);
        other->addObjectForKey("items", it);
        for (const auto& l : {list, other}) {
            ObjectPtr a = insert("Amount", {{"amount", 2}});
            a->setObjectForKey("item", it);
            a->setObjectForKey("list", l);
        }
    }
    saveAll();
    // Fetches afresh at each call, so the counts below include deletes that are still pending.
    auto amounts = [&] { return fetch("Amount").size(); };
    ASSERT_EQ(amounts(), 4u);

    // A list takes its amount rows along; its items stay and forget the list.
    ctx->deleteObject(list);
    EXPECT_EQ(amounts(), 2u);
    EXPECT_EQ(names(socks->objectsForKey("lists")), Names{"other"});
    EXPECT_EQ(socks->objectsForKey("amounts").size(), 1u);
    // An item takes its amount rows along, out of the other list too, and leaves its group.
    ctx->deleteObject(socks);
    // Two of the four rows went with the list. Deleting socks takes the one it had left in the
    // other list, so the row for tent remains.
    EXPECT_EQ(amounts(), 1u);
    EXPECT_EQ(other->objectsForKey("amounts").size(), 1u);
    EXPECT_EQ(names(other->objectsForKey("items")), Names{"tent"});
    EXPECT_EQ(names(group->objectsForKey("items")), Names{"tent"});
    // A group only lets go of its items.
    ctx->deleteObject(group);
    EXPECT_EQ(tent->objectForKey("group"), nullptr);
    EXPECT_FALSE(tent->isDeleted());

    saveAll();
    reopen();
    EXPECT_EQ(names(fetch("List")), Names{"other"});
    EXPECT_EQ(names(fetch("Item")), Names{"tent"});
    EXPECT_EQ(fetch("Group").size(), 0u);
    ASSERT_EQ(fetch("Amount").size(), 1u);
    EXPECT_EQ(names({fetch("Amount")[0]->objectForKey("list")}), Names{"other"});
}

TEST_F(StoreTest, ADeletedObjectStaysReadableAndIgnoresWrites) {
    ObjectPtr item = insert("Item", {{"name", "socks"}, {"weight", 120.0}});
    ObjectPtr group = insert("Group", {{"name", "g"}});
    item->setObjectForKey("group", group);
    saveAll();
    ctx->deleteObject(item);
    EXPECT_TRUE(item->isDeleted());
    EXPECT_EQ(item->valueForKey("name"), Value("socks"));
    // These writes must have no effect. The group's set is checked straight after, and the last
    // line of the test still reads the old name socks, which covers this one.
    item->setValueForKey("name", "changed");
    item->setObjectForKey("group", group);
    EXPECT_EQ(names(group->objectsForKey("items")), Names{});
    saveAll();
    // Saved away: still readable, still deleted, nowhere to be fetched.
    EXPECT_TRUE(item->isDeleted());
    EXPECT_EQ(item->valueForKey("weight"), Value(120.0));
    EXPECT_EQ(fetch("Item").size(), 0u);
    EXPECT_EQ(ctx->existingObject(item->objectID()), nullptr);
    // After the store is gone, objects read as absent instead of failing.
    ObjectPtr kept = group;
    stack->cleanUp();
    // Live and deleted objects differ once the stack is cleaned up: the group reads as absent,
    // while the deleted item still returns the values it had.
    EXPECT_TRUE(kept->valueForKey("name").isNone());
    EXPECT_TRUE(kept->objectsForKey("items").empty());
    EXPECT_EQ(item->valueForKey("name"), Value("socks"));
}

// Zero and absent are saved side by side and read back after a reopen, so a store that wrote a
// missing number as 0, or read 0 as missing, would fail one of the two.
TEST_F(StoreTest, AMissingNumberIsNotZeroAndDefaultsApplyToNewObjects) {
    ObjectPtr zero = insert("Item", {{"name", "zero"}, {"weight", 0.0}, {"intID", 0}});
    ObjectPtr none = insert("Item", {{"name", "none"}});
    EXPECT_EQ(none->valueForKey("hidden"), Value(false));  // the entity's default
    EXPECT_TRUE(none->valueForKey("weight").isNone());
    EXPECT_TRUE(insert("List")->valueForKey("saved") == Value(false));
    saveAll();
    reopen();
    ObjectPtr z = byName(ctx, "Item", "zero");
    ObjectPtr n = byName(ctx, "Item", "none");
    EXPECT_EQ(z->valueForKey("weight"), Value(0.0));
    EXPECT_EQ(z->valueForKey("intID"), Value(0));
    EXPECT_TRUE(n->valueForKey("weight").isNone());
    EXPECT_TRUE(n->valueForKey("intID").isNone());
    // Clearing a value makes it absent again.
    z->setValueForKey("weight", Value());
    saveAll();
    reopen();
    EXPECT_TRUE(byName(ctx, "Item", "zero")->valueForKey("weight").isNone());
}

TEST_F(StoreTest, WrongTypesAndForeignObjectsAreRefused) {
    ObjectPtr item = insert("Item", {{"name", "socks"}});
    EXPECT_FALSE(item->setValueForKey("weight", "heavy"));
    EXPECT_FALSE(item->setValueForKey("nope", 1));
    // The relationship accepts objects of its target entity alone; refusal shows in the return
    // value.
    EXPECT_FALSE(item->setObjectForKey("group", insert("List")));  // a list is no group
    EXPECT_TRUE(item->valueForKey("weight").isNone());

    auto otherDir = makeTempDir();
    auto otherStack = Stack::open(otherDir / "Other.sqlite", model);
    // This object has the right entity and even the same model, so what makes it unfit is that it
    // belongs to another stack. The check is on the outcome: the link stays empty.
    ObjectPtr foreignGroup = otherStack->defaultContext()->insertObject("Group");
    item->setObjectForKey("group", foreignGroup);
    EXPECT_EQ(item->objectForKey("group"), nullptr);
    // Cleaned up before its directory is removed, so the files are not deleted from under an open
    // stack.
    otherStack->cleanUp();
    fs::remove_all(otherDir);
}

namespace {

using GraphInvariantDeathTest = StoreTest;
using plat::store::detail::Access;
using plat::store::detail::ObjectKey;

// The child of a death test writes its log to standard error, where the test reads it.
void logToErrorStream() { plat::rt::setupErrorStreamLogging(plat::rt::LogLevel::debug); }

}  // namespace

// Links are held from both ends; planted in the committed rows, a link held from one end only stops
// the next commit that changes either object.
TEST_F(GraphInvariantDeathTest, ALinkHeldFromOneEndStopsTheCommit) {
    // In this style the child process runs the test again from its start up to the death
    // statement, so the setup before it has to be repeatable.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ObjectPtr tent = insert("Item", {{"name", "Tent"}});
    ObjectPtr camping = insert("Group", {{"name", "Camping"}});
    ObjectPtr hiking = insert("Group", {{"name", "Hiking"}});
    ASSERT_TRUE(tent->setObjectForKey("group", camping));
    saveAll();
    ASSERT_TRUE(tent->setValueForKey("name", Value("Big tent")));
    // This save changes a correctly linked object, which shows that the check lets sound data
    // pass; without it, a check that always failed would satisfy the test too.
    saveAll();  // held both ways: the check holds

    // Reaches the committed rows directly. The public setters keep both ends in step, so they
    // could not produce the broken state needed here.
    auto& core = *Access::impl(*ctx).store;
    const ObjectKey t = Access::key(*tent), c = Access::key(*camping), h = Access::key(*hiking);
    const std::size_t group = model->entity("Item")->relationshipIndex("group");
    const std::size_t items = model->entity("Group")->relationshipIndex("items");
    // The item points at a group whose set lacks it.
    core.tables[t.entity].row(t.pk)->rels[group].one = h.pk;
    // The statement runs in a child process, so its rename and save do not happen in this one; the
    // planted link, however, stays in place for the second part.
    EXPECT_DEATH(
        {
            logToErrorStream();
            tent->setValueForKey("name", Value("Tent"));
            saveAll();
        },
        "invariant broken: a to-one link's target holds the object in its inverse set");
    // A group's set gained a member that points elsewhere.
    plat::store::detail::Overlay added;
    // Claims that tent joins Camping's items. Its row still points at Hiking from the first part,
    // so the new member does not link back; without that earlier change the two ends would agree.
    added.deltaFor(items).added[t.pk] = 1;
    // Calls the check itself with the hand-made change for Camping instead of going through a
    // save, so this failure comes from the set's side of the rule.
    EXPECT_DEATH(
        {
            logToErrorStream();
            plat::store::detail::checkLinksBothWays(core, {{c, &added}});
        },
        "invariant broken: a member added to a set links back to the set's owner");
}
