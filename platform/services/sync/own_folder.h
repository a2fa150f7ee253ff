#pragma once
// This store's claim on its device folder. Two writers of one device folder (a copied home, a home
// restored from an older copy, a crash between placing a file and moving the mark) would overwrite
// each other's files and lose changes, so:
// - own files past this store's sequence number: someone else writes as this device; the store
//   takes a new device id, the old id's files are merged like another device's, and a baseline
//   goes out under the new id;
// - an own file missing or damaged (not one that compaction removed): a new baseline stands for it;
// - sync_meta keeps the machine id and the home path; opened on another machine or under another
//   home path, the store takes a new device id as well.
// Stamps this store made under the old id and had exported stay the old id's; those not yet
// exported become the new id's, so they go out with the new id's baseline. The old id is then
// marked as gone in the folder (markRetiredDevices).
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "platform/services/sync/journal.h"
#include "platform/store/stack.h"

namespace plat::sync {

// The machine's id as /etc/machine-id holds it (empty when there is none). Tests name another file.
std::string machineId();
void setMachineIdFileForTesting(const std::filesystem::path& file);

// Gives the store a new device id as above; the old one in `oldDevice`. sync_meta notes the old id
// under kRetiredPrefix until markRetiredDevices has marked it as gone in the folder.
inline constexpr const char* kRetiredPrefix = "retired.";
bool renewDeviceId(store::Stack& stack, Journal& journal, std::string* oldDevice, std::string* error);

// Writes each noted old id's device.json in the folder as a detached device writes it ("left":
// true), so that compaction on the other devices waits no longer for an id nobody syncs as (a moved
// or restored home); a copy still syncing as it writes its own device.json again with its next merge.
// An old id whose folder is not there yet stays noted. How many were marked.
std::size_t markRetiredDevices(store::Stack& stack, const std::filesystem::path& ensembleFolder);

// Compares the machine id and `home` with those sync_meta keeps (and keeps them); a difference
// renews the device id. True when it did.
bool renewIfMoved(store::Stack& stack, Journal& journal, const std::string& home, std::string* oldDevice);

class OwnFolder {
public:
    OwnFolder(std::shared_ptr<store::Stack> stack, std::shared_ptr<Journal> journal,
              std::filesystem::path ensembleFolder)
        : stack_(std::move(stack)), journal_(std::move(journal)), folder_(std::move(ensembleFolder)) {}

    struct Outcome {
        bool ok = true;
        std::optional<std::string> renewedFrom;  // the old device id
        std::optional<std::uint64_t> baseline;   // written by this check
        std::string error;
    };
    // Before an export. With `repair`, a missing or damaged own file (or no file at all) is mended
    // with a baseline; without it (before an attach, which writes one anyway) only the id is checked.
    Outcome check(bool repair);

private:
    bool whole(const std::filesystem::path& file);

    std::shared_ptr<store::Stack> stack_;
    std::shared_ptr<Journal> journal_;
    std::filesystem::path folder_;
    // Own files found whole, by path: size and modification time then. Checked again only when
    // either changes.
    std::map<std::filesystem::path, std::pair<std::uintmax_t, std::int64_t>> whole_;
};

}  // namespace plat::sync
