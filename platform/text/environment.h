#pragma once
// The process-wide locale, time zone and clock that comparisons and formatters read. The app takes
// them from the process environment (LC_ALL/LANG and TZ, as ICU resolves them); tests set them.
// Reads and writes are thread-safe. Setting the locale or zone also makes it ICU's default, so ICU
// objects made without an explicit locale or zone agree with it.
#include <functional>
#include <string>
#include <string_view>

#include "platform/text/date.h"

namespace plat::text {

class Environment {
public:
    // ICU locale identifier such as "de_DE" or "en_US_POSIX".
    static std::string currentLocale();
    // Accepts ICU ("de_DE") and BCP 47 ("de-DE") identifiers; POSIX suffixes (".UTF-8", "@euro") are dropped.
    static void setCurrentLocale(std::string_view localeId);

    // Olson identifier such as "Europe/Berlin".
    static std::string currentTimeZone();
    // Returns false and keeps the current zone when the identifier names no known zone.
    static bool setCurrentTimeZone(std::string_view zoneId);

    // The wall clock: real, fixed by setNow, or whatever setClock installed.
    static Date now();
    static void setNow(Date fixed);
    // An empty function restores the real clock.
    static void setClock(std::function<Date()> clock);

    // Back to the process's own locale and zone and the real clock.
    static void reset();
};

}  // namespace plat::text
