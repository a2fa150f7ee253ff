#pragma once
// One app store per fuzzing process, set to the state before each input by a rollback: its commits
// run whole (rows written, the sync journal's record made) and are then refused, so the file never
// changes and the next input finds the same store. Making a new store per input cost most of the
// time of a run.
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/language_manager.h"
#include "fuzz_support.h"
#include "model/core_data_helper.h"
#include "model/sync_presenter.h"
#include "platform/runtime/main_queue.h"
#include "platform/runtime/paths.h"
#include "platform/runtime/user_defaults.h"
#include "platform/store/journal.h"
#include "platform/store/stack.h"

namespace kitfuzz {

// Records a commit through the journal it replaces, then refuses it: the store rolls it back.
class RollbackJournal : public plat::store::CommitJournal {
public:
    static constexpr const char* kRefused = "kitfuzz: rolled back";

    explicit RollbackJournal(std::shared_ptr<plat::store::CommitJournal> inner) : inner_(std::move(inner)) {}

    bool record(const plat::store::Model& model, const std::vector<plat::store::ObjectChange>& changes,
                const plat::store::StoredValues& values, plat::store::JournalWriter& writer,
                std::string* error) override {
        if (inner_ && !inner_->record(model, changes, values, writer, error)) return false;
        if (error) *error = kRefused;
        return false;
    }

private:
    std::shared_ptr<plat::store::CommitJournal> inner_;
};

class AppStore {
public:
    // The store of a home in a temporary folder; `prepare` fills it before the rollback journal goes
    // in (what it saves stays for every input).
    explicit AppStore(std::function<void()> prepare = {}) : prepare_(std::move(prepare)) {}

    // Before each input: the home and the store, made again when something else (another target in
    // the replay test) has replaced the app's store since.
    void enter() {
        plat::rt::paths::setHomeOverride(home_.path());
        auto& queue = plat::rt::MainQueue::shared();
        queue.bindToCurrentThread();
        queue.setVirtualClock(true);
        KITLanguageManager::setSharedForTesting(KITLanguage::english);
        // The rollback journal refuses every save, which the store tells through its presenter.
        if (!KITSyncPresenter::installed()) KITSyncPresenter::install(std::make_shared<KITSyncPresenter>());
        KITCoreDataHelper& helper = KITCoreDataHelper::shared();
        if (stack_ && helper.stackForTesting() == stack_) return;
        queue.reset();
        plat::rt::UserDefaults::resetForTesting();
        helper.resetForTesting();
        std::error_code ec;
        std::filesystem::remove_all(home_.path() / "group", ec);
        helper.setupCoreDataStack();
        queue.runUntilIdle();
        if (prepare_) prepare_();
        queue.runUntilIdle();
        stack_ = helper.stackForTesting();
        stack_->setJournal(std::make_shared<RollbackJournal>(helper.syncJournal()));
    }

    // Saves what the input changed the way the app does and rolls it back. False when the save
    // failed for any reason other than the rollback: the store could not have written the changes.
    bool saveAndRollBack() {
        KITCoreDataHelper& helper = KITCoreDataHelper::shared();
        const plat::store::ContextPtr context = helper.defaultContext();
        std::string error;
        const bool ok = context->saveToPersistentStoreAndWait(&error) || error == RollbackJournal::kRefused;
        helper.rootSavingContext()->rollback();
        context->rollback();
        plat::rt::MainQueue::shared().runUntilIdle();
        return ok;
    }

private:
    TempDir home_;
    std::function<void()> prepare_;
    std::shared_ptr<plat::store::Stack> stack_;
};

}  // namespace kitfuzz
