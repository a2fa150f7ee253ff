#pragma once
// A window scene: one instance of the app's interface, with its windows, its delegate and its
// activation state.
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/application_delegates.h"
#include "platform/ui/traits.h"

namespace plat::ui {

class Window;

enum class SceneActivationState { unattached, foregroundActive, foregroundInactive, background };

class WindowScene : public std::enable_shared_from_this<WindowScene> {
public:
    explicit WindowScene(std::string identifier) : identifier_(std::move(identifier)) {}
    const std::string& identifier() const { return identifier_; }
    std::shared_ptr<SceneDelegate> delegate() const { return delegate_; }
    // The scene's live windows, in the order they were made.
    std::vector<std::shared_ptr<Window>> windows() const;
    std::shared_ptr<Window> keyWindow() const { return keyWindow_.lock(); }
    TraitCollection traitCollection() const;

private:
    friend class Application;
    friend class Window;
    friend class Host;
    std::string identifier_;
    std::shared_ptr<SceneDelegate> delegate_;
    SceneActivationState state_ = SceneActivationState::unattached;
    std::vector<std::weak_ptr<Window>> windows_;
    std::weak_ptr<Window> keyWindow_;
};

}  // namespace plat::ui
