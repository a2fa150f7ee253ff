// The reminder screen of a list, presented as a popover from a screen of the shell and driven through
// the Host as a user picks dates, switches between "Date" and "Relative", deletes and closes: what it
// offers, which date it stores and which reminder requests are pending afterwards. Berlin time, a
// fixed "now" and a reminder manager that keeps the pending requests by identifier.
#include <gtest/gtest.h>

#include <any>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base_screens/base_navigation_controller.h"
#include "base_screens/control_cells.h"
#include "foundation/extension_services.h"
#include "foundation/localization.h"
#include "foundation/text_tables.h"
#include "list_details/packlist_reminder_view_controller.h"
#include "platform/runtime/bundle.h"
#include "platform/text/date_formatter.h"
#include "platform/text/environment.h"
#include "platform/ui/bar_items.h"
#include "platform/ui/font.h"
#include "platform/ui/label.h"
#include "platform/ui/presentation.h"
#include "support/editors/editors_fixture.h"
#include "support/foundation/recording_extension_services.h"
#include "support/time_zone.h"

namespace {

using Date = HolidayList::Date;
using Option = KITPacklistReminderRelativeDateOption;
using plat::text::Environment;

// The fixed locale, calendar and pattern keep the strings independent of the en_US locale the
// fixture sets. No zone is set here, so texts are read and written in the current one, which must
// be in place before the first call.
plat::text::DateFormatter wallClock() {
    plat::text::DateFormatter formatter;
    formatter.setLocale("en_US_POSIX");
    formatter.setCalendar("gregorian");
    formatter.setDateFormat("yyyy-MM-dd HH:mm");
    return formatter;
}
// Seconds since the epoch as a double is the unit that the environment's clock, the formatter and
// the date pickers take.
double secondsOf(Date date) { return std::chrono::duration<double>(date.time_since_epoch()).count(); }
// A wall-clock time in the current zone ("yyyy-MM-dd HH:mm"), read by the platform formatter.
Date at(const std::string& text) {
    auto seconds = wallClock().date(text);
    // A text that cannot be read records a failure and yields the epoch through value_or(0), so
    // the optional is never read while empty. ASSERT is no choice here, since it cannot be used in
    // a function that returns a value.
    EXPECT_TRUE(seconds.has_value()) << text;
    return Date(std::chrono::duration_cast<Date::duration>(std::chrono::duration<double>(seconds.value_or(0))));
}
std::string local(Date date) { return wallClock().string(secondsOf(date)); }
std::string local(const std::optional<Date>& date) { return date ? local(*date) : "<none>"; }

// Keeps the pending requests as the reminder centre does: one per identifier, a new one replaces.
class PendingReminders : public NotificationManager {
public:
    struct Request {
        Date fireDate;
        std::optional<plat::rt::UserInfo> userInfo;
    };
    // Grants permission within the call itself, so scheduling goes on at once without a prompt or
    // a wait. The completion may be empty.
    void checkUserNotificationAuthorization(bool, std::function<void(bool)> completion) override {
        if (completion) completion(true);
    }
    void sendLocalNotification(const std::string&, const std::optional<std::string>&,
                               const std::optional<std::string>& identifier, const std::optional<Data>&,
                               const std::optional<plat::rt::UserInfo>& userInfo, Date fireDate) override {
        // A request without an identifier lands under a fixed fallback key, which lets a test tell
        // it from one filed under the list's uuid. Assigning through the key replaces an earlier
        // request, so the map holds one per identifier.
        pending[identifier.value_or("PackListReminder")] = Request{fireDate, userInfo};
        // Counts calls and not entries: a second request for the same identifier leaves the map's
        // size unchanged but still shows up here.
        ++sent;
    }
    void removePendingNotificationRequestsWithIdentifiers(const std::vector<std::string>& identifiers) override {
        // Erasing an identifier that is not pending does nothing, so removing twice is harmless.
        for (const auto& identifier : identifiers) pending.erase(identifier);
    }

    std::map<std::string, Request> pending;
    int sent = 0;
};

// The screen that presents the reminder screen and, as its delegate, dismisses it.
class Presenter : public screentest::KitbagProbe, public KITPacklistReminderViewControllerDelegate {
public:
    // Only counts the notice and notes whether the popover was already gone at that moment. A
    // notice that comes before the dismissal has ended leaves the flag false.
    void packlistReminderViewControllerDidClose(KITPacklistReminderViewController& controller) override {
        ++closes;
        // Told after the dismissal has finished.
        dismissedBeforeClose = !presentedViewController();
    }
    int closes = 0;
    bool dismissedBeforeClose = false;
};

class ReminderScreenTest : public editorstest::EditorsTest {
protected:
    // The zone has to be set before the clock, because at() reads its text in the current zone:
    // 09:30 in Berlin on 5 March is 08:30 UTC. The two fakes installed here are members with
    // initializers, so they exist before this body runs.
    ReminderScreenTest() {
        EXPECT_TRUE(Environment::setCurrentTimeZone(testing_support::testTimeZone("Europe/Berlin")));
        Environment::setCurrentLocale("en_US");
        Environment::setNow(secondsOf(at("2026-03-05 09:30")));
        NotificationManager::install(reminders);
        KITWormholeManager::install(std::make_shared<testing_support::RecordingWormholeManager>(serviceCalls));
    }
    // The managers and the environment are global, so both installs are undone and the clock,
    // locale and zone reset. Otherwise the next test would start with this one's fakes and its
    // fixed time.
    ~ReminderScreenTest() override {
        KITWormholeManager::install(nullptr);
        NotificationManager::install(nullptr);
        Environment::reset();
    }

    // A saved list with a uuid and the dates given ("" for none).
    HolidayListPtr tripList(const std::string& start, const std::string& end = "", const std::string& reminder = "",
                            std::optional<std::string> uuid = "U-TRIP") {
        auto l = list("Trip", 1);
        l->setUuid(uuid);
        if (!start.empty()) l->setStartDate(at(start));
        if (!end.empty()) l->setEndDate(at(end));
        if (!reminder.empty()) l->setNotificationDate(at(reminder));
        // Saving here leaves the context without changes, so a later hasChanges() speaks only of
        // what happened after the list was set up.
        save();
        return l;
    }

    std::shared_ptr<KITPacklistReminderViewController> open(const HolidayListPtr& packList) {
        // A new presenter for each opening starts with closes at 0. The members presenter and
        // screen are replaced too, so the helpers below act on the screen opened last.
        presenter = plat::ui::make<Presenter>();
        showShell(presenter);
        // Regular width: the popover keeps the screen's own size.
        stage.host.setEnvironment(plat::ui::Environment::pad());
        finishTransitions();
        screen = plat::ui::make<KITPacklistReminderViewController>(packList);
        screen->delegate = presenter;
        auto nav = plat::ui::make<BaseNavigationController>(screen);
        nav->setModalPresentationStyle(plat::ui::ModalPresentationStyle::popover);
        auto popover = nav->popoverPresentationController();
        // A popover needs an anchor, here a fixed rectangle in the presenter's view. It must be
        // set before present().
        popover->setSourceView(presenter->view());
        popover->setSourceRect(plat::ui::Rect(300, 300, 60, 44));
        presenter->present(nav, true);
        finishTransitions();
        return screen;
    }

    // Gives null both when the row has no cell and when its cell is of another type. Row 1 holds
    // either the date picker or the wheel, so asking for the picker cell also tells which mode the
    // table shows.
    template <class Cell>
    std::shared_ptr<Cell> cellAt(int row) {
        return std::dynamic_pointer_cast<Cell>(screen->tableView()->cellForRow(plat::ui::IndexPath{0, row}));
    }
    // A failed ASSERT in a helper leaves only the helper. The test is marked as failed but carries
    // on, so later failures in the same test may just be consequences.
    void pickDate(const std::string& text) {
        auto cell = cellAt<KITDatePickerTableViewCell>(1);
        ASSERT_TRUE(cell) << "no date row";
        ASSERT_TRUE(stage.host.pickDate(cell->datePicker(), secondsOf(at(text))));
    }
    void pickMode(int index) {
        auto cell = cellAt<KITSegmentedControlTableViewCell>(0);
        ASSERT_TRUE(cell);
        ASSERT_TRUE(stage.host.pickSegment(cell->segmentedControl(), index));
        // The table swaps row 1 only after this delay. Without the wait the next step would still
        // find the old row and not the picker or wheel it wants.
        stage.host.advance(KITPacklistReminderViewController::kModeSwitchReloadDelay);
    }
    void pickWheel(int days, int optionRow) {
        auto picker = screen->relativeDatePicker();
        ASSERT_TRUE(picker && picker->isVisibleOnScreen()) << "no wheel on screen";
        // Row numbers in the first column equal the days, while the second column indexes the
        // options this list offers. With a start date only, pickWheel(2, 1) means 2 days before
        // the start, because row 0 is "from now".
        ASSERT_TRUE(stage.host.pickRow(picker, days, 0));
        ASSERT_TRUE(stage.host.pickRow(picker, optionRow, 1));
    }
    void close() {
        ASSERT_TRUE(stage.host.tapBarItem(localizedString("TXT_CLOSE")));
        finishTransitions();
    }

    std::shared_ptr<PendingReminders> reminders = std::make_shared<PendingReminders>();
    std::shared_ptr<testing_support::ServiceCallLog> serviceCalls = std::make_shared<testing_support::ServiceCallLog>();
    std::shared_ptr<Presenter> presenter;
    std::shared_ptr<KITPacklistReminderViewController> screen;
};

// --- Creation ---

TEST_F(ReminderScreenTest, PrepareDatesOffersTheOptionsTheListsDatesAllowAndPicksTheFirstDate) {
    struct Case {
        const char* name;
        std::string start, end, reminder;
        // Order matters as well as content, since the wheel shows the options in this order and
        // addresses them by index.
        std::vector<Option> options;
        // A stored reminder comes first, even one in the past. Next comes noon of the day before
        // the start: a start on 10 March gives 9 March 12:00. Without a start it is noon tomorrow,
        // 6 March for the fixed now of 5 March; an end date alone does not alter that.
        std::string firstDate;
    };
    const std::vector<Case> cases = {
        {"no dates, no reminder", "", "", "", {Option::fromNow}, "2026-03-06 12:00"},
        {"start on the 10th",
         "2026-03-10 08:00",
         "",
         "",
         {Option::fromNow, Option::beforeTravelStart, Option::afterTravelStart},
         "2026-03-09 12:00"},
        {"start and end",
         "2026-03-10 08:00",
         "2026-03-20 18:00",
         "",
         {Option::fromNow, Option::beforeTravelStart, Option::afterTravelStart, Option::afterTravelEnd},
         "2026-03-09 12:00"},
        {"end only", "", "2026-03-20 18:00", "", {Option::fromNow, Option::afterTravelEnd}, "2026-03-06 12:00"},
        {"a reminder in the past",
         "2026-03-10 08:00",
         "",
         "2026-02-01 18:45",
         {Option::fromNow, Option::beforeTravelStart, Option::afterTravelStart},
         "2026-02-01 18:45"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto l = tripList(c.start, c.end, c.reminder);
        // The screen is created but never presented, so all of this is ready after construction.
        // The proposed date does not count as a change by the user.
        auto s = plat::ui::make<KITPacklistReminderViewController>(l);
        EXPECT_EQ(s->availableRelativeDateOptions, c.options);
        EXPECT_EQ(local(s->currentAbsoluteDate), c.firstDate);
        EXPECT_EQ(s->currentMode, KITPacklistReminderViewMode::absolute);
        EXPECT_FALSE(s->somethingChanged);
        EXPECT_FALSE(s->doNotSave);
    }
}

TEST_F(ReminderScreenTest, OptionsComeOnlyFromTheirFourRawValuesAndTheSizeStaysFixed) {
    EXPECT_EQ(KITPacklistReminderRelativeDateOptionFromRawValue(0), Option::fromNow);
    EXPECT_EQ(KITPacklistReminderRelativeDateOptionFromRawValue(3), Option::afterTravelEnd);
    // 4 and -1 lie just outside the range 0 to 3 on either side and give no option, not a default
    // one.
    EXPECT_EQ(KITPacklistReminderRelativeDateOptionFromRawValue(4), std::nullopt);
    EXPECT_EQ(KITPacklistReminderRelativeDateOptionFromRawValue(-1), std::nullopt);

    auto s = plat::ui::make<KITPacklistReminderViewController>(tripList(""));
    // The requested size is ignored and the getter keeps reporting 320 x 330, so a container
    // cannot stretch or shrink the popover.
    s->setPreferredContentSize({500, 600});
    EXPECT_EQ(s->preferredContentSize().width, 320);
    EXPECT_EQ(s->preferredContentSize().height, 330);
}

// --- Relative dates ---

TEST_F(ReminderScreenTest, RelativeDatesFallOnNoonOfTheCountedCalendarDay) {
    struct Case {
        const char* name;
        std::string start, end;
        // Days are counted on the calendar and the time is then set to noon, whatever the hour of
        // the travel date. A start at 23:30 on 10 March plus 2 days is 12 March 12:00, not 23:30.
        int days;
        Option option;
        // The cases around the clock changes would expose a sum in hours: noon on 27 March plus 48
        // hours is 13:00 on the 29th, and noon on 24 October plus 48 hours is 11:00 on the 26th.
        // Counting calendar days gives 12:00 in both.
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"3 days before a start on the 10th", "2026-03-10 08:00", "", 3, Option::beforeTravelStart, "2026-03-07 12:00"},
        {"0 days from now: today, already past 09:30", "", "", 0, Option::fromNow, "2026-03-05 12:00"},
        {"2 days after the start", "2026-03-10 23:30", "", 2, Option::afterTravelStart, "2026-03-12 12:00"},
        {"999 days from now", "", "", 999, Option::fromNow, "2028-11-28 12:00"},
        // Berlin moves to summer time on 29 March 2026 and back on 25 October 2026.
        {"2 days after the end, across the spring change", "2026-03-20 08:00", "2026-03-27 18:00", 2,
         Option::afterTravelEnd, "2026-03-29 12:00"},
        {"2 days after the end, across the autumn change", "2026-10-10 08:00", "2026-10-24 18:00", 2,
         Option::afterTravelEnd, "2026-10-26 12:00"},
        {"2 days before a start, back across the spring change", "2026-03-30 07:00", "", 2, Option::beforeTravelStart,
         "2026-03-28 12:00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto s = plat::ui::make<KITPacklistReminderViewController>(tripList(c.start, c.end));
        s->applyRelativeDate(c.days, c.option);
        EXPECT_EQ(local(s->currentAbsoluteDate), c.expected);
        // A computed date counts as a change, unlike the date the screen proposes on its own.
        EXPECT_TRUE(s->somethingChanged);
    }
}

TEST_F(ReminderScreenTest, AnOptionWhoseDateTheListLacksChangesNothing) {
    auto s = plat::ui::make<KITPacklistReminderViewController>(tripList(""));
    // Kept as a time point and not as text, so the comparison below would notice a shift of less
    // than a minute too.
    const Date before = s->currentAbsoluteDate;
    // The list has neither a start nor an end, so there is no day to count from. The call leaves
    // both the date and the changed flag alone and does not fall back to today.
    s->applyRelativeDate(3, Option::beforeTravelStart);
    s->applyRelativeDate(3, Option::afterTravelEnd);
    EXPECT_EQ(s->currentAbsoluteDate, before);
    EXPECT_FALSE(s->somethingChanged);
}

// --- The screen and its wheel ---

TEST_F(ReminderScreenTest, EveryTextTheScreenShowsIsWrittenInEachLanguage) {
    const char* keys[] = {"TXT_PACKING_NOTIFICATION",
                          "TXT_CLOSE",
                          "TXT_DELETE_REMINDER",
                          "TXT_ABSOLUTE_DATE",
                          "TXT_RELATIVE_DATE",
                          "TXT_DAYS_FROM_NOW",
                          "TXT_DAYS_BEFORE_TRAVEL_START",
                          "TXT_DAYS_AFTER_TRAVEL_START",
                          "TXT_DAYS_AFTER_TRAVEL_END",
                          "TXT_REALLY_DELETE_REMINDER",
                          "TXT_DELETE",
                          "TXT_CANCEL"};
    for (const char* language : {"en", "de", "tr"}) {
        foundation::TextTables tables(plat::rt::bundle::resourcesDir() / "texts", {language});
        // Makes sure that the table really is in the language asked for. If another language stood
        // in for it, the lookups below could succeed and hide a missing translation.
        ASSERT_EQ(tables.languageOf("GUI"), language);
        for (const char* key : keys) {
            const std::string text = tables.lookup("GUI", key);
            // A key without a text may come back as an empty string or as the key itself, so both
            // count as missing.
            EXPECT_FALSE(text.empty() || text == key) << language << " lacks " << key;
        }
    }
}

TEST_F(ReminderScreenTest, TheScreenShowsItsBarsAndSwitchesToTheWheelAfterAPause) {
    open(tripList("2026-03-10 08:00"));
    EXPECT_EQ(screen->title(), localizedString("TXT_PACKING_NOTIFICATION"));
    EXPECT_FALSE(screen->tableView()->isScrollEnabled());
    const auto& items = screen->toolbarItems();
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[1], screen->deleteButton());
    EXPECT_EQ(items[1]->title(), localizedString("TXT_DELETE_REMINDER"));

    auto segments = cellAt<KITSegmentedControlTableViewCell>(0);
    ASSERT_TRUE(segments);
    EXPECT_EQ(segments->segmentTitles(),
              (std::vector<std::string>{localizedString("TXT_ABSOLUTE_DATE"), localizedString("TXT_RELATIVE_DATE")}));
    EXPECT_EQ(segments->segmentedControl()->selectedSegmentIndex(), 0);
    auto dateCell = cellAt<KITDatePickerTableViewCell>(1);
    ASSERT_TRUE(dateCell);
    EXPECT_EQ(wallClock().string(dateCell->datePicker()->date()), "2026-03-09 12:00");

    // Picks the segment directly and not through pickMode(), which would skip over the delay. The
    // mode changes at once, the table later.
    ASSERT_TRUE(stage.host.pickSegment(segments->segmentedControl(), 1));
    EXPECT_EQ(screen->currentMode, KITPacklistReminderViewMode::relative);
    // 0.29 s is just short of the 0.3 s delay and the further 0.02 s passes it, so the rebuild is
    // caught between the two checks.
    stage.host.advance(0.29);
    EXPECT_TRUE(cellAt<KITDatePickerTableViewCell>(1)) << "the table is rebuilt only after 0.3 s";
    stage.host.advance(0.02);
    auto wheelCell = screen->tableView()->cellForRow(plat::ui::IndexPath{0, 1});
    ASSERT_TRUE(wheelCell);
    EXPECT_EQ(wheelCell, screen->relativeDateTableViewCell());
    EXPECT_EQ(wheelCell->reuseIdentifier(), KITPacklistReminderViewController::kRelativeDateCellIdentifier);
    // The rebuilt first row must show the new mode. A segment control falling back to index 0
    // would contradict the wheel below it.
    EXPECT_EQ(cellAt<KITSegmentedControlTableViewCell>(0)->segmentedControl()->selectedSegmentIndex(), 1);
    // The switch alone changes no date.
    EXPECT_FALSE(screen->somethingChanged);
    EXPECT_EQ(local(screen->currentAbsoluteDate), "2026-03-09 12:00");

    // Back and forth: the same wheel cell comes back.
    pickMode(0);
    EXPECT_TRUE(cellAt<KITDatePickerTableViewCell>(1));
    pickMode(1);
    // Comparing the cell objects shows that the wheel is kept between switches and not built anew.
    EXPECT_EQ(screen->tableView()->cellForRow(plat::ui::IndexPath{0, 1}), wheelCell);
}

TEST_F(ReminderScreenTest, TheWheelCountsDaysAndOffersTheListsOptionsInItsColumns) {
    struct Case {
        const char* name;
        std::string start, end;
        std::vector<const char*> optionKeys;
    };
    const std::vector<Case> cases = {
        {"no dates", "", "", {"TXT_DAYS_FROM_NOW"}},
        {"both dates",
         "2026-03-10 08:00",
         "2026-03-20 18:00",
         {"TXT_DAYS_FROM_NOW", "TXT_DAYS_BEFORE_TRAVEL_START", "TXT_DAYS_AFTER_TRAVEL_START",
          "TXT_DAYS_AFTER_TRAVEL_END"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        open(tripList(c.start, c.end));
        pickMode(1);
        auto picker = screen->relativeDatePicker();
        ASSERT_TRUE(picker && picker->isVisibleOnScreen());
        EXPECT_EQ(picker->numberOfComponents(), 2);
        // The rows run from 0 to 999, so the row number is the number of days and 1000 is the
        // first row without a title.
        EXPECT_EQ(picker->numberOfRows(0), 1000);
        EXPECT_EQ(picker->titleForRow(0, 0), "0");
        EXPECT_EQ(picker->titleForRow(999, 0), "999");
        EXPECT_EQ(picker->titleForRow(1000, 0), std::nullopt);
        ASSERT_EQ(picker->numberOfRows(1), static_cast<int>(c.optionKeys.size()));
        for (int i = 0; i < static_cast<int>(c.optionKeys.size()); ++i)
            EXPECT_EQ(picker->titleForRow(i, 1), localizedString(c.optionKeys[i]));
        // Only the first option's day 0 at first.
        EXPECT_EQ(picker->selectedRow(0), 0);
        EXPECT_EQ(picker->selectedRow(1), 0);

        // The popover is 320 pt wide and the wheel spans the cell.
        EXPECT_EQ(picker->frame().width(), 320);
        // The columns take 55 + 255 = 310 of the 320 points, so 10 points are left over. The
        // widths depend on the fixed popover width checked above.
        EXPECT_EQ(picker->widthForComponent(0), 55);
        EXPECT_EQ(picker->widthForComponent(1), 255);
        // Closes the popover before the next case opens its own.
        close();
    }
}

TEST_F(ReminderScreenTest, WheelRowsAreLabelsSizedToFitAndReusedWhenOffered) {
    open(tripList("2026-03-10 08:00"));
    pickMode(1);
    auto picker = screen->relativeDatePicker();
    auto day = std::dynamic_pointer_cast<plat::ui::Label>(picker->viewForRow(7, 0));
    ASSERT_TRUE(day);
    EXPECT_EQ(day->text(), "7");
    EXPECT_EQ(day->textAlignment(), plat::ui::TextAlignment::center);
    EXPECT_EQ(day->font().pointSize(), 20);
    EXPECT_TRUE(day->adjustsFontSizeToFitWidth());
    // Text that is too wide may shrink to half the font size, from 20 down to 10 points.
    EXPECT_EQ(day->minimumScaleFactor(), 0.5);
    auto option = std::dynamic_pointer_cast<plat::ui::Label>(picker->viewForRow(1, 1));
    ASSERT_TRUE(option);
    EXPECT_EQ(option->text(), localizedString("TXT_DAYS_BEFORE_TRAVEL_START"));
    EXPECT_EQ(option->textAlignment(), plat::ui::TextAlignment::left);

    // A label far off the wheel is handed back for another row and takes its text.
    auto reused = std::dynamic_pointer_cast<plat::ui::Label>(picker->viewForRow(500, 0));
    EXPECT_EQ(reused, day);
    EXPECT_EQ(reused->text(), "500");
}

// --- Merges ---

TEST_F(ReminderScreenTest, AMergeThatDeletesTheListClosesTheScreenAndSchedulesNothing) {
    auto trip = tripList("2026-03-10 08:00");
    open(trip);
    // A picked date gives the screen something to schedule on leaving. Without it, finding no
    // pending request at the end would prove little.
    pickDate("2026-03-08 18:00");
    // Another device renamed the list: the reminder being chosen stays.
    trip->setName(std::string("Alps"));
    save();
    mergeFinished();
    ASSERT_TRUE(presenter->presentedViewController());
    // Then deleted it.
    ctx()->deleteObject(trip);
    save();
    mergeFinished();
    EXPECT_FALSE(presenter->presentedViewController());
    // The usual way out would file the picked 8 March 18:00 as a reminder. A list that no longer
    // exists must not get one, nor may it be written back to the store.
    EXPECT_TRUE(reminders->pending.empty());
    EXPECT_TRUE(all<HolidayList>().empty());
}

// --- Leaving ---

struct Step {
    enum Kind { date, relative, absolute, wheel, deleteConfirmed } kind;
    std::string when{};
    // Both are used by wheel steps only: the row in the day column and the row in the option
    // column. A date step uses the text above, and the other kinds need no values.
    int days = 0, optionRow = 0;
};

// The last real pick wins, and switching modes is not a pick. A date of 8 March 18:30 survives a
// switch to Relative, but a wheel pick of 2 days before the start on the 10th replaces it with 8
// March 12:00. A wheel pick of 1 day after the start gives 11 March 12:00 and stays when the user
// goes back to Date.
TEST_F(ReminderScreenTest, LeavingStoresAndSchedulesWhatTheUserPickedLast) {
    struct Case {
        const char* name;
        std::optional<std::string> uuid;
        std::string storedBefore;  // "" for none
        std::vector<Step> steps;
        std::string storedAfter;  // "<none>" for none
        std::string pendingAt;    // "" when no request is pending
    };
    const std::vector<Case> cases = {
        {"nothing changed", "U-TRIP", "2026-03-08 07:15", {}, "2026-03-08 07:15", "2026-03-08 07:15"},
        {"a date picked", "U-TRIP", "", {{Step::date, "2026-03-08 18:30"}}, "2026-03-08 18:30", "2026-03-08 18:30"},
        {"a date picked, then Relative untouched",
         "U-TRIP",
         "",
         {{Step::date, "2026-03-08 18:30"}, {Step::relative}},
         "2026-03-08 18:30",
         "2026-03-08 18:30"},
        {"a date picked, then a wheel pick",
         "U-TRIP",
         "",
         {{Step::date, "2026-03-08 18:30"}, {Step::relative}, {Step::wheel, "", 2, 1}},
         "2026-03-08 12:00",
         "2026-03-08 12:00"},
        {"a wheel pick, then a date picked",
         "U-TRIP",
         "",
         {{Step::relative}, {Step::wheel, "", 4, 0}, {Step::absolute}, {Step::date, "2026-03-07 20:00"}},
         "2026-03-07 20:00",
         "2026-03-07 20:00"},
        {"a wheel pick, a date picked, back to Relative",
         "U-TRIP",
         "",
         {{Step::relative},
          {Step::wheel, "", 4, 0},
          {Step::absolute},
          {Step::date, "2026-03-07 20:00"},
          {Step::relative}},
         "2026-03-07 20:00",
         "2026-03-07 20:00"},
        {"a wheel pick, then back to Date untouched",
         "U-TRIP",
         "",
         {{Step::relative}, {Step::wheel, "", 1, 2}, {Step::absolute}},
         "2026-03-11 12:00",
         "2026-03-11 12:00"},
        {"a date in the past is still stored and handed on",
         "U-TRIP",
         "",
         {{Step::date, "2026-03-01 10:00"}},
         "2026-03-01 10:00",
         "2026-03-01 10:00"},
        {"the reminder deleted", "U-TRIP", "2026-03-08 07:15", {{Step::deleteConfirmed}}, "<none>", ""},
        {"a change, then the reminder deleted",
         "U-TRIP",
         "2026-03-08 07:15",
         {{Step::date, "2026-03-08 18:30"}, {Step::deleteConfirmed}},
         "<none>",
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one fixture and the same uuid, so requests, counters and calls left by
        // the previous case have to go first.
        reminders->pending.clear();
        reminders->sent = 0;
        serviceCalls->clear();
        auto l = tripList("2026-03-10 08:00", "", c.storedBefore, c.uuid);
        // Noted before the visit so that the end of the case can show that a reminder does not
        // count as an edit of the list.
        const auto lastEdit = l->lastEditDate();
        if (!c.storedBefore.empty()) {
            // What an earlier visit scheduled.
            l->scheduleReminder(at(c.storedBefore));
            // The request from the earlier visit stays pending, but the counter starts again, so
            // it counts only what the visit below sends.
            reminders->sent = 0;
        }
        open(l);
        // An unrelated unsaved change: leaving saves it in every case.
        l->setFreeText("notes");
        for (const auto& step : c.steps) {
            switch (step.kind) {
                case Step::date: pickDate(step.when); break;
                case Step::relative: pickMode(1); break;
                case Step::absolute: pickMode(0); break;
                case Step::wheel: pickWheel(step.days, step.optionRow); break;
                case Step::deleteConfirmed:
                    ASSERT_TRUE(stage.host.tapBarItem(screen->deleteButton()));
                    finishTransitions();
                    ASSERT_EQ(alertTitle(), localizedString("TXT_REALLY_DELETE_REMINDER"));
                    ASSERT_TRUE(stage.host.chooseAlertAction(localizedString("TXT_DELETE")));
                    finishTransitions();
                    break;
            }
        }
        // A confirmed deletion closes the screen by itself, so there is no Close button left to
        // tap in those cases.
        if (c.steps.empty() || c.steps.back().kind != Step::deleteConfirmed) close();

        EXPECT_FALSE(presenter->presentedViewController()) << "the screen is gone";
        EXPECT_EQ(presenter->closes, 1);
        EXPECT_TRUE(presenter->dismissedBeforeClose);
        EXPECT_EQ(local(l->notificationDate()), c.storedAfter);
        EXPECT_FALSE(ctx()->hasChanges()) << "saved";
        if (c.pendingAt.empty()) {
            EXPECT_TRUE(reminders->pending.empty());
            EXPECT_EQ(reminders->sent, 0) << "nothing is scheduled after a deletion";
        } else {
            ASSERT_EQ(reminders->pending.size(), 1u);
            ASSERT_TRUE(reminders->pending.count("U-TRIP"));
            const auto& request = reminders->pending.at("U-TRIP");
            EXPECT_EQ(local(request.fireDate), c.pendingAt);
            ASSERT_TRUE(request.userInfo);
            // The request carries the list's URI under "id", which identifies the list apart from
            // the uuid used as the key. Both at() and any_cast throw on a missing key or another
            // type, which also fails the test.
            EXPECT_EQ(std::any_cast<std::string>(request.userInfo->at("id")), l->uriRepresentation());
            // The condition groups as (a || b) ? 1 : 0. Zero is expected only when a date was
            // stored and the user did nothing: the old request then stays as it is and is not sent
            // again.
            EXPECT_EQ(reminders->sent, c.storedBefore.empty() || !c.steps.empty() ? 1 : 0);
        }
        EXPECT_EQ(l->lastEditDate(), lastEdit);
        EXPECT_TRUE(serviceCalls->calls().empty()) << "no bridge message";
    }
}

TEST_F(ReminderScreenTest, AListWithoutUuidGetsOneAndItsReminderGoesUnderIt) {
    // The nullopt replaces the helper's default uuid, so the screen has to create one before it
    // can file the request.
    auto l = tripList("2026-03-10 08:00", "", "", std::nullopt);
    open(l);
    pickDate("2026-03-08 18:30");
    close();
    ASSERT_TRUE(l->uuid());
    EXPECT_FALSE(l->uuid()->empty());
    ASSERT_EQ(reminders->pending.size(), 1u);
    EXPECT_TRUE(reminders->pending.count(*l->uuid()));
    // The fallback key would mean that the request went out without an identifier, and a later
    // deletion by uuid would miss it.
    EXPECT_FALSE(reminders->pending.count("PackListReminder"));
    EXPECT_FALSE(ctx()->hasChanges());

    // And it can be deleted again.
    open(l);
    ASSERT_TRUE(stage.host.tapBarItem(screen->deleteButton()));
    finishTransitions();
    ASSERT_TRUE(stage.host.chooseAlertAction(localizedString("TXT_DELETE")));
    finishTransitions();
    EXPECT_TRUE(reminders->pending.empty());
}

TEST_F(ReminderScreenTest, CancellingTheDeletionKeepsTheReminderAndTheScreen) {
    auto l = tripList("2026-03-10 08:00", "", "2026-03-08 07:15");
    l->scheduleReminder(at("2026-03-08 07:15"));
    open(l);
    ASSERT_TRUE(stage.host.tapBarItem(screen->deleteButton()));
    finishTransitions();
    ASSERT_TRUE(stage.host.chooseAlertAction(localizedString("TXT_CANCEL")));
    finishTransitions();
    EXPECT_EQ(presenter->closes, 0);
    EXPECT_TRUE(presenter->presentedViewController());
    EXPECT_EQ(local(l->notificationDate()), "2026-03-08 07:15");
    EXPECT_EQ(reminders->pending.count("U-TRIP"), 1u);
    // The flag is set by a confirmed deletion. If asking alone set it, a date picked after
    // cancelling could be lost on leaving.
    EXPECT_FALSE(screen->doNotSave);
}

TEST_F(ReminderScreenTest, WithoutADelegateClosingDismissesNothingButADeletionStillHappens) {
    auto l = tripList("2026-03-10 08:00", "", "2026-03-08 07:15");
    l->scheduleReminder(at("2026-03-08 07:15"));
    open(l);
    // Removed only after opening, so the popover is presented as usual and just the leaving
    // differs.
    screen->delegate.reset();
    ASSERT_TRUE(stage.host.tapBarItem(localizedString("TXT_CLOSE")));
    finishTransitions();
    // The popover is still up, so the same screen can go on to the deletion.
    EXPECT_TRUE(presenter->presentedViewController());

    ASSERT_TRUE(stage.host.tapBarItem(screen->deleteButton()));
    finishTransitions();
    ASSERT_TRUE(stage.host.chooseAlertAction(localizedString("TXT_DELETE")));
    finishTransitions();
    // Clearing the date, removing the request and saving do not depend on the delegate; only the
    // closing and its notice do.
    EXPECT_EQ(l->notificationDate(), std::nullopt);
    EXPECT_TRUE(reminders->pending.empty());
    EXPECT_FALSE(ctx()->hasChanges());
    EXPECT_TRUE(screen->doNotSave);
    EXPECT_EQ(presenter->closes, 0);
}

}  // namespace
