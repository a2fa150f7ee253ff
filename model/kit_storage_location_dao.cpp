/*
 * Finds, creates and deletes storage locations in a store context. Lookups ask for shouldBeSaved
 * 1, and the two list fetches share one helper that creates the default location when nothing is
 * found, so reading a list can insert an object. Creation runs in layers: the default location is
 * made by the named creation, which picks the numbers and passes them to the numbered one.
 * Deletion goes through a helper that also handles the categories left empty.
 */
#include "model/kit_storage_location_dao.h"

#include "foundation/localization.h"
#include "model/category_dao.h"
#include "model/core_data_helper.h"
#include "model/dao_support.h"
#include "platform/runtime/log.h"
#include "platform/store/predicate.h"

namespace {

using kit_dao::contextOrDefault;
using plat::store::ContextPtr;
using plat::store::FetchRequest;
using plat::store::Key;
using plat::store::SortDescriptor;

}  // namespace

KITStorageLocationPtr KITStorageLocationDAO::fetchDefaultStorageLocation(ContextPtr context) {
    context = contextOrDefault(std::move(context));
    FetchRequest request(KITStorageLocation::kEntityName);
    request.predicate = Key("shouldBeSaved") == 1 && Key("defaultStorageLocation") == 1;
    request.fetchLimit = 1;
    std::string error;
    auto found = context->fetchAs<KITStorageLocation>(request, &error);
    // A failed fetch and a fetch without a match both end in null; the error text is what tells
    // them apart here.
    if (!error.empty()) {
        kit_dao::printResultError(error);
        return nullptr;
    }
    return found.empty() ? nullptr : found.front();
}

std::int64_t KITStorageLocationDAO::highestValue(std::string_view key, ContextPtr context) {
    return kit_dao::highestValue(KITStorageLocation::kEntityName, key, contextOrDefault(std::move(context)));
}

KITStorageLocationPtr KITStorageLocationDAO::createStorageLocation(const std::string& name, ContextPtr context) {
    if (name.empty()) {
        APPLOG_WARN("a storage location needs a name, none created");
        return nullptr;
    }
    // Resolved once and passed on by copy, so both number lookups and the insert work in the same
    // context.
    context = contextOrDefault(std::move(context));
    // Taken before the insert; the new location holds no number yet, so the highest is the same.
    const std::int64_t intID = kit_dao::nextNumber(highestValue("intID", context));
    // Looked up apart from intID because the two drift apart: a move in the user's order rewrites
    // the sort orders to 0, 1, 2, ... and leaves intID alone. With highest values 7 and 2, each
    // continues from its own.
    const std::int64_t sortOrder = kit_dao::nextNumber(highestValue("sortOrder", context));
    return createNumberedStorageLocation(name, intID, sortOrder, context);
}

KITStorageLocationPtr KITStorageLocationDAO::createNumberedStorageLocation(const std::string& name, std::int64_t intID,
                                                                           std::int64_t sortOrder, ContextPtr context) {
    // Checked here too, since callers that count the numbers themselves do not pass through
    // createStorageLocation.
    if (name.empty()) {
        APPLOG_WARN("a storage location needs a name, none created");
        return nullptr;
    }
    context = contextOrDefault(std::move(context));
    auto location = context->insert<KITStorageLocation>();
    if (!location) return nullptr;
    // Asked before the name is set, so the new location gets a new UUID.
    location->setUuid(location->stableIdentifier());
    location->setName(name);
    // The model gives locations no default for this flag, and the fetches here ask for 1, so a
    // location without it would not be listed.
    location->setShouldBeSaved(true);
    location->setIntID(intID);
    location->setSortOrder(sortOrder);
    return location;
}

KITStorageLocationPtr KITStorageLocationDAO::createDefaultStorageLocation(ContextPtr context) {
    auto location = createStorageLocation(localizedString(kDefaultStorageLocationNameKey), std::move(context));
    if (!location) return nullptr;
    // Must come before the identifier is asked for again: without the flag it would be built from
    // the localized name and differ between languages.
    location->setDefaultStorageLocation(true);
    // stableIdentifier returns a uuid that is already set, here the one from
    // createNumberedStorageLocation, so it has to be cleared first.
    location->setUuid(std::nullopt);
    location->setUuid(location->stableIdentifier());
    return location;
}

namespace {

// Creates only after a fetch that succeeded and found nothing. The new location stays pending in
// the context until the caller saves.
std::vector<KITStorageLocationPtr> savedLocationsOrDefault(std::vector<SortDescriptor> sorts, ContextPtr context) {
    context = contextOrDefault(std::move(context));
    FetchRequest request(KITStorageLocation::kEntityName);
    request.predicate = Key("shouldBeSaved") == 1;
    request.sortDescriptors = std::move(sorts);
    std::string error;
    auto found = context->fetchAs<KITStorageLocation>(request, &error);
    if (!error.empty()) {
        // Not knowing what is there, a new default location could be a second one.
        kit_dao::printSomethingWentWrong();
        return {};
    }
    if (!found.empty()) return found;
    if (auto location = KITStorageLocationDAO::createDefaultStorageLocation(context)) return {location};
    return {};
}

}  // namespace

std::vector<KITStorageLocationPtr> KITStorageLocationDAO::fetchStorageLocations(ContextPtr context) {
    // The name settles equal sort orders, so locations sharing a number still come in a steady
    // order.
    return savedLocationsOrDefault({SortDescriptor::by("sortOrder"), SortDescriptor::caseInsensitiveBy("name")},
                                   std::move(context));
}

std::vector<KITStorageLocationPtr> KITStorageLocationDAO::fetchStorageLocationsByName(ContextPtr context) {
    return savedLocationsOrDefault({SortDescriptor::caseInsensitiveBy("name")}, std::move(context));
}

KITStorageLocationPtr KITStorageLocationDAO::findStorageLocationByName(const std::optional<std::string>& name,
                                                                       ContextPtr context) {
    // Only an absent name stops here; an empty one is still searched for.
    if (!name) return nullptr;
    context = contextOrDefault(std::move(context));
    FetchRequest request(KITStorageLocation::kEntityName);
    // "KUCHE" finds a location named "Küche".
    request.predicate = Key("shouldBeSaved") == 1 && Key("name").equalsIgnoringCaseAndDiacritics(*name);
    request.fetchLimit = 1;
    std::string error;
    auto found = context->fetchAs<KITStorageLocation>(request, &error);
    if (!error.empty()) {
        kit_dao::printResultError(error);
        return nullptr;
    }
    return found.empty() ? nullptr : found.front();
}

void KITStorageLocationDAO::deleteStorageLocation(const plat::store::ObjectPtr& object, ContextPtr context) {
    // Null fails the cast as well, so it is ignored like an object of another entity.
    if (!std::dynamic_pointer_cast<KITStorageLocation>(object)) return;
    // The first relationship name is the item's link to this group, the second its link to the
    // other kind; the function deletes a group of that other kind once its items are gone.
    kit_dao::deleteGroupWithEntries(object, "storageLocation", "category", &CategoryDAO::deleteCategory,
                                    contextOrDefault(std::move(context)));
}

std::vector<KITStorageLocationPtr> KITStorageLocationDAO::fetchUnusedStorageLocations(std::int64_t itemCount) {
    std::vector<KITStorageLocationPtr> out;
    // The static cast holds because the model's factory for this entity makes KITStorageLocation
    // objects.
    for (auto& group : kit_dao::groupsHoldingExactly(KITStorageLocation::kEntityName, "storageLocation", itemCount))
        out.push_back(std::static_pointer_cast<KITStorageLocation>(std::move(group)));
    return out;
}

void KITStorageLocationDAO::deleteUnusedStorageLocations() {
    // fetchUnusedStorageLocations looks in the default context, so the deletion has to use the
    // same one.
    ContextPtr context = contextOrDefault(nullptr);
    // The whole list is fetched before the first deletion, so the loop does not walk a collection
    // it is changing.
    for (const KITStorageLocationPtr& location : fetchUnusedStorageLocations(0))
        deleteStorageLocation(location, context);
}
