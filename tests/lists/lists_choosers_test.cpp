// The choosers that the new-list menu opens: the copy chooser hands the tapped list to its delegate;
// the merge screen marks lists in the order tapped and merges them into a new list.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "lists/copy_existing_list_view_controller.h"
#include "lists/merge_lists_view_controller.h"
#include "model/holiday_list_dao.h"
#include "platform/runtime/notification_center.h"
#include "platform/ui/bar_items.h"
#include "platform/ui/image.h"
#include "platform/ui/image_view.h"
#include "support/lists/lists_fixture.h"

namespace liststest {
namespace {

using Calls = std::vector<std::string>;
// The announcements that follow one copy or merge, in order. Comparing the whole log with this
// also catches a second round of them.
const Calls kAnnounced = {"sendPacklistsChanged", "sendMostCurrentPacklistDates", "updateSpotlightIndex",
                          "updateShortcutItemsOnMainActor"};

// Keeps the lists in the order they were handed over, so repeated taps can be checked one by one.
struct RecordingCopyDelegate : KITCopyExistingListViewControllerDelegate {
    void copyExistingListViewControllerDidChooseList(const HolidayListPtr& list) override { chosen.push_back(list); }
    std::vector<HolidayListPtr> chosen;
};

// Keeps each merged list, so a test can check both that there was exactly one and what it holds.
struct RecordingMergeDelegate : KITMergeListsViewControllerDelegate {
    void mergeListsViewControllerDidMergeLists(const HolidayListPtr& list) override { merged.push_back(list); }
    std::vector<HolidayListPtr> merged;
};

// --- Copy chooser ---

TEST_F(ListsScreenTest, TheCopyChooserHandsTheTappedListOverOncePerTap) {
    auto a = list("A");
    auto b = list("B");
    save();
    auto screen = show<KITCopyExistingListViewController>();
    EXPECT_EQ(screen->navigationItem()->title(), "Copy a list");
    auto delegate = std::make_shared<RecordingCopyDelegate>();
    screen->listCopyDelegate = delegate;
    // Showing the screen may have logged calls of its own; clearing here leaves those caused by
    // the taps.
    services.log->clear();

    ASSERT_TRUE(stage.host.tapRow(screen->tableView(), {0, 1}));
    stage.host.advance(1);
    // Row 1 is B, since the rows follow the order in which the lists were made.
    EXPECT_EQ(delegate->chosen, std::vector<HolidayListPtr>{b});
    ASSERT_TRUE(stage.host.tapRow(screen->tableView(), {0, 0}));
    stage.host.advance(1);
    EXPECT_EQ(delegate->chosen, (std::vector<HolidayListPtr>{b, a}));
    // It only chooses: nothing opened, copied, saved or announced.
    EXPECT_EQ(navigation->viewControllers().size(), 1u);
    EXPECT_EQ(HolidayListDAO::fetchAllLists().size(), 2u);
    EXPECT_EQ(services.calls(), Calls{});
    // The row is deselected again after the tap, so the same list could be tapped once more.
    EXPECT_FALSE(screen->tableView()->indexPathForSelectedRow());
}

// Both ways out, choosing and cancelling, go through the delegate. Without one neither may fail,
// and neither changes the lists or the navigation.
TEST_F(ListsScreenTest, WithoutDelegateTheCopyChooserDoesNothing) {
    list("A");
    save();
    auto screen = show<KITCopyExistingListViewController>();
    ASSERT_TRUE(stage.host.tapRow(screen->tableView(), {0, 0}));
    screen->onCancel();
    stage.host.advance(1);
    EXPECT_EQ(navigation->viewControllers().size(), 1u);
    EXPECT_EQ(HolidayListDAO::fetchAllLists().size(), 1u);
}

// --- Merge screen ---

class MergeTest : public ListsScreenTest {
protected:
    // The lists are built so that the parts of a merge can be told apart. Shirt is in both A and
    // B, Towel is selected in C without an amount, the icons of A and B differ, and B has amounts
    // other than 1 and a packed item, which a plain copy would carry over.
    void SetUp() override {
        auto clothes = category("Clothes");
        socks = item("Socks", clothes);
        shirt = item("Shirt", clothes);
        hat = item("Hat", clothes);
        towel = item("Towel", clothes);
        a = list("A");
        b = list("B");
        c = list("C");
        b->setIconName("747-tag");
        a->setIconName("other");
        plan(b, socks, 3, 2);
        b->addPackedEntriesObject(socks);
        plan(b, shirt, 2);
        plan(a, shirt, 5);
        plan(a, hat, 1);
        c->addSelectedEntriesObject(towel);
        // Saved before the screen is made, so that it starts with the three lists in rows 0 to 2.
        save();
        screen = show<KITMergeListsViewController>();
        delegate = std::make_shared<RecordingMergeDelegate>();
        screen->listMergeDelegate = delegate;
    }
    // Toggles the mark of a row. It lets queued work run but does not advance the clock, so
    // delayed effects such as the checkmark need a separate advance.
    void tap(int row) {
        ASSERT_TRUE(stage.host.tapRow(screen->tableView(), {0, row}));
        stage.host.settle();
    }

    EntryPtr socks, shirt, hat, towel;
    HolidayListPtr a, b, c;
    std::shared_ptr<KITMergeListsViewController> screen;
    std::shared_ptr<RecordingMergeDelegate> delegate;
};

// The first list marked is the base: the merged list takes B's icon and amount rows and gains the
// items of A and C. The marks are kept in tapping order, not in row order.
TEST_F(MergeTest, MarkingBThenAThenCMergesIntoACopyOfBWithTheOthersItems) {
    // A list named like the merged one already exists: the new one gets the same name.
    list("Merged list");
    save();
    // Brings the list just added into the table; the rows of A, B and C keep their places.
    screen->reloadTableData();
    tap(1);
    tap(0);
    tap(2);
    EXPECT_EQ(screen->markedLists, (std::vector<HolidayListPtr>{b, a, c}));
    services.log->clear();
    screen->mergeMarkedLists();

    ASSERT_EQ(delegate->merged.size(), 1u);
    auto merged = delegate->merged.front();
    EXPECT_EQ(merged->name(), "Merged list");
    EXPECT_EQ(merged->iconName(), "747-tag");
    // The set checks which items are there and the count after it that none is there twice: Shirt
    // comes from both B and A but is planned once.
    std::set<std::string> planned;
    for (const auto& e : merged->selectedEntries()) planned.insert(e->englishName().value_or(""));
    EXPECT_EQ(planned, (std::set<std::string>{"Hat", "Shirt", "Socks", "Towel"}));
    EXPECT_EQ(merged->selectedEntries().size(), 4u);
    std::set<std::string> amounts;
    for (const auto& row : merged->entryAmounts()) {
        // Amounts are reset, not copied or added up. Shirt was planned 2 times in B and 5 times in
        // A, and ends up with 1.
        EXPECT_EQ(row->amount(), 1);
        EXPECT_EQ(row->amountPacked().value_or(0), 0);
        amounts.insert(row->entry()->englishName().value_or(""));
    }
    // Just the base's items have amount rows. Hat had one in A, but it does not come along.
    EXPECT_EQ(amounts, (std::set<std::string>{"Shirt", "Socks"}));
    EXPECT_EQ(merged->packedEntriesCount(), 0u);
    // The new list goes to the front of the user's order.
    EXPECT_EQ(HolidayListDAO::fetchListsInUserOrder().front(), merged);
    EXPECT_FALSE(ctx()->hasChanges());
    // The announcements are compared after queued work has run.
    stage.host.settle();
    EXPECT_EQ(services.calls(), kAnnounced);
    // The marked lists stay as they were.
    EXPECT_EQ(c->selectedEntries().size(), 1u);
    EXPECT_EQ(a->selectedEntries().size(), 2u);
}

// Two limits are at work: from one mark on the sheet can't be swiped away, and from two on the
// button is enabled. The title follows the number of marks, also at 0 and 1.
TEST_F(MergeTest, TheButtonCountsTheMarksAndTheSheetHoldsWhileSomethingIsMarked) {
    EXPECT_EQ(screen->mergeItem->title(), "Merge 0 lists");
    EXPECT_FALSE(screen->mergeItem->isEnabled());
    EXPECT_FALSE(screen->isModalInPresentation());
    EXPECT_EQ(screen->toolbarItems(), (std::vector<std::shared_ptr<plat::ui::BarButtonItem>>{
                                          screen->flexItemLeft, screen->mergeItem, screen->flexItemRight}));
    tap(0);
    EXPECT_EQ(screen->mergeItem->title(), "Merge 1 lists");
    EXPECT_FALSE(screen->mergeItem->isEnabled());
    EXPECT_TRUE(screen->isModalInPresentation());
    // One mark merges nothing.
    screen->mergeMarkedLists();
    EXPECT_TRUE(delegate->merged.empty());
    EXPECT_EQ(HolidayListDAO::fetchAllLists().size(), 3u);

    tap(1);
    EXPECT_EQ(screen->mergeItem->title(), "Merge 2 lists");
    EXPECT_TRUE(screen->mergeItem->isEnabled());
    // The title changes on the same button object, which stays in the middle of the toolbar.
    EXPECT_EQ(screen->toolbarItems()[1], screen->mergeItem);
    tap(2);
    // Unmarking keeps the order of the others.
    tap(1);
    // The marks were made as A, B, C; taking B out leaves A and C in that order.
    EXPECT_EQ(screen->markedLists, (std::vector<HolidayListPtr>{a, c}));
    tap(0);
    tap(2);
    EXPECT_TRUE(screen->markedLists.empty());
    EXPECT_FALSE(screen->isModalInPresentation());
    // Taps never open a list.
    EXPECT_EQ(navigation->viewControllers().size(), 1u);
}

// Marks have to follow the store. After the merge notice a deleted list is gone from the marks,
// the title and the rows, and the next marked list becomes the base.
TEST_F(MergeTest, AMarkedListThatAMergeDeletedIsNeitherShownNorMerged) {
    tap(1);  // B, the base of the merge
    tap(0);
    tap(2);
    ctx()->deleteObject(b);
    save();
    plat::rt::NotificationCenter::defaultCenter().post(KITCoreDataHelperMergeFinishedNotification);
    // The screen reacts to the notice in queued work, so this has to run before the marks are
    // read.
    stage.host.settle();
    EXPECT_EQ(screen->markedLists, (std::vector<HolidayListPtr>{a, c}));
    EXPECT_EQ(screen->mergeItem->title(), "Merge 2 lists");
    // B's row is gone as well: of the three lists two remain.
    EXPECT_EQ(screen->tableView()->numberOfRows(0), 2);
    screen->mergeMarkedLists();
    ASSERT_EQ(delegate->merged.size(), 1u);
    EXPECT_EQ(delegate->merged.front()->iconName(), "other") << "a copy of A, the first marked list left";
    // With every marked list deleted the sheet may be swiped away again.
    ctx()->deleteObject(a);
    ctx()->deleteObject(c);
    save();
    plat::rt::NotificationCenter::defaultCenter().post(KITCoreDataHelperMergeFinishedNotification);
    stage.host.settle();
    EXPECT_TRUE(screen->markedLists.empty());
    EXPECT_FALSE(screen->isModalInPresentation());
}

TEST_F(MergeTest, MarkedRowsShowACheckmarkAfterTheDelay) {
    tap(1);
    // Fetches the cell anew at each call, so a row that was reloaded in between is still read
    // correctly.
    auto image = [&](int row) { return cellAt(*screen, row)->accessoryIconImageView()->image(); };
    stage.host.advance(0.31);
    EXPECT_TRUE(image(1));
    EXPECT_FALSE(image(0));
    tap(1);
    stage.host.advance(0.31);
    EXPECT_FALSE(image(1));
}

// The delegate is told about the merge but is not needed for it: the three lists become four and
// the new one is saved.
TEST_F(MergeTest, WithoutDelegateTheListIsStillMade) {
    screen->listMergeDelegate.reset();
    tap(0);
    tap(1);
    screen->mergeMarkedLists();
    EXPECT_EQ(HolidayListDAO::fetchAllLists().size(), 4u);
    EXPECT_FALSE(ctx()->hasChanges());
    screen->onCancel();
    stage.host.advance(1);
    // Without a delegate nobody closes the screen, so it is still on top after the cancel.
    EXPECT_EQ(top(), screen);
}

// --- The overview's new-list menu and its answers ---

std::vector<std::string> menuTitles(uitest::Stage& stage) {
    std::vector<std::string> titles;
    if (auto sheet = stage.host.visibleAlert())
        for (const auto& a : sheet->actions()) titles.push_back(a->title().value_or(""));
    return titles;
}

// The row of expected titles is picked by the number of lists: copying needs at least one, merging
// at least two. The lists add up over the passes, so the last pass has two.
TEST_F(ListsScreenTest, TheMenuOffersCopyingFromOneListAndMergingFromTwo) {
    const std::vector<std::vector<std::string>> expected = {
        {"Empty list", "Import from Files", "Cancel"},
        {"Empty list", "Copy of an existing list", "Import from Files", "Cancel"},
        {"Empty list", "Copy of an existing list", "Merge lists", "Import from Files", "Cancel"},
    };
    auto screen = show();
    for (int count = 0; count <= 2; ++count) {
        SCOPED_TRACE(count);
        if (count > 0) {
            // A list with content, so that the clean-up keeps it.
            auto l = list("List " + std::to_string(count));
            l->addSelectedEntriesObject(item("Item " + std::to_string(count), category("C" + std::to_string(count))));
            save();
            screen->reloadTableData();
        }
        ASSERT_TRUE(stage.host.tapBarItem(screen->addItem()));
        stage.host.advance(1);
        EXPECT_EQ(menuTitles(stage), expected[static_cast<std::size_t>(count)]);
        // Closes the sheet, so that the next pass can open a new one from the same button.
        ASSERT_TRUE(stage.host.chooseAlertAction("Cancel"));
        stage.host.advance(1);
    }
}

class AnswersTest : public ListsScreenTest {
protected:
    explicit AnswersTest(const plat::ui::Environment& env = plat::ui::Environment::phone()) : ListsScreenTest(env) {}
    // Two saved lists with content, in rows 0 and 1, and the overview on top of them. Most answers
    // are then checked from here through the overview's own sheets.
    void SetUp() override {
        auto clothes = category("Clothes");
        a = list("A");
        b = list("B");
        plan(a, item("Socks", clothes), 3, 1);
        plan(b, item("Shirt", clothes), 1);
        save();
        screen = show();
    }
    // The screen inside the presented sheet, or null when nothing is presented, when it is not a
    // navigation controller, or when that holds no screen.
    std::shared_ptr<plat::ui::ViewController> sheetRoot() {
        auto presented = std::dynamic_pointer_cast<plat::ui::NavigationController>(screen->presentedViewController());
        return presented && !presented->viewControllers().empty() ? presented->viewControllers().front() : nullptr;
    }
    // New lists are put at the front of the user's order, so the first one is the latest. At least
    // one list must exist, because front() on an empty vector is undefined.
    HolidayListPtr newest() { return HolidayListDAO::fetchListsInUserOrder().front(); }

    HolidayListPtr a, b;
    std::shared_ptr<CountingOverview> screen;
};

// The copy is made and saved at the tap, but the pack screen is pushed after the sheet has gone.
// Checks before and after the clock is advanced separate the two steps.
TEST_F(AnswersTest, TheCopyOpensAfterTheSheetHasClosed) {
    ASSERT_TRUE(stage.host.tapBarItem(screen->addItem()));
    stage.host.advance(1);
    ASSERT_TRUE(stage.host.chooseAlertAction("Copy of an existing list"));
    stage.host.advance(1);
    auto chooser = std::dynamic_pointer_cast<KITCopyExistingListViewController>(sheetRoot());
    ASSERT_TRUE(chooser);
    EXPECT_EQ(screen->presentedViewController()->modalPresentationStyle(), plat::ui::ModalPresentationStyle::formSheet);
    services.log->clear();

    ASSERT_TRUE(stage.host.tapRow(chooser->tableView(), {0, 0}));
    // Saved and announced at once; the copy waits for the sheet.
    EXPECT_FALSE(ctx()->hasChanges());
    EXPECT_EQ(HolidayListDAO::fetchAllLists().size(), 3u);
    EXPECT_EQ(navigation->viewControllers().size(), 1u);
    stage.host.advance(1);
    EXPECT_FALSE(screen->presentedViewController());
    ASSERT_TRUE(topPackScreen());
    auto copy = topPackScreen()->packList();
    EXPECT_EQ(copy, newest());
    // A copy gets a number after the original's name, and unlike a merged list it keeps the
    // amounts, here 3.
    EXPECT_EQ(copy->name(), "A (2)");
    ASSERT_EQ(copy->entryAmounts().size(), 1u);
    EXPECT_EQ(copy->entryAmounts().front()->amount(), 3);
    EXPECT_EQ(services.calls(), kAnnounced);
}

// The same cancel that did nothing without a delegate closes the sheet here, where the overview is
// the delegate.
TEST_F(AnswersTest, CancelClosesTheChooserAndNothingElseHappens) {
    screen->showCopyExistingListScreen();
    stage.host.advance(1);
    auto chooser = std::dynamic_pointer_cast<KITCopyExistingListViewController>(sheetRoot());
    ASSERT_TRUE(chooser);
    chooser->onCancel();
    stage.host.advance(1);
    EXPECT_FALSE(screen->presentedViewController());
    EXPECT_EQ(HolidayListDAO::fetchAllLists().size(), 2u);
    EXPECT_EQ(navigation->viewControllers().size(), 1u);
}

// The merge screen has already saved and announced the new list, so the overview just closes the
// sheet and opens it.
TEST_F(AnswersTest, TheMergedListOpensAfterTheSheetHasClosedWithoutASecondSave) {
    ASSERT_TRUE(stage.host.tapBarItem(screen->addItem()));
    stage.host.advance(1);
    ASSERT_TRUE(stage.host.chooseAlertAction("Merge lists"));
    stage.host.advance(1);
    auto merger = std::dynamic_pointer_cast<KITMergeListsViewController>(sheetRoot());
    ASSERT_TRUE(merger);
    // B is marked first and is therefore the base; two marks are also what it takes to enable the
    // button tapped below.
    ASSERT_TRUE(stage.host.tapRow(merger->tableView(), {0, 1}));
    ASSERT_TRUE(stage.host.tapRow(merger->tableView(), {0, 0}));
    services.log->clear();
    ASSERT_TRUE(stage.host.tapBarItem(merger->mergeItem));
    stage.host.advance(1);
    EXPECT_FALSE(screen->presentedViewController());
    ASSERT_TRUE(topPackScreen());
    EXPECT_EQ(topPackScreen()->packList(), newest());
    EXPECT_EQ(newest()->name(), "Merged list");
    // Only the merge screen's own announcement.
    EXPECT_EQ(services.calls(), kAnnounced);
}

class PadAnswersTest : public AnswersTest {
protected:
    PadAnswersTest() : AnswersTest(plat::ui::Environment::pad()) {}
};

// On a pad the overview remains visible behind the sheet, so its rows must be up to date before
// the sheet has closed.
TEST_F(PadAnswersTest, OnARegularWidthTheRowsShowTheCopyBeforeTheSheetCloses) {
    screen->showCopyExistingListScreen();
    stage.host.advance(1);
    ASSERT_TRUE(sheetRoot());
    // Calls the delegate method directly and does not advance the clock, so the checks that follow
    // see the moment before the dismissal ends.
    screen->copyExistingListViewControllerDidChooseList(b);
    // The sheet is still closing; the table behind it already holds the copy.
    ASSERT_TRUE(screen->presentedViewController());
    // The copy stands first, ahead of both older lists.
    EXPECT_EQ(shownNames(*screen), (std::vector<std::string>{"B (2)", "A", "B"}));
    stage.host.advance(1);
    ASSERT_TRUE(topPackScreen());
    EXPECT_EQ(topPackScreen()->packList()->name(), "B (2)");
}

}  // namespace
}  // namespace liststest
