#pragma once
// The zone a date test pins: $KITLIST_TEST_TIME_ZONE when set (the suite runs such tests again in
// zones west and east of UTC, where a day or time read in the wrong zone shows), else `fallback`.
#include <cstdlib>
#include <string>

namespace testing_support {

inline std::string testTimeZone(const char* fallback) {
    const char* zone = std::getenv("KITLIST_TEST_TIME_ZONE");
    return zone && *zone ? zone : fallback;
}

}  // namespace testing_support
