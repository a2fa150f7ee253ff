/*
 * Validates a binary property list in two stages without building any of its values. The trailer
 * is read first and fixes the sizes, the offset table and the end of the object area, which the
 * later reads are checked against. Then an explicit stack walks the object graph from the top
 * object, parsing an object when it is first reached and adding up expanded size and depth as
 * objects are finished. The first violation stops the check and sets the error text.
 */
#include "platform/coding/bplist_check.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

namespace plat::coding::detail {

namespace {

constexpr std::size_t kHeaderSize = 8;
constexpr std::size_t kTrailerSize = 32;

// Callers pass at most 8 bytes, as more would shift the leading ones out. The bytes 01 02 give
// 258.
std::uint64_t readBigEndian(const std::uint8_t* p, std::size_t n) {
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < n; ++i) v = (v << 8) | p[i];
    return v;
}

class Checker {
public:
    Checker(std::span<const std::uint8_t> bytes, const Limits& limits, std::string* error)
        : b_(bytes.data()), size_(bytes.size()), limits_(limits), error_(error) {}

    bool run() {
        // At least 41 bytes: header, trailer and one more. This also keeps the subtractions of
        // kTrailerSize below from wrapping.
        if (size_ < kHeaderSize + kTrailerSize + 1) return fail("too short for a binary property list");
        if (std::memcmp(b_, "bplist00", kHeaderSize) != 0) return fail("not a binary property list");
        const std::uint8_t* t = b_ + size_ - kTrailerSize;
        offsetSize_ = t[6];
        refSize_ = t[7];
        std::uint64_t count = readBigEndian(t + 8, 8);
        std::uint64_t top = readBigEndian(t + 16, 8);
        std::uint64_t tableOffset = readBigEndian(t + 24, 8);
        if (offsetSize_ < 1 || offsetSize_ > 8 || refSize_ < 1 || refSize_ > 8)
            return fail("bad offset or reference size in the trailer");
        if (count == 0 || top >= count) return fail("bad object count or top object in the trailer");
        // The count sizes the three per-object vectors of walk(), so this limit bounds their
        // memory as well.
        if (count > limits_.maxNodes) return fail("too many objects in the property list");
        if (tableOffset < kHeaderSize || tableOffset > size_ - kTrailerSize)
            return fail("offset table outside the data");
        // Dividing the room avoids the overflow that count times offsetSize_ could cause; the size
        // was found to be nonzero above. With 100 bytes, a table at 50 and 2-byte offsets, 18
        // bytes remain, enough for 9 objects.
        if (count > (size_ - kTrailerSize - tableOffset) / offsetSize_) return fail("offset table outside the data");
        objectsEnd_ = static_cast<std::size_t>(tableOffset);
        table_ = b_ + objectsEnd_;
        count_ = static_cast<std::size_t>(count);
        return walk(static_cast<std::size_t>(top));
    }

private:
    struct Object {
        std::size_t refs = 0;      // offset of the first reference
        std::size_t children = 0;  // references (keys and values for a dictionary)
        bool dictionary = false;
    };
    // One object on the path from the top to the current one. `next` is the reference to follow
    // next; `nodes` and `height` start at 1 for the object itself and grow as its children are
    // finished.
    struct Frame {
        std::size_t index;
        Object object;
        std::size_t next = 0;
        std::uint64_t nodes = 1;
        std::uint8_t height = 1;
    };

    // Returns false so that a check can report and leave in one statement; the caller may pass no
    // error string.
    bool fail(const char* what) {
        if (error_) *error_ = std::string("damaged property list: ") + what;
        return false;
    }

    // The index must be below count_, which run() checks for the top object and walk() for each
    // reference. On success the offset lies before the table, so the marker byte there can be
    // read.
    bool offsetOf(std::size_t index, std::size_t* offset) {
        std::uint64_t o = readBigEndian(table_ + index * offsetSize_, offsetSize_);
        if (o < kHeaderSize || o >= objectsEnd_) return fail("object offset outside the data");
        *offset = static_cast<std::size_t>(o);
        return true;
    }

    // The length that follows a marker: its low nibble, or an integer object when that is 0xF.
    bool readCount(std::size_t* p, std::uint8_t info, std::uint64_t* count) {
        // Marker 0x53 is an ASCII string of 3 bytes. In 5F 10 14 the nibble is 0xF, so the integer
        // object 10 14 follows and gives the length 20; `p` then moves past it to the text.
        if (info != 0x0F) {
            *count = info;
            return true;
        }
        if (*p >= objectsEnd_) return fail("length outside the data");
        std::uint8_t m = b_[*p];
        if ((m >> 4) != 0x1 || (m & 0x0F) > 3) return fail("bad length marker");
        std::size_t n = std::size_t{1} << (m & 0x0F);
        // `*p` is below objectsEnd_ here, so the subtraction cannot wrap.
        if (n > objectsEnd_ - *p - 1) return fail("length outside the data");
        *count = readBigEndian(b_ + *p + 1, n);
        *p += 1 + n;
        return true;
    }

    // Needs p no greater than objectsEnd_, which holds one byte past a valid marker and after
    // readCount. Dividing keeps a huge count from overflowing a multiplication.
    bool fits(std::size_t p, std::uint64_t count, std::size_t unit) { return count <= (objectsEnd_ - p) / unit; }

    // Checks one object's bytes; collections report where their references are.
    bool parse(std::size_t index, Object* out) {
        std::size_t o = 0;
        if (!offsetOf(index, &o)) return false;
        std::uint8_t marker = b_[o];
        std::uint8_t type = marker >> 4, info = marker & 0x0F;
        std::size_t p = o + 1;
        std::uint64_t count = 0;
        switch (type) {
            case 0x0:
                if (info != 0x8 && info != 0x9) return fail("unknown marker");
                return true;
            case 0x1:  // integer of 1, 2, 4, 8 or 16 bytes
                if (info > 4 || !fits(p, std::uint64_t{1} << info, 1)) return fail("bad integer");
                return true;
            case 0x2:  // real of 4 or 8 bytes
                if ((info != 2 && info != 3) || !fits(p, std::uint64_t{1} << info, 1)) return fail("bad real");
                return true;
            case 0x3:
                if (info != 3 || !fits(p, 8, 1)) return fail("bad date");
                return true;
            case 0x4:
            case 0x5:
            case 0x6: {
                if (!readCount(&p, info, &count)) return false;
                // Type 6 counts UTF-16 units, so each takes two bytes.
                if (!fits(p, count, type == 0x6 ? 2 : 1)) return fail("string or data outside the data");
                if (type == 0x5) {
                    for (std::size_t i = 0; i < count; ++i)
                        if (b_[p + i] & 0x80) return fail("ASCII string with a non-ASCII byte");
                }
                return true;
            }
            case 0x8:  // UID of 1 to 4 bytes
                if (info > 3 || !fits(p, info + 1u, 1)) return fail("bad UID");
                return true;
            case 0xA:
            case 0xD: {
                if (!readCount(&p, info, &count)) return false;
                // A dictionary's count is in pairs, and its key references all come before its
                // value references. Three pairs with 1-byte references take 6 bytes and make 6
                // children, of which 0 to 2 are keys.
                std::size_t perEntry = type == 0xD ? 2u * refSize_ : refSize_;
                if (!fits(p, count, perEntry)) return fail("collection outside the data");
                out->refs = p;
                out->children = static_cast<std::size_t>(count) * (type == 0xD ? 2 : 1);
                out->dictionary = type == 0xD;
                return true;
            }
            default: return fail("unknown marker");
        }
    }

    // Looks at the marker only; the walk parses the key in full when it first reaches it.
    bool isStringObject(std::size_t index) {
        std::size_t o = 0;
        if (!offsetOf(index, &o)) return false;
        std::uint8_t type = b_[o] >> 4;
        return type == 0x5 || type == 0x6;
    }

    // Depth-first from the top object: every reachable object parsed once, the number of values
    // libplist would build (one copy per reference) and the depth added up on the way back.
    bool walk(std::size_t top) {
        enum : std::uint8_t { kUnseen, kOpen, kDone };
        std::vector<std::uint8_t> state(count_, kUnseen);
        std::vector<std::uint32_t> nodes(count_, 0);
        std::vector<std::uint8_t> height(count_, 0);
        // For a 100-byte list the cap is at most 400 values. The middle bound keeps a finished
        // total within the 32 bits of `nodes`.
        const std::uint64_t cap = std::min<std::uint64_t>(
            {limits_.maxNodes, 0xFFFFFFF0u, static_cast<std::uint64_t>(size_) * kMaxValuesPerByte});
        std::vector<Frame> stack;
        auto open = [&](std::size_t index) {
            Frame f{index, {}};
            if (!parse(index, &f.object)) return false;
            // The stack holds the ancestors of the new object, so at most kMaxPlistDepth objects
            // lie on one path, a plain value at its end included.
            if (stack.size() >= kMaxPlistDepth) return fail("nested too deeply");
            state[index] = kOpen;
            stack.push_back(f);
            return true;
        };
        if (!open(top)) return false;
        while (!stack.empty()) {
            Frame& f = stack.back();
            if (f.next < f.object.children) {
                // Advanced before the child is opened, so the walk resumes at the following
                // reference when it comes back.
                std::size_t k = f.next++;
                std::uint64_t child = readBigEndian(b_ + f.object.refs + k * refSize_, refSize_);
                if (child >= count_) return fail("object reference out of range");
                std::size_t c = static_cast<std::size_t>(child);
                if (f.object.dictionary && k < f.object.children / 2 && !isStringObject(c))
                    return fail("dictionary key that is not a string");
                // An open object is still on the stack and so an ancestor of this one; an array
                // that contains itself ends here.
                if (state[c] == kOpen) return fail("reference cycle");
                if (state[c] == kUnseen) {
                    // Opening pushes onto the stack and may move its frames, so `f` must not be
                    // used afterwards; the loop fetches it anew.
                    if (!open(c)) return false;
                    continue;
                }
                // Already seen elsewhere: libplist copies it here once more, as deep as it is.
                if (stack.size() + height[c] > kMaxPlistDepth) return fail("nested too deeply");
                // If B is an array of 9 numbers, it counts 10 values. An array of ten references
                // to B counts 1 + 10 * 10 = 101, though B is parsed once. Stopping at cap + 1
                // keeps the sum small and still shows the excess.
                f.nodes = std::min(f.nodes + nodes[c], cap + 1);
                f.height = std::max<std::uint8_t>(f.height, static_cast<std::uint8_t>(height[c] + 1));
                if (f.nodes > cap) return fail("expands to too many values");
                continue;
            }
            // A copy, because popping ends the life of the frame that `f` refers to.
            Frame done = f;
            stack.pop_back();
            state[done.index] = kDone;
            nodes[done.index] = static_cast<std::uint32_t>(done.nodes);
            height[done.index] = done.height;
            // The first reference to a child is charged to the parent here, later ones in the
            // branch above, so each reference counts once. With no parent left the top object is
            // finished, its total having been checked as it grew.
            if (!stack.empty()) {
                Frame& parent = stack.back();
                parent.nodes = std::min(parent.nodes + done.nodes, cap + 1);
                parent.height = std::max<std::uint8_t>(parent.height, static_cast<std::uint8_t>(done.height + 1));
                if (parent.nodes > cap) return fail("expands to too many values");
            }
        }
        return true;
    }

    const std::uint8_t* b_;
    std::size_t size_;
    // Held by reference, like the bytes, so both must outlive the checker; checkBinaryPlist uses
    // it within a single expression.
    const Limits& limits_;
    std::string* error_;
    std::uint8_t offsetSize_ = 0, refSize_ = 0;
    // objectsEnd_ is both the end of the object area and the start of the offset table, so an
    // object running into the table is rejected.
    std::size_t objectsEnd_ = 0, count_ = 0;
    const std::uint8_t* table_ = nullptr;
};

}  // namespace

// `error` is written on failure alone and keeps its old content when the check succeeds.
bool checkBinaryPlist(std::span<const std::uint8_t> bytes, const Limits& limits, std::string* error) {
    return Checker(bytes, limits, error).run();
}

}  // namespace plat::coding::detail
