#include "pack/share_services.h"

#include <string>

#include "foundation/service_slot.h"

namespace {

// Leaked on purpose: the services may still be asked for while static objects are torn down at exit.
KITServiceSlot<KITShareSheetServices>& slot() {
    static auto* s =
        new KITServiceSlot<KITShareSheetServices>("KITShareSheetServices", std::make_shared<KITShareSheetServices>());
    return *s;
}

}  // namespace

std::shared_ptr<KITShareSheetServices> KITShareSheetServices::shared() { return slot().get(); }
bool KITShareSheetServices::installed() { return slot().installed(); }
void KITShareSheetServices::install(std::shared_ptr<KITShareSheetServices> services) {
    slot().set(std::move(services));
}

std::shared_ptr<plat::ui::ActivityItemProvider> KITShareSheetServices::makeListTextProvider(const HolidayListPtr&) {
    return std::make_shared<plat::ui::ActivityItemProvider>(std::string());
}

std::vector<std::shared_ptr<plat::ui::Activity>> KITShareSheetServices::makeApplicationActivities(
    const std::shared_ptr<plat::ui::BarButtonItem>&) {
    return {};
}
