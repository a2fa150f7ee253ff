#pragma once
// The key window as the page draws it: one JSON document of the environment and the window's layers
// (the root controller's view tree, then each presentation in order, then the keyboard), every view
// with its frame from the toolkit's layout and the fields of its kind. Built on the main thread.
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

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
struct Targets {
    std::unordered_map<std::uint64_t, std::weak_ptr<ui::View>> views;
    std::unordered_map<std::uint64_t, std::weak_ptr<ui::BarButtonItem>> barItems;
    std::unordered_map<std::uint64_t, std::weak_ptr<ui::AlertAction>> alertActions;
    std::unordered_map<std::string, ui::ImagePtr> images;
    void clear();
};

// The JSON of `window` (an empty window when none); `targets` is filled anew.
std::string snapshotWindow(const std::shared_ptr<ui::Window>& window, Targets& targets);

// The id a picture is served under: its content's hash, so the page caches it by content; "sym:<name>"
// for a system symbol (the page draws its glyph); empty for a picture without content.
std::string imageId(const ui::Image& image);

}  // namespace plat::web
