#pragma once
// The person's preferred languages as the process environment gives them, the stand-in for the
// system's list of preferred languages: the texts' tables and the reminder centre's own words both
// choose their language from it.
#include <string>
#include <string_view>
#include <vector>

namespace plat::text {

// Most preferred first: each entry of $LANGUAGE (a colon-separated list), then $LC_ALL, $LC_MESSAGES
// and $LANG; empty ones left out. Locale names as given ("de_AT.UTF-8@euro").
std::vector<std::string> preferredLanguagesFromEnvironment();

// The language part of a locale name: "de" of "de_AT.UTF-8@euro".
std::string_view languagePart(std::string_view locale);

}  // namespace plat::text
