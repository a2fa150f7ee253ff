/*
 * Connects the file-based key-value store to one process-wide backing that can be swapped at run
 * time. The two overridden hooks fetch it through backing(); with none installed, reads report no
 * outside value and writes go no further. The mutex guards only the installed pointer, so newest()
 * and wrote() run without it.
 */
#include "platform/runtime/cloud_store.h"

#include <mutex>

#include "platform/runtime/paths.h"

namespace plat::rt {

namespace {

std::mutex& backingMutex() {
    static std::mutex m;
    return m;
}

std::shared_ptr<CloudKeyValueBacking>& installedBacking() {
    static auto* b = new std::shared_ptr<CloudKeyValueBacking>();  // lives for the process
    return *b;
}

}  // namespace

CloudKeyValueStore::CloudKeyValueStore()
    : KeyValueStore(std::function<std::filesystem::path()>([] { return paths::library() / "cloud-kv.json"; })) {}

CloudKeyValueStore& CloudKeyValueStore::shared() {
    static CloudKeyValueStore* store = new CloudKeyValueStore();  // lives for the process
    return *store;
}

void CloudKeyValueStore::resetForTesting() { shared().unload(); }

void CloudKeyValueStore::setBacking(std::shared_ptr<CloudKeyValueBacking> backing) {
    std::lock_guard lock(backingMutex());
    installedBacking() = std::move(backing);
}

void CloudKeyValueStore::clearBacking(const CloudKeyValueBacking* backing) {
    std::lock_guard lock(backingMutex());
    // The comparison keeps an owner that clears late from removing a backing installed after its
    // own.
    if (installedBacking().get() == backing) installedBacking().reset();
}

std::shared_ptr<CloudKeyValueBacking> CloudKeyValueStore::backing() const {
    std::lock_guard lock(backingMutex());
    // Returns a counted copy, so the backing stays alive during the caller's use even if another
    // thread replaces it.
    return installedBacking();
}

std::optional<std::optional<PropertyValue>> CloudKeyValueStore::backedValue(const std::string& key) const {
    auto b = backing();
    if (!b) return std::nullopt;
    return b->newest(key);
}

void CloudKeyValueStore::backedWrite(const std::string& key, const std::optional<PropertyValue>& value) {
    if (auto b = backing()) b->wrote(key, value);
}

}  // namespace plat::rt
