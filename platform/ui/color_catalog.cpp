/*
 * Looks colours up by name in a JSON table among the bundle's resources. colorNamed keeps one
 * cache behind a mutex and calls load when nothing has been read yet or the resources folder has
 * changed; load passes each entry through parseEntry and parseHex. A table that cannot be read
 * gives an empty map, which is cached as well, so it is not tried again until the folder changes.
 */
#include "platform/ui/color_catalog.h"

#include <filesystem>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>

#include "platform/runtime/bundle.h"
#include "platform/runtime/log.h"
#include "platform/runtime/paths.h"
#include "platform/support/hex.h"

namespace plat::ui {

namespace {

constexpr const char* kTableName = "colors.json";

// "#RRGGBB" or "#RRGGBBAA"; anything else is none.
std::optional<Color> parseHex(const std::string& text) {
    // Both lengths leave an even number of digits after the '#', so text[i + 1] below stays in
    // range.
    if ((text.size() != 7 && text.size() != 9) || text[0] != '#') return std::nullopt;
    // Alpha starts at 1 for the short form: "#FF8000" gives 1, 128 / 255 = 0.502, 0 and alpha 1.
    double parts[4] = {0, 0, 0, 1};
    for (std::size_t i = 1, p = 0; i < text.size(); i += 2, ++p) {
        auto byte = support::hex::byteValue(text[i], text[i + 1]);
        if (!byte) return std::nullopt;
        parts[p] = *byte / 255.0;
    }
    return Color::rgba(parts[0], parts[1], parts[2], parts[3]);
}

std::optional<Color> parseEntry(const nlohmann::json& entry) {
    if (entry.is_string()) return parseHex(entry.get<std::string>());
    if (!entry.is_object()) return std::nullopt;
    auto light = entry.find("light"), dark = entry.find("dark");
    // Both halves must be present and be strings; an entry with only one is rejected whole.
    if (light == entry.end() || dark == entry.end() || !light->is_string() || !dark->is_string()) return std::nullopt;
    auto l = parseHex(light->get<std::string>()), d = parseHex(dark->get<std::string>());
    if (!l || !d) return std::nullopt;
    return Color::dynamic(*l, *d);
}

std::map<std::string, Color> load(const std::filesystem::path& dir) {
    std::map<std::string, Color> colors;
    auto path = rt::bundle::pathForResource(kTableName);
    std::string text;
    if (!path || !rt::paths::readFile(*path, text)) {
        APPLOG_WARN("ui: no colour table in {}", dir.string());
        return colors;
    }
    // With exceptions turned off, broken JSON yields a discarded value, which is not an object and
    // so takes the error branch.
    auto table = nlohmann::json::parse(text, nullptr, false);
    if (!table.is_object()) {
        APPLOG_ERROR("ui: the colour table {} is not a JSON object", path->string());
        return colors;
    }
    for (const auto& [name, entry] : table.items()) {
        if (auto c = parseEntry(entry))
            colors.emplace(name, *c);
        else
            APPLOG_ERROR("ui: colour \"{}\" in {} is malformed; it is left out", name, path->string());
    }
    return colors;
}

}  // namespace

std::optional<Color> colorNamed(const std::string& name) {
    struct Cache {
        std::mutex mutex;
        std::filesystem::path dir;
        std::map<std::string, Color> colors;
        bool loaded = false;
    };
    static auto* cache = new Cache();  // used during exit too
    auto dir = rt::bundle::resourcesDir();
    // Held while the table loads, so threads arriving together wait for one read instead of each
    // doing their own.
    std::lock_guard lock(cache->mutex);
    if (!cache->loaded || dir != cache->dir) {
        cache->colors = load(dir);
        cache->dir = dir;
        cache->loaded = true;
    }
    auto it = cache->colors.find(name);
    if (it == cache->colors.end()) return std::nullopt;
    // Returns a copy, which stays valid when a later reload replaces the map.
    return it->second;
}

}  // namespace plat::ui
