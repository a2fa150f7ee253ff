// Stable identifiers: the uuid of an object, else a text made from its names or dates that is the
// same on every device, else a new UUID.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "model/entry.h"
#include "model/entry_amount.h"
#include "model/holiday_list.h"
#include "model/kit_category.h"
#include "model/kit_storage_location.h"
#include "model/kit_storage_location_dao.h"
#include "model/timestamp_date_formatter.h"
#include "platform/runtime/log.h"
#include "platform/runtime/uuid.h"
#include "platform/store/context.h"
#include "platform/store/predicate.h"

namespace {

// Has to match the literal that KITCategory::stableIdentifier writes: Entry::stableIdentifier cuts
// this prefix off, and a mismatch would turn derived item identifiers into new UUIDs.
constexpr std::string_view kCategoryPrefix = "cat-";

// An empty string counts as absent, so a blank uuid or name is not taken for an identity.
bool hasValue(const std::optional<std::string>& s) { return s && !s->empty(); }

std::string newUUID() { return plat::rt::makeUUIDString(); }

// A derived identifier is only used while no other object of the entity carries it: two objects
// sharing a uuid would be taken for one by the synchronisation. When the store cannot tell, a new
// UUID is the safe answer.
std::string unlessTaken(const plat::store::ManagedObject& object, std::string candidate) {
    plat::store::ContextPtr context = object.context();
    if (!context) return newUUID();
    plat::store::FetchRequest request(object.entityName());
    request.predicate = plat::store::Key("uuid") == candidate;
    std::string error;
    // Callers come here only when the object's own uuid is absent or empty, so a holder counted
    // here is another object.
    std::size_t holders = context->count(request, &error);
    if (!error.empty()) {
        APPLOG_ERROR("error fetching the results: {}", error);
        return newUUID();
    }
    return holders == 0 ? candidate : newUUID();
}

// An empty text means the date could not be written; callers then give up on a derived identifier.
std::string timestamp(const plat::store::Date& date) {
    double seconds = std::chrono::duration<double>(date.time_since_epoch()).count();
    return HolidayList::stableIdentifierDateFormatter().string(seconds);
}

}  // namespace

const plat::text::DateFormatter& HolidayList::stableIdentifierDateFormatter() {
    static const plat::text::DateFormatter formatter = makeTimestampDateFormatter();
    return formatter;
}

// Both dates give "list-<created>-<edited>", a creation date alone "list-<created>". As long as no
// uuid is stored, a changed edit date changes the answer; fillMissingUuid fixes it on the object.
std::string HolidayList::stableIdentifier() const {
    if (auto id = uuid(); hasValue(id)) return *id;
    std::optional<Date> created = creationDate();
    if (!created) return newUUID();
    std::string candidate;
    if (std::optional<Date> edited = lastEditDate()) {
        std::string a = timestamp(*created), b = timestamp(*edited);
        if (a.empty() || b.empty()) return newUUID();
        candidate = fmt::format("list-{}-{}", a, b);
    } else {
        std::string a = timestamp(*created);
        if (a.empty()) return newUUID();
        candidate = fmt::format("list-{}", a);
    }
    return unlessTaken(*this, std::move(candidate));
}

void HolidayList::fillMissingUuid() {
    if (hasValue(uuid())) return;
    setUuid(stableIdentifier());
}

// Built on the category's identifier: category "cat-Kleidung" and name "Socken" give
// "item-Socken-Kleidung". A category whose uuid lacks the prefix yields no part, and the item gets
// a new UUID.
std::string Entry::stableIdentifier() const {
    if (auto id = uuid(); hasValue(id)) return *id;
    std::string categoryPart;
    if (std::shared_ptr<KITCategory> c = category()) {
        std::string categoryId = c->stableIdentifier();
        // The size test rejects a bare "cat-", so the part cut off here is not empty.
        if (categoryId.size() > kCategoryPrefix.size() && categoryId.starts_with(kCategoryPrefix))
            categoryPart = categoryId.substr(kCategoryPrefix.size());
    }
    std::optional<std::string> name = germanName();
    if (!hasValue(name)) name = fallbackName();
    if (categoryPart.empty() || !hasValue(name)) return newUUID();
    return unlessTaken(*this, fmt::format("item-{}-{}", *name, categoryPart));
}

// The list must already have a stored uuid, as its derived one is not asked for here; without it
// the row gets a new UUID. Item "item-Socken-Kleidung" and list uuid "L1" give
// "amount-item-Socken-Kleidung-L1".
std::string EntryAmount::stableIdentifier() const {
    if (auto id = uuid(); hasValue(id)) return *id;
    std::shared_ptr<Entry> item = entry();
    std::shared_ptr<HolidayList> list = packList();
    std::optional<std::string> listId = list ? list->uuid() : std::nullopt;
    if (!item || !hasValue(listId)) return newUUID();
    std::string itemId = item->stableIdentifier();
    if (itemId.empty()) return newUUID();
    return unlessTaken(*this, fmt::format("amount-{}-{}", itemId, *listId));
}

// Prefers the German name because it does not depend on the device's language; the fallback name
// counts only when that one is absent or empty.
std::string KITCategory::stableIdentifier() const {
    if (auto id = uuid(); hasValue(id)) return *id;
    std::optional<std::string> name = germanName();
    if (!hasValue(name)) name = fallbackName();
    if (!hasValue(name)) return newUUID();
    return unlessTaken(*this, fmt::format("cat-{}", *name));
}

// Unlike categories and items, a location has a single name to derive from; without it the answer
// is a new UUID on each call until one is stored.
std::string KITStorageLocation::stableIdentifier() const {
    if (auto id = uuid(); hasValue(id)) return *id;
    std::optional<std::string> locationName = name();
    if (!hasValue(locationName)) return newUUID();
    // The key itself, not its translation: the default location is one object on every device.
    std::string part = defaultStorageLocation().value_or(false) ? kDefaultStorageLocationNameKey : *locationName;
    return unlessTaken(*this, fmt::format("storage-{}", part));
}
