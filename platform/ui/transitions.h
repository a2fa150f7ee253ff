#pragma once
// The animated screen changes under way (push, pop, present, dismiss). While one runs, the person's
// touches reach no screen: the arriving one is not in place yet and the leaving one is going. The
// browser shell reads them to refuse such touches and to let the page draw the movement.
#include <cstdint>
#include <memory>
#include <vector>

namespace plat::ui {

class View;

enum class TransitionKind { push, pop, present, dismiss };

const char* transitionKindName(TransitionKind kind);

struct RunningTransition {
    std::uint64_t serial = 0;  // grows with each transition started, never given twice
    TransitionKind kind = TransitionKind::push;
    double duration = 0;                      // seconds on the main loop's clock
    std::shared_ptr<View> arriving, leaving;  // either may be none
};

// Main thread: the animated transitions that have started and not yet finished, oldest first.
std::vector<RunningTransition> runningTransitions();
// Main thread: the serial of the last animated transition started (0 before the first).
std::uint64_t lastTransitionSerial();

}  // namespace plat::ui
