// What a list archive says of its list, read without the store: the backup restore screen shows the
// lists of a folder before the user picks one, and picking nothing must leave the inventory untouched.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model/archive_fields.h"
#include "model/archive_reader.h"
#include "model/list_file_metadata.h"
#include "platform/coding/decoder.h"

using plat::coding::ArchiveClass;
using plat::coding::Codable;
using plat::coding::Decoder;
using plat::coding::ObjectPtr;

namespace {

// Records as read; nothing in them refers to the store.
struct PreviewRecord : Codable {
    void encodeWithCoder(plat::coding::Encoder&) const override {}
};

struct PreviewItem : PreviewRecord {
    bool hidden = false;
    const ArchiveClass& archiveClass() const override {
        static const ArchiveClass cls = ArchiveClass::make(KITArchiveCoding::kEntryClassName);
        return cls;
    }
};

struct PreviewAmount : PreviewRecord {
    std::shared_ptr<PreviewItem> item;
    std::int64_t amount = 0;
    std::int64_t amountPacked = 0;
    const ArchiveClass& archiveClass() const override {
        static const ArchiveClass cls = ArchiveClass::make(KITArchiveCoding::kEntryAmountClassName);
        return cls;
    }
};

struct PreviewList : PreviewRecord {
    KITJsonPackList preview;
    const ArchiveClass& archiveClass() const override {
        static const ArchiveClass cls = ArchiveClass::make(KITArchiveCoding::kListClassName);
        return cls;
    }
};

std::int64_t saturatingAdd(std::int64_t a, std::int64_t b) {
    std::int64_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum)) return b > 0 ? INT64_MAX : INT64_MIN;
    return sum;
}

std::int64_t saturatingSubtract(std::int64_t a, std::int64_t b) {
    std::int64_t difference = 0;
    if (__builtin_sub_overflow(a, b, &difference)) return b < 0 ? INT64_MAX : INT64_MIN;
    return difference;
}

// An item record the importer would read into an item: it needs the display name.
ObjectPtr readPreviewItem(Decoder& c) {
    if (!KITArchiveFields::name(c, "localizedNameKey")) return nullptr;
    using F = KITArchiveFields;
    auto item = std::make_shared<PreviewItem>();
    item->hidden = F::flag(c, "hiddenKey").value_or(false);
    // The fields the importer takes are checked as it checks them, so the check refuses what it would.
    for (const char* key : {"shippedKey", "shouldBeSavedKey", "editedKey", "reportedKey", "categoryShippedKey"})
        (void)F::flag(c, key);
    for (const char* key : {"localizedNameNewKey", "categoryLocalizedNameKey", "storageLocationName"})
        (void)F::name(c, key);
    for (const char* key : {"intIDKey", "categorySortOrder", "categoryIntIDKey", "storageLocationSortOrder"})
        (void)F::number(c, key);
    (void)F::grams(c, "weightKey");
    (void)F::note(c, "notesKey");
    if (!c.ok()) return nullptr;
    return item;
}

// A storage location record says nothing of the list; its fields are checked as the importer
// checks them.
ObjectPtr checkLocation(Decoder& c) {
    using F = KITArchiveFields;
    (void)F::name(c, "name");
    for (const char* key : {"intID", "sortOrder"}) (void)F::number(c, key);
    for (const char* key : {"shouldBeSaved", "duplicated", "defaultStorageLocation"}) (void)F::flag(c, key);
    return nullptr;
}

ObjectPtr readPreviewAmount(Decoder& c) {
    auto row = std::make_shared<PreviewAmount>();
    row->amount = KITArchiveFields::pieces(c, "amountKey").value_or(0);
    row->amountPacked = KITArchiveFields::pieces(c, "amountPackedKey").value_or(0);
    row->item = std::dynamic_pointer_cast<PreviewItem>(
        c.decodeObjectOfClasses("entryKey", {KITArchiveCoding::kEntryClassName}));
    // A row without item is left out of the list, as the importer leaves it out.
    if (!row->item) return nullptr;
    return row;
}

// A set that holds something else than its records refuses the file, as the importer does.
std::optional<std::vector<ObjectPtr>> setUnder(Decoder& c, std::string_view key, std::string_view className) {
    auto decoded = c.decodeSetOfObjects(key, {className});
    if (!decoded && c.ok() && c.containsNonNullValueForKey(key))
        KITArchiveFields::refuse(c, key, "holds no set of records");
    return decoded;
}

std::vector<std::shared_ptr<PreviewItem>> itemsUnder(Decoder& c, std::string_view key) {
    std::vector<std::shared_ptr<PreviewItem>> items;
    if (auto decoded = setUnder(c, key, KITArchiveCoding::kEntryClassName))
        for (const auto& object : *decoded)
            if (auto item = std::dynamic_pointer_cast<PreviewItem>(object)) items.push_back(item);
    return items;
}

ObjectPtr readPreviewList(Decoder& c) {
    auto list = std::make_shared<PreviewList>();
    KITJsonPackList& p = list->preview;
    using F = KITArchiveFields;
    p.name = F::name(c, "nameKey");
    p.iconName = F::name(c, "iconNameKey");
    p.creationDate = F::date(c, "creationDateKey");
    p.lastEditDate = F::date(c, "lastEditDateKey");
    p.startDate = F::date(c, "startDateKey");
    p.endDate = F::date(c, "endDateKey");
    // The fields the importer takes are checked as it checks them, so the check refuses what it would.
    (void)F::flag(c, "shouldBeSavedKey");
    (void)F::note(c, "freeTextKey");
    (void)F::date(c, "notificationDateKey");
    (void)F::number(c, "lastDisplayMode");

    const std::vector<std::shared_ptr<PreviewItem>> planned = itemsUnder(c, "selectedEntriesKey");
    const std::vector<std::shared_ptr<PreviewItem>> packed = itemsUnder(c, "packedEntriesKey");
    std::vector<std::shared_ptr<PreviewAmount>> rows;
    if (auto decoded = setUnder(c, "entryAmountsKey", KITArchiveCoding::kEntryAmountClassName))
        for (const auto& object : *decoded)
            if (auto row = std::dynamic_pointer_cast<PreviewAmount>(object)) rows.push_back(row);

    // Counted as the list's file name counts them: every visible planned item once, by its first
    // amount row when it has one, else one piece (packed when the item is among the packed ones).
    std::int64_t all = 0, packedPieces = 0;
    for (const auto& item : planned) {
        if (item->hidden) continue;
        auto row = std::find_if(rows.begin(), rows.end(), [&item](const auto& r) { return r->item == item; });
        if (row != rows.end()) {
            all = saturatingAdd(all, (*row)->amount);
            packedPieces = saturatingAdd(packedPieces, (*row)->amountPacked);
        } else {
            all = saturatingAdd(all, 1);
            if (std::find(packed.begin(), packed.end(), item) != packed.end())
                packedPieces = saturatingAdd(packedPieces, 1);
        }
    }
    p.all = all;
    p.notYetPacked = saturatingSubtract(all, packedPieces);
    return list;
}

}  // namespace

namespace {

plat::coding::ClassRegistry previewClasses() {
    plat::coding::ClassRegistry classes;
    classes.add(KITArchiveCoding::kListClassName, &readPreviewList);
    classes.add(KITArchiveCoding::kEntryClassName, &readPreviewItem);
    classes.add(KITArchiveCoding::kEntryAmountClassName, &readPreviewAmount);
    // Accepted as the importer accepts them; they say nothing of the list.
    classes.add(KITArchiveCoding::kCategoryClassName, [](Decoder&) -> ObjectPtr { return nullptr; });
    classes.add(KITArchiveCoding::kStorageLocationClassName, &checkLocation);
    return classes;
}

}  // namespace

Decoder KITArchiveCoding::checkingReader(const Decoder& opened) {
    return Decoder::sharingArchive(opened, previewClasses());
}

KITArchiveCoding::ListsArchiveContents KITArchiveCoding::checkListsArchive(Decoder decoder) {
    ListsArchiveContents contents;
    auto damaged = [&contents](std::string why) {
        contents.damaged = true;
        contents.error = std::move(why);
        return contents;
    };
    if (!decoder.ok()) return damaged(decoder.error());
    contents.count = KITArchiveFields::integer(decoder, "listsCount", 0, KITArchiveFields::kMaxLists);
    if (!decoder.ok()) return damaged(decoder.error());
    for (std::size_t i = 0;; ++i) {
        const std::string key = "listsData_" + std::to_string(i);
        if (!decoder.containsValueForKey(key)) break;
        auto list = std::dynamic_pointer_cast<PreviewList>(decoder.decodeObjectOfClasses(key, {kListClassName}));
        if (!decoder.ok()) return damaged(decoder.error());
        if (!list) return damaged(key + " holds no list record");
        ++contents.lists;
    }
    if (contents.lists == 0 && decoder.containsValueForKey("listsData")) {
        auto array = decoder.decodeArrayOfObjects("listsData", {kListClassName});
        if (!decoder.ok()) return damaged(decoder.error());
        if (!array) return damaged("listsData holds no array of list records");
        contents.olderArray = true;
        contents.lists = array->size();
    }
    // The photos are read after the lists; an archive refused there is refused as a whole.
    (void)decoder.decodeValue("listsImages");
    if (!decoder.ok()) return damaged(decoder.error());
    decoder.finishDecoding();
    return contents;
}

std::optional<KITJsonPackList> KITArchiveCoding::previewList(std::span<const std::uint8_t> bytes) {
    plat::coding::ClassRegistry classes;
    classes.add(kListClassName, &readPreviewList);
    classes.add(kEntryClassName, &readPreviewItem);
    classes.add(kEntryAmountClassName, &readPreviewAmount);
    // Accepted as the importer accepts them; they say nothing of the list.
    classes.add(kCategoryClassName, [](Decoder&) -> ObjectPtr { return nullptr; });
    classes.add(kStorageLocationClassName, &checkLocation);
    Decoder decoder(bytes, std::move(classes), limits());
    auto list = std::dynamic_pointer_cast<PreviewList>(decoder.decodeObjectOfClasses("list", {kListClassName}));
    if (!decoder.ok() || !list) return std::nullopt;
    decoder.finishDecoding();
    return list->preview;
}

std::optional<std::string> KITArchiveCoding::archivedListName(const Decoder& opened) {
    // Only the list record's own name is read: its items and rows stay unread.
    plat::coding::ClassRegistry classes;
    classes.add(kListClassName, [](Decoder& c) -> ObjectPtr {
        auto list = std::make_shared<PreviewList>();
        list->preview.name = KITArchiveFields::name(c, "nameKey");
        return list;
    });
    for (const char* other : {kEntryClassName, kEntryAmountClassName, kCategoryClassName, kStorageLocationClassName})
        classes.add(other, [](Decoder&) -> ObjectPtr { return nullptr; });
    Decoder reader = Decoder::sharingArchive(opened, std::move(classes));
    auto list = std::dynamic_pointer_cast<PreviewList>(reader.decodeObjectOfClasses("list", {kListClassName}));
    if (!reader.ok() || !list) return std::nullopt;
    return list->preview.name;
}
