#pragma once
// This device's side of folder sync: writes the changes stamped here into log files under
// <folder>/<device id>/, which any tool that copies whole files both ways can carry to the other
// devices.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/services/sync/journal.h"
#include "platform/store/stack.h"

namespace plat::sync {

class Replica {
public:
    Replica(std::shared_ptr<store::Stack> stack, std::shared_ptr<Journal> journal, std::filesystem::path folder);

    // Run before every export: gives objects without a uuid one and saves them (the app's model
    // knows how). False with a message stops the export.
    using IdentityFill = std::function<bool(std::string* error)>;
    void setIdentityFill(IdentityFill fill) { fill_ = std::move(fill); }

    struct ExportResult {
        bool ok = false;
        std::optional<std::filesystem::path> file;  // none: nothing was stamped since the last export
        std::string error;
    };
    // Writes "log-<seq>.kitsync" with every object stamped here since the last export (the mark):
    // the current values of the fields stamped since then, deleted objects as tombstones. The file
    // is complete on disk before the mark moves; a failure leaves the mark where it was, so the next
    // export writes the same changes again.
    // With `everything`, every register's stamps of this device go out again (a first attach, or
    // one after a detach), and objects from before the journal enter with the lowest stamp.
    ExportResult exportChanges(bool everything = false);

    struct MergeResult {
        bool ok = false;
        bool committed = false;                          // the store's data changed
        std::vector<std::filesystem::path> applied;      // files merged, in order per device
        std::vector<std::filesystem::path> waiting;      // not (yet) whole: a later merge tries again
        std::vector<std::filesystem::path> unsupported;  // a newer format: its device's later files wait
        std::size_t skippedValues = 0;                   // bad values left out of applied files
        bool declined = false;                           // the may-save hook said no: nothing saved
        bool saveFailed = false;                         // the store refused the commit (the error says why)
        store::ChangeSet changes;  // what the commit inserted, updated and deleted (the merge's context)
        std::string error;
    };
    // Asked on the thread that called merge (never on the root's queue), while the merge holds the
    // store: may the changes in the merge's context be saved (changes made there are this
    // device's own), and, after a failed save, the context and the error. The root's queue waits
    // for their answers, so they must not wait for it; with hooks, merge is not called from it.
    struct MergeHooks {
        std::function<bool(const store::ContextPtr& context)> maySave;
        std::function<void(const store::ContextPtr& context, const std::string& error)> saveFailed;
    };
    // Applies the other devices' log files found in the folder: per device in seq order from the
    // first not yet applied, up to a gap or a file that is not whole; all in one commit. A merge
    // that fails applies and records nothing, so the next one takes the same files.
    MergeResult merge(const MergeHooks& hooks = {});

    const std::filesystem::path& folder() const { return folder_; }
    std::filesystem::path deviceFolder() const { return folder_ / journal_->deviceId(); }

private:
    std::shared_ptr<store::Stack> stack_;
    std::shared_ptr<Journal> journal_;
    std::filesystem::path folder_;
    IdentityFill fill_;
};

}  // namespace plat::sync
