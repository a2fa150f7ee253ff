#pragma once
// The page's search field over the default search index (platform/ui/search_hooks.h), with the
// field's and the quick actions' texts in the interface language (English, German or Turkish).
#include <string>
#include <string_view>

namespace plat::services {

struct SearchTexts {
    std::string search, noHits, quickActions, noQuickActions;
};

// The texts of a language ("de", "de_DE.UTF-8", "tr-TR"); English for any other.
const SearchTexts& searchTexts(std::string_view language);

// Start-up: the page's search reads the default index from now on (it opens at the first search).
void installSearchHooks();

}  // namespace plat::services
