#pragma once
// The list-dates screens' tests: a presenter screen (the dates screens' delegate) in a navigation
// controller on a phone or a pad Host, a fresh store, recording extension services, en_US texts and
// dates in UTC at a fixed moment. The screens are presented as the pack screen presents them: in a
// navigation controller as a popover anchored at a row's end (a sheet where the width is compact).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base_screens/base_navigation_controller.h"
#include "base_screens/kit_table_view.h"
#include "base_screens/kitbag_view_controller.h"
#include "foundation/language_manager.h"
#include "foundation/localization.h"
#include "foundation/ui/color_scheme_manager.h"
#include "list_details/holiday_dates_view_controller.h"
#include "model/core_data_helper.h"
#include "model/holiday_list.h"
#include "platform/runtime/user_defaults.h"
#include "platform/text/date_formatter.h"
#include "platform/text/environment.h"
#include "platform/ui/presentation.h"
#include "support/foundation/recording_extension_services.h"
#include "support/platform/runtime/temp_home.h"
#include "support/platform/ui/ui_test_support.h"
#include "support/time_zone.h"

namespace datestest {

using Date = plat::store::Date;

// The dates screens' presenter: counts the close notices.
class Presenter : public KitbagViewController, public AddHolidayDatesViewControllerDelegate {
public:
    void addHolidayDatesViewControllerDidClose() override { ++closeNotices; }
    int closeNotices = 0;
};

// Noon of that day in the zone the test pins (noon UTC is the next day from UTC+12 on).
inline Date day(int y, unsigned m, unsigned d) {
    plat::text::DateFormatter noon;
    noon.setLocale("en_US_POSIX");
    noon.setDateFormat("yyyy-MM-dd HH:mm");
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u 12:00", y, m, d);
    const auto at = noon.date(text);
    EXPECT_TRUE(at) << text;
    return Date(std::chrono::seconds(static_cast<long long>(at.value_or(0))));
}
inline double seconds(Date d) { return AddHolidayDatesViewController::pickerSeconds(d); }

// 2026-06-01 10:00 UTC.
inline const Date kNow = Date(std::chrono::seconds(1780308000));

// The four announcements of one list change, in their order.
inline std::vector<std::string> broadcasts(int times) {
    std::vector<std::string> calls;
    for (int i = 0; i < times; ++i)
        calls.insert(calls.end(), {"sendPacklistChanged", "sendMostCurrentPacklistDates", "updateSpotlightIndex",
                                   "updateShortcutItemsOnMainActor"});
    return calls;
}

class DatesTest : public ::testing::Test {
protected:
    explicit DatesTest(const plat::ui::Environment& environment) : stage(environment) {
        plat::rt::UserDefaults::resetForTesting();
        ColorSchemeManager::resetSharedForTesting();
        ::testing::internal::CaptureStdout();
        helper().resetForTesting();
        helper().setupCoreDataStack();
        ::testing::internal::GetCapturedStdout();
        KITLanguageManager::setSharedForTesting(KITLanguage::english);
        KITTableViewCell::registerCellClasses();
        plat::text::Environment::setCurrentLocale("en_US");
        EXPECT_TRUE(plat::text::Environment::setCurrentTimeZone(testing_support::testTimeZone("UTC")));
        plat::text::Environment::setNow(seconds(kNow));
        presenter = plat::ui::make<Presenter>();
        stage.show(plat::ui::make<BaseNavigationController>(presenter));
    }
    ~DatesTest() override {
        plat::text::Environment::reset();
        KITLanguageManager::setSharedForTesting(std::nullopt);
        helper().resetForTesting();
        ColorSchemeManager::resetSharedForTesting();
        plat::rt::UserDefaults::resetForTesting();
    }

    static KITCoreDataHelper& helper() { return KITCoreDataHelper::shared(); }
    static plat::store::ContextPtr ctx() { return helper().defaultContext(); }

    // A saved list with these dates.
    static HolidayListPtr list(std::optional<Date> start, std::optional<Date> end) {
        auto l = ctx()->insert<HolidayList>();
        l->setName("Trip");
        l->setUuid("uuid-trip");
        l->setShouldBeSaved(true);
        l->setStartDate(start);
        l->setEndDate(end);
        EXPECT_TRUE(helper().saveDefaultContextToPersistentStoreAndWait());
        return l;
    }

    // Presents a new screen of class `Screen` for the list (its delegate the presenter unless told
    // otherwise) and lets it appear.
    template <class Screen>
    std::shared_ptr<Screen> open(const HolidayListPtr& l, bool withDelegate = true) {
        auto screen = plat::ui::make<Screen>();
        if (withDelegate) screen->delegate = presenter;
        screen->holidayList = l;
        auto nav = plat::ui::make<BaseNavigationController>(screen);
        nav->setModalPresentationStyle(plat::ui::ModalPresentationStyle::popover);
        auto popover = nav->popoverPresentationController();
        auto bounds = presenter->view()->bounds();
        popover->setSourceView(presenter->view());
        popover->setSourceRect({bounds.width() - 60, 100, 60, 44});
        popover->setPermittedArrowDirections(plat::ui::popover_arrow::right);
        presenter->present(nav, true);
        finishTransitions();
        return screen;
    }

    // Runs the main loop past a presentation or dismissal.
    void finishTransitions() { stage.host.advance(plat::ui::transition_duration::push); }
    // Runs the main loop past the panel's slide.
    void finishPanel() { stage.host.advance(AddHolidayDatesViewController::kPanelAnimationDuration); }

    bool screenShown() { return presenter->presentedViewController() != nullptr; }

    TempHome home;
    uitest::Stage stage;
    testing_support::InstalledRecordingServices services;
    std::shared_ptr<Presenter> presenter;
};

class PhoneDatesTest : public DatesTest {
protected:
    PhoneDatesTest() : DatesTest(plat::ui::Environment::phone()) {}
};

class PadDatesTest : public DatesTest {
protected:
    PadDatesTest() : DatesTest(plat::ui::Environment::pad()) {}
};

}  // namespace datestest
