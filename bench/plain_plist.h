#pragma once
// A binary property list ("bplist00") written by hand, outside the app's writer: the floor of the
// benchmarks that write archives. Objects are added members first and referred to by the number
// each add returns; equal texts, integers, reals, Booleans and UIDs are written once and shared, as
// the app's writer shares them, so that the same adds in the same order give the same bytes.
// finish lays out the header, the objects in the order they were added, the offset table and the
// trailer, with references and offsets as narrow as the counts allow.
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace bench {

class PlainPlist {
public:
    using Ref = std::uint32_t;
    using Bytes = std::vector<std::uint8_t>;
    static constexpr Ref kNone = ~Ref{0};

    // UTF-8 in; ASCII is written as bytes, anything else as UTF-16 (big-endian). A text that is not
    // UTF-8 makes finish give nothing.
    Ref text(std::string_view utf8) {
        if (auto it = texts_.find(utf8); it != texts_.end()) return it->second;
        const std::uint64_t start = scalars_.size();
        bool ascii = true;
        for (char c : utf8) ascii = ascii && !(static_cast<unsigned char>(c) & 0x80);
        if (ascii) {
            marker(scalars_, 0x5, utf8.size());
            scalars_.insert(scalars_.end(), utf8.begin(), utf8.end());
        } else {
            utf16(utf8);
        }
        const Ref r = scalar(start);
        texts_.emplace(utf8, r);
        return r;
    }
    // Non-negative integers in the fewest bytes, negative ones in eight.
    Ref integer(std::int64_t value) {
        const auto bits = static_cast<std::uint64_t>(value);
        const unsigned width = value < 0 ? 8 : widthFor(bits);
        return shared(integers_, bits, static_cast<std::uint8_t>(0x10 | log2Of(width)), width);
    }
    Ref real(double value) {
        std::uint64_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        return shared(reals_, bits, 0x23, 8);
    }
    Ref boolean(bool value) {
        Ref& r = booleans_[value];
        if (r == kNone) {
            scalars_.push_back(value ? 0x09 : 0x08);
            r = scalar(scalars_.size() - 1);
        }
        return r;
    }
    // A keyed archive's reference to its object number `value`.
    Ref uid(std::uint32_t value) {
        if (value >= uids_.size()) uids_.resize(value + std::size_t{1} + uids_.size() / 2, kNone);
        Ref& r = uids_[value];
        if (r == kNone) {
            const std::uint64_t start = scalars_.size();
            const unsigned width = widthFor(value);
            scalars_.push_back(static_cast<std::uint8_t>(0x80 | (width - 1)));
            big(scalars_, value, width);
            r = scalar(start);
        }
        return r;
    }
    Ref array(std::span<const Ref> members) {
        objects_.push_back({refs_.size(), members.size(), 0xA});
        refs_.insert(refs_.end(), members.begin(), members.end());
        return static_cast<Ref>(objects_.size() - 1);
    }
    // keys[i] maps to values[i].
    Ref dictionary(std::span<const Ref> keys, std::span<const Ref> values) {
        objects_.push_back({refs_.size(), keys.size(), 0xD});
        refs_.insert(refs_.end(), keys.begin(), keys.end());
        refs_.insert(refs_.end(), values.begin(), values.end());
        return static_cast<Ref>(objects_.size() - 1);
    }

    // The property list whose top object is `top`; empty when a text was not UTF-8.
    Bytes finish(Ref top) const {
        if (bad_) return {};
        const std::size_t n = objects_.size();
        const unsigned refSize = widthFor(n - 1);
        Bytes out{'b', 'p', 'l', 'i', 's', 't', '0', '0'};
        out.reserve(8 + scalars_.size() + refs_.size() * refSize + n * 14 + 32);
        std::vector<std::uint64_t> offsets(n);
        for (std::size_t i = 0; i < n; ++i) {
            const Object& o = objects_[i];
            offsets[i] = out.size();
            if (o.marker == 0) {
                out.insert(out.end(), scalars_.begin() + static_cast<std::ptrdiff_t>(o.start),
                           scalars_.begin() + static_cast<std::ptrdiff_t>(o.start + o.count));
                continue;
            }
            marker(out, o.marker, o.count);
            const std::uint64_t refs = o.marker == 0xD ? 2 * o.count : o.count;
            for (std::uint64_t k = 0; k < refs; ++k) big(out, refs_[o.start + k], refSize);
        }
        const std::uint64_t table = out.size();
        const unsigned offsetSize = widthFor(offsets.back());
        for (std::uint64_t o : offsets) big(out, o, offsetSize);
        out.insert(out.end(), std::size_t{6}, std::uint8_t{0});
        out.push_back(static_cast<std::uint8_t>(offsetSize));
        out.push_back(static_cast<std::uint8_t>(refSize));
        big(out, n, 8);
        big(out, top, 8);
        big(out, table, 8);
        return out;
    }

private:
    // A scalar's `count` bytes in scalars_ from start; a collection's `count` members (entries of
    // a dictionary) in refs_ from start, a dictionary's keys before its values.
    struct Object {
        std::uint64_t start, count;
        std::uint8_t marker;  // 0 for a scalar
    };
    struct TextHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
    };

    // The scalar written to scalars_ from start on.
    Ref scalar(std::uint64_t start) {
        objects_.push_back({start, scalars_.size() - start, 0});
        return static_cast<Ref>(objects_.size() - 1);
    }
    Ref shared(std::unordered_map<std::uint64_t, Ref>& map, std::uint64_t bits, std::uint8_t head, unsigned width) {
        auto [it, added] = map.try_emplace(bits, 0);
        if (added) {
            const std::uint64_t start = scalars_.size();
            scalars_.push_back(head);
            big(scalars_, bits, width);
            it->second = scalar(start);
        }
        return it->second;
    }

    // UTF-8 to UTF-16 code units, big-endian, after a marker with their count.
    void utf16(std::string_view s) {
        std::vector<std::uint16_t>& units = units_;
        units.clear();
        const auto* p = reinterpret_cast<const unsigned char*>(s.data());
        const auto* e = p + s.size();
        while (p < e) {
            std::uint32_t c = *p++;
            int more = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
            if (more < 0 || e - p < more) {
                bad_ = true;
                break;
            }
            c &= more == 0 ? 0x7F : 0x3F >> more;
            for (int k = 0; k < more; ++k) {
                if ((*p & 0xC0) != 0x80) bad_ = true;
                c = c << 6 | (*p++ & 0x3F);
            }
            if ((more == 1 && c < 0x80) || (more == 2 && c < 0x800) || (more == 3 && c < 0x10000) || c > 0x10FFFF ||
                (c >= 0xD800 && c < 0xE000))
                bad_ = true;
            if (c >= 0x10000) {
                c -= 0x10000;
                units.push_back(static_cast<std::uint16_t>(0xD800 + (c >> 10)));
                units.push_back(static_cast<std::uint16_t>(0xDC00 + (c & 0x3FF)));
            } else {
                units.push_back(static_cast<std::uint16_t>(c));
            }
        }
        marker(scalars_, 0x6, units.size());
        for (std::uint16_t u : units) big(scalars_, u, 2);
    }

    static unsigned widthFor(std::uint64_t v) { return v <= 0xFF ? 1 : v <= 0xFFFF ? 2 : v <= 0xFFFFFFFFu ? 4 : 8; }
    static unsigned log2Of(unsigned width) { return width == 1 ? 0 : width == 2 ? 1 : width == 4 ? 2 : 3; }
    static void big(Bytes& out, std::uint64_t v, unsigned width) {
        for (unsigned i = width; i-- > 0;) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
    static void marker(Bytes& out, std::uint8_t type, std::uint64_t count) {
        if (count < 0xF) {
            out.push_back(static_cast<std::uint8_t>(type << 4 | count));
            return;
        }
        out.push_back(static_cast<std::uint8_t>(type << 4 | 0xF));
        const unsigned width = widthFor(count);
        out.push_back(static_cast<std::uint8_t>(0x10 | log2Of(width)));
        big(out, count, width);
    }

    Bytes scalars_;
    std::vector<Ref> refs_;
    std::vector<Object> objects_;
    std::unordered_map<std::string, Ref, TextHash, std::equal_to<>> texts_;
    std::unordered_map<std::uint64_t, Ref> integers_, reals_;
    std::vector<Ref> uids_;
    std::vector<std::uint16_t> units_;  // a text's UTF-16, before its count is known
    Ref booleans_[2] = {kNone, kNone};
    bool bad_ = false;
};

}  // namespace bench
