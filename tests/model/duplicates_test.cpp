// Finding and merging equally named categories and storage locations.
#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "model/category_dao.h"
#include "model/entry_dao.h"
#include "model/holiday_list_dao.h"
#include "model/kit_storage_location_dao.h"
#include "platform/runtime/main_queue.h"
#include "support/foundation/log_capture.h"
#include "support/model/dao_fixture.h"

namespace {

// Exercises the search for equally named categories and storage locations and the merge that folds
// them together. Both requests work on the root saving context's queue and report through the main
// queue, so the tests see a result only after drain has run both. Most of them build groups, items
// and lists in the default context, save, call check or merge, and look at the objects they still
// hold; several then restart to see what reached the store. Where something must happen between
// request and result, a test calls the helper directly, because check and merge drain before they
// return.
class DuplicatesTest : public DaoTest {
protected:
    // Lets the root queue finish what was queued (the work, then the save it queues itself) and runs
    // what both handed to the main queue.
    void drain() {
        auto root = helper().rootSavingContext();
        for (int round = 0; round < 2; ++round) {
            // An empty block that is waited for works as a barrier: it returns once the work
            // queued before it is done. The second round is for the save, which may not be in the
            // queue yet when the first barrier is placed.
            root->performAndWait([] {});
            plat::rt::MainQueue::shared().runUntilIdle();
        }
    }
    void save() { ASSERT_TRUE(helper().saveDefaultContextToPersistentStoreAndWait()); }

    // Gives nullopt unless exactly one answer came. That equals neither true nor false, so a
    // missing or repeated callback fails the caller's comparison too.
    std::optional<bool> check() {
        std::vector<bool> answers;
        helper().checkForDuplicates([&](bool answer) { answers.push_back(answer); });
        EXPECT_TRUE(answers.empty()) << "the answer comes through the main queue";
        drain();
        EXPECT_EQ(answers.size(), 1u);
        if (answers.size() != 1) return std::nullopt;
        return answers[0];
    }
    // What the merge printed.
    std::string merge() {
        int calls = 0;
        testing_support::startLogText();
        helper().removeDuplicates([&] { ++calls; });
        EXPECT_EQ(calls, 0) << "the completion comes through the main queue";
        // The completion writes to a local by reference, so the queues must be drained before this
        // returns.
        drain();
        std::string out = testing_support::loggedText();
        EXPECT_EQ(calls, 1);
        return out;
    }

    // Leaves hidden and shouldBeSaved as the insert set them; the check still counts such a
    // category as visible and saved.
    KITCategoryPtr germanCategory(const std::string& germanName) {
        auto c = ctx()->insert<KITCategory>();
        c->setGermanName(germanName);
        return c;
    }
    HolidayListPtr list(const std::string& name) {
        auto l = ctx()->insert<HolidayList>();
        l->setName(name);
        l->setShouldBeSaved(true);
        return l;
    }
    // Only the amounts are recorded here. Whether the item is selected or packed is set by plan,
    // so a test that wants a complete list entry calls both.
    EntryAmountPtr amountRow(const HolidayListPtr& l, const EntryPtr& e, std::int64_t amount, std::int64_t packed) {
        auto row = ctx()->insert<EntryAmount>();
        row->setAmount(amount);
        row->setAmountPacked(packed);
        row->setEntry(e);
        l->addEntryAmountsObject(row);
        return row;
    }
    void plan(const HolidayListPtr& l, const EntryPtr& e, bool packed) {
        l->addSelectedEntriesObject(e);
        if (packed) l->addPackedEntriesObject(e);
    }

    // An absent name is shown as "<unset>" to keep it apart from an empty one. Sorting makes the
    // result independent of fetch order; it goes by bytes, so "Shoes" comes before "shoes".
    static std::vector<std::string> names(const std::vector<KITStorageLocationPtr>& locations) {
        std::vector<std::string> out;
        for (const auto& l : locations) out.push_back(l->name().value_or("<unset>"));
        std::sort(out.begin(), out.end());
        return out;
    }
    // "name amount/packed" of each row, sorted.
    static std::vector<std::string> rows(const HolidayListPtr& l) {
        std::vector<std::string> out;
        for (const auto& row : l->entryAmounts())
            out.push_back((row->entry() ? row->entry()->englishName().value_or("?") : "<none>") + " " +
                          std::to_string(row->amount().value_or(-1)) + "/" +
                          std::to_string(row->amountPacked().value_or(-1)));
        std::sort(out.begin(), out.end());
        return out;
    }
};

}  // namespace

// Names are equal only if case and accents match, but two Unicode spellings of the same character
// count as equal. Categories are compared by display name and drop out when they have none.
// Locations are compared by their one name, where empty equals empty but unset doesn't equal
// unset. A category and a location of the same name don't make a pair.
TEST_F(DuplicatesTest, TheCheckFindsEqualNamesOnlyAmongVisibleSavedGroups) {
    struct Case {
        const char* what;
        KITLanguage language;
        std::function<void()> arrange;
        bool expected;
    };
    // Both spell the same word: U+00E9 is one code point, while the other form is a plain e
    // followed by the combining accent U+0301. A byte comparison would call them different.
    const std::string composed = "Caf\u00e9";
    const std::string decomposed = "Cafe\u0301";
    const std::vector<Case> cases = {
        {"Kleidung twice", KITLanguage::german,
         [&] {
             germanCategory("Kleidung");
             germanCategory("Kleidung");
         },
         true},
        {"Kleidung and kleidung", KITLanguage::german,
         [&] {
             germanCategory("Kleidung");
             germanCategory("kleidung");
         },
         false},
        {"Kleidung and Kleidüng", KITLanguage::german,
         [&] {
             germanCategory("Kleidung");
             germanCategory("Kleid\u00fcng");
         },
         false},
        {"composed and decomposed forms", KITLanguage::english,
         [&] {
             category(composed);
             category(decomposed);
         },
         true},
        {"a hidden twin", KITLanguage::english,
         [&] {
             category("Tools");
             category("Tools")->setHidden(true);
         },
         false},
        {"a discarded twin", KITLanguage::english,
         [&] {
             category("Tools");
             category("Tools")->setShouldBeSaved(false);
         },
         false},
        {"display names through the fallback", KITLanguage::german,
         [&] {
             // One category has only an English name, the other only a German one. Under German
             // the first shows "Socks" through the fallback, so the two have the same display
             // name.
             category("Socks");
             germanCategory("Socks");
         },
         true},
        {"categories without any name", KITLanguage::english,
         [&] {
             ctx()->insert<KITCategory>();
             ctx()->insert<KITCategory>();
         },
         false},
        {"two empty location names", KITLanguage::english,
         [&] {
             location("");
             location("");
         },
         true},
        {"two unset location names", KITLanguage::english,
         [&] {
             location("")->setName(std::nullopt);
             location("")->setName(std::nullopt);
         },
         false},
        {"Shoes and shoes", KITLanguage::english,
         [&] {
             location("Shoes");
             location("shoes");
         },
         false},
        {"Keller twice", KITLanguage::english,
         [&] {
             location("Keller");
             location("Keller");
         },
         true},
        {"a discarded location", KITLanguage::english,
         [&] {
             location("Keller");
             location("Keller")->setShouldBeSaved(false);
         },
         false},
        {"a category and a location of one name", KITLanguage::english,
         [&] {
             category("Attic");
             location("Attic");
         },
         false},
    };
    for (const Case& c : cases) {
        // The hidden-twin and discarded-twin cases both leave a visible "Tools", and these would
        // pair up if the store weren't cleared in between.
        clearStore();
        KITLanguageManager::setSharedForTesting(c.language);
        c.arrange();
        save();
        EXPECT_EQ(check(), c.expected) << c.what;
    }
}

// Runs on an empty store. The root context must hold no changes after the check, and the restart
// shows that neither the check nor the merge wrote a location to the store.
TEST_F(DuplicatesTest, TheCheckCreatesNothing) {
    EXPECT_EQ(check(), false);
    EXPECT_FALSE(helper().rootSavingContext()->hasChanges());
    EXPECT_TRUE(all<KITStorageLocation>().empty()) << "no default location from a read";
    merge();
    EXPECT_TRUE(all<KITStorageLocation>().empty()) << "nor from a merge without duplicates";
    restart();
    EXPECT_TRUE(all<KITStorageLocation>().empty());
}

// With the store reset, the check answers false and the merge still logs its end. That each
// callback comes exactly once is asserted inside check and merge.
TEST_F(DuplicatesTest, BothAnswerOnceWhenTheStoreIsNotOpen) {
    helper().resetForTesting();
    EXPECT_EQ(check(), false);
    EXPECT_NE(merge().find("removeDuplicates finished"), std::string::npos);
}

TEST_F(DuplicatesTest, CategoriesFoldIntoTheFirstMemberWithAUuidAndNoListLosesAnything) {
    // Three visible categories share the name. The second becomes the master because it's the
    // first with a uuid, although another stands before it. The hidden one of the same name stays
    // out of the group.
    auto first = category("Clothes");
    auto master = category("Clothes");
    master->setUuid("uuid-b");
    auto third = category("Clothes");
    auto hiddenClothes = category("Clothes");
    hiddenClothes->setHidden(true);
    auto tools = category("Tools");
    auto drawer = location("Drawer");
    auto shelf = location("Shelf");

    // Items of merged categories match regardless of case, so both "Socks" fold into this one. The
    // master's item survives with its own spelling, hence the lower-case "socks" in the
    // expectations.
    auto twin = item("socks", master, shelf);
    auto firstSocks = item("Socks", first, drawer);  // the drawer's only item
    // No item under the master has this name, so it moves there instead of being deleted.
    auto hat = item("Hat", first, shelf);
    auto scarf = item("Scarf", first, shelf);
    scarf->setHidden(true);
    auto thirdSocks = item("Socks", third, shelf);
    auto towel = item("Towel", hiddenClothes, shelf);
    auto hammer = item("Hammer", tools, shelf);

    // Two of the matching socks are on this list, so their rows are added up: 2 + 3 = 5 for the
    // amount and 1 + 0 = 1 packed. The survivor is in the packed set because one of the two was.
    auto trip = list("Trip");
    plan(trip, firstSocks, /*packed=*/true);
    amountRow(trip, firstSocks, 2, 1);
    plan(trip, twin, /*packed=*/false);
    amountRow(trip, twin, 3, 0);
    plan(trip, hat, /*packed=*/false);
    amountRow(trip, hat, 4, 0);
    // The only item on this list is one the merge deletes. Its row is kept and pointed at the
    // survivor; the uuid set below lets the test recognise the row afterwards.
    auto weekend = list("Weekend");
    plan(weekend, thirdSocks, /*packed=*/true);
    auto weekendRow = amountRow(weekend, thirdSocks, 6, 6);
    weekendRow->setUuid("row-weekend");
    save();

    std::string printed = merge();
    EXPECT_NE(printed.find("duplicate categories for master cat: <Category localizedName='Clothes' uuid='uuid-b'"),
              std::string::npos)
        << printed;
    EXPECT_EQ(printed.find("duplicate storagelocations"), std::string::npos) << printed;
    EXPECT_NE(printed.find("removeDuplicates finished\n"), std::string::npos);
    EXPECT_NE(printed.find("bgContext save finished\n"), std::string::npos);

    // The default context sees it all without a restart, in the objects it held and in new fetches.
    auto verify = [&](const char* when) {
        SCOPED_TRACE(when);
        std::vector<std::string> visible;
        for (const auto& c : CategoryDAO::fetchVisibleCategories()) visible.push_back(c->englishName().value_or(""));
        EXPECT_EQ(visible, (std::vector<std::string>{"Clothes", "Tools"}));
        auto clothes = CategoryDAO::fetchVisibleCategories().front();
        EXPECT_EQ(clothes->uuid(), "uuid-b");
        EXPECT_EQ(englishNames(clothes->entries()), (std::vector<std::string>{"Hat", "Scarf", "socks"}));
        EXPECT_EQ(names(KITStorageLocationDAO::fetchStorageLocations()), (std::vector<std::string>{"Shelf"}))
            << "the duplicate's location went with it";
        std::vector<std::string> towels;
        for (const auto& c : CategoryDAO::fetchAllCategories())
            if (c->hidden() == true) towels = englishNames(c->entries());
        EXPECT_EQ(towels, (std::vector<std::string>{"Towel"})) << "the hidden category is left alone";

        auto lists = HolidayListDAO::fetchAllLists();
        ASSERT_EQ(lists.size(), 2u);
        for (const auto& l : lists) {
            if (l->name() == "Trip") {
                EXPECT_EQ(englishNames(l->selectedEntries()), (std::vector<std::string>{"Hat", "socks"}));
                EXPECT_EQ(englishNames(l->packedEntries()), (std::vector<std::string>{"socks"}));
                EXPECT_EQ(rows(l), (std::vector<std::string>{"Hat 4/0", "socks 5/1"}));
            } else {
                EXPECT_EQ(englishNames(l->selectedEntries()), (std::vector<std::string>{"socks"}));
                EXPECT_EQ(englishNames(l->packedEntries()), (std::vector<std::string>{"socks"}));
                ASSERT_EQ(l->entryAmounts().size(), 1u);
                EXPECT_EQ(l->entryAmounts()[0]->uuid(), "row-weekend") << "re-pointed, not made anew";
                EXPECT_EQ(rows(l), (std::vector<std::string>{"socks 6/6"}));
            }
        }
        std::vector<std::string> items;
        for (const auto& e : EntryDAO::fetchSavedEntries()) items.push_back(e->englishName().value_or(""));
        std::sort(items.begin(), items.end());
        EXPECT_EQ(items, (std::vector<std::string>{"Hammer", "Hat", "Scarf", "Towel", "socks"}));
    };
    // These objects were created before the merge, so they show whether its deletions reached the
    // default context.
    EXPECT_TRUE(first->isDeleted());
    EXPECT_TRUE(third->isDeleted());
    EXPECT_TRUE(firstSocks->isDeleted());
    EXPECT_TRUE(thirdSocks->isDeleted());
    EXPECT_TRUE(drawer->isDeleted());
    EXPECT_FALSE(hiddenClothes->isDeleted());
    EXPECT_TRUE(hat->category() && hat->category()->isSameObject(*master));
    EXPECT_TRUE(hat->storageLocation() && hat->storageLocation()->isSameObject(*shelf));
    EXPECT_EQ(scarf->hidden(), true) << "a hidden item moves and stays hidden";
    EXPECT_TRUE(scarf->category() && scarf->category()->isSameObject(*master));
    EXPECT_EQ(rows(trip), (std::vector<std::string>{"Hat 4/0", "socks 5/1"}));
    EXPECT_EQ(towel->category()->hidden(), true);
    EXPECT_FALSE(hammer->isDeleted());
    verify("before a restart");
    restart();
    verify("after a restart");
}

// Folding locations moves their items without comparing item names, so both Boots stay. The first
// member with a uuid is the master. Empty names form a group of their own, while unset names and
// names differing in case are left alone: of nine locations three are deleted and six remain.
TEST_F(DuplicatesTest, LocationsFoldIntoOneAndKeepEquallyNamedItemsSideBySide) {
    auto tools = category("Tools");
    auto cellarA = location("Cellar");
    // The intID values make a location recognisable in the printed description, where the name
    // alone would be the same for the whole group.
    cellarA->setIntID(1);
    auto cellarB = location("Cellar");
    cellarB->setIntID(2);
    cellarB->setUuid("uuid-cellar");
    auto cellarC = location("Cellar");
    auto emptyA = location("");
    emptyA->setIntID(7);
    auto emptyB = location("");
    auto unsetA = location("");
    unsetA->setName(std::nullopt);
    auto unsetB = location("");
    unsetB->setName(std::nullopt);
    auto shoes = location("Shoes");
    auto lowerShoes = location("shoes");
    item("Boots", tools, cellarA);
    item("Boots", tools, cellarB);
    item("Rope", tools, cellarC);
    item("Saw", tools, emptyB);
    item("Nail", tools, unsetA);
    item("Screw", tools, unsetB);
    item("Lace", tools, shoes);
    item("Sock", tools, lowerShoes);
    save();

    std::string printed = merge();
    EXPECT_NE(printed.find("duplicate storagelocations for master storage: <KITStorageLocation name='Cellar' "
                           "uuid='uuid-cellar' intID='2'"),
              std::string::npos)
        << printed;
    EXPECT_NE(printed.find("master storage: <KITStorageLocation name='' uuid='' intID='7'"), std::string::npos)
        << "without a uuid the first member is the master";
    EXPECT_EQ(printed.find("duplicate categories"), std::string::npos);

    EXPECT_TRUE(cellarA->isDeleted());
    EXPECT_TRUE(cellarC->isDeleted());
    EXPECT_TRUE(emptyB->isDeleted());
    EXPECT_EQ(englishNames(cellarB->entries()), (std::vector<std::string>{"Boots", "Boots", "Rope"}));
    EXPECT_EQ(englishNames(emptyA->entries()), (std::vector<std::string>{"Saw"}));
    for (const auto& kept : {unsetA, unsetB, shoes, lowerShoes}) EXPECT_FALSE(kept->isDeleted());
    EXPECT_EQ(englishNames(tools->entries()).size(), 8u) << "no item is lost";
    restart();
    EXPECT_EQ(names(KITStorageLocationDAO::fetchStorageLocations()),
              (std::vector<std::string>{"", "<unset>", "<unset>", "Cellar", "Shoes", "shoes"}));
}

// The category merge runs first and can delete a location by removing its last item. The location
// merge must then choose masters and count members among the locations that remain.
TEST_F(DuplicatesTest, LocationsTheCategoryMergeDeletedAreSkipped) {
    auto first = category("Clothes");
    auto master = category("Clothes");
    master->setUuid("uuid-clothes");
    auto tools = category("Tools");
    auto shelf = location("Shelf");
    auto box1 = location("Box");
    // With its uuid this one would be the master of the Box group, but folding its "Socks" into
    // the master category's item empties and deletes it. Neither of the two left has a uuid, so
    // box2 takes over as the first.
    box1->setUuid("uuid-box1");
    auto box2 = location("Box");
    box2->setIntID(2);
    auto box3 = location("Box");
    auto bin1 = location("Bin");
    auto bin2 = location("Bin");
    item("Socks", master, shelf);
    item("Socks", first, box1);  // merged away, and box1 with it
    item("Gloves", master, bin1);
    item("Gloves", first, bin2);  // merged away, and bin2 with it
    item("Lamp", tools, box2);
    item("Pen", tools, box3);
    item("Tape", tools, bin1);
    save();

    std::string printed = merge();
    EXPECT_TRUE(box1->isDeleted());
    EXPECT_TRUE(bin2->isDeleted());
    EXPECT_NE(printed.find("master storage: <KITStorageLocation name='Box' uuid='' intID='2'"), std::string::npos)
        << "the master is chosen among the members left: " << printed;
    EXPECT_EQ(printed.find("name='Bin'"), std::string::npos) << "a group left with one member needs no merge";
    EXPECT_TRUE(box3->isDeleted());
    EXPECT_EQ(englishNames(box2->entries()), (std::vector<std::string>{"Lamp", "Pen"}));
    EXPECT_EQ(englishNames(bin1->entries()), (std::vector<std::string>{"Gloves", "Tape"}));
    restart();
    EXPECT_EQ(names(KITStorageLocationDAO::fetchStorageLocations()), (std::vector<std::string>{"Bin", "Box", "Shelf"}));
}

TEST_F(DuplicatesTest, AMergeWithoutDuplicatesChangesNothing) {
    auto tools = category("Tools");
    auto cellar = location("Cellar");
    auto hammer = item("Hammer", tools, cellar);
    auto trip = list("Trip");
    plan(trip, hammer, true);
    amountRow(trip, hammer, 2, 2);
    save();

    // The whole output is compared, so a single extra line about a group would fail. The save is
    // reported even though nothing was merged.
    EXPECT_EQ(merge(), "removeDuplicates finished\nbgContext save finished\n");
    EXPECT_FALSE(ctx()->hasChanges());
    restart();
    EXPECT_EQ(all<KITCategory>().size(), 1u);
    EXPECT_EQ(names(all<KITStorageLocation>()), (std::vector<std::string>{"Cellar"}));
    auto lists = HolidayListDAO::fetchAllLists();
    ASSERT_EQ(lists.size(), 1u);
    EXPECT_EQ(rows(lists[0]), (std::vector<std::string>{"Hammer 2/2"}));
    EXPECT_EQ(englishNames(lists[0]->packedEntries()), (std::vector<std::string>{"Hammer"}));
}

// Both requests are queued before anything is drained. The check runs behind the merge and so sees
// its result; had it run first, it would have answered true, as the check before the merge did.
TEST_F(DuplicatesTest, ACheckAskedDuringAMergeWaitsForIt) {
    auto first = category("Clothes");
    category("Clothes");
    item("Socks", first);
    save();
    ASSERT_EQ(check(), true);

    std::vector<std::string> order;
    testing_support::startLogText();
    helper().removeDuplicates([&] { order.push_back("merged"); });
    helper().checkForDuplicates([&](bool answer) { order.push_back(answer ? "duplicates" : "none"); });
    drain();
    testing_support::loggedText();
    EXPECT_EQ(order, (std::vector<std::string>{"merged", "none"}));
}

TEST_F(DuplicatesTest, UnsavedEditsOfTheDefaultContextAreMergedToo) {
    auto first = category("Clothes");
    auto master = category("Clothes");
    master->setUuid("uuid-clothes");
    auto duplicate = item("Socks", first);
    auto twin = item("Socks", master);
    auto trip = list("Trip");
    save();
    // Planned on a screen that has not saved yet.
    plan(trip, duplicate, /*packed=*/false);
    amountRow(trip, duplicate, 2, 0);

    merge();
    EXPECT_TRUE(duplicate->isDeleted());
    EXPECT_EQ(trip->selectedEntriesCount(), 1u);
    EXPECT_TRUE(trip->selectedEntriesContains(twin));
    EXPECT_EQ(rows(trip), (std::vector<std::string>{"Socks 2/0"}));
    restart();
    auto lists = HolidayListDAO::fetchAllLists();
    ASSERT_EQ(lists.size(), 1u);
    EXPECT_EQ(englishNames(lists[0]->selectedEntries()), (std::vector<std::string>{"Socks"}));
    EXPECT_EQ(rows(lists[0]), (std::vector<std::string>{"Socks 2/0"}));
}

TEST_F(DuplicatesTest, AnEditMadeWhileTheMergeRunsToAnItemItDeletesIsDropped) {
    auto first = category("Clothes");
    auto master = category("Clothes");
    master->setUuid("uuid-clothes");
    auto duplicate = item("Socks", first);
    item("Socks", master);
    save();

    int calls = 0;
    testing_support::startLogText();
    // merge() would drain at once and leave no gap for the edit, so the helper is called directly
    // and drained afterwards.
    helper().removeDuplicates([&] { ++calls; });
    duplicate->setNotes("wool");  // a screen edits it before the merge has reported back
    drain();
    testing_support::loggedText();
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(duplicate->isDeleted());
    EXPECT_FALSE(ctx()->hasChanges()) << "nothing left to save for an item that is gone";
    EXPECT_EQ(duplicate->englishName(), "Socks") << "still readable until the screen reloads";
}
