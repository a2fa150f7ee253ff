#include "foundation/ui/color_hex.h"

namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The component at `pos` as a single-precision fraction of 255.
float component(std::string_view hex, std::size_t pos) {
    if (pos + 2 > hex.size()) return 0;
    int hi = hexValue(hex[pos]), lo = hexValue(hex[pos + 1]);
    if (hi < 0 || lo < 0) return 0;
    return static_cast<float>(hi * 16 + lo) / 255.0f;
}

}  // namespace

plat::ui::Color colorWithHex(std::string_view hex) {
    return plat::ui::Color::rgba(component(hex, 0), component(hex, 2), component(hex, 4), 1);
}
