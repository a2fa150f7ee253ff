/*
 * Writes and reads dates through an ICU formatter that each DateFormatter builds only when it is
 * needed. Setters store their value under the instance's mutex and mark the built formatter stale.
 * string(), date() and, unless a plain pattern is set, dateFormat() then call current(), which
 * resolves the locale and zone, rebuilds if something changed and hands back a pointer to use
 * under the same lock. Skeletons pass through one pattern generator that is shared by the whole
 * process and has its own mutex.
 */
#include "platform/text/date_formatter.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <vector>

#include <unicode/calendar.h>
#include <unicode/datefmt.h>
#include <unicode/dtptngen.h>
#include <unicode/smpdtfmt.h>
#include <unicode/strenum.h>
#include <unicode/timezone.h>

#include "platform/text/environment.h"
#include "platform/text/icu_util.h"

namespace plat::text {
namespace {

icu::DateFormat::EStyle icuStyle(DateStyle style) {
    switch (style) {
        case DateStyle::None: return icu::DateFormat::kNone;
        case DateStyle::Short: return icu::DateFormat::kShort;
        case DateStyle::Medium: return icu::DateFormat::kMedium;
        case DateStyle::Long: return icu::DateFormat::kLong;
        case DateStyle::Full: return icu::DateFormat::kFull;
    }
    return icu::DateFormat::kNone;
}

// Building a pattern generator loads a lot of locale data; keep the last one.
std::string bestPattern(const icu::Locale& locale, const icu::UnicodeString& skeleton) {
    // Shared by all formatters and templateFormat, so the lock is held while the generator is
    // used, not only while it is replaced. A caller may already hold a formatter's mutex; nothing
    // below takes one, so the two locks always nest in the same order.
    static std::mutex mutex;
    static std::unique_ptr<icu::DateTimePatternGenerator> generator;
    static std::string generatorLocale;
    std::lock_guard lock(mutex);
    UErrorCode status = U_ZERO_ERROR;
    // The name includes keywords, so "de_DE" and "de_DE@calendar=buddhist" count as two locales,
    // and switching between them builds the generator anew each time.
    if (!generator || generatorLocale != locale.getName()) {
        generator.reset(icu::DateTimePatternGenerator::createInstance(locale, status));
        if (U_FAILURE(status) || !generator) {
            // An empty generator makes the next call try again, even though generatorLocale still
            // holds the earlier name.
            generator.reset();
            return {};
        }
        generatorLocale = locale.getName();
    }
    icu::UnicodeString pattern = generator->getBestPattern(skeleton, status);
    return U_SUCCESS(status) ? detail::toUtf8(pattern) : std::string();
}

const std::vector<std::string>& knownCalendars() {
    // Filled once, on the first call, and then only read, so callers need no lock. The false
    // argument asks ICU for every calendar it has instead of just those in common use for the
    // locale.
    static const std::vector<std::string> ids = [] {
        std::vector<std::string> out;
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::StringEnumeration> values(
            icu::Calendar::getKeywordValuesForLocale("calendar", icu::Locale::getRoot(), false, status));
        while (values && U_SUCCESS(status)) {
            const char* id = values->next(nullptr, status);
            if (!id) break;
            out.emplace_back(id);
        }
        return out;
    }();
    return ids;
}

}  // namespace

struct DateFormatter::Impl {
    enum class Mode { Styles, Pattern, Skeleton };

    // Guards the settings and the built formatter alike. ICU's format and parse work on a calendar
    // inside the formatter, so even const members must hold it, and so must callers of current()
    // and changed().
    mutable std::mutex mutex;
    // Decides which settings count. The others keep their values: setDateStyle(Short), then
    // setDateFormat("yyyy"), then setTimeStyle(Short) gives a short date with a short time,
    // because the date style survived the pattern.
    Mode mode = Mode::Styles;
    std::string pattern;  // the pattern or the skeleton
    DateStyle dateStyle = DateStyle::None;
    DateStyle timeStyle = DateStyle::None;
    std::string localeId;
    std::string calendarId;
    std::string zoneId;

    // Built on demand; rebuilt after a setter or when the followed locale or zone changes.
    mutable std::unique_ptr<icu::DateFormat> format;
    mutable bool dirty = true;
    mutable std::string builtLocale;
    mutable std::string builtZone;

    void changed() { dirty = true; }

    // Null when there is nothing to write (no pattern, both styles None) or ICU refused the pattern.
    icu::DateFormat* current() const {
        std::string locale = localeId.empty() ? Environment::currentLocale() : localeId;
        std::string zone = zoneId.empty() ? Environment::currentTimeZone() : zoneId;
        // Compares the resolved names, not the stored identifiers. With localeId empty and the
        // current locale going from en_US to de_DE, no setter of this object has run, yet the
        // names differ and the formatter is rebuilt.
        if (!dirty && locale == builtLocale && zone == builtZone) return format.get();
        // Cleared before the build so that a null result is kept as well: a refused pattern is not
        // tried again until a setting, the locale or the zone changes.
        dirty = false;
        builtLocale = locale;
        builtZone = zone;
        format = build(locale, zone);
        return format.get();
    }

    std::unique_ptr<icu::DateFormat> build(const std::string& locale, const std::string& zone) const {
        icu::Locale icuLocale = detail::icuLocale(locale);
        UErrorCode status = U_ZERO_ERROR;
        // ICU picks the calendar from the locale's keyword, so setting it here serves all three
        // modes. A failure stays in status and ends in null at the check below.
        if (!calendarId.empty()) icuLocale.setKeywordValue("calendar", calendarId.c_str(), status);
        std::unique_ptr<icu::DateFormat> out;
        switch (mode) {
            case Mode::Styles:
                if (dateStyle == DateStyle::None && timeStyle == DateStyle::None) return nullptr;
                out.reset(icu::DateFormat::createDateTimeInstance(icuStyle(dateStyle), icuStyle(timeStyle), icuLocale));
                break;
            case Mode::Pattern:
            case Mode::Skeleton: {
                icu::UnicodeString text = detail::fromUtf8(pattern);
                // Resolved at build time and not in the setter, so the same skeleton gives a new
                // pattern once the followed locale changes.
                if (mode == Mode::Skeleton) text = detail::fromUtf8(bestPattern(icuLocale, text));
                if (text.isEmpty()) return nullptr;
                out = std::make_unique<icu::SimpleDateFormat>(text, icuLocale, status);
                break;
            }
        }
        if (!out || U_FAILURE(status)) return nullptr;
        // The formatter takes ownership of the zone.
        out->adoptTimeZone(icu::TimeZone::createTimeZone(detail::fromUtf8(zone)));
        // By default ICU rolls 30 February over into March; strict parsing makes date() fail
        // instead.
        out->setLenient(false);
        return out;
    }
};

// The special members are defined here because unique_ptr needs the complete Impl to destroy it.
DateFormatter::DateFormatter() : impl_(std::make_unique<Impl>()) {}
DateFormatter::~DateFormatter() = default;
DateFormatter::DateFormatter(DateFormatter&&) noexcept = default;
DateFormatter& DateFormatter::operator=(DateFormatter&&) noexcept = default;

void DateFormatter::setDateFormat(std::string_view pattern) {
    std::lock_guard lock(impl_->mutex);
    impl_->mode = Impl::Mode::Pattern;
    impl_->pattern = pattern;
    impl_->changed();
}

void DateFormatter::setDateStyle(DateStyle style) {
    std::lock_guard lock(impl_->mutex);
    impl_->mode = Impl::Mode::Styles;
    impl_->dateStyle = style;
    impl_->changed();
}

void DateFormatter::setTimeStyle(DateStyle style) {
    std::lock_guard lock(impl_->mutex);
    impl_->mode = Impl::Mode::Styles;
    impl_->timeStyle = style;
    impl_->changed();
}

void DateFormatter::setLocalizedDateFormatFromTemplate(std::string_view skeleton) {
    std::lock_guard lock(impl_->mutex);
    impl_->mode = Impl::Mode::Skeleton;
    impl_->pattern = skeleton;
    impl_->changed();
}

std::string DateFormatter::dateFormat() const {
    std::lock_guard lock(impl_->mutex);
    // Returned as it was set, without asking ICU whether it is usable.
    if (impl_->mode == Impl::Mode::Pattern) return impl_->pattern;
    // ICU declares the style factory with the base type, but toPattern belongs to
    // SimpleDateFormat. The cast also passes on a null from current().
    auto* format = dynamic_cast<icu::SimpleDateFormat*>(impl_->current());
    if (!format) return {};
    icu::UnicodeString pattern;
    format->toPattern(pattern);
    return detail::toUtf8(pattern);
}

void DateFormatter::setLocale(std::string_view localeId) {
    std::lock_guard lock(impl_->mutex);
    impl_->localeId = localeId;
    impl_->changed();
}

bool DateFormatter::setCalendar(std::string_view calendarId) {
    if (!calendarId.empty()) {
        const auto& known = knownCalendars();
        if (std::find(known.begin(), known.end(), calendarId) == known.end()) return false;
    }
    std::lock_guard lock(impl_->mutex);
    impl_->calendarId = calendarId;
    impl_->changed();
    return true;
}

bool DateFormatter::setTimeZone(std::string_view zoneId) {
    if (!zoneId.empty()) {
        std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone(detail::fromUtf8(zoneId)));
        // For an identifier it does not know, ICU returns the "Etc/Unknown" zone and not null, so
        // the result has to be compared with it.
        if (!zone || *zone == icu::TimeZone::getUnknown()) return false;
    }
    std::lock_guard lock(impl_->mutex);
    impl_->zoneId = zoneId;
    impl_->changed();
    return true;
}

std::string DateFormatter::string(Date date) const {
    if (!std::isfinite(date)) return {};
    std::lock_guard lock(impl_->mutex);
    icu::DateFormat* format = impl_->current();
    if (!format) return {};
    icu::UnicodeString out;
    // UDate counts milliseconds: 1.5 seconds becomes 1500.0. date() divides by the same factor.
    format->format(static_cast<UDate>(date * 1000.0), out);
    return detail::toUtf8(out);
}

std::optional<Date> DateFormatter::date(std::string_view text) const {
    std::lock_guard lock(impl_->mutex);
    icu::DateFormat* format = impl_->current();
    if (!format || text.empty()) return std::nullopt;
    icu::UnicodeString u = detail::fromUtf8(text);
    icu::ParsePosition position(0);
    UDate parsed = format->parse(u, position);
    // ICU is content with a matching start of the text. With "yyyy-MM-dd", "2024-08-10x" stops at
    // index 10 of 11 and is refused here. Both numbers count UTF-16 units, so the UTF-8 size of
    // text would not do.
    if (position.getErrorIndex() >= 0 || position.getIndex() != u.length()) return std::nullopt;
    return parsed / 1000.0;
}

std::string templateFormat(std::string_view skeleton, std::string_view localeId) {
    if (skeleton.empty()) return {};
    return bestPattern(detail::icuLocale(localeId), detail::fromUtf8(skeleton));
}

}  // namespace plat::text
