// ISO 8601 date-times of the widget feed: written in UTC with whole seconds, read with "Z" or an offset.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/text/iso8601.h"

namespace pt = plat::text;

namespace {
// 19945 days of 86400 seconds after 1970-01-01, plus 8 hours of 3600.
constexpr double k20240810T080000Z = 1723276800.0;
}

TEST(Iso8601Test, WritesUtcWithWholeSeconds) {
    struct Row {
        double date;
        const char* text;
    };
    // Fractions go down to the earlier second, before 1970 as well, so a quarter second before
    // 08:00:00 is 07:59:59. The year has four digits: one second past the end of 9999 or before
    // the start of 0000 gives an empty string, as do NaN and infinity.
    const Row rows[] = {
        {k20240810T080000Z, "2024-08-10T08:00:00Z"},
        {k20240810T080000Z + 0.999, "2024-08-10T08:00:00Z"},  // fractions are dropped, not rounded up
        {k20240810T080000Z - 0.25, "2024-08-10T07:59:59Z"},
        {0, "1970-01-01T00:00:00Z"},
        {-1, "1969-12-31T23:59:59Z"},
        {951782400, "2000-02-29T00:00:00Z"},
        {253402300799, "9999-12-31T23:59:59Z"},
        {-62167219200, "0000-01-01T00:00:00Z"},
        {253402300800, ""},
        {-62167219201, ""},
        {std::numeric_limits<double>::quiet_NaN(), ""},
        {std::numeric_limits<double>::infinity(), ""},
    };
    for (const Row& row : rows) EXPECT_EQ(pt::iso8601String(row.date), row.text) << row.date;
}

TEST(Iso8601Test, ReadsZuluAndOffsetsAndRefusesTheRest) {
    struct Row {
        const char* text;
        std::optional<double> date;
    };
    // The offset is taken off the local time: 10:00 at +02:00 and 03:30 at -04:30 are both 08:00
    // UTC. The shape is fixed, so a missing zone, a fraction, lower-case letters or a sign in
    // place of a digit is refused, and out-of-range fields are not carried over.
    const Row rows[] = {
        {"2024-08-10T08:00:00Z", k20240810T080000Z},
        {"2024-08-10T10:00:00+02:00", k20240810T080000Z},
        {"2024-08-10T03:30:00-04:30", k20240810T080000Z},
        {"2024-08-10T08:00:00+00:00", k20240810T080000Z},
        {"2000-02-29T00:00:00Z", 951782400},
        {"2024-08-10T08:00:00", std::nullopt},
        {"2024-08-10T08:00:00.5Z", std::nullopt},
        {"2024-08-10 08:00:00Z", std::nullopt},
        {"2024-08-10t08:00:00z", std::nullopt},
        {"2024-08-10T08:00:00+0200", std::nullopt},
        {"2024-08-10T08:00:00+24:00", std::nullopt},
        {"2023-02-29T00:00:00Z", std::nullopt},
        {"2024-13-01T00:00:00Z", std::nullopt},
        {"2024-08-10T24:00:00Z", std::nullopt},
        {"2024-08-10T08:60:00Z", std::nullopt},
        {"2024-08-10T08:00:60Z", std::nullopt},
        {"+024-08-10T08:00:00Z", std::nullopt},
        {"", std::nullopt},
        {"2024-08-10T08:00:00Z ", std::nullopt},
    };
    for (const Row& row : rows) EXPECT_EQ(pt::parseIso8601(row.text), row.date) << row.text;
}

TEST(Iso8601Test, WhatIsWrittenReadsBackToTheSecond) {
    // -86400.5 goes down to -86401, which is 1969-12-30T23:59:59Z; cutting towards zero would give
    // -86400 instead.
    for (double date : {0.0, 1.5, 86399.0, 1723276800.75, -86400.5, 4102444800.0}) {
        auto back = pt::parseIso8601(pt::iso8601String(date));
        ASSERT_TRUE(back.has_value()) << date;
        EXPECT_EQ(*back, std::floor(date));
    }
}
