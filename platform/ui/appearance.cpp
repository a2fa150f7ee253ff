#include "platform/ui/appearance.h"

namespace plat::ui::appearance {

Defaults& current() {
    static Defaults defaults;
    return defaults;
}

void reset() { current() = Defaults{}; }

}  // namespace plat::ui::appearance
