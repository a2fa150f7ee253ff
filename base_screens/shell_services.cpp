/*
 * Finds the app's services through the application's delegate and falls back to an object that
 * does nothing, so callers need no null test.
 */
#include "base_screens/shell_services.h"

#include "platform/runtime/service_check.h"
#include "platform/ui/application.h"

namespace {

// Answered while the application's delegate is not the app's: opens nothing, tints nothing.
class NoAppDelegateServices : public KITAppDelegateServices {
public:
    void continuePacklistUserActivityForUuid(const std::optional<std::string>&) override {}
    void continueCopyPacklistUserActivityForUuid(const std::optional<std::string>&) override {}
    void applyWindowTintColor() override {}
};

}  // namespace

std::shared_ptr<KITAppDelegateServices> KITAppDelegateServices::shared() {
    // The cast gives null both for a delegate of another type and for no delegate at all.
    if (auto services = std::dynamic_pointer_cast<KITAppDelegateServices>(plat::ui::Application::shared().delegate()))
        return services;
    plat::rt::reportMissingService("KITAppDelegateServices");
    // Created at the first miss and shared from then on, while the report above is repeated at
    // each miss.
    static const auto standIn = std::make_shared<NoAppDelegateServices>();
    return standIn;
}
