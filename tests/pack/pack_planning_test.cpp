// Packing and planning through the pack screen and the shared pack operation: what one pack writes,
// saves and broadcasts, the one-time hint, the same-name question and its answers, amounts, the
// inventory's marks, the list-name row, the keyboard insets and the search bar.
#include <gtest/gtest.h>

#include <limits>

#include "model/entry_amount.h"
#include "model/kit_category.h"
#include "model/list_packing.h"
#include "model/shared_utils.h"
#include "pack/pack_row_keys.h"
#include "platform/runtime/notification_center.h"
#include "platform/text/environment.h"
#include "platform/ui/alert_controller.h"
#include "platform/ui/bars.h"
#include "platform/ui/image_view.h"
#include "platform/ui/keyboard.h"
#include "platform/ui/label.h"
#include "platform/ui/table_view.h"
#include "platform/ui/window.h"
#include "support/pack/pack_screen_fixture.h"

namespace {

using pack_test::CountingPackScreen;
using pack_test::PackScreenTest;
using plat::ui::IndexPath;
using Calls = std::vector<std::string>;

// The calls one pack or unpack makes, in this order. Tests compare the whole vector, so a missing,
// repeated or reordered call fails them just as an extra one does.
const Calls kBroadcast = {"sendPacklistChanged", "sendMostCurrentPacklistDates", "updateSpotlightIndex",
                          "updateShortcutItemsOnMainActor"};

// Shared base for the tests below. It pins the clock, records the calls made to outside services,
// and offers helpers that build planned items with an exact amount and packed count.
class PackPlanningTest : public PackScreenTest {
protected:
    // The clock is process-wide state. It is fixed here so dates written during a test don't
    // depend on when it runs, and the destructor resets it so later tests don't inherit it.
    PackPlanningTest() { plat::text::Environment::setNow(1'780'000'000); }
    ~PackPlanningTest() override { plat::text::Environment::reset(); }

    // Plans the item with an amount row of these values (no row when both are absent).
    std::shared_ptr<EntryAmount> plan(const HolidayListPtr& l, const EntryPtr& e, std::optional<std::int64_t> amount,
                                      std::optional<std::int64_t> packed, bool inPackedSet = false) {
        // Being planned, being ticked as packed and having an amount row are three separate facts.
        // The helper sets them independently, so a test can build combinations that disagree, such
        // as a ticked item with a packed count of 0.
        l->addSelectedEntriesObject(e);
        if (inPackedSet) l->addPackedEntriesObject(e);
        // An item can be planned without an amount row. The null return lets callers tell that
        // case from a row whose values are merely absent.
        if (!amount && !packed) return nullptr;
        auto row = ctx()->insert<EntryAmount>();
        row->setAmount(amount);
        row->setAmountPacked(packed);
        row->setEntry(e);
        row->setPackList(l);
        return row;
    }
    // Saved with no edit date, so that the next save shows in it.
    void cleanSlate(const HolidayListPtr& l) {
        // The date is cleared before the save, so the cleared state is itself stored and the
        // context ends with no pending changes. savedSince relies on both.
        l->setLastEditDate(std::nullopt);
        save();
    }
    // Both halves are needed. The date shows that a save happened after cleanSlate, and the clean
    // context shows that nothing was left unsaved behind it.
    static bool savedSince(const HolidayListPtr& l) { return l->lastEditDate().has_value() && !ctx()->hasChanges(); }
    // The calls made, after the queued quick-action update ran.
    Calls broadcastCalls() {
        stage.host.settle();
        return services.calls();
    }

    // Chooses an action once the alert's presentation has finished.
    bool choose(const std::string& title) {
        stage.host.advance(1);
        return stage.host.chooseAlertAction(title);
    }

    testing_support::InstalledRecordingServices services;
};

// Each case runs its steps in turn on one list and one item, so a step starts from what the
// previous one left. Result, save and broadcast are checked separately because they don't go
// together: a fourth pack of 3/3 returns true and broadcasts but saves nothing, while a second
// pack without a row returns false and still broadcasts.
TEST_F(PackPlanningTest, OnePackWritesSavesAndBroadcasts) {
    struct Step {
        bool all;
        // For a planned amount of 3 starting at 0, three single packs give 1, 2 and 3, and a
        // fourth stays at 3 instead of going past the plan.
        std::optional<std::int64_t> packed;  // afterwards; absent: no row
        // Membership can also be lost by packing. With 3/0 already ticked, the tick counts as one
        // piece and the pack adds another, giving 2 of 3, so the item leaves the packed set.
        bool inPackedSet;
        bool result;
        bool saved;
        bool broadcast;
    };
    struct Case {
        const char* name;
        std::optional<std::int64_t> amount, packed;
        bool inPackedSet;
        bool planned;
        std::vector<Step> steps;
    };
    // clang-format off
    const std::vector<Case> cases = {
        {"3/0 packed three times, then a fourth", 3, 0, false, true,
         {{false, 1, false, false, true, true},
          {false, 2, false, false, true, true},
          {false, 3, true, true, true, true},
          {false, 3, true, true, false, true}}},
        {"3/1 with all", 3, 1, false, true, {{true, 3, true, true, true, true}}},
        {"no row, twice", std::nullopt, std::nullopt, false, true,
         {{false, std::nullopt, true, true, true, true}, {false, std::nullopt, true, false, false, true}}},
        {"unplanned", 3, 0, false, false, {{false, 0, false, false, false, false}}},
        // The fully-packed test first counts one packed piece.
        {"3/0 in the packed set", 3, 0, true, true, {{false, 2, false, false, true, true}}},
        // No packed count, ticked: all three are packed, as its row shows; the pack writes the count.
        {"3/missing in the packed set", 3, std::nullopt, true, true, {{false, 3, true, true, true, true}}},
        {"3/missing outside the packed set", 3, std::nullopt, false, true, {{false, 1, false, false, true, true}}},
        // More packed than planned: one pack completes it.
        {"2/3", 2, 3, false, true, {{false, 2, true, true, true, true}}},
    };
    // clang-format on
    auto clothes = cat("Clothes", 0);
    // The counter gives each case its own list and item names, so rows and packed sets left by
    // earlier cases can't affect it.
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto l = list("Trip" + std::to_string(++n), 0);
        auto e = item("Item" + std::to_string(n), clothes);
        std::shared_ptr<EntryAmount> row;
        if (c.planned) {
            row = plan(l, e, c.amount, c.packed, c.inPackedSet);
        } else {
            // The amount row outlives the removal from the plan. The case therefore shows that the
            // pack is refused because the item is unplanned, not because it lacks a row: the count
            // stays 0, and nothing is saved or broadcast.
            row = plan(l, e, c.amount, c.packed);
            l->removeSelectedEntriesObject(e);
        }
        for (const Step& s : c.steps) {
            // Repeated before each step, so that a save seen afterwards belongs to this step and
            // not to an earlier one.
            cleanSlate(l);
            services.log->clear();
            EXPECT_EQ(packEntryInList(e, l, s.all), s.result);
            // A case without a row expects an absent value after packing too. The row pointer is
            // the one made by plan, so this also checks that the existing row is updated in place.
            EXPECT_EQ(row ? row->amountPacked() : std::nullopt, s.packed);
            EXPECT_EQ(l->packedEntriesContains(e), s.inPackedSet);
            EXPECT_EQ(savedSince(l), s.saved);
            EXPECT_EQ(broadcastCalls(), s.broadcast ? kBroadcast : Calls{});
        }
    }
}

TEST_F(PackPlanningTest, UnpackBroadcastsBeforeItsSavePackAfter) {
    auto l = list("Trip", 0);
    auto e = item("Tent", cat("Camping", 0));
    auto row = plan(l, e, 2, 2, true);
    save();
    auto screen = push(l);
    std::vector<bool> unsavedAtCall;
    // The hook samples the context at the moment of the first broadcast call. Checking afterwards
    // would not reveal the order, since both operations end with everything saved.
    services.log->setOnCall([&](const std::string& call) {
        if (call == "sendPacklistChanged") unsavedAtCall.push_back(ctx()->hasChanges());
    });
    // Opening the screen may have logged calls of its own, so the log is emptied right before the
    // operation under test. The hook stays installed across clear, as the second sample further
    // down depends on it.
    services.log->clear();
    screen->unpackEntry(e);
    // Unpacking drops the whole count, from 2 straight to 0, rather than taking off one piece.
    EXPECT_EQ(row->amountPacked(), 0);
    EXPECT_FALSE(l->packedEntriesContains(e));
    EXPECT_FALSE(ctx()->hasChanges());  // saved after the broadcast
    EXPECT_EQ(broadcastCalls(), kBroadcast);

    services.log->clear();
    screen->packEntryFromCell(e, *screen->tableView(), {1, 1}, false);
    EXPECT_EQ(row->amountPacked(), 1);
    EXPECT_EQ(broadcastCalls(), kBroadcast);
    // The first sample comes from the unpack, which still had unsaved changes when it broadcast.
    // The second comes from the pack, which had already saved.
    EXPECT_EQ(unsavedAtCall, (std::vector<bool>{true, false}));
    // The hook captures a local vector by reference, while the recording services belong to the
    // fixture and live longer. It must be removed before the vector goes out of scope.
    services.log->setOnCall(nullptr);

    // A list deleted meanwhile (another window, a merge): nothing happens.
    ctx()->deleteObject(l);
    save();
    services.log->clear();
    // The screen still refers to the deleted list. Unpacking, packing from a cell, planning and
    // the shared pack function each have to notice this themselves, so each is called.
    screen->unpackEntry(e);
    screen->packEntryFromCell(e, *screen->tableView(), {1, 1}, true);
    EXPECT_FALSE(screen->planEntry(e));
    EXPECT_FALSE(packEntryInList(e, l, false));
    EXPECT_TRUE(broadcastCalls().empty());
}

TEST_F(PackPlanningTest, TheFullyPackedHintShowsOncePerInstallation) {
    auto clothes = cat("Clothes", 0);
    auto l = list("Trip", 0);
    auto a = item("A", clothes), b = item("B", clothes), c = item("C", clothes), d = item("D", clothes);
    // Item a needs two pieces and the others one, so a single pack leaves a incomplete but
    // completes any of the rest.
    plan(l, a, 2, 0);
    plan(l, b, 1, 0);
    plan(l, c, 1, 0);
    plan(l, d, 1, 0);
    save();
    auto screen = push(l);
    auto& defaults = plat::rt::UserDefaults::standard();

    screen->packEntryFromCell(a, *screen->tableView(), {1, 1}, false);  // 1 of 2: no hint yet
    stage.host.settle();
    EXPECT_FALSE(stage.host.visibleAlert());
    EXPECT_FALSE(defaults.boolForKey("KITItemFullyPackedInfoShown"));

    // Completing an item is what triggers the hint: b needs one piece and gets it here.
    screen->packEntryFromCell(b, *screen->tableView(), {1, 2}, false);
    stage.host.settle();
    auto hint = stage.host.visibleAlert();
    ASSERT_TRUE(hint);
    EXPECT_EQ(hint->alertTitle(), localizedString("TXT_HINT"));
    EXPECT_EQ(hint->message(), localizedString("TXT_ITEM_FULLY_PACKED_INFO"));
    // The flag is already set while the hint is on screen, before OK is chosen.
    EXPECT_TRUE(defaults.boolForKey("KITItemFullyPackedInfoShown"));
    ASSERT_TRUE(choose(localizedString("TXT_OK")));
    stage.host.settle();

    screen->packEntryFromCell(c, *screen->tableView(), {1, 3}, false);
    // Time is advanced so that a hint would have had the chance to appear; without it, finding no
    // alert would prove little.
    stage.host.advance(1);
    EXPECT_FALSE(stage.host.visibleAlert());
    pop();
    // A new screen has no memory of the hint, so its absence here shows that the stored default
    // decides. This pack also takes the route that packs all pieces at once.
    auto again = push(l);
    again->packEntryFromCell(d, *again->tableView(), {1, 4}, true);
    stage.host.advance(1);
    EXPECT_FALSE(stage.host.visibleAlert());
    // Confirms that d really became fully packed, so the missing hint is not just the result of a
    // pack that did nothing.
    EXPECT_TRUE(l->packedEntriesContains(d));
}

// Starts with two items named Socks in different categories: the one in Clothes is planned with
// one piece, the one in Beach is not. Planning the second is what raises the question.
class SameNameTest : public PackPlanningTest {
protected:
    SameNameTest() {
        first = cat("Clothes", 0);
        second = cat("Beach", 1);
        l = list("Trip", 1);
        planned = item("Socks", first);
        twin = item("Socks", second);
        plan(l, planned, 1, 0);
        // Saved before the screen opens, so the tests can read any later pending change as the
        // work of the operation they check.
        save();
        screen = push(l);
    }
    KITCategoryPtr first, second;
    HolidayListPtr l;
    EntryPtr planned, twin;
    std::shared_ptr<CountingPackScreen> screen;
};

TEST_F(SameNameTest, TheQuestionNamesItemAndCategoryAndNoChangesNothing) {
    // Planning the twin and then taking it out leaves a stale 5/3 row behind. Its unchanged amount
    // later shows that answering No doesn't touch even leftovers.
    auto old = plan(l, twin, 5, 3);
    l->removeSelectedEntriesObject(twin);
    save();
    services.log->clear();
    // False means that the item was not planned by this call. Whether it gets planned is decided
    // later, by the answer to the question.
    EXPECT_FALSE(screen->planEntry(twin));
    auto question = stage.host.visibleAlert();
    ASSERT_TRUE(question);
    EXPECT_EQ(question->alertTitle(), localizedString("TXT_INFO"));
    EXPECT_EQ(question->message(), localizedFormat("TXT_ADD_DUPLICATE_ENTRIES", {"Socks", "Clothes"}));
    EXPECT_FALSE(l->selectedEntriesContains(twin));
    ASSERT_TRUE(choose(localizedString("TXT_NO")));
    stage.host.advance(1);
    EXPECT_FALSE(l->selectedEntriesContains(twin));
    EXPECT_EQ(old->amount(), 5);
    EXPECT_FALSE(ctx()->hasChanges());
    EXPECT_TRUE(broadcastCalls().empty());
}

TEST_F(SameNameTest, YesPlansOnePieceSavesBroadcastsAndOpensTheGroup) {
    auto old = plan(l, twin, 5, 3);  // an old row, left from earlier planning
    l->removeSelectedEntriesObject(twin);
    save();
    // Starts with just the list header open, so the later check shows that the new item's group
    // replaces it instead of being added to it.
    fieldsOf(*screen).expandedGroups = {Group::listHeaderMarker()};
    services.log->clear();
    EXPECT_FALSE(screen->planEntry(twin));
    ASSERT_TRUE(choose(localizedString("TXT_YES")));
    EXPECT_TRUE(l->selectedEntriesContains(twin));
    // The leftover row is reused but reset: 5 planned and 3 packed become 1 and 0, so old amounts
    // don't come back with the item.
    EXPECT_EQ(old->amount(), 1);
    EXPECT_EQ(old->amountPacked(), 0);
    EXPECT_FALSE(ctx()->hasChanges());
    EXPECT_EQ(broadcastCalls(), kBroadcast);
    EXPECT_EQ(screen->state().expandedGroups(), GroupSet{Group(second)});
    // Its section shows its rows now.
    EXPECT_GT(screen->tableView()->numberOfRows(2), 1);
}

TEST_F(SameNameTest, WhichNamesAskAndWhichCategoriesAreSkipped) {
    struct Case {
        const char* plannedName;  // "" for none
        const char* newName;
        bool asks;
    };
    const std::vector<Case> cases = {
        {"Socks", "Socks", true},
        {"Socks", "socks", false},          // case counts
        {"Caf\u00e9", "Cafe\u0301", true},  // canonically equivalent
        {"", "", true},                     // two nameless items
        {"Socks", "", false},
    };
    // The cases share one list. Each renames the planned item and tries a new one against it, then
    // takes that item out again so that it can't match a name in the next case.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.plannedName) + " / " + c.newName);
        planned->setEnglishName(*c.plannedName ? std::optional<std::string>(c.plannedName) : std::nullopt);
        auto fresh = item(c.newName, second);
        // An empty string and no name are different values. The name is removed outright so that
        // both sides of the nameless case are built the same way.
        if (!*c.newName) fresh->setEnglishName(std::nullopt);
        save();
        // planEntry returns true exactly when it plans at once, so its result and the presence of
        // the question must be opposites in each case.
        EXPECT_EQ(screen->planEntry(fresh), !c.asks);
        EXPECT_EQ(bool(stage.host.visibleAlert()), c.asks);
        if (c.asks) {
            ASSERT_TRUE(choose(localizedString("TXT_NO")));
        }
        // Lets the dismissal finish, so an alert still on its way out isn't taken for a question
        // of the next case.
        stage.host.advance(1);
        l->removeSelectedEntriesObject(fresh);
    }
    planned->setEnglishName("Socks");

    // The planned twin sits in a category marked duplicated: that category is skipped.
    first->setDuplicated(true);
    save();
    EXPECT_TRUE(screen->planEntry(twin));
    EXPECT_FALSE(stage.host.visibleAlert());
    // Both the plan and the mark are undone, so the next check depends on the item's own category
    // alone.
    l->removeSelectedEntriesObject(twin);
    first->setDuplicated(false);
    // The item's own category is marked: no question, planned with one piece.
    second->setDuplicated(true);
    save();
    EXPECT_TRUE(screen->planEntry(twin));
    EXPECT_FALSE(stage.host.visibleAlert());
    // The twin has no earlier row in this test, so planning it had to create one: one piece, none
    // packed, and a non-empty identifier.
    auto row = KITSharedUtils::amountRowOf(twin, l);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->amount(), 1);
    EXPECT_EQ(row->amountPacked(), 0);
    EXPECT_FALSE(row->uuid().value_or("").empty());
}

TEST_F(SameNameTest, QuestionsOfOneLoopAreEachShown) {
    auto shirt = item("Shirt", first), shirtTwin = item("Shirt", second);
    plan(l, shirt, 1, 0);
    save();
    // Both items are planned before any answer is given, so the second question arises while the
    // first is still waiting. It must be kept for later, not dropped.
    for (const auto& e : {twin, shirtTwin}) EXPECT_FALSE(screen->planEntry(e));
    auto question = stage.host.visibleAlert();
    ASSERT_TRUE(question);
    EXPECT_EQ(question->message(), localizedFormat("TXT_ADD_DUPLICATE_ENTRIES", {"Socks", "Clothes"}));
    ASSERT_TRUE(choose(localizedString("TXT_NO")));
    // The second question can appear only after the first has been dismissed, which takes time on
    // the simulated host.
    stage.host.advance(1);
    question = stage.host.visibleAlert();
    ASSERT_TRUE(question);
    EXPECT_EQ(question->message(), localizedFormat("TXT_ADD_DUPLICATE_ENTRIES", {"Shirt", "Clothes"}));
    ASSERT_TRUE(choose(localizedString("TXT_YES")));
    stage.host.advance(1);
    EXPECT_FALSE(stage.host.visibleAlert());
    // The answers differ on purpose: No for Socks and Yes for Shirt show that each answer applies
    // to the item its own question named.
    EXPECT_FALSE(l->selectedEntriesContains(twin));
    EXPECT_TRUE(l->selectedEntriesContains(shirtTwin));
}

TEST_F(PackPlanningTest, AmountsAndPlanModeTaps) {
    auto clothes = cat("Clothes", 0);
    auto l = list("Trip", 1);
    auto noRow = item("A", clothes), two = item("B", clothes), top = item("C", clothes), five = item("D", clothes);
    l->addSelectedEntriesObject(noRow);
    auto twoRow = plan(l, two, 2, 0);
    // The largest value the amount can hold. Increasing it must leave it as it is, because adding
    // one would overflow a signed integer.
    auto topRow = plan(l, top, std::numeric_limits<std::int64_t>::max(), 0);
    auto fiveRow = plan(l, five, 5, 4, true);
    save();
    auto screen = push(l);

    // Without a row there is no amount to add to, so the first increase creates the row with 1
    // rather than 2.
    screen->increaseEntryAmount(noRow);
    auto made = KITSharedUtils::amountRowOf(noRow, l);
    ASSERT_TRUE(made);
    EXPECT_EQ(made->amount(), 1);
    screen->increaseEntryAmount(two);
    EXPECT_EQ(twoRow->amount(), 3);
    screen->increaseEntryAmount(top);
    EXPECT_EQ(topRow->amount(), std::numeric_limits<std::int64_t>::max());

    // An amount of 0 is raised to 1: setting an amount doesn't go below one piece and doesn't
    // remove the item from the plan.
    screen->setEntryAmount(two, 0);
    EXPECT_EQ(twoRow->amount(), 1);
    // Four pieces are packed when the amount drops from 5 to 2. The packed count goes to 0; it
    // isn't cut down to 2.
    screen->setEntryAmount(five, 2);
    EXPECT_EQ(fiveRow->amount(), 2);
    EXPECT_EQ(fiveRow->amountPacked(), 0);
    EXPECT_TRUE(l->packedEntriesContains(five));  // left alone
    // Raising the amount again doesn't restore the earlier packed count of 4.
    screen->setEntryAmount(five, 7);
    EXPECT_EQ(fiveRow->amountPacked(), 0);

    // A plan-mode tap: one more of a planned item, one piece of an unplanned one; saved and broadcast.
    twoRow->setAmount(2);
    auto fresh = item("E", clothes);
    save();
    services.log->clear();
    // The same call does two different things depending on the plan. This item is planned, so its
    // amount goes from 2 to 3; the unplanned one below is added with one piece.
    screen->planEntryOrIncreaseAmount(two, *screen->tableView(), {1, 1});
    EXPECT_EQ(twoRow->amount(), 3);
    EXPECT_FALSE(ctx()->hasChanges());
    EXPECT_EQ(broadcastCalls(), kBroadcast);
    services.log->clear();
    screen->planEntryOrIncreaseAmount(fresh, *screen->tableView(), {1, 5});
    EXPECT_TRUE(l->selectedEntriesContains(fresh));
    EXPECT_EQ(KITSharedUtils::amountRowOf(fresh, l)->amount(), 1);
    EXPECT_FALSE(ctx()->hasChanges());
    EXPECT_EQ(broadcastCalls(), kBroadcast);
}

TEST_F(PackPlanningTest, MarkingAnInventoryItemTwiceUnmarksIt) {
    auto clothes = cat("Clothes", 0);
    auto a = item("A", clothes), b = item("B", clothes);
    save();
    // Without a list the screen shows the inventory, where items can be marked.
    auto screen = push(nullptr);
    screen->toggleMultiSelectItem(a);
    screen->toggleMultiSelectItem(b);
    EXPECT_EQ(screen->navigationItem()->title(), localizedFormat("TXT_ITEMS_SELECTED_FORMATTER", {2}));
    screen->toggleMultiSelectItem(a);
    EXPECT_EQ(screen->state().multiSelectItems(), std::vector<EntryPtr>{b});
    screen->toggleMultiSelectItem(b);
    // With the last mark gone the title returns to the plain inventory title instead of counting
    // zero items.
    EXPECT_EQ(screen->navigationItem()->title(), localizedString("TXT_INVENTORY_LIST"));
}

class NameRowTest : public PackPlanningTest {
protected:
    // Looks through the rows of the first section by cell type, so tests don't depend on the row's
    // position. The layout pass comes first because cells may not exist until then. Returns null
    // if no such cell is found.
    std::shared_ptr<KITPacklistNameInputTableViewCell> nameCell(KITPackViewController& screen) {
        auto table = screen.tableView();
        table->layoutIfNeeded();
        for (int row = 0; row < table->numberOfRows(0); ++row)
            if (auto cell = std::dynamic_pointer_cast<KITPacklistNameInputTableViewCell>(table->cellForRow({0, row})))
                return cell;
        return nullptr;
    }
};

TEST_F(NameRowTest, TypingANameSavesItAndKeepsTheKeyboardAcrossReloads) {
    auto l = list("", 1);
    // The name is removed rather than left empty, so the field has to show an empty text and its
    // placeholder for a list that has no name at all.
    l->setName(std::nullopt);
    save();
    auto screen = push(l);
    auto cell = nameCell(*screen);
    ASSERT_TRUE(cell);
    auto field = cell->inputTextField();
    EXPECT_EQ(field->text(), "");
    ASSERT_TRUE(field->attributedPlaceholder());
    EXPECT_EQ(field->attributedPlaceholder()->string(), localizedString("TXT_PACKLIST_NAME"));
    EXPECT_EQ(screen->state().packlistNameTextField.lock(), field);
    EXPECT_TRUE(cell->infoImageView()->image());  // the row's pin, drawn as a template
    EXPECT_EQ(cell->textLabel()->text(), "");

    services.log->clear();
    ASSERT_TRUE(stage.host.typeText(field, "Sum"));
    // Reloads in the middle of typing, before the name has been stored, so the text can't be
    // recovered from the list.
    screen->reloadTableData();
    stage.host.settle();
    // The cell is looked up again because a reload may put a different one in its place; the old
    // pointer could refer to a cell no longer in the table.
    cell = nameCell(*screen);
    ASSERT_TRUE(cell);
    EXPECT_TRUE(cell->inputTextField()->isFirstResponder());
    EXPECT_EQ(cell->inputTextField()->text(), "Sum");  // what was typed stays
    ASSERT_TRUE(stage.host.typeText(cell->inputTextField(), "mer %@ %d"));
    field = cell->inputTextField();
    // Return keeps the keyboard while the screen holds it; ending the editing stores the name.
    field->disableResignTextFieldResponder = false;
    ASSERT_TRUE(field->resignFirstResponder());
    EXPECT_EQ(l->name(), "Summer %@ %d");  // stored as typed, never a format
    EXPECT_FALSE(ctx()->hasChanges());
    // Renaming sends its own message first, followed by the four usual calls, five in all.
    Calls expected = {"sendPacklistsChanged"};
    expected.insert(expected.end(), kBroadcast.begin(), kBroadcast.end());
    EXPECT_EQ(broadcastCalls(), expected);

    // Once the screen is gone only the lists-changed message goes out.
    std::weak_ptr<KITPackViewController> gone;
    {
        auto other = plat::ui::make<CountingPackScreen>();
        // The screen's last strong reference ends with this block, so the weak pointer has expired
        // by the time it is used below.
        gone = other;
    }
    services.log->clear();
    KITPackViewController::packlistNameChanged(gone, "Winter");
    EXPECT_EQ(broadcastCalls(), Calls{"sendPacklistsChanged"});
    // The name passed for the vanished screen must not end up in another list.
    EXPECT_EQ(l->name(), "Summer %@ %d");
}

TEST_F(PackPlanningTest, KeyboardInsets) {
    auto screen = push(list("Trip", 0));
    auto table = screen->tableView();
    const auto before = table->contentInset();
    const double toolbar = navigation->toolbar()->frame().height();
    auto& center = plat::rt::NotificationCenter::defaultCenter();
    // Without an end frame the keyboard's height is unknown, so the insets have to stay as they
    // were.
    center.post(plat::ui::keyboard::kWillShowNotification, nullptr, {});  // no end frame: unchanged
    EXPECT_EQ(table->contentInset().bottom, before.bottom);
    center.post(plat::ui::keyboard::kWillShowNotification, nullptr,
                {{plat::ui::keyboard::kFrameEndUserInfoKey, plat::ui::Rect{0, 0, 844, 300}}});
    // The toolbar's height is taken off the keyboard's 300, so the table is inset by just the
    // remainder. The scroll indicators get the same value and the top inset stays the same.
    EXPECT_DOUBLE_EQ(table->contentInset().bottom, 300 - toolbar);
    EXPECT_DOUBLE_EQ(table->scrollIndicatorInsets().bottom, 300 - toolbar);
    EXPECT_DOUBLE_EQ(table->contentInset().top, before.top);
    center.post(plat::ui::keyboard::kWillHideNotification, nullptr, {});
    EXPECT_EQ(table->contentInset().bottom, screen->state().defaultInsets.bottom);
}

TEST_F(PackPlanningTest, EachSearchKeystrokeReloadsOnItsOwnAndTheSearchKeyTakesTheKeyboardAway) {
    auto screen = push(list("Trip", 0));
    auto field = screen->fakeTextField();
    auto bar = screen->searchBar();
    // The hidden field brings the keyboard; the search bar above it takes the typing.
    ASSERT_TRUE(field->becomeFirstResponder());
    EXPECT_TRUE(bar->searchTextField()->isFirstResponder() || bar->isFirstResponder());
    EXPECT_TRUE(bar->showsCancelButton());
    stage.host.settle();

    // Counted after settling, so reloads caused by opening the screen or by the focus change are
    // not mistaken for reloads caused by typing.
    const int before = screen->reloads;
    ASSERT_TRUE(stage.host.typeText(bar->searchTextField(), "a"));
    stage.host.advance(0.03);
    ASSERT_TRUE(stage.host.typeText(bar->searchTextField(), "b"));
    stage.host.advance(0.03);
    ASSERT_TRUE(stage.host.typeText(bar->searchTextField(), "c"));
    EXPECT_EQ(screen->state().searchString(), "abc");
    // The search text is up to date at once, but 0.06 s after the first key no reload has run yet.
    EXPECT_EQ(screen->reloads, before);
    // The keys fall at 0, 0.03 and 0.06 s, and each reload follows its own key by 0.1 s, at 0.10,
    // 0.13 and 0.16 s. A later key therefore doesn't cancel an earlier reload. The tiny extra step
    // keeps rounding from leaving the clock just short of 0.1.
    stage.host.advance(0.04 + 1e-6);  // 0.1 s after the first
    EXPECT_EQ(screen->reloads, before + 1);
    stage.host.advance(0.03);
    EXPECT_EQ(screen->reloads, before + 2);
    stage.host.advance(0.03);
    EXPECT_EQ(screen->reloads, before + 3);

    screen->finishSearchEditing();
    stage.host.settle();
    // Ending the search adds one reload of its own to the three from typing.
    EXPECT_EQ(screen->reloads, before + 4);
    EXPECT_FALSE(field->isFirstResponder());
    EXPECT_FALSE(bar->isEditing());
    EXPECT_FALSE(bar->showsCancelButton());
    EXPECT_FALSE(field->inputAccessoryView());
    // The flag must be off again once the keyboard is gone, and no view in the window may keep the
    // focus.
    EXPECT_FALSE(screen->state().removeKeyboardProcedureActive);
    EXPECT_FALSE(stage.host.keyWindow()->firstResponder());
    // The next search brings the bar back.
    ASSERT_TRUE(field->becomeFirstResponder());
    // Ending the search took the accessory view off the hidden field, so focusing it again has to
    // attach the top view anew.
    EXPECT_EQ(field->inputAccessoryView(), screen->topView());
}

}  // namespace
