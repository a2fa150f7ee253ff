#pragma once
// Binding actions to objects the caller does not own: the call does nothing once the target is gone.
#include <memory>
#include <utility>

namespace plat::ui {

// weakly(screen, &Screen::onSave) -> a callable that runs screen->onSave(args...) while the screen lives.
template <class T, class R, class... Args>
auto weakly(const std::shared_ptr<T>& target, R (T::*method)(Args...)) {
    return [w = std::weak_ptr<T>(target), method](Args... args) {
        if (auto t = w.lock()) ((*t).*method)(std::forward<Args>(args)...);
    };
}

}  // namespace plat::ui
