/*
 * Turns an ArchiveValue tree into binary property-list bytes and back; either direction gives a
 * complete result or an error text, not a partial one. Writing walks the tree recursively, passes
 * each value to BinaryPlistWriter and finishes from the root's reference. Reading tests the size,
 * the structure and then the raw values, and lets libplist parse what has passed before its nodes
 * are copied into a new tree. Dates and texts are held to the same limits both ways, because
 * libplist would change what lies outside them. Writer and Reader each keep the first error while
 * false travels up the recursion.
 */
#include "platform/coding/property_list.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <limits>

#include "platform/coding/bplist_check.h"
#include "platform/coding/bplist_writer.h"
#include "platform/coding/plist_util.h"
#include "platform/support/utf8.h"

namespace plat::coding {

using detail::PlistPtr;

// Changing one of the two constants alone stops the build.
static_assert(kMaxPropertyListDepth == detail::kMaxPlistDepth, "the writer must not nest deeper than the reader");

namespace {

// libplist keeps a date as whole seconds and microseconds since 2001 in 32-bit fields.
constexpr double kMaxDateSeconds = 2147483647.0;

// libplist's texts end at the first NUL.
bool validUtf8(std::string_view s) { return s.find('\0') == std::string_view::npos && plat::support::utf8::isValid(s); }

// The first byte is the most significant: 01 02 gives 1 * 256 + 2 = 258. Zero bytes give 0, and
// beyond eight bytes the leading ones are shifted out.
std::uint64_t bigEndian(const std::uint8_t* p, std::size_t n) {
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < n; ++i) v = (v << 8) | p[i];
    return v;
}

// libplist reads a 16-byte integer as its low 64 bits, keeps a date as 32-bit seconds with its
// microseconds apart (losing the sign of the last second before 2001), and stops the process on a
// dictionary key with a NUL character. Values it would bend are refused from the raw objects first;
// objects the top does not reach were never checked, so every read here stays in bounds itself.
bool valuesLibplistKeeps(std::span<const std::uint8_t> b, std::string* error) {
    // The trailer is the last 32 bytes. Its fields are used below as they stand, so
    // checkBinaryPlist must have accepted the bytes before this runs.
    const std::uint8_t* t = b.data() + b.size() - 32;
    const std::size_t offsetSize = t[6];
    const std::uint64_t count = bigEndian(t + 8, 8);
    const std::uint64_t tableOffset = bigEndian(t + 24, 8);
    for (std::uint64_t i = 0; i < count; ++i) {
        // Entry i of the offset table is offsetSize bytes wide: with a width of 2, entry 3 lies 6
        // bytes into the table.
        std::uint64_t o = bigEndian(b.data() + tableOffset + i * offsetSize, offsetSize);
        // Objects lie between the 8-byte header and the offset table. An entry pointing elsewhere
        // can belong to an unreached object, so it is skipped rather than refused.
        if (o < 8 || o >= tableOffset) continue;
        std::uint8_t marker = b[o];
        if ((marker >> 4) == 0x5 || (marker >> 4) == 0x6) {
            // A text with NUL is refused as a value anyway; as a key libplist would abort on it.
            std::size_t p = static_cast<std::size_t>(o) + 1;
            std::uint64_t length = marker & 0x0F;
            // A low nibble of 15 means the length follows as an integer object of 1, 2, 4 or 8
            // bytes. For 5F 10 14, n is 1, the length is 0x14 = 20 and p moves on by 2 to the
            // first character.
            if (length == 0x0F) {
                if (p >= tableOffset || (b[p] >> 4) != 0x1 || (b[p] & 0x0F) > 3) continue;
                std::size_t n = std::size_t{1} << (b[p] & 0x0F);
                // p is below tableOffset here, so the subtraction cannot wrap around.
                if (n > tableOffset - p - 1) continue;
                length = bigEndian(b.data() + p + 1, n);
                p += 1 + n;
            }
            const std::size_t unit = (marker >> 4) == 0x6 ? 2 : 1;
            // Dividing the room instead of multiplying the length keeps a huge length from
            // overflowing the comparison.
            if (length > (tableOffset - p) / unit) continue;
            for (std::uint64_t k = 0; k < length; ++k) {
                const std::uint8_t* c = b.data() + p + k * unit;
                // A UTF-16 unit is NUL when both of its bytes are zero; the letter A is 00 41 and
                // passes.
                if (c[0] == 0 && (unit == 1 || c[1] == 0)) {
                    *error = "a text with a NUL character";
                    return false;
                }
            }
            continue;
        }
        // Refused by its marker alone, so a 16-byte integer whose value would fit in 64 bits is
        // turned away too.
        if (marker == 0x14) {
            *error = "an integer beyond 64 bits";
            return false;
        }
        // The marker and its 8-byte real take 9 bytes, which must end before the offset table.
        if (marker == 0x33 && o + 9 <= tableOffset) {
            std::uint64_t bits = bigEndian(b.data() + o + 1, 8);
            double seconds;
            std::memcpy(&seconds, &bits, sizeof seconds);
            // The range test is negated so that NaN, which fails both comparisons, is refused as
            // well. -1.0 and -1.5 pass, while -0.5 does not: its whole seconds are 0, which cannot
            // carry the minus sign.
            if (!(seconds >= -kMaxDateSeconds - 1 && seconds < kMaxDateSeconds + 1) || (seconds < 0 && seconds > -1)) {
                *error = "a date more than 68 years away from 2001 or in the last second before it";
                return false;
            }
        }
    }
    return true;
}

// Builds the objects of one property list in `out`. After a failure `out` may hold objects without
// a parent, so it must not be finished then.
struct Writer {
    using Ref = detail::BinaryPlistWriter::Ref;
    detail::BinaryPlistWriter out;
    std::string error;

    // The first message stays, so the innermost cause survives while the callers unwind. Returning
    // false lets a caller fail and leave in one statement.
    bool fail(std::string message) {
        if (error.empty()) error = std::move(message);
        return false;
    }

    bool text(const std::string& s, const char* what) {
        if (!validUtf8(s)) return fail(std::string(what) + " that is not UTF-8 text without NUL");
        return true;
    }

    // The object for `v`, or false with the error set.
    bool node(const ArchiveValue& v, unsigned depth, Ref* ref) {
        // Tested before anything else, so the recursion itself is bounded too. The root counts as
        // level 1, and a scalar inside a container takes up a level like any other value.
        if (depth > kMaxPropertyListDepth)
            return fail("nested deeper than " + std::to_string(kMaxPropertyListDepth) + " levels");
        switch (v.type()) {
            case ArchiveValue::Type::String:
                if (!text(*v.string(), "a text")) return false;
                *ref = out.string(*v.string());
                return true;
            case ArchiveValue::Type::Number: {
                const Number& n = *v.number();
                switch (n.kind) {
                    case Number::Kind::Boolean: *ref = out.boolean(n.integer != 0); return true;
                    case Number::Kind::Real: *ref = out.real(n.real); return true;
                    case Number::Kind::Integer: *ref = out.integer(n.integer); return true;
                }
                return fail("a number of an unknown kind");
            }
            case ArchiveValue::Type::Date: {
                double s = secondsSinceReferenceDate(*v.date());
                // Rounding down keeps the fraction from being negative: -1.5 becomes whole -2 and
                // 500000 microseconds, which add up to -1.5 again.
                double whole = std::floor(s);
                // The upper bound is one second short of the 32-bit maximum because the rounding
                // below may carry a second. NaN and infinities fail the range test. A whole of -1
                // is accepted for exactly -1.0, not for -0.5.
                if (!(whole >= -kMaxDateSeconds - 1 && whole <= kMaxDateSeconds - 1) || (whole == -1 && s > -1))
                    return fail("a date more than 68 years away from 2001 or in the last second before it");
                auto micros = static_cast<std::int32_t>(std::llround((s - whole) * 1e6));
                // Rounding can fill the second: 10.9999997 gives 1000000 microseconds, which
                // becomes 11 seconds and 0.
                if (micros == 1000000) {
                    whole += 1;
                    micros = 0;
                }
                // Whole seconds and microseconds, as libplist splits the real again when it reads it.
                *ref = out.date(whole + static_cast<double>(micros) / 1000000);
                return true;
            }
            case ArchiveValue::Type::Data: *ref = out.data(*v.data()); return true;
            case ArchiveValue::Type::Array: {
                // Members are written first because the array object consists of their references,
                // in the order of the items.
                std::vector<Ref> members;
                members.reserve(v.items()->size());
                for (const ArchiveValue& m : *v.items()) {
                    Ref child = 0;
                    if (!node(m, depth + 1, &child)) return false;
                    members.push_back(child);
                }
                *ref = out.array(members);
                return true;
            }
            case ArchiveValue::Type::Dictionary: {
                detail::DictionaryEntries entries;
                for (const auto& [k, m] : *v.entries()) {
                    if (!k.string()) return fail("a dictionary key that is not a text");
                    if (!text(*k.string(), "a key")) return false;
                    // The key is an object one level down as well, but it does not pass through
                    // node, so its depth is tested here.
                    if (depth + 1 > kMaxPropertyListDepth)
                        return fail("nested deeper than " + std::to_string(kMaxPropertyListDepth) + " levels");
                    Ref child = 0;
                    if (!node(m, depth + 1, &child)) return false;
                    entries.set(out.string(*k.string()), child);
                }
                *ref = out.dictionary(entries.keys(), entries.values());
                return true;
            }
            // These kinds are refused rather than left out: one of them anywhere in the tree fails
            // the whole write.
            case ArchiveValue::Type::Null: return fail("a null value");
            case ArchiveValue::Type::Set: return fail("a set");
            case ArchiveValue::Type::Object: return fail("an archived object");
        }
        return fail("a value of an unknown kind");
    }
};

// Copies a parsed libplist tree into ArchiveValues. It borrows the nodes and frees none of them;
// the caller keeps the tree alive during the read.
struct Reader {
    std::string error;

    bool fail(std::string message) {
        if (error.empty()) error = std::move(message);
        return false;
    }

    // Depth is bounded by the structure check that ran before libplist parsed the bytes.
    bool read(plist_t n, ArchiveValue* out) {
        switch (plist_get_node_type(n)) {
            case PLIST_BOOLEAN: {
                std::uint8_t b = 0;
                plist_get_bool_val(n, &b);
                *out = Number::fromBool(b != 0);
                return true;
            }
            case PLIST_UINT: {
                // Integers come as unsigned 64-bit patterns, and the cast restores the sign:
                // 18446744073709551615 becomes -1.
                std::uint64_t u = 0;
                plist_get_uint_val(n, &u);
                *out = Number::fromInteger(static_cast<std::int64_t>(u));
                return true;
            }
            case PLIST_REAL: {
                double d = 0;
                plist_get_real_val(n, &d);
                *out = Number::fromReal(d);
                return true;
            }
            case PLIST_DATE: {
                // For -1.5 libplist gives sec -1 and usec 500000, and the sign of sec is applied
                // to the fraction: -1 - 0.5. With sec 0 the fraction counts as positive, so -0.5
                // would come back as 0.5; valuesLibplistKeeps refuses such dates beforehand.
                std::int32_t sec = 0, usec = 0;
                plist_get_date_val(n, &sec, &usec);
                // Seconds toward zero and the fraction without its sign.
                double s = static_cast<double>(sec) + (sec < 0 ? -1.0 : 1.0) * static_cast<double>(usec) / 1e6;
                *out = dateFromSecondsSinceReferenceDate(s);
                return true;
            }
            case PLIST_STRING: {
                // Copied because the view points into the parsed tree, which is released when
                // readPropertyList ends.
                std::string s(detail::stringOf(n));
                if (!validUtf8(s)) return fail("a text that is not valid UTF-8");
                *out = std::move(s);
                return true;
            }
            case PLIST_DATA: {
                // Empty data becomes empty Bytes without touching the pointer, which may be null.
                std::uint64_t length = 0;
                const char* p = plist_get_data_ptr(n, &length);
                *out = (p && length) ? Bytes(reinterpret_cast<const std::uint8_t*>(p),
                                             reinterpret_cast<const std::uint8_t*>(p) + length)
                                     : Bytes{};
                return true;
            }
            case PLIST_ARRAY: {
                std::vector<ArchiveValue> items;
                std::uint32_t count = plist_array_get_size(n);
                items.reserve(count);
                for (std::uint32_t i = 0; i < count; ++i) {
                    ArchiveValue v;
                    // The item still belongs to the array node, so it is not freed here. One bad
                    // item fails the whole array.
                    if (!read(plist_array_get_item(n, i), &v)) return false;
                    items.push_back(std::move(v));
                }
                *out = ArchiveValue::array(std::move(items));
                return true;
            }
            case PLIST_DICT: {
                std::vector<std::pair<ArchiveValue, ArchiveValue>> entries;
                plist_dict_iter it = nullptr;
                plist_dict_new_iter(n, &it);
                if (!it) return fail("unreadable dictionary");
                // Failures inside the loop set this and break instead of returning, so that the
                // iterator is still freed below.
                bool ok = true;
                for (;;) {
                    char* key = nullptr;
                    plist_t v = nullptr;
                    plist_dict_next_item(n, it, &key, &v);
                    // A null value marks the end of the dictionary; free accepts the key even when
                    // it is null.
                    if (!v) {
                        free(key);
                        break;
                    }
                    // libplist hands out an allocated copy of each key, so it is copied and freed
                    // at once, before any of the exits below.
                    std::string k = key ? key : "";
                    free(key);
                    if (!validUtf8(k)) {
                        ok = fail("a key that is not valid UTF-8");
                        break;
                    }
                    ArchiveValue value;
                    if (!read(v, &value)) {
                        ok = false;
                        break;
                    }
                    entries.emplace_back(ArchiveValue(std::move(k)), std::move(value));
                }
                free(it);
                if (!ok) return false;
                *out = ArchiveValue::dictionary(std::move(entries));
                return true;
            }
            // UIDs link the objects of a keyed archive and have no counterpart among the plain
            // values built here.
            case PLIST_UID: return fail("a keyed-archive reference in a plain property list");
            default: return fail("a value of an unknown kind");
        }
    }
};

}  // namespace

// Empty bytes are the sign of failure. `error` may be null; otherwise it is overwritten on every
// call and left empty on success.
Bytes writePropertyList(const ArchiveValue& value, std::string* error) {
    Writer w;
    Bytes out;
    try {
        Writer::Ref root = 0;
        if (w.node(value, 1, &root)) {
            out = w.out.finish(root);
            // finish can come back empty even though every node was accepted; the underlying
            // writer's own message is preferred if it has one.
            if (out.empty()) w.fail(w.out.ok() ? "nothing was written" : w.out.error());
        }
    } catch (const std::exception& e) {
        // Running out of memory, for example, is reported like any other failure instead of
        // leaving the function as an exception.
        w.fail(std::string("writing the property list failed: ") + e.what());
        out.clear();
    }
    if (error) *error = out.empty() ? w.error : std::string();
    return out;
}

// Gives no value on failure. `error` may be null; on success it is cleared, so an old message does
// not linger.
std::optional<ArchiveValue> readPropertyList(std::span<const std::uint8_t> bytes, const Limits& limits,
                                             std::string* error) {
    Reader r;
    std::optional<ArchiveValue> result;
    try {
        std::string why;
        // The 32-bit bound applies whatever the limits say, because the size is cast to 32 bits
        // for plist_from_bin and a larger one would be cut short.
        if (bytes.size() > limits.maxArchiveBytes || bytes.size() > std::numeric_limits<std::uint32_t>::max()) {
            r.fail("property list larger than " + std::to_string(limits.maxArchiveBytes) + " bytes");
        } else if (!detail::checkBinaryPlist(bytes, limits, &why) || !valuesLibplistKeeps(bytes, &why)) {
            // The structure check comes first and short-circuits, as valuesLibplistKeeps relies on
            // a sound trailer; `why` comes from whichever check refused.
            r.fail(why);
        } else {
            plist_t parsed = nullptr;
            plist_from_bin(reinterpret_cast<const char*>(bytes.data()), static_cast<std::uint32_t>(bytes.size()),
                           &parsed);
            // Owns the tree from here on, so it is freed when reading fails or throws too. A null
            // pointer means that libplist could not parse the bytes.
            PlistPtr root(parsed);
            ArchiveValue v;
            if (!root)
                r.fail("damaged property list");
            else if (r.read(root.get(), &v))
                result = std::move(v);
        }
    } catch (const std::exception& e) {
        r.fail(std::string("reading the property list failed: ") + e.what());
        // Drops any value already set, so that an exception cannot leave both a result and an
        // error.
        result.reset();
    }
    if (error) *error = result ? std::string() : r.error;
    return result;
}

}  // namespace plat::coding
