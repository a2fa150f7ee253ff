// The phone's list-dates screen through the Host: the panel that opens by itself, the rules of the row
// taps and picks with what they store and announce, saving on disappearing, closing and deleting, and
// the panel's places.
#include <gtest/gtest.h>

#include "foundation/date_utils.h"
#include "holiday_dates_fixture.h"
#include "platform/runtime/notification_center.h"
#include "platform/store/predicate.h"
#include "platform/ui/bars.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/table_view_cell.h"

namespace datestest {
namespace {

using Screen = AddHolidayDatesViewController;
using plat::ui::IndexPath;

// The frame takes its target value as soon as a slide starts, so this reads where the panel is
// heading, not where it is drawn mid-slide. Use pickerShown to learn whether a downward slide has
// ended.
double panelY(Screen& s) { return s.pickerView()->frame().y(); }
// With this top edge the panel's bottom edge lies exactly on the view's bottom edge: top = view
// height - panel height. Both heights are read on each call, so the value follows a resized
// screen.
double shownY(Screen& s) { return s.view()->frame().height() - s.pickerView()->frame().height(); }
// The view's height plus the offset puts the panel's top edge below the view, so no part of it
// shows.
double hiddenY(Screen& s) { return s.view()->frame().height() + Screen::kHiddenPanelOffset; }

TEST_F(PhoneDatesTest, TheScreenShowsTwoDateRowsItsBarsAndAHiddenPanel) {
    // One date set and one missing covers both row texts at once: the start row shows a formatted
    // date, the end row an empty string. A single stored date is also enough to keep the panel
    // from opening by itself.
    auto l = list(day(2027, 1, 1), std::nullopt);
    auto screen = open<Screen>(l);

    EXPECT_EQ(screen->title(), localizedString("TXT_HOLIDAY_DATE"));
    EXPECT_EQ(screen->navigationItem()->leftBarButtonItem()->title(), localizedString("TXT_CLOSE"));
    const auto& items = screen->toolbarItems();
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[1], screen->deleteButton());
    EXPECT_EQ(items[1]->title(), "Delete dates");
    EXPECT_EQ(screen->edgesForExtendedLayout(), plat::ui::rect_edge::none);

    auto table = screen->tableView();
    ASSERT_EQ(table->numberOfSections(), 1);
    ASSERT_EQ(table->numberOfRows(0), 2);
    struct Row {
        int row;
        const char* title;
        std::string detail;
    };
    // The rows read the shipped English texts.
    for (const Row& r : {Row{0, "Start date", "Jan 1, 2027"}, Row{1, "End date", ""}}) {
        auto cell = table->cellForRow(IndexPath{0, r.row});
        ASSERT_TRUE(cell) << r.row;
        EXPECT_EQ(cell->reuseIdentifier(), Screen::kCellReuseIdentifier);
        EXPECT_EQ(cell->textLabel()->text(), r.title);
        EXPECT_EQ(cell->detailTextLabel()->text(), r.detail);
        // The cast yields null for any other kind of accessory view, and the check below tests the
        // pointer before it asks for the image, so a wrong accessory fails the test instead of
        // crashing it.
        auto chevron = std::dynamic_pointer_cast<plat::ui::ImageView>(cell->accessoryView());
        ASSERT_TRUE(chevron && chevron->image()) << r.row;
        EXPECT_EQ(chevron->image()->name(), "chevron.right");
    }

    // The panel: toolbar over picker, hidden below the view's bottom edge; a list with a date does not
    // open it.
    EXPECT_EQ(screen->pickerShown, PickerShown::none);
    EXPECT_EQ(screen->pickerView()->frame().height(), plat::ui::AppearanceBar::kHeight + 216);
    EXPECT_EQ(panelY(*screen), hiddenY(*screen));
    EXPECT_EQ(screen->pickerViewTitleLabel()->frame().size, (plat::ui::Size{200, 40}));
    EXPECT_EQ(screen->datePicker()->dateFormatTemplate(), std::optional<std::string>("yyyyMMMdd"));
    // Merely showing a list that has a date must announce nothing. The announcements counted in
    // the other tests therefore come from the panel, a pick or a deletion.
    EXPECT_TRUE(services.calls().empty());
}

TEST_F(PhoneDatesTest, AMergeThatDeletesTheListClosesTheScreen) {
    auto trip = list(day(2026, 7, 1), day(2026, 7, 9));
    open<AddHolidayDatesViewController>(trip);
    // Posts the notice that a merge ends with, lets the host run the work it queued and then plays
    // a possible dismissal to its end. Without the last two steps screenShown() could still report
    // the state before the reaction.
    auto merged = [&] {
        plat::rt::NotificationCenter::defaultCenter().post(KITCoreDataHelperMergeFinishedNotification);
        stage.host.settle();
        finishTransitions();
    };
    // The harmless merge comes first because the screen has to survive it for the second half.
    // Both changes are saved before the notice is posted, so the screen reacts to a store that
    // already holds them.
    trip->setName(std::string("Alps"));
    EXPECT_TRUE(helper().saveDefaultContextToPersistentStoreAndWait());
    merged();
    ASSERT_TRUE(screenShown()) << "a rename leaves the dates being chosen";
    ctx()->deleteObject(trip);
    EXPECT_TRUE(helper().saveDefaultContextToPersistentStoreAndWait());
    merged();
    EXPECT_FALSE(screenShown());
    // Closing must not write the deleted list back: the store holds no list afterwards, and the
    // context has nothing left to save.
    EXPECT_TRUE(ctx()->fetch(plat::store::FetchRequest(HolidayList::kEntityName)).empty());
    EXPECT_FALSE(ctx()->hasChanges());
}

TEST_F(PhoneDatesTest, AListWithoutDatesOpensTheStartPanelAndClosingStoresNoDateButSaves) {
    auto l = list(std::nullopt, std::nullopt);
    auto screen = open<Screen>(l);
    // Rising: the panel is on its way up, the picker filled once it is there.
    EXPECT_EQ(screen->pickerShown, PickerShown::startDate);
    finishPanel();
    EXPECT_EQ(panelY(*screen), shownY(*screen));
    EXPECT_EQ(screen->pickerViewTitleLabel()->text(), localizedString("TXT_STARTDATE"));
    // With no stored start the picker falls back to the current time. That is a proposal and not a
    // stored value, as the empty start date below shows.
    EXPECT_EQ(screen->datePicker()->date(), seconds(kNow));
    EXPECT_EQ(screen->datePicker()->minimumDate(), std::nullopt);
    // The opening applies the hidden panel first: no date changes, the change is announced.
    EXPECT_EQ(services.calls(), broadcasts(1));
    EXPECT_FALSE(l->startDate());

    // Moving the clock on by 60 seconds separates the time of opening from the time of closing.
    // The edit date expected below, kNow + 60 s, can then only have been set while the screen was
    // leaving.
    plat::text::Environment::setNow(seconds(kNow) + 60);
    ASSERT_TRUE(stage.host.tapBarItem(localizedString("TXT_CLOSE")));
    finishTransitions();
    EXPECT_FALSE(screenShown());
    EXPECT_EQ(presenter->closeNotices, 1);
    // The start panel was still up and showing kNow when the screen closed, yet no start is
    // stored. Closing does not take over the shown date, whereas a tap on a date row does.
    EXPECT_FALSE(l->startDate());
    EXPECT_FALSE(l->endDate());
    EXPECT_EQ(l->lastEditDate(), kNow + std::chrono::seconds(60));
    EXPECT_FALSE(ctx()->hasChanges());
}

// The same list without dates opens the start panel on the phone. Inside a popover the screen
// waits for a row tap, so the panel stays hidden and nothing is announced.
TEST_F(PadDatesTest, InARealPopoverNothingOpensByItself) {
    auto l = list(std::nullopt, std::nullopt);
    auto screen = open<Screen>(l);
    finishPanel();
    ASSERT_TRUE(screen->isShownInPopover());
    EXPECT_EQ(screen->pickerShown, PickerShown::none);
    EXPECT_EQ(panelY(*screen), hiddenY(*screen));
    EXPECT_TRUE(services.calls().empty());

    // A row tap opens it; in a popover the panel sits at the bottom edge whatever the view's shape.
    ASSERT_TRUE(stage.host.tapRow(screen->tableView(), IndexPath{0, 0}));
    finishPanel();
    EXPECT_EQ(panelY(*screen), shownY(*screen));
}

// Each case opens a fresh list, plays its steps and compares the stored dates and the panel. For
// example, with 1 to 10 January stored, a tap on row 0 opens the start panel; picking 15 January
// passes the end, so both dates become 15 January. Picking 28 December instead leaves the end at
// 10 January.
TEST_F(PhoneDatesTest, RowTapsAndPicksStoreTheDatesByTheRules) {
    enum Kind { tap, pick };
    struct Step {
        // A tap reads only the row and a pick only the date, so the row 0 written in the picks has
        // no effect. A pick goes to whichever date the open panel stands for.
        Kind kind;
        int row = 0;
        Date date{};
    };
    struct Case {
        const char* what;
        std::optional<Date> start, end;
        std::vector<Step> steps;
        // These are read while the screen is still open, so they show what taps and picks write at
        // once and not what closing adds.
        std::optional<Date> storedStart, storedEnd;
        PickerShown shown;
        Date pickerDate;  // what the panel shows at the end
        // Compared only while a panel is up. An end panel is bounded by the stored start if there
        // is one; a start panel has no lower bound.
        std::optional<Date> minimum;
    };
    const Date jan1 = day(2027, 1, 1), jan10 = day(2027, 1, 10), jan15 = day(2027, 1, 15), jan20 = day(2027, 1, 20);
    // 20 December lies before the stored start of 1 January. Picked in the end panel it is raised
    // to the minimum, so the end becomes 1 January and not 20 December.
    const Date dec28 = day(2026, 12, 28), dec20 = day(2026, 12, 20), pastJan10 = day(2026, 1, 10);
    // clang-format off
    const std::vector<Case> cases = {
        {"a start after the end moves the end to the same instant", jan1, jan10,
         {{tap, 0}, {pick, 0, jan15}}, jan15, jan15, PickerShown::startDate, jan15, std::nullopt},
        {"a start before the end leaves the end", jan1, jan10,
         {{tap, 0}, {pick, 0, dec28}}, dec28, jan10, PickerShown::startDate, dec28, std::nullopt},
        {"the start itself as the start leaves the end", jan1, jan10,
         {{tap, 0}, {pick, 0, jan10}}, jan10, jan10, PickerShown::startDate, jan10, std::nullopt},
        {"the end cannot go below the start", jan1, jan10,
         {{tap, 1}, {pick, 0, dec20}}, jan1, jan1, PickerShown::endDate, jan1, jan1},
        {"without a start the end has no lower bound and shows the stored past end", std::nullopt, pastJan10,
         {{tap, 1}}, std::nullopt, pastJan10, PickerShown::endDate, pastJan10, std::nullopt},
        {"without an end the end panel opens on the start and stores nothing yet", jan1, std::nullopt,
         {{tap, 1}}, jan1, std::nullopt, PickerShown::endDate, jan1, jan1},
        {"the end row while the start panel is up stores the shown start and switches", std::nullopt, jan10,
         {{tap, 0}, {tap, 1}}, kNow, jan10, PickerShown::endDate, jan10, kNow},
        {"the open row again stores the shown date and hides the panel", std::nullopt, jan10,
         {{tap, 0}, {tap, 0}}, kNow, jan10, PickerShown::none, kNow, std::nullopt},
        {"a picked end is kept when the start row is tapped", jan1, jan10,
         {{tap, 1}, {pick, 0, jan20}, {tap, 0}}, jan1, jan20, PickerShown::startDate, jan1, std::nullopt},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto l = list(c.start, c.end);
        auto screen = open<Screen>(l);
        for (const Step& step : c.steps) {
            if (step.kind == tap) {
                ASSERT_TRUE(stage.host.tapRow(screen->tableView(), IndexPath{0, step.row}));
            } else {
                ASSERT_TRUE(stage.host.pickDate(screen->datePicker(), seconds(step.date)));
            }
            // Each slide must finish before the next step: pickerShown turns to none only when the
            // panel is down, and a tap on a row is judged by the panel that is up at that moment.
            finishPanel();
        }
        EXPECT_EQ(l->startDate(), c.storedStart);
        EXPECT_EQ(l->endDate(), c.storedEnd);
        EXPECT_EQ(screen->pickerShown, c.shown);
        EXPECT_EQ(screen->datePicker()->date(), seconds(c.pickerDate));
        if (c.shown != PickerShown::none) {
            // The picker works in seconds as a double while the list stores time points, so the
            // expected bound is converted and an absent one stays nullopt.
            EXPECT_EQ(screen->datePicker()->minimumDate(),
                      c.minimum ? std::optional<double>(seconds(*c.minimum)) : std::nullopt);
            EXPECT_EQ(screen->pickerViewTitleLabel()->text(),
                      localizedString(c.shown == PickerShown::startDate ? "TXT_STARTDATE" : "TXT_ENDDATE"));
        }
        // The rows show what is stored.
        auto startCell = screen->tableView()->cellForRow(IndexPath{0, 0});
        EXPECT_EQ(startCell->detailTextLabel()->text(),
                  c.storedStart ? KITDateUtils::string(KITDateUtils::mediumDateFormatter(), *c.storedStart) : "");
        // The screen is taken down without animation and the host settled, so that the next case
        // presents its own screen on a free presenter.
        presenter->dismiss(false);
        stage.host.settle();
    }
}

TEST_F(PhoneDatesTest, ThePanelGoesDownOnlyWhenItsSlideEnds) {
    auto l = list(day(2027, 1, 1), day(2027, 1, 10));
    auto screen = open<Screen>(l);
    ASSERT_TRUE(stage.host.tapRow(screen->tableView(), IndexPath{0, 1}));
    finishPanel();
    ASSERT_TRUE(stage.host.tapRow(screen->tableView(), IndexPath{0, 1}));
    // The frame is already at its hidden place although the slide has just begun; the checks below
    // show that the state still says endDate at that time.
    EXPECT_EQ(panelY(*screen), hiddenY(*screen));
    // Stopping 0.01 s before the end and then adding exactly that rest pins the change of state to
    // the end of the animation.
    stage.host.advance(Screen::kPanelAnimationDuration - 0.01);
    EXPECT_EQ(screen->pickerShown, PickerShown::endDate);
    stage.host.advance(0.01);
    EXPECT_EQ(screen->pickerShown, PickerShown::none);
}

TEST_F(PhoneDatesTest, EachPickIsWrittenAndAnnouncedAtOnceAndSavedWhenTheScreenGoes) {
    auto l = list(day(2027, 1, 1), day(2027, 1, 10));
    auto screen = open<Screen>(l);
    ASSERT_TRUE(stage.host.tapRow(screen->tableView(), IndexPath{0, 0}));
    finishPanel();
    // Opening from the hidden panel applies nothing but announces.
    EXPECT_EQ(services.calls(), broadcasts(1));
    // Drops the announcement made by opening, so that the count below covers the two picks alone.
    services.log->clear();

    ASSERT_TRUE(stage.host.pickDate(screen->datePicker(), seconds(day(2027, 1, 3))));
    ASSERT_TRUE(stage.host.pickDate(screen->datePicker(), seconds(day(2027, 1, 4))));
    EXPECT_EQ(services.calls(), broadcasts(2));
    // Two picks in a row give two announcements, neither merged nor delayed, and each names the
    // edited list. The later pick wins in the stored date.
    for (const auto& changed : services.wormhole->changedLists()) EXPECT_EQ(changed, l);
    EXPECT_EQ(l->startDate(), day(2027, 1, 4));
    EXPECT_TRUE(ctx()->hasChanges());  // written, not saved

    ASSERT_TRUE(stage.host.tapBarItem(localizedString("TXT_CLOSE")));
    finishTransitions();
    EXPECT_FALSE(ctx()->hasChanges());
    EXPECT_EQ(l->lastEditDate(), kNow);
    EXPECT_EQ(presenter->closeNotices, 1);
}

TEST_F(PhoneDatesTest, ConfirmedDeletionClearsBothDatesAndClosesCancelledChangesNothing) {
    auto l = list(day(2027, 1, 1), day(2027, 1, 10));
    auto screen = open<Screen>(l);

    ASSERT_TRUE(stage.host.tapBarItem(screen->deleteButton()));
    finishTransitions();
    auto sheet = stage.host.visibleAlert();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->alertTitle(), localizedString("TXT_REALLY_DELETE_DATES"));
    EXPECT_EQ(sheet->preferredStyle(), plat::ui::AlertStyle::actionSheet);
    ASSERT_EQ(sheet->actions().size(), 2u);
    EXPECT_EQ(sheet->actions()[0]->style(), plat::ui::AlertActionStyle::destructive);
    EXPECT_EQ(sheet->actions()[1]->title(), localizedString("TXT_CANCEL"));
    // Cancelling comes first because it leaves the screen open and the dates as they were, so the
    // same screen can go on to the confirmed deletion.
    ASSERT_TRUE(stage.host.chooseAlertAction(localizedString("TXT_CANCEL")));
    finishTransitions();
    EXPECT_TRUE(screenShown());
    EXPECT_EQ(l->startDate(), day(2027, 1, 1));
    EXPECT_EQ(l->endDate(), day(2027, 1, 10));
    EXPECT_EQ(presenter->closeNotices, 0);
    EXPECT_TRUE(services.calls().empty());

    ASSERT_TRUE(stage.host.tapBarItem(screen->deleteButton()));
    finishTransitions();
    ASSERT_TRUE(stage.host.chooseAlertAction(localizedString("TXT_DELETE")));
    finishTransitions();
    EXPECT_FALSE(screenShown());
    EXPECT_EQ(presenter->closeNotices, 1);
    EXPECT_FALSE(l->startDate());
    EXPECT_FALSE(l->endDate());
    // Clearing two dates is announced once, not once per date, and the cancelled attempt before
    // added nothing to the count.
    EXPECT_EQ(services.calls(), broadcasts(1));
    EXPECT_FALSE(ctx()->hasChanges());
}

// On the pad an action sheet appears as a popover and needs something to point at. The anchor has
// to be the very button that was tapped, hence the comparison with deleteButton().
TEST_F(PadDatesTest, TheDeletionSheetPointsAtTheDeleteButton) {
    auto l = list(day(2027, 1, 1), day(2027, 1, 10));
    auto screen = open<Screen>(l);
    ASSERT_TRUE(stage.host.tapBarItem(screen->deleteButton()));
    finishTransitions();
    auto sheet = stage.host.visibleAlert();
    ASSERT_TRUE(sheet);
    auto popover = sheet->popoverPresentationController();
    ASSERT_TRUE(popover);
    EXPECT_EQ(popover->barButtonItem(), screen->deleteButton());
}

TEST_F(PhoneDatesTest, WithoutADelegateClosingDismissesNothingAndKeepsWhatWasWritten) {
    auto l = list(std::nullopt, std::nullopt);
    auto screen = open<Screen>(l, /*withDelegate=*/false);
    // The list has no dates, so the start panel comes up by itself and the pick below needs no row
    // tap. The slide is finished first so that the picker is filled and in place.
    finishPanel();
    ASSERT_TRUE(stage.host.pickDate(screen->datePicker(), seconds(day(2027, 2, 1))));
    ASSERT_TRUE(stage.host.tapBarItem(localizedString("TXT_CLOSE")));
    finishTransitions();
    // Leaving the screen depends on the delegate: without one the tap on Close has no visible
    // effect. The picked start stays in the list because it was written at the moment of the pick.
    EXPECT_TRUE(screenShown());
    EXPECT_EQ(l->startDate(), day(2027, 2, 1));
    EXPECT_EQ(presenter->closeNotices, 0);
}

TEST_F(PhoneDatesTest, InLandscapeOutsideAPopoverThePanelSitsLower) {
    auto portrait = open<Screen>(list(std::nullopt, std::nullopt));
    finishPanel();
    ASSERT_FALSE(portrait->isShownInPopover());
    // Guards the premise: the panel's place depends on whether the view is taller than wide, so a
    // changed default screen size should fail here and not in the position check.
    ASSERT_LT(portrait->view()->frame().width(), portrait->view()->frame().height());
    EXPECT_EQ(panelY(*portrait), shownY(*portrait));
    presenter->dismiss(false);
    stage.host.settle();

    // The first screen is dismissed before the resize, so the second one is laid out in landscape
    // from the start and no rotation of an open panel is involved.
    stage.host.resizeScreen({844, 390}, false);
    auto landscape = open<Screen>(list(std::nullopt, std::nullopt));
    finishPanel();
    ASSERT_GT(landscape->view()->frame().width(), landscape->view()->frame().height());
    EXPECT_EQ(panelY(*landscape), shownY(*landscape) + Screen::kLandscapePanelOffset);
}

}  // namespace
}  // namespace datestest
