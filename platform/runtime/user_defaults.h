#pragma once
// The user defaults: the app's standard store (library/defaults.json) and the suites, above all
// the app group's suite shared with the widget (group/<name>.json).
#include <string>

#include "platform/runtime/key_value_store.h"

namespace plat::rt {

// The app group the app and the widget share.
inline constexpr const char* kAppGroupIdentifier = "group.kitlist";

class UserDefaults : public KeyValueStore {
public:
    // A store over one file of one's own choosing.
    explicit UserDefaults(std::filesystem::path file);

    // The standard store, in the library folder of the current home. Never absent.
    static UserDefaults& standard();
    // The suite `name` in the group folder; none when the name is not a plain file name or the
    // group folder cannot be created. The same name gives the same object for the process.
    static UserDefaults* suite(const std::string& name);

    // Makes the standard store and every suite forget what they loaded; their next use reads the
    // files under the then current home (tests call this after paths::setHomeOverride).
    static void resetForTesting();

private:
    struct Located {};
    UserDefaults(Located, std::string suiteName);
};

}  // namespace plat::rt
