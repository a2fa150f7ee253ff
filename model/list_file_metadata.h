#pragma once
// What an exported list file says of its list without opening it: the fields the screens that list
// such files show in their rows. Built from the file's name (a ".kit3" base name, or the JSON object
// that an older ".kit" name carries), or filled by the archive code from the file itself.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

struct KITJsonPackList {
    using Date = std::chrono::system_clock::time_point;

    // The file's base name (its name without ".kit3"); only names of list archives have one.
    std::optional<std::string> fileNameWithoutExtension;
    std::optional<std::string> name;
    // The name exactly as an older file name carried it in plain text.
    std::optional<std::string> originalImportName;
    std::optional<std::string> iconName = std::string("747-tag");
    std::optional<Date> creationDate;
    std::optional<Date> lastEditDate;
    std::optional<Date> exportDate;
    std::optional<Date> startDate;
    std::optional<Date> endDate;
    // Planned items, and those of them not yet packed.
    std::int64_t all = 0;
    std::int64_t notYetPacked = 0;
    // Where the file lies in the file-hosting folder, its revision there, and the photos file of the
    // same list; set by the file-hosting listing. Route arguments only, never local paths.
    std::optional<std::string> packlistPath;
    std::optional<std::string> rev;
    std::optional<std::string> imagesFilePath;
    // The sizes the listing gave for the two files: a download checks them before it asks for a body.
    std::optional<std::uint64_t> packlistSize;
    std::optional<std::uint64_t> imagesFileSize;

    // The record of a list file named `fileName` (extension included), written at `exportDate`.
    // Never fails: what does not read leaves its field at the initial value.
    static KITJsonPackList fromFileName(std::string_view fileName, std::optional<Date> exportDate);
    // The record of the JSON object an older ".kit" name carries; `exportDate` stands in when the
    // object has no readable "exd". A value that is not text counts as absent; anything but an object
    // gives a record with the unnamed text. Never fails.
    static KITJsonPackList fromDictionary(const nlohmann::json& object, std::optional<Date> exportDate);

    // "<KITJsonPackList name='...' exportDate='...'>", the date in UTC; for logs.
    std::string description() const;

    // The integer an optional "+" or "-" and decimal digits (nothing else) stand for, within 64 bits.
    static std::optional<std::int64_t> integerValue(std::string_view text);
};

using KITJsonPackListPtr = std::shared_ptr<const KITJsonPackList>;
