// The pack screen's groups and comparators: identity of groups, the orders of categories, storage
// locations and items, and that every order is one a sort can use.
#include <algorithm>
#include <random>

#include "pack_fixture.h"

namespace {

using plat::store::ObjectPtr;

class PackGroupsTest : public PackTableTest {};

std::vector<std::string> names(const std::vector<Group>& groups) {
    std::vector<std::string> out;
    for (const Group& g : groups) out.push_back(pack_test::groupName(g));
    return out;
}

// Each pointer is dereferenced, so the list must hold no null item, though the sort itself accepts
// one.
std::vector<std::string> names(const std::vector<EntryPtr>& items) {
    std::vector<std::string> out;
    for (const auto& e : items) out.push_back(e->localizedName().value_or("(none)"));
    return out;
}

TEST_F(PackGroupsTest, GroupsAreEqualByIdentityAndTheMarkerIsOne) {
    auto a = cat("A"), b = cat("B");
    auto other = std::make_shared<AllItemsDummy>();
    // The set holds a category, the header marker and the fixture's dummy. A default Group() finds
    // the marker, so the two are one value, while a second AllItemsDummy is not found although it
    // has the same type.
    GroupSet set{Group(a), Group::listHeaderMarker(), Group(dummy)};
    EXPECT_TRUE(set.count(Group(a)));
    EXPECT_FALSE(set.count(Group(b)));
    EXPECT_TRUE(set.count(Group()));
    EXPECT_TRUE(set.count(Group(dummy)));
    EXPECT_FALSE(set.count(Group(other)));
    // The store hands out one object per stored object, so a group fetched again is the same group.
    auto fetched = CategoryDAO::fetchVisibleCategories(ctx());
    ASSERT_FALSE(fetched.empty());
    EXPECT_TRUE(groupsAreEqual(Group(fetched.front()), Group(a)));

    // An absent side is equal to nothing, not even to another absent side: nullopt against nullopt
    // is false here, where == on two empty std::optional values gives true.
    EXPECT_TRUE(optionalObjectsAreEqual(Group(a), Group(a)));
    EXPECT_FALSE(optionalObjectsAreEqual(Group(a), std::nullopt));
    EXPECT_FALSE(optionalObjectsAreEqual(std::nullopt, std::nullopt));
    EXPECT_FALSE(optionalObjectsAreEqual(Group(a), Group(b)));
}

TEST_F(PackGroupsTest, GroupsBySortOrderCountAMissingOneAsZero) {
    std::vector<Group> groups{Group(cat("Two", 2)), Group(cat("Missing")), Group(cat("One", 1))};
    sortGroups(groups, GroupOrder::bySortOrder);
    EXPECT_EQ(names(groups), (std::vector<std::string>{"Missing", "One", "Two"}));
    // A negative number is before the missing one; ties keep their order.
    std::vector<Group> more{Group(cat("Zero", 0)), Group(cat("Minus", -1)), Group(cat("Unset"))};
    // The keys are 0, -1 and 0: Minus leads, and Zero stays ahead of Unset because it came first.
    // Ranking a missing number before all others would put Unset in front.
    sortGroups(more, GroupOrder::bySortOrder);
    EXPECT_EQ(names(more), (std::vector<std::string>{"Minus", "Zero", "Unset"}));

    std::vector<Group> places{Group(place("Cellar", 3)), Group(place("Attic")), Group(place("Car", 1))};
    sortGroups(places, GroupOrder::bySortOrder);
    EXPECT_EQ(names(places), (std::vector<std::string>{"Attic", "Car", "Cellar"}));
}

TEST_F(PackGroupsTest, NamesIgnoreCaseButNotAccentsAndUseNoLocale) {
    std::vector<Group> groups{Group(cat("zelt")), Group(cat("Øl")), Group(cat("Äpfel")), Group(cat("apfel")),
                              Group(cat("Birne"))};
    // Äpfel stays next to apfel because Ä is an A with a mark, but Ø does not decompose in Unicode
    // and lands after z. Sorting by the rules of the fixture's en_US locale would put Øl between
    // Birne and zelt.
    sortGroups(groups, GroupOrder::byName);
    EXPECT_EQ(names(groups), (std::vector<std::string>{"apfel", "Äpfel", "Birne", "zelt", "Øl"}));

    // An empty location name sorts first, the opposite of items, where the nameless go last.
    std::vector<Group> places{Group(place("b")), Group(place("A")), Group(location("")), Group(place("C"))};
    sortGroups(places, GroupOrder::byName);
    EXPECT_EQ(names(places), (std::vector<std::string>{"", "A", "b", "C"}));
}

TEST_F(PackGroupsTest, ItemsByNameNamelessLastAndTheSameAsEachOther) {
    auto b = item("b"), A = item("A"), nameless = item(""), also = item("");
    also->setGermanName("");
    std::vector<EntryPtr> items{nameless, b, A};
    sortEntriesByName(items);
    EXPECT_EQ(items, (std::vector<EntryPtr>{A, b, nameless}));

    EXPECT_EQ(compareEntriesByName(A, b), KITComparisonResult::orderedAscending);
    EXPECT_EQ(compareEntriesByName(b, A), KITComparisonResult::orderedDescending);
    EXPECT_EQ(compareEntriesByName(nameless, A), KITComparisonResult::orderedDescending);
    EXPECT_EQ(compareEntriesByName(A, nameless), KITComparisonResult::orderedAscending);
    // Two nameless items, and two objects that are no items, compare the same both ways.
    EXPECT_EQ(compareEntriesByName(nameless, also), KITComparisonResult::orderedSame);
    EXPECT_EQ(compareEntriesByName(also, nameless), KITComparisonResult::orderedSame);
    auto c1 = cat("X"), c2 = cat("Y");
    EXPECT_EQ(compareEntriesByName(c1, c2), KITComparisonResult::orderedSame);
    // A category is no item and ranks behind even a nameless one, so the order is named items,
    // nameless items, then objects that are no items.
    EXPECT_EQ(compareEntriesByName(c1, nameless), KITComparisonResult::orderedDescending);
    EXPECT_EQ(compareEntriesByName(A, nullptr), KITComparisonResult::orderedAscending);

    // The object of the given entity comes first, whichever side it is on.
    EXPECT_EQ(compareGroupsBySortOrder(c1, A, KITCategory::kEntityName), KITComparisonResult::orderedAscending);
    EXPECT_EQ(compareGroupsBySortOrder(A, c1, KITCategory::kEntityName), KITComparisonResult::orderedDescending);
    EXPECT_EQ(compareCategoriesByName(A, nullptr), KITComparisonResult::orderedSame);
    EXPECT_EQ(compareStorageLocationsByName(place("a"), place("A")), KITComparisonResult::orderedSame);

    std::vector<EntryPtr> accented{item("Øl"), item("Zelt"), item("Äpfel"), item("Apfel"), item("Birne")};
    sortEntriesByName(accented);
    EXPECT_EQ(names(accented), (std::vector<std::string>{"Apfel", "Äpfel", "Birne", "Zelt", "Øl"}));
}

TEST_F(PackGroupsTest, ManyItemsWithEqualAndMissingNamesSortAsTheComparatorSays) {
    // A sort of many equal keys must not fault (the comparator is a strict weak ordering) and is stable.
    std::mt19937 rng(5);
    // The comparator takes a and A as one key and ä as another, and 200 draws from five names give
    // long runs of ties. The fixed seed repeats the same draws on each run.
    const char* pool[] = {"", "a", "A", "b", "ä"};
    std::vector<EntryPtr> items;
    for (int i = 0; i < 200; ++i) items.push_back(item(pool[rng() % 5]));
    items.push_back(nullptr);
    std::vector<EntryPtr> sorted = items;
    sortEntriesByName(sorted);
    for (std::size_t i = 1; i < sorted.size(); ++i)
        EXPECT_NE(compareEntriesByName(sorted[i - 1], sorted[i]), KITComparisonResult::orderedDescending) << i;
    // Equal names keep their input order.
    std::vector<EntryPtr> expected;
    // Builds the stable result without the comparator: one pass over the input per key, in key
    // order, where the pass for a also takes A. Ties then stand in input order.
    for (const char* key : {"a", "ä", "b", ""})
        for (const auto& e : items)
            if (e && (e->englishName().value_or("") == key || (std::string(key) == "a" && e->englishName() == "A")))
                expected.push_back(e);
    // The null item belongs behind even the nameless ones.
    expected.push_back(nullptr);
    EXPECT_EQ(sorted, expected);
}

TEST_F(PackGroupsTest, AllItemsOrderIsNameThenCategoryThenStoreOrder) {
    auto kitchen = cat("Kitchen"), bath = cat("Bath");
    auto cup1 = item("Cup", kitchen), cup2 = item("cup", bath), cup3 = item("Cup", bath), axe = item("Axe", kitchen);
    std::vector<EntryPtr> items{cup1, cup2, cup3, axe};
    sortEntriesByNameThenCategory(items);
    // Axe leads by name. The three cups tie on name without case, so Bath puts cup2 and cup3
    // before cup1 of Kitchen; those two tie on both keys and keep their input order.
    EXPECT_EQ(items, (std::vector<EntryPtr>{axe, cup2, cup3, cup1}));
    EXPECT_TRUE(entryPrecedesByNameThenCategory(cup2, cup1));
    // False both ways means a tie, which leaves the order to the stable sort.
    EXPECT_FALSE(entryPrecedesByNameThenCategory(cup2, cup3));
    EXPECT_FALSE(entryPrecedesByNameThenCategory(cup3, cup2));
}

}  // namespace
