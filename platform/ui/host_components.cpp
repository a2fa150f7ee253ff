// The host's side of context-menu previews and of the image-cropping controller.
#include <memory>

#include "platform/ui/host.h"
#include "platform/ui/image_crop.h"
#include "platform/ui/table_view.h"
#include "platform/ui/transition_internal.h"
#include "platform/ui/window.h"

namespace plat::ui {

namespace {
// The cropping controller when it is the topmost presentation and has finished coming in.
std::shared_ptr<ImageCropController> shownCropController(const std::shared_ptr<Window>& window) {
    // A null window, a window without a root, a topmost controller of another type, one that
    // nothing presents, and one still moving in or out all give null, so the callers need only one
    // test.
    if (!window || !window->rootViewController()) return nullptr;
    auto crop =
        std::dynamic_pointer_cast<ImageCropController>(PresentationDriver::topPresented(window->rootViewController()));
    if (!crop || !crop->presentingViewController()) return nullptr;
    if (crop->presentationController()->phase() != PresentationController::Phase::presented) return nullptr;
    return crop;
}
}  // namespace

// The table is asked directly and answers whether the title could be chosen. Its answer is kept
// before settle runs the work the choice set off.
bool Host::choosePreviewAction(const std::shared_ptr<TableView>& table, const std::string& title) {
    if (!table || app().isIgnoringInteractionEvents()) return false;
    bool ok = table->userChoosePreviewAction(title);
    settle();
    return ok;
}

// The rect is handed on as it is, an empty optional included; userCrop decides what either means
// and whether it is accepted.
bool Host::cropImage(const std::optional<Rect>& rect) {
    auto crop = shownCropController(keyWindow());
    if (!crop || app().isIgnoringInteractionEvents()) return false;
    bool ok = crop->userCrop(rect);
    settle();
    return ok;
}

// Goes through the same gate as cropImage, so a controller still coming in cannot be cancelled.
bool Host::cancelImageCrop() {
    auto crop = shownCropController(keyWindow());
    if (!crop || app().isIgnoringInteractionEvents()) return false;
    bool ok = crop->userCancel();
    settle();
    return ok;
}

}  // namespace plat::ui
