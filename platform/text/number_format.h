#pragma once
// Numbers written with the digits, grouping and decimal separator of a locale.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace plat::text {

// Empty locale: the current one. "1234567" in de_DE gives "1.234.567".
std::string formatInteger(int64_t value, std::string_view localeId = {});
// Rounded half to even to at most maxFractionDigits, padded to at least minFractionDigits (each 0..15).
std::string formatDecimal(double value, int minFractionDigits = 0, int maxFractionDigits = 3,
                          std::string_view localeId = {});

// The decimal mark and the grouping separator a locale writes numbers with ("," and "." in de_DE).
struct NumberMarks {
    std::string decimal;
    std::string grouping;
};
NumberMarks numberMarks(std::string_view localeId = {});

// The whole text read as the locale writes a number, strictly: grouping separators only where the
// locale groups digits, one decimal mark ("1.234,5" in de_DE is 1234.5, "1,234" in en_US 1234). None
// when any of the text is left unread.
std::optional<double> parseNumber(std::string_view text, std::string_view localeId = {});

}  // namespace plat::text
