// The keyed-archive reader on its own, without a store: one record class that reads every kind of
// value (texts, numbers, dates, data, nested records, sets, arrays, any value tree), opened once
// with records that refer back read as absent and once with such archives refused.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "platform/coding/decoder.h"

namespace {

using namespace plat::coding;

struct Record : Codable {
    static const ArchiveClass& cls() {
        static const ArchiveClass c = ArchiveClass::make("Record", {"Base"});
        return c;
    }
    const ArchiveClass& archiveClass() const override { return cls(); }
    void encodeWithCoder(Encoder&) const override {}
};

void touch(const ArchiveValue& v, unsigned depth = 0) {
    if (depth > 64) return;
    if (const auto* items = v.items())
        for (const auto& item : *items) touch(item, depth + 1);
    if (const auto* entries = v.entries())
        for (const auto& [key, value] : *entries) touch(key, depth + 1), touch(value, depth + 1);
    if (const auto* n = v.number()) {
        std::int64_t i = 0;
        n->toInt64(&i);
        (void)n->toBool();
    }
    if (const auto* d = v.date()) (void)secondsSinceReferenceDate(*d);
}

ObjectPtr decodeRecord(Decoder& d) {
    (void)d.containsValueForKey("name");
    (void)d.decodeString("name");
    (void)d.decodeInteger("count");
    (void)d.decodeDouble("weight");
    (void)d.decodeBool("flag");
    (void)d.decodeDate("date");
    (void)d.decodeData("data");
    (void)d.decodeObject("child");
    (void)d.decodeObjectOfClasses("typed", {"Base"});
    (void)d.decodeSetOfObjects("set", {"Record"});
    (void)d.decodeArrayOfObjects("array", {"Record"});
    touch(d.decodeValue("value"));
    return std::make_shared<Record>();
}

void read(std::span<const std::uint8_t> bytes, bool refuseCycles) {
    ClassRegistry classes;
    classes.add("Record", decodeRecord);
    Limits limits;
    limits.refuseCycles = refuseCycles;
    Decoder decoder(bytes, classes, limits);
    decoder.setClass("Record", "Other");
    (void)decoder.decodeObject("root");
    (void)decoder.decodeArrayOfObjects("list", {"Record"});
    touch(decoder.decodeValue("value"));
    decoder.finishDecoding();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::span<const std::uint8_t> bytes(data, size);
    read(bytes, false);
    read(bytes, true);
    return 0;
}
