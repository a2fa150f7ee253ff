#include "foundation/first_screen.h"

#include <utility>
#include <vector>

#include "platform/runtime/invariant.h"

namespace KITFirstScreen {
namespace {

struct Gate {
    bool held = false;
    std::vector<std::function<void()>> waiting;
};

Gate& gate() {
    static Gate g;
    return g;
}

}  // namespace

void hold() {
    KIT_ASSERT_MAIN_THREAD();
    gate().held = true;
}

void shown() {
    KIT_ASSERT_MAIN_THREAD();
    Gate& g = gate();
    g.held = false;
    // Work may hand in more work; that runs at once, as the gate is open now.
    std::vector<std::function<void()>> waiting = std::exchange(g.waiting, {});
    for (auto& work : waiting) work();
}

void afterShown(std::function<void()> work) {
    KIT_ASSERT_MAIN_THREAD();
    if (!work) return;
    if (gate().held)
        gate().waiting.push_back(std::move(work));
    else
        work();
}

}  // namespace KITFirstScreen
