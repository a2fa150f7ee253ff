/*
 * Keeps one process-wide set of defaults, built on first use; reset empties it in place.
 */
#include "platform/ui/appearance.h"
#include "platform/runtime/invariant.h"

namespace plat::ui::appearance {

Defaults& current() {
    KIT_ASSERT_MAIN_THREAD();
    static Defaults defaults;
    return defaults;
}

void reset() { current() = Defaults{}; }

}  // namespace plat::ui::appearance
