/*
 * Writes a graph of Codable objects and plain values as a keyed archive in a binary property list.
 * Each encode call first turns its value into a UID, an index into the objects table, or for
 * encodeInt, encodeDouble and encodeBool into a node of its own, and then stores that under the
 * key in the innermost open record. Objects are written recursively: a record is pushed,
 * encodeWithCoder calls back into the same Encoder, and the record is popped and becomes a
 * dictionary node. Equal texts and numbers, repeated object pointers and class names share one
 * entry. encodedData ties the table and the top-level record together, once; encode calls after
 * that do nothing.
 */
#include "platform/coding/encoder.h"

#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/coding/bplist_writer.h"
#include "platform/support/utf8.h"

namespace plat::coding {

namespace {

// A name other than the first three gives the date class, so a new collection kind needs its own
// line here. The statics keep the returned reference valid for later calls.
const ArchiveClass& builtinClass(std::string_view name) {
    static const ArchiveClass set = ArchiveClass::make("NSSet");
    static const ArchiveClass array = ArchiveClass::make("NSArray");
    static const ArchiveClass dictionary = ArchiveClass::make("NSDictionary");
    static const ArchiveClass date = ArchiveClass::make("NSDate");
    if (name == "NSSet") return set;
    if (name == "NSArray") return array;
    if (name == "NSDictionary") return dictionary;
    return date;
}

// Kind is part of the key, so integer 1, boolean true and real 1.0 stay three separate entries.
struct NumberKey {
    Number::Kind kind;
    std::uint64_t bits;
    bool operator==(const NumberKey& o) const { return kind == o.kind && bits == o.bits; }
};
struct NumberKeyHash {
    std::size_t operator()(const NumberKey& k) const {
        return std::hash<std::uint64_t>()(k.bits) ^ (static_cast<std::size_t>(k.kind) << 1);
    }
};

// With is_transparent and std::equal_to<>, the maps can be searched by string_view without
// building a std::string first.
struct StringHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
};

}  // namespace

struct Encoder::Impl {
    using Ref = detail::BinaryPlistWriter::Ref;
    // Marks a UID that is taken but has no node yet; it must not reach the finished objects array.
    static constexpr Ref kOpen = 0xFFFFFFFFu;

    Encoder* self = nullptr;
    detail::BinaryPlistWriter writer;
    // Entry 0 is the "$null" text, so UID 0 means null throughout this code.
    std::vector<Ref> objects;                        // by UID; kOpen while that record is being written
    std::vector<detail::DictionaryEntries> records;  // records being written, "$top" first
    // Keyed by address: an encoded object must stay alive while encoding goes on, or another
    // object at the same address would be taken for it.
    std::unordered_map<const void*, std::uint32_t> identities;
    std::unordered_map<std::string, std::uint32_t, StringHash, std::equal_to<>> strings;
    std::unordered_map<NumberKey, std::uint32_t, NumberKeyHash> numbers;
    // Keyed by class name alone, so the first superclass chain written under a name serves later
    // records too.
    std::unordered_map<std::string, std::uint32_t, StringHash, std::equal_to<>> classes;
    std::string error;
    bool finished = false;

    Impl() {
        objects.push_back(writer.string("$null"));
        records.emplace_back();
    }

    // Keeps the first message, so error() tells what went wrong first.
    void fail(std::string message) {
        if (error.empty()) error = std::move(message);
    }

    // Texts end at their first NUL, as they always have for our readers; anything else must be UTF-8.
    static std::string_view cut(std::string_view s) { return s.substr(0, s.find('\0')); }
    // Gives back a usable node even on failure, so that callers can finish their record; the
    // recorded error makes encodedData return nothing.
    Ref text(std::string_view s, std::string_view what) {
        s = cut(s);
        if (!support::utf8::isValid(s)) {
            fail(std::string(what) + " that is not valid UTF-8");
            return writer.string("");
        }
        return writer.string(s);
    }
    Ref keyRef(std::string_view key) { return text(key, "a key"); }

    // Writes to the innermost open record. The finished test has to come first, as encodedData
    // empties the stack and back() would have nothing to refer to.
    void set(std::string_view key, Ref value) {
        if (finished) return;
        records.back().set(keyRef(key), value);
    }
    void setUid(std::string_view key, std::uint32_t uid) { set(key, writer.uid(uid)); }

    std::uint32_t append(Ref ref) {
        objects.push_back(ref);
        return static_cast<std::uint32_t>(objects.size() - 1);
    }

    // `key` names where the text goes in the error; empty inside a collection.
    std::uint32_t stringUid(std::string_view s, std::string_view key = {}) {
        // Cutting comes before the lookup, so "ab" and "ab" followed by a NUL and more text share
        // one UID.
        s = cut(s);
        if (auto it = strings.find(s); it != strings.end()) return it->second;
        if (!support::utf8::isValid(s)) {
            // A key that is itself not valid UTF-8 is kept out of the message.
            if (key.empty() || !support::utf8::isValid(key))
                fail("a text in a collection that is not valid UTF-8");
            else
                fail("the text under \"" + std::string(key) + "\" that is not valid UTF-8");
            return 0;
        }
        std::uint32_t uid = append(writer.string(s));
        strings.emplace(std::string(s), uid);
        return uid;
    }

    std::uint32_t numberUid(const Number& n) {
        NumberKey key{n.kind, 0};
        if (n.kind == Number::Kind::Real) {
            // Reals are compared by bit pattern: 0.0 and -0.0 stay distinct, and a NaN finds an
            // earlier one with the same bits, which comparing with == would never do.
            std::memcpy(&key.bits, &n.real, sizeof key.bits);
        } else {
            key.bits = static_cast<std::uint64_t>(n.integer);
        }
        if (auto it = numbers.find(key); it != numbers.end()) return it->second;
        Ref node = n.kind == Number::Kind::Real      ? writer.real(n.real)
                   : n.kind == Number::Kind::Boolean ? writer.boolean(n.integer != 0)
                                                     : writer.integer(n.integer);
        std::uint32_t uid = append(node);
        numbers.emplace(key, uid);
        return uid;
    }

    std::uint32_t classUid(const ArchiveClass& cls) {
        if (auto it = classes.find(cls.name); it != classes.end()) return it->second;
        std::vector<Ref> chain;
        chain.reserve(cls.classes.size());
        for (const auto& c : cls.classes) chain.push_back(text(c, "a class name"));
        // Braced lists are evaluated from left to right, so the order of these writer calls is
        // fixed.
        const Ref keys[] = {writer.string("$classes"), writer.string("$classname")};
        const Ref values[] = {writer.array(chain), text(cls.name, "a class name")};
        std::uint32_t uid = append(writer.dictionary(keys, values));
        classes.emplace(cls.name, uid);
        return uid;
    }

    // Writes one record: its UID is taken first, so that the record's members come after it and
    // a reference back to it (a cycle) already finds it. `fill` writes the record's keys.
    template <class Fill>
    std::uint32_t record(const ArchiveClass& cls, const void* identity, Fill fill) {
        std::uint32_t uid = append(kOpen);
        if (identity) identities.emplace(identity, uid);
        // This push may move the stack's storage, so no reference to an outer record may be held
        // while a member is written.
        records.emplace_back();
        auto close = [&] {
            detail::DictionaryEntries entries = std::move(records.back());
            records.pop_back();
            // Values go before their keys everywhere, so that the bytes do not depend on the order a
            // compiler evaluates arguments in.
            const Ref classRef = writer.uid(classUid(cls));
            // classUid may have appended a class record by now, so the slot is reached by index
            // and only after that call.
            entries.set(writer.string("$class"), classRef);
            objects[uid] = writer.dictionary(entries.keys(), entries.values());
        };
        try {
            fill();
        } catch (...) {
            // Closing before rethrowing keeps the stack balanced: a caller that catches the
            // exception goes on writing into its own record, not into this one.
            close();
            throw;
        }
        close();
        return uid;
    }

    // Example for a fresh encoder, where A holds B, B points back to A and their classes differ: A
    // takes UID 1 and B takes 2, B's reference finds 1, then B closes and its class gets 3, and
    // A's class gets 4.
    std::uint32_t objectUid(const Codable* object) {
        if (!object) return 0;
        if (auto it = identities.find(object); it != identities.end()) return it->second;
        return record(object->archiveClass(), object, [&] { object->encodeWithCoder(*self); });
    }

    // Dates have no identity to look up, so equal dates get a record each.
    std::uint32_t dateUid(Date d) {
        return record(builtinClass("NSDate"), nullptr,
                      [&] { set("NS.time", writer.real(secondsSinceReferenceDate(d))); });
    }

    std::uint32_t dataUid(std::span<const std::uint8_t> bytes) { return append(writer.data(bytes)); }

    // A collection record; `fill` gives the members' UIDs under "NS.objects" (and "NS.keys").
    template <class Fill>
    std::uint32_t collectionUid(std::string_view className, Fill fill) {
        return record(builtinClass(className), nullptr, fill);
    }

    void setUids(std::string_view key, const std::vector<std::uint32_t>& uids) {
        std::vector<Ref> refs;
        refs.reserve(uids.size());
        for (std::uint32_t u : uids) refs.push_back(writer.uid(u));
        set(key, writer.array(refs));
    }

    // Null members are skipped: a, null, b gives two UIDs. Members are written while the
    // collection's record is open, so new ones get higher UIDs than the collection.
    std::uint32_t objectsUid(std::string_view className, std::span<const Codable* const> members) {
        return collectionUid(className, [&] {
            std::vector<std::uint32_t> uids;
            uids.reserve(members.size());
            for (const Codable* m : members)
                if (m) uids.push_back(objectUid(m));
            setUids("NS.objects", uids);
        });
    }

    // A result of 0 stands for null, a null object pointer or a text that was refused; the
    // collection cases below leave such members out.
    std::uint32_t valueUid(const ArchiveValue& v) {
        switch (v.type()) {
            case ArchiveValue::Type::Null: return 0;
            case ArchiveValue::Type::String: return stringUid(*v.string());
            case ArchiveValue::Type::Number: return numberUid(*v.number());
            case ArchiveValue::Type::Date: return dateUid(*v.date());
            case ArchiveValue::Type::Data: return dataUid(*v.data());
            case ArchiveValue::Type::Object: return objectUid(v.object()->get());
            case ArchiveValue::Type::Array:
            case ArchiveValue::Type::Set:
                return collectionUid(v.type() == ArchiveValue::Type::Set ? "NSSet" : "NSArray", [&] {
                    std::vector<std::uint32_t> uids;
                    uids.reserve(v.items()->size());
                    for (const ArchiveValue& m : *v.items())
                        if (std::uint32_t uid = valueUid(m)) uids.push_back(uid);
                    setUids("NS.objects", uids);
                });
            case ArchiveValue::Type::Dictionary:
                return collectionUid("NSDictionary", [&] {
                    std::vector<std::uint32_t> keys, values;
                    // Keys and values are paired by position, so both lists must grow together or
                    // not at all.
                    for (const auto& [k, value] : *v.entries()) {
                        std::uint32_t ku = valueUid(k);
                        std::uint32_t vu = valueUid(value);
                        if (ku == 0 || vu == 0) continue;  // a dictionary holds no null keys or values
                        keys.push_back(ku);
                        values.push_back(vu);
                    }
                    setUids("NS.keys", keys);
                    setUids("NS.objects", values);
                });
        }
        // Reached only by a type value that none of the cases names.
        return 0;
    }
};

// objectUid passes self to encodeWithCoder, so the pointer must keep naming the Encoder that owns
// this Impl.
Encoder::Encoder() : d_(std::make_unique<Impl>()) { d_->self = this; }
Encoder::~Encoder() = default;

// The finished test here keeps encodeWithCoder from running and filling the released tables. The
// UID is worked out before setUid is entered, so nested records are already popped and the key
// lands in the caller's record.
void Encoder::encodeObject(std::string_view key, const Codable* object) {
    if (d_->finished) return;
    d_->setUid(key, d_->objectUid(object));
}

// An absent value still writes the key, pointing at UID 0: a reader's containsValueForKey then
// says true and containsNonNullValueForKey false.
void Encoder::encodeString(std::string_view key, std::optional<std::string_view> value) {
    if (d_->finished) return;
    d_->setUid(key, value ? d_->stringUid(*value, key) : 0);
}

void Encoder::encodeDate(std::string_view key, std::optional<Date> value) {
    if (d_->finished) return;
    d_->setUid(key, value ? d_->dateUid(*value) : 0);
}

void Encoder::encodeData(std::string_view key, std::optional<std::span<const std::uint8_t>> value) {
    if (d_->finished) return;
    d_->setUid(key, value ? d_->dataUid(*value) : 0);
}

// Stores the number as an entry in the objects table and puts its UID under the key, unlike
// encodeInt.
void Encoder::encodeNumber(std::string_view key, std::optional<std::int64_t> value) {
    if (d_->finished) return;
    d_->setUid(key, value ? d_->numberUid(Number::fromInteger(*value)) : 0);
}

void Encoder::encodeNumber(std::string_view key, std::optional<double> value) {
    if (d_->finished) return;
    d_->setUid(key, value ? d_->numberUid(Number::fromReal(*value)) : 0);
}

void Encoder::encodeNumber(std::string_view key, std::optional<bool> value) {
    if (d_->finished) return;
    d_->setUid(key, value ? d_->numberUid(Number::fromBool(*value)) : 0);
}

void Encoder::encodeSet(std::string_view key, std::span<const Codable* const> objects) {
    if (d_->finished) return;
    d_->setUid(key, d_->objectsUid("NSSet", objects));
}

void Encoder::encodeArray(std::string_view key, std::span<const Codable* const> objects) {
    if (d_->finished) return;
    d_->setUid(key, d_->objectsUid("NSArray", objects));
}

void Encoder::encodeValue(std::string_view key, const ArchiveValue& value) {
    if (d_->finished) return;
    d_->setUid(key, d_->valueUid(value));
}

// The integer sits directly in the record, with no UID, so objectCount() does not change.
void Encoder::encodeInt(std::string_view key, std::int64_t value) {
    if (d_->finished) return;
    d_->set(key, d_->writer.integer(value));
}

void Encoder::encodeDouble(std::string_view key, double value) {
    if (d_->finished) return;
    d_->set(key, d_->writer.real(value));
}

void Encoder::encodeBool(std::string_view key, bool value) {
    if (d_->finished) return;
    d_->set(key, d_->writer.boolean(value));
}

// Counts "$null" and class records too: 1 for a new encoder, 0 once encodedData has released the
// table.
std::size_t Encoder::objectCount() const { return d_->objects.size(); }

// Text errors are kept here and the writer keeps its own, so both must be clear.
bool Encoder::ok() const { return d_->error.empty() && d_->writer.ok(); }

const std::string& Encoder::error() const { return d_->error.empty() ? d_->writer.error() : d_->error; }

// Works once: it releases the tables, and a second call returns empty bytes.
Bytes Encoder::encodedData() {
    using Ref = detail::BinaryPlistWriter::Ref;
    if (d_->finished) return {};
    Impl& d = *d_;
    // Only the top-level dictionary is open once every encodeWithCoder has returned.
    d.records.resize(1);
    const Ref null = d.objects.front();
    for (Ref& o : d.objects)
        if (o == Impl::kOpen) o = null;
    detail::DictionaryEntries root;
    auto& w = d.writer;
    // Each value before its key, as everywhere else (not left to the order arguments are evaluated in).
    const Ref version = w.integer(100000);
    root.set(w.string("$version"), version);
    const Ref archiver = w.string("NSKeyedArchiver");
    root.set(w.string("$archiver"), archiver);
    const detail::DictionaryEntries& top = d.records.front();
    const Ref topRef = w.dictionary(top.keys(), top.values());
    root.set(w.string("$top"), topRef);
    // Position in this array is the UID, so the table must be written whole and in order.
    const Ref objects = w.array(d.objects);
    root.set(w.string("$objects"), objects);
    const Ref rootRef = w.dictionary(root.keys(), root.values());
    // Set before the stack is emptied, since set() relies on this flag to stay away from it.
    d.finished = true;
    d.records.clear();
    d.objects = {};
    d.identities = {};
    d.strings = {};
    d.numbers = {};
    d.classes = {};
    if (!d.error.empty()) return {};
    return w.finish(rootRef);
}

// The encoder is local, so its error() is lost: empty bytes are the only sign of a refused text.
// Use an Encoder directly when the reason matters.
Bytes Encoder::archivedData(const Codable& root) {
    Encoder coder;
    coder.encodeObject("root", &root);
    return coder.encodedData();
}

}  // namespace plat::coding
