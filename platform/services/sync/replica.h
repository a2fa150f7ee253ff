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
    ExportResult exportChanges();

    const std::filesystem::path& folder() const { return folder_; }
    std::filesystem::path deviceFolder() const { return folder_ / journal_->deviceId(); }

private:
    std::shared_ptr<store::Stack> stack_;
    std::shared_ptr<Journal> journal_;
    std::filesystem::path folder_;
    IdentityFill fill_;
};

}  // namespace plat::sync
