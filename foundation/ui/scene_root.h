#pragma once
// The front screen of the app for code that has no screen of its own.
#include <memory>

namespace plat::ui {
class ViewController;
}

// The root controller of the window of the first connected scene that has a delegate; none when that
// delegate keeps no window (or the window no root), or when no scene has a delegate.
std::shared_ptr<plat::ui::ViewController> firstSceneRootViewController();
