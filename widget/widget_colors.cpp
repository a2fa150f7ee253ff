/*
 * Looks up named colours in a JSON table from the bundle, with one parsed table kept per resources
 * folder. A look-up reads the table if its folder is new, and reading lets through only
 * well-formed colours. A bad entry is logged and left out without spoiling the others; a bad file
 * gives an empty table.
 */
#include "widget/widget_colors.h"

#include <filesystem>
#include <map>
#include <mutex>

#include "platform/runtime/bundle.h"
#include "platform/runtime/log.h"
#include "platform/runtime/paths.h"

namespace {

constexpr const char* kColorTable = "widget/colors.json";
constexpr std::size_t kMaxTableBytes = 256 * 1024;

// Accepts "#" with six or eight hex digits, hence the lengths 7 and 9: "#1A2B3C" passes, "1A2B3C"
// does not.
bool isHexColor(const nlohmann::json& value) {
    if (!value.is_string()) return false;
    const std::string& s = value.get_ref<const std::string&>();
    if (s.size() != 7 && s.size() != 9) return false;
    if (s[0] != '#') return false;
    for (std::size_t i = 1; i < s.size(); ++i)
        if (!std::isxdigit(static_cast<unsigned char>(s[i]))) return false;
    return true;
}

std::optional<WidgetColorValue> colorOf(const nlohmann::json& value) {
    // A single colour serves for both light and dark.
    if (isHexColor(value)) return WidgetColorValue{value.get<std::string>(), value.get<std::string>()};
    // The order matters: contains() must hold before the constant object is indexed, as indexing a
    // missing key is undefined. The size test turns away objects with further keys.
    if (value.is_object() && value.size() == 2 && value.contains("light") && value.contains("dark") &&
        isHexColor(value["light"]) && isHexColor(value["dark"]))
        return WidgetColorValue{value["light"].get<std::string>(), value["dark"].get<std::string>()};
    return std::nullopt;
}

std::map<std::string, WidgetColorValue> readTable() {
    std::map<std::string, WidgetColorValue> table;
    std::optional<std::filesystem::path> path = plat::rt::bundle::pathForResource(kColorTable);
    std::string bytes;
    std::error_code ec;
    // The size is tested before reading, so an oversized file is not loaded. On an error file_size
    // returns the largest possible value, which fails this test as well.
    if (!path || std::filesystem::file_size(*path, ec) > kMaxTableBytes || ec ||
        !plat::rt::paths::readFile(*path, bytes)) {
        APPLOG_WARN("widget colours: {} is missing or unreadable", kColorTable);
        return table;
    }
    // With exceptions off, malformed JSON gives a discarded value, which is no object and so ends
    // in the warning below.
    nlohmann::json json = nlohmann::json::parse(bytes, nullptr, /*allow_exceptions=*/false);
    if (!json.is_object()) {
        APPLOG_WARN("widget colours: {} is no JSON object", kColorTable);
        return table;
    }
    for (const auto& [name, value] : json.items()) {
        if (auto color = colorOf(value))
            table.emplace(name, *color);
        else
            APPLOG_WARN("widget colours: {} is malformed", name);
    }
    return table;
}

}  // namespace

std::optional<WidgetColorValue> widgetColorNamed(const std::string& name) {
    static std::mutex mutex;
    static std::map<std::filesystem::path, std::map<std::string, WidgetColorValue>> tables;
    std::lock_guard lock(mutex);
    const std::filesystem::path folder = plat::rt::bundle::resourcesDir();
    auto it = tables.find(folder);
    // An empty table from a failed read is kept too, so the file is not tried again for this
    // folder while the process runs. The lock is held during the read, which keeps two threads
    // from loading the same table.
    if (it == tables.end()) it = tables.emplace(folder, readTable()).first;
    auto color = it->second.find(name);
    if (color == it->second.end()) return std::nullopt;
    return color->second;
}
