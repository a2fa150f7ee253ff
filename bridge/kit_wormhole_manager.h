#pragma once
// The app's end of the bridge to the widget and the watch, installed as the KITWormholeManager at
// start-up: it opens the channels and answers the watch's four requests; broadcasts every change of a
// list, of the set of lists and of three settings; keeps each list's last summary so that a change of
// one list rebuilds only that one; and writes the widget feed, then has the widgets reload.
//
// Main thread, objects of the default context; every sender also works before setupWormholes (it
// builds what it would send and passes nothing). Make it with std::make_shared: the listeners of
// the watch's requests and the colour-scheme observer hold it weakly.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/extension_services.h"
#include "model/holiday_list.h"
#include "model/kit_category.h"
#include "model/shared_utils.h"
#include "platform/coding/coding.h"
#include "platform/services/passer/message_passer.h"
#include "platform/ui/color.h"

class KITAppWormholeManager : public KITWormholeManager, public std::enable_shared_from_this<KITAppWormholeManager> {
public:
    using ArchiveValue = plat::coding::ArchiveValue;
    using Categories = std::vector<KITCategoryPtr>;
    using ItemsByCategory = KITSharedUtils::ItemsByGroup;

    // The widget feed holds the lists that start at most this long ago, or else the last edited one.
    static constexpr double kFeedLookBackSeconds = 86400;

    // The listening session, the file passer "wormhole", the two session passers on
    // "wormholeContext", the four listeners, listening on; then it follows colour-scheme changes.
    void setupWormholes() override;

    void sendPacklistsChanged() override;
    // The list's object URI and its summary alone, built anew and cached (the watch matches it to its
    // list by that URI).
    void sendPacklistChanged(const std::shared_ptr<HolidayList>& list) override;
    // A feed the disk had no room for is written again with the store's work that waits for room
    // (KITCoreDataHelper::roomRetry), and the widgets reload once it is; other failures are logged.
    void sendMostCurrentPacklistDates() override;
    // The lists' changes and the widget feed, each list's status counted once for its summary and its
    // feed entry.
    void sendPacklistsChangedAndDates(const std::vector<std::shared_ptr<HolidayList>>& lists) override;
    void sendPackItemCountModeChanged() override;
    void sendGroupSortModeChanged() override;
    void sendPackGroupModeChanged() override;
    // "KitlistColorSchemeDidChange": the feed names the scheme's colour.
    void onColorSchemeChanged();

    // One summary per saved list in the lists overview's order: the changed list's built anew, the
    // others from the cache, built only when missing there; every built one is cached.
    std::vector<ArchiveValue> packlistSummaries(const std::shared_ptr<HolidayList>& changedList);
    // One list's summary. `categories` none: the visible ones, fetched here. Virtual so that tests
    // can count what gets built.
    virtual ArchiveValue packlistSummary(const std::shared_ptr<HolidayList>& list,
                                         const std::optional<Categories>& categories,
                                         const ItemsByCategory& itemsByCategory);
    // The reply to a get-details request, on the session-message passer only: the list's shown items
    // (with `showOnlyUnpacked`, the fully packed ones left out) in the groups of the current grouping,
    // and the list's summary. Built also without that passer. A partly packed item's packed 0 becomes
    // 1 in memory, as every view of the list counts it; nothing is saved.
    void sendPacklistDetails(const std::shared_ptr<HolidayList>& list, bool showOnlyUnpacked);
    // One entry of the widget feed; every value a text.
    ArchiveValue widgetPacklistInfo(const std::shared_ptr<HolidayList>& list, const Categories& categories,
                                    const ItemsByCategory& itemsByCategory, bool lastEdited);
    // The theme colour "main" of the colour manager's cached mode and the current scheme; the
    // system blue when the colour table lacks it.
    static plat::ui::Color mainThemeColor();

    // The watch's requests; a payload the message set's readers refuse ends the request silently.
    void handleGetPacklistsRequest(const ArchiveValue& payload);
    void handleGetPacklistDetailsRequest(const ArchiveValue& payload);
    static void handleUnpackAllRequest(const ArchiveValue& payload);
    static void handlePackItemRequest(const ArchiveValue& payload);

    // The channels, absent until setupWormholes.
    std::optional<plat::services::MessagePasser> appGroupWormhole;
    std::optional<plat::services::MessagePasser> contextWormhole;  // kept; nothing is passed on it
    std::optional<plat::services::MessagePasser> messageWormhole;
    plat::services::ListeningSession* listeningWormhole = nullptr;
    // The last summary built of each list, under its object-URI text. Lists deleted since keep their
    // entry; object IDs are never reused, so it is never read again.
    std::map<std::string, ArchiveValue> cachedPacklistsDescriptions;

private:
    // An item's name in the details, with its place in brackets when `sameNamed`: its location's
    // name when grouping by category, its category's name when grouping by location.
    static std::string itemLabel(const std::shared_ptr<Entry>& item, bool sameNamed, bool byLocation);
    // One item of the details: its URI, the label with the planned amount in front when above 1, and
    // the circle (a check mark when fully packed, else what is packed or still to pack).
    static ArchiveValue packlistItem(const std::shared_ptr<Entry>& item, const std::shared_ptr<HolidayList>& list,
                                     std::string label, bool countPacked);
    // Passes a broadcast on the file passer, then on the session-message passer.
    void broadcast(const ArchiveValue& message, const char* identifier);
    void broadcastAllSummaries(const char* identifier);
    void broadcastNow(const char* identifier);
    // The list's status counts in pack mode over `categories`; inside sendPacklistsChangedAndDates,
    // counted once per list and shared.
    KITSharedUtils::StatusCounts statusCounts(const std::shared_ptr<HolidayList>& list, const Categories& categories,
                                              const ItemsByCategory& itemsByCategory);
    // Builds and writes the widget feed: written (or no passer yet), refused for want of room, or
    // failed for another cause.
    enum class FeedWrite { written, noRoom, failed };
    FeedWrite writeWidgetFeed();
    // Holds a feed refused for room among the store's work that waits for room, or lets it go.
    void retryFeedWhenThereIsRoom(bool noRoom);
    // Set while sendPacklistsChangedAndDates runs: the counts made so far, under each list's URI text.
    std::map<std::string, KITSharedUtils::StatusCounts>* sharedCounts_ = nullptr;
};
