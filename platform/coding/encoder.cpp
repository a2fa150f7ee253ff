#include "platform/coding/encoder.h"

#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/coding/plist_util.h"

namespace plat::coding {

using detail::KeyText;

namespace {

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

struct StringHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
};

}  // namespace

struct Encoder::Impl {
    Encoder* self = nullptr;
    std::vector<plist_t> objects;            // by UID; null while that record is being written
    std::vector<plist_t> records;            // records being written, "$top" first
    std::unordered_map<const void*, std::uint32_t> identities;
    std::unordered_map<std::string, std::uint32_t, StringHash, std::equal_to<>> strings;
    std::unordered_map<NumberKey, std::uint32_t, NumberKeyHash> numbers;
    std::unordered_map<std::string, std::uint32_t, StringHash, std::equal_to<>> classes;
    bool finished = false;

    Impl() {
        objects.push_back(plist_new_string("$null"));
        records.push_back(plist_new_dict());
    }
    ~Impl() {
        if (finished) return;
        for (plist_t o : objects)
            if (o) plist_free(o);
        if (!records.empty()) plist_free(records.front());
    }

    void set(std::string_view key, plist_t node) {
        if (finished) {
            plist_free(node);
            return;
        }
        plist_dict_set_item(records.back(), KeyText(key).c_str(), node);
    }
    void setUid(std::string_view key, std::uint32_t uid) { set(key, plist_new_uid(uid)); }

    std::uint32_t append(plist_t node) {
        objects.push_back(node);
        return static_cast<std::uint32_t>(objects.size() - 1);
    }

    std::uint32_t stringUid(std::string_view s) {
        if (auto it = strings.find(s); it != strings.end()) return it->second;
        std::string text(s);
        std::uint32_t uid = append(plist_new_string(text.c_str()));
        strings.emplace(std::move(text), uid);
        return uid;
    }

    std::uint32_t numberUid(const Number& n) {
        NumberKey key{n.kind, 0};
        if (n.kind == Number::Kind::Real) {
            std::memcpy(&key.bits, &n.real, sizeof key.bits);
        } else {
            key.bits = static_cast<std::uint64_t>(n.integer);
        }
        if (auto it = numbers.find(key); it != numbers.end()) return it->second;
        plist_t node = n.kind == Number::Kind::Real      ? plist_new_real(n.real)
                       : n.kind == Number::Kind::Boolean ? plist_new_bool(n.integer != 0)
                                                         : plist_new_uint(static_cast<std::uint64_t>(n.integer));
        std::uint32_t uid = append(node);
        numbers.emplace(key, uid);
        return uid;
    }

    std::uint32_t classUid(const ArchiveClass& cls) {
        if (auto it = classes.find(cls.name); it != classes.end()) return it->second;
        plist_t record = plist_new_dict();
        plist_t chain = plist_new_array();
        for (const auto& c : cls.classes) plist_array_append_item(chain, plist_new_string(c.c_str()));
        plist_dict_set_item(record, "$classes", chain);
        plist_dict_set_item(record, "$classname", plist_new_string(cls.name.c_str()));
        std::uint32_t uid = append(record);
        classes.emplace(cls.name, uid);
        return uid;
    }

    // Writes one record: its UID is taken first, so that the record's members come after it and
    // a reference back to it (a cycle) already finds it. `fill` writes the record's keys.
    template <class Fill>
    std::uint32_t record(const ArchiveClass& cls, const void* identity, Fill fill) {
        std::uint32_t uid = append(nullptr);
        if (identity) identities.emplace(identity, uid);
        plist_t dict = plist_new_dict();
        records.push_back(dict);
        auto close = [&] {
            records.pop_back();
            plist_dict_set_item(dict, "$class", plist_new_uid(classUid(cls)));
            objects[uid] = dict;
        };
        try {
            fill();
        } catch (...) {
            close();
            throw;
        }
        close();
        return uid;
    }

    std::uint32_t objectUid(const Codable* object) {
        if (!object) return 0;
        if (auto it = identities.find(object); it != identities.end()) return it->second;
        return record(object->archiveClass(), object, [&] { object->encodeWithCoder(*self); });
    }

    std::uint32_t dateUid(Date d) {
        return record(builtinClass("NSDate"), nullptr, [&] {
            plist_dict_set_item(records.back(), "NS.time", plist_new_real(secondsSinceReferenceDate(d)));
        });
    }

    std::uint32_t dataUid(std::span<const std::uint8_t> bytes) {
        static const char kNone = 0;
        const char* p = bytes.empty() ? &kNone : reinterpret_cast<const char*>(bytes.data());
        return append(plist_new_data(p, bytes.size()));
    }

    // A collection record; `fill` appends the members' UIDs under "NS.objects" (and "NS.keys").
    template <class Fill>
    std::uint32_t collectionUid(std::string_view className, Fill fill) {
        return record(builtinClass(className), nullptr, fill);
    }

    std::uint32_t objectsUid(std::string_view className, std::span<const Codable* const> members) {
        return collectionUid(className, [&] {
            plist_t list = plist_new_array();
            plist_dict_set_item(records.back(), "NS.objects", list);
            for (const Codable* m : members)
                if (m) plist_array_append_item(list, plist_new_uid(objectUid(m)));
        });
    }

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
                    plist_t list = plist_new_array();
                    plist_dict_set_item(records.back(), "NS.objects", list);
                    for (const ArchiveValue& m : *v.items())
                        if (std::uint32_t uid = valueUid(m)) plist_array_append_item(list, plist_new_uid(uid));
                });
            case ArchiveValue::Type::Dictionary:
                return collectionUid("NSDictionary", [&] {
                    plist_t keys = plist_new_array();
                    plist_t values = plist_new_array();
                    plist_dict_set_item(records.back(), "NS.keys", keys);
                    plist_dict_set_item(records.back(), "NS.objects", values);
                    for (const auto& [k, value] : *v.entries()) {
                        std::uint32_t ku = valueUid(k);
                        std::uint32_t vu = valueUid(value);
                        if (ku == 0 || vu == 0) continue;  // a dictionary holds no null keys or values
                        plist_array_append_item(keys, plist_new_uid(ku));
                        plist_array_append_item(values, plist_new_uid(vu));
                    }
                });
        }
        return 0;
    }
};

Encoder::Encoder() : d_(std::make_unique<Impl>()) { d_->self = this; }
Encoder::~Encoder() = default;

void Encoder::encodeObject(std::string_view key, const Codable* object) {
    if (d_->finished) return;
    d_->setUid(key, d_->objectUid(object));
}

void Encoder::encodeString(std::string_view key, std::optional<std::string_view> value) {
    if (d_->finished) return;
    d_->setUid(key, value ? d_->stringUid(*value) : 0);
}

void Encoder::encodeDate(std::string_view key, std::optional<Date> value) {
    if (d_->finished) return;
    d_->setUid(key, value ? d_->dateUid(*value) : 0);
}

void Encoder::encodeData(std::string_view key, std::optional<std::span<const std::uint8_t>> value) {
    if (d_->finished) return;
    d_->setUid(key, value ? d_->dataUid(*value) : 0);
}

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

void Encoder::encodeInt(std::string_view key, std::int64_t value) {
    d_->set(key, plist_new_uint(static_cast<std::uint64_t>(value)));
}

void Encoder::encodeDouble(std::string_view key, double value) { d_->set(key, plist_new_real(value)); }

void Encoder::encodeBool(std::string_view key, bool value) { d_->set(key, plist_new_bool(value)); }

std::size_t Encoder::objectCount() const { return d_->objects.size(); }

Bytes Encoder::encodedData() {
    if (d_->finished) return {};
    // Only the top-level dictionary is open once every encodeWithCoder has returned.
    while (d_->records.size() > 1) {
        plist_free(d_->records.back());
        d_->records.pop_back();
    }
    detail::PlistPtr root(plist_new_dict());
    plist_t objects = plist_new_array();
    for (plist_t o : d_->objects) plist_array_append_item(objects, o ? o : plist_new_string("$null"));
    plist_dict_set_item(root.get(), "$version", plist_new_uint(100000));
    plist_dict_set_item(root.get(), "$archiver", plist_new_string("NSKeyedArchiver"));
    plist_dict_set_item(root.get(), "$top", d_->records.front());
    plist_dict_set_item(root.get(), "$objects", objects);
    d_->finished = true;
    d_->records.clear();
    d_->objects.clear();

    char* bin = nullptr;
    std::uint32_t length = 0;
    plist_to_bin(root.get(), &bin, &length);
    Bytes out;
    if (bin) {
        out.assign(reinterpret_cast<const std::uint8_t*>(bin), reinterpret_cast<const std::uint8_t*>(bin) + length);
        plist_to_bin_free(bin);
    }
    return out;
}

Bytes Encoder::archivedData(const Codable& root) {
    Encoder coder;
    coder.encodeObject("root", &root);
    return coder.encodedData();
}

}  // namespace plat::coding
