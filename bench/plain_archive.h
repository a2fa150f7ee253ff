/*
 * Checks the header and trailer of a binary property list, then finds objects by number through
 * the offset table and decodes them on demand. Construction resolves the top dictionary's $objects
 * and $top; after that topValue gives a starting UID, uid and archived turn it into a record, and
 * member follows the record's keys. Two numberings are in play: references index the offset table,
 * UIDs index the $objects array. An Obj is a view into the caller's bytes, which must outlive the
 * reader and its views.
 */
#pragma once
// A keyed archive read straight from its binary property list, outside the app's decoder: the floor
// of the benchmarks that decode archives.
#include <cstdint>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace bench {

using Bytes = std::vector<std::uint8_t>;

// The archive's objects as the property list lays them out: a marker, a length, and references of
// refSize bytes to other objects by number.
class PlainArchive {
public:
    explicit PlainArchive(const Bytes& bytes) : p_(bytes.data()), n_(bytes.size()) {
        // The eight header bytes and the 32-byte trailer make up the least size.
        if (n_ < 40 || std::memcmp(p_, "bplist00", 8) != 0) throw std::runtime_error("no binary property list");
        const std::uint8_t* trailer = p_ + n_ - 32;
        offsetSize_ = trailer[6];
        refSize_ = trailer[7];
        count_ = big(trailer + 8, 8);
        const std::uint64_t top = big(trailer + 16, 8);
        table_ = p_ + big(trailer + 24, 8);
        // at and valueOf use the sizes, count and table set above, so the lookups come last.
        const Obj root = at(top);
        objects_ = at(valueOf(root, "$objects"));
        topDict_ = at(valueOf(root, "$top"));
    }

    struct Obj {
        std::uint8_t type = 0, info = 0;
        std::uint64_t length = 0;
        const std::uint8_t* data = nullptr;
    };

    // The archived object with that number (a UID's value).
    Obj archived(std::uint64_t uid) const { return at(big(objects_.data + uid * refSize_, refSize_)); }
    // The number a UID object holds.
    static std::uint64_t uid(const Obj& o) { return o.type == 0x8 ? big(o.data, o.info + 1) : 0; }
    // The value of a key of a dictionary, as an object of the list (none: type 0xF).
    std::uint64_t valueOf(const Obj& dict, std::string_view key) const {
        // The key references all come before the value references: with 3 entries and 2-byte
        // references, key 1 is at byte 2 and its value at byte (3 + 1) * 2 = 8. An empty Obj has
        // length 0 and finds nothing.
        for (std::uint64_t k = 0; k < dict.length; ++k)
            if (textIs(at(big(dict.data + k * refSize_, refSize_)), key))
                return big(dict.data + (dict.length + k) * refSize_, refSize_);
        // kNone is never below count_, so passing it to at gives an empty Obj.
        return kNone;
    }
    // A record's key through its UID to the archived object.
    Obj member(const Obj& record, std::string_view key) const {
        const std::uint64_t ref = valueOf(record, key);
        if (ref == kNone) return {};
        // A value that is not a UID also gives 0 here, so a number or Boolean stored directly
        // comes back empty; read those with valueOf and at.
        const std::uint64_t number = uid(at(ref));
        return number == 0 ? Obj{} : archived(number);  // UID 0 is "$null"
    }
    // The UID is not followed: the result is the UID object itself.
    Obj topValue(std::string_view key) const {
        const std::uint64_t ref = valueOf(topDict_, key);
        return ref == kNone ? Obj{} : at(ref);
    }
    // Gives a reference for at, not a UID number; i must be below array.length.
    std::uint64_t element(const Obj& array, std::uint64_t i) const { return big(array.data + i * refSize_, refSize_); }
    Obj at(std::uint64_t ref) const {
        if (ref >= count_) return {};
        const std::uint8_t* o = p_ + big(table_ + ref * offsetSize_, offsetSize_);
        Obj out{static_cast<std::uint8_t>(*o >> 4), static_cast<std::uint8_t>(*o & 0xF), 0, o + 1};
        out.length = out.info;
        // A low nibble of 0xF means the length follows as an integer object. For 5F 10 14, 0x10
        // gives 1 << 0 = 1 byte, the length is 20 and data moves on 2 bytes to the text. Types 0
        // to 2 use the nibble as a value or a size exponent instead.
        if (out.info == 0xF && out.type != 0x0 && out.type != 0x1 && out.type != 0x2) {
            const int bytes = 1 << (out.data[0] & 0xF);
            out.length = big(out.data + 1, bytes);
            out.data += 1 + bytes;
        }
        return out;
    }

    static std::optional<std::string> text(const Obj& o) {
        if (o.type == 0x5) return std::string(reinterpret_cast<const char*>(o.data), o.length);
        if (o.type != 0x6) return std::nullopt;
        std::string out;
        // Here length counts 16-bit units, not bytes.
        for (std::uint64_t i = 0; i < o.length; ++i) {
            std::uint32_t c = static_cast<std::uint32_t>(big(o.data + 2 * i, 2));
            // A surrogate pair takes two units, hence the ++i: D83D DE00 gives 0x10000 + 0xF400 +
            // 0x200 = 0x1F600.
            if (c >= 0xD800 && c < 0xDC00 && i + 1 < o.length)
                c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<std::uint32_t>(big(o.data + 2 * ++i, 2)) - 0xDC00);
            if (c < 0x80) {
                out += static_cast<char>(c);
            } else if (c < 0x800) {
                out += static_cast<char>(0xC0 | (c >> 6));
                out += static_cast<char>(0x80 | (c & 0x3F));
            } else if (c < 0x10000) {
                out += static_cast<char>(0xE0 | (c >> 12));
                out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
                out += static_cast<char>(0x80 | (c & 0x3F));
            } else {
                out += static_cast<char>(0xF0 | (c >> 18));
                out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
                out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
                out += static_cast<char>(0x80 | (c & 0x3F));
            }
        }
        return out;
    }
    static std::optional<double> number(const Obj& o) {
        if (o.type == 0x0 && (o.info == 0x8 || o.info == 0x9)) return o.info == 0x9 ? 1.0 : 0.0;
        if (o.type == 0x1) return static_cast<double>(integer(o));
        if (o.type != 0x2) return std::nullopt;
        // The nibble is the exponent of the size: 2 means a 4-byte float, 3 an 8-byte double.
        const std::uint64_t bits = big(o.data, 1 << o.info);
        if (o.info == 2) {
            float f;
            const auto b = static_cast<std::uint32_t>(bits);
            std::memcpy(&f, &b, 4);
            return f;
        }
        double d;
        std::memcpy(&d, &bits, 8);
        return d;
    }
    static std::int64_t integer(const Obj& o) {
        if (o.type == 0x0) return o.info == 0x9;
        // Reals are truncated toward zero; an object with no number gives -1.
        if (o.type != 0x1) return static_cast<std::int64_t>(number(o).value_or(-1));
        const int bytes = 1 << o.info;
        // Of a 16-byte integer only the low eight bytes are kept. Narrower ones are unsigned, so a
        // single FF is 255; eight bytes carry the sign.
        return static_cast<std::int64_t>(big(o.data + (bytes > 8 ? bytes - 8 : 0), bytes > 8 ? 8 : bytes));
    }

    static constexpr std::uint64_t kNone = ~std::uint64_t{0};

private:
    static std::uint64_t big(const std::uint8_t* b, int size) {
        std::uint64_t v = 0;
        for (int i = 0; i < size; ++i) v = v << 8 | b[i];
        return v;
    }
    // Only single-byte strings (type 5) can match; a key stored as UTF-16 is not found.
    static bool textIs(const Obj& o, std::string_view key) {
        return o.type == 0x5 && o.length == key.size() && std::memcmp(o.data, key.data(), key.size()) == 0;
    }
    const std::uint8_t* p_;
    std::size_t n_;
    int offsetSize_ = 0, refSize_ = 0;
    std::uint64_t count_ = 0;
    const std::uint8_t* table_ = nullptr;
    Obj objects_, topDict_;
};

}  // namespace bench
