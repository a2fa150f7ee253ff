// Calendar triggers: a wall-clock minute turned into an instant in the current zone, with ICU.
#include <unicode/gregocal.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <cmath>
#include <memory>

#include "platform/services/notifications/user_notification_center.h"
#include "platform/text/environment.h"

namespace plat::services {

namespace {

// A Gregorian calendar in the current zone; none when ICU cannot make one.
std::unique_ptr<icu::GregorianCalendar> calendar() {
    std::string zoneId = text::Environment::currentTimeZone();
    std::unique_ptr<icu::TimeZone> zone(
        icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(icu::StringPiece(zoneId.data(), zoneId.size()))));
    UErrorCode status = U_ZERO_ERROR;
    auto cal = std::make_unique<icu::GregorianCalendar>(zone.release(), status);
    if (U_FAILURE(status)) return nullptr;
    // A minute a daylight-saving gap skips begins where the gap ends; one that occurs twice, at its first.
    cal->setSkippedWallTimeOption(UCAL_WALLTIME_NEXT_VALID);
    cal->setRepeatedWallTimeOption(UCAL_WALLTIME_FIRST);
    return cal;
}

bool isLeap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int daysInMonth(int year, int month) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && isLeap(year) ? 29 : days[month - 1];
}

}  // namespace

CalendarTrigger CalendarTrigger::matching(text::Date date) {
    CalendarTrigger t;
    auto cal = calendar();
    if (!cal || !std::isfinite(date)) return t;
    UErrorCode status = U_ZERO_ERROR;
    cal->setTime(std::floor(date) * 1000.0, status);
    t.year = cal->get(UCAL_EXTENDED_YEAR, status);
    t.month = cal->get(UCAL_MONTH, status) + 1;
    t.day = cal->get(UCAL_DATE, status);
    t.hour = cal->get(UCAL_HOUR_OF_DAY, status);
    t.minute = cal->get(UCAL_MINUTE, status);
    return t;
}

bool CalendarTrigger::isValid() const {
    if (year < 1 || year > 9999 || month < 1 || month > 12 || hour < 0 || hour > 23 || minute < 0 || minute > 59)
        return false;
    return day >= 1 && day <= daysInMonth(year, month);
}

std::optional<text::Date> CalendarTrigger::nextTriggerDate() const {
    if (!isValid()) return std::nullopt;
    auto cal = calendar();
    if (!cal) return std::nullopt;
    cal->clear();
    cal->set(year, month - 1, day, hour, minute, 0);
    UErrorCode status = U_ZERO_ERROR;
    UDate ms = cal->getTime(status);
    if (U_FAILURE(status)) return std::nullopt;
    return ms / 1000.0;
}

}  // namespace plat::services
