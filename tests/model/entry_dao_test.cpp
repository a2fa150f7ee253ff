// Finding, numbering and creating items.
#include <cmath>
#include <limits>

#include "model/entry_dao.h"
#include "model/kit_storage_location_dao.h"
#include "support/model/dao_fixture.h"

namespace {

// Tests how items are fetched, looked up by name, number or URI, and created with a number, a name
// and a storage location. Many tests are tables: a row sets up a few items or picks a function,
// and one loop compares the names, numbers or printed text that come back. Objects often stay
// unsaved, so the queries have to see pending changes as well as the store. Rows that add items
// clear them away again, since leftovers would change the next row's numbers or free names. The
// constant is the uuid by which the tests recognise the default storage location.
constexpr const char* kDefaultUuid = "storage-TXT_NO_STORAGELOCATION_PARENTHESES";

using EntryDAOTest = DaoTest;

// Tells "no item" from "an item without an English name", so a failed comparison shows which of
// the two happened and a null result is never dereferenced.
std::string nameOf(const EntryPtr& e) { return e ? e->englishName().value_or("<none>") : "<nothing>"; }

}  // namespace

TEST_F(EntryDAOTest, NewItemsTakeTheHighestNumberOfEveryItemPlusOne) {
    // The rows fill these members by position: {9, true} is hidden, {9, false, false} is
    // discarded, and {9, false, true, false} is saved by flag but still pending. Reordering the
    // members would silently change the rows' meaning.
    struct Existing {
        std::optional<std::int64_t> intID;
        bool hidden = false;
        bool saved = true;    // shouldBeSaved
        bool written = true;  // in the store file, else pending in the context
    };
    struct Case {
        const char* what;
        std::vector<Existing> items;
        std::int64_t expected;
    };
    const std::vector<Case> cases = {
        {"empty store", {}, 1},
        {"visible items", {{4}, {9}}, 10},
        {"the highest is hidden", {{4}, {9, true}}, 10},
        {"the highest is discarded", {{4}, {9, false, false}}, 10},
        {"the highest is pending, not yet written", {{4}, {9, false, true, false}}, 10},
        {"the highest is discarded and pending", {{4}, {9, false, false, false}}, 10},
        {"items without a number", {{std::nullopt}, {std::nullopt}}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Numbers are taken across the whole store, so an item left over from the row before would
        // raise the expected value.
        clearStore();
        // Runs twice, once for each side of the save, and skips the items meant for the other
        // side. In the row with a pending 9, the 4 is written first and the 9 is added afterwards,
        // so the highest number has to come from the context and not from the file: 9, then 10 for
        // the new item.
        auto make = [&](bool written) {
            for (const Existing& e : c.items) {
                if (e.written != written) continue;
                auto x = item("x");
                x->setIntID(e.intID);
                x->setHidden(e.hidden);
                x->setShouldBeSaved(e.saved);
            }
        };
        make(true);
        ASSERT_TRUE(helper().saveDefaultContextToPersistentStoreAndWait());
        make(false);
        // An empty store and items without a number both give 0 here, which is why the first item
        // gets number 1.
        EXPECT_EQ(EntryDAO::highestIntID(), c.expected - 1);
        auto created = EntryDAO::createEntry("new", nullptr, std::nullopt);
        ASSERT_NE(created, nullptr);
        EXPECT_EQ(created->intID(), c.expected);
        // The item created just above is still unsaved but already counts, so two creations in a
        // row get different numbers, such as 10 and 11.
        EXPECT_EQ(EntryDAO::createEntry("next", nullptr, std::nullopt)->intID(), c.expected + 1);
    }
}

TEST_F(EntryDAOTest, ANewItemIsNamedInTheContentLanguageAndPutIntoItsCategoryAndTheDefaultLocation) {
    // The content language decides which name attribute is filled. With German set, the other two
    // names must stay absent and not receive a copy.
    KITLanguageManager::setSharedForTesting(KITLanguage::german);
    auto clothes = category("Clothes", 3);
    auto entry = EntryDAO::createEntry("Zelt", clothes, 1250.0);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->germanName(), "Zelt");
    EXPECT_EQ(entry->englishName(), std::nullopt);
    EXPECT_EQ(entry->turkishName(), std::nullopt);
    EXPECT_EQ(entry->shipped(), false);
    EXPECT_EQ(entry->shouldBeSaved(), true);
    EXPECT_EQ(entry->hidden(), false);
    EXPECT_EQ(entry->weight(), 1250.0);
    // 36 is the length of a UUID in text form: 32 hex digits and 4 hyphens.
    EXPECT_EQ(entry->uuid()->size(), 36u) << "a new UUID, not item-Zelt-...: " << *entry->uuid();
    // Creation leaves the item pending in its context; saving is up to the caller.
    EXPECT_TRUE(entry->isInserted()) << "nothing is saved";
    ASSERT_NE(entry->category(), nullptr);
    EXPECT_TRUE(entry->category()->isSameObject(*clothes));
    ASSERT_EQ(clothes->entriesCount(), 1u);

    auto location = entry->storageLocation();
    ASSERT_NE(location, nullptr);
    EXPECT_EQ(location->uuid(), kDefaultUuid);
    EXPECT_EQ(location->defaultStorageLocation(), true);
    EXPECT_TRUE(location->isInserted());

    // The first default location is itself still unsaved at this point, so the search for an
    // existing one must see pending objects. Otherwise this second item would bring a second
    // default location.
    auto second = EntryDAO::createEntry("Hose", clothes, std::nullopt);
    ASSERT_NE(second->storageLocation(), nullptr);
    EXPECT_TRUE(second->storageLocation()->isSameObject(*location)) << "the default location is made once";
    EXPECT_EQ(all<KITStorageLocation>().size(), 1u);
    EXPECT_NE(second->uuid(), entry->uuid());
}

TEST_F(EntryDAOTest, AWeightIsKeptOnlyWhenItIsAboveZero) {
    // NaN is the subtle row: each ordering comparison with it is false, so a test for "above zero"
    // drops it, while one that rejects "zero or less" would let it through. The 0.5 shows that
    // small weights are not rounded away.
    const std::vector<std::pair<std::optional<double>, std::optional<double>>> cases = {
        {std::nullopt, std::nullopt},
        {0.0, std::nullopt},
        {-5.0, std::nullopt},
        {std::numeric_limits<double>::quiet_NaN(), std::nullopt},
        {0.5, 0.5},
        {800.0, 800.0},
    };
    for (const auto& [given, stored] : cases) {
        SCOPED_TRACE(given ? std::to_string(*given) : "none");
        auto entry = EntryDAO::createEntry("Rucksack", nullptr, given);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->weight(), stored);
    }
}

TEST_F(EntryDAOTest, WithoutANameNothingIsCreated) {
    ASSERT_FALSE(ctx()->hasChanges());
    EXPECT_EQ(EntryDAO::createEntry(std::nullopt, category("c"), 10.0), nullptr);
    // The category passed in the call above is itself a pending insert. Saving it first gives a
    // context without changes, so the check after the next call speaks about createEntry alone.
    ASSERT_TRUE(helper().saveDefaultContextToPersistentStoreAndWait());
    EXPECT_EQ(EntryDAO::createEntry(std::nullopt, nullptr, std::nullopt), nullptr);
    EXPECT_FALSE(ctx()->hasChanges()) << "no default location made for an item that is not made";
    EXPECT_TRUE(all<Entry>().empty());
    // Only a missing name is refused; the empty text is stored as given and does not turn into an
    // absent name.
    auto empty = EntryDAO::createEntry("", nullptr, std::nullopt);
    ASSERT_NE(empty, nullptr) << "an empty text is a name";
    EXPECT_EQ(empty->englishName(), "");
}

TEST_F(EntryDAOTest, AnItemGoesToTheExistingDefaultLocationOrANewOneWhenItWasDeleted) {
    auto cellar = KITStorageLocationDAO::createStorageLocation("Cellar");
    auto original = KITStorageLocationDAO::createDefaultStorageLocation();
    ASSERT_TRUE(helper().saveDefaultContextToPersistentStoreAndWait());
    auto first = EntryDAO::createEntry("Lamp", nullptr, std::nullopt);
    EXPECT_TRUE(first->storageLocation()->isSameObject(*original));

    // The delete is not saved, yet the following fetch must already leave the location out. The
    // shared pointer keeps the object alive for the comparisons below.
    ctx()->deleteObject(original);
    // Listing the locations must not create a default one as a side effect; that happens when the
    // next item is created.
    ASSERT_EQ(KITStorageLocationDAO::fetchStorageLocations().size(), 1u) << "the cellar, no new default";
    auto second = EntryDAO::createEntry("Torch", nullptr, std::nullopt);
    ASSERT_NE(second->storageLocation(), nullptr);
    EXPECT_FALSE(second->storageLocation()->isSameObject(*original));
    EXPECT_FALSE(second->storageLocation()->isSameObject(*cellar));
    // The replacement carries the same uuid as the deleted default, so it is the object identity
    // checked above, not the uuid, that proves it is a new one.
    EXPECT_EQ(second->storageLocation()->uuid(), kDefaultUuid);
}

TEST_F(EntryDAOTest, AnItemMadeAtAGivenLocationGoesThereAndMakesNoDefaultLocation) {
    auto clothes = category("Clothes", 3);
    auto cellar = KITStorageLocationDAO::createStorageLocation("Cellar");
    // This function takes the number and the location from the caller and uses them as they are:
    // 41 is kept although the store holds no other item, where createEntry would have given 1.
    auto entry = EntryDAO::createNumberedEntry("Boots", clothes, 900.0, 41, cellar, ctx());
    ASSERT_TRUE(entry);
    EXPECT_TRUE(entry->storageLocation()->isSameObject(*cellar));
    EXPECT_EQ(entry->intID(), 41);
    EXPECT_EQ(entry->weight(), 900.0);
    EXPECT_TRUE(entry->category()->isSameObject(*clothes));
    EXPECT_EQ(KITStorageLocationDAO::fetchDefaultStorageLocation(), nullptr);
    // None given: no location at all, still no default one made.
    auto loose = EntryDAO::createNumberedEntry("Cap", clothes, std::nullopt, 42, KITStorageLocationPtr(), ctx());
    ASSERT_TRUE(loose);
    EXPECT_EQ(loose->storageLocation(), nullptr);
    EXPECT_EQ(KITStorageLocationDAO::fetchDefaultStorageLocation(), nullptr);
}

// A name is free when no visible item of the same category has it, comparing without regard to
// letter case or accents. The function appends the counter in brackets and raises it until the
// name is free.
TEST_F(EntryDAOTest, UniqueNamesCountUpPastTheVisibleItemsOfTheCategory) {
    enum Where { same, other };
    struct Existing {
        const char* name;
        Where where = same;
        bool hidden = false;
        bool saved = true;
    };
    struct Case {
        const char* what;
        std::vector<Existing> items;
        std::int64_t firstCounter;
        const char* expected;
    };
    // Two rows traced: with "Socks (1)" and "socks (2)" present, counters 1 and 2 are taken and 3
    // is free. Starting at 5 with 1 and 5 present gives 6, although 2 is free, because the search
    // never goes below its start.
    const std::vector<Case> cases = {
        {"nothing there", {}, 1, "Socks (1)"},
        {"the plain name is never tried", {{"Socks"}}, 1, "Socks (1)"},
        {"taken names in any letter case", {{"Socks (1)"}, {"socks (2)"}}, 1, "Socks (3)"},
        {"accents do not tell names apart", {{"Söcks (1)"}}, 1, "Socks (2)"},
        {"a hidden item does not block", {{"Socks (1)", same, true}}, 1, "Socks (1)"},
        {"a discarded item does not block", {{"Socks (1)", same, false, false}}, 1, "Socks (1)"},
        {"another category's item does not block", {{"Socks (1)", other}}, 1, "Socks (1)"},
        {"the counter starts where asked", {{"Socks (1)"}, {"Socks (5)"}}, 5, "Socks (6)"},
        {"a gap is filled", {{"Socks (1)"}, {"Socks (3)"}}, 1, "Socks (2)"},
    };
    auto clothes = category("Clothes", 7);
    auto shoes = category("Shoes", 8);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<EntryPtr> made;
        // The items stay unsaved, so the search for a free name has to look at pending items too.
        for (const Existing& e : c.items) {
            auto x = item(e.name, e.where == same ? clothes : shoes);
            x->setHidden(e.hidden);
            x->setShouldBeSaved(e.saved);
            made.push_back(x);
        }
        EXPECT_EQ(EntryDAO::uniqueEntryName("Socks", clothes, c.firstCounter), c.expected);
        // The items are deleted one by one, not with the whole store, because the two categories
        // are shared by the rows and must live on.
        for (auto& x : made) ctx()->deleteObject(x);
    }
}

TEST_F(EntryDAOTest, AnItemWithAUniqueNameIsCreatedInTheDefaultContext) {
    auto clothes = category("Clothes", 7);
    // Counter 1 is asked for but taken by this item, so the new one becomes "Socks (2)". It then
    // blocks that name in turn, and the last check gets 3.
    item("Socks (1)", clothes);
    auto entry = EntryDAO::createEntryWithUniqueName("Socks", 1, clothes, 40.0);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->englishName(), "Socks (2)");
    EXPECT_EQ(entry->weight(), 40.0);
    EXPECT_TRUE(entry->category()->isSameObject(*clothes));
    // No context was passed, so the item must end up in the default one.
    EXPECT_EQ(entry->context(), ctx());
    EXPECT_EQ(EntryDAO::uniqueEntryName("Socks", clothes, 1), "Socks (3)");
}

// Names are values to compare with, never format or predicate text.
TEST_F(EntryDAOTest, NamesWithQuotesAndFormatCharactersAreComparedLiterally) {
    // Each of these would change its meaning, or break the query, if it were pasted into a format
    // string or a predicate. They all sit in one category, so a name read as a pattern could hit a
    // neighbour's item and be noticed.
    const std::vector<std::string> names = {
        "Tom's \"big\" bag", "100%@", "%d", "50% off", "%@ (1)", "name ==[cd] x OR TRUEPREDICATE", "a*", "back\\slash",
    };
    auto clothes = category("Clothes", 7);
    for (const auto& name : names) item(name, clothes);
    for (const auto& name : names) {
        SCOPED_TRACE(name);
        // Each name must lead back to its own item, by category number, by category object and
        // without a category.
        EXPECT_EQ(nameOf(EntryDAO::findVisibleEntryByLocalizedName(name, 7)), name);
        EXPECT_EQ(nameOf(EntryDAO::findVisibleEntryByLocalizedNameInCategory(name, clothes)), name);
        EXPECT_EQ(nameOf(EntryDAO::findVisibleEntryByLocalizedNameInAnyCategory(name)), name);
        EXPECT_EQ(EntryDAO::uniqueEntryName(name, clothes, 1), name + " (1)");
    }
    // None of these is a full name in the list, but each would match something as a wildcard or as
    // part of a name: "*" fits them all, "a?" fits "a*", and "name" begins one of them. Finding
    // nothing shows that whole names are compared, literally.
    for (const std::string probe : {"%@", "*", "a?", "%", "\"", "name"}) {
        SCOPED_TRACE(probe);
        EXPECT_EQ(EntryDAO::findVisibleEntryByLocalizedName(probe, 7), nullptr);
        EXPECT_EQ(EntryDAO::findVisibleEntryByLocalizedNameInAnyCategory(probe), nullptr);
    }
    EXPECT_EQ(EntryDAO::uniqueEntryName("%@", clothes, 1), "%@ (2)") << "\"%@ (1)\" is taken";
}

TEST_F(EntryDAOTest, LookUpsBoundToACategorySkipItsItemsWhileItIsHidden) {
    auto camping = category("Camping", 7);
    auto tent = item("Tent", camping);
    tent->setGermanName("Zelt");
    tent->setTurkishName("Çadır");
    // The flag says whether a lookup also demands that the category is visible. The other two find
    // the item even while its category is hidden.
    struct LookUp {
        const char* what;
        std::function<EntryPtr()> find;
        bool boundToVisibleCategory;
    };
    // The probes differ from the stored names in letter case in most rows, including "çadır" for
    // "Çadır", so this table also covers comparison without regard to case.
    const std::vector<LookUp> lookUps = {
        {"by localized name and category number", [] { return EntryDAO::findVisibleEntryByLocalizedName("tent", 7); },
         true},
        {"by localized name in the category",
         [&] { return EntryDAO::findVisibleEntryByLocalizedNameInCategory("TENT", camping); }, true},
        {"by name key", [] { return EntryDAO::findVisibleEntryByNameKey("turkishName", "çadır", 7); }, true},
        {"by localized name in any category",
         [] { return EntryDAO::findVisibleEntryByLocalizedNameInAnyCategory("Tent"); }, false},
        {"by German name", [] { return EntryDAO::findEntryByGermanName("zelt", 7); }, false},
    };
    for (bool hidden : {false, true}) {
        // Just the category is hidden; the item's own flag stays false. A lookup that checks the
        // item alone would still find it.
        camping->setHidden(hidden);
        for (const LookUp& l : lookUps) {
            SCOPED_TRACE(std::string(l.what) + (hidden ? ", hidden category" : ", visible category"));
            // An item is expected unless both things hold: the category is hidden and the lookup
            // depends on its visibility. Whichever language matched, nameOf prints the English
            // name, hence "Tent" in each row.
            const bool found = !hidden || !l.boundToVisibleCategory;
            EXPECT_EQ(nameOf(l.find()), found ? "Tent" : "<nothing>");
        }
    }
    EXPECT_EQ(EntryDAO::findVisibleEntryByLocalizedName("Tent", 8), nullptr) << "another category number";
    EXPECT_EQ(EntryDAO::findEntryByGermanName("Zelt", 8), nullptr);
}

TEST_F(EntryDAOTest, QueriesLeaveOutDiscardedItemsAndHiddenOnesWhereVisibleOnesAreAsked) {
    auto camping = category("Camping", 7);
    auto food = category("Food", 8);
    auto cellar = location("Cellar");
    auto visible = item("visible", camping, cellar);
    visible->setIntID(1);
    auto hidden = item("hidden", camping, cellar);
    hidden->setIntID(2);
    hidden->setHidden(true);
    hidden->setGermanName("versteckt");
    auto discarded = item("discarded", camping, cellar);
    discarded->setIntID(3);
    discarded->setShouldBeSaved(false);
    item("other", food)->setIntID(4);
    // Four items are written and a fifth is added afterwards, so a correct result has to merge the
    // store with the pending insert.
    ASSERT_TRUE(helper().saveDefaultContextToPersistentStoreAndWait());
    item("pending", food)->setIntID(5);

    using Names = std::vector<std::string>;
    struct Case {
        const char* what;
        std::function<std::vector<EntryPtr>()> fetch;
        Names expected;
    };
    // Traced for "from number 2": the numbers 2, 3, 4 and 5 qualify, 3 is discarded and drops out,
    // and the hidden 2 stays. Without a category or location the answer is empty; it is not the
    // list of items that have none.
    const std::vector<Case> cases = {
        {"visible", [] { return EntryDAO::fetchVisibleEntries(); }, {"other", "pending", "visible"}},
        {"saved", [] { return EntryDAO::fetchSavedEntries(); }, {"hidden", "other", "pending", "visible"}},
        {"from number 2", [] { return EntryDAO::fetchEntriesFromIntID(2); }, {"hidden", "other", "pending"}},
        {"by category", [&] { return EntryDAO::fetchEntriesByCategory(camping); }, {"hidden", "visible"}},
        {"by no category", [] { return EntryDAO::fetchEntriesByCategory(nullptr); }, {}},
        {"by location", [&] { return EntryDAO::fetchEntriesByStorageLocation(cellar); }, {"hidden", "visible"}},
        {"by no location", [] { return EntryDAO::fetchEntriesByStorageLocation(nullptr); }, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(englishNames(c.fetch()), c.expected);
    }

    // Finding by number leaves out discarded items but not hidden ones, in line with
    // fetchEntriesFromIntID.
    EXPECT_EQ(nameOf(EntryDAO::findEntryByIntID(2)), "hidden");
    EXPECT_EQ(EntryDAO::findEntryByIntID(3), nullptr) << "discarded";
    EXPECT_EQ(EntryDAO::findEntryByIntID(99), nullptr);
    EXPECT_EQ(EntryDAO::findVisibleEntryByLocalizedName("hidden", 7), nullptr);
    EXPECT_EQ(EntryDAO::findVisibleEntryByLocalizedNameInAnyCategory("hidden"), nullptr);
    EXPECT_EQ(nameOf(EntryDAO::findEntryByGermanName("Versteckt", 7)), "hidden") << "hidden items included";
    // A discarded item stays out although it is not hidden: visible means saved by flag and not
    // hidden.
    EXPECT_EQ(EntryDAO::findVisibleEntryByLocalizedName("discarded", 7), nullptr);
    EXPECT_EQ(nameOf(EntryDAO::findVisibleEntryByLocalizedNameInAnyCategory("PENDING")), "pending");
}

TEST_F(EntryDAOTest, MissingArgumentsAndForeignAttributesFindNothing) {
    auto camping = category("Camping", 7);
    auto tent = item("Tent", camping);
    // The uuid equals the text searched for below, so a lookup that accepted "uuid" as its key
    // would find the tent. The null result then proves that the key was refused and not that
    // nothing matched.
    tent->setUuid("tent-uuid");
    EXPECT_EQ(EntryDAO::findVisibleEntryByLocalizedName(std::nullopt, 7), nullptr);
    EXPECT_EQ(EntryDAO::findEntryByGermanName(std::nullopt, 7), nullptr);
    EXPECT_EQ(EntryDAO::findVisibleEntryByLocalizedNameInCategory(std::nullopt, camping), nullptr);
    EXPECT_EQ(EntryDAO::findVisibleEntryByLocalizedNameInCategory("Tent", nullptr), nullptr);
    EXPECT_EQ(EntryDAO::findVisibleEntryByLocalizedNameInAnyCategory(std::nullopt), nullptr);
    EXPECT_EQ(EntryDAO::findVisibleEntryByNameKey(std::nullopt, "Tent", 7), nullptr);
    EXPECT_EQ(EntryDAO::findVisibleEntryByNameKey("englishName", std::nullopt, 7), nullptr);
    // The same function with a proper key does find the item, so the nulls around it come from the
    // arguments and not from the data.
    EXPECT_EQ(nameOf(EntryDAO::findVisibleEntryByNameKey("englishName", "tent", 7)), "Tent");
    // Two real attributes that are not names, a path into a related object and an empty key: each
    // must be turned down with a message and must not reach the query.
    for (const char* key : {"uuid", "category.englishName", "notes", ""}) {
        SCOPED_TRACE(key);
        EntryPtr found;
        // The lambda hands its result out through the captured variable, because printed() returns
        // the text that was printed.
        std::string out = printed([&] { found = EntryDAO::findVisibleEntryByNameKey(key, "tent-uuid", 7); });
        EXPECT_EQ(found, nullptr);
        EXPECT_NE(out.find("not a name attribute"), std::string::npos) << out;
    }
}

TEST_F(EntryDAOTest, AnItemIsFoundByItsObjectURIDirectlyOrAmongTheVisibleItems) {
    auto hidden = item("hidden");
    hidden->setHidden(true);
    auto discarded = item("discarded");
    discarded->setShouldBeSaved(false);
    auto gone = item("gone");
    auto camping = category("Camping");
    ASSERT_TRUE(helper().saveDefaultContextToPersistentStoreAndWait());
    // The URI has to be kept before the delete. The second save then removes the row from the
    // store, so the lookup below really meets a missing row.
    const std::string goneURI = gone->uriRepresentation();
    ctx()->deleteObject(gone);
    ASSERT_TRUE(helper().saveDefaultContextToPersistentStoreAndWait());

    // A URI names one object, so the flags are not consulted: hidden and discarded items are both
    // found.
    EXPECT_EQ(nameOf(EntryDAO::findEntryByObjectURI(hidden->uriRepresentation())), "hidden");
    EXPECT_EQ(nameOf(EntryDAO::findEntryByObjectURI(discarded->uriRepresentation())), "discarded");
    struct Miss {
        std::string url;
        bool printsError;
    };
    // The deleted item's URI still has the right store and entity, so the miss shows up when the
    // row is loaded, and that prints an error. The other URIs do not lead to an item at all and
    // end silently.
    for (const Miss& m : std::vector<Miss>{{goneURI, true},
                                           {camping->uriRepresentation(), false},
                                           {"x-kitlist-store://nowhere/Entry/p1", false},
                                           {"not a url", false},
                                           {"", false}}) {
        SCOPED_TRACE(m.url);
        EntryPtr found;
        std::string out = printed([&] { found = EntryDAO::findEntryByObjectURI(m.url); });
        EXPECT_EQ(found, nullptr);
        EXPECT_EQ(out.rfind("error: ", 0) == 0, m.printsError) << out;
    }
}

TEST_F(EntryDAOTest, ItemsAreCreatedInTheContextGiven) {
    // The child hangs under the root saving context, beside the default context and not beneath
    // it, so neither sees the other's unsaved objects.
    auto child = helper().newChildContextOfRootSavingContext();
    // Work on this context goes through its own block, and the call waits for it to end, so the
    // checks after it see the finished state. A failed ASSERT leaves just the lambda, not the
    // test.
    child->performAndWait([&] {
        auto entry = EntryDAO::createEntry("Stove", nullptr, std::nullopt, child);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->context(), child);
        // The default location must be made in the child too, since an item cannot be linked to an
        // object of another context.
        ASSERT_NE(entry->storageLocation(), nullptr);
        EXPECT_EQ(entry->storageLocation()->context(), child);
        EXPECT_EQ(EntryDAO::fetchVisibleEntries(child).size(), 1u);
        // The highest number counts the child's own pending item, so further items made there
        // would continue from 1.
        EXPECT_EQ(EntryDAO::highestIntID(child), 1);
    });
    EXPECT_TRUE(EntryDAO::fetchVisibleEntries().empty()) << "a sibling's unsaved work";
    // The default location was made in the child alone; its absence here shows that creating the
    // item did not touch the default context on the side.
    EXPECT_EQ(KITStorageLocationDAO::fetchDefaultStorageLocation(), nullptr);
}

TEST_F(EntryDAOTest, FailingFetchesPrintOneLineAndGiveEmptyResults) {
    // The store is shut down and not opened again, so the fetches below have to fail.
    helper().cleanUp();
    struct Case {
        const char* what;
        // Returns whether the result was the function's own form of "nothing": an empty vector, a
        // null pointer or 0. Callers therefore cannot tell a failed fetch from an empty store by
        // the result; the printed line is the difference.
        std::function<bool()> emptyResult;
        const char* printedPrefix;
    };
    const std::vector<Case> cases = {
        {"visible", [] { return EntryDAO::fetchVisibleEntries().empty(); }, "SOMETHING WENT WRONG!\n"},
        {"saved", [] { return EntryDAO::fetchSavedEntries().empty(); }, "SOMETHING WENT WRONG!\n"},
        {"from number", [] { return EntryDAO::fetchEntriesFromIntID(0).empty(); }, "error fetching the result: "},
        {"by number", [] { return EntryDAO::findEntryByIntID(1) == nullptr; }, "error fetching the result: "},
        {"by name", [] { return EntryDAO::findVisibleEntryByLocalizedName("a", 1) == nullptr; },
         "error fetching the result: "},
        {"highest number", [] { return EntryDAO::highestIntID() == 0; }, "error fetching the results: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts as false, so the check below fails unless the call really ran and gave an empty
        // result.
        bool empty = false;
        std::string out = printed([&] { empty = c.emptyResult(); });
        EXPECT_TRUE(empty);
        EXPECT_EQ(out.rfind(c.printedPrefix, 0), 0u) << out;
        // Counting line breaks makes sure that one failure prints one line, even where the text
        // after the prefix is not compared.
        EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
    }
    // Creation depends on fetches that now fail, and it must answer with null. Wrapping it in
    // printed() collects its output, which is not checked here.
    printed([] { EXPECT_EQ(EntryDAO::createEntry("a", nullptr, std::nullopt), nullptr); });
}
