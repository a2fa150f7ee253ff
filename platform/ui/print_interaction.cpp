/*
 * Keeps the state of the shared print dialog and reports its course. Both present calls lead into
 * show(), which marks the dialog as shown, and dismiss() leaves through userFinish(), which closes
 * it, tells the delegate and runs the completion. The delegate and completion calls are made
 * directly, before the method that makes them returns.
 */
#include "platform/ui/print_interaction.h"

#include "platform/runtime/log.h"
#include "platform/ui/application.h"
#include "platform/ui/bar_items.h"
#include "platform/ui/system_sheets_internal.h"

namespace plat::ui {

PrintInteractionController& PrintInteractionController::shared() {
    static PrintInteractionController controller;
    return controller;
}

bool PrintInteractionController::isPrintingAvailable() { return Application::shared().environment().printingAvailable; }

bool PrintInteractionController::present(bool, Completion completion) { return show(nullptr, std::move(completion)); }

bool PrintInteractionController::presentFromBarButtonItem(const std::shared_ptr<BarButtonItem>& item, bool,
                                                          Completion completion) {
    return show(item, std::move(completion));
}

bool PrintInteractionController::show(const std::shared_ptr<BarButtonItem>& item, Completion completion) {
    if (!isPrintingAvailable()) {
        APPLOG_WARN("ui: print dialog asked for on a device that cannot print");
        return false;
    }
    if (presented_) {
        APPLOG_WARN("ui: print dialog is already shown");
        return false;
    }
    presented_ = true;
    anchor_ = item;
    completion_ = std::move(completion);
    // Locked once, so the delegate outlives both calls even if the first one drops its last other
    // owner.
    auto d = delegate();
    if (d) d->printInteractionWillPresentPrinterOptions(*this);
    if (d) d->printInteractionDidPresentPrinterOptions(*this);
    return true;
}

void PrintInteractionController::dismiss(bool) {
    if (presented_) userFinish(false, std::nullopt);
}

bool PrintInteractionController::userFinish(bool completed, const std::optional<std::string>& error) {
    if (!presented_) return false;
    // The state is cleared and the completion moved out before anything is called back, so a
    // callback may present the dialog again without its new anchor and completion being wiped
    // here.
    presented_ = false;
    anchor_.reset();
    auto completion = std::move(completion_);
    completion_ = nullptr;
    auto d = delegate();
    if (d) d->printInteractionWillDismissPrinterOptions(*this);
    if (d) d->printInteractionDidDismissPrinterOptions(*this);
    // An error outweighs `completed`: true with an error announces a job start but no finish, and
    // the completion gets false and the error. A plain cancel announces no job.
    bool printed = completed && !error;
    if ((printed || error) && d) d->printInteractionWillStartJob(*this);
    if (printed && d) d->printInteractionDidFinishJob(*this);
    if (completion) completion(*this, printed, error);
    return true;
}

// Unlike dismiss(), this drops a pending completion without running it and tells the delegate
// nothing.
void PrintInteractionController::reset() {
    delegate_.reset();
    info_.reset();
    formatter_.reset();
    presented_ = false;
    anchor_.reset();
    completion_ = nullptr;
}

void resetSystemServices() {
    PrintInteractionController::shared().reset();
    camera_access_driver::reset();
}

}  // namespace plat::ui
