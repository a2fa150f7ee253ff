#include "model/item_label.h"

namespace {

// Whether the place's first character opens a parenthesis that its last one closes: "(Kitchen)" and
// "((a) b)" are enclosed, "Box (2)", "(a) (b)" and "(a" are not.
bool enclosedInParentheses(const std::string& place) {
    if (place.size() < 2 || place.front() != '(' || place.back() != ')') return false;
    int depth = 0;
    for (std::size_t i = 0; i < place.size(); ++i) {
        if (place[i] == '(') ++depth;
        if (place[i] == ')') --depth;
        if (depth == 0 && i + 1 < place.size()) return false;
    }
    return depth == 0;
}

}  // namespace

std::string itemLabelWithPlace(const std::string& name, const std::string& place) {
    if (place.empty()) return name;
    // A place written in parentheses shows in the brackets alone; parentheses within it are its own.
    if (enclosedInParentheses(place)) return name + " [" + place.substr(1, place.size() - 2) + "]";
    return name + " [" + place + "]";
}
