/*
 * Turns dates into localised text and builds the date lines of a list. One factory makes the
 * formatters from the interface locale; the shared ones stay in function statics, while the words
 * around the dates are looked up anew on each call. A start date decides the main branch of the
 * line builder: with it come the trip dates and day count, without it the creation stamp. Edit and
 * export stamps follow either way.
 */
#include "foundation/date_utils.h"

#include <chrono>

#include "foundation/localization.h"
#include "platform/text/text.h"

using plat::text::DateFormatter;
using plat::text::DateStyle;

DateFormatter KITDateUtils::makeDateFormatter(DateStyle dateStyle, DateStyle timeStyle) {
    DateFormatter formatter;
    formatter.setLocale(interfaceLocale());
    formatter.setDateStyle(dateStyle);
    formatter.setTimeStyle(timeStyle);
    return formatter;
}

const DateFormatter& KITDateUtils::mediumDateTimeFormatter() {
    // A function static is initialised once even when several threads make the first call
    // together; later calls skip the factory, so the locale is not read again.
    static const DateFormatter formatter = makeDateFormatter(DateStyle::Medium, DateStyle::Short);
    return formatter;
}

const DateFormatter& KITDateUtils::shortDateTimeFormatter() {
    static const DateFormatter formatter = makeDateFormatter(DateStyle::Short, DateStyle::Short);
    return formatter;
}

const DateFormatter& KITDateUtils::mediumDateFormatter() {
    static const DateFormatter formatter = makeDateFormatter(DateStyle::Medium, DateStyle::None);
    return formatter;
}

const DateFormatter& KITDateUtils::shortDateFormatter() {
    static const DateFormatter formatter = makeDateFormatter(DateStyle::Short, DateStyle::None);
    return formatter;
}

std::string KITDateUtils::string(const DateFormatter& formatter, Date date) {
    // The formatter takes seconds as a double, so the clock's ticks are converted without cutting
    // off the fraction.
    return formatter.string(std::chrono::duration<double>(date.time_since_epoch()).count());
}

namespace {

// "today", "in 3 days", "1 day ago": calendar days from now to the start's day.
std::string daysUntilText(Dates::Date now, Dates::Date start) {
    // A count that cannot be computed becomes 0 and so reads as today.
    int days = Dates::calendarDaysUntil(now, start).value_or(0);
    if (days == 1) return localizedFormat("TXT_IN_X_DAY", {1});
    if (days >= 2) return localizedFormat("TXT_IN_X_DAYS", {days});
    if (days == 0) return localizedString("TXT_TODAY");
    if (days == -1) return localizedFormat("TXT_X_DAY_AGO", {1});
    // Only -2 and below get here: -3 gives 3 for the text. Widening before the negation keeps even
    // the smallest int from overflowing.
    return localizedFormat("TXT_X_DAYS_AGO", {-static_cast<long long>(days)});
}

}  // namespace

std::vector<std::string> KITSharedDateUtils::packlistDateTexts(std::optional<Date> startDate,
                                                               std::optional<Date> endDate,
                                                               std::optional<Date> creationDate,
                                                               std::optional<Date> lastEditDate,
                                                               std::optional<Date> exportDate, bool showDaysUntilStart,
                                                               bool compact, bool daysOnOwnLine) {
    const DateFormatter& tripFormatter =
        compact ? KITDateUtils::shortDateFormatter() : KITDateUtils::mediumDateFormatter();
    const DateFormatter& stampFormatter = KITDateUtils::mediumDateTimeFormatter();
    std::vector<std::string> lines;

    // Without a start date, the end date and the day count options have no effect.
    if (!startDate) {
        if (creationDate)
            lines.push_back(localizedString("TXT_CREATED_ON") + " " +
                            KITDateUtils::string(stampFormatter, *creationDate));
    } else {
        std::string tripLine = KITDateUtils::string(tripFormatter, *startDate);
        if (endDate) {
            tripLine += compact ? std::string(" - ") : " " + localizedString("TXT_TO") + " ";
            tripLine += KITDateUtils::string(tripFormatter, *endDate);
        }
        // Held back until the trip line has been added, so that the count lands below it.
        std::optional<std::string> daysLine;
        if (showDaysUntilStart) {
            std::string days = daysUntilText(Dates::today(), *startDate);
            // Only a count on its own line is capitalised; in parentheses it continues the trip
            // line as it is.
            if (daysOnOwnLine)
                daysLine = plat::text::capitalized(days, interfaceLocale());
            else
                tripLine += " (" + days + ")";
        }
        if (!tripLine.empty()) lines.push_back(std::move(tripLine));
        if (daysLine) lines.push_back(std::move(*daysLine));
    }

    if (lastEditDate)
        lines.push_back(localizedString("TXT_LAST_EDITED_ON") + " " +
                        KITDateUtils::string(stampFormatter, *lastEditDate));
    if (exportDate)
        lines.push_back(localizedString("TXT_EXPORTED_ON") + " " + KITDateUtils::string(stampFormatter, *exportDate));
    return lines;
}
