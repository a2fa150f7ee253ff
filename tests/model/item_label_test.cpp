#include "model/item_label.h"

#include <gtest/gtest.h>

// Only parentheses that enclose the whole place give way to the brackets; any others are part of the
// place's name and stay as written.
TEST(ItemLabel, ThePlaceGoesInBracketsWithoutParenthesesThatEncloseIt) {
    struct Case {
        const char* name;
        const char* place;
        const char* label;
    };
    const Case cases[] = {
        {"Socks", "", "Socks"},
        {"Socks", "Clothes", "Socks [Clothes]"},
        {"Socks", "(Kitchen)", "Socks [Kitchen]"},
        {"Socks", "Box (2)", "Socks [Box (2)]"},
        {"Socks", "(a) b", "Socks [(a) b]"},
        {"Socks", "x)", "Socks [x)]"},
        {"Socks", "(Cellar", "Socks [(Cellar]"},
        {"Socks", "(Attic) (top)", "Socks [(Attic) (top)]"},
        {"Socks", "((Attic) top)", "Socks [(Attic) top]"},
        {"Socks", "(Attic))", "Socks [(Attic))]"},
        {"Socks", "()", "Socks []"},
        // The person's own name is shown as written, brackets and all.
        {"Cable [(USB)]", "Desk", "Cable [(USB)] [Desk]"},
        {"", "Desk", " [Desk]"},
    };
    for (const Case& c : cases) EXPECT_EQ(itemLabelWithPlace(c.name, c.place), c.label) << c.name << " / " << c.place;
}
