/*
 * Lets the first scene delegate found decide alone: if it has no window, the search ends and later
 * scenes are not tried.
 */
#include "foundation/ui/scene_root.h"

#include "platform/ui/application.h"
#include "platform/ui/window.h"

std::shared_ptr<plat::ui::ViewController> firstSceneRootViewController() {
    for (const auto& scene : plat::ui::Application::shared().connectedScenes()) {
        auto delegate = scene->delegate();
        if (!delegate) continue;
        auto window = delegate->window();
        return window ? window->rootViewController() : nullptr;
    }
    return nullptr;
}
