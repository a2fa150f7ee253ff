#pragma once
// The cloud key-value store: the same typed values as the user defaults, kept in one local file
// (library/cloud-kv.json). A backing installed by the app shares the values with the other devices:
// a read takes the newest value any of them wrote; once this home syncs, its writes go there too.
#include <memory>
#include <optional>
#include <string>

#include "platform/runtime/key_value_store.h"

namespace plat::rt {

// What shares the values beyond this home. Runtime knows nothing of how; the backing is called on
// any thread.
class CloudKeyValueBacking {
public:
    virtual ~CloudKeyValueBacking() = default;
    // The newest value written anywhere under `key`: none when nobody wrote it; an empty inner
    // optional when the newest write removed it.
    virtual std::optional<std::optional<PropertyValue>> newest(const std::string& key) = 0;
    // This home wrote `value` under `key` (none: removed it).
    virtual void wrote(const std::string& key, const std::optional<PropertyValue>& value) = 0;
};

class CloudKeyValueStore : public KeyValueStore {
public:
    static CloudKeyValueStore& shared();
    // Makes the shared store read its file again under the then current home (tests).
    static void resetForTesting();

    // Without a backing only the local file counts.
    static void setBacking(std::shared_ptr<CloudKeyValueBacking> backing);
    // Takes `backing` away when it is the one installed.
    static void clearBacking(const CloudKeyValueBacking* backing);

protected:
    std::optional<std::optional<PropertyValue>> backedValue(const std::string& key) const override;
    void backedWrite(const std::string& key, const std::optional<PropertyValue>& value) override;

private:
    CloudKeyValueStore();
    std::shared_ptr<CloudKeyValueBacking> backing() const;
};

}  // namespace plat::rt
