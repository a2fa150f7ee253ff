#include "platform/runtime/cloud_store.h"

#include "platform/runtime/paths.h"

namespace plat::rt {

CloudKeyValueStore::CloudKeyValueStore()
    : KeyValueStore(std::function<std::filesystem::path()>([] { return paths::library() / "cloud-kv.json"; })) {}

CloudKeyValueStore& CloudKeyValueStore::shared() {
    static CloudKeyValueStore* store = new CloudKeyValueStore();  // lives for the process
    return *store;
}

void CloudKeyValueStore::resetForTesting() { shared().unload(); }

}  // namespace plat::rt
