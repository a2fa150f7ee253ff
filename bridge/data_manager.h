#pragma once
// The search index and the home-screen quick actions of the saved lists. Both always rebuild from the
// store: every saved list with a uuid becomes one search item (in one domain, so a rebuild replaces the
// whole domain) and one quick action, each carrying the list's uuid back to the scene's routing.
#include <memory>
#include <string>
#include <vector>

#include "foundation/extension_services.h"
#include "model/holiday_list.h"
#include "platform/services/search/searchable_index.h"
#include "platform/ui/application_delegates.h"

// Quick actions and user activities that name a list carry its uuid (a String) under KITPacklistUuidKey.
inline constexpr const char* KITDataManagerShortcutItemPacklistType = "KITDataManagerShortcutItemPacklistType";
inline constexpr const char* KITUserActivityManagerPacklistActivityType = "KITUserActivityManagerPacklistActivityType";
inline constexpr const char* KITPacklistUuidKey = "id";

// "<prefix>.packlistindex": the search domain of the lists.
std::string KITSpotlightDomainIdentifier();

class KITUserActivityManager {
public:
    // Generic content; the name as title (the unnamed text only when there is none: an empty name stays
    // empty); the list's date lines (trip dates with the days until the start, else the creation date;
    // the last edit) joined by line feeds. Main thread: it reads the list.
    static plat::services::SearchableItemAttributeSet searchableAttributeSet(const HolidayList& list);
};

class KITAppDataManager : public KITDataManager, public std::enable_shared_from_this<KITAppDataManager> {
public:
    // `index` none: the default index, asked anew at each rebuild.
    explicit KITAppDataManager(std::shared_ptr<plat::services::SearchableIndex> index = nullptr);

    // Any thread (off the main thread it moves there and returns): empties the lists' domain, then, once
    // that is done, indexes every saved list with a uuid in one call. Make it with std::make_shared.
    void updateSpotlightIndex() override;
    // Main thread: the application's quick actions become one per saved list with a uuid, in the user's
    // list order.
    void updateShortcutItems() override;
    // Queues updateShortcutItems on the main queue.
    void updateShortcutItemsOnMainActor() override;

    // What a rebuild makes of these lists (in their order; lists without uuid left out).
    static std::vector<plat::services::SearchableItem> searchableItems(const std::vector<HolidayListPtr>& lists);
    static std::vector<plat::ui::ShortcutItem> shortcutItems(const std::vector<HolidayListPtr>& lists);

private:
    std::shared_ptr<plat::services::SearchableIndex> index() const;
    static void indexSavedLists(const std::shared_ptr<plat::services::SearchableIndex>& index);

    std::shared_ptr<plat::services::SearchableIndex> index_;
};
