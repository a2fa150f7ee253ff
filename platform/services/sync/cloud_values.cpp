/*
 * Shares key-value settings between devices through the sync folder. A write changes only this
 * device's own file, while a read scans every device folder and takes the entry with the greatest
 * stamp, so no two devices need to write the same file. Both paths go through the same scan: a
 * write uses it first to push the clock past the stamp found for its key. One mutex covers the
 * device id, the clock and the read-change-replace of the own file.
 */
#include "platform/services/sync/cloud_values.h"

#include <nlohmann/json.hpp>

#include "platform/runtime/log.h"
#include "platform/runtime/paths.h"
#include "platform/services/sync/baseline.h"
#include "platform/services/sync/log_reader.h"
#include "platform/text/environment.h"

namespace plat::sync {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// A device's kv.json as an object of values; none when it is missing, a link, too large or broken
// (a broken file of another device is ignored; this device's is written anew).
std::optional<json> readValues(const fs::path& file, const std::string& device) {
    std::error_code ec;
    const fs::file_status st = fs::symlink_status(file, ec);
    if (ec || !fs::is_regular_file(st)) return std::nullopt;
    const std::uintmax_t size = fs::file_size(file, ec);
    if (ec || size > kMaxKeyValueFileBytes) {
        APPLOG_WARN("sync: {} is over 1 MiB; not read", file.string());
        return std::nullopt;
    }
    std::string text;
    if (!rt::paths::readFile(file, text)) return std::nullopt;
    // Parsing without exceptions yields a discarded value on bad text, which fails the object
    // test. The id inside must match the folder's name, so a file copied into another device's
    // folder does not count.
    json j = json::parse(text, nullptr, false);
    if (!j.is_object() || j.value("device", json()) != json(device) || !j.contains("values") ||
        !j["values"].is_object()) {
        APPLOG_WARN("sync: {} is broken; ignored", file.string());
        return std::nullopt;
    }
    return std::move(j["values"]);
}

}  // namespace

FolderKeyValues::FolderKeyValues(fs::path ensembleFolder, std::string device)
    : folder_(std::move(ensembleFolder)), device_(std::move(device)) {}

// The caller holds the mutex. Equal stamps go to the greater device id, so every device picks the
// same winner whatever order the folders are listed in.
std::optional<FolderKeyValues::Found> FolderKeyValues::newestLocked(const std::string& key) {
    std::optional<Found> best;
    std::error_code ec;
    for (const auto& d : fs::directory_iterator(folder_, ec)) {
        const std::string device = d.path().filename().string();
        if (!isDeviceFolderName(device) || d.is_symlink(ec) || !d.is_directory(ec)) continue;
        auto values = readValues(d.path() / kKeyValueFileName, device);
        if (!values) continue;
        auto it = values->find(key);
        if (it == values->end() || !it->is_object()) continue;
        const json& stamp = it->value("stamp", json());
        if (!stamp.is_number_unsigned() || !it->contains("value")) continue;
        const std::uint64_t s = stamp.get<std::uint64_t>();
        if (best && (s < best->stamp || (s == best->stamp && device < best->device))) continue;
        Found f{s, device, std::nullopt};
        const json& v = (*it)["value"];
        // A null is a removal: it competes by its stamp like a value and, when it wins, hides
        // older values.
        if (!v.is_null()) {
            f.value = rt::decodePropertyValue(v.dump());
            if (!f.value) continue;  // a value this build cannot read
        }
        best = std::move(f);
    }
    return best;
}

void FolderKeyValues::setDevice(std::string device) {
    std::lock_guard lock(mutex_);
    device_ = std::move(device);
}

// The outer optional is empty when no entry was found, the inner one when the newest entry is a
// removal.
std::optional<std::optional<rt::PropertyValue>> FolderKeyValues::newest(const std::string& key) {
    std::lock_guard lock(mutex_);
    auto found = newestLocked(key);
    if (!found) return std::nullopt;
    return found->value;
}

void FolderKeyValues::wrote(const std::string& key, const std::optional<rt::PropertyValue>& value) {
    std::lock_guard lock(mutex_);
    if (device_.empty()) return;
    // Newer than anything written anywhere for the key, so this write stands.
    if (auto seen = newestLocked(key)) clock_.observe(seen->stamp);
    // With a seen stamp of 1000 ms, counter 3, and a local clock at 900 ms, this gives 1000 ms,
    // counter 4.
    const std::uint64_t stamp = clock_.next(text::Environment::now());
    const fs::path dir = folder_ / device_;
    const fs::path file = dir / kKeyValueFileName;
    // The file is replaced whole, so its other keys are carried over.
    json values = readValues(file, device_).value_or(json::object());
    json entry = json::object();
    entry["value"] = value ? json::parse(rt::encodePropertyValue(*value), nullptr, false) : json(nullptr);
    entry["stamp"] = stamp;
    values[key] = std::move(entry);
    std::error_code ec;
    fs::create_directories(dir, ec);
    const json doc{{"format", 1}, {"device", device_}, {"values", std::move(values)}};
    std::string why;
    if (ec || !replaceFileDurably(file, doc.dump(-1, ' ', false, json::error_handler_t::replace) + "\n", &why))
        APPLOG_ERROR("sync: {} could not be written; {} stays only in this home", file.string(), key);
}

}  // namespace plat::sync
