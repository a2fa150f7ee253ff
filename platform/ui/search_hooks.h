#pragma once
// How the browser shell reaches the system's search index without including it: the index
// (platform/services) installs these hooks at start-up. Without them the page shows no search field;
// a search or a tapped hit that comes anyway is a wiring fault, reported as every service used before
// its install is (platform/runtime/service_check.h): it finds nothing and the hit is refused. Any
// thread; the calls may block on the index's own thread, so the main thread never makes them.
#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace plat::ui {

struct SearchResult {
    std::string identifier, title, description;
};

class SearchHooks {
public:
    virtual ~SearchHooks() = default;
    // The indexed items that match what the person typed, best first, at most `limit`.
    virtual std::vector<SearchResult> search(const std::string& text, std::size_t limit) = 0;
    // Whether an item of that identifier is indexed (only those can be tapped).
    virtual bool contains(const std::string& identifier) = 0;
    // The search field's and the quick actions' own texts, in the interface language: "search" (the
    // field's placeholder), "noHits", "quickActions" (the button that shows them), "noQuickActions".
    virtual std::vector<std::pair<std::string, std::string>> texts() const = 0;
};

// None removes them.
void setSearchHooks(std::shared_ptr<SearchHooks> hooks);
// Whether hooks are installed; asking is no use of them.
bool hasSearchHooks();
// The installed hooks; none (and the use reported) while there are none.
std::shared_ptr<SearchHooks> searchHooks();

}  // namespace plat::ui
