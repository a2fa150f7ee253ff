/*
 * Encodes values as the objects of a binary property list and lays them out in one buffer. A
 * scalar is turned into bytes at once, marker included, in one shared pool; a collection only
 * appends its members' numbers to a second pool, and an object record notes which stretch belongs
 * to it. References can be given their width only when the count of objects is known, so
 * collections become bytes in finish, after the last add. The first failure is kept: later adds
 * still return a number, but finish then returns nothing. A small helper gathers one dictionary's
 * entries before they are handed over.
 */
#include "platform/coding/bplist_writer.h"

#include <algorithm>
#include <cstring>

#include "platform/support/utf8.h"

namespace plat::coding::detail {

namespace {

// Bytes an unsigned value needs among the widths every reader takes: 1, 2, 4 or 8.
unsigned widthFor(std::uint64_t v) {
    // There is no width of 3: 255 takes 1 byte, 256 takes 2 and 65536 takes 4.
    if (v <= 0xFF) return 1;
    if (v <= 0xFFFF) return 2;
    if (v <= 0xFFFFFFFFu) return 4;
    return 8;
}

unsigned log2Of(unsigned width) { return width == 1 ? 0 : width == 2 ? 1 : width == 4 ? 2 : 3; }

// Bytes of v above width are dropped without notice, so width must be large enough; 0x1234 in
// width 2 gives 12 34.
void putBigEndian(Bytes& out, std::uint64_t v, unsigned width) {
    for (unsigned i = width; i-- > 0;) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// A marker with its count: in the low nibble below 15, else 0xF and an integer object after it.
void putMarker(Bytes& out, std::uint8_t type, std::uint64_t count) {
    if (count < 0x0F) {
        out.push_back(static_cast<std::uint8_t>(type << 4 | count));
        return;
    }
    // A count of 15 already needs the long form, since nibble 0xF announces it. Data of 300 bytes
    // starts 4F 11 01 2C.
    out.push_back(static_cast<std::uint8_t>(type << 4 | 0x0F));
    const unsigned width = widthFor(count);
    out.push_back(static_cast<std::uint8_t>(0x10 | log2Of(width)));
    putBigEndian(out, count, width);
}

bool isAscii(std::string_view s) {
    for (char c : s)
        if (static_cast<unsigned char>(c) & 0x80) return false;
    return true;
}

// Reals and dates are shared by bit pattern, so 0.0 and -0.0 stay two objects, while a NaN, which
// equals nothing as a double, can still be found again.
std::uint64_t bitsOf(double v) {
    std::uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return bits;
}

constexpr std::size_t kIndexFrom = 16;

}  // namespace

void BinaryPlistWriter::fail(std::string message) {
    if (error_.empty()) error_ = std::move(message);
}

BinaryPlistWriter::Ref BinaryPlistWriter::add(Object o) {
    // The number kNone must never be given out, because booleans_ uses it for "not written yet".
    // The 0 returned here merely lets the caller go on.
    if (objects_.size() >= kNone) {
        fail("more objects than a property list can refer to");
        return 0;
    }
    objects_.push_back(o);
    return static_cast<Ref>(objects_.size() - 1);
}

BinaryPlistWriter::Ref BinaryPlistWriter::addScalar(std::uint64_t start) {
    return add({start, scalars_.size() - start, 0});
}

BinaryPlistWriter::Ref BinaryPlistWriter::shared(std::unordered_map<std::uint64_t, Ref>& map, std::uint64_t key,
                                                 std::uint8_t marker, std::uint64_t payload, unsigned width) {
    // The slot is taken with a placeholder first, so one lookup serves both the test and the later
    // store of the real number.
    auto [it, inserted] = map.try_emplace(key, 0);
    if (!inserted) return it->second;
    const std::uint64_t start = scalarStart();
    scalars_.push_back(marker);
    putBigEndian(scalars_, payload, width);
    it->second = addScalar(start);
    return it->second;
}

BinaryPlistWriter::Ref BinaryPlistWriter::string(std::string_view utf8) {
    if (auto it = strings_.find(utf8); it != strings_.end()) return it->second;
    const std::uint64_t start = scalarStart();
    if (isAscii(utf8)) {
        putMarker(scalars_, 0x5, utf8.size());
        scalars_.insert(scalars_.end(), utf8.begin(), utf8.end());
    } else if (!support::utf8::isValid(utf8)) {
        // The caller learns of it through error(); the text is left empty meanwhile.
        fail("a text that is not valid UTF-8");
        putMarker(scalars_, 0x5, 0);
        return addScalar(start);
    } else {
        // The count is in UTF-16 units, not bytes or characters: U+1F600 counts as 2.
        putMarker(scalars_, 0x6, support::utf8::utf16Length(utf8));
        for (std::size_t i = 0; i < utf8.size();) {
            char32_t c = support::utf8::decode(utf8, i);
            if (c >= 0x10000) {
                // Characters beyond 16 bits become a surrogate pair. U+1F600 leaves 0xF600, whose
                // upper part 0x3D gives D83D and whose lower ten bits 0x200 give DE00.
                c -= 0x10000;
                putBigEndian(scalars_, 0xD800 + (c >> 10), 2);
                putBigEndian(scalars_, 0xDC00 + (c & 0x3FF), 2);
            } else {
                putBigEndian(scalars_, c, 2);
            }
        }
    }
    Ref r = addScalar(start);
    strings_.emplace(std::string(utf8), r);
    return r;
}

BinaryPlistWriter::Ref BinaryPlistWriter::integer(std::int64_t value) {
    // Non-negative values take the fewest bytes; negative ones are signed 8-byte integers.
    const auto bits = static_cast<std::uint64_t>(value);
    // 200 is written as 10 C8, 1000 as 11 03 E8, and -1 as 13 followed by eight FF bytes.
    const unsigned width = value < 0 ? 8 : widthFor(bits);
    return shared(integers_, bits, static_cast<std::uint8_t>(0x10 | log2Of(width)), bits, width);
}

BinaryPlistWriter::Ref BinaryPlistWriter::real(double value) {
    return shared(reals_, bitsOf(value), 0x23, bitsOf(value), 8);
}

BinaryPlistWriter::Ref BinaryPlistWriter::boolean(bool value) {
    Ref& r = booleans_[value ? 1 : 0];
    if (r != kNone) return r;
    const std::uint64_t start = scalarStart();
    scalars_.push_back(value ? 0x09 : 0x08);
    r = addScalar(start);
    return r;
}

BinaryPlistWriter::Ref BinaryPlistWriter::date(double seconds) {
    // Dates have a map of their own; in the one for reals, a date and a real with equal bits would
    // become the same object.
    return shared(dates_, bitsOf(seconds), 0x33, bitsOf(seconds), 8);
}

BinaryPlistWriter::Ref BinaryPlistWriter::data(std::span<const std::uint8_t> bytes) {
    // Equal data is not looked for: each call adds another object.
    const std::uint64_t start = scalarStart();
    putMarker(scalars_, 0x4, bytes.size());
    scalars_.insert(scalars_.end(), bytes.begin(), bytes.end());
    return addScalar(start);
}

BinaryPlistWriter::Ref BinaryPlistWriter::uid(std::uint64_t value) {
    if (value > 0xFFFFFFFFu) {
        fail("a reference beyond 32 bits");
        value = 0;
    }
    const unsigned width = widthFor(value);
    // The low nibble of a UID holds its width less one, not a power of two as for integers: 4
    // bytes give 0x83.
    return shared(uids_, value, static_cast<std::uint8_t>(0x80 | (width - 1)), value, width);
}

BinaryPlistWriter::Ref BinaryPlistWriter::array(std::span<const Ref> members) {
    const std::uint64_t start = refs_.size();
    for (Ref m : members) {
        // Only numbers already given out are accepted, so a collection cannot hold itself or
        // anything added later.
        if (m >= objects_.size()) fail("a member that was never written");
        refs_.push_back(m);
    }
    return add({start, members.size(), 0xA});
}

BinaryPlistWriter::Ref BinaryPlistWriter::dictionary(std::span<const Ref> keys, std::span<const Ref> values) {
    if (keys.size() != values.size()) fail("a dictionary with more keys than values or the other way round");
    const std::size_t n = std::min(keys.size(), values.size());
    const std::uint64_t start = refs_.size();
    for (std::size_t i = 0; i < n; ++i) {
        // A scalar's first byte is its marker, so the upper nibble tells a text (5 for ASCII, 6
        // for UTF-16) from other scalars. The range test must come first, as the others index by
        // the number.
        if (keys[i] >= objects_.size() || objects_[keys[i]].marker != 0 ||
            (scalars_[objects_[keys[i]].start] >> 4 != 0x5 && scalars_[objects_[keys[i]].start] >> 4 != 0x6))
            fail("a dictionary key that is not a text");
        refs_.push_back(keys[i]);
    }
    // The values follow as a second run after the n keys, the order in which finish copies them
    // out.
    for (std::size_t i = 0; i < n; ++i) {
        if (values[i] >= objects_.size()) fail("a member that was never written");
        refs_.push_back(values[i]);
    }
    return add({start, n, 0xD});
}

Bytes BinaryPlistWriter::finish(Ref top) {
    if (top >= objects_.size()) fail("no top object");
    if (!ok()) return {};
    const std::size_t n = objects_.size();
    // The largest reference is n - 1, so 256 objects still fit references of one byte.
    const unsigned refSize = widthFor(n - 1);
    static constexpr char kHeader[] = "bplist00";
    Bytes out(kHeader, kHeader + 8);
    // An upper bound: 18 per object covers a collection's marker and count (at most 10 bytes) and
    // its table entry (at most 8), and 32 is the trailer.
    out.reserve(8 + scalars_.size() + refs_.size() * refSize + n * 18 + 32);
    std::vector<std::uint64_t> offsets(n);
    for (std::size_t i = 0; i < n; ++i) {
        const Object& o = objects_[i];
        offsets[i] = out.size();
        if (o.marker == 0) {
            out.insert(out.end(), scalars_.begin() + static_cast<std::ptrdiff_t>(o.start),
                       scalars_.begin() + static_cast<std::ptrdiff_t>(o.start + o.length));
            continue;
        }
        putMarker(out, o.marker, o.length);
        // A dictionary's length counts entries, each of which has two references.
        const std::uint64_t refCount = o.marker == 0xD ? 2 * o.length : o.length;
        for (std::uint64_t k = 0; k < refCount; ++k) putBigEndian(out, refs_[o.start + k], refSize);
    }
    const std::uint64_t tableOffset = out.size();
    // Offsets only grow, so the last one decides the width for the whole table.
    const unsigned offsetSize = widthFor(offsets.back());
    for (std::uint64_t o : offsets) putBigEndian(out, o, offsetSize);
    // The trailer is 32 bytes: six zeros, two widths and three 8-byte numbers.
    out.insert(out.end(), std::size_t{6}, std::uint8_t{0});
    out.push_back(static_cast<std::uint8_t>(offsetSize));
    out.push_back(static_cast<std::uint8_t>(refSize));
    putBigEndian(out, n, 8);
    putBigEndian(out, top, 8);
    putBigEndian(out, tableOffset, 8);

    // With no objects left, another finish fails for want of a top object, and old numbers mean
    // nothing any more.
    scalars_ = {};
    refs_ = {};
    objects_ = {};
    strings_ = {};
    integers_ = reals_ = dates_ = uids_ = {};
    booleans_[0] = booleans_[1] = kNone;
    return out;
}

// Small dictionaries are searched in line. Setting the 16th distinct key indexes all entries so
// far, and from then on index_ alone answers. Keys keep the order in which they were first set.
void DictionaryEntries::set(Ref key, Ref value) {
    if (index_.empty()) {
        for (std::size_t i = 0; i < keys_.size(); ++i) {
            if (keys_[i] == key) {
                values_[i] = value;
                return;
            }
        }
        keys_.push_back(key);
        values_.push_back(value);
        if (keys_.size() >= kIndexFrom)
            for (std::size_t i = 0; i < keys_.size(); ++i) index_.emplace(keys_[i], i);
        return;
    }
    // The size before the push is exactly the position the new key is about to take.
    auto [it, inserted] = index_.try_emplace(key, keys_.size());
    if (!inserted) {
        values_[it->second] = value;
        return;
    }
    keys_.push_back(key);
    values_.push_back(value);
}

}  // namespace plat::coding::detail
