/*
 * Keeps the one installed set of widget hooks in a function-local static, which is null until the
 * setter runs and replaced whole by each call.
 */
#include "platform/ui/widget_hooks.h"

#include <utility>

#include "platform/runtime/invariant.h"

namespace plat::ui {

namespace {
std::shared_ptr<WidgetHooks>& installedWidgetHooks() {
    static std::shared_ptr<WidgetHooks> hooks;
    return hooks;
}
}  // namespace

void setWidgetHooks(std::shared_ptr<WidgetHooks> hooks) {
    KIT_ASSERT_MAIN_THREAD();
    installedWidgetHooks() = std::move(hooks);
}

std::shared_ptr<WidgetHooks> widgetHooks() { return installedWidgetHooks(); }

}  // namespace plat::ui
