#include "model/core_data_helper.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <system_error>

#include <mutex>

#include <fcntl.h>
#include <unistd.h>

#include "foundation/localization.h"
#include "foundation/settings_manager.h"
#include "foundation/settings_version.h"
#include "model/core_data_helper_testing.h"
#include "model/kitbag_model.h"
#include "model/sync_identity.h"
#include "model/sync_presenter.h"
#include "platform/runtime/cloud_store.h"
#include "platform/runtime/log.h"
#include "platform/runtime/main_queue.h"
#include "platform/runtime/notification_center.h"
#include "platform/runtime/paths.h"
#include "platform/runtime/user_defaults.h"
#include "platform/store/stack.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kStoreFileName = "Kitbag.sqlite";
constexpr const char* kMovedFlag = "sqliteInAppGroup";

bool fileExists(const fs::path& p) {
    std::error_code ec;
    return fs::exists(p, ec);
}

// Copies `from` to `to` (which must not exist) and flushes it to disk.
bool copyDurably(const fs::path& from, const fs::path& to) {
    int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return false;
    int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (out < 0) {
        ::close(in);
        return false;
    }
    bool ok = true;
    char buf[64 * 1024];
    while (ok) {
        ssize_t n = ::read(in, buf, sizeof buf);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            ok = false;
            break;
        }
        for (ssize_t done = 0; done < n;) {
            ssize_t w = ::write(out, buf + done, static_cast<std::size_t>(n - done));
            if (w < 0) {
                if (errno == EINTR) continue;
                ok = false;
                break;
            }
            done += w;
        }
    }
    ok = ok && ::fsync(out) == 0;
    ok = ::close(out) == 0 && ok;
    ::close(in);
    return ok;
}

void syncDirectory(const fs::path& dir) {
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

enum class MoveResult { moved, movedWithoutCompanions, failed };

// Copies the store of older versions into the container. The write-ahead log may hold committed
// work the main file lacks, so the companions travel too: first, each to a temporary name renamed
// into place, and the main file last, so a store only appears in the container once it is whole.
// On any failure every file placed so far is removed again. The documents copies stay.
MoveResult moveStore(const fs::path& fromDir, const fs::path& toDir) {
    const std::string main = kStoreFileName;
    const std::string names[] = {main + "-wal", main + "-shm", main};
    std::error_code ec;
    // Companions without a main file beside them are left over from something else; SQLite would
    // apply such a log to the copied file.
    for (const auto& stale : {names[0], names[1]}) fs::remove(toDir / stale, ec);
    std::vector<fs::path> placed;
    bool companionMissing = false;
    auto undo = [&](const fs::path& temp) {
        fs::remove(temp, ec);
        for (const auto& p : placed) fs::remove(p, ec);
        syncDirectory(toDir);
        return MoveResult::failed;
    };
    for (const auto& name : names) {
        const fs::path source = fromDir / name;
        const fs::path target = toDir / name;
        const fs::path temp = toDir / (name + ".moving");
        if (!fileExists(source)) {
            if (name == main) return undo(temp);
            companionMissing = true;
            continue;
        }
        fs::remove(temp, ec);
        if (!copyDurably(source, temp)) {
            APPLOG_ERROR("store move: copying {} failed", source.string());
            return undo(temp);
        }
        fs::rename(temp, target, ec);
        if (ec) {
            APPLOG_ERROR("store move: placing {} failed: {}", target.string(), ec.message());
            return undo(temp);
        }
        placed.push_back(target);
    }
    syncDirectory(toDir);
    return companionMissing ? MoveResult::movedWithoutCompanions : MoveResult::moved;
}

std::atomic<bool> g_idiomIsPad{false};
std::atomic<int> g_runningOnPad{-1};  // -1: not yet known
std::atomic<bool> g_savesFailForTesting{false};
// Whether the person was told of a failed save since the last save that succeeded.
std::atomic<bool> g_failedSaveTold{false};
std::atomic<std::uint64_t> g_failedImportSaves{0};

}  // namespace

void KITCoreDataHelperSetSavesFailForTesting(bool fail) { g_savesFailForTesting = fail; }

KITCoreDataHelper::KITCoreDataHelper() : stack_(plat::store::Stack::unopened()) {}

KITCoreDataHelper& KITCoreDataHelper::shared() {
    static KITCoreDataHelper* helper = new KITCoreDataHelper();  // lives as long as the process
    return *helper;
}

fs::path KITCoreDataHelper::appGroupStoreURL() {
    const fs::path dir = plat::rt::paths::group();
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (!fs::is_directory(dir, ec)) {
        APPLOG_ERROR("Could not get app group container URL");
        std::_Exit(EXIT_FAILURE);
    }
    return dir / kStoreFileName;
}

void KITCoreDataHelper::setupCoreDataStack() {
    if (storeReady_) return;
    const fs::path oldURL = plat::rt::paths::documents() / kStoreFileName;
    const fs::path newURL = appGroupStoreURL();
    plat::rt::UserDefaults* suite = plat::rt::UserDefaults::suite(plat::rt::kAppGroupIdentifier);
    fs::path storeURL = newURL;

    if (!suite || !suite->boolForKey(kMovedFlag)) {
        if (fileExists(oldURL) && !fileExists(newURL)) {
            switch (moveStore(oldURL.parent_path(), newURL.parent_path())) {
                case MoveResult::moved:
                    if (suite) {
                        suite->setBool(true, kMovedFlag);
                        suite->synchronize();
                    }
                    break;
                case MoveResult::movedWithoutCompanions:
                    break;  // complete, but the flag waits for a move that carried every file
                case MoveResult::failed:
                    APPLOG_ERROR("Oops, could not copy sqlite to app group");
                    // The user's data stays where it is for this launch; the next launch tries again.
                    storeURL = oldURL;
                    break;
            }
        }
    }
    if (!fileExists(oldURL) && !fileExists(newURL) && suite) {
        suite->setBool(true, kMovedFlag);
        suite->synchronize();
    }

    stack_ = plat::store::Stack::open(storeURL, loadKitbagModel());
    roomObservation_ = stack_->roomRetry().observe([](bool waiting) {
        if (!waiting) g_failedSaveTold = false;
    });
    // Stamped from the first save on, with iCloud on or off, so a later sync knows every change.
    if (stack_->isOpen()) journal_ = plat::sync::Journal::install(stack_, loadKitbagModel());
    // The cloud values travel whether or not this home syncs its store (the first start asks about
    // the shipped items when another home has data there); the engine's backing replaces this one.
    if (const fs::path folder = plat::rt::paths::syncFolder(); !folder.empty() && !ensemble_) {
        folderValuesBeforeSync_ = std::make_shared<plat::sync::FolderKeyValues>(folder / kEnsembleIdentifier, "");
        plat::rt::CloudKeyValueStore::setBacking(folderValuesBeforeSync_);
    }
    APPLOG_DEBUG("core data setup");
    // A store that did not open (a full disk, no permission) is not ready: the app must not show an
    // empty inventory in its place and lose every change.
    storeReady_ = stack_->isOpen();
    if (storeReady_) plat::rt::NotificationCenter::defaultCenter().post(KITCoreDataHelperStoreReadyNotification);
}

plat::store::ContextPtr KITCoreDataHelper::defaultContext() const { return stack_->defaultContext(); }
plat::store::ContextPtr KITCoreDataHelper::rootSavingContext() const { return stack_->rootSavingContext(); }
plat::store::ContextPtr KITCoreDataHelper::newChildContextOfRootSavingContext() const {
    return stack_->newChildContext(plat::store::Context::Kind::Private, "store.child");
}

bool KITCoreDataHelper::saveDefaultContextToPersistentStoreAndWait() const {
    if (g_savesFailForTesting) {
        APPLOG_ERROR("saving the default context failed: refused for a test");
        reportFailedSave("refused for a test");
        return false;
    }
    std::string error;
    bool ok = stack_->defaultContext()->saveToPersistentStoreAndWait(&error);
    if (ok) {
        g_failedSaveTold = false;
    } else {
        APPLOG_ERROR("saving the default context failed: {}", error);
        reportFailedSave(error);
    }
    return ok;
}

void KITCoreDataHelper::saveDefaultContextToPersistentStore(plat::store::SaveCompletion completion) const {
    stack_->defaultContext()->saveToPersistentStore(
        [completion = std::move(completion)](bool ok, const std::string& error) {
            if (ok) {
                g_failedSaveTold = false;
            } else {
                APPLOG_ERROR("saving the default context failed: {}", error);
                reportFailedSave(error);
            }
            if (completion) completion(ok, error);
        });
}

std::string KITCoreDataHelper::storeOpenFailure() const {
    using plat::store::OpenProblem;
    const OpenProblem problem = stack_->openProblem();
    if (problem == OpenProblem::none) return "";
    const char* key = problem == OpenProblem::diskFull        ? "TXT_STORE_NOT_OPENED_DISK_FULL"
                      : problem == OpenProblem::noPermission  ? "TXT_STORE_NOT_OPENED_NO_PERMISSION"
                      : problem == OpenProblem::damaged       ? "TXT_STORE_NOT_OPENED_DAMAGED"
                      : problem == OpenProblem::folderInPlace ? "TXT_STORE_NOT_OPENED_FOLDER"
                                                              : "TXT_STORE_NOT_OPENED_OTHER";
    return localizedString("TXT_STORE_NOT_OPENED") + " " + stack_->file().string() + "\n" + localizedString(key) +
           "\n(" + stack_->openError() + ")";
}

std::string KITCoreDataHelper::failedSaveCause(const std::string& error) {
    // SQLite's own messages of SQLITE_FULL, SQLITE_READONLY, SQLITE_PERM and SQLITE_CANTOPEN.
    auto says = [&error](const char* part) { return error.find(part) != std::string::npos; };
    if (says("disk is full")) return localizedString("TXT_STORE_NOT_SAVED_DISK_FULL");
    if (says("readonly") || says("permission") || says("unable to open"))
        return localizedString("TXT_STORE_NOT_SAVED_NO_PERMISSION");
    return localizedString("TXT_STORE_NOT_SAVED_OTHER");
}

namespace {

void tellFailedSave(const std::string& error, const char* consequenceKey) {
    std::string message = KITCoreDataHelper::failedSaveCause(error) + "\n" + localizedString(consequenceKey);
    auto show = [message = std::move(message)] {
        KITSyncPresenter::shared()->showAlert(localizedString("TXT_STORE_NOT_SAVED"), message);
    };
    if (plat::rt::MainQueue::isMainThread())
        show();
    else
        plat::rt::MainQueue::shared().postFromAnyThread(std::move(show));
}

}  // namespace

void KITCoreDataHelper::reportFailedSave(const std::string& error) {
    if (g_failedSaveTold.exchange(true)) return;
    tellFailedSave(error, "TXT_STORE_NOT_SAVED_CHANGES_KEPT");
}

void KITCoreDataHelper::reportFailedImportSave(const std::string& error) {
    ++g_failedImportSaves;
    tellFailedSave(error, "TXT_STORE_NOT_SAVED_NOTHING_IMPORTED");
}

std::uint64_t KITCoreDataHelper::failedImportSaves() { return g_failedImportSaves; }

std::unique_ptr<plat::sync::Replica> KITCoreDataHelper::makeSyncReplica(const fs::path& folder) const {
    if (!journal_) return nullptr;
    auto replica = std::make_unique<plat::sync::Replica>(stack_, journal_, folder);
    replica->setIdentityFill(
        [context = stack_->defaultContext()](std::string* error) { return fillMissingSyncIdentities(context, error); });
    return replica;
}

plat::store::RoomRetry& KITCoreDataHelper::roomRetry() const { return stack_->roomRetry(); }

void KITCoreDataHelper::cleanUp() { stack_->cleanUp(); }

void KITCoreDataHelper::saveAndCleanUpForTermination() {
    saveDefaultContextToPersistentStoreAndWait();
    // A merge still running would write into a closed store.
    if (ensemble_) ensemble_->waitUntilIdle();
    cleanUp();
    storeReady_ = false;
}

void KITCoreDataHelper::resetForTesting() {
    resetSyncForTesting();
    if (folderValuesBeforeSync_) plat::rt::CloudKeyValueStore::clearBacking(folderValuesBeforeSync_.get());
    folderValuesBeforeSync_.reset();
    stack_->cleanUp();
    roomObservation_.reset();
    stack_ = plat::store::Stack::unopened();
    journal_.reset();
    ensembleReady_ = false;
    storeReady_ = false;
    g_savesFailForTesting = false;
    g_failedSaveTold = false;
}

bool isRunningOnPad() {
    int known = g_runningOnPad.load();
    if (known >= 0) return known == 1;
    bool pad = g_idiomIsPad.load();
    g_runningOnPad = pad ? 1 : 0;
    APPLOG_DEBUG("running on ipad? {}", pad ? "YES" : "NO");
    return pad;
}

void setDeviceIdiomIsPad(bool pad) { g_idiomIsPad = pad; }

void resetRunningOnPadForTesting() {
    g_runningOnPad = -1;
    g_idiomIsPad = false;
}
