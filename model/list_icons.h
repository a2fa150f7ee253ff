#pragma once
// The icons a list can carry: image-asset names in a fixed order. The icon chooser offers them in this
// order, and a list's file name carries its icon as a position in it ("S69"), so the order is part of
// the file-name format: never reorder, insert or remove a name.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

class KITListIcons {
public:
    KITListIcons() = delete;

    static constexpr std::size_t kCount = 179;
    // Position 0: the icon of a list that has none chosen.
    static constexpr std::string_view kDefaultIconName = "747-tag";

    // Every name, in catalogue order.
    static const std::array<std::string_view, kCount>& names();
    // The name at `index`; kDefaultIconName for an index outside the catalogue.
    static std::string_view nameAtIndex(std::int64_t index);
    // The position of `name` (exact, case-sensitive); none for a name outside the catalogue.
    static std::optional<std::size_t> indexOfName(std::string_view name);
};
