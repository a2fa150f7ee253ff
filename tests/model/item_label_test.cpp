#include "model/item_label.h"

#include <gtest/gtest.h>

TEST(ItemLabel, ThePlaceGoesInBracketsWithoutItsOwnParentheses) {
    struct Case {
        const char* name;
        const char* place;
        const char* label;
    };
    const Case cases[] = {
        {"Socks", "", "Socks"},
        {"Socks", "Clothes", "Socks [Clothes]"},
        {"Socks", "(Cellar)", "Socks [Cellar]"},
        {"Socks", "(Cellar", "Socks [Cellar]"},
        {"Socks", "Cellar)", "Socks [Cellar]"},
        {"Socks", "(Attic) (top)", "Socks [Attic) (top]"},
        // The person's own name is shown as written, brackets and all.
        {"Cable [(USB)]", "Desk", "Cable [(USB)] [Desk]"},
        {"", "Desk", " [Desk]"},
    };
    for (const Case& c : cases) EXPECT_EQ(itemLabelWithPlace(c.name, c.place), c.label) << c.name << " / " << c.place;
}
