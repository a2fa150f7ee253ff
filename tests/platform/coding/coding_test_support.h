/*
 * Gives tests a round trip with different classes at each end, and two ways to make input without
 * the Encoder. Item, Amount and List write themselves under archived class names;
 * openWithSubstitutions() returns a Decoder that maps those names to ItemCodable, AmountCodable
 * and ListCodable, whose functions in registry() read the same keys back. Each of these functions
 * counts its runs in the caller's Counters, which must outlive the Decoder. RawArchive builds a
 * keyed archive from libplist nodes, and rawBplist() works one level lower, from the bytes of
 * single objects.
 */
#pragma once
// Record classes shaped like lists, items and amount rows, their decoding classes, and builders
// for archives that our encoder would never write.
#include <plist/plist.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/coding/decoder.h"
#include "platform/coding/encoder.h"

namespace coding_test {

using namespace plat::coding;

struct Item : Codable {
    std::optional<std::string> name;
    std::optional<double> weight;
    std::optional<bool> hidden;
    std::optional<std::int64_t> intID;
    std::optional<std::string> notes;

    // Made on first use and kept until the program ends, so archiveClass() can return a reference
    // to it. "Entry" must stay the name that openWithSubstitutions() maps to ItemCodable.
    static const ArchiveClass& cls() {
        static const ArchiveClass c = ArchiveClass::make("Entry", {"NSManagedObject"});
        return c;
    }
    const ArchiveClass& archiveClass() const override { return cls(); }
    // The keys must match those read in registry(); one changed here alone would not be found when
    // the item is decoded.
    void encodeWithCoder(Encoder& c) const override {
        c.encodeString("localizedNameKey", name);
        c.encodeNumber("weightKey", weight);
        c.encodeNumber("hiddenKey", hidden);
        c.encodeNumber("intIDKey", intID);
        c.encodeString("notesKey", notes);
    }
};

struct Amount : Codable {
    std::optional<std::int64_t> amount, packed;
    // Not owned: the item has to stay alive and in place while the amount is being encoded.
    const Item* entry = nullptr;

    static const ArchiveClass& cls() {
        static const ArchiveClass c = ArchiveClass::make("EntryAmount", {"NSManagedObject"});
        return c;
    }
    const ArchiveClass& archiveClass() const override { return cls(); }
    void encodeWithCoder(Encoder& c) const override {
        c.encodeNumber("amountKey", amount);
        c.encodeNumber("amountPackedKey", packed);
        c.encodeObject("entryKey", entry);
    }
};

struct List : Codable {
    std::optional<std::string> name;
    std::optional<Date> creationDate;
    std::optional<bool> shouldBeSaved;
    std::optional<double> sortOrder;
    // Pointers to Codable, not owned, so a test can also put in a record of a class that the
    // decoding side does not list for that set.
    std::vector<const Codable*> selected, packed, amounts;
    const Codable* back = nullptr;  // any object, for cycles

    static const ArchiveClass& cls() {
        static const ArchiveClass c = ArchiveClass::make("HolidayList", {"NSManagedObject"});
        return c;
    }
    const ArchiveClass& archiveClass() const override { return cls(); }
    void encodeWithCoder(Encoder& c) const override {
        c.encodeString("nameKey", name);
        c.encodeDate("creationDateKey", creationDate);
        c.encodeNumber("shouldBeSavedKey", shouldBeSaved);
        c.encodeNumber("sortOrderKey", sortOrder);
        c.encodeSet("selectedEntriesKey", selected);
        c.encodeSet("packedEntriesKey", packed);
        c.encodeSet("entryAmountsKey", amounts);
        // Without an object the key is left out altogether, unlike the entry of an Amount, which
        // is passed on even when null.
        if (back) c.encodeObject("backKey", back);
    }
};

// Decoded counterparts. They remember what they read; `decodes` counts decode-function calls.
struct Counters {
    int lists = 0, items = 0, amounts = 0;
};

struct ItemCodable : Codable {
    std::optional<std::string> name, notes;
    std::optional<double> weight;
    std::optional<bool> hidden;
    std::optional<std::int64_t> intID;

    static const ArchiveClass& cls() {
        static const ArchiveClass c = ArchiveClass::make("ItemCodable");
        return c;
    }
    const ArchiveClass& archiveClass() const override { return cls(); }
    void encodeWithCoder(Encoder&) const override {}
};

struct AmountCodable : Codable {
    std::optional<std::int64_t> amount, packed;
    // Shared, so that several amounts, and a list's sets, can hold the same decoded item.
    std::shared_ptr<ItemCodable> entry;

    static const ArchiveClass& cls() {
        static const ArchiveClass c = ArchiveClass::make("AmountCodable");
        return c;
    }
    const ArchiveClass& archiveClass() const override { return cls(); }
    void encodeWithCoder(Encoder&) const override {}
};

struct ListCodable : Codable {
    std::optional<std::string> name;
    std::optional<Date> creationDate;
    std::optional<bool> shouldBeSaved;
    std::optional<double> sortOrder;
    // The outer optional keeps a set that could not be read apart from one that is there but
    // empty.
    std::optional<std::vector<ObjectPtr>> selected, packed, amounts;
    ObjectPtr back;

    static const ArchiveClass& cls() {
        static const ArchiveClass c = ArchiveClass::make("ListCodable");
        return c;
    }
    const ArchiveClass& archiveClass() const override { return cls(); }
    void encodeWithCoder(Encoder&) const override {}
};

// The three decoding classes, registered under their own names; readers map the archived names.
inline ClassRegistry registry(Counters& n) {
    // The functions added below hold n by reference, so n must outlive this registry and any
    // decoder made from it.
    ClassRegistry r;
    r.add("ItemCodable", [&n](Decoder& d) -> ObjectPtr {
        // Counted before anything is read, so a run that then meets bad fields is counted too. An
        // item reached by several references shows here whether it was decoded once or again.
        ++n.items;
        auto o = std::make_shared<ItemCodable>();
        o->name = d.decodeString("localizedNameKey");
        o->notes = d.decodeString("notesKey");
        o->weight = d.decodeDouble("weightKey");
        o->hidden = d.decodeBool("hiddenKey");
        o->intID = d.decodeInteger("intIDKey");
        return o;
    });
    r.add("AmountCodable", [&n](Decoder& d) -> ObjectPtr {
        ++n.amounts;
        auto o = std::make_shared<AmountCodable>();
        o->amount = d.decodeInteger("amountKey");
        o->packed = d.decodeInteger("amountPackedKey");
        // The allowed class is given by its decoding name, not as "Entry". The cast turns an
        // object of another type into null instead of a wrong pointer.
        o->entry = std::dynamic_pointer_cast<ItemCodable>(d.decodeObjectOfClasses("entryKey", {"ItemCodable"}));
        return o;
    });
    r.add("ListCodable", [&n](Decoder& d) -> ObjectPtr {
        ++n.lists;
        auto o = std::make_shared<ListCodable>();
        o->name = d.decodeString("nameKey");
        o->creationDate = d.decodeDate("creationDateKey");
        o->shouldBeSaved = d.decodeBool("shouldBeSavedKey");
        o->sortOrder = d.decodeDouble("sortOrderKey");
        o->selected = d.decodeSetOfObjects("selectedEntriesKey", {"ItemCodable"});
        o->packed = d.decodeSetOfObjects("packedEntriesKey", {"ItemCodable"});
        o->amounts = d.decodeSetOfObjects("entryAmountsKey", {"AmountCodable"});
        o->back = d.decodeObject("backKey");
        return o;
    });
    return r;
}

// Each setClass() call takes the decoding name first and the archived name second. They run before
// the decoder is handed out, so the first object decoded already finds its class.
inline Decoder openWithSubstitutions(std::span<const std::uint8_t> bytes, Counters& n, Limits limits = {}) {
    Decoder d(bytes, registry(n), limits);
    d.setClass("ListCodable", "HolidayList");
    d.setClass("ItemCodable", "Entry");
    d.setClass("AmountCodable", "EntryAmount");
    return d;
}

// libplist allocates the buffer, so it is copied and then given back through libplist's own free
// function. The tree stays the caller's. If nothing is written, bin and length keep their zeros
// and the result is empty.
inline Bytes toBinary(plist_t root) {
    char* bin = nullptr;
    std::uint32_t length = 0;
    plist_to_bin(root, &bin, &length);
    Bytes out(reinterpret_cast<std::uint8_t*>(bin), reinterpret_cast<std::uint8_t*>(bin) + length);
    plist_to_bin_free(bin);
    return out;
}

// A keyed archive put together node by node, for shapes our encoder never writes.
class RawArchive {
public:
    // Index 0 must be "$null", since keyed archives use UID 0 for no object; the first node a test
    // adds therefore gets 1.
    RawArchive() : top_(plist_new_dict()), objects_(plist_new_array()) { add(plist_new_string("$null")); }
    ~RawArchive() {
        plist_free(top_);
        plist_free(objects_);
    }
    // A copy would hold the same two trees, and both destructors would free them.
    RawArchive(const RawArchive&) = delete;
    RawArchive& operator=(const RawArchive&) = delete;

    // The array takes over the node, which the caller must not free. The result is the node's
    // index, to be used as its UID: with "$null" and one class present, the next node gets 2.
    std::uint64_t add(plist_t node) {
        plist_array_append_item(objects_, node);
        return plist_array_get_size(objects_) - 1;
    }
    std::uint64_t addClass(const std::string& name) {
        plist_t c = plist_new_dict();
        plist_t chain = plist_new_array();
        plist_array_append_item(chain, plist_new_string(name.c_str()));
        plist_array_append_item(chain, plist_new_string("NSObject"));
        plist_dict_set_item(c, "$classes", chain);
        plist_dict_set_item(c, "$classname", plist_new_string(name.c_str()));
        return add(c);
    }
    // A record of `cls` with the given keys (each value a UID unless a node is given).
    static plist_t record(std::uint64_t cls) {
        // The record belongs to the caller until add() or setTop() takes it over.
        plist_t r = plist_new_dict();
        plist_dict_set_item(r, "$class", plist_new_uid(cls));
        return r;
    }
    void setTop(const char* key, plist_t node) { plist_dict_set_item(top_, key, node); }
    plist_t objects() { return objects_; }

    // Works on copies because root owns what is put into it and is freed here. The archive stays
    // intact, so a test can take bytes, add more and take them again. Other arguments give a
    // header that a reader may have to refuse.
    Bytes bytes(const char* archiver = "NSKeyedArchiver", std::uint64_t version = 100000) const {
        plist_t root = plist_new_dict();
        plist_dict_set_item(root, "$version", plist_new_uint(version));
        plist_dict_set_item(root, "$archiver", plist_new_string(archiver));
        plist_dict_set_item(root, "$top", plist_copy(top_));
        plist_dict_set_item(root, "$objects", plist_copy(objects_));
        Bytes out = toBinary(root);
        plist_free(root);
        return out;
    }

private:
    plist_t top_, objects_;
};

// A "bplist00" laid out from objects given as raw bytes (marker and payload, references one byte
// wide), with 4-byte offsets; for damage below the level of keyed archives.
inline Bytes rawBplist(const std::vector<Bytes>& objects, std::uint8_t top = 0, std::uint8_t refSize = 1) {
    Bytes out = {'b', 'p', 'l', 'i', 's', 't', '0', '0'};
    std::vector<std::uint32_t> offsets;
    for (const auto& o : objects) {
        offsets.push_back(static_cast<std::uint32_t>(out.size()));
        out.insert(out.end(), o.begin(), o.end());
    }
    std::uint64_t tableOffset = out.size();
    // Writes each offset high byte first. The first object follows the 8-byte header, so its entry
    // is 00 00 00 08. The four bytes must agree with trailer[6].
    for (std::uint32_t off : offsets)
        for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(off >> s));
    Bytes trailer(32, 0);
    trailer[6] = 4;
    trailer[7] = refSize;
    auto put = [&](int at, std::uint64_t v) {
        for (int i = 0; i < 8; ++i)
            trailer[static_cast<std::size_t>(at + i)] = static_cast<std::uint8_t>(v >> (56 - 8 * i));
    };
    put(8, objects.size());
    put(16, top);
    put(24, tableOffset);
    out.insert(out.end(), trailer.begin(), trailer.end());
    return out;
}

}  // namespace coding_test
