#pragma once
// Stand-in for the cloud key-value store: the same typed values as the user defaults, kept in one
// local file (library/cloud-kv.json).
#include "platform/runtime/key_value_store.h"

namespace plat::rt {

class CloudKeyValueStore : public KeyValueStore {
public:
    static CloudKeyValueStore& shared();
    // Makes the shared store read its file again under the then current home (tests).
    static void resetForTesting();

private:
    CloudKeyValueStore();
};

}  // namespace plat::rt
