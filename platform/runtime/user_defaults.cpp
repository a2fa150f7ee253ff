/*
 * Hands out long-lived key-value stores: one standard store and one per suite name. Each finds its
 * file through a function rather than a fixed path, so after resetForTesting() unloads them the
 * same objects can follow a changed home folder.
 */
#include "platform/runtime/user_defaults.h"

#include <map>
#include <memory>
#include <mutex>
#include <system_error>

#include "platform/runtime/log.h"
#include "platform/runtime/paths.h"

namespace fs = std::filesystem;

namespace plat::rt {

namespace {
std::mutex g_mutex;
// Stores handed out live for the process: callers keep plain pointers and references.
std::map<std::string, UserDefaults*>& suites() {
    static auto* map = new std::map<std::string, UserDefaults*>();
    return *map;
}

// The name becomes part of a path, so a slash or a dot name could lead out of the group folder; an
// embedded NUL would cut the path short in system calls.
bool isPlainFileName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}
}  // namespace

UserDefaults::UserDefaults(fs::path file) : KeyValueStore(std::move(file)) {}

UserDefaults::UserDefaults(Located, std::string suiteName)
    : KeyValueStore(std::function<fs::path()>([name = std::move(suiteName)] {
          return name.empty() ? paths::library() / "defaults.json" : paths::group() / (name + ".json");
      })) {}

UserDefaults& UserDefaults::standard() {
    static UserDefaults* store = new UserDefaults(Located{}, std::string());
    return *store;
}

UserDefaults* UserDefaults::suite(const std::string& name) {
    if (!isPlainFileName(name)) {
        APPLOG_ERROR("user defaults: refusing suite name \"{}\"", name);
        return nullptr;
    }
    std::error_code ec;
    fs::path group = paths::group();
    fs::create_directories(group, ec);
    // The error of the creation is not looked at; whether the folder exists now decides.
    if (!fs::is_directory(group, ec)) {
        APPLOG_ERROR("user defaults: no group folder {} for suite {}", group.string(), name);
        return nullptr;
    }
    std::lock_guard lock(g_mutex);
    auto& map = suites();
    auto it = map.find(name);
    // Look-up and insertion happen under one lock, so two threads asking for the same name get the
    // same store.
    if (it == map.end()) it = map.emplace(name, new UserDefaults(Located{}, name)).first;
    return it->second;
}

void UserDefaults::resetForTesting() {
    standard().unload();
    std::lock_guard lock(g_mutex);
    for (auto& [name, store] : suites()) store->unload();
}

}  // namespace plat::rt
