/*
 * Builds a formatter with a fixed pattern, in which five past two in the afternoon reads 140500.
 */
#include "model/timestamp_date_formatter.h"

plat::text::DateFormatter makeTimestampDateFormatter() {
    plat::text::DateFormatter formatter;
    formatter.setLocale("en_US_POSIX");
    formatter.setCalendar("gregorian");
    formatter.setDateFormat("yyyy-MM-dd-HHmmss");
    return formatter;
}
