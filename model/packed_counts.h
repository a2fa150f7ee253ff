#pragma once
// The one rule every view counts an amount row by (item rows, group headers, status lines, the
// overview, the widget and the watch): its packed count is the stored one kept within [0, planned],
// what is left is the planned count minus that, never below 0. Merged or imported records can say
// more packed than planned, or less than none. (A list file's name keeps its raw sums, which other
// devices read.)
#include <algorithm>
#include <cstdint>

inline std::int64_t packedWithinPlan(std::int64_t planned, std::int64_t packed) {
    return std::clamp<std::int64_t>(packed, 0, std::max<std::int64_t>(planned, 0));
}

inline std::int64_t leftToPack(std::int64_t planned, std::int64_t packed) {
    return std::max<std::int64_t>(planned, 0) - packedWithinPlan(planned, packed);
}
