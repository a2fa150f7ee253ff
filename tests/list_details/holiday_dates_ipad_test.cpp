// The pad's list-dates screen through the Host: two pickers that keep the end on or after the start,
// what they show when the screen appears, and what reaches the list when the screen goes away (closed,
// dismissed from outside, or after a deletion).
#include <gtest/gtest.h>

#include "holiday_dates_fixture.h"
#include "list_details/holiday_dates_ipad_view_controller.h"
#include "platform/ui/label.h"
#include "platform/ui/stack_view.h"

namespace datestest {
namespace {

using IpadScreen = AddHolidayDatesIpadViewController;

// Keeps a missing date missing, so an expected "no minimum" can be compared directly with the
// picker's optional minimum.
std::optional<double> secondsOf(std::optional<Date> d) { return d ? std::optional<double>(seconds(*d)) : std::nullopt; }

TEST_F(PadDatesTest, TwoPickersReplaceThePanelAndTheTable) {
    auto screen = open<IpadScreen>(list(std::nullopt, std::nullopt));
    EXPECT_FALSE(screen->pickerView()->superview());
    EXPECT_FALSE(screen->tableView()->dataSource());
    EXPECT_FALSE(screen->tableView()->delegate());
    // The stack is reached through a label's superview; the assertion stops the test before a null
    // stack is dereferenced below.
    auto stack = std::dynamic_pointer_cast<plat::ui::StackView>(screen->startDateLabel()->superview());
    ASSERT_TRUE(stack);
    EXPECT_EQ(stack->arrangedSubviews(),
              (std::vector<std::shared_ptr<plat::ui::View>>{screen->startDateLabel(), screen->startDatePicker(),
                                                            screen->endDateLabel(), screen->endDatePicker()}));
    EXPECT_EQ(stack->spacing(), 5);
    EXPECT_EQ(stack->frame().y(), 5);
    EXPECT_EQ(screen->startDateLabel()->text(), localizedString("TXT_STARTDATE"));
    EXPECT_EQ(screen->endDateLabel()->text(), localizedString("TXT_ENDDATE"));
    EXPECT_EQ(screen->title(), localizedString("TXT_HOLIDAY_DATE"));

    // The popover's size is fixed: setting another one has no effect on what the getter reports.
    screen->setPreferredContentSize({100, 100});
    EXPECT_EQ(screen->preferredContentSize(), (plat::ui::Size{320, 550}));
}

TEST_F(PadDatesTest, ThePickersShowTheListsDatesUnclamped) {
    // `endMinimum` is empty only for an end without a start. There the start picker shows now,
    // 2026-06-01, and the end is 2026-01-10, so a minimum of now would contradict the stored end.
    struct Case {
        const char* what;
        std::optional<Date> start, end;
        Date startShown, endShown;
        std::optional<Date> endMinimum;
    };
    // clang-format off
    const std::vector<Case> cases = {
        {"no dates: both now, the end not before now", std::nullopt, std::nullopt, kNow, kNow, kNow},
        {"both dates: the start bounds the end", day(2027, 1, 1), day(2027, 1, 10), day(2027, 1, 1), day(2027, 1, 10),
         day(2027, 1, 1)},
        {"an end in the past without a start stays in the past", std::nullopt, day(2026, 1, 10), kNow,
         day(2026, 1, 10), std::nullopt},
        {"a start in the past without an end: the end picker on now", day(2026, 1, 1), std::nullopt, day(2026, 1, 1),
         kNow, day(2026, 1, 1)},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto screen = open<IpadScreen>(list(c.start, c.end));
        EXPECT_EQ(screen->startDatePicker()->date(), seconds(c.startShown));
        EXPECT_EQ(screen->endDatePicker()->date(), seconds(c.endShown));
        EXPECT_EQ(screen->endDatePicker()->minimumDate(), secondsOf(c.endMinimum));
        // How the end picker was set is checked only for lists that have an end date.
        if (c.end) {
            EXPECT_TRUE(screen->endDatePicker()->wasLastSetAnimated());
        }
        // All cases share one presenter, so this screen has to be gone before the next case
        // presents its own.
        presenter->dismiss(false);
        stage.host.settle();
    }
}

// Each case opens a saved list, moves pickers, checks that the list is still untouched, then ends
// the screen and checks what was stored. A date a picker merely shows is not stored: with no start
// and an end moved to 2026-05-01, the start picker jumps from now to May 1, yet the stored start
// stays empty. An existing end that a new start pushes along is stored, as is the end of a
// dateless list when a later start moves it.
TEST_F(PadDatesTest, ThePickersAreCoupledAndOnlyChosenDatesAreWrittenWhenTheScreenGoes) {
    enum Picker { start, end };
    enum Ending { close, outside, deleteConfirmed };
    struct Pick {
        Picker picker;
        Date date;
    };
    struct Case {
        const char* what;
        std::optional<Date> start, end;
        std::vector<Pick> picks;
        Ending ending;
        // The pickers before the screen goes.
        Date startShown, endShown;
        // Follows the chosen start. It stays empty when only the end of a list without a start is
        // picked, even though the start picker moves too.
        std::optional<Date> endMinimum;
        // The list afterwards.
        std::optional<Date> storedStart, storedEnd;
        // Counts rounds of the four announcements, not single calls: 1 expects four recorded
        // calls, 0 expects none.
        int broadcastCount;
        int closeNotices;
    };
    // Now is 2026-06-01, so the dates in January, March and May 2026 are past and the others are
    // ahead. A start later than the one shown pulls the end onto itself even if the end was still
    // after it: from Jan 1 to Jan 10, picking Jan 5 gives Jan 5 for both.
    const Date jan1 = day(2027, 1, 1), jan5 = day(2027, 1, 5), jan10 = day(2027, 1, 10), jan20 = day(2027, 1, 20);
    const Date dec25 = day(2026, 12, 25), dec28 = day(2026, 12, 28), may1 = day(2026, 5, 1);
    const Date pastJan3 = day(2026, 1, 3), pastJan10 = day(2026, 1, 10), mar1 = day(2026, 3, 1);
    // clang-format off
    const std::vector<Case> cases = {
        {"a later start takes the end along, which is saved", jan1, jan10, {{start, jan5}}, close,
         jan5, jan5, jan5, jan5, jan5, 1, 1},
        {"an earlier start keeps the end; its bound follows", jan1, jan10, {{start, dec28}}, close,
         dec28, jan10, dec28, dec28, jan10, 1, 1},
        {"an end before the shown start moves the start picker, which was never chosen", std::nullopt, jan10,
         {{end, may1}}, close, may1, may1, std::nullopt, std::nullopt, may1, 1, 1},
        {"a start-only list moved earlier gets no end", jan1, std::nullopt, {{start, dec25}}, close,
         dec25, jan1, dec25, dec25, std::nullopt, 1, 1},
        {"a past end without a start stays when only the start moves before it", std::nullopt, pastJan10,
         {{start, pastJan3}}, close, pastJan3, pastJan10, pastJan3, pastJan3, pastJan10, 1, 1},
        {"a past end without a start follows a start moved past it", std::nullopt, pastJan10,
         {{start, mar1}}, close, mar1, mar1, mar1, mar1, mar1, 1, 1},
        {"a list without dates: a start after now takes the end along", std::nullopt, std::nullopt,
         {{start, jan5}}, close, jan5, jan5, jan5, jan5, jan5, 1, 1},
        {"a list without dates: a start before now leaves the end unset", std::nullopt, std::nullopt,
         {{start, may1}}, close, may1, kNow, may1, may1, std::nullopt, 1, 1},
        {"a touched picker, then a confirmed deletion: both stay empty", jan1, jan10, {{start, jan5}},
         deleteConfirmed, jan5, jan5, jan5, std::nullopt, std::nullopt, 1, 1},
        {"a tap outside the popover saves the change without a close notice", jan1, jan10, {{end, jan20}}, outside,
         jan1, jan20, jan1, jan1, jan20, 1, 0},
        {"no picker touched: the dates stay", jan1, jan10, {}, close, jan1, jan10, jan1, jan1, jan10, 0, 1},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto l = list(c.start, c.end);
        auto screen = open<IpadScreen>(l);
        // Saving and opening the list come before this point, so only calls made from here on
        // count.
        services.log->clear();
        presenter->closeNotices = 0;
        // The clock moves on after the screen has opened: untouched pickers still show `kNow`,
        // while an edit stamped on leaving can be told apart by its 60 seconds.
        plat::text::Environment::setNow(seconds(kNow) + 60);

        for (const Pick& p : c.picks)
            ASSERT_TRUE(stage.host.pickDate(p.picker == start ? screen->startDatePicker() : screen->endDatePicker(),
                                            seconds(p.date)));
        // Nothing is written while the pickers move.
        EXPECT_EQ(l->startDate(), c.start);
        EXPECT_EQ(l->endDate(), c.end);
        EXPECT_TRUE(services.calls().empty());
        // The flag is set by a pick alone, before anything reaches the list.
        EXPECT_EQ(screen->somethingChanged, !c.picks.empty());
        EXPECT_EQ(screen->startDatePicker()->date(), seconds(c.startShown));
        EXPECT_EQ(screen->endDatePicker()->date(), seconds(c.endShown));
        EXPECT_EQ(screen->endDatePicker()->minimumDate(), secondsOf(c.endMinimum));

        switch (c.ending) {
            case close: ASSERT_TRUE(stage.host.tapBarItem(localizedString("TXT_CLOSE"))); break;
            case outside: ASSERT_TRUE(stage.host.tapOutside()); break;
            case deleteConfirmed:
                // Deleting takes two steps: the button brings up an alert, whose transition is run
                // out before its action is chosen.
                ASSERT_TRUE(stage.host.tapBarItem(screen->deleteButton()));
                finishTransitions();
                ASSERT_TRUE(stage.host.chooseAlertAction(localizedString("TXT_DELETE")));
                break;
        }
        finishTransitions();
        EXPECT_FALSE(screenShown());
        // After a confirmed deletion both dates must be empty, although the start picker was moved
        // to Jan 5 first; the picked date must not be written back.
        EXPECT_EQ(l->startDate(), c.storedStart);
        EXPECT_EQ(l->endDate(), c.storedEnd);
        // Holds without a pick too: closing renews the edit date even when no announcement goes
        // out.
        EXPECT_EQ(l->lastEditDate(), kNow + std::chrono::seconds(60));
        EXPECT_FALSE(ctx()->hasChanges());
        EXPECT_EQ(services.calls(), broadcasts(c.broadcastCount));
        EXPECT_EQ(presenter->closeNotices, c.closeNotices);
        // The deletion request must not outlast the screen's closing, whichever way it ended.
        EXPECT_FALSE(screen->doDeleteDates);
        // The next case expects its pickers to open on `kNow` again.
        plat::text::Environment::setNow(seconds(kNow));
    }
}

}  // namespace
}  // namespace datestest
