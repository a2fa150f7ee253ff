/*
 * Finds the folder of shipped resources and resolves resource names, image names and info values
 * against it. The lookups go through resourcesDir(), where an override wins over a search made
 * once per process. Image and Info.json lookups pass through pathForResource(), so its name checks
 * cover them too. The override has its own mutex, which withInfo() takes by way of
 * pathForResource() while holding the cache mutex; nothing here takes the two in the opposite
 * order.
 */
#include "platform/runtime/bundle.h"

#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>

#include <unistd.h>
#include <nlohmann/json.hpp>

#include "platform/runtime/paths.h"

namespace fs = std::filesystem;

namespace plat::rt::bundle {

namespace {
std::mutex g_mutex;
fs::path g_override;

fs::path executableDir() {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path() : exe.parent_path();
}

// A non-empty environment value is returned without checking that the folder exists. For a program
// in /opt/k/bin the candidates are /opt/k/bin/resources, then /opt/k/share/kitlist/resources.
fs::path search() {
    if (const char* env = std::getenv("KITLIST_RESOURCES"); env && *env) return fs::path(env);
    std::error_code ec;
    fs::path dir = executableDir();
    if (!dir.empty()) {
        for (const auto& c : {dir / "resources", dir / ".." / "share" / "kitlist" / "resources"})
            if (fs::is_directory(c, ec)) return fs::weakly_canonical(c, ec);
    }
#ifdef KITLIST_SOURCE_RESOURCES
    return fs::path(KITLIST_SOURCE_RESOURCES);
#else
    return dir / "resources";
#endif
}
}  // namespace

fs::path resourcesDir() {
    std::lock_guard lock(g_mutex);
    if (!g_override.empty()) return g_override;
    // Searched on the first call made without an override and kept from then on, so later changes
    // to the environment have no effect.
    static const fs::path found = search();
    return found;
}

void setResourcesOverride(const fs::path& dir) {
    std::lock_guard lock(g_mutex);
    g_override = dir;
}

std::optional<fs::path> pathForResource(const std::string& name) {
    // Names come from our own code, but never let one climb out of the resources folder.
    if (name.empty() || name.find("..") != std::string::npos || name.front() == '/') return std::nullopt;
    fs::path p = resourcesDir() / name;
    std::error_code ec;
    if (!fs::is_regular_file(p, ec)) return std::nullopt;
    return p;
}

namespace {
// Pictures kept under a shorter file name than the name lists store and ask for; the stored name
// stays, since list files and peers carry it.
std::string imageFileName(const std::string& name) {
    static const std::map<std::string, std::string, std::less<>> renamed = {
        {"962-puzzle-piece-toolbar", "962-puzzle-toolbar"},
    };
    auto it = renamed.find(name);
    return it == renamed.end() ? name : it->second;
}
}  // namespace

std::optional<fs::path> pathForImage(const std::string& name) {
    // A name with an extension is final: neither the rename table nor the other extension is
    // tried, even when the file is missing.
    for (const char* ext : {".png", ".jpg"})
        if (name.size() > 4 && name.ends_with(ext)) return pathForResource("images/" + name);
    const std::string file = imageFileName(name);
    for (const char* ext : {".png", ".jpg"})
        if (auto p = pathForResource("images/" + file + ext)) return p;
    return std::nullopt;
}

namespace {
// The parsed info file; cached per resources folder, so pointing the resources elsewhere reads that
// folder's file.
void withInfo(const std::function<void(const nlohmann::json&)>& read) {
    struct Cache {
        std::mutex mutex;
        fs::path dir;
        nlohmann::json info;
        bool loaded = false;
    };
    static Cache* cache = new Cache();  // read during exit too
    fs::path dir = resourcesDir();
    // Held while `read` runs, so a callback must not call infoValue() or infoString(): the mutex
    // is not recursive.
    std::lock_guard lock(cache->mutex);
    if (!cache->loaded || dir != cache->dir) {
        // Starting from an empty object means a missing or malformed file yields no values. That
        // result is cached as well, until the folder changes.
        cache->info = nlohmann::json::object();
        std::string text;
        if (auto p = pathForResource("Info.json"); p && paths::readFile(*p, text)) {
            auto j = nlohmann::json::parse(text, nullptr, false);
            if (j.is_object()) cache->info = std::move(j);
        }
        cache->dir = dir;
        cache->loaded = true;
    }
    read(cache->info);
}
}  // namespace

std::string infoValue(const std::string& key) {
    std::string value;
    withInfo([&](const nlohmann::json& info) {
        auto it = info.find(key);
        // Values of other types come back as JSON text: the number 42 gives "42", and null gives
        // "null".
        if (it != info.end()) value = it->is_string() ? it->get<std::string>() : it->dump();
    });
    return value;
}

std::optional<std::string> infoString(const std::string& key) {
    std::optional<std::string> value;
    withInfo([&](const nlohmann::json& info) {
        auto it = info.find(key);
        if (it != info.end() && it->is_string()) value = it->get<std::string>();
    });
    return value;
}

}  // namespace plat::rt::bundle
