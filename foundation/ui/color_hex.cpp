#include "foundation/ui/color_hex.h"

#include "platform/support/hex.h"

namespace {

// The component at `pos` as a single-precision fraction of 255.
float component(std::string_view hex, std::size_t pos) {
    if (pos + 2 > hex.size()) return 0;
    auto byte = plat::support::hex::byteValue(hex[pos], hex[pos + 1]);
    if (!byte) return 0;
    return static_cast<float>(*byte) / 255.0f;
}

}  // namespace

plat::ui::Color colorWithHex(std::string_view hex) {
    return plat::ui::Color::rgba(component(hex, 0), component(hex, 2), component(hex, 4), 1);
}
