/*
 * Declares the schema of the store: five entities with their attributes, defaults, relationships
 * and delete rules, each with a factory for its C++ class. The order of the declarations is tied
 * to the enums in those classes and checked one by one, so a mismatch ends the program at startup
 * of the model instead of mixing up values. Once everything is declared, the name attributes are
 * marked and the model is finished. It is built on first use and then shared as a constant.
 */
#include "model/kitbag_model.h"

#include <cstdlib>
#include <string>

#include "model/entry.h"
#include "model/entry_amount.h"
#include "model/holiday_list.h"
#include "model/kit_category.h"
#include "model/kit_storage_location.h"
#include "model/list_icons.h"
#include "platform/runtime/log.h"
#include "platform/store/model.h"

namespace {

using plat::store::AttributeType;
using plat::store::DeleteRule;
using plat::store::EntityDescription;
using plat::store::Model;

// Raise with every added attribute; the store adds the columns on open.
constexpr int kKitbagSchemaVersion = 1;

// The typed accessors address attributes by index: declaration order must match their enums.
void expectIndex(int got, int want, const char* what) {
    // In a category, uuid is 3 and intID is 4. Were intID declared first, it would get 3 where 4
    // is wanted, and the program would stop there rather than let uuid() read the wrong attribute.
    if (got != want) {
        APPLOG_ERROR("Kitbag model: {} declared at {}, expected {}", what, got, want);
        std::abort();
    }
}

void attr(EntityDescription& e, int index, const char* name, AttributeType type, plat::store::Value def = {}) {
    // Queries such as Key("shouldBeSaved") go by the name, the accessors by the index. Renaming an
    // attribute here passes the index check but leaves those queries asking for the old name.
    expectIndex(e.addAttribute(name, type, std::move(def)), index, name);
}

// Relationships are numbered from 0 separately from attributes, as the classes' second enums
// expect. Each link is declared on both sides, and `inverse` names the one pointing back:
// "entries" of a category and "category" of an item. Under the default rule, deleting one side
// only clears the link on the other.
void rel(EntityDescription& e, int index, const char* name, const char* destination, bool toMany, const char* inverse,
         DeleteRule rule = DeleteRule::Nullify) {
    expectIndex(e.addRelationship(name, destination, toMany, inverse, rule), index, name);
}

std::shared_ptr<const Model> build() {
    auto m = std::make_shared<Model>("Kitbag", kKitbagSchemaVersion);
    const auto T = AttributeType::Text, I = AttributeType::Integer, R = AttributeType::Real, B = AttributeType::Boolean,
               D = AttributeType::Date, Y = AttributeType::Bytes;

    // This reference and those of the other entities are used again at the end for markNamed, so
    // entities added earlier must stay where they are while later ones are added.
    auto& list = m->addEntity(HolidayList::kEntityName, [] { return std::make_shared<HolidayList>(); });
    attr(list, HolidayList::kName, "name", T);
    // A new list carries the default icon, so that one left untouched counts as empty and is cleaned up.
    attr(list, HolidayList::kIconName, "iconName", T, std::string(KITListIcons::kDefaultIconName));
    attr(list, HolidayList::kFreeText, "freeText", T);
    attr(list, HolidayList::kUuid, "uuid", T);
    attr(list, HolidayList::kCreationDate, "creationDate", D);
    attr(list, HolidayList::kLastEditDate, "lastEditDate", D);
    attr(list, HolidayList::kStartDate, "startDate", D);
    attr(list, HolidayList::kEndDate, "endDate", D);
    attr(list, HolidayList::kNotificationDate, "notificationDate", D);
    // A new list starts with false and has to be marked for saving, while new items and categories
    // start with true.
    attr(list, HolidayList::kShouldBeSaved, "shouldBeSaved", B, false);
    // Lists store their sort order as Real; items, categories and locations store theirs as
    // Integer.
    attr(list, HolidayList::kSortOrder, "sortOrder", R);
    attr(list, HolidayList::kLastDisplayMode, "lastDisplayMode", I);
    // Selected and packed are two independent links to the same entity, so each needs its own
    // inverse. An item can be selected in many lists and packed in only some of them.
    rel(list, HolidayList::kSelectedEntries, "selectedEntries", Entry::kEntityName, true, "selectedInHolidayList");
    rel(list, HolidayList::kPackedEntries, "packedEntries", Entry::kEntityName, true, "packedInHolidayList");
    // An amount belongs to one item in one list, so it is deleted with the list. Selected items
    // and categories merely lose their link to it.
    rel(list, HolidayList::kEntryAmounts, "entryAmounts", EntryAmount::kEntityName, true, "packList",
        DeleteRule::Cascade);
    rel(list, HolidayList::kSelectedCategories, "selectedCategories", KITCategory::kEntityName, true,
        "selectedInHolidayLists");

    auto& entry = m->addEntity(Entry::kEntityName, [] { return std::make_shared<Entry>(); });
    attr(entry, Entry::kGermanName, "germanName", T);
    attr(entry, Entry::kEnglishName, "englishName", T);
    attr(entry, Entry::kTurkishName, "turkishName", T);
    attr(entry, Entry::kNotes, "notes", T);
    attr(entry, Entry::kWeight, "weight", R);
    attr(entry, Entry::kImageData, "imageData", Y);
    attr(entry, Entry::kUuid, "uuid", T);
    attr(entry, Entry::kIntID, "intID", I);
    attr(entry, Entry::kSortOrder, "sortOrder", I);
    attr(entry, Entry::kShipped, "shipped", B);
    // Starts as true, so an item created without touching the flag already matches queries for
    // saved items.
    attr(entry, Entry::kShouldBeSaved, "shouldBeSaved", B, true);
    attr(entry, Entry::kHidden, "hidden", B, false);
    attr(entry, Entry::kEdited, "edited", B);
    attr(entry, Entry::kReported, "reported", B);
    // An item has at most one category and one storage location. Neither link cascades from the
    // group's side, so deleting a group in the store does not delete its items;
    // KITStorageLocationDAO::deleteStorageLocation does that explicitly.
    rel(entry, Entry::kCategory, "category", KITCategory::kEntityName, false, "entries");
    rel(entry, Entry::kStorageLocation, "storageLocation", KITStorageLocation::kEntityName, false, "entries");
    // The same rule as on the list's side: whichever of the two is deleted first takes the amount
    // along, and none is left pointing at only one of them.
    rel(entry, Entry::kEntryAmounts, "entryAmounts", EntryAmount::kEntityName, true, "entry", DeleteRule::Cascade);
    rel(entry, Entry::kSelectedInHolidayList, "selectedInHolidayList", HolidayList::kEntityName, true,
        "selectedEntries");
    rel(entry, Entry::kPackedInHolidayList, "packedInHolidayList", HolidayList::kEntityName, true, "packedEntries");

    auto& amount = m->addEntity(EntryAmount::kEntityName, [] { return std::make_shared<EntryAmount>(); });
    attr(amount, EntryAmount::kAmount, "amount", I);
    attr(amount, EntryAmount::kAmountPacked, "amountPacked", I);
    attr(amount, EntryAmount::kUuid, "uuid", T);
    // Nullify on this side, so deleting an amount leaves its item and its list in place.
    rel(amount, EntryAmount::kEntry, "entry", Entry::kEntityName, false, "entryAmounts");
    rel(amount, EntryAmount::kPackList, "packList", HolidayList::kEntityName, false, "entryAmounts");

    auto& category = m->addEntity(KITCategory::kEntityName, [] { return std::make_shared<KITCategory>(); });
    attr(category, KITCategory::kGermanName, "germanName", T);
    attr(category, KITCategory::kEnglishName, "englishName", T);
    attr(category, KITCategory::kTurkishName, "turkishName", T);
    attr(category, KITCategory::kUuid, "uuid", T);
    attr(category, KITCategory::kIntID, "intID", I);
    attr(category, KITCategory::kSortOrder, "sortOrder", I);
    attr(category, KITCategory::kShipped, "shipped", B);
    attr(category, KITCategory::kShouldBeSaved, "shouldBeSaved", B, true);
    // An explicit false, though readers treat an absent flag as visible too.
    attr(category, KITCategory::kHidden, "hidden", B, false);
    attr(category, KITCategory::kEdited, "edited", B);
    attr(category, KITCategory::kReported, "reported", B);
    attr(category, KITCategory::kDuplicated, "duplicated", B);
    rel(category, KITCategory::kEntries, "entries", Entry::kEntityName, true, "category");
    rel(category, KITCategory::kSelectedInHolidayLists, "selectedInHolidayLists", HolidayList::kEntityName, true,
        "selectedCategories");

    auto& location =
        m->addEntity(KITStorageLocation::kEntityName, [] { return std::make_shared<KITStorageLocation>(); });
    attr(location, KITStorageLocation::kName, "name", T);
    attr(location, KITStorageLocation::kUuid, "uuid", T);
    attr(location, KITStorageLocation::kIntID, "intID", I);
    attr(location, KITStorageLocation::kSortOrder, "sortOrder", I);
    // No default here, unlike items and categories: createNumberedStorageLocation sets the flag
    // itself.
    attr(location, KITStorageLocation::kShouldBeSaved, "shouldBeSaved", B);
    attr(location, KITStorageLocation::kDuplicated, "duplicated", B);
    attr(location, KITStorageLocation::kDefaultStorageLocation, "defaultStorageLocation", B);
    rel(location, KITStorageLocation::kEntries, "entries", Entry::kEntityName, true, "storageLocation");

    // The names the lists sort and search by.
    for (int a : {HolidayList::kName}) list.markNamed(a);
    for (int a : {Entry::kGermanName, Entry::kEnglishName, Entry::kTurkishName}) entry.markNamed(a);
    // Any of the three can be the display name, depending on the content language and on which
    // names are filled, so all of them are marked.
    for (int a : {KITCategory::kGermanName, KITCategory::kEnglishName, KITCategory::kTurkishName})
        category.markNamed(a);
    for (int a : {KITStorageLocation::kName}) location.markNamed(a);

    std::string error;
    // Has to come after all declarations: relationships name their destination and inverse as
    // text, and the list's refer to items before that entity is added.
    if (!m->finish(&error)) {
        APPLOG_ERROR("Kitbag model: {}", error);
        // A failure ends the program, so callers of loadKitbagModel never receive a half-declared
        // model or null.
        std::abort();
    }
    return m;
}

}  // namespace

std::shared_ptr<const Model> loadKitbagModel() {
    // A local static is initialized once even when several threads arrive together; later calls
    // return the same instance.
    static const std::shared_ptr<const Model> model = build();
    return model;
}
