#pragma once
// The time stamps that go into identifiers and file names: "yyyy-MM-dd-HHmmss".
#include "platform/text/date_formatter.h"

// A new formatter writing "yyyy-MM-dd-HHmmss" in the Gregorian calendar with en_US_POSIX digits and
// a 24-hour clock, whatever the user's locale and calendar, so other devices read the same text. The
// time zone is the current one (plat::text::Environment) at each use.
plat::text::DateFormatter makeTimestampDateFormatter();
