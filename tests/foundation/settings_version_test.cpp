/*
 * Checks the conversion from a stored raw number to a settings version: 0 through 23 give the
 * enumerator of the same value, and numbers outside that range give an empty optional.
 */
#include <gtest/gtest.h>

#include "foundation/settings_version.h"

namespace {

TEST(SettingsVersion, RawValuesMapToTheirReleases) {
    EXPECT_EQ(enKitlistSettingsVersionFromRawValue(0), KITS_FRESH_INSTALL);
    EXPECT_EQ(enKitlistSettingsVersionFromRawValue(17), KITS_V3_0_0);
    EXPECT_EQ(enKitlistSettingsVersionFromRawValue(20), KITS_V3_3_0);
    EXPECT_EQ(enKitlistSettingsVersionFromRawValue(23), KITS_V3_6_1);
    for (long long raw = 0; raw <= 23; ++raw) {
        auto v = enKitlistSettingsVersionFromRawValue(raw);
        ASSERT_TRUE(v.has_value()) << raw;
        EXPECT_EQ(static_cast<long long>(*v), raw);
    }
}

TEST(SettingsVersion, ValuesOutsideTheTableGiveNone) {
    // The last value needs more than 32 bits: cut down to 32 it would become 0, a valid version.
    for (long long raw : {24LL, -1LL, 100LL, -2147483649LL, 1LL << 40})
        EXPECT_EQ(enKitlistSettingsVersionFromRawValue(raw), std::nullopt) << raw;
}

}  // namespace
