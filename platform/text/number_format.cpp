/*
 * Writes and reads numbers by a locale's rules through ICU. Each call builds its own ICU object
 * and shares nothing with other calls; an empty localeId means the current locale, through
 * icuLocale. When ICU reports an error, the formatting functions return an empty string and
 * parseNumber returns none.
 */
#include "platform/text/number_format.h"

#include <algorithm>
#include <memory>

#include <unicode/dcfmtsym.h>
#include <unicode/fmtable.h>
#include <unicode/numberformatter.h>
#include <unicode/numfmt.h>

#include "platform/text/icu_util.h"

namespace plat::text {
namespace {

// Takes the status of the format call as well: ICU functions do nothing once it holds a failure,
// so one check covers both steps.
std::string finish(const icu::number::FormattedNumber& formatted, UErrorCode& status) {
    icu::UnicodeString out = formatted.toString(status);
    return U_SUCCESS(status) ? detail::toUtf8(out) : std::string();
}

}  // namespace

std::string formatInteger(int64_t value, std::string_view localeId) {
    UErrorCode status = U_ZERO_ERROR;
    auto formatter = icu::number::NumberFormatter::withLocale(detail::icuLocale(localeId));
    return finish(formatter.formatInt(value, status), status);
}

std::string formatDecimal(double value, int minFractionDigits, int maxFractionDigits, std::string_view localeId) {
    int minDigits = std::clamp(minFractionDigits, 0, 15);
    // The lower bound is the minimum already clamped, so the range is never reversed: a minimum of
    // 3 with a maximum of 1 gives 3 and 3.
    int maxDigits = std::clamp(maxFractionDigits, minDigits, 15);
    UErrorCode status = U_ZERO_ERROR;
    // Ties go to the even neighbour: without fraction digits 2.5 becomes 2 and 3.5 becomes 4.
    auto formatter = icu::number::NumberFormatter::withLocale(detail::icuLocale(localeId))
                         .precision(icu::number::Precision::minMaxFraction(minDigits, maxDigits))
                         .roundingMode(UNUM_ROUND_HALFEVEN);
    return finish(formatter.formatDouble(value, status), status);
}

NumberMarks numberMarks(std::string_view localeId) {
    UErrorCode status = U_ZERO_ERROR;
    icu::DecimalFormatSymbols symbols(detail::icuLocale(localeId), status);
    if (U_FAILURE(status)) return {".", ","};
    return {detail::toUtf8(symbols.getSymbol(icu::DecimalFormatSymbols::kDecimalSeparatorSymbol)),
            detail::toUtf8(symbols.getSymbol(icu::DecimalFormatSymbols::kGroupingSeparatorSymbol))};
}

std::optional<double> parseNumber(std::string_view text, std::string_view localeId) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::NumberFormat> format(icu::NumberFormat::createInstance(detail::icuLocale(localeId), status));
    if (U_FAILURE(status) || !format) return std::nullopt;
    // Strict parsing refuses misplaced grouping, such as "1,23" in en_US.
    format->setLenient(false);
    const icu::UnicodeString unicode = detail::fromUtf8(text);
    icu::Formattable result;
    icu::ParsePosition position(0);
    format->parse(unicode, result, position);
    // The number has to fill the whole text: "12kg" gets no further than index 2 of 4.
    if (position.getErrorIndex() >= 0 || position.getIndex() != unicode.length()) return std::nullopt;
    // ICU may hold a whole number as an integer; getDouble converts it.
    const double value = result.getDouble(status);
    if (U_FAILURE(status)) return std::nullopt;
    return value;
}

}  // namespace plat::text
