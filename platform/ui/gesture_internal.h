#pragma once
// Toolkit-internal: delivering simulated touches to gesture recognisers and views.
#include <memory>

#include "platform/ui/geometry.h"

namespace plat::ui {

class Window;

struct GestureInput {
    enum class Kind { tap, longPress, pan };
    Kind kind = Kind::tap;
    int taps = 1;
    int touches = 1;
    double duration = 0;  // seconds the touch is held (long press) or moves (pan)
    Point translation;    // pan
};

struct TouchResult {
    bool recognized = false;   // a recogniser recognised the gesture
    bool viewHandled = false;  // a view's own handling took it
    bool handled() const { return recognized || viewHandled; }
};

// Delivers a touch at `windowPoint` (window coordinates): the recognisers of the hit view and its
// ancestors compete for it; taps and long presses that no recogniser took from the views go to the
// views' handleTap(), from the hit view upwards, once per tap.
TouchResult deliverTouch(const std::shared_ptr<Window>& window, Point windowPoint, const GestureInput& input);

}  // namespace plat::ui
