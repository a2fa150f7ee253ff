#include "platform/text/number_format.h"

#include <algorithm>

#include <unicode/numberformatter.h>

#include "platform/text/icu_util.h"

namespace plat::text {
namespace {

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
    int maxDigits = std::clamp(maxFractionDigits, minDigits, 15);
    UErrorCode status = U_ZERO_ERROR;
    auto formatter = icu::number::NumberFormatter::withLocale(detail::icuLocale(localeId))
                         .precision(icu::number::Precision::minMaxFraction(minDigits, maxDigits))
                         .roundingMode(UNUM_ROUND_HALFEVEN);
    return finish(formatter.formatDouble(value, status), status);
}

}  // namespace plat::text
