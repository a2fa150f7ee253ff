/*
 * Keeps the current locale, zone and clock in one process-wide state behind a single mutex. The
 * state is created on first use and remembers what the process started with, which is what reset()
 * returns to. Locale and zone setters update the state and ICU's default under the same lock, so
 * the two change together.
 */
#include "platform/text/environment.h"

#include <chrono>
#include <memory>
#include <mutex>

#include <unicode/locid.h>
#include <unicode/timezone.h>

#include "platform/text/icu_util.h"

namespace plat::text {
namespace {

std::string zoneId(const icu::TimeZone& zone) {
    icu::UnicodeString id;
    zone.getID(id);
    return detail::toUtf8(id);
}

struct State {
    std::mutex mutex;
    std::string processLocale;
    std::string processZone;
    std::string locale;
    std::string zone;
    std::function<Date()> clock;

    // Each setter calls state() before it touches ICU's defaults, so the values read here are
    // still the process's own.
    State() {
        processLocale = icu::Locale::getDefault().getName();
        std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createDefault());
        // Without TZ or /etc/localtime ICU reports "Etc/Unknown", which behaves as UTC.
        processZone = zone && *zone != icu::TimeZone::getUnknown() ? zoneId(*zone) : std::string("UTC");
        locale = processLocale;
        this->zone = processZone;
    }
};

State& state() {
    static State s;
    return s;
}

Date realNow() {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

void applyLocale(State& s, const icu::Locale& locale) {
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(locale, status);
    s.locale = locale.getName();
}

// Null when ICU does not know the identifier (it would otherwise hand back "Etc/Unknown", i.e. GMT).
std::unique_ptr<icu::TimeZone> knownZone(std::string_view id) {
    if (id.empty()) return nullptr;
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone(detail::fromUtf8(id)));
    if (!zone || *zone == icu::TimeZone::getUnknown()) return nullptr;
    return zone;
}

}  // namespace

std::string Environment::currentLocale() {
    State& s = state();
    std::lock_guard lock(s.mutex);
    return s.locale;
}

void Environment::setCurrentLocale(std::string_view localeId) {
    // An empty identifier must not reach icuLocale, which would answer with the current locale.
    // The conversion is done before the lock is taken, since icuLocale can itself call
    // currentLocale() and the mutex is not recursive.
    icu::Locale locale = detail::icuLocale(localeId.empty() ? std::string_view("en_US_POSIX") : localeId);
    State& s = state();
    std::lock_guard lock(s.mutex);
    applyLocale(s, locale);
}

std::string Environment::currentTimeZone() {
    State& s = state();
    std::lock_guard lock(s.mutex);
    return s.zone;
}

bool Environment::setCurrentTimeZone(std::string_view id) {
    auto zone = knownZone(id);
    if (!zone) return false;
    State& s = state();
    std::lock_guard lock(s.mutex);
    // The name is read before release() hands the zone to ICU, which then owns it.
    s.zone = zoneId(*zone);
    icu::TimeZone::adoptDefault(zone.release());
    return true;
}

Date Environment::now() {
    State& s = state();
    std::function<Date()> clock;
    {
        // The clock is copied under the lock and called outside it, so a clock function may use
        // Environment itself without a deadlock.
        std::lock_guard lock(s.mutex);
        clock = s.clock;
    }
    return clock ? clock() : realNow();
}

void Environment::setNow(Date fixed) {
    setClock([fixed] { return fixed; });
}

void Environment::setClock(std::function<Date()> clock) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    s.clock = std::move(clock);
}

void Environment::reset() {
    State& s = state();
    std::lock_guard lock(s.mutex);
    s.clock = nullptr;
    // Goes through applyLocale because setCurrentLocale would lock the mutex a second time.
    applyLocale(s, icu::Locale::createFromName(s.processLocale.c_str()));
    if (auto zone = knownZone(s.processZone)) {
        s.zone = s.processZone;
        icu::TimeZone::adoptDefault(zone.release());
    }
}

}  // namespace plat::text
