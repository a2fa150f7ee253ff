#pragma once
// A received list as another device writes it: one amount row per item record, each row's amount the
// index of its record, so the tests can tell which item each record was read into. The list-archive
// benchmark writes its archives with these records too.
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/coding/coding.h"
#include "platform/coding/encoder.h"

namespace received_list {

struct AmountRecord : plat::coding::Codable {
    std::int64_t index;
    const plat::coding::Codable* item;
    AmountRecord(std::int64_t i, const plat::coding::Codable* r) : index(i), item(r) {}
    const plat::coding::ArchiveClass& archiveClass() const override {
        static const plat::coding::ArchiveClass cls =
            plat::coding::ArchiveClass::make("EntryAmount", {"NSManagedObject"});
        return cls;
    }
    void encodeWithCoder(plat::coding::Encoder& c) const override {
        c.encodeInt("amountKey", index);
        c.encodeInt("amountPackedKey", 0);
        c.encodeObject("entryKey", item);
    }
};

struct ListRecord : plat::coding::Codable {
    std::vector<const plat::coding::Codable*> rows;
    std::vector<const plat::coding::Codable*> items;  // the planned items; not written when empty
    const plat::coding::ArchiveClass& archiveClass() const override {
        static const plat::coding::ArchiveClass cls =
            plat::coding::ArchiveClass::make("HolidayList", {"NSManagedObject"});
        return cls;
    }
    void encodeWithCoder(plat::coding::Encoder& c) const override {
        c.encodeString("nameKey", std::string_view("Received"));
        if (!items.empty()) c.encodeSet("selectedEntriesKey", items);
        c.encodeSet("entryAmountsKey", rows);
    }
};

// The archive of a list "Received" holding `items` in their order.
template <class Item>
plat::coding::Bytes archiveOf(const std::vector<Item>& items) {
    std::vector<AmountRecord> rows;
    rows.reserve(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) rows.emplace_back(static_cast<std::int64_t>(i), &items[i]);
    ListRecord list;
    for (const auto& row : rows) list.rows.push_back(&row);
    plat::coding::Encoder coder;
    coder.encodeObject("list", &list);
    return coder.encodedData();
}

}  // namespace received_list
