// What categories and storage locations do themselves: their visible items (sorted, searched), the
// group identifier of a location, and their descriptions.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "foundation/language_manager.h"
#include "model/display_names.h"
#include "support/model/model_fixture.h"

namespace {

using Name = std::optional<std::string>;
using Labels = std::vector<std::string>;
// An absent name, as opposed to the empty name "": the cases below expect different places for the
// two in a sorted list.
const Name none;
constexpr KITLanguage E = KITLanguage::english, D = KITLanguage::german, T = KITLanguage::turkish;

// The label stands for the item in expected results, apart from its names, so nameless items and
// items whose names differ only in case can still be told apart. Trailing fields may be left out:
// {"Socks", "Socks"} is a visible item with an English name only.
struct Item {
    std::string label;
    Name en = std::nullopt, de = std::nullopt, tr = std::nullopt;
    // Three states: an absent flag is written as absent, and the item is then expected to be
    // listed like one with false.
    std::optional<bool> hidden = false;
    bool saved = true;
};

// Tests describe items by value, build them with make() or groups(), and compare the lists a group
// returns by label instead of by object.
class GroupBehaviourTest : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        openStore();
    }
    void TearDown() override {
        // The content language is shared beyond the fixture, so it is cleared here; otherwise the
        // language a test chose would still be set for the next one.
        KITLanguageManager::setSharedForTesting(std::nullopt);
        ModelTest::TearDown();
    }
    static void language(KITLanguage l) { KITLanguageManager::setSharedForTesting(l); }

    // Inserts the entry without saving it, so a test decides itself whether it looks at pending or
    // saved values.
    EntryPtr make(const Item& spec) {
        auto e = ctx()->insert<Entry>();
        e->setEnglishName(spec.en);
        e->setGermanName(spec.de);
        e->setTurkishName(spec.tr);
        e->setHidden(spec.hidden);
        e->setShouldBeSaved(spec.saved);
        // The key is the object's address. A label is found again only while the context hands
        // back the same object for the entry, also after a save.
        labels_[e.get()] = spec.label;
        return e;
    }
    // A category and a location holding the same items, in the order given.
    std::pair<KITCategoryPtr, KITStorageLocationPtr> groups(const std::vector<Item>& items) {
        auto category = ctx()->insert<KITCategory>();
        auto location = ctx()->insert<KITStorageLocation>();
        for (const Item& spec : items) {
            auto e = make(spec);
            // The same entry goes into both groups, so a rename or a hidden flag set on an item
            // found through one group must show in the other too.
            e->setCategory(category);
            e->setStorageLocation(location);
        }
        return {category, location};
    }
    Labels labels(const std::vector<EntryPtr>& entries) {
        Labels out;
        // The count check keeps operator[] from adding an empty label for an unknown entry; such
        // an entry shows as "?" and fails the comparison visibly.
        for (const auto& e : entries) out.push_back(labels_.count(e.get()) ? labels_[e.get()] : "?");
        return out;
    }

private:
    std::map<const Entry*, std::string> labels_;
};

}  // namespace

// Each case is checked four times: by category and by location, first with pending items and then
// after a save. The groups of earlier cases stay in the context, so an entry leaking in from
// another group would show up as an extra label.
TEST_F(GroupBehaviourTest, VisibleItemsOfAGroupSortedAndSearched) {
    struct Case {
        const char* what;
        KITLanguage language;
        std::vector<Item> items;
        std::optional<std::string> search;
        Labels expected;
        // Needed only where names are absent in the content language: a category lists such items
        // last, a location first. Left out, both groups must give the expected list.
        std::optional<Labels> atLocation = std::nullopt;  // when the location's base order differs
    };
    // Zelt is the hidden one. The expected order apple, Socks also shows that case is ignored, as
    // by plain character codes a capital S comes before a small a.
    const std::vector<Item> zeltSocksApple = {
        {"Zelt", "Zelt", none, none, true}, {"Socks", "Socks"}, {"apple", "apple"}};
    // One absent name, one ordinary and one empty. The empty name sorts before apple in both
    // groups; only the absent one changes its place between category and location.
    const std::vector<Item> nameless = {{"(none)", none}, {"apple", "apple"}, {"blank", ""}};
    // Some rows traced: " SOCK\n" becomes "sock", which is in "socks". "Işık" becomes "işık", so
    // "iş" and "Şık" find it and "ış" does not. In the German row a composed ä (U+00E4) would come
    // after z; the expected order fits ä taken as a plus U+0308, which puts äpfel after Apfelsaft,
    // since p is below U+0308, and before Zelt.
    const Case cases[] = {
        {"hidden items are left out", E, zeltSocksApple, std::nullopt, {"apple", "Socks"}},
        {"search is trimmed and ignores case", E, zeltSocksApple, " SOCK\n", {"Socks"}},
        {"a blank search is no search", E, zeltSocksApple, "   ", {"apple", "Socks"}},
        {"an empty search is no search", E, zeltSocksApple, "", {"apple", "Socks"}},
        {"a search that finds nothing", E, zeltSocksApple, "sox", {}},
        {"a hidden item is not found", E, zeltSocksApple, "zelt", {}},
        {"an absent flag is visible, and a discarded item still in the group is listed",
         E,
         {{"Mug", "Mug", none, none, std::nullopt}, {"Kettle", "Kettle", none, none, false, false}, {"Cup", "Cup"}},
         std::nullopt,
         {"Cup", "Kettle", "Mug"}},
        {"accents count in a search: e does not find é", E, {{"Söckchen", none, "Söckchen"}}, "sock", {}},
        {"an accented search finds the accented name", E, {{"Söckchen", none, "Söckchen"}}, "söck", {"Söckchen"}},
        {"accented capitals lower-case too", E, {{"Söckchen", none, "Söckchen"}}, "SÖCK", {"Söckchen"}},
        {"only the display name is searched", E, {{"Socks", "Socks", "Socken"}}, "socken", {}},
        {"the German content language searches the German name",
         D,
         {{"Socks", "Socks", "Socken"}},
         "socken",
         {"Socks"}},
        {"and no longer the English one", D, {{"Socks", "Socks", "Socken"}}, "socks", {}},
        {"a display name that falls back is searched", T, {{"Towel", "Towel", none, ""}}, "tow", {"Towel"}},
        {"lower case without the Turkish rule: capital I becomes i",
         T,
         {{"Işık", "Light", none, "Işık"}},
         "iş",
         {"Işık"}},
        {"so the Turkish lower case of IŞ misses it", T, {{"Işık", "Light", none, "Işık"}}, "ış", {}},
        {"while a dotless ı matches itself", T, {{"Işık", "Light", none, "Işık"}}, "Şık", {"Işık"}},
        {"a dotted capital İ finds itself", T, {{"İğne", none, none, "İğne"}}, "İĞ", {"İğne"}},
        {"a decomposed name matches a composed search", E, {{"Café", "Cafe\u0301"}}, "café", {"Café"}},
        {"and a bare e does not find the decomposed é", E, {{"Café", "Cafe\u0301"}}, "cafe", {}},
        {"a search text in decomposed form finds a composed name", E, {{"Café", "Caf\u00e9"}}, "CAFE\u0301", {"Café"}},
        {"names compare ignoring case",
         E,
         {{"Banana", "Banana"}, {"cherry", "cherry"}, {"apple", "apple"}},
         std::nullopt,
         {"apple", "Banana", "cherry"}},
        {"German names in code point order, without locale",
         D,
         {{"Zelt", none, "Zelt"}, {"äpfel", none, "äpfel"}, {"Apfelsaft", none, "Apfelsaft"}},
         std::nullopt,
         {"Apfelsaft", "äpfel", "Zelt"}},
        {"a nameless item is listed without search",
         E,
         nameless,
         std::nullopt,
         {"blank", "apple", "(none)"},
         Labels{"(none)", "blank", "apple"}},
        {"and dropped by any search", E, nameless, "a", {"apple"}},
        {"an item named only in another language sorts as nameless",
         E,
         {{"Zange", none, "Zange"}, {"b", "b"}},
         std::nullopt,
         {"b", "Zange"},
         Labels{"Zange", "b"}},
        {"but is found by its display name", E, {{"Zange", none, "Zange"}, {"b", "b"}}, "zan", {"Zange"}},
        {"a group without items", E, {}, std::nullopt, {}},
        {"a group without items, searched", E, {}, "x", {}},
    };
    for (const Case& c : cases) {
        // Set before the lists are asked for, because both the order and the searched display name
        // depend on the content language.
        language(c.language);
        auto [category, location] = groups(c.items);
        // Keeps an absent search apart from an empty one, so both reach the method as such. The
        // view points into the case's own string, which outlives the calls.
        std::optional<std::string_view> search;
        if (c.search) search = *c.search;
        EXPECT_EQ(labels(category->sortedVisibleEntries(search)), c.expected) << c.what << " (category)";
        EXPECT_EQ(labels(location->sortedVisibleEntries(search)), c.atLocation.value_or(c.expected))
            << c.what << " (location)";
        // The same from the saved items, which the store reads without their pending changes.
        ASSERT_TRUE(ctx()->saveToPersistentStoreAndWait());
        // Saving must change neither order nor matches. Kettle, marked as not to be saved, must
        // still be listed here as well.
        EXPECT_EQ(labels(category->sortedVisibleEntries(search)), c.expected) << c.what << " (category, saved)";
        EXPECT_EQ(labels(location->sortedVisibleEntries(search)), c.atLocation.value_or(c.expected))
            << c.what << " (location, saved)";
    }
}

// Expects no literal order, only agreement: the category with sortEntriesByLocalizedName, the
// location with its own entriesSortedByName. The literal orders are pinned in the table of the
// test above.
TEST_F(GroupBehaviourTest, TheBaseOrderIsThatOfTheNameOrdersOfEachKind) {
    // Ties, blanks, empty and absent names, accents and case, in every content language.
    const std::vector<Item> items = {
        {"1", "socks", "Socken", "Çorap"}, {"2", "Socks", "socken", "çorap"}, {"3", "", "Ähre", none},
        {"4", none, "", "Ayna"},           {"5", "éclair", none, "Ekler"},    {"6", "ÉCLAIR", "Eclair", ""},
        {"7", "   ", "Zelt", "Çadır"},     {"8", "Zelt", "zelt", "çadir"},    {"9", "Ähre", "ähre", "ızgara"},
        {"10", "apple", "Apfel", "Elma"},  {"11", none, none, none},          {"12", "Banana", "banane", "Muz"}};
    for (KITLanguage l : {E, D, T}) {
        language(l);
        auto [category, location] = groups(items);
        // A vector of the test's own, so sorting it in place does not reorder what the category
        // holds.
        auto byCategory = category->entries();
        sortEntriesByLocalizedName(byCategory);
        // Labels are unique, so tied names must come out in the same sequence too, not just in an
        // equivalent one.
        EXPECT_EQ(labels(category->sortedVisibleEntries()), labels(byCategory)) << nameAttributeKey(l);
        EXPECT_EQ(labels(location->sortedVisibleEntries()), labels(location->entriesSortedByName()))
            << nameAttributeKey(l);
    }
}

// Nothing is saved in this test: each list must follow from the pending values alone.
TEST_F(GroupBehaviourTest, ARenamedItemIsSortedAndSearchedByItsNewName) {
    language(E);
    auto [category, location] = groups({{"a", "Anorak"}, {"b", "Boots"}});
    auto anorak = category->sortedVisibleEntries().front();
    EXPECT_EQ(labels(category->sortedVisibleEntries("nor")), Labels{"a"});
    anorak->setEnglishName("Zip-off trousers");
    // Zip-off now sorts after Boots. The item was reached through the category, yet the location
    // must see the new name as well.
    EXPECT_EQ(labels(category->sortedVisibleEntries()), (Labels{"b", "a"}));
    EXPECT_EQ(labels(location->sortedVisibleEntries("nor")), Labels{});
    EXPECT_EQ(labels(location->sortedVisibleEntries("ZIP")), Labels{"a"});
    anorak->setHidden(true);
    EXPECT_EQ(labels(category->sortedVisibleEntries()), Labels{"b"});
    // Made visible again first, so that the item is missing from the last list only because it
    // left the category.
    anorak->setHidden(false);
    anorak->setCategory(nullptr);
    EXPECT_EQ(labels(category->sortedVisibleEntries()), Labels{"b"});
}

TEST_F(GroupBehaviourTest, ASavedItemRenamedOrHiddenAgainIsListedByItsPendingValues) {
    language(E);
    auto [category, location] = groups({{"a", "Anorak"}, {"b", "Boots"}, {"c", "Cap"}});
    ASSERT_TRUE(ctx()->saveToPersistentStoreAndWait());
    EXPECT_EQ(labels(category->sortedVisibleEntries("o")), (Labels{"a", "b"}));
    // Holds a, b, c in that order; the indexes below keep meaning these entries even after the
    // groups' order changes.
    auto items = category->sortedVisibleEntries();
    items[0]->setEnglishName("Zip-off trousers");
    items[1]->setHidden(true);
    EXPECT_EQ(labels(category->sortedVisibleEntries()), (Labels{"c", "a"}));
    // Boots still matches "o" and is visible in its saved state, so only the pending hidden flag
    // keeps it out.
    EXPECT_EQ(labels(location->sortedVisibleEntries("o")), Labels{"a"});
    ASSERT_TRUE(ctx()->saveToPersistentStoreAndWait());
    EXPECT_EQ(labels(category->sortedVisibleEntries()), (Labels{"c", "a"}));
    items[0]->setEnglishName(std::nullopt);  // no name in the content language: last, and never found
    EXPECT_EQ(labels(category->sortedVisibleEntries()), (Labels{"c", "a"}));
    EXPECT_EQ(labels(location->sortedVisibleEntries()), (Labels{"a", "c"}));
    // The name last saved, "Zip-off trousers", contains an o, but the pending removal counts. With
    // no name in another language to fall back on, nothing is left to search.
    EXPECT_EQ(labels(category->sortedVisibleEntries("o")), Labels{});
}

TEST_F(GroupBehaviourTest, TheGroupIdentifierOfALocationIsItsNumber) {
    // The number is appended in decimal with its sign. An absent number leaves the bare prefix,
    // which keeps it distinct from 0.
    const std::pair<std::optional<std::int64_t>, std::string> cases[] = {
        {12, "storage_12"}, {std::nullopt, "storage_"}, {0, "storage_0"}, {-3, "storage_-3"}};
    for (const auto& [number, identifier] : cases) {
        auto location = ctx()->insert<KITStorageLocation>();
        location->setIntID(number);
        EXPECT_EQ(location->identifier(), identifier);
    }
}

TEST_F(GroupBehaviourTest, DescriptionsGiveOneLogLine) {
    language(D);
    auto category = ctx()->insert<KITCategory>();
    // Absent values print as empty text, 0 or NO. The two spaces before the closing mark surround
    // the place where locNameNew appears once a pending name is set.
    EXPECT_EQ(category->description(),
              "<Category localizedName='' uuid='' intID='0' entries='0' shipped='NO' hidden='NO' edited='NO' "
              "duplicated='NO'  />");
    category->setEnglishName("Clothes");
    category->setGermanName("Kleidung");
    category->setUuid("cat-Kleidung");
    category->setIntID(7);
    category->setShipped(true);
    // Absent again, and expected to print as NO just like false.
    category->setHidden(std::nullopt);
    category->setEdited(false);
    category->setDuplicated(true);
    category->setLocalizedNameNew("Kleider");
    // Both entries share a label and are unsaved; the description must count them all the same,
    // giving entries='2'.
    for (int i = 0; i < 2; ++i) make({"x", "Shirt"})->setCategory(category);
    EXPECT_EQ(category->description(),
              "<Category localizedName='Kleidung' uuid='cat-Kleidung' intID='7' entries='2' shipped='YES' hidden='NO' "
              "edited='NO' duplicated='YES' locNameNew='Kleider' />");
    // An empty pending name is left out like an absent one, so the double space returns.
    category->setLocalizedNameNew("");
    EXPECT_NE(category->description().find("duplicated='YES'  />"), std::string::npos) << "an empty pending name";

    auto location = ctx()->insert<KITStorageLocation>();
    EXPECT_EQ(location->description(), "<KITStorageLocation name='' uuid='' intID='0' default='NO' />");
    location->setName("Keller");
    location->setUuid("storage-Keller");
    location->setIntID(3);
    location->setDefaultStorageLocation(true);
    EXPECT_EQ(location->description(),
              "<KITStorageLocation name='Keller' uuid='storage-Keller' intID='3' default='YES' />");
    // An explicit false must print the same NO as the flag that was never set.
    location->setDefaultStorageLocation(false);
    EXPECT_EQ(location->description(),
              "<KITStorageLocation name='Keller' uuid='storage-Keller' intID='3' default='NO' />");
}
