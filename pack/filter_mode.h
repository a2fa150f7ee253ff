#pragma once
// The pack screen's filter. The raw values are what the screen remembers per list.
enum class KITFilterMode : int {
    all = 0,
    selected = 1,
    notSelected = 2,
    packed = 3,
    unPacked = 4,
    noWeight = 5,
    search = 6
};
