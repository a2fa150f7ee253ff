/*
 * Answers a scene's queries. Windows are held weakly, so the list is rebuilt on each call; the
 * traits are the shared application's.
 */
#include "platform/ui/window_scene.h"

#include "platform/ui/application.h"
#include "platform/ui/window.h"

namespace plat::ui {

std::vector<std::shared_ptr<Window>> WindowScene::windows() const {
    std::vector<std::shared_ptr<Window>> out;
    // Windows already destroyed no longer lock and are skipped.
    for (auto& w : windows_)
        if (auto live = w.lock()) out.push_back(live);
    return out;
}

TraitCollection WindowScene::traitCollection() const { return Application::shared().traitCollection(); }

}  // namespace plat::ui
