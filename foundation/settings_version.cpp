/*
 * Range-checks a stored number before casting it, so 24 or -1 yields none.
 */
#include "foundation/settings_version.h"

std::optional<enKitlistSettingsVersion> enKitlistSettingsVersionFromRawValue(long long raw) {
    if (raw < KITS_FRESH_INSTALL || raw > KITS_V3_6_1) return std::nullopt;
    return static_cast<enKitlistSettingsVersion>(raw);
}
