#include "model/item_label.h"

std::string itemLabelWithPlace(const std::string& name, const std::string& place) {
    if (place.empty()) return name;
    std::string shown = place;
    if (shown.starts_with('(')) shown.erase(0, 1);
    if (shown.ends_with(')')) shown.pop_back();
    return name + " [" + shown + "]";
}
