#include "model/sync_presenter.h"

#include "foundation/service_slot.h"

namespace {

// Leaked on purpose: a merge finishing at exit may still ask for the presenter.
KITServiceSlot<KITSyncPresenter>& slot() {
    static auto* s = new KITServiceSlot<KITSyncPresenter>("KITSyncPresenter", std::make_shared<KITSyncPresenter>());
    return *s;
}

}  // namespace

std::shared_ptr<KITSyncPresenter> KITSyncPresenter::shared() { return slot().get(); }
bool KITSyncPresenter::installed() { return slot().installed(); }
void KITSyncPresenter::install(std::shared_ptr<KITSyncPresenter> presenter) { slot().set(std::move(presenter)); }
