#pragma once
// The key window as the page draws it: one JSON document of the environment and the window's layers
// (the root controller's view tree, then each presentation in order, then the keyboard), every view
// with its frame from the toolkit's layout and the fields of its kind. Built on the main thread.
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/ui/image.h"

namespace plat::ui {
class View;
class Window;
class BarButtonItem;
class AlertAction;
}  // namespace plat::ui

namespace plat::web {

// What the last snapshot showed, by id, so that events coming back reach the very objects the person
// saw; and the pictures it refers to.
// Kept as plain lists: they are written on every snapshot and read only when an event comes.
struct Targets {
    std::vector<std::pair<std::uint64_t, std::weak_ptr<ui::View>>> views;
    std::vector<std::pair<std::uint64_t, std::weak_ptr<ui::BarButtonItem>>> barItems;
    std::vector<std::pair<std::uint64_t, std::weak_ptr<ui::AlertAction>>> alertActions;
    std::unordered_map<std::string, ui::ImagePtr> images;
    void clear();
    // The live object of that id, or none.
    std::shared_ptr<ui::View> view(std::uint64_t id) const { return find(views, id); }
    std::shared_ptr<ui::BarButtonItem> barItem(std::uint64_t id) const { return find(barItems, id); }
    std::shared_ptr<ui::AlertAction> alertAction(std::uint64_t id) const { return find(alertActions, id); }

private:
    template <class T>
    static std::shared_ptr<T> find(const std::vector<std::pair<std::uint64_t, std::weak_ptr<T>>>& list,
                                   std::uint64_t id) {
        for (const auto& [key, weak] : list)
            if (key == id) return weak.lock();
        return nullptr;
    }
};

// The JSON of `window` (an empty window when none); `targets` is filled anew.
std::string snapshotWindow(const std::shared_ptr<ui::Window>& window, Targets& targets);

// The id a picture is served under: its content's hash, so the page caches it by content; "sym:<name>"
// for a system symbol (the page draws its glyph); empty for a picture without content.
std::string imageId(const ui::Image& image);

}  // namespace plat::web
