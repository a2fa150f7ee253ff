/*
 * Each call looks up the first scene's root view and shows or hides there; without a root or a
 * view the progress and toast calls do nothing.
 */
#include "app/sync_presenter.h"

#include "foundation/ui/alerts.h"
#include "foundation/ui/reachability.h"
#include "foundation/ui/scene_root.h"
#include "foundation/ui/toast_helper.h"
#include "platform/ui/progress_display.h"
#include "platform/ui/toast.h"
#include "platform/ui/view_controller.h"

namespace {

// Found anew on each call, so no view is kept between calls.
std::shared_ptr<plat::ui::View> frontView() {
    auto root = firstSceneRootViewController();
    return root ? root->view() : nullptr;
}

}  // namespace

void KITAppSyncPresenter::showProgress(const std::string& label) {
    if (auto view = frontView()) plat::ui::ProgressDisplay::show(view, true, label);
}

void KITAppSyncPresenter::hideProgress() {
    if (auto view = frontView()) plat::ui::ProgressDisplay::hide(view, true);
}

void KITAppSyncPresenter::showToast(const std::string& message, double duration) {
    if (auto view = frontView()) ToastHelper::showToast(std::nullopt, message, false, view, duration);
}

void KITAppSyncPresenter::hideAllToasts() {
    if (auto view = frontView()) plat::ui::toast::hideAll(view, true);
}

// The leading :: picks the free function; without it the name would find this method, which would
// call itself without end.
void KITAppSyncPresenter::showAlert(const std::string& title, const std::string& message) {
    ::showAlert(title, message);
}

// Any status other than zero counts as reachable.
bool KITAppSyncPresenter::isNetworkReachable() { return VQCommonUtils::networkReachabilityStatus() != 0; }
