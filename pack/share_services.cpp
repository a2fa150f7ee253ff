/*
 * Keeps one process-wide services object in a slot guarded by a mutex. A lookup fills an empty
 * slot with a plain base-class instance, and an install replaces what later lookups return.
 * Callers get a shared_ptr, so a replaced instance lives on until its last holder lets go of it.
 */
#include "pack/share_services.h"

#include <mutex>
#include <string>

namespace {

std::mutex& slotMutex() {
    static auto* mutex = new std::mutex;
    return *mutex;
}

// Leaked on purpose: the services may still be asked for while static objects are torn down at exit.
std::shared_ptr<KITShareSheetServices>& installed() {
    // Hands out a reference to the slot itself, so callers hold slotMutex() for as long as they
    // use it.
    static auto* slot = new std::shared_ptr<KITShareSheetServices>;
    return *slot;
}

}  // namespace

std::shared_ptr<KITShareSheetServices> KITShareSheetServices::shared() {
    std::lock_guard lock(slotMutex());
    if (!installed()) installed() = std::make_shared<KITShareSheetServices>();
    return installed();
}

void KITShareSheetServices::install(std::shared_ptr<KITShareSheetServices> services) {
    std::lock_guard lock(slotMutex());
    installed() = services ? std::move(services) : std::make_shared<KITShareSheetServices>();
}

std::shared_ptr<plat::ui::ActivityItemProvider> KITShareSheetServices::makeListTextProvider(const HolidayListPtr&) {
    return std::make_shared<plat::ui::ActivityItemProvider>(std::string());
}

std::vector<std::shared_ptr<plat::ui::Activity>> KITShareSheetServices::makeApplicationActivities(
    const std::shared_ptr<plat::ui::BarButtonItem>&) {
    return {};
}
