/*
 * Answers the page's search field from the default index and supplies its texts. The installed
 * hooks object holds no state: each call asks for the default index or the interface language
 * again.
 */
#include "platform/services/search/search_hooks.h"

#include <memory>
#include <vector>

#include "platform/services/notifications/notification_texts.h"
#include "platform/services/search/searchable_index.h"
#include "platform/ui/search_hooks.h"

namespace plat::services {

namespace {

// Filled by position, so the strings must keep the field order of SearchTexts.
const SearchTexts kEnglishSearch{"Search", "No results", "Quick actions", "No quick actions"};
const SearchTexts kGermanSearch{"Suchen", "Keine Treffer", "Schnellaktionen", "Keine Schnellaktionen"};
const SearchTexts kTurkishSearch{"Ara", "Sonu\u00E7 yok", "H\u0131zl\u0131 i\u015Flemler",
                                 "H\u0131zl\u0131 i\u015Flem yok"};

class PageSearchHooks final : public ui::SearchHooks {
public:
    std::vector<ui::SearchResult> search(const std::string& text, std::size_t limit) override {
        std::vector<ui::SearchResult> out;
        // The call blocks until the index's worker has answered. The returned vector belongs to
        // this loop, so its strings can be moved out, best match first.
        for (SearchHit& hit : SearchableIndex::defaultIndex()->search(text, limit))
            out.push_back({std::move(hit.identifier), std::move(hit.title), std::move(hit.description)});
        return out;
    }
    // Also false for an item that is marked deleted but not yet removed, and when the index cannot
    // be opened.
    bool contains(const std::string& identifier) override {
        return SearchableIndex::defaultIndex()->contains(identifier);
    }
    std::vector<std::pair<std::string, std::string>> texts() const override {
        const SearchTexts& t = searchTexts(interfaceLanguage());
        return {{"search", t.search},
                {"noHits", t.noHits},
                {"quickActions", t.quickActions},
                {"noQuickActions", t.noQuickActions}};
    }
};

}  // namespace

// The reference is to a constant of this file, so callers may keep it.
const SearchTexts& searchTexts(std::string_view language) {
    // Same choice of language as the reminder centre's texts.
    const std::string chosen = notificationTexts(language).language;
    if (chosen == "de") return kGermanSearch;
    if (chosen == "tr") return kTurkishSearch;
    return kEnglishSearch;
}

void installSearchHooks() { ui::setSearchHooks(std::make_shared<PageSearchHooks>()); }

}  // namespace plat::services
