#pragma once
// What an exported list file says of its list without opening it: the fields the screens that list
// such files show in their rows. The archive code fills it from the file.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

struct KITJsonPackList {
    using Date = std::chrono::system_clock::time_point;

    std::optional<std::string> name;
    std::optional<std::string> iconName;
    std::optional<Date> creationDate;
    std::optional<Date> lastEditDate;
    std::optional<Date> exportDate;
    std::optional<Date> startDate;
    std::optional<Date> endDate;
    // Planned items, and those of them not yet packed.
    std::int64_t all = 0;
    std::int64_t notYetPacked = 0;
};

using KITJsonPackListPtr = std::shared_ptr<const KITJsonPackList>;
