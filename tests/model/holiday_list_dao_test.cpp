// Finding, ordering, creating, discarding and deleting packing lists.
#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "foundation/settings_manager.h"
#include "model/holiday_list_dao.h"
#include "support/foundation/log_capture.h"
#include "support/foundation/recording_extension_services.h"
#include "support/model/model_fixture.h"

namespace {

using std::chrono::hours;
using testing_support::InstalledRecordingServices;

// The call name that the recording services log when a reminder is taken back. The tests append
// the uuid in parentheses, for example "(U-1)", to build the whole expected entry.
constexpr const char* kRemove = "removePendingNotificationRequestsWithIdentifiers";

// Day n counts from a fixed base 10,000 days after the zero date, so the tests don't depend on the
// clock. A larger n is a later date: day(3) lies 48 hours after day(1).
plat::store::Date day(int n) { return plat::store::Date{} + hours(24 * 10000 + 24 * n); }

// Gives each test an open store and newly reset shared settings. The helpers insert into the
// default context and never save, so each test decides by its own save whether the DAO meets
// pending objects or stored ones.
class HolidayListDAOTest : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        // The sorting mode lives in the shared settings and several tests change it. Without the
        // reset here and in TearDown, the mode left by one test would decide the order another
        // test sees.
        SettingsManager::resetSharedForTesting();
        openStore();
    }
    void TearDown() override {
        SettingsManager::resetSharedForTesting();
        ModelTest::TearDown();
    }

    // A list as a screen leaves it: saved unless told otherwise.
    HolidayListPtr list(const std::string& name, std::optional<double> sortOrder = std::nullopt, bool saved = true) {
        // Sets no uuid and no dates; a test that needs them adds them. Without a sortOrder
        // argument the list really has none, which is not the same as a list with 0.
        auto l = ctx()->insert<HolidayList>();
        l->setName(name);
        l->setSortOrder(sortOrder);
        l->setShouldBeSaved(saved);
        return l;
    }
    EntryPtr entry(const std::string& name, bool saved = true, bool hidden = false) {
        // The defaults make an item that belongs to the visible inventory. Either saved = false or
        // hidden = true is enough to keep it out of the pseudo-list.
        auto e = ctx()->insert<Entry>();
        e->setEnglishName(name);
        e->setShouldBeSaved(saved);
        e->setHidden(hidden);
        return e;
    }
    static std::vector<std::string> names(const std::vector<HolidayListPtr>& lists) {
        std::vector<std::string> out;
        for (const auto& l : lists) out.push_back(l->name().value_or("<none>"));
        return out;
    }
    // Counts discarded and pending lists too, unlike the DAO's saved queries, so it can show that
    // nothing was left behind in the default context.
    std::size_t listCount() { return all<HolidayList>().size(); }
};

// ---- creating a list ----

TEST_F(HolidayListDAOTest, ANewListSortsBeforeEveryListTheContextSees) {
    // expected is the sortOrder of the first list created, expectedNext that of a second one
    // created straight after it without a save. Each new list takes the lowest value minus 1: with
    // 7, 5 and 9 present the first gets 4 and the second 3.
    struct Case {
        const char* label;
        std::vector<std::pair<std::optional<double>, bool>> existing;  // sortOrder, saved
        bool saveFirst;
        double expected;
        double expectedNext;
    };
    const Case cases[] = {
        {"empty store", {}, false, -1, -2},
        {"lowest 5, saved", {{7, true}, {5, true}, {9, true}}, true, 4, 3},
        {"lowest 5, discarded", {{7, true}, {5, false}, {9, true}}, true, 4, 3},
        {"lowest 5, pending and unsaved", {{7, true}, {5, false}}, false, 4, 3},
        {"negative and fractional", {{-2.5, true}, {3, true}}, true, -3.5, -4.5},
        // An absent sortOrder sorts first and counts as 0, for every later list too.
        {"one list without sortOrder", {{7, true}, {std::nullopt, true}}, true, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The lists of the previous case, including the two it created, must go first. Otherwise
        // the -2 left by "empty store" would be the lowest value in the next case and 4 would
        // never come out.
        for (const auto& l : all<HolidayList>()) ctx()->deleteObject(l);
        ASSERT_TRUE(helper().saveDefaultContextToPersistentStoreAndWait());
        for (const auto& [sortOrder, saved] : c.existing) list("x", sortOrder, saved);
        // With saveFirst false the lists exist only as pending inserts, so the case passes only if
        // the look-up of the lowest value also sees unsaved objects.
        if (c.saveFirst) {
            ASSERT_TRUE(helper().saveDefaultContextToPersistentStoreAndWait());
        }

        auto created = HolidayListDAO::createList();
        ASSERT_NE(created, nullptr);
        EXPECT_EQ(created->sortOrder(), c.expected);
        // The list created just above is still unsaved here, and it must count all the same: after
        // 4 the next one gets 3. In the last case the list without a sortOrder still sorts first
        // as 0, so the result stays -1.
        EXPECT_EQ(HolidayListDAO::createList()->sortOrder(), c.expectedNext);
    }
}

TEST_F(HolidayListDAOTest, ANewListIsPendingUnnamedAndNotYetSaved) {
    // Taken before the first creation, so it is a lower bound for the creation date without
    // assuming how long the call takes.
    const auto before = std::chrono::system_clock::now();
    auto first = HolidayListDAO::createList();
    auto second = HolidayListDAO::createList(ctx());
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);

    ASSERT_TRUE(first->uuid().has_value());
    // The usual text form of a uuid: 32 hexadecimal digits and 4 hyphens make 36 characters.
    EXPECT_EQ(first->uuid()->size(), 36u);
    EXPECT_NE(first->uuid(), second->uuid());
    ASSERT_TRUE(first->creationDate().has_value());
    EXPECT_GE(*first->creationDate(), before);
    // Both dates must be exactly equal, so createList can't read the clock separately for each of
    // them without risking a failure here.
    EXPECT_EQ(first->creationDate(), first->lastEditDate());
    EXPECT_EQ(first->lastDisplayMode(), 1);
    EXPECT_EQ(first->name(), std::nullopt);
    EXPECT_EQ(first->startDate(), std::nullopt);
    EXPECT_EQ(first->iconName(), "747-tag");
    EXPECT_TRUE(first->isInserted());
    // Left to the screen that first marks it edited: until then no saved query sees it.
    EXPECT_EQ(first->shouldBeSaved(), false);
    // The list is in the context already, as isInserted shows, yet the saved queries must pass
    // over it while shouldBeSaved is false.
    EXPECT_TRUE(HolidayListDAO::fetchAllLists().empty());
    EXPECT_EQ(HolidayListDAO::findListByUuid(first->uuid()), nullptr);
}

TEST_F(HolidayListDAOTest, ListsAreCreatedInTheContextGiven) {
    auto child = helper().newChildContextOfRootSavingContext();
    HolidayListPtr created;
    // Work on the child's objects goes through performAndWait, which runs it in the child context
    // and returns when it is done. That is why created can be read right after the block.
    child->performAndWait([&] {
        // A list only the child sees counts for the order.
        child->insert<HolidayList>()->setSortOrder(3);
        created = HolidayListDAO::createList(child);
    });
    ASSERT_NE(created, nullptr);
    // The only other list in the child has 3, so the new one gets 2. The value is read inside the
    // child's block because the object belongs to that context.
    child->performAndWait([&] { EXPECT_EQ(created->sortOrder(), 2); });
    EXPECT_EQ(created->context(), child);
    EXPECT_EQ(listCount(), 0u) << "the default context sees nothing of the child's work";
}

// ---- queries of saved lists ----

TEST_F(HolidayListDAOTest, DiscardedListsAreInvisibleToEverySavedQueryButCountForTheOrder) {
    auto discarded = list("Alpen", 1, /*saved=*/false);
    // The uuid is set so that the look-up further down fails because the list is discarded, not
    // because there is no such uuid.
    discarded->setUuid("U-GONE");
    list("Meer", 2);
    ASSERT_TRUE(helper().saveDefaultContextToPersistentStoreAndWait());

    EXPECT_EQ(names(HolidayListDAO::fetchAllLists()), std::vector<std::string>{"Meer"});
    // Goes through all four sorting modes, since each mode could use a query of its own and each
    // has to leave discarded lists out.
    for (int mode = 0; mode <= 3; ++mode) {
        SettingsManager::shared().setPacklistsSortingMode(mode);
        EXPECT_EQ(names(HolidayListDAO::fetchListsInUserOrder()), std::vector<std::string>{"Meer"}) << mode;
    }
    EXPECT_TRUE(HolidayListDAO::findListByName("Alpen").empty());
    EXPECT_EQ(HolidayListDAO::findListByUuid("U-GONE"), nullptr);
    // The discarded list holds the lowest value, 1, against 2 for the visible one. A result of 2
    // would mean that discarded lists are left out of the order, and a new list could then take a
    // number already in use.
    EXPECT_EQ(HolidayListDAO::lowestSortOrder(), 1);
}

TEST_F(HolidayListDAOTest, TheFourUserOrders) {
    // name, sortOrder, start day, last-edit day
    struct Row {
        const char* name;
        double sortOrder;
        int start;
        int edit;
    };
    // The values are picked so that the four modes give four different orders. "beta" and "Alpha"
    // share sortOrder 2 to force the tie-break by name, and the mixed capitals matter in mode 1: a
    // plain byte comparison would put "Charlie" before "beta".
    for (const Row& r : {Row{"beta", 2, 5, 1}, Row{"Alpha", 2, 1, 3}, Row{"delta", 1, 9, 2}, Row{"Charlie", 3, 3, 9}}) {
        auto l = list(r.name, r.sortOrder);
        l->setStartDate(day(r.start));
        l->setLastEditDate(day(r.edit));
    }
    ASSERT_TRUE(helper().saveDefaultContextToPersistentStoreAndWait());

    const std::vector<std::vector<std::string>> expected = {
        {"delta", "Alpha", "beta", "Charlie"},  // own order, equal sortOrder by name ignoring case
        {"Alpha", "beta", "Charlie", "delta"},  // name ignoring case
        {"delta", "beta", "Charlie", "Alpha"},  // latest start first
        {"Charlie", "Alpha", "delta", "beta"},  // newest edit first
    };
    for (int mode = 0; mode <= 3; ++mode) {
        SettingsManager::shared().setPacklistsSortingMode(mode);
        EXPECT_EQ(names(HolidayListDAO::fetchListsInUserOrder()), expected[static_cast<std::size_t>(mode)])
            << "mode " << mode;
    }
    // The mode is still 3 from the loop, yet the result is the user's own order. So fetchAllLists
    // must not depend on the sorting mode.
    EXPECT_EQ(names(HolidayListDAO::fetchAllLists()), expected[0]);
}

TEST_F(HolidayListDAOTest, ListsWithoutADateGoLastInTheDateOrders) {
    // This list has the lower sortOrder and was inserted first, so neither of these can explain
    // its last place in modes 2 and 3; only the absent dates can.
    list("no dates", 1);
    auto dated = list("dated", 2);
    dated->setStartDate(day(1));
    dated->setLastEditDate(day(1));
    for (int mode : {2, 3}) {
        SettingsManager::shared().setPacklistsSortingMode(mode);
        EXPECT_EQ(names(HolidayListDAO::fetchListsInUserOrder()), (std::vector<std::string>{"dated", "no dates"}));
    }
}

TEST_F(HolidayListDAOTest, FetchListsKeepsTheGivenDescriptorsInOrder) {
    auto a = list("a", 1);
    auto b = list("b", 1);
    auto c = list("c", 2);
    a->setStartDate(day(2));
    b->setStartDate(day(1));
    c->setStartDate(day(3));
    using SD = plat::store::SortDescriptor;
    // The first descriptor sorts by sortOrder downwards, so "c" with 2 leads. "a" and "b" tie at 1
    // and the second descriptor decides: "b" starts on day 1, "a" on day 2. With the descriptors
    // swapped the result would be c, a, b or b, a, c, never this one.
    EXPECT_EQ(names(HolidayListDAO::fetchLists({SD::by("sortOrder", false), SD::by("startDate")})),
              (std::vector<std::string>{"c", "b", "a"}));
    EXPECT_EQ(names(HolidayListDAO::fetchLists({SD::by("startDate")})), (std::vector<std::string>{"b", "a", "c"}));
}

TEST_F(HolidayListDAOTest, LookUpByNameIgnoresCaseAndDiacriticsAndReturnsEveryMatch) {
    // Three spellings must match and three lists must not: a longer name, one with a leading
    // blank, and a discarded list with the exact name. The rising sortOrder values fix the order
    // in which the matches are expected.
    list("alpen", 1);
    list("ALPEN", 2);
    list("Älpen", 3);
    list("Alpenrose", 4);
    list(" Alpen", 5);
    list("Alpen", 6, /*saved=*/false);

    auto found = HolidayListDAO::findListByName("Alpen");
    EXPECT_EQ(names(found), (std::vector<std::string>{"alpen", "ALPEN", "Älpen"}));
    // The text is a value, never pattern syntax.
    EXPECT_TRUE(HolidayListDAO::findListByName("Alpen*").empty());
    // "%@" is a placeholder in predicate formats. If the name were pasted into the format instead
    // of passed as an argument, this text would change the query itself.
    EXPECT_TRUE(HolidayListDAO::findListByName("%@").empty());
    EXPECT_TRUE(HolidayListDAO::findListByName(std::nullopt).empty());
}

TEST_F(HolidayListDAOTest, LookUpByUuidIgnoresCase) {
    auto l = list("trip", 1);
    l->setUuid("0A1B2C3D-AAAA-BBBB-CCCC-DDDDEEEEFFFF");
    list("other", 2)->setUuid("list-2024");

    // The same uuid in small letters has to find the list. Only the case may differ: the bare
    // first block "0A1B2C3D", tried below, must not match as a prefix.
    auto found = HolidayListDAO::findListByUuid("0a1b2c3d-aaaa-bbbb-cccc-ddddeeeeffff");
    ASSERT_NE(found, nullptr);
    EXPECT_TRUE(found->isSameObject(*l));
    EXPECT_EQ(HolidayListDAO::findListByUuid("0A1B2C3D"), nullptr);
    EXPECT_EQ(HolidayListDAO::findListByUuid(std::nullopt), nullptr);
}

TEST_F(HolidayListDAOTest, AFailingFetchPrintsOneLineAndGivesAnEmptyResult) {
    list("trip", 5);
    // Stored with sortOrder 5 and the name "trip", so an empty list or a 0 from the calls below
    // can only come from the failing fetch, not from an empty store.
    ASSERT_TRUE(helper().saveDefaultContextToPersistentStoreAndWait());
    helper().resetForTesting();  // the default context is now unusable

    // emptyResult makes one DAO call and tells whether it gave its own kind of nothing: an empty
    // vector, a null pointer or 0. An empty printed means that no line at warn level or above may
    // appear.
    struct Case {
        const char* label;
        std::function<bool()> emptyResult;
        const char* printed;  // start of the one line
    };
    const Case cases[] = {
        {"fetchAllLists", [] { return HolidayListDAO::fetchAllLists().empty(); }, "SOMETHING WENT WRONG!\n"},
        {"fetchListsInUserOrder", [] { return HolidayListDAO::fetchListsInUserOrder().empty(); },
         "SOMETHING WENT WRONG!\n"},
        {"lowestSortOrder", [] { return HolidayListDAO::lowestSortOrder() == 0; }, "error fetching the results: "},
        {"findListByName", [] { return HolidayListDAO::findListByName("trip").empty(); },
         "error fetching the result: "},
        {"findListByUuid", [] { return HolidayListDAO::findListByUuid("U") == nullptr; },
         "error fetching the result: "},
        {"createList", [] { return HolidayListDAO::createList() == nullptr; }, ""},
        // A missing text is no error and fetches nothing.
        {"findListByName without name", [] { return HolidayListDAO::findListByName(std::nullopt).empty(); }, ""},
        {"findListByUuid without uuid", [] { return HolidayListDAO::findListByUuid(std::nullopt) == nullptr; }, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The capture starts anew for each case, so lines from the previous call can't be counted
        // for this one.
        testing_support::startLogText();
        bool empty = c.emptyResult();
        // The reports of the failure, not the store's own notes on the way.
        std::string out = testing_support::loggedText(spdlog::level::warn);
        EXPECT_TRUE(empty);
        // rfind with position 0 tests whether out starts with the expected text; the rest of the
        // line may vary. An empty expectation fits any text, so for those cases the newline count
        // below does the checking.
        EXPECT_EQ(out.rfind(c.printed, 0), 0u) << out;
        // *c.printed is the first character, which is the terminating zero for an empty string. So
        // exactly one line is expected where a text is given and none where it is empty.
        EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), *c.printed ? 1 : 0) << out;
    }
}

// ---- the inventory pseudo-list ----

TEST_F(HolidayListDAOTest, AnEmptyInventoryMakesNoPseudoList) {
    // One item is hidden and one is discarded, so the store holds items but none of them is
    // visible inventory.
    entry("hidden", true, /*hidden=*/true);
    entry("discarded", /*saved=*/false);
    EXPECT_EQ(HolidayListDAO::createInventoryList(), nullptr);
    // The null result alone would not show whether a list had been inserted and then abandoned in
    // the context; the count does.
    EXPECT_EQ(listCount(), 0u);
}

TEST_F(HolidayListDAOTest, ThePseudoListPlansEveryVisibleItemAndStaysTransient) {
    list("trip", 3);
    auto socks = entry("Socks");
    auto hat = entry("Hat");
    entry("hidden", true, /*hidden=*/true);
    entry("discarded", /*saved=*/false);
    ASSERT_TRUE(helper().saveDefaultContextToPersistentStoreAndWait());

    auto inventory = HolidayListDAO::createInventoryList();
    ASSERT_NE(inventory, nullptr);
    EXPECT_EQ(inventory->name(), "-=-!InventoryList!-=-");
    // Compared with an optional that holds false, because an unset value must fail here.
    EXPECT_EQ(inventory->shouldBeSaved(), std::optional<bool>(false)) << "explicitly transient";
    EXPECT_EQ(inventory->selectedEntriesCount(), 2u);
    EXPECT_TRUE(inventory->selectedEntriesContains(socks));
    EXPECT_TRUE(inventory->selectedEntriesContains(hat));
    EXPECT_EQ(inventory->packedEntriesCount(), 0u);
    EXPECT_TRUE(inventory->entryAmounts().empty());
    // The pseudo-list is numbered like any new list: "trip" has 3, so it gets 2.
    EXPECT_EQ(inventory->sortOrder(), 2);
    EXPECT_TRUE(inventory->isInserted());
    EXPECT_EQ(names(HolidayListDAO::fetchAllLists()), std::vector<std::string>{"trip"});

    HolidayListDAO::deleteList(inventory);
    // Only "trip" is left, though nothing was saved in between. The four items counted next
    // include the hidden and the discarded one.
    EXPECT_EQ(listCount(), 1u);
    EXPECT_EQ(all<Entry>().size(), 4u) << "the items stay";
}

// ---- deleting and discarding ----

TEST_F(HolidayListDAOTest, DeleteRemovesTheReminderThenTheListAndItsAmountRows) {
    InstalledRecordingServices services;
    auto trip = list("trip", 1);
    trip->setUuid("U-1");
    // The row ties an item to an amount in this list. It belongs to the list and must go with it,
    // while the item itself is shared inventory and must survive.
    auto row = ctx()->insert<EntryAmount>();
    auto item = entry("Socks");
    row->setEntry(item);
    trip->addEntryAmountsObject(row);
    trip->addSelectedEntriesObject(item);
    ASSERT_TRUE(helper().saveDefaultContextToPersistentStoreAndWait());

    // Starts as true so that the check further down also fails if the removal call never comes.
    bool deletedAtRemoval = true;
    // The callback runs during the recorded call, so it sees the state of the list at that very
    // moment and can prove the order of the two steps.
    services.log->setOnCall([&](const std::string&) { deletedAtRemoval = trip->isDeleted(); });
    HolidayListDAO::deleteList(trip);

    EXPECT_EQ(services.calls(), std::vector<std::string>{std::string(kRemove) + "(U-1)"});
    EXPECT_FALSE(deletedAtRemoval) << "the reminder goes while the list still exists";
    EXPECT_TRUE(trip->isDeleted());
    EXPECT_TRUE(row->isDeleted());
    EXPECT_FALSE(item->isDeleted());
    EXPECT_TRUE(ctx()->hasChanges()) << "the caller saves";
    restart();
    // deleteList left the deletes unsaved, so these counts hold only if they reached the store
    // with the restart. One item remains, the one the list had selected.
    EXPECT_EQ(listCount(), 0u);
    EXPECT_TRUE(all<EntryAmount>().empty());
    EXPECT_EQ(all<Entry>().size(), 1u);
}

TEST_F(HolidayListDAOTest, DeleteWorksInTheListsOwnContextAndLeavesOtherObjectsAlone) {
    InstalledRecordingServices services;
    auto item = entry("Socks");
    auto category = ctx()->insert<KITCategory>();
    auto noUuid = list("no uuid", 1);
    ASSERT_TRUE(helper().saveDefaultContextToPersistentStoreAndWait());

    // deleteList accepts objects of other types and null. It must leave them alone and, as the
    // check on pending changes shows, must not mark anything as changed.
    HolidayListDAO::deleteList(item);
    HolidayListDAO::deleteList(category);
    HolidayListDAO::deleteList(nullptr);
    EXPECT_FALSE(item->isDeleted());
    EXPECT_FALSE(category->isDeleted());
    EXPECT_FALSE(ctx()->hasChanges());

    auto child = helper().newChildContextOfRootSavingContext();
    child->performAndWait([&] {
        // objectInContext gives the child's own instance of the same stored list. The cast does no
        // check; it is right here because noUuid is known to be a list.
        auto inChild = std::static_pointer_cast<HolidayList>(child->objectInContext(noUuid));
        // A fatal assertion inside the lambda leaves only the lambda, but that is enough to keep
        // the next lines from using a null pointer.
        ASSERT_NE(inChild, nullptr);
        HolidayListDAO::deleteList(inChild);
        EXPECT_TRUE(inChild->isDeleted());
    });
    EXPECT_FALSE(noUuid->isDeleted()) << "not in the default context before the child saves";
    EXPECT_TRUE(services.calls().empty()) << "no uuid, no reminder to remove";
}

TEST_F(HolidayListDAOTest, DiscardSavesThenRemovesTheReminderThenTellsTheWidget) {
    InstalledRecordingServices services;
    auto trip = list("trip", 1);
    trip->setUuid("U-7");
    auto other = list("other", 2);
    ASSERT_TRUE(helper().saveDefaultContextToPersistentStoreAndWait());
    other->setName("renamed");  // pending work of the screen goes to the store with the discard

    std::vector<bool> savedAtCall;
    // Notes for each outside call whether the context had already been saved when it came. Two
    // entries of true mean that the save precedes both the removal of the reminder and the message
    // to the widget.
    services.log->setOnCall([&](const std::string&) { savedAtCall.push_back(!ctx()->hasChanges()); });
    HolidayListDAO::discardList(trip);

    EXPECT_EQ(services.calls(),
              (std::vector<std::string>{std::string(kRemove) + "(U-7)", "sendMostCurrentPacklistDates"}));
    EXPECT_EQ(savedAtCall, (std::vector<bool>{true, true}));
    EXPECT_EQ(trip->shouldBeSaved(), false);
    // Discarding only clears shouldBeSaved; the object stays in the store, which is what tells it
    // apart from deleteList.
    EXPECT_FALSE(trip->isDeleted());

    // In the store, discarded, without any further save.
    helper().resetForTesting();
    openStore();
    auto lists = all<HolidayList>();
    // Both lists are still stored, but only the one not discarded answers the saved query, under
    // the name that was pending when discardList ran.
    ASSERT_EQ(lists.size(), 2u);
    EXPECT_EQ(names(HolidayListDAO::fetchAllLists()), std::vector<std::string>{"renamed"});
}

TEST_F(HolidayListDAOTest, DiscardWithoutUuidOnlyTellsTheWidget) {
    InstalledRecordingServices services;
    auto trip = list("trip", 1);
    HolidayListDAO::discardList(trip);
    // The single recorded call belongs to "trip"; a null list must not tell the widget anything.
    HolidayListDAO::discardList(nullptr);
    EXPECT_EQ(services.calls(), std::vector<std::string>{"sendMostCurrentPacklistDates"});
}

// ---- look-up by object URI ----

TEST_F(HolidayListDAOTest, ObjectURIFindsSavedAndDiscardedListsButNotDeletedOnes) {
    auto saved = list("saved", 1);
    auto discarded = list("discarded", 2);
    auto deleted = list("deleted", 3);
    const std::string itemURI = entry("Socks")->uriRepresentation();
    ASSERT_TRUE(helper().saveDefaultContextToPersistentStoreAndWait());
    HolidayListDAO::discardList(discarded);
    // The URIs are taken as plain strings while the objects still exist, because the pointers are
    // of no use after the delete and the restart.
    const std::string savedURI = saved->uriRepresentation();
    const std::string discardedURI = discarded->uriRepresentation();
    const std::string deletedURI = deleted->uriRepresentation();
    HolidayListDAO::deleteList(deleted);
    ASSERT_TRUE(helper().saveDefaultContextToPersistentStoreAndWait());
    restart();  // the URIs that reminders and peers echo back outlive the process

    // A null expectedName stands for "nothing found". printsError separates two kinds of that: a
    // list URI whose object is gone logs an error, while text that is no URI and the URI of
    // another entity stay silent.
    struct Case {
        std::string uri;
        const char* expectedName;  // none: nothing found
        bool printsError;
    };
    const Case cases[] = {
        {savedURI, "saved", false},      {discardedURI, "discarded", false},
        {deletedURI, nullptr, true},     {itemURI, nullptr, false},  // another entity
        {savedURI + "0", nullptr, true},                             // a key never given out
        {"not a uri", nullptr, false},   {"", nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.uri);
        testing_support::startLogText();
        auto found = HolidayListDAO::findListByObjectURI(c.uri);
        std::string out = testing_support::loggedText(spdlog::level::warn);
        if (c.expectedName) {
            ASSERT_NE(found, nullptr);
            EXPECT_EQ(found->name(), c.expectedName);
            EXPECT_EQ(found->context(), ctx());
        } else {
            EXPECT_EQ(found, nullptr);
        }
        // Compares two truth values, so the check works both ways: an error line must appear where
        // one is expected and must not appear anywhere else.
        EXPECT_EQ(out.rfind("error: ", 0) == 0, c.printsError) << out;
    }
}

TEST_F(HolidayListDAOTest, ObjectURIOfAListDeletedButNotYetSavedFindsNothing) {
    auto trip = list("trip", 1);
    ASSERT_TRUE(helper().saveDefaultContextToPersistentStoreAndWait());
    const std::string uri = trip->uriRepresentation();
    HolidayListDAO::deleteList(trip);
    testing_support::startLogText();
    EXPECT_EQ(HolidayListDAO::findListByObjectURI(uri), nullptr);
    // Takes the captured text without looking at it: this test fixes the null result only, not
    // whether a line is logged.
    testing_support::loggedText();
}

}  // namespace
