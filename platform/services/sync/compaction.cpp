#include "platform/services/sync/compaction.h"

#include <algorithm>
#include <system_error>

#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "platform/runtime/log.h"
#include "platform/runtime/paths.h"
#include "platform/services/sync/baseline.h"
#include "platform/services/sync/log_reader.h"

namespace plat::sync {

namespace fs = std::filesystem;
using nlohmann::json;

std::map<std::string, std::optional<DeviceClaims>> claimsOfOthers(const fs::path& ensembleFolder,
                                                                  const std::string& own) {
    std::map<std::string, std::optional<DeviceClaims>> out;
    std::error_code ec;
    for (const auto& d : fs::directory_iterator(ensembleFolder, ec)) {
        const std::string device = d.path().filename().string();
        if (!isDeviceFolderName(device) || device == own || d.is_symlink(ec) || !d.is_directory(ec)) continue;
        DeviceClaims claims;
        const fs::path file = d.path() / "device.json";
        const fs::file_status st = fs::symlink_status(file, ec);
        std::string text;
        json j;
        if (!ec && fs::is_regular_file(st) && fs::file_size(file, ec) <= kMaxDeviceFileBytes && !ec &&
            rt::paths::readFile(file, text))
            j = json::parse(text, nullptr, false);
        if (j.is_object() && j.value("id", json()) == json(device)) {
            if (j.value("left", json()) == json(true)) {
                out[device] = std::nullopt;
                continue;
            }
            auto numbers = [&](const char* key, std::map<std::string, std::uint64_t>& into) {
                const json& a = j.value(key, json::object());
                if (!a.is_object()) return;
                for (auto it = a.begin(); it != a.end(); ++it)
                    if (isDeviceFolderName(it.key()) && it.value().is_number_unsigned())
                        into[it.key()] = it.value().get<std::uint64_t>();
            };
            numbers("applied", claims.applied);
            numbers("seen", claims.seen);
        }
        out[device] = std::move(claims);
    }
    return out;
}

std::map<std::string, std::optional<std::uint64_t>> appliedByOthers(const fs::path& ensembleFolder,
                                                                    const std::string& own, std::uint64_t ownSeq) {
    std::map<std::string, std::optional<std::uint64_t>> out;
    for (const auto& [device, claims] : claimsOfOthers(ensembleFolder, own)) {
        if (!claims) {
            out[device] = std::nullopt;
            continue;
        }
        auto it = claims->applied.find(own);
        std::uint64_t applied = it == claims->applied.end() ? 0 : it->second;
        if (applied > ownSeq) {
            APPLOG_WARN("sync: {} claims more of this device's logs than there are; taken as lagging", device);
            applied = 0;
        }
        out[device] = applied;
    }
    return out;
}

namespace {

double modifiedAt(const fs::path& file) {
    struct stat st {};
    if (::lstat(file.c_str(), &st) != 0) return 0;
    return static_cast<double>(st.st_mtim.tv_sec) + static_cast<double>(st.st_mtim.tv_nsec) / 1e9;
}

}  // namespace

CompactionResult compact(store::Stack& stack, Journal& journal, const fs::path& ensembleFolder, double now) {
    CompactionResult result;
    const std::string own = journal.deviceId();
    const fs::path dir = ensembleFolder / own;
    DeviceFiles files = listDeviceFiles(dir);
    std::uint64_t newest = readMetaNumber(stack, "baseline").value_or(0);
    if (!files.baselines.count(newest)) newest = 0;  // gone: the own-folder check writes a new one

    std::size_t count = 0;
    std::uintmax_t bytes = 0;
    std::error_code ec;
    for (auto it = files.logs.upper_bound(newest); it != files.logs.end(); ++it) {
        ++count;
        bytes += fs::file_size(it->second, ec);
    }
    if (count > kCompactAfterLogs || bytes > kCompactAfterBytes) {
        auto written = writeBaseline(stack, journal, ensembleFolder);
        if (!written.ok) {
            result.ok = false;
            result.error = written.error;
            return result;
        }
        result.baseline = written.seq;
        newest = written.seq;
        files = listDeviceFiles(dir);
    }
    if (newest == 0) return result;

    const std::uint64_t ownSeq = readMetaNumber(stack, "seq").value_or(0);
    std::uint64_t everyone = ownSeq;  // applied by every device still in the ensemble
    for (const auto& [device, applied] : appliedByOthers(ensembleFolder, own, ownSeq))
        if (applied) everyone = std::min(everyone, *applied);
    auto remove = [&](const fs::path& file) {
        if (fs::remove(file, ec))
            result.removed.push_back(file);
        else if (ec)
            APPLOG_WARN("sync: {} could not be removed: {}", file.string(), ec.message());
    };
    for (const auto& [seq, file] : files.logs) {
        if (seq > newest) break;
        if (seq <= everyone || now - modifiedAt(file) > kKeepCoveredLogsSeconds) remove(file);
    }
    for (const auto& [seq, file] : files.baselines)
        if (seq < newest) remove(file);
    if (!result.removed.empty()) APPLOG_INFO("sync: compaction removed {} files of this device", result.removed.size());
    return result;
}

}  // namespace plat::sync
