/*
 * Reads the locale variables of the environment into an ordered list, and cuts the language from a
 * locale name.
 */
#include "platform/text/preferred_languages.h"

#include <cstdlib>

namespace plat::text {

std::vector<std::string> preferredLanguagesFromEnvironment() {
    std::vector<std::string> out;
    if (const char* list = std::getenv("LANGUAGE")) {
        std::string_view rest(list);
        while (!rest.empty()) {
            auto colon = rest.find(':');
            auto entry = rest.substr(0, colon);
            if (!entry.empty()) out.emplace_back(entry);
            // The last entry has no colon: adding 1 to npos would wrap to 0, and the loop would
            // not end.
            rest.remove_prefix(colon == std::string_view::npos ? rest.size() : colon + 1);
        }
    }
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"})
        if (const char* value = std::getenv(name); value && *value) out.emplace_back(value);
    return out;
}

std::string_view languagePart(std::string_view locale) { return locale.substr(0, locale.find_first_of("_.@-")); }

}  // namespace plat::text
