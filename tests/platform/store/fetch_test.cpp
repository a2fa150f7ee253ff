// Predicates, sorting and limits.
#include <functional>
#include <vector>

#include "store_fixture.h"

using namespace storetest;

namespace {

// Runs fetches against a small fixed set of packing items and compares the names that come back,
// in order, with lists written out by hand. The fixture inserts its objects without saving, so a
// test first sees them as pending and calls saveAll when it wants committed rows. Many tests put
// the same question before and after a save, or in two contexts, because both must give the same
// answer wherever the data lives. Expectations without a sort rely on the order of insertion, so
// new seed items belong at the end.
class FetchTest : public StoreTest {
protected:
    // The base fixture goes first, since the inserts need an open store. The seed values are
    // chosen for their contrasts: a weight of 0.0 beside absent ones, two names that differ in
    // case alone, an accent, a quote inside a text, and items with no group.
    void SetUp() override {
        StoreTest::SetUp();
        g1 = insert("Group", {{"name", "clothes"}});
        g2 = insert("Group", {{"name", "hidden group"}, {"hidden", true}});
        // Passing Value() as the weight leaves the attribute absent, which the tests keep apart
        // from 0.0. A null group skips the link, so Zelt and the quoted name end up with no group
        // at all.
        auto item = [&](const char* name, Value weight, bool hidden, ObjectPtr group, int intID) {
            ObjectPtr o = insert("Item", {{"name", name}, {"weight", weight}, {"hidden", hidden}, {"intID", intID}});
            if (group) o->setObjectForKey("group", group);
            return o;
        };
        socks = item("Socks", 100.0, false, g1, 1);
        item("socks", Value(), false, g1, 2);
        item("Café", 0.0, false, g2, 3);
        item("Zelt", 2500.0, true, nullptr, 4);
        item("x' OR 1=1 --", Value(), false, nullptr, 5);
        ObjectPtr list = insert("List", {{"name", "trip"}});
        // This single row gives Socks an amounts count of 1 while the other items stay at 0, which
        // is what the two count predicates tell apart.
        ObjectPtr a = insert("Amount", {{"amount", 1}});
        a->setObjectForKey("item", socks);
        a->setObjectForKey("list", list);
    }
    // Handles kept for tests that change these objects or compare by identity. Note that socks is
    // the item named "Socks" with intID 1; the lower-case "socks" has to be looked up by name.
    ObjectPtr g1, g2, socks;
};

}  // namespace

TEST_F(FetchTest, PredicatesMatchTheRightObjects) {
    // The text in what is printed on failure, so a broken row can be found without counting
    // through the table.
    struct Case {
        const char* what;
        Predicate predicate;
        Names expected;
    };
    // Absence decides several rows. Weight != 0 keeps the two items without a weight, yet weight
    // <= 100 drops them, so the negation of a comparison is not the same as the opposite
    // comparison. In the "not" row, Zelt is left because it is hidden and has a weight, which
    // makes both sides of the inner "or" false.
    const Case cases[] = {
        {"absent is not zero", Key("weight") == 0, {"Café"}},
        {"absent", Key("weight") == Value(), {"socks", "x' OR 1=1 --"}},
        {"not equal includes absent", Key("weight") != 0, {"Socks", "socks", "Zelt", "x' OR 1=1 --"}},
        {"order leaves absent out", Key("weight") <= 100, {"Socks", "Café"}},
        {"greater", Key("weight") > 100.5, {"Zelt"}},
        {"integer range", Key("intID") >= 4, {"Zelt", "x' OR 1=1 --"}},
        {"boolean as number", Key("hidden") == 1, {"Zelt"}},
        {"boolean as boolean", Key("hidden") == false, {"Socks", "socks", "Café", "x' OR 1=1 --"}},
        {"key path", Key("group.hidden") == 0, {"Socks", "socks"}},
        {"key path to nothing", Key("group.name") == Value(), {"Zelt", "x' OR 1=1 --"}},
        {"object identity", Key("group").is(g1), {"Socks", "socks"}},
        {"no object", Key("group").is(nullptr), {"Zelt", "x' OR 1=1 --"}},
        {"count", Key("amounts").count() == 1, {"Socks"}},
        {"count zero", Key("amounts").count() == 0 && Key("intID") <= 2, {"socks"}},
        {"case and diacritics", Key("name").equalsIgnoringCaseAndDiacritics("CAFE"), {"Café"}},
        {"case", Key("name").equalsIgnoringCaseAndDiacritics("sOcKs"), {"Socks", "socks"}},
        {"text is a value", Key("name").equalsIgnoringCaseAndDiacritics("x' or 1=1 --"), {"x' OR 1=1 --"}},
        {"exact text", Key("name") == "socks", {"socks"}},
        {"and", Key("hidden") == 0 && Key("group.hidden") == 0 && Key("group").is(g1) && Key("weight") > 0, {"Socks"}},
        {"or", Key("intID") == 1 || Key("intID") == 4, {"Socks", "Zelt"}},
        {"not", !(Key("hidden") == 0 || Key("weight") == Value()), {"Zelt"}},
        {"everything", Predicate(), {"Socks", "socks", "Café", "Zelt", "x' OR 1=1 --"}},
    };
    // Nothing has been saved yet, so this round is answered from pending objects alone.
    for (const auto& c : cases) EXPECT_EQ(names(fetch("Item", c.predicate)), c.expected) << c.what;
    // The same answers from the committed state.
    saveAll();
    for (const auto& c : cases) EXPECT_EQ(names(fetch("Item", c.predicate)), c.expected) << c.what << " (saved)";
}

// Seeds and additions together give nine items. Banana is saved and banana is pending, and they
// are equal once case is folded, so their order shows whether pending objects are merged in after
// saved equals.
TEST_F(FetchTest, SortingPutsAbsentFirstAndKeepsTheStoreOrderAmongEquals) {
    insert("Item", {{"name", "apple"}});
    insert("Item", {{"name", "Banana"}});
    insert("Item");  // no name
    saveAll();
    insert("Item", {{"name", "banana"}});  // pending, sorts among the saved ones
    using S = SortDescriptor;
    EXPECT_EQ(names(fetch("Item", {}, {S::caseInsensitiveBy("name")})),
              (Names{"<none>", "apple", "Banana", "banana", "Café", "Socks", "socks", "x' OR 1=1 --", "Zelt"}));
    // Descending reverses the keys but not the ties: Socks still precedes socks and Banana still
    // precedes banana. Sorting ascending and then reversing the whole result would fail here.
    EXPECT_EQ(names(fetch("Item", {}, {S::caseInsensitiveBy("name", false)})),
              (Names{"Zelt", "x' OR 1=1 --", "Socks", "socks", "Café", "Banana", "banana", "apple", "<none>"}));
    // Without case folding, upper case comes first (code point order).
    EXPECT_EQ(names(fetch("Item", Key("name") != Value(), {S::by("name")}, 3)), (Names{"Banana", "Café", "Socks"}));
    // Several keys; the limit applies after sorting.
    EXPECT_EQ(names(fetch("Item", Key("intID") != Value(), {S::by("hidden"), S::by("weight", false)}, 3)),
              (Names{"Socks", "Café", "socks"}));
    // Zelt is the fourth item inserted but the heaviest at 2500, so a limit applied before the
    // sort would return Socks instead.
    EXPECT_EQ(names(fetch("Item", Key("weight") != Value(), {S::by("weight", false)}, 1)), Names{"Zelt"});
    // Sorting through a to-one relationship.
    EXPECT_EQ(names(fetch("Item", Key("intID") <= 3, {S::caseInsensitiveBy("group.name", false), S::by("intID")})),
              (Names{"Café", "Socks", "socks"}));
}

// An empty result alone could just mean that nothing matched, so the tests also demand an error
// text. The rows cover unknown names, paths through an attribute or a to-many relationship,
// operands of the wrong type, ordering against an absent value, and operators used on the wrong
// kind of property.
TEST_F(FetchTest, BadRequestsFailWithAMessageAndNoResults) {
    struct Case {
        const char* entity;
        Predicate predicate;
        // Sort descriptors are part of a case because a request can be wrong in its sort alone, as
        // in the last two rows, where the predicate is empty.
        std::vector<SortDescriptor> sort;
    };
    const Case cases[] = {
        {"Nope", {}, {}},
        {"Item", Key("nope") == 1, {}},
        {"Item", Key("name.length") == 1, {}},
        {"Item", Key("lists.name") == "x", {}},
        {"Item", Key("name") == 1, {}},
        {"Item", Key("weight") == "heavy", {}},
        {"Item", Key("weight") < Value(), {}},
        {"Item", Key("weight").equalsIgnoringCaseAndDiacritics("1"), {}},
        {"Item", Key("name").is(nullptr), {}},
        {"Item", Key("group").is(socks), {}},
        {"Item", Key("group") == 1, {}},
        {"Item", Key("group").count() == 1, {}},
        {"Item", {}, {SortDescriptor::by("group")}},
        {"Item", {}, {SortDescriptor::by("nope")}},
    };
    for (const auto& c : cases) {
        FetchRequest r(c.entity);
        r.predicate = c.predicate;
        r.sortDescriptors = c.sort;
        std::string error;
        EXPECT_TRUE(ctx->fetch(r, &error).empty()) << c.predicate.description();
        EXPECT_NE(error, "") << c.predicate.description();
        // Clearing the text first means the check after count can pass only if count reports the
        // problem itself, rather than finding what fetch left behind.
        error.clear();
        EXPECT_EQ(ctx->count(r, &error), 0u);
        EXPECT_NE(error, "");
    }
}

// The save at the start makes the seeds committed rows, so the later edits are a pending layer
// that fetches have to merge over them.
TEST_F(FetchTest, FetchesSeeTheContextsOwnPendingInsertsDeletesAndChanges) {
    saveAll();
    ObjectPtr fresh = insert("Item", {{"name", "new"}, {"weight", 5.0}});
    socks->setValueForKey("weight", 1.0);
    ctx->deleteObject(byName(ctx, "Item", "Zelt"));
    // Socks qualifies through its pending weight of 1.0, although the committed row still says
    // 100. The absent weight of socks does not count as less than 10.
    EXPECT_EQ(names(fetch("Item", Key("weight") < 10)), (Names{"Socks", "Café", "new"}));
    EXPECT_EQ(names(fetch("Item", Key("weight") != Value(), {SortDescriptor::by("weight")})),
              (Names{"Café", "Socks", "new"}));
    // The lower-case socks has no weight and sorts before the 1.0 of Socks, the reverse of their
    // order in the store.
    EXPECT_EQ(names(fetch("Item", Key("group").is(g1), {SortDescriptor::by("weight")})), (Names{"socks", "Socks"}));
    // Changing a relationship moves the object between the groups' fetches at once.
    fresh->setObjectForKey("group", g1);
    // Setting the to-one side is enough to move the item: it must leave the results for g1 and
    // appear under the hidden group g2, also when reached through the key path group.hidden.
    socks->setObjectForKey("group", g2);
    EXPECT_EQ(names(fetch("Item", Key("group").is(g1))), (Names{"socks", "new"}));
    EXPECT_EQ(names(fetch("Item", Key("group.hidden") == 1)), (Names{"Socks", "Café"}));
    // Deleting the group clears the link of its remaining members, socks and new, which then match
    // "no group" along with the item that never had one.
    ctx->deleteObject(g1);
    EXPECT_EQ(names(fetch("Item", Key("group").is(nullptr))), (Names{"socks", "x' OR 1=1 --", "new"}));
    FetchRequest all("Item");
    // Five seeds, less the deleted Zelt, plus the pending new item make five.
    EXPECT_EQ(ctx->count(all), 5u);
}

// Covers lookups and sorts by folded name across a saved rename and a saved delete. Both are asked
// once before the change, so an answer remembered from the first fetch would show up as a stale
// result afterwards.
TEST_F(FetchTest, FoldedNamesFollowSavedChanges) {
    saveAll();
    auto byFold = [&](const char* text) {
        return names(fetch("Item", Key("name").equalsIgnoringCaseAndDiacritics(text)));
    };
    auto sorted = [&] { return names(fetch("Item", Key("intID") <= 3, {SortDescriptor::caseInsensitiveBy("name")})); };
    EXPECT_EQ(byFold("cafe"), Names{"Café"});
    EXPECT_EQ(sorted(), (Names{"Café", "Socks", "socks"}));
    byName(ctx, "Item", "Café")->setValueForKey("name", "Tee");
    saveAll();
    // The old name has to stop matching as well as the new one starting to; a folded text left
    // over from before the rename would still find the item here.
    EXPECT_EQ(byFold("cafe"), Names{});
    EXPECT_EQ(byFold("TEE"), Names{"Tee"});
    EXPECT_EQ(sorted(), (Names{"Socks", "socks", "Tee"}));
    ctx->deleteObject(byName(ctx, "Item", "Tee"));
    saveAll();
    EXPECT_EQ(byFold("tee"), Names{});
    EXPECT_EQ(sorted(), (Names{"Socks", "socks"}));
}

// Sorts by name compare ranks of the saved names once enough items were sorted by their texts; every
// change of a name, saved or pending, and every new item must still land in its place.
TEST_F(FetchTest, SortedNamesStayInOrderOnceRankedAndAfterChanges) {
    saveAll();
    using S = SortDescriptor;
    // Takes the context as a parameter so that the same query can be put to the default context
    // and to a child. Zelt is hidden and stays out of these lists.
    auto up = [&](const ContextPtr& c) {
        return names(fetch(c, "Item", Key("hidden") == 0, {S::caseInsensitiveBy("name")}));
    };
    auto down = [&] { return names(fetch("Item", Key("hidden") == 0, {S::caseInsensitiveBy("name", false)})); };
    // Four names are sorted in each round, eighty over the loop. The order has to be the same in
    // early and late rounds, whichever way the comparison is made, and the round number is printed
    // to show where it changed.
    for (int i = 0; i < 20; ++i) EXPECT_EQ(up(ctx), (Names{"Café", "Socks", "socks", "x' OR 1=1 --"})) << i;
    EXPECT_EQ(down(), (Names{"x' OR 1=1 --", "Socks", "socks", "Café"}));  // equals stay in store order
    // A saved rename, a saved insert and a saved delete.
    byName(ctx, "Item", "Café")->setValueForKey("name", "Tee");
    insert("Item", {{"name", "anorak"}});
    // Folds to the same text as Socks and socks but is inserted after them, so it must come third
    // among the three equals in both directions.
    insert("Item", {{"name", "SOCKS"}});
    insert("Item");  // no name: first
    saveAll();
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(up(ctx), (Names{"<none>", "anorak", "Socks", "socks", "SOCKS", "Tee", "x' OR 1=1 --"})) << i;
    EXPECT_EQ(down(), (Names{"x' OR 1=1 --", "Tee", "Socks", "socks", "SOCKS", "anorak", "<none>"}));
    // Pending changes in a child sort by their own texts; the parent still sees the saved order.
    ContextPtr child = stack->newChildContext(Context::Kind::Main, "child");
    // Brille takes the place between anorak and Socks in the child, where the saved name Tee would
    // have sorted near the end. This rename is not saved, so the default context must go on
    // placing the item as Tee.
    byName(child, "Item", "Tee")->setValueForKey("name", "Brille");
    EXPECT_EQ(up(child), (Names{"<none>", "anorak", "Brille", "Socks", "socks", "SOCKS", "x' OR 1=1 --"}));
    EXPECT_EQ(up(ctx), (Names{"<none>", "anorak", "Socks", "socks", "SOCKS", "Tee", "x' OR 1=1 --"}));
    // Removes the middle one of three equal names; the remaining Socks and SOCKS must close up
    // without changing places.
    ctx->deleteObject(byName(ctx, "Item", "socks"));
    saveAll();
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(up(ctx), (Names{"<none>", "anorak", "Socks", "SOCKS", "Tee", "x' OR 1=1 --"})) << i;
}

TEST_F(FetchTest, FlagTestsFollowSavedChangesAndPendingOnesInTheChain) {
    saveAll();
    // Combines a flag test with a number test, so a change to either attribute can move an item in
    // or out of the result.
    auto visible = [&](const ContextPtr& c) {
        return names(fetch(c, "Item", Key("hidden") == 0 && Key("intID") < 10));
    };
    EXPECT_EQ(visible(ctx), (Names{"Socks", "socks", "Café", "x' OR 1=1 --"}));
    // Saved changes, a saved delete and a saved insert beyond every row the tests looked at before.
    byName(ctx, "Item", "Zelt")->setValueForKey("hidden", false);
    // After these edits Socks fails the flag test, Café with intID 10 fails the range, and Zelt
    // passes both. Zelt comes first in the next expectation because it keeps its old place in the
    // store.
    socks->setValueForKey("hidden", true);
    byName(ctx, "Item", "Café")->setValueForKey("intID", 10);
    ctx->deleteObject(byName(ctx, "Item", "socks"));
    insert("Item", {{"name", "late"}, {"intID", 6}});
    saveAll();
    EXPECT_EQ(visible(ctx), (Names{"Zelt", "x' OR 1=1 --", "late"}));
    // Pending changes of the parent reach a child's fetch; a sibling's stay out.
    ContextPtr child = stack->newChildContext(Context::Kind::Main, "child");
    ContextPtr sibling = stack->newChildContext(Context::Kind::Main, "sibling");
    // Hides late in the sibling alone. The three fetches that follow must differ by exactly the
    // pending change that each context holds.
    byName(sibling, "Item", "late")->setValueForKey("hidden", true);
    ObjectPtr zelt = byName(ctx, "Item", "Zelt");
    zelt->setValueForKey("hidden", true);
    EXPECT_EQ(visible(child), (Names{"Zelt", "x' OR 1=1 --", "late"}));  // the default context is no parent of it
    EXPECT_EQ(visible(ctx), (Names{"x' OR 1=1 --", "late"}));
    EXPECT_EQ(visible(sibling), (Names{"Zelt", "x' OR 1=1 --"}));
    // The item matches neither hidden == 0 nor hidden == 1 now, but it does match hidden != 0, so
    // it joins Socks in the last of these checks.
    zelt->setValueForKey("hidden", Value());  // absent is no 0
    EXPECT_EQ(visible(ctx), (Names{"x' OR 1=1 --", "late"}));
    EXPECT_EQ(names(fetch("Item", Key("hidden") != 0 && Key("intID") < 10)), (Names{"Socks", "Zelt"}));
    // Numbers beyond a byte, below zero, and the comparisons that are more than an equality.
    ObjectPtr big = insert("Item", {{"name", "big"}, {"intID", std::int64_t{1} << 40}});
    ObjectPtr negative = insert("Item", {{"name", "negative"}, {"intID", -5}});
    saveAll();
    struct Case {
        Predicate predicate;
        Names expected;
    };
    // The row for 200 expects nothing: no item has that number, and a value too large for a signed
    // byte must not wrap round to match another one.
    const Case cases[] = {
        {Key("intID") == std::int64_t{1} << 40, {"big"}},
        {Key("intID") == 200, {}},
        {Key("intID") == -5, {"negative"}},
        {Key("intID") < 0, {"negative"}},
        {Key("intID") > 127, {"big"}},
        {Key("intID") != 1 && Key("intID") != 4 && Key("intID") != 5 && Key("intID") != 6, {"Café", "big", "negative"}},
        {Key("hidden") == 0 && Key("intID") >= 5, {"Café", "x' OR 1=1 --", "late", "big"}},
    };
    for (const auto& c : cases) EXPECT_EQ(names(fetch("Item", c.predicate)), c.expected) << c.predicate.description();
    // The limit without a sort follows the store order: Café with 10 comes before the item with 5
    // because it was inserted earlier.
    EXPECT_EQ(names(fetch("Item", Key("hidden") == 0 && Key("intID") >= 5, {}, 2)), (Names{"Café", "x' OR 1=1 --"}));
    EXPECT_EQ(names(fetch("Item", Key("intID") > 5, {}, 1)), Names{"Café"});
}

TEST_F(FetchTest, SelectingMembersReadsTheirValuesAsTheContextSeesThem) {
    insert("Item", {{"name", "Äpfel"}})->setObjectForKey("group", g1);
    struct Seen {
        Names names;
        Names keys;
    };
    // Members that are not hidden, with their names and the case-insensitive keys of them.
    auto select = [&](const ObjectPtr& group) {
        // Hidden members return before their key is recorded, so names and keys stay in step, one
        // key for each member kept. The size check below guards that pairing.
        Seen seen;
        auto kept = std::static_pointer_cast<Obj>(group)->selectToMany(
            group->entity().relationshipIndex("items"), [&](const AttributeView& item) {
                // Position 2 is read as the hidden flag and position 0 as the name, so this lambda
                // depends on the order of the Item attributes in the model. A null pointer here
                // means there is no boolean, and such a member is kept.
                const bool* hidden = item.value(2).boolean();
                if (hidden && *hidden) return false;
                seen.keys.emplace_back(item.caseInsensitiveKey(0).value_or("<none>"));
                return true;
            });
        seen.names = names(kept);
        EXPECT_EQ(seen.names.size(), seen.keys.size());
        return seen;
    };
    auto check = [&](const char* when, Names expectedNames, Names expectedKeys) {
        Seen seen = select(g1);
        EXPECT_EQ(seen.names, expectedNames) << when;
        EXPECT_EQ(seen.keys, expectedKeys) << when;
    };
    // The keys are lower case but keep the accent, written as a letter followed by a combining
    // mark: \xCC\x88 is the UTF-8 form of U+0308. A hex escape swallows following hex digits, so a
    // letter from a to f straight after one would change the bytes.
    check("pending", {"Socks", "socks", "Äpfel"}, {"socks", "socks", "a\xCC\x88pfel"});
    saveAll();
    check("saved", {"Socks", "socks", "Äpfel"}, {"socks", "socks", "a\xCC\x88pfel"});
    // Pending changes of members: a new name, a hidden one, one that left, one that joined, one deleted.
    socks->setValueForKey("name", "Strumpf");
    // Hidden members leave the selection though they remain in the group. The renamed item keeps
    // its first place, because the set is ordered by joining and not by name.
    byName(ctx, "Item", "socks")->setValueForKey("hidden", true);
    check("renamed", {"Strumpf", "Äpfel"}, {"strumpf", "a\xCC\x88pfel"});
    insert("Item", {{"name", "Mütze"}})->setObjectForKey("group", g1);
    insert("Item")->setObjectForKey("group", g1);
    check("changed", {"Strumpf", "Äpfel", "Mütze", "<none>"}, {"strumpf", "a\xCC\x88pfel", "mu\xCC\x88tze", "<none>"});
    ctx->deleteObject(byName(ctx, "Item", "Äpfel"));
    byName(ctx, "Item", "Café")->setObjectForKey("group", g1);
    // Café was inserted long before Mütze but joined this group last, so it comes last. The
    // deleted Äpfel is gone without a save.
    check("moved", {"Strumpf", "Mütze", "<none>", "Café"}, {"strumpf", "mu\xCC\x88tze", "<none>", "cafe\xCC\x81"});
    saveAll();
    check("saved again", {"Strumpf", "Mütze", "<none>", "Café"},
          {"strumpf", "mu\xCC\x88tze", "<none>", "cafe\xCC\x81"});
    // Another context does not see this one's pending changes.
    socks->setValueForKey("name", "Sock");
    ContextPtr other = stack->newChildContext(Context::Kind::Main, "other");
    // The group is looked up again in the other context, because g1 itself would answer with the
    // pending name Sock.
    Seen saved = select(other->objectInContext(g1));
    EXPECT_EQ(saved.names, (Names{"Strumpf", "Mütze", "<none>", "Café"}));
    EXPECT_EQ(saved.keys, (Names{"strumpf", "mu\xCC\x88tze", "<none>", "cafe\xCC\x81"}));
}

// The first object by a whole number (the highest number in use, as new objects are numbered from)
// is the first of the full sort, whatever is saved, pending, changed or deleted, in any context.
TEST_F(FetchTest, TheFirstByANumberIsTheFirstOfTheFullSort) {
    using S = SortDescriptor;
    ContextPtr child = stack->newChildContext(Context::Kind::Main, "child");
    // Compares a fetch limited to one with the head of the unlimited sort, for two attributes in
    // both directions. The limited form may be answered in a shorter way, and the full sort serves
    // as the reference, so no expected names are needed.
    auto check = [&](const ContextPtr& c, const char* when) {
        for (const char* key : {"intID", "hidden"})
            for (bool ascending : {true, false}) {
                const auto all = fetch(c, "Item", {}, {S::by(key, ascending)});
                const auto first = fetch(c, "Item", {}, {S::by(key, ascending)}, 1);
                // An empty context must give no object, not a failure; the last step, which
                // deletes the items, leads to that case.
                ASSERT_EQ(first.size(), all.empty() ? 0u : 1u) << when;
                if (!all.empty()) {
                    // Compares identity rather than the number, because high and tie both carry 90
                    // and the wrong one of them would have the right value.
                    EXPECT_TRUE(first[0]->isSameObject(*all[0])) << when << " " << key << " " << ascending;
                }
            }
    };
    struct Step {
        const char* what;
        std::function<void()> apply;
    };
    // The steps build on one another and cannot be reordered: later ones look up high, tie and
    // none by name. Lowering tie from 90 to -4 drops the highest number back to 5, which a
    // remembered maximum would miss.
    const std::vector<Step> steps = {
        {"pending inserts", [] {}},
        {"saved", [&] { saveAll(); }},
        {"a higher number pending",
         [&] {
             insert("Item", {{"name", "high"}, {"intID", 90}});
         }},
        {"a tie with it and an absent number",
         [&] {
             insert("Item", {{"name", "tie"}, {"intID", 90}});
             insert("Item", {{"name", "none"}});
         }},
        {"the highest deleted while pending", [&] { ctx->deleteObject(byName(ctx, "Item", "high")); }},
        {"saved again", [&] { saveAll(); }},
        {"a saved number lowered", [&] { byName(ctx, "Item", "tie")->setValueForKey("intID", -4); }},
        {"a saved item deleted", [&] { ctx->deleteObject(byName(ctx, "Item", "none")); }},
        {"saved once more", [&] { saveAll(); }},
        {"a lower number in a child",
         [&] {
             insert(child, "Item", {{"name", "low"}, {"intID", -9}});
         }},
        {"the child's inserts pushed up", [&] { ASSERT_TRUE(child->save()); }},
        {"every item deleted and saved",
         [&] {
             for (const auto& o : fetch("Item")) ctx->deleteObject(o);
             saveAll();
         }},
    };
    for (const Step& step : steps) {
        step.apply();
        // Both contexts are checked after a step, even when it changed just one of them, so a
        // result carried over from the other context would be noticed.
        check(ctx, step.what);
        check(child, step.what);
    }
}
