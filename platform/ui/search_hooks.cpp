#include "platform/ui/search_hooks.h"

#include <mutex>

namespace plat::ui {

namespace {
std::mutex& hooksMutex() {
    static std::mutex m;
    return m;
}
std::shared_ptr<SearchHooks>& installed() {
    static std::shared_ptr<SearchHooks> hooks;
    return hooks;
}
}  // namespace

void setSearchHooks(std::shared_ptr<SearchHooks> hooks) {
    std::lock_guard lock(hooksMutex());
    installed() = std::move(hooks);
}

std::shared_ptr<SearchHooks> searchHooks() {
    std::lock_guard lock(hooksMutex());
    return installed();
}

}  // namespace plat::ui
