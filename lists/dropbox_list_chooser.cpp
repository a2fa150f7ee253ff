#include "lists/dropbox_list_chooser.h"

#include <utility>

#include "platform/runtime/service_check.h"

namespace {
KITListChooserFactory& installedFactory() {
    static KITListChooserFactory factory;
    return factory;
}
}  // namespace

void installListChooserFactory(KITListChooserFactory factory) { installedFactory() = std::move(factory); }
bool hasListChooserFactory() { return static_cast<bool>(installedFactory()); }

std::shared_ptr<plat::ui::ViewController> makeListChooser(
    const std::shared_ptr<KITChoosePackListFromDropboxViewControllerDelegate>& delegate) {
    const auto& factory = installedFactory();
    if (!factory) {
        plat::rt::reportMissingService("installListChooserFactory");
        return nullptr;
    }
    return factory(delegate);
}
