#pragma once
// Wall-clock times: the date and time a clock in the current zone (Environment) shows at an instant,
// written as the seconds since 1970 that the same date and time would be in UTC. The browser page
// hands dates over so: it shows and returns the wall clock, and only the app reads it in a zone, so
// the page's zone and the app's can never disagree about a day or a time.
#include "platform/text/date.h"

namespace plat::text {

// The wall clock of `instant` in the current zone; a non-finite instant as it is.
double wallClockOf(Date instant);
// The instant at which the current zone's clock shows `wallClock` (to the millisecond). A time that a
// daylight-saving gap skips becomes the first time after the gap; one that occurs twice, its first
// occurrence. A non-finite value as it is.
Date instantOfWallClock(double wallClock);

}  // namespace plat::text
