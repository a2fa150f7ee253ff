#include "platform/ui/widget_hooks.h"

#include <utility>

namespace plat::ui {

namespace {
std::shared_ptr<WidgetHooks>& installed() {
    static std::shared_ptr<WidgetHooks> hooks;
    return hooks;
}
}  // namespace

void setWidgetHooks(std::shared_ptr<WidgetHooks> hooks) { installed() = std::move(hooks); }

std::shared_ptr<WidgetHooks> widgetHooks() { return installed(); }

}  // namespace plat::ui
