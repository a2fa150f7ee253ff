/*
 * Finds, creates, discards and deletes packing lists through store contexts. A call that takes a
 * context first swaps an absent one for the default, then builds a fetch request and reads failure
 * from an error text rather than an exception. The shouldBeSaved flag decides what the list
 * queries return, so creating or discarding a list is largely a matter of that flag. New lists get
 * their place from the lowest sortOrder of the others, and a list that goes away takes its pending
 * reminder with it.
 */
#include "model/holiday_list_dao.h"

#include <chrono>

#include "foundation/extension_services.h"
#include "foundation/settings_manager.h"
#include "model/core_data_helper.h"
#include "model/dao_support.h"
#include "model/entry_dao.h"
#include "platform/runtime/log.h"

namespace {

using plat::store::ContextPtr;
using plat::store::FetchRequest;
using plat::store::Key;
using plat::store::SortDescriptor;

// Filter only: the caller adds the sort order before fetching.
FetchRequest savedListsRequest() {
    FetchRequest request(HolidayList::kEntityName);
    request.predicate = Key("shouldBeSaved") == 1;
    return request;
}

// The reminder of a list is scheduled under the list's uuid.
void removePendingReminder(const HolidayList& list) {
    std::optional<std::string> uuid = list.uuid();
    // scheduleReminder fills in a missing uuid before it schedules, so a list without one has no
    // reminder to withdraw.
    if (!uuid) return;
    NotificationManager::shared()->removePendingNotificationRequestsWithIdentifiers({*uuid});
}

// The first list by sortOrder other than `self`. A list just inserted has no sortOrder yet and so
// sorts first; it must not count for its own place.
double lowestSortOrderOfOthers(const ContextPtr& context, const HolidayListPtr& self) {
    FetchRequest request(HolidayList::kEntityName);
    request.sortDescriptors = {SortDescriptor::by("sortOrder")};
    // One of the rows may be `self`, so two are enough to be sure of reaching another list;
    // without `self` the first row is the answer.
    request.fetchLimit = self ? 2 : 1;
    std::string error;
    auto lists = context->fetchAs<HolidayList>(request, &error);
    if (!error.empty()) {
        kit_dao::printResultsError(error);
        return 0;
    }
    for (const HolidayListPtr& list : lists) {
        if (!self || !list->isSameObject(*self)) return list->sortOrder().value_or(0);
    }
    return 0;
}

}  // namespace

std::vector<HolidayListPtr> HolidayListDAO::fetchLists(const std::vector<SortDescriptor>& sortDescriptors,
                                                       ContextPtr context) {
    context = kit_dao::contextOrDefault(std::move(context));
    FetchRequest request = savedListsRequest();
    request.sortDescriptors = sortDescriptors;
    // The error text alone tells a failed fetch from one that found nothing; the caller gets an
    // empty vector for both.
    std::string error;
    auto lists = context->fetchAs<HolidayList>(request, &error);
    if (!error.empty()) {
        kit_dao::printSomethingWentWrong();
        return {};
    }
    return lists;
}

std::vector<HolidayListPtr> HolidayListDAO::fetchAllLists(ContextPtr context) {
    // The name settles the order of lists that share a sortOrder.
    return fetchLists({SortDescriptor::by("sortOrder"), SortDescriptor::caseInsensitiveBy("name")}, std::move(context));
}

std::vector<HolidayListPtr> HolidayListDAO::fetchListsInUserOrder() {
    switch (SettingsManager::shared().packlistsSortingMode()) {
        case 0: return fetchAllLists();
        case 1: return fetchLists({SortDescriptor::caseInsensitiveBy("name")});
        case 2: return fetchLists({SortDescriptor::by("startDate", /*ascending=*/false)});
        // Takes every mode other than 0, 1 and 2, so an unknown stored value still gives a usable
        // order.
        default: return fetchLists({SortDescriptor::by("lastEditDate", /*ascending=*/false)});
    }
}

double HolidayListDAO::lowestSortOrder(ContextPtr context) {
    return lowestSortOrderOfOthers(kit_dao::contextOrDefault(std::move(context)), nullptr);
}

HolidayListPtr HolidayListDAO::createList(ContextPtr context) {
    context = kit_dao::contextOrDefault(std::move(context));
    auto list = context->insert<HolidayList>();
    if (!list) return nullptr;
    // Asked before any date is set, so the new list gets a new UUID.
    list->setUuid(list->stableIdentifier());
    const auto now = std::chrono::system_clock::now();
    list->setCreationDate(now);
    list->setLastEditDate(now);
    // The list is already inserted here, hence it is passed along to be skipped. If the lowest
    // other order is 3 the new list gets 2; as the first list it gets -1.
    list->setSortOrder(lowestSortOrderOfOthers(context, list) - 1);
    list->setLastDisplayMode(1);
    return list;
}

HolidayListPtr HolidayListDAO::createInventoryList() {
    // Fetched before createList, so that an empty inventory leaves no unused list behind in the
    // context.
    std::vector<EntryPtr> entries = EntryDAO::fetchVisibleEntries();
    if (entries.empty()) return nullptr;
    HolidayListPtr list = createList();
    if (!list) return nullptr;
    list->setName(std::string(kInventoryListName));
    // Only ever written to an archive: no query of saved lists may see it.
    list->setShouldBeSaved(false);
    list->addSelectedEntries(entries);
    return list;
}

void HolidayListDAO::deleteList(const plat::store::ObjectPtr& object) {
    // Null and objects of other types both end up null here and are ignored.
    auto list = std::dynamic_pointer_cast<HolidayList>(object);
    if (!list) return;
    // Done while the list still exists, because the reminder's identifier is read from its uuid.
    removePendingReminder(*list);
    if (ContextPtr context = list->context()) context->deleteObject(list);
}

void HolidayListDAO::discardList(const HolidayListPtr& list) {
    if (!list) return;
    list->setShouldBeSaved(false);
    // The cleared flag is saved before the reminder is withdrawn and the widget is told.
    KITCoreDataHelper::shared().saveDefaultContextToPersistentStoreAndWait();
    removePendingReminder(*list);
    KITWormholeManager::shared()->sendMostCurrentPacklistDates();
}

HolidayListPtr HolidayListDAO::findListByObjectURI(std::string_view uri) {
    ContextPtr context = kit_dao::contextOrDefault(nullptr);
    // The entity name is checked because a URI can name an object of another type; that check is
    // what makes the static cast below valid.
    if (std::optional<plat::store::ObjectID> id = context->objectIDForURI(uri);
        id && id->entityName == HolidayList::kEntityName) {
        std::string error;
        if (auto object = context->existingObject(*id, &error)) return std::static_pointer_cast<HolidayList>(object);
        APPLOG_ERROR("error: {}", error);
    }
    // Reached after a failed look-up as well as for a URI that gives no list id; it compares the
    // URI text of one saved list after another.
    for (HolidayListPtr& list : fetchAllLists(context)) {
        if (list->uriRepresentation() == uri) return std::move(list);
    }
    return nullptr;
}

std::vector<HolidayListPtr> HolidayListDAO::findListByName(const std::optional<std::string>& name, ContextPtr context) {
    if (!name) return {};
    context = kit_dao::contextOrDefault(std::move(context));
    FetchRequest request(HolidayList::kEntityName);
    // The flag test keeps discarded lists and the transient inventory list out, even when their
    // name matches.
    request.predicate = Key("shouldBeSaved") == 1 && Key("name").equalsIgnoringCaseAndDiacritics(*name);
    std::string error;
    auto lists = context->fetchAs<HolidayList>(request, &error);
    if (!error.empty()) {
        kit_dao::printResultError(error);
        return {};
    }
    return lists;
}

HolidayListPtr HolidayListDAO::findListByUuid(const std::optional<std::string>& uuid, ContextPtr context) {
    if (!uuid) return nullptr;
    context = kit_dao::contextOrDefault(std::move(context));
    FetchRequest request(HolidayList::kEntityName);
    request.predicate = Key("shouldBeSaved") == 1 && Key("uuid").equalsIgnoringCaseAndDiacritics(*uuid);
    // No sort order is set, so if several lists share the uuid, the store decides which one comes
    // back.
    request.fetchLimit = 1;
    std::string error;
    auto lists = context->fetchAs<HolidayList>(request, &error);
    if (!error.empty()) {
        kit_dao::printResultError(error);
        return nullptr;
    }
    return lists.empty() ? nullptr : lists.front();
}
