#pragma once
// Work the first screen does not need, held back at the app's start until that screen has been
// shown (the shell has served its first snapshot). Open unless the app holds it: every other program
// and every test runs the work at once. Main thread only.
#include <functional>

namespace KITFirstScreen {

// From now on, work handed to afterShown waits for shown().
void hold();
// The first screen is shown: the held work runs now, in the order it came, and later work at once.
void shown();
// Runs `work` now, or once the first screen is shown while the app holds it back.
void afterShown(std::function<void()> work);

}  // namespace KITFirstScreen
