#include "model/sync_presenter.h"

#include "foundation/service_slot.h"

namespace {

// Leaked on purpose: a merge finishing at exit may still ask for the presenter.
KITServiceSlot<KITSyncPresenter>& presenterSlot() {
    static auto* s = new KITServiceSlot<KITSyncPresenter>("KITSyncPresenter", std::make_shared<KITSyncPresenter>());
    return *s;
}

}  // namespace

std::shared_ptr<KITSyncPresenter> KITSyncPresenter::shared() { return presenterSlot().get(); }
bool KITSyncPresenter::installed() { return presenterSlot().installed(); }
void KITSyncPresenter::install(std::shared_ptr<KITSyncPresenter> presenter) {
    presenterSlot().set(std::move(presenter));
}
