#pragma once
// The cloud key-value store's backing by the sync folder: each device keeps what it wrote in
// <ensemble folder>/<device id>/kv.json, every value with a stamp; a read takes the newest value
// among every device's file (equal stamps: the greater device id).
//
//   {"format":1,"device":"<32 hex>","values":{"iCloudDataStored":{"value":true,"stamp":S},
//                                              "gone":{"value":null,"stamp":S}}}
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include "platform/runtime/cloud_store.h"
#include "platform/services/sync/clock.h"

namespace plat::sync {

inline constexpr const char* kKeyValueFileName = "kv.json";
// The cloud key-value store holds little; a larger file is not read.
inline constexpr std::uintmax_t kMaxKeyValueFileBytes = std::uintmax_t{1} << 20;

class FolderKeyValues : public rt::CloudKeyValueBacking {
public:
    // An empty `device` reads the other devices' values and writes nothing to the folder (the local
    // file keeps this home's writes): what a home sees before its engine is set up.
    FolderKeyValues(std::filesystem::path ensembleFolder, std::string device);

    std::optional<std::optional<rt::PropertyValue>> newest(const std::string& key) override;
    void wrote(const std::string& key, const std::optional<rt::PropertyValue>& value) override;
    // A new device id for this store: later writes go to its file.
    void setDevice(std::string device);

private:
    struct Found {
        std::uint64_t stamp = 0;
        std::string device;
        std::optional<rt::PropertyValue> value;
    };
    std::optional<Found> newestLocked(const std::string& key);

    std::filesystem::path folder_;
    // Guards device_ and clock_, and holds each reading of the folder and each read-change-write of
    // this device's kv.json whole, so two writes in this process never lose one another.
    std::mutex mutex_;
    std::string device_;
    HybridClock clock_;
};

}  // namespace plat::sync
