/*
 * Runs tables of template, arguments and expected text through stringWithFormat. A template is
 * filled completely or comes back unchanged: one unknown, malformed or unmatched placeholder is
 * enough to leave all of it as it was. Further tests cover argument text that looks like a
 * placeholder and an unsigned value too large for a signed 64-bit number.
 */
#include <gtest/gtest.h>

#include "foundation/text_format.h"

namespace {

struct Case {
    const char* text;
    // The type of an argument counts as well as its value: 12 fits %d but not %@, and "12" the
    // other way round.
    std::vector<FormatArg> args;
    const char* expected;
};

void check(const std::vector<Case>& cases) {
    // Failures from all tables are reported at this one line, so the printed template tells which
    // row it was.
    for (const auto& c : cases) EXPECT_EQ(stringWithFormat(c.text, c.args), c.expected) << c.text;
}

// 2.25 and 2.5 are exact in binary and so true ties, which go to the even digit: 2.2 and 2.
TEST(StringWithFormat, FillsKnownPlaceholders) {
    check({
        {"In %d days", {18}, "In 18 days"},
        {"%ld of %ld packed", {32L, 84L}, "32 of 84 packed"},
        {"%lld %i %li %u %lu %llu", {1LL << 40, -3, 4L, 5U, 6UL, 7ULL}, "1099511627776 -3 4 5 6 7"},
        {"List \"%@\" exported", {"Trip to Rome"}, "List \"Trip to Rome\" exported"},
        {"%@%@", {std::string("a"), std::string_view("b")}, "ab"},
        {"100%% sure, %d%%", {50}, "100% sure, 50%"},
        {"%.1f kg", {2.25}, "2.2 kg"},  // round half to even, as printf does
        {"%f", {1.5}, "1.500000"},
        {"%.0f", {2.5}, "2"},
        {"no placeholders", {}, "no placeholders"},
        {"extra arguments are ignored: %d", {1, 2, "three"}, "extra arguments are ignored: 1"},
        {"", {}, ""},
    });
}

// Numbers count from 1, and an argument may be used twice or left out.
TEST(StringWithFormat, NumberedPlaceholdersPickTheirArgument) {
    check({
        {"%2$@ before %1$@", {"first", "second"}, "second before first"},
        {"%1$@ has %2$d items", {"Rome", 3}, "Rome has 3 items"},
        {"%2$d only", {"unused", 7}, "7 only"},  // a translation may leave an argument out
        {"%1$@ and %1$@ again", {"x"}, "x and x again"},
        {"%1$ld%%", {5L}, "5%"},
    });
}

// Table texts come from files: a placeholder that does not fit leaves the text as it is.
TEST(StringWithFormat, HostileOrMismatchedTextsStayUnfilled) {
    // With one argument, "%d and %d" must not become "1 and %d".
    check({
        {"%n", {1}, "%n"},
        {"%s", {"text"}, "%s"},
        {"%x %p %c %e %g", {1, 2, 3, 4.0, 5.0}, "%x %p %c %e %g"},
        {"%999$@", {"a", "b"}, "%999$@"},
        {"%99999999999999999999999$@", {"a"}, "%99999999999999999999999$@"},
        {"%0$@", {"a"}, "%0$@"},
        {"lone %", {}, "lone %"},
        {"%", {1}, "%"},
        {"%l", {1}, "%l"},
        {"%1$", {1}, "%1$"},
        {"%d and %d", {1}, "%d and %d"},  // too few arguments
        {"%@", {}, "%@"},
        {"%1$@ %@", {"a", "b"}, "%1$@ %@"},  // numbered and plain mixed
        {"%@ %2$@", {"a", "b"}, "%@ %2$@"},
        {"%d", {"12"}, "%d"},  // text where a number belongs
        {"%@", {12}, "%@"},    // number where a text belongs
        {"%d", {1.0}, "%d"},
        {"%f", {1}, "%f"},
        {"%u", {-1}, "%u"},
        {"%5d", {1, 2, 3, 4, 5}, "%5d"},  // widths and flags are not supported
        {"%-d %+d %05d", {1, 2, 3}, "%-d %+d %05d"},
        {"%lll d", {1}, "%lll d"},
        {"%l@ %lf %.2d %.2@", {"a", 1.0, 1, "b"}, "%l@ %lf %.2d %.2@"},
        {"%.99f", {1.0}, "%.99f"},
        {"%.f", {1.0}, "%.f"},
        {"%1$n", {1}, "%1$n"},
    });
}

// Inserted text is not scanned again: "%2$@" stays as it is although a second argument exists.
TEST(StringWithFormat, TextArgumentsAreNeverInterpreted) {
    check({
        {"%@", {"%d %n %s %%"}, "%d %n %s %%"},
        {"%@ / %@", {"%2$@", "x"}, "%2$@ / x"},
    });
}

TEST(StringWithFormat, HugeUnsignedValuesSaturate) {
    // ~0ULL is 18446744073709551615; the result stops at the largest signed 64-bit value.
    EXPECT_EQ(stringWithFormat("%llu", {~0ULL}), "9223372036854775807");
}

}  // namespace
