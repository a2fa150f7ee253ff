#include "model/sync_presenter.h"

#include <mutex>

namespace {

struct Slot {
    std::mutex mutex;
    std::shared_ptr<KITSyncPresenter> installed;
};

// Leaked on purpose: a merge finishing at exit may still ask for the presenter.
Slot& slot() {
    static auto* s = new Slot();
    return *s;
}

}  // namespace

std::shared_ptr<KITSyncPresenter> KITSyncPresenter::shared() {
    static const auto* none = new std::shared_ptr<KITSyncPresenter>(std::make_shared<KITSyncPresenter>());
    std::lock_guard lock(slot().mutex);
    return slot().installed ? slot().installed : *none;
}

void KITSyncPresenter::install(std::shared_ptr<KITSyncPresenter> presenter) {
    std::lock_guard lock(slot().mutex);
    slot().installed = std::move(presenter);
}
