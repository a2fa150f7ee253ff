#pragma once
// The settings and data version an installation was last brought up to, and the two notifications
// that announce the end of the start-up data work.
#include <optional>

enum enKitlistSettingsVersion : int {
    KITS_FRESH_INSTALL = 0,
    KITS_V1_0_0 = 1,
    KITS_V1_1_0 = 2,
    KITS_V1_2_0 = 3,
    KITS_V1_3_0 = 4,
    KITS_V1_3_5 = 5,
    KITS_V1_3_6 = 6,
    KITS_V1_4_0 = 7,
    KITS_V1_4_1 = 8,
    KITS_V1_5_0 = 9,
    KITS_V1_5_5 = 10,
    KITS_V1_5_6 = 11,
    KITS_V1_6_5 = 12,
    KITS_V1_7_0 = 13,
    KITS_V2_0_0 = 14,
    KITS_V2_0_6 = 15,
    KITS_V2_0_9 = 16,
    KITS_V3_0_0 = 17,
    KITS_V3_2_0 = 18,
    KITS_V3_2_5 = 19,
    KITS_V3_3_0 = 20,
    KITS_V3_3_5 = 21,
    KITS_V3_5_0 = 22,
    KITS_V3_6_1 = 23,  // current
};

// The version for a stored raw value; none outside 0 to 23.
std::optional<enKitlistSettingsVersion> enKitlistSettingsVersionFromRawValue(long long raw);

// Posted by the shipped-inventory loader when it has saved; object: the loader, or none.
inline constexpr const char* KitlistDataInitialized = "KitlistDataInitialized";
// Posted by the settings store when the start-up data work has ended; object: the settings store.
inline constexpr const char* KitlistSettingsInitialized = "KitlistSettingsInitialized";
