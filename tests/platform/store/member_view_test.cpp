// Relationships read through member views: links to an object, membership in an object's set and the
// members of a member's set, against what the objects themselves say, before and after saves.
#include <string>

#include "store_fixture.h"

using namespace storetest;

namespace {

class MemberViewTest : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        ObjectPtr camping = insert("Group", {{"name", "camping"}});
        for (const char* name : {"tent", "pegs"}) insert("Item", {{"name", name}})->setObjectForKey("group", camping);
        ObjectPtr summer = insert("List", {{"name", "summer"}});
        ObjectPtr winter = insert("List", {{"name", "winter"}});
        summer->addObjectForKey("items", item("tent"));
        winter->addObjectForKey("items", item("tent"));
        winter->addObjectForKey("items", item("pegs"));
        addRow(ctx, "tent", "summer", 1);
        addRow(ctx, "tent", "winter", 2);
        addRow(ctx, "pegs", "winter", 8);
        other = stack->newChildContext(Context::Kind::Main, "other");
    }
    ObjectPtr item(const std::string& name, const ContextPtr& c = nullptr) { return byName(c ? c : ctx, "Item", name); }
    ObjectPtr list(const std::string& name, const ContextPtr& c = nullptr) { return byName(c ? c : ctx, "List", name); }
    ObjectPtr addRow(const ContextPtr& c, const std::string& itemName, const std::string& listName, int amount) {
        ObjectPtr row = insert(c, "Amount", {{"amount", amount}});
        row->setObjectForKey("item", item(itemName, c));
        row->setObjectForKey("list", list(listName, c));
        return row;
    }
    // The amount rows of an item, in its order.
    std::vector<ObjectPtr> rowsOf(const std::string& itemName, const ContextPtr& c = nullptr) {
        return item(itemName, c)->objectsForKey("amounts");
    }
    void save(const ContextPtr& c) {
        std::string error;
        ASSERT_TRUE(c->saveToPersistentStoreAndWait(&error)) << error;
    }
    static int rel(const ObjectPtr& o, const char* name) { return o->entity().relationshipIndex(name); }
    static std::string text(const ObjectPtr& o, const char* key) {
        Value v = o->valueForKey(key);
        if (v.text()) return *v.text();
        if (v.integer()) return std::to_string(*v.integer());
        return "-";
    }

    // For every item of the group: the lists that plan it, and its rows with the lists they lead to,
    // as the views of context `c` tell it; `lists` may live in any context.
    std::string throughViews(const ContextPtr& c, const std::vector<ObjectPtr>& lists) {
        ObjectPtr camping = byName(c, "Group", "camping");
        const int planned = rel(lists.front(), "items");
        const int rowList = model->entity("Amount")->relationshipIndex("list");
        const int rows = model->entity("Item")->relationshipIndex("amounts");
        std::string out;
        std::static_pointer_cast<Obj>(camping)->selectToMany(rel(camping, "items"), [&](const AttributeView& i) {
            out += *i.text(0) + ":";
            EXPECT_EQ(i.key(), item(*i.text(0), c)->objectID().key);
            for (const auto& l : lists)
                if (i.isMemberOf(*l, planned)) out += " in " + text(l, "name");
            i.visitToMany(rows, [&](const AttributeView& row) {
                out += " " + std::to_string(*row.value(0).integer()) + ">";
                std::string linked, byKey;
                for (const auto& l : lists) {
                    if (row.leadsTo(rowList, *l)) linked = text(l, "name");
                    if (row.toOneKey(rowList) == l->objectID().key) byKey = text(l, "name");
                }
                // The key of the object a row leads to names the same list as the link test.
                EXPECT_EQ(byKey, linked);
                out += linked;
                return true;
            });
            out += ";";
            return false;
        });
        return out;
    }
    // The same through the objects of context `c`.
    std::string throughObjects(const ContextPtr& c, const std::vector<ObjectPtr>& lists) {
        std::string out;
        for (const auto& i : byName(c, "Group", "camping")->objectsForKey("items")) {
            out += text(i, "name") + ":";
            for (const auto& l : lists)
                for (const auto& planner : i->objectsForKey("lists"))
                    if (planner->isSameObject(*l)) out += " in " + text(l, "name");
            for (const auto& row : i->objectsForKey("amounts")) {
                out += " " + text(row, "amount") + ">";
                ObjectPtr to = row->objectForKey("list");
                for (const auto& l : lists)
                    if (to && to->isSameObject(*l)) out += text(l, "name");
            }
            out += ";";
        }
        return out;
    }
    // Both contexts, with lists of either: the views agree with the objects; returns what `ctx` sees.
    std::string seen(const char* when) {
        std::string main;
        for (const ContextPtr& c : {ctx, other}) {
            if (!byName(c, "Group", "camping")) continue;  // nothing saved yet
            for (const ContextPtr& of : {ctx, other}) {
                std::vector<ObjectPtr> lists = fetch(of, "List", {}, {SortDescriptor::by("name")});
                if (lists.empty()) continue;
                std::string views = throughViews(c, lists);
                EXPECT_EQ(views, throughObjects(c, lists)) << when;
                if (c == ctx && of == ctx) main = views;
            }
        }
        return main;
    }

    ContextPtr other;
};

}  // namespace

TEST_F(MemberViewTest, ViewsFollowLinksAsTheContextSeesThemThroughSavesAndChanges) {
    EXPECT_EQ(seen("pending"), "tent: in summer in winter 1>summer 2>winter;pegs: in winter 8>winter;");
    saveAll();
    EXPECT_EQ(seen("saved"), "tent: in summer in winter 1>summer 2>winter;pegs: in winter 8>winter;");

    rowsOf("pegs")[0]->setObjectForKey("list", list("summer"));
    EXPECT_EQ(seen("a row moved, pending"), "tent: in summer in winter 1>summer 2>winter;pegs: in winter 8>summer;");
    saveAll();
    EXPECT_EQ(seen("a row moved, saved"), "tent: in summer in winter 1>summer 2>winter;pegs: in winter 8>summer;");

    rowsOf("tent")[1]->setObjectForKey("list", nullptr);
    list("summer")->removeObjectForKey("items", item("tent"));
    saveAll();
    EXPECT_EQ(seen("a row let go, saved"), "tent: in winter 1>summer 2>;pegs: in winter 8>summer;");

    // Another context changes rows and saves: this one reads the new saved links.
    rowsOf("pegs", other)[0]->setObjectForKey("list", list("winter", other));
    addRow(other, "pegs", "summer", 3);
    save(other);
    EXPECT_EQ(seen("changed elsewhere"), "tent: in winter 1>summer 2>;pegs: in winter 8>winter 3>summer;");

    // A deleted list takes its rows with it.
    ctx->deleteObject(list("summer"));
    EXPECT_EQ(seen("list deleted, pending"), "tent: in winter 2>;pegs: in winter 8>winter;");
    saveAll();
    EXPECT_EQ(seen("list deleted, saved"), "tent: in winter 2>;pegs: in winter 8>winter;");

    ctx->deleteObject(rowsOf("pegs")[0]);
    addRow(ctx, "tent", "winter", 4);
    saveAll();
    EXPECT_EQ(seen("rows replaced, saved"), "tent: in winter 2> 4>winter;pegs: in winter;");
}

TEST_F(MemberViewTest, ObjectsOfOtherKindsOrStoresAndUnknownRelationshipsAreNoMatch) {
    saveAll();
    // A second store whose list has the same key as this one's "summer".
    auto elsewhere = Stack::open(dir / "Other.sqlite", model);
    ASSERT_TRUE(elsewhere->isOpen());
    ObjectPtr foreign = elsewhere->defaultContext()->insertObject("List");
    ASSERT_EQ(foreign->objectID().key, list("summer")->objectID().key);

    ObjectPtr tent = item("tent");
    ObjectPtr summer = list("summer");
    const int rows = rel(tent, "amounts");
    const int rowList = model->entity("Amount")->relationshipIndex("list");
    const int planned = rel(summer, "items");
    struct Seen {
        int visited = 0;
        bool leadsToSummer = false, leadsToForeign = false, leadsToItem = false, leadsByBadIndex = false;
    } seen;
    std::static_pointer_cast<Obj>(tent)->selectToMany(rows, [&](const AttributeView& row) {
        seen.leadsToSummer |= row.leadsTo(rowList, *summer);
        seen.leadsToForeign |= row.leadsTo(rowList, *foreign);
        seen.leadsToItem |= row.leadsTo(rowList, *tent);
        seen.leadsByBadIndex |= row.leadsTo(7, *summer) || row.leadsTo(-1, *summer);
        return false;
    });
    std::static_pointer_cast<Obj>(tent)->selectToMany(rows, [&](const AttributeView& row) {
        // An unknown relationship leads nowhere.
        EXPECT_NE(row.toOneKey(rowList), 0);
        EXPECT_EQ(row.toOneKey(7), 0);
        EXPECT_EQ(row.toOneKey(-1), 0);
        return false;
    });
    EXPECT_TRUE(seen.leadsToSummer);
    EXPECT_FALSE(seen.leadsToForeign);
    EXPECT_FALSE(seen.leadsToItem);
    EXPECT_FALSE(seen.leadsByBadIndex);

    ObjectPtr camping = byName(ctx, "Group", "camping");
    std::static_pointer_cast<Obj>(camping)->selectToMany(rel(camping, "items"), [&](const AttributeView& i) {
        if (*i.text(0) != "tent") return false;
        EXPECT_TRUE(i.isMemberOf(*summer, planned));
        EXPECT_FALSE(i.isMemberOf(*foreign, planned));
        EXPECT_FALSE(i.isMemberOf(*summer, rel(summer, "amounts")));  // a set of rows, not of items
        EXPECT_FALSE(i.isMemberOf(*summer, 9));
        EXPECT_EQ(i.toOneKey(rows), 0);  // a set leads to no one object
        // Visiting stops when asked to; a to-one relationship or an unknown one has no members.
        i.visitToMany(rows, [&](const AttributeView&) { return ++seen.visited < 1; });
        i.visitToMany(rel(tent, "group"), [&](const AttributeView&) { return ++seen.visited > 0; });
        i.visitToMany(12, [&](const AttributeView&) { return ++seen.visited > 0; });
        return false;
    });
    EXPECT_EQ(seen.visited, 1);
    elsewhere->cleanUp();
}
