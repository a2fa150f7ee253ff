#pragma once
// Numbers written with the digits, grouping and decimal separator of a locale.
#include <cstdint>
#include <string>
#include <string_view>

namespace plat::text {

// Empty locale: the current one. "1234567" in de_DE gives "1.234.567".
std::string formatInteger(int64_t value, std::string_view localeId = {});
// Rounded half to even to at most maxFractionDigits, padded to at least minFractionDigits (each 0..15).
std::string formatDecimal(double value, int minFractionDigits = 0, int maxFractionDigits = 3,
                          std::string_view localeId = {});

}  // namespace plat::text
