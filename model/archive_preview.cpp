// What a list archive says of its list, read without the store: the backup restore screen shows the
// lists of a folder before the user picks one, and picking nothing must leave the inventory untouched.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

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
    if (!c.decodeString("localizedNameKey")) return nullptr;
    auto item = std::make_shared<PreviewItem>();
    item->hidden = c.decodeBool("hiddenKey").value_or(false);
    return item;
}

ObjectPtr readPreviewAmount(Decoder& c) {
    auto row = std::make_shared<PreviewAmount>();
    row->amount = c.decodeInteger("amountKey").value_or(0);
    row->amountPacked = c.decodeInteger("amountPackedKey").value_or(0);
    row->item = std::dynamic_pointer_cast<PreviewItem>(
        c.decodeObjectOfClasses("entryKey", {KITArchiveCoding::kEntryClassName}));
    // A row without item is left out of the list, as the importer leaves it out.
    if (!row->item) return nullptr;
    return row;
}

std::vector<std::shared_ptr<PreviewItem>> itemsUnder(Decoder& c, std::string_view key) {
    std::vector<std::shared_ptr<PreviewItem>> items;
    if (auto decoded = c.decodeSetOfObjects(key, {KITArchiveCoding::kEntryClassName}))
        for (const auto& object : *decoded)
            if (auto item = std::dynamic_pointer_cast<PreviewItem>(object)) items.push_back(item);
    return items;
}

ObjectPtr readPreviewList(Decoder& c) {
    auto list = std::make_shared<PreviewList>();
    KITJsonPackList& p = list->preview;
    p.name = c.decodeString("nameKey");
    p.iconName = c.decodeString("iconNameKey");
    p.creationDate = c.decodeDate("creationDateKey");
    p.lastEditDate = c.decodeDate("lastEditDateKey");
    p.startDate = c.decodeDate("startDateKey");
    p.endDate = c.decodeDate("endDateKey");

    const std::vector<std::shared_ptr<PreviewItem>> planned = itemsUnder(c, "selectedEntriesKey");
    const std::vector<std::shared_ptr<PreviewItem>> packed = itemsUnder(c, "packedEntriesKey");
    std::vector<std::shared_ptr<PreviewAmount>> rows;
    if (auto decoded = c.decodeSetOfObjects("entryAmountsKey", {KITArchiveCoding::kEntryAmountClassName}))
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
    classes.add(KITArchiveCoding::kStorageLocationClassName, [](Decoder&) -> ObjectPtr { return nullptr; });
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
    contents.count = decoder.decodeInteger("listsCount");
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
    classes.add(kStorageLocationClassName, [](Decoder&) -> ObjectPtr { return nullptr; });
    Decoder decoder(bytes, std::move(classes), limits());
    auto list = std::dynamic_pointer_cast<PreviewList>(decoder.decodeObjectOfClasses("list", {kListClassName}));
    if (!decoder.ok() || !list) return std::nullopt;
    decoder.finishDecoding();
    return list->preview;
}
