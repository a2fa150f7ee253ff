// A device's kv.json in the sync folder (the cloud key-value store's values, written by another
// computer or tampered with) as reads and writes of the store take it. Input: a flags byte (1: the
// file is this device's own, else the peer's), then the file. Every key of the file is read; then
// this device writes one of them, and that write must be what a read finds afterwards.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fuzz_support.h"
#include "platform/services/sync/cloud_values.h"
#include "platform/text/environment.h"
#include "sync_fixture.h"

namespace {
// Greater than the peer's id: of two equal stamps, this device's write wins.
constexpr const char* kOwnDevice = "fedcba9876543210fedcba9876543210";
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    namespace fs = std::filesystem;
    plat::text::Environment::setClock([] { return kitfuzz::kSyncNow; });
    kitfuzz::TempDir dir;
    const std::string device = (data[0] & 1) ? kOwnDevice : kitfuzz::kPeerDevice;
    fs::create_directories(dir.path() / device);
    {
        std::ofstream out(dir.path() / device / plat::sync::kKeyValueFileName, std::ios::binary);
        out.write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));
    }
    // The keys the file may hold, and one the file cannot name.
    std::vector<std::string> keys = {"iCloudDataStored"};
    auto j = nlohmann::json::parse(kitfuzz::asText(data + 1, size - 1), nullptr, false);
    if (j.is_object() && j.contains("values") && j["values"].is_object())
        for (const auto& [key, value] : j["values"].items())
            if (keys.size() < 8) keys.push_back(key);

    plat::sync::FolderKeyValues values(dir.path(), kOwnDevice);
    for (const auto& key : keys) (void)values.newest(key);
    const plat::rt::PropertyValue mine(std::string("written here"));
    values.wrote(keys.back(), mine);
    auto read = values.newest(keys.back());
    if (!read || !*read || !(**read == mine)) __builtin_trap();
    plat::text::Environment::reset();
    return 0;
}
