#include "foundation/mass_formatter.h"

#include <array>
#include <cmath>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>

#include <unicode/locid.h>
#include <unicode/measunit.h>
#include <unicode/numberformatter.h>
#include <unicode/ulocdata.h>

#include "foundation/localization.h"
#include "platform/text/environment.h"

namespace {

constexpr double kKilogramsPerPound = 0.45359237;
constexpr double kOuncesPerPound = 16.0;

// The formatters of one locale, one per unit, made once: building them is far dearer than using them.
struct LocaleFormatters {
    bool usUnits = false;
    icu::Locale writtenIn;
    std::array<std::optional<icu::number::LocalizedNumberFormatter>, 4> byUnit;  // gram, kilogram, ounce, pound
};

std::size_t slotOf(MassFormatterUnit unit) {
    switch (unit) {
        case MassFormatterUnit::gram: return 0;
        case MassFormatterUnit::kilogram: return 1;
        case MassFormatterUnit::ounce: return 2;
        case MassFormatterUnit::pound: return 3;
    }
    return 1;
}

icu::MeasureUnit measureUnitOf(MassFormatterUnit unit) {
    switch (unit) {
        case MassFormatterUnit::gram: return icu::MeasureUnit::getGram();
        case MassFormatterUnit::kilogram: return icu::MeasureUnit::getKilogram();
        case MassFormatterUnit::ounce: return icu::MeasureUnit::getOunce();
        case MassFormatterUnit::pound: return icu::MeasureUnit::getPound();
    }
    return icu::MeasureUnit::getKilogram();
}

// The unit a weight is written in, and the weight in that unit.
struct Choice {
    MassFormatterUnit unit;
    double value;
};

Choice choose(double kilograms, bool usUnits) {
    if (usUnits) {
        double pounds = kilograms / kKilogramsPerPound;
        if (std::fabs(pounds) < 1.0) return {MassFormatterUnit::ounce, pounds * kOuncesPerPound};
        return {MassFormatterUnit::pound, pounds};
    }
    // 0 stays in kilograms, so the app's weight texts can tell an empty total ("0 kg" -> "0 g").
    if (kilograms != 0.0 && std::fabs(kilograms) < 1.0) return {MassFormatterUnit::gram, kilograms * 1000.0};
    return {MassFormatterUnit::kilogram, kilograms};
}

// The locale whose digits and separators a weight is written with: the language of the texts around it
// (`textsLocale`, interfaceLocale()) in the region of the current locale, as a phone writes numbers for a
// person who reads one language and lives in another region's formats ("en_DE" writes "2,38 kg"). The
// POSIX variant of the C locale is no person's way of writing numbers (it drops the grouping): left out.
icu::Locale numberLocale(const std::string& textsLocale, const std::string& localeId) {
    const icu::Locale texts(textsLocale.c_str());
    const icu::Locale process(localeId.c_str());
    const char* region = *texts.getCountry() ? texts.getCountry() : process.getCountry();
    return icu::Locale(texts.getLanguage(), region);
}

std::string utf8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

}  // namespace

struct MassFormatter::Impl {
    std::mutex mutex;
    std::map<std::string, LocaleFormatters, std::less<>> locales;

    // Formats `kilograms`: the unit by the current locale's measurement system, the number as the
    // interface's locale writes it; the whole text and the unit's part of it.
    void format(double kilograms, std::string* text, std::string* unitText, MassFormatterUnit* usedUnit) {
        const std::string localeId = plat::text::Environment::currentLocale();
        const std::string textsLocale = interfaceLocale();
        std::lock_guard lock(mutex);
        LocaleFormatters& forLocale = formattersOf(localeId, textsLocale);
        Choice choice = choose(kilograms, forLocale.usUnits);
        if (usedUnit) *usedUnit = choice.unit;
        auto& slot = forLocale.byUnit[slotOf(choice.unit)];
        if (!slot) {
            slot = icu::number::NumberFormatter::withLocale(forLocale.writtenIn)
                       .unit(measureUnitOf(choice.unit))
                       .unitWidth(UNUM_UNIT_WIDTH_SHORT)
                       .precision(icu::number::Precision::maxFraction(3))
                       .roundingMode(UNUM_ROUND_HALFEVEN);
        }
        UErrorCode status = U_ZERO_ERROR;
        icu::number::FormattedNumber formatted = slot->formatDouble(choice.value, status);
        icu::UnicodeString whole = formatted.toString(status);
        if (U_FAILURE(status)) return;
        if (text) *text = utf8(whole);
        if (unitText) {
            icu::ConstrainedFieldPosition position;
            position.constrainField(UFIELD_CATEGORY_NUMBER, UNUM_MEASURE_UNIT_FIELD);
            if (formatted.nextPosition(position, status) && U_SUCCESS(status))
                *unitText = utf8(whole.tempSubStringBetween(position.getStart(), position.getLimit()));
        }
    }

    LocaleFormatters& formattersOf(const std::string& localeId, const std::string& textsLocale) {
        const std::string key = localeId + '\n' + textsLocale;
        auto it = locales.find(key);
        if (it != locales.end()) return it->second;
        if (locales.size() >= kMaxLocales) locales.clear();  // only tests switch locales often
        LocaleFormatters made;
        UErrorCode status = U_ZERO_ERROR;
        UMeasurementSystem system = ulocdata_getMeasurementSystem(localeId.c_str(), &status);
        made.usUnits = U_SUCCESS(status) && system == UMS_US;
        made.writtenIn = numberLocale(textsLocale, localeId);
        return locales.emplace(key, std::move(made)).first->second;
    }

    static constexpr std::size_t kMaxLocales = 16;
};

MassFormatter& MassFormatter::shared() {
    static MassFormatter* formatter = new MassFormatter();  // never destroyed: used until the process ends
    return *formatter;
}

MassFormatter::MassFormatter() : impl_(std::make_unique<Impl>()) {}
MassFormatter::~MassFormatter() = default;

std::string MassFormatter::stringFromKilograms(double kilograms) const {
    std::string text;
    impl_->format(kilograms, &text, nullptr, nullptr);
    return text;
}

std::string MassFormatter::unitStringFromKilograms(double kilograms, MassFormatterUnit* usedUnit) const {
    std::string unitText;
    impl_->format(kilograms, nullptr, &unitText, usedUnit);
    return unitText;
}

bool MassFormatter::weighsInOunces() const {
    MassFormatterUnit unit = MassFormatterUnit::kilogram;
    unitStringFromKilograms(0.001, &unit);
    return unit == MassFormatterUnit::ounce;
}

std::string weightTextFromGrams(double grams) {
    const MassFormatter& formatter = MassFormatter::shared();
    std::string text = formatter.stringFromKilograms(grams / 1000.0);
    if (grams != 0.0) return text;
    const std::string unit = formatter.unitStringFromKilograms(0.0);
    if (unit.empty() || unit.find("kg") == std::string::npos) return text;
    std::string out;
    std::size_t from = 0;
    for (std::size_t at; (at = text.find(unit, from)) != std::string::npos; from = at + unit.size())
        out.append(text, from, at - from).append("g");
    out.append(text, from, std::string::npos);
    return out;
}

std::string weightNumberLocale() {
    return numberLocale(interfaceLocale(), plat::text::Environment::currentLocale()).getName();
}
