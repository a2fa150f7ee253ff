#include "platform/ui/widget_hooks.h"

#include <utility>

namespace plat::ui {

namespace {
std::shared_ptr<WidgetHooks>& installedWidgetHooks() {
    static std::shared_ptr<WidgetHooks> hooks;
    return hooks;
}
}  // namespace

void setWidgetHooks(std::shared_ptr<WidgetHooks> hooks) { installedWidgetHooks() = std::move(hooks); }

std::shared_ptr<WidgetHooks> widgetHooks() { return installedWidgetHooks(); }

}  // namespace plat::ui
