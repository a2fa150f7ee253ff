/*
 * Keeps one process-wide maker of chooser screens, which must be installed before makeListChooser
 * is first called; installing again replaces the earlier maker.
 */
#include "lists/dropbox_list_chooser.h"

#include <utility>

#include "platform/runtime/invariant.h"
#include "platform/runtime/service_check.h"

namespace {
// Being local to the function, the static is built on the first call, so it exists however early
// in start-up a maker is installed.
KITListChooserFactory& installedFactory() {
    static KITListChooserFactory factory;
    return factory;
}
}  // namespace

void installListChooserFactory(KITListChooserFactory factory) {
    KIT_ASSERT_MAIN_THREAD();
    installedFactory() = std::move(factory);
}
bool hasListChooserFactory() {
    KIT_ASSERT_MAIN_THREAD();
    return static_cast<bool>(installedFactory());
}

std::shared_ptr<plat::ui::ViewController> makeListChooser(
    const std::shared_ptr<KITChoosePackListFromDropboxViewControllerDelegate>& delegate) {
    KIT_ASSERT_MAIN_THREAD();
    const auto& factory = installedFactory();
    if (!factory) {
        plat::rt::reportMissingService("installListChooserFactory");
        return nullptr;
    }
    return factory(delegate);
}
