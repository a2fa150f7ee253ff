#pragma once
// The shared date formatters and the date lines under a list's name.
#include <optional>
#include <string>
#include <vector>

#include "foundation/calendar_date.h"
#include "platform/text/date_formatter.h"

class KITDateUtils {
public:
    using Date = Dates::Date;

    // Shared formatters, each made on first use with the interface locale of that moment (interfaceLocale())
    // and never changed; they write in the device's current time zone. Every call returns the same object.
    // Any thread.
    static const plat::text::DateFormatter& mediumDateTimeFormatter();  // medium date, short time
    static const plat::text::DateFormatter& shortDateTimeFormatter();   // short date, short time
    static const plat::text::DateFormatter& mediumDateFormatter();      // medium date
    static const plat::text::DateFormatter& shortDateFormatter();       // short date

    // A new formatter in the interface locale with the given styles.
    static plat::text::DateFormatter makeDateFormatter(plat::text::DateStyle dateStyle,
                                                       plat::text::DateStyle timeStyle);

    // The text of `date` by `formatter`.
    static std::string string(const plat::text::DateFormatter& formatter, Date date);
};

class KITSharedDateUtils {
public:
    using Date = Dates::Date;

    // Up to four lines, in this order: the trip dates (start, and end when given; with the days until
    // the start in parentheses unless `daysOnOwnLine`) or, without a start date, the creation date;
    // the days until the start on a line of their own (`showDaysUntilStart` and `daysOnOwnLine`,
    // capitalised); the last-edit date; the export date. `compact` writes the trip dates short and
    // joins them with " - ". Texts come from the table named by `localizationTableName` at each call;
    // the clock is read once.
    static std::vector<std::string> packlistDateTexts(std::optional<Date> startDate, std::optional<Date> endDate,
                                                      std::optional<Date> creationDate,
                                                      std::optional<Date> lastEditDate, std::optional<Date> exportDate,
                                                      bool showDaysUntilStart, bool compact, bool daysOnOwnLine);
};
