#pragma once
// Writes dates as text and reads them back, with ICU patterns or the locale's date and time styles.
// A locale or time zone left unset follows Environment at each use, so a shared formatter picks up
// a change of the current locale or zone. All members are thread-safe.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/text/date.h"

namespace plat::text {

enum class DateStyle { None, Short, Medium, Long, Full };

class DateFormatter {
public:
    DateFormatter();
    ~DateFormatter();
    DateFormatter(DateFormatter&&) noexcept;
    DateFormatter& operator=(DateFormatter&&) noexcept;
    DateFormatter(const DateFormatter&) = delete;
    DateFormatter& operator=(const DateFormatter&) = delete;

    // An ICU/Unicode date pattern such as "yyyy-MM-dd-HHmmss"; replaces the styles.
    void setDateFormat(std::string_view pattern);
    // Styles replace a pattern. With both styles None and no pattern (the start), string() gives "".
    void setDateStyle(DateStyle style);
    void setTimeStyle(DateStyle style);
    // The locale's best pattern for a skeleton such as "MMMd", resolved for the formatter's locale.
    void setLocalizedDateFormatFromTemplate(std::string_view skeleton);
    // The pattern in effect (the one set, or the one the styles or skeleton give for the locale).
    std::string dateFormat() const;

    // ICU or BCP 47 identifier ("de_DE", "en_US_POSIX"); empty follows the current locale.
    void setLocale(std::string_view localeId);
    // ICU calendar identifier ("gregorian", "buddhist", "japanese", ...); empty means the locale's own.
    // Returns false and changes nothing for an unknown identifier.
    bool setCalendar(std::string_view calendarId);
    // Olson identifier; empty follows the current zone. Returns false and changes nothing for an unknown zone.
    bool setTimeZone(std::string_view zoneId);

    // "" for a date that is not finite or when nothing is set to write.
    std::string string(Date date) const;
    // None unless the whole text parses (strictly: no out-of-range fields such as a 30th of February).
    std::optional<Date> date(std::string_view text) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The locale's date pattern for a skeleton: the fields in the locale's order with its separators
// ("MMMd" gives "MMM d" in en_US and "d. MMM" in de_DE). Empty locale: the current one. "" on failure.
std::string templateFormat(std::string_view skeleton, std::string_view localeId = {});

}  // namespace plat::text
