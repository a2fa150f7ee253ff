/*
 * Keeps one process-wide set of search hooks behind a mutex and hands out shared ownership, so a
 * caller can go on using hooks that another thread replaces meanwhile.
 */
#include "platform/ui/search_hooks.h"

#include <mutex>

#include "platform/runtime/service_check.h"

namespace plat::ui {

namespace {
std::mutex& hooksMutex() {
    static std::mutex m;
    return m;
}
std::shared_ptr<SearchHooks>& installedSearchHooks() {
    static std::shared_ptr<SearchHooks> hooks;
    return hooks;
}
}  // namespace

void setSearchHooks(std::shared_ptr<SearchHooks> hooks) {
    std::lock_guard lock(hooksMutex());
    installedSearchHooks() = std::move(hooks);
}

bool hasSearchHooks() {
    std::lock_guard lock(hooksMutex());
    return installedSearchHooks() != nullptr;
}

std::shared_ptr<SearchHooks> searchHooks() {
    std::shared_ptr<SearchHooks> hooks;
    {
        std::lock_guard lock(hooksMutex());
        hooks = installedSearchHooks();
    }
    // Reported after the lock is released, so a report that calls back into these functions cannot
    // deadlock.
    if (!hooks) rt::reportMissingService("plat::ui::setSearchHooks");
    return hooks;
}

}  // namespace plat::ui
