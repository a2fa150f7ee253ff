#pragma once
// A position in a table (section, row) or a collection (section, item). Ordered by section, then row.
#include <compare>
#include <string>

namespace plat::ui {

struct IndexPath {
    int section = 0;
    int row = 0;

    // Collections call the second index an item.
    int item() const { return row; }
    static IndexPath forItem(int item, int section) { return {section, item}; }

    // "[section, row]" for logs.
    std::string description() const { return "[" + std::to_string(section) + ", " + std::to_string(row) + "]"; }

    friend auto operator<=>(const IndexPath&, const IndexPath&) = default;
    friend bool operator==(const IndexPath&, const IndexPath&) = default;
};

}  // namespace plat::ui
