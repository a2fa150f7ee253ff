#pragma once
// File helpers of the archive manager: reading files that came from elsewhere without following
// links, and telling whether a path is taken.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

struct KITArchiveFiles {
    // The bytes of a regular file at most `maxBytes` long. None for a link (never followed), a
    // folder or other special file, a larger file, or one that cannot be read.
    static std::optional<std::vector<std::uint8_t>> readRegularFile(const std::filesystem::path& path,
                                                                    std::uintmax_t maxBytes);
    // Whether anything is at the path: a file, a folder, a link (also one that points nowhere). A path
    // that cannot be looked at counts as taken.
    static bool isTaken(const std::filesystem::path& path);
    // Whether the path is a folder itself, not a link to one.
    static bool isFolder(const std::filesystem::path& path);
    // Writes the bytes atomically, creating missing folders; false when that failed.
    static bool write(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);
};
