/*
 * Turns stored lists into messages: summaries sent on the passers and a feed of entries for the
 * widget. Requests come in through the listening session, are decoded by the message set's
 * readers, and then either get a reply or change a list and post KITPacklistDataChanged. Summaries
 * go through one cache keyed by object-URI text, which a broadcast of all lists empties first and
 * a broadcast of one list overwrites in a single slot. The feed is always built from fresh fetches
 * in writeWidgetFeed, whether a sender asks for it or the retry that waits for disk room does.
 */
#include "bridge/kit_wormhole_manager.h"

#include <cerrno>
#include <chrono>
#include <filesystem>

#include "bridge/kit_wormhole_message_set.h"
#include "foundation/localization.h"
#include "foundation/ui/color_scheme_manager.h"
#include "model/category_dao.h"
#include "model/core_data_helper.h"
#include "model/entry.h"
#include "model/holiday_list_dao.h"
#include "model/list_packing.h"
#include "platform/coding/property_list.h"
#include "platform/runtime/invariant.h"
#include "platform/runtime/log.h"
#include "platform/runtime/main_queue.h"
#include "platform/runtime/notification_center.h"
#include "platform/runtime/paths.h"
#include "platform/services/widgets/widget_center.h"
#include "platform/store/room_retry.h"
#include "platform/text/environment.h"
#include "platform/text/iso8601.h"
#include "platform/text/text.h"
#include "platform/ui/color_catalog.h"
#include "platform/ui/url.h"

using plat::coding::ArchiveValue;
using plat::coding::Number;
using plat::services::MessagePasser;
using plat::services::TransitingKind;
using plat::store::SortDescriptor;
using M = KITWormholeMessageSet;

namespace {

using Clock = std::chrono::system_clock;

// Goes through Environment rather than the system clock, so the feed's threshold and the broadcast
// times share one source. The cast is needed because fractional seconds do not convert implicitly
// to the clock's own ticks.
Clock::time_point wallNow() {
    using namespace std::chrono;
    return Clock::time_point(duration_cast<Clock::duration>(duration<double>(plat::text::Environment::now())));
}

// The count is passed as fractional seconds since the clock's epoch, so 1500 ms reaches the
// formatter as 1.5, not as 1.
std::string iso8601(Clock::time_point date) {
    return plat::text::iso8601String(std::chrono::duration<double>(date.time_since_epoch()).count());
}

// The visible categories, fetched once for every summary or feed entry of one run. The status lines
// count each category's visible items where the store keeps them, so `items` stays empty: counts need
// no sorted copy of every category's items.
struct CategoriesAndItems {
    KITAppWormholeManager::Categories categories;
    // Being empty is also what lets statusCounts share its results: with a filled map it would
    // count afresh on each call.
    KITAppWormholeManager::ItemsByCategory items;
};
CategoriesAndItems fetchCategoriesAndItems() {
    CategoriesAndItems out;
    out.categories = CategoryDAO::fetchVisibleCategories();
    return out;
}

// A feed the disk had no room for, among the store's work that waits for room.
constexpr const char* kFeedRoomName = "widget feed";

// A vector of category pointers does not convert to a vector of base pointers, so the elements are
// converted one by one.
std::vector<plat::store::ObjectPtr> asGroups(const KITAppWormholeManager::Categories& categories) {
    return {categories.begin(), categories.end()};
}

}  // namespace

// ---- set-up ---------------------------------------------------------------------------------

void KITAppWormholeManager::setupWormholes() {
    KIT_ASSERT_MAIN_THREAD();
    listeningWormhole = &plat::services::ListeningSession::shared();
    appGroupWormhole.emplace(std::string(M::kFilePasserDirectory), TransitingKind::File);

    // With the error code, is_directory answers false instead of throwing when the folder cannot
    // be read. The answer only chooses the text of the log line; the file passer is set up either
    // way.
    std::error_code ec;
    const std::filesystem::path group = plat::rt::paths::group();
    const bool hasContainer = !group.empty() && std::filesystem::is_directory(group, ec);
    APPLOG_DEBUG("App Group loaded from {}",
                 plat::ui::Url::fileUrl(hasContainer ? group.string() + "/" : std::string("unknown")).absoluteString());

    // Both session passers use the same directory name and differ only in their transiting kind.
    // Replies and broadcasts go to the message one.
    contextWormhole.emplace(std::string(M::kSessionPasserDirectory), TransitingKind::SessionContext);
    messageWormhole.emplace(std::string(M::kSessionPasserDirectory), TransitingKind::SessionMessage);

    if (listeningWormhole) {
        // A strong pointer in the listeners would keep the manager alive for as long as the
        // session keeps them. If no shared_ptr owns this object, the weak pointer is empty: the
        // two get requests then do nothing and the observer below is not added.
        std::weak_ptr<KITAppWormholeManager> weak = weak_from_this();
        listeningWormhole->listen(M::kGetPacklistsRequestIdentifier, [weak](const ArchiveValue& payload) {
            if (auto self = weak.lock()) self->handleGetPacklistsRequest(payload);
        });
        listeningWormhole->listen(M::kGetPacklistDetailsRequestIdentifier, [weak](const ArchiveValue& payload) {
            if (auto self = weak.lock()) self->handleGetPacklistDetailsRequest(payload);
        });
        // These two handlers are static and use no manager state, so they need no weak pointer and
        // still work once the manager is gone.
        listeningWormhole->listen(M::kUnpackAllRequestIdentifier, &KITAppWormholeManager::handleUnpackAllRequest);
        listeningWormhole->listen(M::kPackItemRequestIdentifier, &KITAppWormholeManager::handlePackItemRequest);
        // Comes after the four listen calls, so that a request delivered as soon as the session is
        // active finds its listener in place.
        listeningWormhole->activate();
    }

    // For the rest of the process: the centre holds the manager weakly.
    std::weak_ptr<KITAppWormholeManager> weak = weak_from_this();
    // The observer is registered under a shared pointer to this object, which the lock supplies.
    // The callback captures the weak pointer instead, so it adds no owner.
    if (auto self = weak.lock()) {
        plat::rt::NotificationCenter::defaultCenter().addObserver(
            std::static_pointer_cast<void>(self), KitlistColorSchemeDidChange, [weak](const plat::rt::Notification&) {
                if (auto manager = weak.lock()) manager->onColorSchemeChanged();
            });
    }
}

// ---- the watch's requests ---------------------------------------------------------------------

void KITAppWormholeManager::handleGetPacklistsRequest(const ArchiveValue&) {
    KIT_ASSERT_MAIN_THREAD();
    // Tested before the summaries are built, so without the passer no list is fetched.
    if (!messageWormhole) return;
    // Null means that no list counts as changed: cached summaries are sent as they are and only
    // lists missing from the cache are built.
    messageWormhole->passMessageObject(ArchiveValue::array(packlistSummaries(nullptr)), M::kPacklistsIdentifier);
}

void KITAppWormholeManager::handleGetPacklistDetailsRequest(const ArchiveValue& payload) {
    KIT_ASSERT_MAIN_THREAD();
    HolidayListPtr list = M::requestedList(payload);
    if (!list) return;
    // The flag reads as false when it is absent or not a Boolean, so such a request gets the
    // packed items too.
    sendPacklistDetails(list, M::requestedShowOnlyUnpacked(payload));
}

void KITAppWormholeManager::handleUnpackAllRequest(const ArchiveValue& payload) {
    KIT_ASSERT_MAIN_THREAD();
    HolidayListPtr list = M::requestedList(payload);
    if (!list) return;
    // The change comes before the post, so observers that read the list on the notification find
    // it already unpacked.
    KITSharedUtils::unpackAllEntries(list);
    plat::rt::NotificationCenter::defaultCenter().post(KITPacklistDataChanged, list);
}

void KITAppWormholeManager::handlePackItemRequest(const ArchiveValue& payload) {
    KIT_ASSERT_MAIN_THREAD();
    std::optional<M::PackItemRequest> request = M::requestedPackItem(payload);
    if (!request) return;
    // The payload is decoded at once, but the packing waits for a later turn of the main queue.
    // The block captures its own list and item because `request` ends with this call.
    plat::rt::MainQueue::shared().async([list = request->list, item = request->item] {
        // An item the list does not plan changes nothing; the screens are told all the same.
        packEntryInList(item, list, /*all=*/false);
        plat::rt::NotificationCenter::defaultCenter().post(KITPacklistDataChanged, list);
    });
}

// ---- summaries ----------------------------------------------------------------------------------

KITSharedUtils::StatusCounts KITAppWormholeManager::statusCounts(const std::shared_ptr<HolidayList>& list,
                                                                 const Categories& categories,
                                                                 const ItemsByCategory& itemsByCategory) {
    // Kept as a lambda so that the counting runs only on the paths that need it, not when a shared
    // result is found.
    auto count = [&] {
        return KITSharedUtils::groupStatusCounts(asGroups(categories), itemsByCategory, list, KITDisplayMode::pack,
                                                 std::nullopt, std::nullopt);
    };
    // Shared only where every caller counts the same way: all visible categories, items where the store
    // keeps them.
    if (!sharedCounts_ || !itemsByCategory.empty()) return count();
    const std::string key = list->uriRepresentation();
    // For a changed list that is also in the feed, its summary counts and stores here, and its
    // feed entry then finds the result. The key leaves out the categories, so all callers within
    // one sharing run must pass the same set.
    if (auto found = sharedCounts_->find(key); found != sharedCounts_->end()) return found->second;
    return sharedCounts_->emplace(key, count()).first->second;
}

plat::ui::Color KITAppWormholeManager::mainThemeColor() {
    KIT_ASSERT_MAIN_THREAD();
    const std::string name = ColorSchemeManager::colorAssetName(ColorSchemeManager::shared().cachedColorMode(),
                                                                ColorSchemeManager::currentColorScheme(), "main");
    return plat::ui::colorNamed(name).value_or(plat::ui::Color::systemBlue());
}

ArchiveValue KITAppWormholeManager::packlistSummary(const std::shared_ptr<HolidayList>& list,
                                                    const std::optional<Categories>& categories,
                                                    const ItemsByCategory& itemsByCategory) {
    KIT_ASSERT_MAIN_THREAD();
    // The title, detail and icon keys are left out when there is nothing to send, so a reader must
    // cope without them. The URI, tint and count are present in each summary. A name that is set
    // but empty is still sent.
    std::vector<std::pair<ArchiveValue, ArchiveValue>> summary;
    if (auto name = list->name()) summary.emplace_back(M::kPacklistTitleKey, *name);
    summary.emplace_back(M::kPacklistURIRepresentationKey, list->uriRepresentation());
    const std::string detail = KITSharedUtils::statusTextOf(
        statusCounts(list, categories ? *categories : CategoryDAO::fetchVisibleCategories(), itemsByCategory),
        KITDisplayMode::pack, /*forAccessibility=*/false, /*showWeight=*/true);
    if (!detail.empty()) summary.emplace_back(M::kPacklistDetailTextKey, detail);
    summary.emplace_back(M::kPacklistTintColorKey, M::colorValue(mainThemeColor()));
    if (auto icon = list->iconName()) summary.emplace_back(M::kPacklistIconNameKey, *icon);
    summary.emplace_back(M::kPacklistSelectedItemsCountKey,
                         Number::fromInteger(static_cast<std::int64_t>(list->selectedEntriesCount())));
    return ArchiveValue::dictionary(std::move(summary));
}

std::vector<ArchiveValue> KITAppWormholeManager::packlistSummaries(const std::shared_ptr<HolidayList>& changedList) {
    KIT_ASSERT_MAIN_THREAD();
    const std::vector<HolidayListPtr> lists = HolidayListDAO::fetchListsInUserOrder();
    // The empty text used when no list changed is never compared: the test in the loop looks at
    // `changedList` first.
    const std::string changedKey = changedList ? changedList->uriRepresentation() : std::string();
    // Fetched on the first summary that must be built: a run that finds every summary cached reads
    // no category.
    std::optional<CategoriesAndItems> fetched;
    std::vector<ArchiveValue> summaries;
    summaries.reserve(lists.size());
    for (const auto& list : lists) {
        const std::string key = list->uriRepresentation();
        // Take lists A, B and C with B changed and only A and B cached: A is copied from the
        // cache, B is rebuilt despite its entry, and C is built because it has none. The
        // categories are fetched once, at B.
        if (!changedList || key != changedKey) {
            if (auto cached = cachedPacklistsDescriptions.find(key); cached != cachedPacklistsDescriptions.end()) {
                summaries.push_back(cached->second);
                continue;
            }
        }
        if (!fetched) fetched = fetchCategoriesAndItems();
        ArchiveValue summary = packlistSummary(list, fetched->categories, fetched->items);
        // The cache takes its copy before the move on the next line; the other way round it would
        // keep a moved-from value.
        cachedPacklistsDescriptions[key] = summary;
        summaries.push_back(std::move(summary));
    }
    return summaries;
}

// ---- broadcasts ----------------------------------------------------------------------------------

void KITAppWormholeManager::broadcast(const ArchiveValue& message, const char* identifier) {
    // Each passer is tested by itself, so a missing one does not keep the message from the other.
    if (appGroupWormhole) appGroupWormhole->passMessageObject(message, identifier);
    if (messageWormhole) messageWormhole->passMessageObject(message, identifier);
}

void KITAppWormholeManager::broadcastAllSummaries(const char* identifier) {
    // Without this, the null argument below would let packlistSummaries return the old cached
    // summaries. Clearing first makes it build each list anew and refill the cache.
    cachedPacklistsDescriptions.clear();
    broadcast(ArchiveValue::array(packlistSummaries(nullptr)), identifier);
}

void KITAppWormholeManager::broadcastNow(const char* identifier) {
    // Each passer gets the moment of its own sending.
    if (appGroupWormhole) appGroupWormhole->passMessageObject(ArchiveValue(wallNow()), identifier);
    // The message carries a time and no setting; what changed is told by the identifier alone.
    if (messageWormhole) messageWormhole->passMessageObject(ArchiveValue(wallNow()), identifier);
}

void KITAppWormholeManager::sendPacklistsChanged() {
    KIT_ASSERT_MAIN_THREAD();
    broadcastAllSummaries(M::kPacklistsChangedIdentifier);
}

void KITAppWormholeManager::sendPackItemCountModeChanged() {
    KIT_ASSERT_MAIN_THREAD();
    broadcastAllSummaries(M::kPackItemCountModeChangedIdentifier);
}

void KITAppWormholeManager::sendPacklistChanged(const std::shared_ptr<HolidayList>& list) {
    KIT_ASSERT_MAIN_THREAD();
    if (!list) return;
    // The changed list's summary alone, built afresh: the others are as the last broadcast of every
    // list (or the get-lists reply) gave them, and a tap must not cost a message of every list.
    const std::string key = list->uriRepresentation();
    const CategoriesAndItems fetched = fetchCategoriesAndItems();
    ArchiveValue summary = packlistSummary(list, fetched.categories, fetched.items);
    // Replaces any older entry, so the next get-lists reply gives this summary without building it
    // again. It must precede the move into `change`.
    cachedPacklistsDescriptions[key] = summary;
    ArchiveValue change = ArchiveValue::dictionary({
        {M::kPacklistChangedKeyPacklistObjectID, key},
        {M::kPacklistChangedKeyPacklists, ArchiveValue::array({std::move(summary)})},
    });
    broadcast(change, M::kPacklistChangedIdentifier);
}

void KITAppWormholeManager::sendPacklistsChangedAndDates(const std::vector<std::shared_ptr<HolidayList>>& lists) {
    KIT_ASSERT_MAIN_THREAD();
    // Nothing is saved between the summaries and the feed, so a list's counts hold for both.
    std::map<std::string, KITSharedUtils::StatusCounts> counts;
    sharedCounts_ = &counts;
    // Clears the pointer on every way out, an exception included, since it would otherwise point
    // at a dead local. `reset` is declared after `counts` and so is destroyed first, while the map
    // still exists.
    struct Reset {
        std::map<std::string, KITSharedUtils::StatusCounts>*& shared;
        ~Reset() { shared = nullptr; }
    } reset{sharedCounts_};
    for (const auto& list : lists) sendPacklistChanged(list);
    // Has to run while the counts are still shared. A feed retried later runs outside this scope,
    // finds no shared map and counts afresh.
    sendMostCurrentPacklistDates();
}

void KITAppWormholeManager::sendGroupSortModeChanged() {
    KIT_ASSERT_MAIN_THREAD();
    broadcastNow(M::kGroupSortModeChangedIdentifier);
}

void KITAppWormholeManager::sendPackGroupModeChanged() {
    KIT_ASSERT_MAIN_THREAD();
    broadcastNow(M::kPackGroupModeChangedIdentifier);
}

void KITAppWormholeManager::onColorSchemeChanged() {
    KIT_ASSERT_MAIN_THREAD();
    sendMostCurrentPacklistDates();
}

// ---- the widget feed -----------------------------------------------------------------------------

ArchiveValue KITAppWormholeManager::widgetPacklistInfo(const std::shared_ptr<HolidayList>& list,
                                                       const Categories& categories,
                                                       const ItemsByCategory& itemsByCategory, bool lastEdited) {
    KIT_ASSERT_MAIN_THREAD();
    std::vector<std::pair<ArchiveValue, ArchiveValue>> entry;
    // The colon belongs to the second branch only, because + binds tighter than ?:. The
    // last-edited headline therefore has none.
    entry.emplace_back(M::kDatesEntryHeadlineKey,
                       lastEdited ? localizedString("TXT_LAST_EDITED") : localizedString("TXT_NEXT_JOURNEY") + ":");
    // An empty name gets the placeholder just as a missing one does, so a feed entry has some name
    // text in both cases.
    const std::optional<std::string> name = list->name();
    entry.emplace_back(M::kDatesEntryPacklistNameKey,
                       name && !name->empty() ? *name : localizedString("TXT_UNNAMED_PACKLIST"));
    const std::string packed =
        KITSharedUtils::statusTextOf(statusCounts(list, categories, itemsByCategory), KITDisplayMode::pack,
                                     /*forAccessibility=*/false, /*showWeight=*/false);
    if (!packed.empty())
        entry.emplace_back(M::kDatesEntryPackedTextKey,
                           plat::text::capitalized(packed, plat::text::Environment::currentLocale()));
    // The widget draws on the bright variant in either mode.
    entry.emplace_back(M::kDatesEntryColorKey,
                       ColorSchemeManager::colorAssetName(KITColorMode::bright,
                                                          ColorSchemeManager::currentColorScheme(), "mainInverted"));
    // An entry carries one date at most. The start date wins, the edit date is used only when
    // there is none, and a list with neither sends no date key.
    if (auto start = list->startDate())
        entry.emplace_back(M::kDatesEntryStartDateKey, iso8601(*start));
    else if (auto edited = list->lastEditDate())
        entry.emplace_back(M::kDatesEntryEditDateKey, iso8601(*edited));
    return ArchiveValue::dictionary(std::move(entry));
}

void KITAppWormholeManager::sendMostCurrentPacklistDates() {
    KIT_ASSERT_MAIN_THREAD();
    // Without a passer the result is `written`, so both warnings can use `appGroupWormhole`
    // without testing it.
    const FeedWrite result = writeWidgetFeed();
    // The passer writes a new file and renames it over the old one: after a failed write the widget
    // still reads the last complete feed.
    if (result == FeedWrite::noRoom)
        APPLOG_WARN("the widget feed could not be written to {}: the disk is full; written again once it has room",
                    appGroupWormhole->folder().string());
    else if (result == FeedWrite::failed)
        APPLOG_WARN("the widget feed could not be written to {}", appGroupWormhole->folder().string());
    // Called for each result: a feed refused for room starts waiting, while a written one, or one
    // that failed for another cause, ends an earlier wait.
    retryFeedWhenThereIsRoom(result == FeedWrite::noRoom);
    plat::services::WidgetCenter::shared().reloadAllTimelines();
}

KITAppWormholeManager::FeedWrite KITAppWormholeManager::writeWidgetFeed() {
    const std::vector<HolidayListPtr> byStart = HolidayListDAO::fetchLists({SortDescriptor::by("startDate")});
    const CategoriesAndItems fetched = fetchCategoriesAndItems();
    // At noon the threshold is noon of the day before: a list that started at 13:00 yesterday is
    // in the feed, one that started at 11:00 is not. Later starts have no upper limit, and lists
    // without a start date are passed over.
    const auto threshold =
        wallNow() - std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(kFeedLookBackSeconds));
    std::vector<ArchiveValue> feed;
    for (const auto& list : byStart) {
        auto start = list->startDate();
        if (start && *start >= threshold)
            feed.push_back(widgetPacklistInfo(list, fetched.categories, fetched.items, /*lastEdited=*/false));
    }
    // The fallback adds a single entry, the most recently edited list. With no lists at all the
    // feed stays empty and is still passed on, so it replaces the previous one.
    if (feed.empty()) {
        const std::vector<HolidayListPtr> byEdit =
            HolidayListDAO::fetchLists({SortDescriptor::by("lastEditDate", /*ascending=*/false)});
        if (!byEdit.empty())
            feed.push_back(widgetPacklistInfo(byEdit.front(), fetched.categories, fetched.items, /*lastEdited=*/true));
    }
    // Filled in by the passer when it fails. A full disk and an exhausted quota both count as lack
    // of room; any other value, an untouched 0 included, gives `failed`.
    int failedErrno = 0;
    if (!appGroupWormhole || appGroupWormhole->passMessageObject(ArchiveValue::array(std::move(feed)),
                                                                 M::kMostCurrentPacklistDatesIdentifier, &failedErrno))
        return FeedWrite::written;
    return failedErrno == ENOSPC || failedErrno == EDQUOT ? FeedWrite::noRoom : FeedWrite::failed;
}

void KITAppWormholeManager::retryFeedWhenThereIsRoom(bool noRoom) {
    plat::store::RoomRetry& retry = KITCoreDataHelper::shared().roomRetry();
    // Asked only when needed: each add or remove tells the retry's observers on the main queue.
    if (!noRoom) {
        if (retry.holds(kFeedRoomName)) retry.remove(kFeedRoomName);
        return;
    }
    // One waiting entry is enough, since it builds the feed from the lists as they are when it
    // runs.
    if (retry.holds(kFeedRoomName)) return;
    // Built anew at each try: the lists may have changed meanwhile, a kept change of the store among them.
    retry.add(kFeedRoomName, [weak = weak_from_this()] {
        using Outcome = plat::store::RoomRetry::Outcome;
        // If the manager is gone there is no one to build the feed, so the entry reports done
        // instead of waiting on.
        auto self = weak.lock();
        if (!self) return Outcome::done;
        // Calls writeWidgetFeed directly: sendMostCurrentPacklistDates would add or remove this
        // same entry while it is being tried.
        switch (self->writeWidgetFeed()) {
            case FeedWrite::noRoom: return Outcome::stillFull;
            // More room would not cure another kind of failure, so this ends the wait just as a
            // success does.
            case FeedWrite::failed:
                APPLOG_WARN("the widget feed that waited for room could not be written");
                return Outcome::done;
            case FeedWrite::written: break;
        }
        APPLOG_INFO("the widget feed that waited for room is written");
        // The reload asked for at the refused write could only show the older feed, so the widgets
        // are told again now.
        plat::services::WidgetCenter::shared().reloadAllTimelines();
        return Outcome::done;
    });
}
