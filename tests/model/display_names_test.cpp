// Display names, joined names, committing a pending name, and the name and sort-order orders.
#include <optional>
#include <string>
#include <vector>

#include "foundation/language_manager.h"
#include "model/display_names.h"
#include "platform/text/text.h"
#include "support/model/model_fixture.h"

namespace {

using plat::store::ObjectPtr;
using Name = std::optional<std::string>;

// Checks how a name is picked, joined, committed and ordered for items, categories and storage
// locations. The tests run on an open store and steer the outcome through the content language,
// which is shared state set with language() and cleared in TearDown. The named helper writes fixed
// language attributes, while item writes to whichever language is current, so a test using item
// has to call language() first. The sorting tests sort a copy and translate the result into
// indexes of the input, which makes ties and keyless elements visible.
class DisplayNamesTest : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        openStore();
    }
    void TearDown() override {
        // The shared manager outlives the fixture, so without this reset the language one test
        // chose would carry over into the next.
        KITLanguageManager::setSharedForTesting(std::nullopt);
        ModelTest::TearDown();
    }
    static void language(KITLanguage l) { KITLanguageManager::setSharedForTesting(l); }

    template <class T>
    std::shared_ptr<T> named(Name en, Name de = std::nullopt, Name tr = std::nullopt) {
        auto o = ctx()->insert<T>();
        o->setEnglishName(en);
        o->setGermanName(de);
        o->setTurkishName(tr);
        return o;
    }
    // An item named only in the content language (or without a name there).
    EntryPtr item(Name name) {
        auto e = ctx()->insert<Entry>();
        // The language is read here, when the item is made, so an item created under German keeps
        // its name in the German attribute even if the test switches language later.
        switch (KITLanguageManager::shared().currentLanguage) {
            case KITLanguage::english: e->setEnglishName(name); break;
            case KITLanguage::german: e->setGermanName(name); break;
            case KITLanguage::turkish: e->setTurkishName(name); break;
        }
        return e;
    }
    KITStorageLocationPtr location(Name name) {
        auto l = ctx()->insert<KITStorageLocation>();
        l->setName(name);
        return l;
    }
};

// Positions of `objects` in `sorted`, by identity.
template <class A, class B>
std::vector<int> positions(const std::vector<std::shared_ptr<A>>& sorted,
                           const std::vector<std::shared_ptr<B>>& objects) {
    std::vector<int> out;
    for (const auto& s : sorted) {
        int found = -1;
        // Comparing addresses keeps equally spelled objects apart. A null element matches a null
        // input, so it gets an index too.
        for (std::size_t i = 0; i < objects.size(); ++i)
            if (s.get() == static_cast<const void*>(objects[i].get())) found = static_cast<int>(i);
        out.push_back(found);
    }
    return out;
}

}  // namespace

// The display name is the content-language name unless that is absent or empty; then it's the
// fallback, the first non-empty name in the order English, German, Turkish. allNames joins the
// non-empty names in that same order with "--_--". Items and categories must agree on all three.
TEST_F(DisplayNamesTest, DisplayNameFallbackAndJoinedNamesOfItemsAndCategories) {
    struct Case {
        KITLanguage language;
        Name en, de, tr;
        Name display, fallback;
        std::string all;
    };
    const auto E = KITLanguage::english, D = KITLanguage::german, T = KITLanguage::turkish;
    const Name none;
    // Take Turkish with "Towel", "Handtuch" and "Havlu": the display name is "Havlu", but the
    // fallback ignores the content language and gives "Towel". With no usable name both are
    // nullopt, while the joined text is empty.
    const Case cases[] = {
        {D, "Sun cream", none, none, "Sun cream", "Sun cream", "Sun cream"},
        {T, "", "Sonnencreme", "", "Sonnencreme", "Sonnencreme", "Sonnencreme"},
        {E, none, none, none, none, none, ""},
        {E, "", "", "", none, none, ""},
        {D, "Towel", "   ", none, "   ", "Towel", "Towel--_--   "},  // blanks are a name, never trimmed
        {E, none, none, "Havlu", "Havlu", "Havlu", "Havlu"},
        {E, "Socks", "Socken", none, "Socks", "Socks", "Socks--_--Socken"},
        {T, "Towel", "Handtuch", "Havlu", "Havlu", "Towel", "Towel--_--Handtuch--_--Havlu"},
        {E, "", "Handtuch", "Havlu", "Handtuch", "Handtuch", "Handtuch--_--Havlu"},
        {T, none, "Handtuch", none, "Handtuch", "Handtuch", "Handtuch"},
        {D, "Towel", none, "Havlu", "Towel", "Towel", "Towel--_--Havlu"},  // English before Turkish
    };
    for (const auto& c : cases) {
        language(c.language);
        const std::string what = c.en.value_or("-") + "/" + c.de.value_or("-") + "/" + c.tr.value_or("-") + " in " +
                                 nameAttributeKey(c.language);
        auto e = named<Entry>(c.en, c.de, c.tr);
        auto k = named<KITCategory>(c.en, c.de, c.tr);
        EXPECT_EQ(e->localizedName(), c.display) << what;
        EXPECT_EQ(k->localizedName(), c.display) << what;
        EXPECT_EQ(e->fallbackName(), c.fallback) << what;
        EXPECT_EQ(k->fallbackName(), c.fallback) << what;
        EXPECT_EQ(e->allNames(), c.all) << what;
        EXPECT_EQ(k->allNames(), c.all) << what;
    }
}

TEST_F(DisplayNamesTest, DisplayNameFollowsTheContentLanguageAtEachCall) {
    auto k = named<KITCategory>("Clothes", "Kleidung", "Giysi");
    language(KITLanguage::german);
    EXPECT_EQ(k->localizedName(), "Kleidung");
    language(KITLanguage::turkish);
    EXPECT_EQ(k->localizedName(), "Giysi");
}

// A non-empty pending name goes into the attribute of the current language, sets edited to true
// and reported to false. An empty or absent one changes none of these. Either way the pending name
// is gone afterwards.
TEST_F(DisplayNamesTest, CommittingAPendingNameWritesOnlyTheContentLanguage) {
    struct Case {
        KITLanguage language;
        Name pending;
        Name en, de, tr;  // afterwards
        bool marked;      // edited YES, reported NO
    };
    const Case cases[] = {
        {KITLanguage::english, "Towel", "Towel", "Handtuch", "Havlu", true},
        {KITLanguage::german, "Badetuch", "Bath towel", "Badetuch", "Havlu", true},
        {KITLanguage::turkish, "Plaj havlusu", "Bath towel", "Handtuch", "Plaj havlusu", true},
        {KITLanguage::english, "", "Bath towel", "Handtuch", "Havlu", false},
        {KITLanguage::german, std::nullopt, "Bath towel", "Handtuch", "Havlu", false},
        {KITLanguage::german, " ", "Bath towel", " ", "Havlu", true},
    };
    auto check = [](auto& o, const Case& c) {
        o->setEnglishName("Bath towel");
        o->setGermanName("Handtuch");
        o->setTurkishName("Havlu");
        // Both flags start at something other than what a real commit leaves, so the checks can
        // tell a commit that wrote them from one that did nothing.
        o->setEdited(std::nullopt);
        o->setReported(true);
        o->setLocalizedNameNew(c.pending);
        o->commitLocalizedNameNew();
        const std::string what = c.pending.value_or("(none)") + " in " + nameAttributeKey(c.language);
        EXPECT_EQ(o->englishName(), c.en) << what;
        EXPECT_EQ(o->germanName(), c.de) << what;
        EXPECT_EQ(o->turkishName(), c.tr) << what;
        EXPECT_EQ(o->edited(), c.marked ? std::optional<bool>(true) : std::nullopt) << what;
        EXPECT_EQ(o->reported(), !c.marked) << what;
        EXPECT_EQ(o->localizedNameNew(), std::nullopt) << what;
    };
    for (const auto& c : cases) {
        language(c.language);
        auto e = ctx()->insert<Entry>();
        auto k = ctx()->insert<KITCategory>();
        check(e, c);
        check(k, c);
    }
}

// The empty name is a key and sorts first, whereas a missing German name goes last. Names that
// differ only in case tie and keep their input order: Banana (0) before banana (7), socks (5)
// before Socks (6). "Aardvark" (10) exists only in English, so it ends up behind the other
// nameless item (2).
TEST_F(DisplayNamesTest, ItemsOfACategoryOrderByTheContentLanguageNameAndPutNamelessOnesLast) {
    language(KITLanguage::german);
    std::vector<EntryPtr> items = {item("Banana"), item("apple"), item(std::nullopt), item("Cherry"), item(""),
                                   item("socks"),  item("Socks"), item("banana"),     item("ÉCLAIR"), item("éclair")};
    // Only the German name counts: an English name is no fallback here.
    items.push_back(named<Entry>("Aardvark"));
    auto sorted = items;
    sortEntriesByLocalizedName(sorted);
    EXPECT_EQ(positions(sorted, items), (std::vector<int>{4, 1, 0, 7, 3, 8, 9, 5, 6, 2, 10}));
}

// Here an absent name sorts first, the reverse of sortEntriesByLocalizedName. After the two absent
// ones come the empty name (2), a (1), b (0) and C (4), so case is ignored here as well.
TEST_F(DisplayNamesTest, ItemsOfALocationPutAbsentNamesBeforeEmptyOnesBeforeTheRest) {
    language(KITLanguage::turkish);
    auto place = location("Keller");
    std::vector<EntryPtr> items = {item("b"),          item("a"), item(""),
                                   item(std::nullopt), item("C"), named<Entry>("English only")};
    for (const auto& e : items) e->setStorageLocation(place);
    auto sorted = place->entriesSortedByName();
    ASSERT_EQ(sorted.size(), items.size());
    // The two without a Turkish name may come in either order: the location's item set has none.
    EXPECT_EQ(positions(std::vector<EntryPtr>(sorted.begin() + 2, sorted.end()), items),
              (std::vector<int>{2, 1, 0, 4}));
    EXPECT_FALSE(sorted[0]->turkishName());
    EXPECT_FALSE(sorted[1]->turkishName());
    EXPECT_TRUE(location("Leer")->entriesSortedByName().empty());
}

// Unlike the sort by localized name, this one treats an empty name as no name. Apple (4) and
// Cherry (1) are ranked by their English fallback around the German banane (2); the unnamed items
// (0, 3) and the null pointer (5) follow.
TEST_F(DisplayNamesTest, ItemsByDisplayNameUseTheFallbackAndKeepNamelessOnesLastInInputOrder) {
    language(KITLanguage::german);
    std::vector<EntryPtr> items = {named<Entry>(std::nullopt), named<Entry>("Cherry"), named<Entry>("x", "banane"),
                                   named<Entry>(""),           named<Entry>("Apple"),  nullptr};
    auto sorted = items;
    sortEntriesByDisplayName(sorted);
    EXPECT_EQ(positions(sorted, items), (std::vector<int>{4, 2, 1, 0, 3, 5}));
}

// An empty category name counts as missing, so category 5 lands at the end with the location (1)
// and the null (3), in input order. Banane (2) is ranked through the fallback.
TEST_F(DisplayNamesTest, GroupsByNameSortTheirOwnKindAndLeaveOthersAtTheEnd) {
    language(KITLanguage::english);
    std::vector<ObjectPtr> categories = {
        named<KITCategory>("cherry"), location("Attic"),     named<KITCategory>(std::nullopt, "Banane"), nullptr,
        named<KITCategory>("apple"),  named<KITCategory>("")};
    auto sorted = categories;
    sortCategoriesByDisplayName(sorted);
    EXPECT_EQ(positions(sorted, categories), (std::vector<int>{4, 2, 0, 1, 3, 5}));

    // An empty location name, by contrast, is a real key and comes first (3). The category (1) and
    // the unset name (2) go to the end. Attic (4) and attic (5) tie, so input order decides.
    std::vector<ObjectPtr> locations = {location("cellar"), named<KITCategory>("Apple"), location(std::nullopt),
                                        location(""),       location("Attic"),           location("attic")};
    sorted = locations;
    sortStorageLocationsByName(sorted);
    EXPECT_EQ(positions(sorted, locations), (std::vector<int>{3, 4, 5, 0, 1, 2}));
}

// The entity name decides which elements have a key. When categories are sorted, the place with
// order 0 doesn't slot in between -1 and 1; it goes to the end with the unset order and the null,
// in input order.
TEST_F(DisplayNamesTest, GroupsBySortOrderPutTheExpectedKindInNumericOrder) {
    auto category = [&](std::optional<std::int64_t> order) {
        auto k = ctx()->insert<KITCategory>();
        k->setSortOrder(order);
        return k;
    };
    auto place = [&](std::optional<std::int64_t> order) {
        auto l = ctx()->insert<KITStorageLocation>();
        l->setSortOrder(order);
        return l;
    };
    std::vector<ObjectPtr> groups = {category(3), category(1),  place(0), category(std::nullopt),
                                     category(2), category(-1), nullptr};
    auto sorted = groups;
    sortGroupsBySortOrder(sorted, KITCategory::kEntityName);
    EXPECT_EQ(positions(sorted, groups), (std::vector<int>{5, 1, 4, 0, 2, 3, 6}));

    // The values -5, 7 and 10 tell numeric order from text order, where "10" would come before
    // "7".
    std::vector<ObjectPtr> places = {place(10), category(0), place(-5), place(std::nullopt), place(7)};
    sorted = places;
    sortGroupsBySortOrder(sorted, KITStorageLocation::kEntityName);
    EXPECT_EQ(positions(sorted, places), (std::vector<int>{2, 4, 0, 1, 3}));
}

// Many keyless elements scattered among named ones: the named ones must come out fully ordered and
// the keyless ones after them in input order (a comparator that let keyless elements tie with
// everything would leave the named ones unordered, or break the sort).
TEST_F(DisplayNamesTest, KeylessElementsNeverDisturbTheOrderOfTheOthers) {
    language(KITLanguage::english);
    std::vector<EntryPtr> items;
    std::vector<std::string> names;
    for (int i = 0; i < 120; ++i) {
        if (i % 3 == 1) {
            items.push_back(item(std::nullopt));
            continue;
        }
        // The multiplication scatters the numbers: i = 2 gives 74 and i = 3 gives 10. They repeat
        // from i = 101 on, so "item 0" made there ties with "Item 0" from i = 0.
        std::string name = "Item " + std::to_string((i * 37) % 101);
        // Mixed first letters expose a case-sensitive sort, which would place every "Item" before
        // every "item".
        if (i % 2) name[0] = 'i';
        items.push_back(named<Entry>(name));
    }
    for (auto sort : {&sortEntriesByLocalizedName, &sortEntriesByDisplayName}) {
        auto sorted = items;
        sort(sorted);
        std::vector<const Entry*> keyless;
        for (const auto& e : items)
            if (!e->englishName()) keyless.push_back(e.get());
        const std::size_t named = items.size() - keyless.size();
        for (std::size_t i = 0; i + 1 < named; ++i)
            ASSERT_LE(plat::text::compareCaseInsensitive(*sorted[i]->englishName(), *sorted[i + 1]->englishName()), 0)
                << i;
        // keyless was collected from the unsorted items, so matching it pointer by pointer proves
        // that input order was kept.
        for (std::size_t i = 0; i < keyless.size(); ++i) ASSERT_EQ(sorted[named + i].get(), keyless[i]) << i;
    }
}
