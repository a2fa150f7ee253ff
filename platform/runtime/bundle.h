#pragma once
// The app's shipped resources: texts, data.csv, colour table, images and the info values.
#include <filesystem>
#include <optional>
#include <string>

namespace plat::rt::bundle {

// $KITLIST_RESOURCES, else resources/ next to the executable (or ../share/kitlist/resources),
// else the source tree's resources/ when running from the build tree.
std::filesystem::path resourcesDir();
// Tests point the resources elsewhere; an empty path returns to the normal search.
void setResourcesOverride(const std::filesystem::path& dir);

// A resource file by name (e.g. "data.csv"); none when it does not exist.
std::optional<std::filesystem::path> pathForResource(const std::string& name);
// An image file by name: resources/images/<name>.png or .jpg, or exactly <name> when the name already
// ends in ".png" or ".jpg"; none when missing.
std::optional<std::filesystem::path> pathForImage(const std::string& name);

// Values of the info file (resources/Info.json): "CFBundleShortVersionString", "CFBundleVersion",
// "ratingAppId", "ratingURLTemplate", "APPURL". Empty when missing.
std::string infoValue(const std::string& key);
// The value of the info file only when it is a string; none when missing or of another type.
std::optional<std::string> infoString(const std::string& key);

}  // namespace plat::rt::bundle
