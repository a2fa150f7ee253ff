#pragma once
// Dates as ISO 8601 date-times, the form the widget feed carries between the app and the widget:
// written in UTC with whole seconds ("2024-08-10T08:00:00Z"), read back with "Z" or a "+02:00" offset.
#include <optional>
#include <string>
#include <string_view>

#include "platform/text/date.h"

namespace plat::text {

// "YYYY-MM-DDTHH:MM:SSZ", the seconds rounded down; "" for a date that is not finite or whose year
// lies outside 0000...9999.
std::string iso8601String(Date date);

// "YYYY-MM-DDTHH:MM:SS" followed by "Z" or "+HH:MM" / "-HH:MM"; none for anything else (fractions
// of a second, a missing zone, fields out of range such as 30 February or 24:00:00).
std::optional<Date> parseIso8601(std::string_view text);

}  // namespace plat::text
