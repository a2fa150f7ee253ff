// Finding, creating and deleting categories and storage locations.
#include <map>
#include <set>

#include "model/category_dao.h"
#include "model/kit_storage_location_dao.h"
#include "support/model/dao_fixture.h"

namespace {

// The tests recognise the default location by this uuid and not by its name, so they do not depend
// on the name that a newly made one gets.
constexpr const char* kNoStorageUuid = "storage-TXT_NO_STORAGELOCATION_PARENTHESES";

using CategoryDAOTest = DaoTest;

std::string nameOf(const KITCategoryPtr& c) { return c ? c->englishName().value_or("<none>") : "<nothing>"; }
std::string nameOf(const KITStorageLocationPtr& l) { return l ? l->name().value_or("<none>") : "<nothing>"; }

// Keeps the order of the fetch, so comparing the result with a list of names checks the sorting as
// well as the contents.
template <class T>
std::vector<std::string> inOrder(const std::vector<std::shared_ptr<T>>& objects) {
    std::vector<std::string> names;
    for (const auto& o : objects) names.push_back(nameOf(o));
    return names;
}

}  // namespace

TEST_F(CategoryDAOTest, AnEmptyStoreHasNoCategoriesAndGetsADefaultLocationFromEitherList) {
    EXPECT_TRUE(CategoryDAO::fetchVisibleCategories().empty());
    EXPECT_TRUE(CategoryDAO::fetchVisibleCategoriesByName().empty());
    EXPECT_TRUE(CategoryDAO::fetchAllCategories().empty());
    // Each of the two list functions has to make the default location on its own. The store is
    // cleared in every round, otherwise the second function would merely find what the first one
    // had made.
    for (auto fetch :
         {&KITStorageLocationDAO::fetchStorageLocations, &KITStorageLocationDAO::fetchStorageLocationsByName}) {
        clearStore();
        auto locations = fetch(nullptr);
        ASSERT_EQ(locations.size(), 1u);
        EXPECT_EQ(locations[0]->uuid(), kNoStorageUuid);
        EXPECT_EQ(locations[0]->defaultStorageLocation(), true);
        EXPECT_TRUE(locations[0]->isInserted()) << "pending, not saved";
        // The second fetch must see the location that is still pending in the context. If it
        // looked only at saved rows, every call would add one more default location.
        auto again = fetch(nullptr);
        ASSERT_EQ(again.size(), 1u);
        EXPECT_TRUE(again[0]->isSameObject(*locations[0]));
    }
    // Numbers are one more than the highest in use, and without any category the highest counts as
    // 0, so both become 1. The default location left by the loop has no part in this.
    auto first = CategoryDAO::createCategory("Clothes");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->intID(), 1);
    EXPECT_EQ(first->sortOrder(), 1);
}

TEST_F(CategoryDAOTest, TheLocationListsMakeADefaultLocationOnlyWhenNoSavedLocationIsThere) {
    struct Case {
        const char* what;
        std::function<void()> arrange;
        std::vector<std::string> expected;  // names; "*" is the new default location
    };
    const std::vector<Case> cases = {
        {"only a discarded location", [&] { location("Old")->setShouldBeSaved(false); }, {"*"}},
        {"a saved location", [&] { location("Cellar"); }, {"Cellar"}},
        {"the default location was deleted, another is left",
         [&] {
             location("Cellar");
             auto d = KITStorageLocationDAO::createDefaultStorageLocation();
             // Saving first makes the default location a stored row, so the deletion in the next
             // line is still pending when the list is fetched. The list must leave such a row out
             // and must not replace it, because Cellar is still there. A failing ASSERT in this
             // lambda leaves only the lambda, and the case goes on.
             ASSERT_TRUE(helper().saveDefaultContextToPersistentStoreAndWait());
             ctx()->deleteObject(d);
         },
         {"Cellar"}},
    };
    for (auto fetch :
         {&KITStorageLocationDAO::fetchStorageLocations, &KITStorageLocationDAO::fetchStorageLocationsByName}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            clearStore();
            c.arrange();
            auto locations = fetch(nullptr);
            std::vector<std::string> names;
            for (auto& l : locations) names.push_back(l->uuid() == kNoStorageUuid ? "*" : nameOf(l));
            EXPECT_EQ(names, c.expected);
            // The default location may exist only in the case that expects "*". For {"Cellar"}
            // both sides are false, which also shows that the deleted default location is no
            // longer found.
            EXPECT_EQ(KITStorageLocationDAO::fetchDefaultStorageLocation() != nullptr,
                      c.expected == std::vector<std::string>{"*"});
        }
    }
}

TEST_F(CategoryDAOTest, ANewCategoryIsNamedInTheContentLanguageOnlyAndNumberedAfterEveryCategory) {
    // The highest numbers sit on different categories, and neither of them is an ordinary visible
    // one: Hidden has intID 5 and sortOrder 2, Discarded has intID 3 and sortOrder 9. The new
    // category must get 5 + 1 = 6 and 9 + 1 = 10, so hidden and discarded categories both count.
    auto hidden = category("Hidden", 5);
    hidden->setHidden(true);
    hidden->setSortOrder(2);
    auto discarded = category("Discarded", 3);
    discarded->setShouldBeSaved(false);
    discarded->setSortOrder(9);
    ASSERT_TRUE(helper().saveDefaultContextToPersistentStoreAndWait());
    // Inserted after the save, so it is pending while the numbers for the new category are worked
    // out. It must not disturb them.
    category("Pending, no numbers");

    KITLanguageManager::setSharedForTesting(KITLanguage::german);
    auto created = CategoryDAO::createCategory("Kleidung");
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(created->germanName(), "Kleidung");
    EXPECT_EQ(created->englishName(), std::nullopt);
    EXPECT_EQ(created->turkishName(), std::nullopt);
    EXPECT_EQ(created->intID(), 6);
    EXPECT_EQ(created->sortOrder(), 10);
    EXPECT_EQ(created->shipped(), false);
    EXPECT_EQ(created->shouldBeSaved(), true);
    EXPECT_EQ(created->hidden(), false);
    // 36 characters are the text form of a UUID, 32 hex digits and four hyphens. A uuid built from
    // the name would be shorter.
    EXPECT_EQ(created->uuid()->size(), 36u) << "a new UUID, not cat-Kleidung: " << *created->uuid();
    EXPECT_TRUE(created->isInserted());

    // In English the localized look-ups compare with the English name, which this category does
    // not have. The look-up by German name does not depend on the content language and still finds
    // it.
    KITLanguageManager::setSharedForTesting(KITLanguage::english);
    EXPECT_EQ(CategoryDAO::findCategoryByLocalizedName("Kleidung"), nullptr) << "no fallback to another language";
    EXPECT_EQ(CategoryDAO::findVisibleCategoryByLocalizedName("Kleidung"), nullptr);
    auto byGerman = CategoryDAO::findCategoryByGermanName("kleidung");
    ASSERT_NE(byGerman, nullptr);
    EXPECT_TRUE(byGerman->isSameObject(*created));
    EXPECT_TRUE(CategoryDAO::fetchVisibleCategories().back()->isSameObject(*created)) << "after all others";
}

TEST_F(CategoryDAOTest, ACategoryNeedsANameOfAtLeastOneCharacter) {
    // A refused name is an ordinary answer and not a failure: null comes back, nothing is printed
    // and no half-made category stays pending in the context.
    std::string out = printed([] {
        EXPECT_EQ(CategoryDAO::createCategory(std::nullopt), nullptr);
        EXPECT_EQ(CategoryDAO::createCategory(""), nullptr);
    });
    EXPECT_EQ(out, "");
    EXPECT_FALSE(ctx()->hasChanges());
    // The name is not trimmed, so a single space is long enough and is stored as it is.
    auto blank = CategoryDAO::createCategory(" ");
    ASSERT_NE(blank, nullptr);
    EXPECT_EQ(blank->englishName(), " ");
}

TEST_F(CategoryDAOTest, ListsAreSortedBySortOrderOrByTheContentLanguageNameIgnoringCase) {
    // The English and German names are chosen so that they sort differently. A list that used the
    // wrong language would come out in another order.
    auto make = [&](const char* english, const char* german, std::int64_t sortOrder) {
        auto c = category(english);
        c->setGermanName(german);
        c->setSortOrder(sortOrder);
        return c;
    };
    make("b", "Zwei", 2);
    make("Zelt", "Alpha", 1);
    make("A", "beta", 2);
    make("apple", "Gamma", 1);
    make("aaa", "Hidden", 0)->setHidden(true);
    make("aab", "Discarded", 0)->setShouldBeSaved(false);
    using Names = std::vector<std::string>;
    // sortOrder 1 puts apple and Zelt before A and b, which have 2. Equal numbers are ordered by
    // name without regard to case; a plain byte comparison would put Zelt before apple. The hidden
    // and the discarded category have sortOrder 0 and would come first if they were let in.
    EXPECT_EQ(inOrder(CategoryDAO::fetchVisibleCategories()), (Names{"apple", "Zelt", "A", "b"}));
    EXPECT_EQ(inOrder(CategoryDAO::fetchVisibleCategoriesByName()), (Names{"A", "apple", "b", "Zelt"}));
    // This list keeps the hidden aaa, drops the discarded aab and goes by name, not by sortOrder.
    EXPECT_EQ(inOrder(CategoryDAO::fetchAllCategories()), (Names{"A", "aaa", "apple", "b", "Zelt"}));
    KITLanguageManager::setSharedForTesting(KITLanguage::german);
    // inOrder still shows English names, but the order now comes from the German ones. Within
    // sortOrder 1 Alpha (Zelt) precedes Gamma (apple), within 2 beta (A) precedes Zwei (b). By
    // name alone it is Alpha, beta, Gamma, Zwei, hence Zelt, A, apple, b.
    EXPECT_EQ(inOrder(CategoryDAO::fetchVisibleCategories()), (Names{"Zelt", "apple", "A", "b"}));
    EXPECT_EQ(inOrder(CategoryDAO::fetchVisibleCategoriesByName()), (Names{"Zelt", "A", "apple", "b"}));

    // The content language is still German here. A location has one name for all languages, so its
    // lists come out as the English category lists did.
    for (auto [name, sortOrder] :
         std::vector<std::pair<const char*, int>>{{"b", 2}, {"Zelt", 1}, {"A", 2}, {"apple", 1}})
        location(name)->setSortOrder(sortOrder);
    location("aaa")->setShouldBeSaved(false);
    EXPECT_EQ(inOrder(KITStorageLocationDAO::fetchStorageLocations()), (Names{"apple", "Zelt", "A", "b"}));
    EXPECT_EQ(inOrder(KITStorageLocationDAO::fetchStorageLocationsByName()), (Names{"A", "apple", "b", "Zelt"}));
}

TEST_F(CategoryDAOTest, NameLookUpsIgnoreCaseAndAccentsAndTakeTheTextLiterally) {
    auto clothes = category("Clothes");
    clothes->setGermanName("Kleidung");
    category("Camping")->setHidden(true);
    category("Bad")->setShouldBeSaved(false);
    category("It's \"%@\" %d");
    location("Keller");
    location("Tom's \"%@\" shelf");
    location("Old")->setShouldBeSaved(false);

    using Find = std::function<KITCategoryPtr(const std::optional<std::string>&)>;
    // This wrapper dereferences the text, so a case using it must have one. The cases without text
    // go through the other two look-ups.
    const Find visible = [](const std::optional<std::string>& t) {
        return CategoryDAO::findVisibleCategoryByLocalizedName(*t);
    };
    const Find any = [](const std::optional<std::string>& t) { return CategoryDAO::findCategoryByLocalizedName(t); };
    const Find german = [](const std::optional<std::string>& t) { return CategoryDAO::findCategoryByGermanName(t); };
    struct Case {
        const char* what;
        Find find;
        std::optional<std::string> text;
        const char* expected;
    };
    // The whole name is compared, not a part of it: "%@" finds nothing although one name contains
    // it. The last three texts would mean something as a format, a wildcard or a condition; taken
    // literally they are just names that no category has.
    const std::vector<Case> cases = {
        {"visible, other case", visible, "CLOTHES", "Clothes"},
        {"visible, accent", visible, "Clöthes", "Clothes"},
        {"visible skips hidden", visible, "camping", "<nothing>"},
        {"any takes hidden", any, "camping", "Camping"},
        {"any skips discarded", any, "bad", "<nothing>"},
        {"any without text", any, std::nullopt, "<nothing>"},
        {"German", german, "KLEIDUNG", "Clothes"},
        {"German without text", german, std::nullopt, "<nothing>"},
        {"quotes and format text", visible, "it's \"%@\" %D", "It's \"%@\" %d"},
        {"a format placeholder alone", any, "%@", "<nothing>"},
        {"a wildcard", any, "*", "<nothing>"},
        {"a predicate", any, "Clothes' OR TRUEPREDICATE OR name == '", "<nothing>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(nameOf(c.find(c.text)), c.expected);
    }

    // The same rules for locations: case and accents are ignored, the discarded Old is not found,
    // a missing text finds nothing, and special characters stand for themselves.
    const std::vector<std::pair<std::optional<std::string>, const char*>> locations = {
        {"KELLER", "Keller"},
        {"Kéller", "Keller"},
        {"old", "<nothing>"},
        {std::nullopt, "<nothing>"},
        {"tom's \"%@\" SHELF", "Tom's \"%@\" shelf"},
        {"%@", "<nothing>"},
        {"*", "<nothing>"},
    };
    for (const auto& [text, expected] : locations) {
        SCOPED_TRACE(text.value_or("<none>"));
        EXPECT_EQ(nameOf(KITStorageLocationDAO::findStorageLocationByName(text)), expected);
    }
}

TEST_F(CategoryDAOTest, NumberLookUpsTakeSavedCategoriesAndShippedOnesWhereAsked) {
    auto make = [&](const char* name, std::int64_t intID, bool shipped, bool saved) {
        auto c = category(name, intID);
        c->setShipped(shipped);
        c->setShouldBeSaved(saved);
    };
    make("own", 3, false, true);
    make("shipped", 4, true, true);
    make("shipped, discarded", 5, true, false);
    make("shipped, later", 6, true, true);
    EXPECT_EQ(nameOf(CategoryDAO::findShippedCategoryByIntID(4)), "shipped");
    EXPECT_EQ(CategoryDAO::findShippedCategoryByIntID(3), nullptr);
    EXPECT_EQ(CategoryDAO::findShippedCategoryByIntID(5), nullptr);
    // The number given is the lower bound and belongs to the range: 4 and 6 are returned, 5 is
    // left out because it is discarded, and 3 lies below. Asking from 7 gives an empty list.
    EXPECT_EQ(englishNames(CategoryDAO::fetchCategoriesFromIntID(4)),
              (std::vector<std::string>{"shipped", "shipped, later"}));
    EXPECT_EQ(CategoryDAO::fetchCategoriesFromIntID(7).size(), 0u);
    EXPECT_EQ(CategoryDAO::highestValue("intID"), 6);
}

// One graph, deleted from different ends. Categories: Clothes, Food, Tools (shipped), Empty.
// Locations: Cellar, Attic, the default location, Garage (empty). Items (category/location):
// shirt C/Cellar, socks C/Attic, cap C/Default, bread F/Cellar, hammer T/Cellar, and two not saved:
// oldsock F/Attic and oldcap C/Cellar.
TEST_F(CategoryDAOTest, DeletingAGroupTakesItsSavedItemsAndTheGroupsOnlyTheyUsed) {
    struct Case {
        const char* what;
        std::string target;  // name of the group to delete
        bool asCategory;     // call deleteCategory, else deleteStorageLocation
        // Names of all objects that must be deleted afterwards, the target included. Everything
        // else in the graph has to survive.
        std::set<std::string> gone;
    };
    // Deleting Clothes takes shirt, socks and cap. Cellar stays because bread and hammer are still
    // in it. Attic goes although oldsock is there, since an item that is not saved does not hold a
    // group. Deleting Cellar works the same way towards categories: Food is left with oldsock only
    // and goes, while Clothes keeps socks and cap and stays.
    const std::vector<Case> cases = {
        {"a category: a shared location stays, a sole one and the default one go",
         "Clothes",
         true,
         {"Clothes", "shirt", "socks", "cap", "Attic", "Default"}},
        {"a location: categories left without saved items go, shipped ones too",
         "Cellar",
         false,
         {"Cellar", "shirt", "bread", "hammer", "Food", "Tools"}},
        {"a category whose item shares its location", "Tools", true, {"Tools", "hammer"}},
        {"the default location", "Default", false, {"Default", "cap"}},
        {"an empty category", "Empty", true, {"Empty"}},
        {"a location given as a category is ignored", "Cellar", true, {}},
        {"a category given as a location is ignored", "Clothes", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clearStore();
        // Holds every object under its name, so that each can be asked whether it was deleted even
        // after the deletion has been saved.
        std::map<std::string, plat::store::ObjectPtr> objects;
        auto cat = [&](const char* name) {
            auto x = category(name);
            objects[name] = x;
            return x;
        };
        auto loc = [&](const char* name) {
            auto x = location(name);
            objects[name] = x;
            return x;
        };
        auto clothes = cat("Clothes"), food = cat("Food"), tools = cat("Tools");
        tools->setShipped(true);
        cat("Empty");
        auto cellar = loc("Cellar"), attic = loc("Attic");
        loc("Garage");
        auto byDefault = KITStorageLocationDAO::createDefaultStorageLocation();
        objects["Default"] = byDefault;
        auto put = [&](const char* name, const KITCategoryPtr& category, const KITStorageLocationPtr& location,
                       bool saved = true) {
            auto x = item(name, category, location);
            x->setShouldBeSaved(saved);
            objects[name] = x;
        };
        put("shirt", clothes, cellar);
        put("socks", clothes, attic);
        put("cap", clothes, byDefault);
        put("bread", food, cellar);
        put("hammer", tools, cellar);
        put("oldsock", food, attic, false);
        put("oldcap", clothes, cellar, false);
        ASSERT_TRUE(helper().saveDefaultContextToPersistentStoreAndWait());

        if (c.asCategory) {
            // The map hands over plain store objects, so a location can be given where a category
            // is expected. Both functions have to look at the real type and leave the wrong one
            // alone, as the last two cases check.
            CategoryDAO::deleteCategory(objects.at(c.target));
        } else {
            KITStorageLocationDAO::deleteStorageLocation(objects.at(c.target));
        }
        ASSERT_TRUE(helper().saveDefaultContextToPersistentStoreAndWait());
        // Empty and Garage had no items to begin with. They show up here only when they are the
        // target, because a deletion takes just the groups that it emptied itself.
        std::set<std::string> gone;
        for (const auto& [name, object] : objects)
            if (object->isDeleted()) gone.insert(name);
        EXPECT_EQ(gone, c.gone);
        // Items that were not saved stay, without the group that went.
        auto oldsock = std::static_pointer_cast<Entry>(objects.at("oldsock"));
        // Deleting a group clears the link of an item that is not saved and keeps the item. With
        // Clothes as the target, Attic goes and oldsock loses its location but keeps Food; with
        // Cellar as the target it is the other way round.
        EXPECT_EQ(oldsock->storageLocation() == nullptr, c.gone.count("Attic") == 1);
        EXPECT_EQ(oldsock->category() == nullptr, c.gone.count("Food") == 1);
    }
    // The last case ended with a save, so any change found below would come from these three
    // calls. Null and an item, which is neither kind of group, must both be ignored.
    CategoryDAO::deleteCategory(nullptr);
    KITStorageLocationDAO::deleteStorageLocation(nullptr);
    CategoryDAO::deleteCategory(all<Entry>().front());
    EXPECT_FALSE(ctx()->hasChanges());
}

TEST_F(CategoryDAOTest, DeletionsRunInTheContextGiven) {
    auto clothes = category("Clothes");
    auto attic = location("Attic");
    item("socks", clothes, attic);
    ASSERT_TRUE(helper().saveDefaultContextToPersistentStoreAndWait());
    auto child = helper().newChildContextOfRootSavingContext();
    child->performAndWait([&] {
        // An object belongs to one context, so the category is first looked up as the child's own
        // object. Attic goes with it there, as socks was its only item.
        CategoryDAO::deleteCategory(child->objectInContext(clothes), child);
        EXPECT_TRUE(CategoryDAO::fetchAllCategories(child).empty());
        EXPECT_TRUE(KITStorageLocationDAO::findStorageLocationByName("Attic", child) == nullptr);
    });
    // The child is not saved, so its deletions stay inside it and the default context still has
    // the category, the location and the item.
    EXPECT_FALSE(ctx()->hasChanges());
    EXPECT_EQ(CategoryDAO::fetchAllCategories().size(), 1u);
    EXPECT_NE(KITStorageLocationDAO::findStorageLocationByName("Attic"), nullptr);
    EXPECT_EQ(all<Entry>().size(), 1u);
}

TEST_F(CategoryDAOTest, GroupsByItemCountCountOnlyGroupsWhoseItemsAreAllSaved) {
    // Each group name is both a category and a location holding the same items.
    struct Group {
        const char* name;
        int saved;
        int unsaved;
        bool groupSaved = true;
    };
    const std::vector<Group> groups = {
        {"empty", 0, 0},       {"one", 1, 0},
        {"one unsaved", 0, 1}, {"one and one unsaved", 1, 1},
        {"two", 2, 0},         {"discarded empty", 0, 0, false},
    };
    for (const Group& g : groups) {
        auto c = category(g.name);
        auto l = location(g.name);
        c->setShouldBeSaved(g.groupSaved);
        l->setShouldBeSaved(g.groupSaved);
        // The first items are saved ones and the rest are not: for one and one unsaved, item 0 is
        // saved and item 1 is not. Over all groups this makes 0 + 1 + 1 + 2 + 2 + 0 = 6 items, the
        // number checked at the end.
        for (int i = 0; i < g.saved + g.unsaved; ++i) item("x", c, l)->setShouldBeSaved(i < g.saved);
    }
    ASSERT_TRUE(helper().saveDefaultContextToPersistentStoreAndWait());

    struct Case {
        std::int64_t n;
        std::vector<std::string> expected;
        int complaints;  // "something wrong..." lines
    };
    // For 1 and for 2 there is one group with the right number of items of which one is not saved:
    // "one unsaved" and "one and one unsaved". It is left out of the result, and one line is
    // printed. For 0 the discarded group is left out without a line.
    const std::vector<Case> cases = {
        {0, {"empty"}, 0},
        {1, {"one"}, 1},
        {2, {"two"}, 1},
        {3, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n);
        std::vector<std::string> categories, locations;
        std::string out = printed([&] {
            for (auto& x : CategoryDAO::fetchUnusedCategories(c.n)) categories.push_back(nameOf(x));
            for (auto& x : KITStorageLocationDAO::fetchUnusedStorageLocations(c.n)) locations.push_back(nameOf(x));
        });
        EXPECT_EQ(categories, c.expected);
        EXPECT_EQ(locations, c.expected);
        std::string line = "something wrong...\n";
        std::string expectedOut;
        // Both fetches run under one capture and each prints its own lines, hence twice the number
        // in the table.
        for (int i = 0; i < 2 * c.complaints; ++i) expectedOut += line;
        EXPECT_EQ(out, expectedOut);
    }

    // Only the saved group without any items goes, from the categories as well as from the
    // locations.
    CategoryDAO::deleteUnusedCategories();
    KITStorageLocationDAO::deleteUnusedStorageLocations();
    std::vector<std::string> left = {"discarded empty", "one", "one and one unsaved", "one unsaved", "two"};
    EXPECT_EQ(englishNames(all<KITCategory>()), left) << "a group with an item not saved is not unused";
    std::vector<std::string> locations;
    for (auto& l : all<KITStorageLocation>()) locations.push_back(nameOf(l));
    std::sort(locations.begin(), locations.end());
    EXPECT_EQ(locations, left);
    EXPECT_EQ(all<Entry>().size(), 6u);
}

TEST_F(CategoryDAOTest, FailingFetchesPrintOneLineAndGiveEmptyResults) {
    // With a saved location in the store, an empty answer further down can come only from the
    // failed fetch and not from an empty store.
    location("Cellar");
    ASSERT_TRUE(helper().saveDefaultContextToPersistentStoreAndWait());
    // Takes the store away, so that every fetch from here on fails.
    helper().cleanUp();
    struct Case {
        const char* what;
        // Lists, single objects and numbers are empty in different ways, so each case reduces its
        // own result to a bool. The location lists must be empty too: after a failed fetch no
        // default location may be made.
        std::function<bool()> emptyResult;
        const char* printed;  // the beginning of the one line, or "" for none
    };
    const char* wrong = "SOMETHING WENT WRONG!\n";
    const char* result = "error fetching the result: ";
    const std::vector<Case> cases = {
        {"visible", [] { return CategoryDAO::fetchVisibleCategories().empty(); }, wrong},
        {"visible by name", [] { return CategoryDAO::fetchVisibleCategoriesByName().empty(); }, wrong},
        {"all", [] { return CategoryDAO::fetchAllCategories().empty(); }, wrong},
        {"from number", [] { return CategoryDAO::fetchCategoriesFromIntID(0).empty(); }, result},
        {"visible by name", [] { return !CategoryDAO::findVisibleCategoryByLocalizedName("a"); }, result},
        {"by name", [] { return !CategoryDAO::findCategoryByLocalizedName("a"); }, result},
        {"by German name", [] { return !CategoryDAO::findCategoryByGermanName("a"); }, result},
        {"shipped by number", [] { return !CategoryDAO::findShippedCategoryByIntID(1); }, result},
        {"highest", [] { return CategoryDAO::highestValue("intID") == 0; }, "error fetching the results: "},
        {"unused categories", [] { return CategoryDAO::fetchUnusedCategories(0).empty(); }, ""},
        {"unused locations", [] { return KITStorageLocationDAO::fetchUnusedStorageLocations(0).empty(); }, ""},
        {"locations", [] { return KITStorageLocationDAO::fetchStorageLocations().empty(); }, wrong},
        {"locations by name", [] { return KITStorageLocationDAO::fetchStorageLocationsByName().empty(); }, wrong},
        {"location by name", [] { return !KITStorageLocationDAO::findStorageLocationByName("a"); }, result},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        bool empty = false;
        std::string out = printed([&] { empty = c.emptyResult(); });
        EXPECT_TRUE(empty);
        // rfind with position 0 tests whether the output starts with the text. An empty text
        // matches any output, so for those cases the count of line ends below is what proves that
        // nothing was printed.
        EXPECT_EQ(out.rfind(c.printed, 0), 0u) << out;
        EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), *c.printed ? 1 : 0) << out;
    }
}
