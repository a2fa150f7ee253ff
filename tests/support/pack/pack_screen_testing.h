#pragma once
// The pack screen's state, for a test or a demo to put the screen into a case directly.
#include "pack/pack_view_controller.h"

struct KITPackViewControllerTesting {
    static KITPackViewController::State& state(KITPackViewController& screen) { return screen.state_; }
};

inline KITPackViewController::State& stateOf(KITPackViewController& screen) {
    return KITPackViewControllerTesting::state(screen);
}
