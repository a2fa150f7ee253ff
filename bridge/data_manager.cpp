/*
 * Rebuilds two system-facing views of the saved lists, search items and quick actions, from what
 * the store holds at that moment. Both conversions skip null lists and lists without a uuid, since
 * the uuid is what leads back to the list. The search rebuild is a chain: main thread, deletion of
 * the domain, completion, main thread again, then the store is read and indexed. The quick actions
 * are replaced in one synchronous step on the main thread.
 */
#include "bridge/data_manager.h"

#include <optional>
#include <utility>

#include "bridge/app_identifiers.h"
#include "foundation/date_utils.h"
#include "foundation/localization.h"
#include "model/holiday_list_dao.h"
#include "platform/runtime/invariant.h"
#include "platform/runtime/log.h"
#include "platform/runtime/main_queue.h"
#include "platform/ui/application.h"

using plat::services::SearchableIndex;
using plat::services::SearchableItem;
using plat::services::SearchableItemAttributeSet;
using plat::services::SearchIndexError;

namespace {

std::string describe(const std::optional<SearchIndexError>& error) {
    return error ? error->description() : std::string("nil");
}

// The separator goes in only once there is text, so leading empty lines vanish while later ones
// stay: {"", "a", "", "b"} gives "a", an empty line, then "b". No lines give an empty string.
std::string joinLines(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& line : lines) {
        if (!out.empty()) out += '\n';
        out += line;
    }
    return out;
}

// An empty uuid counts as none, because it could not tell one list from another.
bool hasUuid(const HolidayList& list) {
    auto uuid = list.uuid();
    return uuid && !uuid->empty();
}

}  // namespace

std::string KITSpotlightDomainIdentifier() { return std::string(kKitlistIdentifierPrefix) + ".packlistindex"; }

SearchableItemAttributeSet KITUserActivityManager::searchableAttributeSet(const HolidayList& list) {
    SearchableItemAttributeSet set;
    set.contentType = plat::services::kContentTypeContent;
    auto name = list.name();
    set.title = name ? *name : localizedString("TXT_UNNAMED_PACKLIST");
    set.contentDescription = joinLines(KITSharedDateUtils::packlistDateTexts(
        list.startDate(), list.endDate(), list.creationDate(), list.lastEditDate(), std::nullopt,
        /*showDaysUntilStart=*/true, /*compact=*/false, /*daysOnOwnLine=*/false));
    return set;
}

KITAppDataManager::KITAppDataManager(std::shared_ptr<SearchableIndex> index) : index_(std::move(index)) {}

std::shared_ptr<SearchableIndex> KITAppDataManager::index() const {
    return index_ ? index_ : SearchableIndex::defaultIndex();
}

std::vector<SearchableItem> KITAppDataManager::searchableItems(const std::vector<HolidayListPtr>& lists) {
    std::vector<SearchableItem> items;
    items.reserve(lists.size());
    for (const HolidayListPtr& list : lists) {
        // The null test must come first, as hasUuid takes a reference. The result may therefore be
        // shorter than the input.
        if (!list || !hasUuid(*list)) continue;
        items.push_back(
            {*list->uuid(), KITSpotlightDomainIdentifier(), KITUserActivityManager::searchableAttributeSet(*list)});
    }
    return items;
}

std::vector<plat::ui::ShortcutItem> KITAppDataManager::shortcutItems(const std::vector<HolidayListPtr>& lists) {
    std::vector<plat::ui::ShortcutItem> items;
    items.reserve(lists.size());
    for (const HolidayListPtr& list : lists) {
        if (!list || !hasUuid(*list)) continue;
        plat::ui::ShortcutItem item;
        item.type = KITDataManagerShortcutItemPacklistType;
        auto name = list->name();
        // Unlike the search title, an empty name also gets the unnamed text here.
        item.localizedTitle = name && !name->empty() ? *name : localizedString("TXT_UNNAMED_PACKLIST");
        // Without a start date the subtitle stays empty. The creation and last edit dates are
        // withheld, so they cannot appear in it.
        item.localizedSubtitle = list->startDate()
                                     ? joinLines(KITSharedDateUtils::packlistDateTexts(
                                           list->startDate(), list->endDate(), std::nullopt, std::nullopt, std::nullopt,
                                           /*showDaysUntilStart=*/true, /*compact=*/false, /*daysOnOwnLine=*/false))
                                     : std::string();
        if (auto icon = list->iconName(); icon && !icon->empty()) item.iconTemplateImageName = *icon;
        item.userInfo[KITPacklistUuidKey] = *list->uuid();
        items.push_back(std::move(item));
    }
    return items;
}

void KITAppDataManager::updateSpotlightIndex() {
    // Asked from another thread, it moves itself to the main thread.
    if (!plat::rt::MainQueue::isMainThread()) {
        // The queued call owns the manager until it has run. This needs a manager already held by
        // a shared_ptr; otherwise shared_from_this throws std::bad_weak_ptr.
        auto self = shared_from_this();
        plat::rt::dispatchMain([self] { self->updateSpotlightIndex(); });
        return;
    }
    std::shared_ptr<SearchableIndex> index = this->index();
    // The completion runs on the index's thread; held weakly there, so the index may go meanwhile.
    std::weak_ptr<SearchableIndex> weak = index;
    // Indexing is started from the completion, not right after this call, so that the deletion
    // cannot take the new items with it.
    index->deleteItems({KITSpotlightDomainIdentifier()}, [weak](const std::optional<SearchIndexError>& error) {
        APPLOG_INFO("Deleting finished with error {}", describe(error));
        // A failed deletion still re-indexes: the items replace their earlier selves.
        plat::rt::dispatchMain([weak] {
            // If the index is gone by now, the rebuild ends here without indexing.
            if (auto index = weak.lock()) indexSavedLists(index);
        });
    });
}

// Static, so the pending completion needs no manager. The lists are fetched only now, so changes
// saved while the deletion ran are included.
void KITAppDataManager::indexSavedLists(const std::shared_ptr<SearchableIndex>& index) {
    index->indexItems(searchableItems(HolidayListDAO::fetchAllLists()),
                      [](const std::optional<SearchIndexError>& error) {
                          APPLOG_INFO("Indexing finished with error {}", describe(error));
                      });
}

void KITAppDataManager::updateShortcutItems() {
    KIT_ASSERT_MAIN_THREAD();
    plat::ui::Application::shared().setShortcutItems(shortcutItems(HolidayListDAO::fetchListsInUserOrder()));
}

void KITAppDataManager::updateShortcutItemsOnMainActor() {
    // Queues even when called on the main thread, so the quick actions are still the old ones when
    // this returns.
    auto self = shared_from_this();
    plat::rt::dispatchMain([self] { self->updateShortcutItems(); });
}
