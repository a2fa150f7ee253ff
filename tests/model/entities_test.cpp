// The five entities: defaults, inverses, delete rules, round trips, descriptions.
#include <functional>

#include "support/model/model_fixture.h"

using plat::store::Data;
using plat::store::Date;

namespace {

// Checks the five entities through a live store: a test inserts objects into the context from
// ctx(), changes them through their accessors, then looks at the other end of a relationship, at a
// reopened store or at a description line. SetUp opens the store after the base fixture has been
// set up, so inserts have somewhere to go. Where a test calls restart(), it stops using the
// objects it held and fetches them afresh with all<T>() or by URI, because the question is what
// reached the store. Objects are compared with isSameObject, not by pointer.
class EntitiesTest : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        openStore();
    }
};

// Compares by object identity, so two different pointers to the same stored object count as a
// match. The pointer o is dereferenced without a test and must not be null; an empty vector gives
// false.
template <class A, class B>
bool contains(const std::vector<std::shared_ptr<A>>& v, const std::shared_ptr<B>& o) {
    for (const auto& x : v)
        if (x->isSameObject(*o)) return true;
    return false;
}

}  // namespace

TEST_F(EntitiesTest, SettingOneSideOfEveryRelationshipUpdatesTheOtherAtOnce) {
    auto c = ctx();
    // The lambdas capture the five objects below by reference and share them, so the cases run in
    // array order and an early one must undo the links that a later one expects to be absent.
    struct Case {
        const char* what;
        std::function<void()> run;
    };
    auto list = c->insert<HolidayList>();
    auto entry = c->insert<Entry>();
    auto amount = c->insert<EntryAmount>();
    auto category = c->insert<KITCategory>();
    auto location = c->insert<KITStorageLocation>();
    const Case cases[] = {
        {"selectedEntries",
         [&] {
             list->addSelectedEntriesObject(entry);
             EXPECT_TRUE(contains(entry->selectedInHolidayList(), list));
             EXPECT_TRUE(list->selectedEntriesContains(entry));
             list->removeSelectedEntriesObject(entry);
             EXPECT_TRUE(entry->selectedInHolidayList().empty());
             // The set-taking versions are tried after the single-object ones. A count of 1 here
             // also shows that the removal just before left nothing behind.
             list->addSelectedEntries({entry});
             EXPECT_EQ(list->selectedEntriesCount(), 1u);
             list->removeSelectedEntries({entry});
             EXPECT_FALSE(list->selectedEntriesContains(entry));
         }},
        {"packedEntries",
         [&] {
             list->addPackedEntriesObject(entry);
             EXPECT_TRUE(contains(entry->packedInHolidayList(), list));
             EXPECT_TRUE(list->packedEntriesContains(entry));
             // Packing an item must not select it. This holds because the case before ended by
             // removing the item from the selection.
             EXPECT_TRUE(entry->selectedInHolidayList().empty());
             list->removePackedEntriesObject(entry);
             EXPECT_TRUE(entry->packedInHolidayList().empty());
             list->addPackedEntries({entry});
             list->removePackedEntries({entry});
             EXPECT_EQ(list->packedEntriesCount(), 0u);
         }},
        {"entryAmounts of a list",
         [&] {
             list->addEntryAmountsObject(amount);
             EXPECT_TRUE(amount->packList()->isSameObject(*list));
             // The link is cut from the row's side here and from the list's side further down,
             // since each end has to clear the other.
             amount->setPackList(nullptr);
             EXPECT_TRUE(list->entryAmounts().empty());
             list->addEntryAmounts({amount});
             EXPECT_TRUE(contains(list->entryAmounts(), amount));
             list->removeEntryAmountsObject(amount);
             EXPECT_EQ(amount->packList(), nullptr);
         }},
        {"entryAmounts of an item",
         [&] {
             // This case begins at the to-one end: setting the item on the row must put the row
             // into the item's set, and removing it from the set must null the row's pointer.
             amount->setEntry(entry);
             EXPECT_TRUE(contains(entry->entryAmounts(), amount));
             entry->removeEntryAmountsObject(amount);
             EXPECT_EQ(amount->entry(), nullptr);
             entry->addEntryAmountsObject(amount);
             EXPECT_TRUE(amount->entry()->isSameObject(*entry));
         }},
        {"selectedCategories",
         [&] {
             list->addSelectedCategoriesObject(category);
             EXPECT_TRUE(contains(category->selectedInHolidayLists(), list));
             list->removeSelectedCategoriesObject(category);
             EXPECT_TRUE(category->selectedInHolidayLists().empty());
             EXPECT_TRUE(list->selectedCategories().empty());
         }},
        {"category",
         [&] {
             entry->setCategory(category);
             EXPECT_TRUE(contains(category->entries(), entry));
             category->removeEntriesObject(entry);
             EXPECT_EQ(entry->category(), nullptr);
             category->addEntriesObject(entry);
             EXPECT_TRUE(entry->category()->isSameObject(*category));
             // The item was linked, unlinked and linked again from the other end; a count of 1
             // shows that this leaves no duplicate in the set.
             EXPECT_EQ(category->entriesCount(), 1u);
         }},
        {"storageLocation",
         [&] {
             entry->setStorageLocation(location);
             EXPECT_TRUE(contains(location->entries(), entry));
             location->removeEntriesObject(entry);
             EXPECT_EQ(entry->storageLocation(), nullptr);
             location->addEntriesObject(entry);
             EXPECT_TRUE(entry->storageLocation()->isSameObject(*location));
             EXPECT_EQ(location->entriesCount(), 1u);
         }},
    };
    for (const auto& cs : cases) {
        // The trace puts the case's name into a failure message, as the EXPECT lines alone would
        // not tell which relationship was running.
        SCOPED_TRACE(cs.what);
        cs.run();
    }
}

TEST_F(EntitiesTest, NewObjectsReadTheModelsDefaultsAndEverythingElseIsAbsent) {
    auto c = ctx();
    auto entry = c->insert<Entry>();
    auto category = c->insert<KITCategory>();
    auto list = c->insert<HolidayList>();
    auto location = c->insert<KITStorageLocation>();
    auto amount = c->insert<EntryAmount>();
    EXPECT_EQ(entry->shouldBeSaved(), true);
    EXPECT_EQ(entry->hidden(), false);
    EXPECT_EQ(category->shouldBeSaved(), true);
    EXPECT_EQ(category->hidden(), false);
    EXPECT_EQ(list->shouldBeSaved(), false);
    // Nothing has been saved explicitly, yet the objects are read back below, so restart() has to
    // write pending changes before it reopens the store.
    restart();
    entry = all<Entry>().at(0);
    list = all<HolidayList>().at(0);
    category = all<KITCategory>().at(0);
    location = all<KITStorageLocation>().at(0);
    amount = all<EntryAmount>().at(0);
    EXPECT_EQ(entry->shouldBeSaved(), true);
    EXPECT_EQ(list->shouldBeSaved(), false);
    // These test presence, not value: an optional that holds false or 0 still converts to true. An
    // attribute that came back as a stored false would therefore fail here, which keeps "absent"
    // apart from "no".
    EXPECT_FALSE(entry->weight() || entry->intID() || entry->shipped() || entry->imageData() || entry->uuid() ||
                 entry->edited() || entry->reported() || entry->sortOrder() || entry->englishName());
    EXPECT_FALSE(list->name() || list->sortOrder() || list->startDate() || list->lastDisplayMode());
    // A new list carries the default icon.
    EXPECT_EQ(list->iconName(), "747-tag");
    EXPECT_FALSE(category->intID() || category->duplicated() || category->sortOrder());
    // Unlike the other entities with this flag, a location gets no default for shouldBeSaved: it
    // is absent, neither true nor false.
    EXPECT_FALSE(location->shouldBeSaved() || location->defaultStorageLocation() || location->name());
    EXPECT_FALSE(amount->amount() || amount->amountPacked() || amount->uuid());
    EXPECT_FALSE(entry->localizedNameNew());
}

TEST_F(EntitiesTest, ValuesSurviveARestartExactly) {
    auto c = ctx();
    // The 250 microseconds make sure that the fraction of a second is stored too; the later
    // comparison is exact, so a date cut to whole seconds would fail.
    const Date start = Date(std::chrono::seconds(1'780'000'000)) + std::chrono::microseconds(250);
    auto list = c->insert<HolidayList>();
    list->setName("Alpen");
    list->setSortOrder(-2.5);  // a midpoint between neighbours
    list->setStartDate(start);
    list->setShouldBeSaved(true);
    list->setLastDisplayMode(1);
    auto entry = c->insert<Entry>();
    entry->setGermanName("Socken");
    entry->setWeight(0.0);
    entry->setImageData(Data(std::vector<std::uint8_t>{1, 2, 3}));
    list->addSelectedEntriesObject(entry);
    auto amount = c->insert<EntryAmount>();
    amount->setAmount(3);
    amount->setAmountPacked(0);
    amount->setEntry(entry);
    list->addEntryAmountsObject(amount);
    // Taken before the restart and used after it, so the URI has to name the stored row and not
    // the object in memory.
    const std::string uri = list->uriRepresentation();
    restart();
    auto l = ctx()->existingObjectForURI<HolidayList>(uri);
    // ASSERT rather than EXPECT, because the lines below dereference the result and would crash on
    // null.
    ASSERT_TRUE(l);
    EXPECT_EQ(l->name(), "Alpen");
    EXPECT_EQ(l->sortOrder(), -2.5);
    EXPECT_EQ(l->startDate(), start);
    EXPECT_EQ(l->shouldBeSaved(), true);
    EXPECT_EQ(l->lastDisplayMode(), 1);
    EXPECT_FALSE(l->endDate());
    ASSERT_EQ(l->selectedEntries().size(), 1u);
    auto e = l->selectedEntries()[0];
    EXPECT_EQ(e->weight(), 0.0);  // zero, not absent
    EXPECT_EQ(e->imageData()->bytes(), (std::vector<std::uint8_t>{1, 2, 3}));
    ASSERT_EQ(l->entryAmounts().size(), 1u);
    EXPECT_EQ(l->entryAmounts()[0]->amount(), 3);
    EXPECT_EQ(l->entryAmounts()[0]->amountPacked(), 0);
    // The item reached through the amount row and the one reached through the selection must be
    // one object, not two copies with equal values.
    EXPECT_TRUE(l->entryAmounts()[0]->entry()->isSameObject(*e));
    // The URI of a list names no item, and a malformed one names nothing.
    EXPECT_EQ(ctx()->existingObjectForURI<Entry>(uri), nullptr);
    EXPECT_EQ(ctx()->existingObjectForURI<HolidayList>(uri + "9"), nullptr);
    EXPECT_EQ(ctx()->existingObjectForURI<HolidayList>("kitlistpro://openpacklist?Alpen"), nullptr);
}

TEST_F(EntitiesTest, DeletingAListOrAnItemTakesTheirAmountRowsAlong) {
    auto c = ctx();
    auto list = c->insert<HolidayList>();
    auto category = c->insert<KITCategory>();
    auto location = c->insert<KITStorageLocation>();
    auto socks = c->insert<Entry>();
    auto tent = c->insert<Entry>();
    // Both items share one category, one location and one list, and each has its own amount row.
    // Deleting one of them must then bring each count from 2 to 1, which tells a correct delete
    // from one that removes nothing or too much.
    for (const auto& e : {socks, tent}) {
        e->setCategory(category);
        e->setStorageLocation(location);
        list->addSelectedEntriesObject(e);
        auto a = c->insert<EntryAmount>();
        a->setEntry(e);
        a->setPackList(list);
    }
    list->addPackedEntriesObject(socks);
    // Saving first makes the deletes below act on stored rows and not just on inserts that are
    // still pending.
    ASSERT_TRUE(helper().saveDefaultContextToPersistentStoreAndWait());

    c->deleteObject(socks);
    // The row of the socks goes with them although it was never deleted by name, and the effect
    // shows in the context before any save.
    EXPECT_EQ(list->entryAmounts().size(), 1u);
    EXPECT_FALSE(list->selectedEntriesContains(socks));
    EXPECT_EQ(list->packedEntriesCount(), 0u);
    EXPECT_EQ(category->entriesCount(), 1u);
    EXPECT_EQ(location->entriesCount(), 1u);
    // Deleting the list takes the remaining row along, while the tent itself stays and merely
    // loses its links.
    c->deleteObject(list);
    EXPECT_TRUE(tent->entryAmounts().empty());
    EXPECT_TRUE(tent->selectedInHolidayList().empty());
    // Categories and locations do not own their items: deleting them sets the item's pointers to
    // null and keeps the item.
    c->deleteObject(category);
    c->deleteObject(location);
    EXPECT_EQ(tent->category(), nullptr);
    EXPECT_EQ(tent->storageLocation(), nullptr);
    restart();
    // The tent is the one item left. Reading it after a restart shows that the deletes and their
    // side effects reached the store.
    EXPECT_EQ(all<Entry>().size(), 1u);
    EXPECT_TRUE(all<EntryAmount>().empty());
    EXPECT_TRUE(all<HolidayList>().empty());
    EXPECT_TRUE(all<KITCategory>().empty());
}

TEST_F(EntitiesTest, DescriptionsGiveOneLogLine) {
    auto c = ctx();
    auto list = c->insert<HolidayList>();
    list->setName("Alpen");
    // A whole number is printed without decimals, so -3.0 gives '-3', while the weight 120.5
    // further down keeps its fraction.
    list->setSortOrder(-3.0);
    list->setShouldBeSaved(true);
    list->setCreationDate(Date(std::chrono::seconds(1'700'000'000)));
    auto category = c->insert<KITCategory>();
    category->setEnglishName("Clothes");
    auto location = c->insert<KITStorageLocation>();
    location->setName("Keller");
    auto entry = c->insert<Entry>();
    entry->setGermanName("Socken");
    entry->setEnglishName("Socks");
    entry->setIntID(42);
    entry->setCategory(category);
    entry->setStorageLocation(location);
    list->addSelectedEntriesObject(entry);
    auto amount = c->insert<EntryAmount>();
    amount->setAmount(2);
    amount->setEntry(entry);
    amount->setPackList(list);

    // Dates and text that were never set print as empty quotes, and the selected and packed items
    // appear as counts, not as names.
    EXPECT_EQ(list->description(),
              "<HolidayList order='-3' name='Alpen' creationDate='2023-11-14 22:13:20 +0000' lastEditedDate='' "
              "startDate='', endDate='', selectedEntries='1' packedEntries='0' shouldBeSaved='YES' freeText='' "
              "notifDate='' />");
    // The last three parts are left out while absent, but the spaces around them stay, which gives
    // the four spaces before the closing mark. Flags that were never set, such as shipped, print
    // as NO.
    EXPECT_EQ(entry->description(),
              "<Entry germanName='Socken' englishName='Socks' intID='42' category='Clothes' storage='Keller' "
              "shipped='NO' hidden='NO' edited='NO'    />");
    entry->setLocalizedNameNew("Strümpfe");
    entry->setWeight(120.5);
    // An empty text is present, so it prints as notes='', whereas absent notes print nothing.
    entry->setNotes("");
    EXPECT_EQ(entry->description(),
              "<Entry germanName='Socken' englishName='Socks' intID='42' category='Clothes' storage='Keller' "
              "shipped='NO' hidden='NO' edited='NO' locNameNew='Strümpfe' weight='120.5' notes='' />");
    // The item is shown by its number and the list by its name; a packed amount that was never set
    // prints as 0.
    EXPECT_EQ(amount->description(), "<EntryAmount amount='2' amountPacked='0' entry='42' packList='Alpen' />");
    // With both links cut, the description must print empty quotes and not follow a null pointer.
    amount->setEntry(nullptr);
    amount->setPackList(nullptr);
    EXPECT_EQ(amount->description(), "<EntryAmount amount='2' amountPacked='0' entry='' packList='' />");
}
