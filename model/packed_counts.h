#pragma once
// The one rule every view counts an amount row by (item rows, group headers, status lines, the
// overview, the widget and the watch): its packed count is the stored one kept within [0, planned],
// what is left is the planned count minus that, never below 0. Merged or imported records can say
// more packed than planned, or less than none. (A list file's name keeps its raw sums, which other
// devices read.)
#include <algorithm>
#include <cstdint>
#include <optional>

inline std::int64_t packedWithinPlan(std::int64_t planned, std::int64_t packed) {
    return std::clamp<std::int64_t>(packed, 0, std::max<std::int64_t>(planned, 0));
}

inline std::int64_t leftToPack(std::int64_t planned, std::int64_t packed) {
    return std::max<std::int64_t>(planned, 0) - packedWithinPlan(planned, packed);
}

// Whether an item ticked packed in a list is fully packed by its amount row's values (no row: both
// absent): a row without an amount or without a packed count, of one piece, or with every piece packed.
inline bool fullyPackedByRow(const std::optional<std::int64_t>& amount, const std::optional<std::int64_t>& packed) {
    return !amount || !packed || *amount == 1 || *packed == *amount;
}

// A ticked row that is partly packed yet shows 0 packed pieces: the fully-packed test makes it one
// (a packed item of an older list counted one piece).
inline bool repairsRow(const std::optional<std::int64_t>& amount, const std::optional<std::int64_t>& packed) {
    return !fullyPackedByRow(amount, packed) && *packed == 0;
}

// The pieces an item counts in a list: a row of 2 or more pieces counts them, any other item is one.
inline std::int64_t piecesOf(const std::optional<std::int64_t>& amount) { return amount && *amount >= 2 ? *amount : 1; }

// Of those, the pieces counted as packed, and weighed as packed (the counts, the status lines and the
// weight totals all read this): a row of 2 or more pieces its packed count within the plan, any other
// item its one piece when the item is fully packed. A row of several pieces without a packed count
// (files written before there were packed counts) has them all packed when the item is fully packed,
// that is ticked packed, as its row shows it, and none otherwise. `fullyPacked` is asked only when the
// packed count does not tell, so a caller may work it out lazily.
template <class FullyPacked>
std::int64_t packedPiecesOf(const std::optional<std::int64_t>& amount, const std::optional<std::int64_t>& packed,
                            FullyPacked&& fullyPacked) {
    if (amount && *amount >= 2) {
        if (packed) return packedWithinPlan(*amount, *packed);
        return fullyPacked() ? *amount : 0;
    }
    return fullyPacked() ? 1 : 0;
}
