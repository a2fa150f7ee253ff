// The list preview of the lists screens, the list icon chooser and the list notes editor through the
// Host: the preview's rows for the list's fields and the width class, a long press on a list row with
// the preview's commit and actions, the chooser's grid, selection and close, and the notes editor's
// storing, saving, closing and keyboard sizes on a phone and a pad.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "base_screens/shell_services.h"
#include "foundation/date_utils.h"
#include "foundation/localization.h"
#include "list_details/additional_info_view_controller.h"
#include "list_details/packlist_image_select_view_controller.h"
#include "lists/packlist_peek_view_controller.h"
#include "model/list_icons.h"
#include "platform/runtime/notification_center.h"
#include "platform/store/predicate.h"
#include "platform/ui/application.h"
#include "platform/ui/bars.h"
#include "platform/ui/collection_view.h"
#include "platform/ui/context_menu.h"
#include "platform/ui/image_view.h"
#include "platform/ui/keyboard.h"
#include "platform/ui/presentation.h"
#include "platform/ui/text_view.h"
#include "support/lists/lists_fixture.h"

namespace liststest {
namespace {

using Rows = std::vector<std::pair<std::string, std::string>>;  // title, icon ("" without)

// Flattens the screen's sections into one list of title and icon pairs, in display order. It reads
// tableSections directly, so the sections have to be built first, as previewRows does with
// reloadTableData. Rows must hold a KITDictionaryRef, since std::any_cast by reference throws for
// another type, and must carry a class and a title, since both pointers are dereferenced. A wrong
// cell class is a non-fatal failure, so the rows are still returned for comparison.
Rows rowsOf(KITBaseTableViewController& screen) {
    Rows rows;
    for (const auto& section : screen.tableSections)
        for (const auto& any : *section->rows()) {
            const auto& row = std::any_cast<const KITDictionaryRef&>(any);
            EXPECT_EQ(*row->string(ZRBaseTableViewKeyRowClass), "KITPacklistInfoTableViewCell");
            // The icon is optional: a row without that key gives a null pointer here and is
            // recorded as "", which is how the expected rows spell "no icon".
            const std::string* icon = row->string(ZRBaseTableViewKeyRowIcon);
            rows.emplace_back(*row->string(ZRBaseTableViewKeyRowTitle), icon ? *icon : "");
        }
    return rows;
}

// The application's delegate as the open operations see it: records what it is asked.
class RecordingAppDelegate : public plat::ui::ApplicationDelegate, public KITAppDelegateServices {
public:
    // One text per call, in call order, so that a comparison checks the order and number of calls
    // as well as their arguments.
    std::vector<std::string> calls;
    void continuePacklistUserActivityForUuid(const std::optional<std::string>& uuid) override {
        calls.push_back("open " + uuid.value_or("<none>"));
    }
    void continueCopyPacklistUserActivityForUuid(const std::optional<std::string>& uuid) override {
        calls.push_back("copy " + uuid.value_or("<none>"));
    }
    // Required by the interface but not recorded, so a tint change cannot disturb the expected
    // calls.
    void applyWindowTintColor() override {}
};

// --- Preview ---

class PreviewTest : public ListsScreenTest {
protected:
    // The environment is a parameter so that PadPreviewTest can run the same helpers at a regular
    // width; the default is the phone.
    explicit PreviewTest(const plat::ui::Environment& env = plat::ui::Environment::phone()) : ListsScreenTest(env) {}
    // Builds a preview for the list without presenting it and returns its rows. reloadTableData
    // fills the sections that rowsOf reads. The fixed size of 300 by 250 is checked on each call,
    // so it is covered for lists with many rows and with few.
    Rows previewRows(const HolidayListPtr& l) {
        auto preview = KITPacklistPeekViewController::make(l);
        EXPECT_EQ(preview->preferredContentSize().width, 300);
        EXPECT_EQ(preview->preferredContentSize().height, 250);
        preview->reloadTableData();
        return rowsOf(*preview);
    }
    // The expected text comes from the shared formatter, so the tests compare which date is shown
    // and what is added to it, not how a date is spelled.
    static std::string medium(Date d) { return KITDateUtils::string(KITDateUtils::mediumDateTimeFormatter(), d); }
};

// Covers three kinds of list: one with its fields filled, one with fields empty or missing, and
// two whose notification date lies on either side of the expiry limit.
TEST_F(PreviewTest, RowsFollowTheListsFields) {
    auto named = list("Beach");
    named->setIconName("893-airplane");
    named->setStartDate(daysFromNow(9));
    named->setEndDate(daysFromNow(14));
    named->setFreeText("Passports!");
    named->setNotificationDate(daysFromNow(2));
    // The order is part of the expectation: name, dates, notes, notification. The name row carries
    // the list's own icon, the others a fixed one.
    EXPECT_EQ(previewRows(named), (Rows{{"Beach", "893-airplane"},
                                        {named->dateRangeText(false), "728-clock"},
                                        {"Passports!", "724-info"},
                                        {medium(daysFromNow(2)), "756-bell"}}));
    // The row above was compared with dateRangeText itself, so this pins down what that method
    // returns: both days joined by " to ", with no day count.
    EXPECT_EQ(named->dateRangeText(false), mediumDayHere(daysFromNow(9)) + " to " + mediumDayHere(daysFromNow(14)));

    // An empty name becomes "Unnamed list", and an end date without a start date gives no date
    // row. Notes that are an empty string still get a row with an empty title.
    auto bare = list("");
    bare->setIconName(std::nullopt);
    bare->setEndDate(daysFromNow(3));
    bare->setFreeText("");
    EXPECT_EQ(previewRows(bare), (Rows{{"Unnamed list", ""}, {"", "724-info"}}));

    auto expired = list("Late");
    // One minute before the test's present is enough for the " - expired" suffix. The notification
    // is row 1, directly after the name, so a list without dates or notes leaves no blank rows
    // between them.
    expired->setNotificationDate(kNow - std::chrono::minutes(1));
    EXPECT_EQ(previewRows(expired)[1].first, medium(kNow - std::chrono::minutes(1)) + " - expired");
    auto due = list("Due");
    // A notification due exactly now is not yet expired: the date has to lie before the present,
    // not at it.
    due->setNotificationDate(kNow);
    EXPECT_EQ(previewRows(due)[1].first, medium(kNow));
}

class PadPreviewTest : public PreviewTest {
protected:
    PadPreviewTest() : PreviewTest(plat::ui::Environment::pad()) {}
};

// The counterpart of the phone test: the same dates, 9 and 14 days ahead, now end in a day count.
// It is the difference of the two, 14 - 9 = 5, and does not count both end days, which would give
// 6.
TEST_F(PadPreviewTest, RegularWidthAddsTheDayCount) {
    auto l = list("Beach");
    l->setStartDate(daysFromNow(9));
    l->setEndDate(daysFromNow(14));
    // Puts a plain screen on the pad's stage before the rows are built; the preview itself is not
    // presented in this test.
    stage.show(plat::ui::make<plat::ui::ViewController>());
    EXPECT_EQ(previewRows(l)[1].first,
              mediumDayHere(daysFromNow(9)) + " to " + mediumDayHere(daysFromNow(14)) + " (5 days)");
}

class PreviewOnTheOverviewTest : public ListsScreenTest {
protected:
    // Installs the preview maker that a long press on a row needs, and puts a recording delegate
    // in the application so that Open and Copy can be observed.
    void SetUp() override {
        KITInstallListPreview();
        delegate = std::make_shared<RecordingAppDelegate>();
        stage.host.app().setDelegate(delegate);
    }
    // The maker is set through a static function of the table view controller and would outlive
    // the test, so it is taken out again for the tests that follow.
    void TearDown() override { KITBaseTableViewController::setListPreviewMaker(nullptr); }
    std::shared_ptr<RecordingAppDelegate> delegate;
};

// Follows one long press to its end: the menu with its preview, the rows shown in it, the actions
// offered, and the tap on the preview that opens the list.
TEST_F(PreviewOnTheOverviewTest, ALongPressShowsThePreviewWhichOpensTheList) {
    auto beach = list("Beach", "U-beach");
    beach->setFreeText("Sunscreen");
    save();
    auto screen = show();
    auto table = screen->tableView();
    ASSERT_TRUE(stage.host.longPressRow(table, {0, 0}));
    stage.host.settle();
    auto shown = table->shownContextMenu();
    ASSERT_TRUE(shown);
    auto preview = std::dynamic_pointer_cast<KITPacklistPeekViewController>(shown->preview);
    ASSERT_TRUE(preview);
    // The preview has to hold the very list object of the row, not an equal one.
    EXPECT_EQ(preview->packList(), beach);
    EXPECT_EQ(preview->preferredContentSize().width, 300);
    EXPECT_EQ(preview->preferredContentSize().height, 250);
    // The test sets no icon, so "747-tag" is the one the list already carries. The rows are read
    // without a reload here, which shows that the preview had built them itself when it was shown.
    EXPECT_EQ(rowsOf(*preview), (Rows{{"Beach", "747-tag"}, {"Sunscreen", "724-info"}}));
    // The preview has its own Open and Copy, but beside the row's menu only the menu is offered: Copy once.
    std::vector<std::string> actions;
    for (const auto& a : preview->previewActionItems()) actions.push_back(a->title());
    EXPECT_EQ(actions, (std::vector<std::string>{"Open", "Copy"}));
    ASSERT_TRUE(shown->menu);
    std::vector<std::string> offered;
    for (const auto& e : shown->menu->children()) offered.push_back(e->title());
    EXPECT_EQ(offered, (std::vector<std::string>{"Copy", "Delete"}));
    EXPECT_TRUE(shown->previewActions.empty());

    // Tapping the preview commits it. The clock is then advanced so that the transition can finish
    // before the top screen is examined.
    ASSERT_TRUE(stage.host.tapMenuPreview(table));
    stage.host.advance(1);
    ASSERT_TRUE(topPackScreen());
    EXPECT_EQ(topPackScreen()->packList(), beach);
}

// Runs the preview's actions directly and checks what reaches the application's delegate, first
// for a list with a uuid and then for one without.
TEST_F(PreviewOnTheOverviewTest, ThePreviewActionsPassTheUuidToTheApplication) {
    list("Beach", "U-beach");
    auto nameless = list("No uuid");
    save();
    auto screen = show();
    auto table = screen->tableView();
    // Each of the preview's actions, run as a preview shown alone offers it.
    auto run = [&](int row, const std::string& title) {
        // A failed ASSERT in this lambda leaves just the lambda, not the test, so the later runs
        // still take place and may fail as a consequence.
        ASSERT_TRUE(stage.host.longPressRow(table, {0, row}));
        auto shown = table->shownContextMenu();
        ASSERT_TRUE(shown && shown->preview);
        auto preview = shown->preview;
        bool found = false;
        for (const auto& a : preview->previewActionItems())
            if (a->title() == title) {
                found = true;
                // The action gets the preview as its argument and finds its list through it.
                a->perform(*preview);
            }
        EXPECT_TRUE(found) << title;
        // The menu has to be gone before the next run, which long-presses a row of the same table
        // again.
        ASSERT_TRUE(stage.host.dismissMenu(table));
        stage.host.advance(1);
    };
    run(0, "Copy");
    run(0, "Open");
    EXPECT_EQ(delegate->calls, (std::vector<std::string>{"copy U-beach", "open U-beach"}));

    // A list without a uuid passes none.
    nameless->setUuid(std::nullopt);
    save();
    // Drops the two calls of the first part, so that the comparison below sees the last run alone.
    delegate->calls.clear();
    run(1, "Open");
    EXPECT_EQ(delegate->calls, (std::vector<std::string>{"open <none>"}));
}

// --- Icon chooser ---

// The pack screen's side of the chooser and the notes editor: records and dismisses.
class RecordingPresenter : public plat::ui::ViewController,
                           public KITPacklistImageSelectViewControllerDelegate,
                           public AdditionalInfoViewControllerDelegate {
public:
    // Shared by the chooser and the notes editor, so one comparison covers the notices of both.
    std::vector<std::string> calls;
    void packlistIconSelected(const std::string& iconName) override { calls.push_back("selected " + iconName); }
    // Records whether something is still presented when the notice arrives. This makes the order
    // of dismissal and notice visible: the chooser's notice comes with "yes", the notes editor's
    // with "no".
    void packlistImageSelectViewControllerDidClose() override {
        calls.push_back(std::string("closed, presenting ") + (presentedViewController() ? "yes" : "no"));
    }
    void additionalInfoViewControllerDidClose() override {
        calls.push_back(std::string("notes closed, presenting ") + (presentedViewController() ? "yes" : "no"));
    }
};

class IconChooserTest : public ListsScreenTest {
protected:
    // Shows a fresh presenter with the chooser in a navigation controller on top. The delegate and
    // the preselected icon are set before the presentation, and the clock is advanced so that the
    // chooser is in place when it is returned.
    std::shared_ptr<KITPacklistImageSelectViewController> present(std::optional<std::string> preselected) {
        presenter = plat::ui::make<RecordingPresenter>();
        stage.show(presenter);
        auto chooser = plat::ui::make<KITPacklistImageSelectViewController>();
        chooser->delegate = presenter;
        chooser->preselectedIconName = std::move(preselected);
        presenter->present(plat::ui::make<BaseNavigationController>(chooser), false);
        stage.host.advance(1);
        return chooser;
    }
    // Collects the names of the selected cells in catalogue order. An item has a cell only while
    // it is on screen, so each one is scrolled into view and laid out before it is asked for;
    // without that, a selection further down would go unnoticed.
    std::vector<std::string> selectedCells(KITPacklistImageSelectViewController& chooser) {
        std::vector<std::string> names;
        auto grid = chooser.collectionView();
        for (int i = 0; i < grid->numberOfItems(0); ++i) {
            grid->scrollToItem({0, i}, false);
            grid->layoutIfNeeded();
            auto cell = grid->cellForItem({0, i});
            if (cell && cell->isSelected()) names.emplace_back(KITListIcons::nameAtIndex(i));
        }
        return names;
    }
    std::shared_ptr<RecordingPresenter> presenter;
};

// The preselected name has to match a catalogue name exactly. "747-tag" selects its cell, while
// "747-tag.png" and "../747-tag" select nothing: neither an extension nor a path is stripped.
TEST_F(IconChooserTest, TheGridShowsTheCatalogueWithTheListsIconSelected) {
    struct Case {
        std::optional<std::string> preselected;
        std::vector<std::string> selected;
    };
    const std::vector<Case> cases = {
        {std::nullopt, {}}, {"747-tag", {"747-tag"}}, {"747-tag.png", {}}, {"893-airplane", {"893-airplane"}},
        {"../747-tag", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.preselected.value_or("none"));
        auto chooser = present(c.preselected);
        auto grid = chooser->collectionView();
        // The size of the whole catalogue, so adding or removing an icon means changing this
        // number.
        EXPECT_EQ(grid->numberOfItems(0), 179);
        EXPECT_EQ(chooser->preferredContentSize().width, 580);
        EXPECT_EQ(chooser->preferredContentSize().height, 430);
        EXPECT_EQ(chooser->navigationItem()->title(), "List icon");
        EXPECT_EQ(selectedCells(*chooser), c.selected);
    }
    // Fixes the position that the tap test below relies on when it taps item 69.
    EXPECT_EQ(KITListIcons::indexOfName("893-airplane"), 69u);
}

// Checks the size and place of the first cell, how its picture is rendered, and that reuse does
// not pile up image views.
TEST_F(IconChooserTest, CellsShowTheirPictureAsATemplateInOneReusedImageView) {
    auto chooser = present(std::nullopt);
    auto grid = chooser->collectionView();
    grid->layoutIfNeeded();
    auto cell = grid->cellForItem({0, 0});
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->frame().width(), 60);
    EXPECT_EQ(cell->frame().height(), 60);
    EXPECT_EQ(grid->frameForItem({0, 0}).x(), 10);
    EXPECT_EQ(grid->frameForItem({0, 0}).y(), 10);
    // The image view is found by its tag, the same one that is counted after the reload.
    auto image = std::dynamic_pointer_cast<plat::ui::ImageView>(cell->contentView()->viewWithTag(1024));
    ASSERT_TRUE(image);
    ASSERT_TRUE(image->image());
    // A template image is drawn in the tint colour instead of its own colours.
    EXPECT_EQ(image->image()->renderingMode(), plat::ui::ImageRenderingMode::alwaysTemplate);
    // Every picture of the catalogue exists.
    for (auto name : KITListIcons::names()) EXPECT_TRUE(plat::ui::Image::named(std::string(name))) << name;
    // A cell handed out again keeps its one image view.
    grid->reloadData();
    // reloadData alone does not bring the cells back; the layout pass does, and cellForItem needs
    // it.
    grid->layoutIfNeeded();
    auto again = grid->cellForItem({0, 0});
    int imageViews = 0;
    // The comparison adds 1 for a view with the tag and 0 otherwise. A cell that added a new image
    // view at each use would give 2 here.
    for (const auto& v : again->contentView()->subviews()) imageViews += v->tag() == 1024;
    EXPECT_EQ(imageViews, 1);
}

// The chooser reports taps but does not write to the list and does not close itself: a second tap
// is still possible, and the list keeps its icon.
TEST_F(IconChooserTest, ATapReportsTheIconAndCloseReportsNone) {
    auto l = list("Beach");
    l->setIconName("893-airplane");
    save();
    auto chooser = present(l->iconName());
    auto grid = chooser->collectionView();
    ASSERT_TRUE(stage.host.tapItem(grid, {0, 69}));
    ASSERT_TRUE(stage.host.tapItem(grid, {0, 70}));
    EXPECT_EQ(presenter->calls, (std::vector<std::string>{"selected 893-airplane", "selected 896-road-sign"}));

    presenter->calls.clear();
    ASSERT_TRUE(stage.host.tapBarItem("close"));
    // The dismissal is asked for first, then the notice follows at once.
    EXPECT_EQ(presenter->calls, (std::vector<std::string>{"closed, presenting yes"}));
    // The notice came while the chooser was still presented; with the clock advanced the dismissal
    // is complete.
    stage.host.advance(1);
    EXPECT_FALSE(presenter->presentedViewController());
    EXPECT_EQ(l->iconName(), "893-airplane");
    // Neither the taps nor Close may leave an unsaved change behind.
    EXPECT_FALSE(ctx()->hasChanges());
}

// --- Notes editor ---

class NotesTest : public IconChooserTest {
protected:
    // Presents the editor for a list. The presenter is made once and reused, so tests that loop
    // can call this repeatedly, provided the previous editor has been dismissed. The recorded
    // calls are cleared each time, so a comparison covers the latest editor alone.
    std::shared_ptr<AdditionalInfoViewController> presentNotes(const HolidayListPtr& l, bool asPopover = false) {
        if (!presenter) {
            presenter = plat::ui::make<RecordingPresenter>();
            stage.show(presenter);
        }
        presenter->calls.clear();
        editor = plat::ui::make<AdditionalInfoViewController>();
        editor->delegate = presenter;
        editor->packList = l;
        auto wrapped = plat::ui::make<BaseNavigationController>(editor);
        if (asPopover) {
            wrapped->setModalPresentationStyle(plat::ui::ModalPresentationStyle::popover);
            auto popover = wrapped->popoverPresentationController();
            popover->setSourceView(presenter->view());
            popover->setSourceRect({100, 100, 10, 10});
        }
        presenter->present(wrapped, false);
        stage.host.advance(1);
        return editor;
    }
    std::shared_ptr<AdditionalInfoViewController> editor;
};

// Blanks and line breaks are trimmed at both ends, and text with nothing left is stored as none,
// not as "". So "  a\n" becomes "a" and " \n " becomes none, while the two blanks inside "a  b",
// the inner line break and the characters outside ASCII survive.
TEST_F(NotesTest, TypedNotesAreStoredTrimmedOrAsNone) {
    struct Case {
        std::string typed;
        std::optional<std::string> stored;
    };
    const std::vector<Case> cases = {
        {"  a\n", "a"},     {" \n ", std::nullopt},
        {"a  b", "a  b"},   {"Zürich ✈ 🧳\nline two\n", "Zürich ✈ 🧳\nline two"},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        auto l = list("Beach");
        l->setFreeText("old");
        save();
        auto notes = presentNotes(l);
        EXPECT_EQ(notes->textView()->text(), "old");
        // The editor takes the keyboard as soon as it is shown, without a tap.
        EXPECT_TRUE(notes->textView()->isFirstResponder());
        notes->textView()->setText(c.typed);
        ASSERT_TRUE(stage.host.tapBarItem("close"));
        stage.host.advance(1);
        EXPECT_EQ(l->freeText(), c.stored);
        // The tests' present is fixed, so the edit date can be compared exactly.
        EXPECT_EQ(l->lastEditDate(), kNow);
        EXPECT_FALSE(ctx()->hasChanges());
        // Unlike the chooser's, this notice arrives when the editor is no longer presented.
        EXPECT_EQ(presenter->calls, (std::vector<std::string>{"notes closed, presenting no"}));
    }
}

TEST_F(NotesTest, AMergeThatDeletesTheListClosesTheEditorWithoutWritingIntoIt) {
    auto l = list("Beach");
    l->setFreeText("old");
    save();
    auto notes = presentNotes(l);
    notes->textView()->setText("Sunscreen");
    // Stands in for the end of a merge: posts the notice, lets queued work run, and advances the
    // clock for a dismissal that may follow.
    auto merged = [&] {
        plat::rt::NotificationCenter::defaultCenter().post(KITCoreDataHelperMergeFinishedNotification);
        stage.host.settle();
        stage.host.advance(1);
    };
    // Another device renamed the list: what is being typed stays.
    l->setName(std::string("Coast"));
    save();
    merged();
    // The same navigation controller must still be presented, so the editor was neither closed nor
    // replaced.
    ASSERT_EQ(presenter->presentedViewController(), notes->navigationController());
    EXPECT_EQ(notes->textView()->text(), "Sunscreen");
    // Then deleted it: the editor goes, and the list stays deleted.
    ctx()->deleteObject(l);
    save();
    merged();
    EXPECT_FALSE(presenter->presentedViewController());
    // Closing normally stores the text. Here that would write "Sunscreen" into a deleted list, so
    // the store must hold no list and no pending change.
    EXPECT_TRUE(ctx()->fetch(plat::store::FetchRequest(HolidayList::kEntityName)).empty());
    EXPECT_FALSE(ctx()->hasChanges());
}

// Ctrl-C or the page closing ends the app, and a hidden page sends it to the background: either ends
// the editing first, and the notes being typed are stored and saved as Close stores them.
TEST_F(NotesTest, TheAppLeavingStoresTheNotesBeingTyped) {
    // Both ways of leaving run the same checks, first the background and then the end of the app.
    for (const bool ending : {false, true}) {
        SCOPED_TRACE(ending ? "terminate" : "background");
        auto l = list(ending ? "Ski" : "Beach");
        l->setFreeText("old");
        save();
        // The first pass leaves the app in the background, so each pass brings it to the front
        // before the editor opens.
        stage.host.foreground();
        auto notes = presentNotes(l);
        ASSERT_TRUE(notes->textView()->isFirstResponder());
        notes->textView()->setText(" Passports\n");
        if (ending)
            stage.host.terminate();
        else
            stage.host.background();
        // Giving up the keyboard is what ends the editing, and the stored text below depends on
        // it.
        EXPECT_FALSE(notes->textView()->isFirstResponder());
        EXPECT_EQ(l->freeText(), "Passports");
        EXPECT_EQ(l->lastEditDate(), kNow);
        EXPECT_FALSE(ctx()->hasChanges());
        // Leaving the app does not count on the editor being closed, so the test dismisses it for
        // the next pass to present its own.
        presenter->dismiss(false);
        stage.host.advance(1);
    }
}

// Closing counts as an edit even when nothing was typed: the edit date is set and saved. Missing
// notes are shown as "" but go back as none.
TEST_F(NotesTest, OpeningAndClosingWithoutTypingMarksTheListEditedAndSaves) {
    auto l = list("Beach");
    save();
    auto notes = presentNotes(l);
    EXPECT_EQ(notes->textView()->text(), "");
    ASSERT_TRUE(stage.host.tapBarItem("close"));
    stage.host.advance(1);
    EXPECT_FALSE(l->freeText());
    EXPECT_EQ(l->lastEditDate(), kNow);
    EXPECT_FALSE(ctx()->hasChanges());
}

// The keyboard takes its height from the text view, which gains 10 and the toolbar's height in
// return. For example, a view 700 high with a toolbar of 44 leaves 700 - 300 + 10 + 44 = 454; with
// the keyboard hidden it is 700 - 20 = 680.
TEST_F(NotesTest, KeyboardOnThePhoneShrinksTheTextViewAndANoticeWithoutFrameChangesNothing) {
    auto l = list("Beach");
    save();
    auto notes = presentNotes(l);
    stage.host.settle();
    // Taken before the keyboard notice, as the base of the expected sizes.
    const double viewHeight = notes->view()->frame().height();
    auto post = [](const char* name, plat::rt::UserInfo info) {
        plat::rt::NotificationCenter::defaultCenter().post(name, nullptr, std::move(info));
    };
    post(plat::ui::keyboard::kWillShowNotification,
         {{plat::ui::keyboard::kFrameEndUserInfoKey, std::any(plat::ui::Rect{0, 500, 390, 300})}});
    const double toolbar = notes->navigationController()->toolbar()->frame().height();
    EXPECT_DOUBLE_EQ(notes->textView()->frame().height(), viewHeight - 300 + 10 + toolbar);
    // A notice without a frame must keep the size of the one before, neither failing nor resetting
    // it.
    post(plat::ui::keyboard::kWillShowNotification, {});
    EXPECT_DOUBLE_EQ(notes->textView()->frame().height(), viewHeight - 300 + 10 + toolbar);
    post(plat::ui::keyboard::kWillHideNotification, {});
    EXPECT_DOUBLE_EQ(notes->textView()->frame().height(), viewHeight - 20);
}

class PadNotesTest : public ListsScreenTest {
protected:
    PadNotesTest() : ListsScreenTest(plat::ui::Environment::pad()) {}
};

// In a popover the keyboard notice leaves the text view's size alone, and closing by a tap outside
// stores the trimmed notes but sends the delegate nothing.
TEST_F(PadNotesTest, InAPopoverTheKeyboardChangesNothingAndATapOutsideStoresWithoutNotice) {
    auto l = list("Beach");
    save();
    auto presenter = plat::ui::make<RecordingPresenter>();
    stage.show(presenter);
    auto notes = plat::ui::make<AdditionalInfoViewController>();
    notes->delegate = presenter;
    notes->packList = l;
    auto wrapped = plat::ui::make<BaseNavigationController>(notes);
    wrapped->setModalPresentationStyle(plat::ui::ModalPresentationStyle::popover);
    wrapped->popoverPresentationController()->setSourceView(presenter->view());
    wrapped->popoverPresentationController()->setSourceRect({100, 100, 10, 10});
    presenter->present(wrapped, false);
    stage.host.advance(1);
    // A known arrow direction shows that the popover has really been placed; otherwise the
    // keyboard check below would not test the popover case.
    ASSERT_NE(wrapped->popoverPresentationController()->arrowDirection(), plat::ui::popover_arrow::unknown);
    const double before = notes->textView()->frame().height();
    plat::rt::NotificationCenter::defaultCenter().post(
        plat::ui::keyboard::kWillShowNotification, nullptr,
        {{plat::ui::keyboard::kFrameEndUserInfoKey, std::any(plat::ui::Rect{0, 700, 1024, 300})}});
    EXPECT_EQ(notes->textView()->frame().height(), before);

    notes->textView()->setText("  Passports \n");
    ASSERT_TRUE(stage.host.tapOutside());
    stage.host.advance(1);
    EXPECT_FALSE(presenter->presentedViewController());
    EXPECT_EQ(l->freeText(), "Passports");
    EXPECT_FALSE(ctx()->hasChanges());
    // The delegate is set, so an empty record means that no notice was sent, not that nobody was
    // there to receive it.
    EXPECT_TRUE(presenter->calls.empty());
}

}  // namespace
}  // namespace liststest
