#include "base_screens/shell_services.h"

#include "platform/ui/application.h"

std::shared_ptr<KITAppDelegateServices> KITAppDelegateServices::shared() {
    return std::dynamic_pointer_cast<KITAppDelegateServices>(plat::ui::Application::shared().delegate());
}
