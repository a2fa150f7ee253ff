/*
 * Shows one-button alerts on a given screen or on the first window's root, and lets a screen put
 * off its own question while the keyboard is up. When the presenter is busy, showAlert queues a
 * call to itself with the same arguments; the alert for a refused file takes the same path. The
 * keyboard wait is an observer kept in a handle that the caller owns.
 */
#include "foundation/ui/alerts.h"

#include "foundation/localization.h"
#include "platform/runtime/main_queue.h"
#include "platform/runtime/notification_center.h"
#include "platform/ui/application.h"
#include "platform/ui/keyboard.h"
#include "platform/ui/window.h"

std::shared_ptr<KITAlertController> KITAlertController::alertControllerWithTitle(std::optional<std::string> title,
                                                                                 std::optional<std::string> message,
                                                                                 plat::ui::AlertStyle preferredStyle) {
    return plat::ui::make<KITAlertController>(std::move(title), std::move(message), preferredStyle);
}

void KITAlertController::viewDidLayoutSubviews() { plat::ui::AlertController::viewDidLayoutSubviews(); }

namespace {

// The root controller of the first window of the connected scenes, in scene order.
std::shared_ptr<plat::ui::ViewController> firstWindowRoot() {
    for (const auto& scene : plat::ui::Application::shared().connectedScenes()) {
        auto windows = scene->windows();
        // Scenes without windows are passed over; the first window found decides, even if it has
        // no root controller.
        if (!windows.empty()) return windows.front()->rootViewController();
    }
    return nullptr;
}

}  // namespace

void showAlert(std::optional<std::string> title, std::optional<std::string> message,
               std::shared_ptr<plat::ui::ViewController> presenter) {
    // The texts are copied here because a retry still needs them.
    auto alert = KITAlertController::alertControllerWithTitle(title, message, plat::ui::AlertStyle::alert);
    alert->addAction(plat::ui::AlertAction::create(localizedString("TXT_OK"), plat::ui::AlertActionStyle::cancel));

    // Kept apart from `presenter`, which must stay empty for a retry to look up the root again.
    auto target = presenter ? presenter : firstWindowRoot();
    if (!target) return;
    if (!target->presentedViewController()) {
        target->present(alert, true);
        return;
    }
    // The closure holds a given presenter strongly, so that screen stays alive while the alert
    // waits. Each attempt builds a new alert.
    plat::rt::MainQueue::shared().after(kShowAlertRetryDelay, [title = std::move(title), message = std::move(message),
                                                               presenter = std::move(presenter)]() mutable {
        showAlert(std::move(title), std::move(message), std::move(presenter));
    });
}

void showFileRefusedAlert(KITFileRefusal why, std::shared_ptr<plat::ui::ViewController> presenter) {
    // The store's own alert named the cause already.
    if (why == KITFileRefusal::notSaved) return;
    showAlert(localizedString("TXT_FILE_REFUSED"), localizedString(fileRefusalReasonKey(why)), std::move(presenter));
}

bool waitsForKeyboard(const std::shared_ptr<plat::ui::ViewController>& screen, std::shared_ptr<void>& waiting,
                      std::function<void()> again) {
    auto view = screen ? screen->viewIfLoaded() : nullptr;
    auto window = view ? view->window() : nullptr;
    // A missing screen, view or window counts as no keyboard, so the caller may go ahead.
    if (!window || !window->isKeyboardShown()) return false;
    // The first wait stands; the `again` of this call is discarded.
    if (waiting) return true;
    // The handler queues `again` instead of calling it, so it runs outside the delivery of the
    // notification and can drop `waiting`, and this observer with it.
    waiting = plat::rt::NotificationCenter::defaultCenter().addObserver(
        plat::ui::keyboard::kDidHideNotification,
        [again = std::move(again)](const plat::rt::Notification&) { plat::rt::MainQueue::shared().async(again); });
    return true;
}
