#pragma once
// Writing lists, items, amount rows, categories and storage locations as keyed-archive records.
//
// One KITEntityArchiver per archive, alive as long as its encoder.
//
//   plat::coding::Encoder coder;
//   KITEntityArchiver archiver(coder);
//   archiver.encodeObject("list", list);
//   Bytes bytes = coder.encodedData();
#include <memory>
#include <string_view>

#include "model/entry.h"
#include "model/entry_amount.h"
#include "model/holiday_list.h"
#include "model/kit_category.h"
#include "model/kit_storage_location.h"
#include "platform/coding/coding.h"
#include "platform/coding/encoder.h"

// Writes entities into one keyed archive under their class names "HolidayList", "Entry",
// "EntryAmount", "KITCategory" and "KITStorageLocation". Each entity gets one record per archive,
// however often it is met: an item that is planned, packed and counted in an amount row, or that
// belongs to several lists, is one record referred to from every place.
class KITEntityArchiver {
public:
    explicit KITEntityArchiver(plat::coding::Encoder& coder);
    ~KITEntityArchiver();
    KITEntityArchiver(const KITEntityArchiver&) = delete;
    KITEntityArchiver& operator=(const KITEntityArchiver&) = delete;

    // encodeObject:forKey: of one of the five entities; none writes the null reference. False (and
    // nothing written) for an object of another entity.
    bool encodeObject(std::string_view key, const plat::store::ObjectPtr& object);
    // The record that stands for the entity in this archive, for callers that build collections of
    // their own; none for none or another entity.
    const plat::coding::Codable* record(const plat::store::ObjectPtr& object);

    // The records themselves (encodeWithCoder: of each entity), written into the record the encoder
    // is positioned on; the objects they refer to go through this archiver.
    void encodeWithCoder(const HolidayList& list);
    void encodeWithCoder(const Entry& entry);
    void encodeWithCoder(const EntryAmount& amount);
    void encodeWithCoder(const KITCategory& category);
    void encodeWithCoder(const KITStorageLocation& location);

private:
    struct Impl;
    std::unique_ptr<Impl> d_;
};
