#include "model/sync_services.h"

#include <mutex>

namespace {

class NoSyncManager final : public KITSyncManager {
public:
    void backupAllLists() override {}
    bool backupList(const std::shared_ptr<HolidayList>&) override { return false; }
};

// Callers get a shared_ptr, so an install during a call never frees the manager under them.
struct Slot {
    std::mutex mutex;
    std::shared_ptr<KITSyncManager> installed;
};

// Leaked on purpose: the manager may still be asked for while static objects are torn down at exit.
Slot& slot() {
    static auto* s = new Slot();
    return *s;
}

std::shared_ptr<KITSyncManager> fallback() {
    static const auto* none = new std::shared_ptr<KITSyncManager>(std::make_shared<NoSyncManager>());
    return *none;
}

}  // namespace

std::shared_ptr<KITSyncManager> KITSyncManager::shared() {
    auto& s = slot();
    std::lock_guard lock(s.mutex);
    if (!s.installed) s.installed = fallback();
    return s.installed;
}

void KITSyncManager::install(std::shared_ptr<KITSyncManager> manager) {
    auto& s = slot();
    std::lock_guard lock(s.mutex);
    s.installed = manager ? std::move(manager) : fallback();
}
