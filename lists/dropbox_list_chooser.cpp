#include "lists/dropbox_list_chooser.h"

#include <utility>

namespace {
KITListChooserFactory& installedFactory() {
    static KITListChooserFactory factory;
    return factory;
}
}  // namespace

void installListChooserFactory(KITListChooserFactory factory) { installedFactory() = std::move(factory); }

std::shared_ptr<plat::ui::ViewController> makeListChooser(
    const std::shared_ptr<KITChoosePackListFromDropboxViewControllerDelegate>& delegate) {
    const auto& factory = installedFactory();
    return factory ? factory(delegate) : nullptr;
}
