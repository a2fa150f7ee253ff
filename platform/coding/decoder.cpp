/*
 * Opens a keyed archive, whose records refer to one another by UID, and hands out its values by
 * key. Opening checks and parses the bytes, sorts the objects into plain values, records and class
 * records, and bounds how deep records nest. The first read resolves each class to a registered
 * decode function or a built-in kind. A read looks its key up in the innermost record being
 * decoded, or in "$top" outside of one, so a decode function reads its own fields through the same
 * decoder. Results are cached per object, and repeated copies are charged to a budget. The first
 * error sticks, and later reads come back empty.
 */
#include "platform/coding/decoder.h"

#include <cmath>
#include <cstdlib>
#include <exception>
#include <limits>

#include "platform/coding/bplist_check.h"
#include "platform/coding/gzip.h"
#include "platform/coding/plist_util.h"

namespace plat::coding {

using detail::KeyText;
using detail::stringOf;

// Adding a name again replaces its earlier function.
void ClassRegistry::add(std::string className, DecodeFunction decode) {
    classes_[std::move(className)] = std::move(decode);
}

// Resolved class records keep the returned pointer, so the entry must stay where it is for as long
// as they are used.
const DecodeFunction* ClassRegistry::find(std::string_view className) const {
    auto it = classes_.find(className);
    return it == classes_.end() ? nullptr : &it->second;
}

namespace {

// None means that the name is no built-in class, while Null is the archived NSNull, a known class
// that reads as no value.
enum class Builtin : std::uint8_t { None, String, Data, Date, Array, Set, Dictionary, Null };

Builtin builtinFor(std::string_view name) {
    if (name == "NSString" || name == "NSMutableString") return Builtin::String;
    if (name == "NSData" || name == "NSMutableData") return Builtin::Data;
    if (name == "NSDate") return Builtin::Date;
    if (name == "NSArray" || name == "NSMutableArray") return Builtin::Array;
    if (name == "NSSet" || name == "NSMutableSet") return Builtin::Set;
    if (name == "NSDictionary" || name == "NSMutableDictionary") return Builtin::Dictionary;
    if (name == "NSNull") return Builtin::Null;
    return Builtin::None;
}

// A "$classname"/"$classes" record of the archive and what it resolves to for this reader.
struct ClassRecord {
    std::string name;
    std::vector<std::string> classes;
    // Stays false when neither the class nor a superclass is known; the archive is then refused if
    // some record uses the class.
    bool resolved = false;
    Builtin builtin = Builtin::None;
    // Points into the registry of the decoder that resolved it. A class has either this or a
    // built-in kind, not both.
    const DecodeFunction* decode = nullptr;
};

// To be asked before numberOf, which treats whatever is not a real or a Boolean as an integer.
bool isNumberNode(plist_t n) {
    plist_type t = plist_get_node_type(n);
    return t == PLIST_UINT || t == PLIST_REAL || t == PLIST_BOOLEAN;
}

Number numberOf(plist_t n) {
    switch (plist_get_node_type(n)) {
        case PLIST_REAL: {
            double v = 0;
            plist_get_real_val(n, &v);
            return Number::fromReal(v);
        }
        case PLIST_BOOLEAN: {
            std::uint8_t v = 0;
            plist_get_bool_val(n, &v);
            return Number::fromBool(v != 0);
        }
        default: {
            std::uint64_t v = 0;
            plist_get_uint_val(n, &v);
            // The integer arrives as unsigned bits, and the cast brings the sign back: 64 set bits
            // read as -1.
            return Number::fromInteger(static_cast<std::int64_t>(v));
        }
    }
}

std::uint64_t uidOf(plist_t n) {
    std::uint64_t v = 0;
    plist_get_uid_val(n, &v);
    return v;
}

// Bytes of a text or data node; nothing for other nodes.
std::uint64_t payloadSize(plist_t n) {
    // Only the length is taken, so a copy can be charged for before it is made.
    std::uint64_t length = 0;
    switch (plist_get_node_type(n)) {
        case PLIST_STRING: plist_get_string_ptr(n, &length); break;
        case PLIST_DATA: plist_get_data_ptr(n, &length); break;
        default: break;
    }
    return length;
}

// Values of shared structures an archive may have copied out again, beyond kMaxValuesPerByte per
// byte of it.
constexpr std::uint64_t kCopyFloor = std::uint64_t{1} << 16;

Bytes bytesOf(plist_t n) {
    std::uint64_t length = 0;
    const char* p = plist_get_data_ptr(n, &length);
    if (!p || length == 0) return {};
    return Bytes(reinterpret_cast<const std::uint8_t*>(p), reinterpret_cast<const std::uint8_t*>(p) + length);
}

// A real number of seconds since the reference date that the clock can hold.
std::optional<Date> dateOfSeconds(double s) {
    // A clock that counts nanoseconds in 64 bits reaches about 9.22e9 seconds either side of 1970.
    // The limit of 8.0e9 plus the 978307200 seconds up to 2001 makes about 8.98e9, which still
    // fits. The finiteness test is needed for NaN, which passes the comparison.
    if (!std::isfinite(s) || std::fabs(s) > 8.0e9) return std::nullopt;
    return dateFromSecondsSinceReferenceDate(s);
}

// Calls `f` for every value of a dictionary or an array node.
template <class F>
void forEachChild(plist_t node, F f) {
    // The walk cannot be stopped from within f, so callers that fail keep a flag and ignore the
    // remaining values. Nodes of other types have no children here, and f is not called.
    plist_type t = plist_get_node_type(node);
    if (t == PLIST_DICT) {
        plist_dict_iter it = nullptr;
        plist_dict_new_iter(node, &it);
        if (!it) return;
        for (;;) {
            plist_t v = nullptr;
            plist_dict_next_item(node, it, nullptr, &v);
            if (!v) break;
            f(v);
        }
        free(it);
    } else if (t == PLIST_ARRAY) {
        plist_array_iter it = nullptr;
        plist_array_new_iter(node, &it);
        if (!it) return;
        for (;;) {
            plist_t v = nullptr;
            plist_array_next_item(node, it, &v);
            if (!v) break;
            f(v);
        }
        free(it);
    }
}

}  // namespace

struct Decoder::Impl {
    // Used twice: by checkDepth while it walks the references, and by decodeRecord for the real
    // decoding. In both, meeting kDecoding again means a cycle.
    enum : std::uint8_t { kUnseen, kDecoding, kDone };

    // The decoder handed to decode functions; moving a decoder has to point it at the new owner.
    Decoder* self = nullptr;
    ClassRegistry registry;
    std::map<std::string, std::string, std::less<>> substitutions;  // archived name -> registered name
    Limits limits;
    std::string error;
    // Set by finishDecoding. Reads stop at once, even when the tree must live on until the
    // outermost record is done.
    bool finished = false;
    // Cleared by setClass, so that the next read resolves the class records again.
    bool classesChecked = false;

    // Shared with the readers made by sharingArchive; nothing ever changes the tree.
    std::shared_ptr<void> root;
    // This and the nodes in objects and records are borrowed from root and are valid only as long
    // as it is held.
    plist_t top = nullptr;
    std::vector<plist_t> objects;
    std::vector<std::int32_t> classOf;  // per object: its index in classRecords, -1 when no record
    std::vector<ClassRecord> classRecords;
    // Empty until checkClasses has succeeded once; then one entry per object, as in cache and
    // cacheCost.
    std::vector<std::uint8_t> state;
    std::vector<ArchiveValue> cache;       // per record, and per plain text or data once read
    std::vector<std::uint64_t> cacheCost;  // per decoded record: the values of its value tree

    // Structures read again are copied out again. A few references to shared records that hold
    // references to shared records would copy millions of values out of a few hundred bytes, so
    // every copy after an object's first is paid for from a budget that grows with the archive.
    // Texts and data are shared, not copied, and cost one value; only the copies that
    // decodeString and decodeData hand to their callers cost bytes, and those may together reach
    // the largest archive the limits accept (what an archive that wrote each copy out could hold).
    std::vector<std::uint8_t> used;
    std::uint64_t copyBudget = 0;
    std::uint64_t copied = 0;
    std::uint64_t copiedBytes = 0;
    std::vector<plist_t> records;  // the records being decoded, innermost last

    // Lets go of the tree and what was decoded from it, but keeps the error, so ok() and error()
    // still answer. Borrowed nodes are forgotten before root is reset. Readers that share the tree
    // keep it alive through their own pointer.
    void release() {
        records.clear();
        cache = {};
        cacheCost = {};
        used = {};
        state = {};
        objects = {};
        top = nullptr;
        root.reset();
    }

    // Only the first message is kept, since later failures are mostly consequences of it. The
    // result is false every time, so a check can fail and return in one statement.
    bool fail(std::string message) {
        if (error.empty()) error = std::move(message);
        return false;
    }

    // Reads never throw: running out of memory on a huge value breaks the archive instead.
    template <class R, class F>
    R guard(R fallback, F f) {
        try {
            return f();
        } catch (const std::exception& e) {
            fail(std::string("reading the archive failed: ") + e.what());
        } catch (...) {
            fail("reading the archive failed");
        }
        return fallback;
    }

    // Without a root the archive was never opened or has been released.
    bool usable() const { return error.empty() && !finished && root; }

    // ---- opening -------------------------------------------------------------------------

    bool open(std::span<const std::uint8_t> bytes) {
        // The parser takes a 32-bit length, so a larger size would be cut short by the cast below,
        // whatever limit the caller set.
        if (bytes.size() > limits.maxArchiveBytes || bytes.size() > std::numeric_limits<std::uint32_t>::max())
            return fail("archive larger than " + std::to_string(limits.maxArchiveBytes) + " bytes");
        std::string why;
        // Comes before parsing, so bytes that break the limits never reach plist_from_bin.
        if (!detail::checkBinaryPlist(bytes, limits, &why)) return fail(why);
        // The floor of 65536 values leaves even a tiny archive room to share records; beyond that
        // the allowance grows with the size of the input.
        copyBudget = kCopyFloor + static_cast<std::uint64_t>(bytes.size()) * detail::kMaxValuesPerByte;
        plist_t parsed = nullptr;
        plist_from_bin(reinterpret_cast<const char*>(bytes.data()), static_cast<std::uint32_t>(bytes.size()), &parsed);
        if (!parsed) return fail("damaged property list");
        // Ownership is taken before the first check that can return, so the tree is freed on each
        // failure below.
        root = std::shared_ptr<void>(parsed, detail::PlistFree());
        if (plist_get_node_type(parsed) != PLIST_DICT) return fail("not a keyed archive: the top is no dictionary");

        plist_t archiver = plist_dict_get_item(parsed, "$archiver");
        if (!archiver || plist_get_node_type(archiver) != PLIST_STRING)
            return fail("not a keyed archive: \"$archiver\" is missing");
        if (stringOf(archiver) != "NSKeyedArchiver")
            return fail("not a keyed archive: \"$archiver\" is \"" + std::string(stringOf(archiver)) + "\"");
        plist_t version = plist_dict_get_item(parsed, "$version");
        std::int64_t v = 0;
        if (!version || plist_get_node_type(version) != PLIST_UINT || !numberOf(version).toInt64(&v) || v < 1 ||
            v > 100000)
            return fail("unsupported keyed archive version");
        top = plist_dict_get_item(parsed, "$top");
        if (!top || plist_get_node_type(top) != PLIST_DICT) return fail("keyed archive without \"$top\"");
        plist_t list = plist_dict_get_item(parsed, "$objects");
        if (!list || plist_get_node_type(list) != PLIST_ARRAY) return fail("keyed archive without \"$objects\"");

        // Array order is kept, so objects[u] is what UID u refers to.
        forEachChild(list, [&](plist_t o) { objects.push_back(o); });
        used.assign(objects.size(), 0);
        // The other methods take UID 0 for "no value" without looking at the object, which holds
        // only if object 0 really is "$null".
        if (objects.empty() || plist_get_node_type(objects[0]) != PLIST_STRING || stringOf(objects[0]) != "$null")
            return fail("keyed archive whose first object is not \"$null\"");
        if (objects.size() > limits.maxObjects)
            return fail("keyed archive with more than " + std::to_string(limits.maxObjects) + " objects");
        // Class indexes and -1 share a signed 32-bit type, so there may be no more objects than it
        // can count.
        if (objects.size() > std::numeric_limits<std::int32_t>::max()) return fail("too many objects");

        // The order matters: classify fills classOf, edges and roots, and checkDepth walks them.
        return classify() && checkDepth();
    }

    // Every object is a plain value, a record with "$class" or a class record; every UID is in
    // range; every record's "$class" names a class record.
    std::vector<std::uint32_t> edgeStart;  // children of object i: edges[edgeStart[i] .. edgeStart[i+1])
    // If record 1 refers to 2 and 3, and record 3 to 2, edges holds 2, 3, 2, and edgeStart is 0,
    // 0, 2, 2, 3 for objects 0 to 3 and the end.
    std::vector<std::uint32_t> edges;
    // The UIDs found in "$top", where each walk of checkDepth starts.
    std::vector<std::uint32_t> roots;

    // Gathers the UIDs below node, also those inside inline dictionaries and arrays, and keeps
    // duplicates. The skip node is the record's "$class", which names a class and is no child.
    // False means a UID was out of range and the archive is already marked as failed.
    bool collectUids(plist_t node, plist_t skip, std::vector<std::uint32_t>* out) {
        bool ok = true;
        forEachChild(node, [&](plist_t v) {
            if (!ok || v == skip) return;
            plist_type t = plist_get_node_type(v);
            if (t == PLIST_UID) {
                std::uint64_t u = uidOf(v);
                if (u >= objects.size()) {
                    ok = fail("UID " + std::to_string(u) + " out of range (" + std::to_string(objects.size()) +
                              " objects)");
                    return;
                }
                out->push_back(static_cast<std::uint32_t>(u));
            } else if (t == PLIST_DICT || t == PLIST_ARRAY) {
                ok = collectUids(v, nullptr, out);  // depth bounded by the property-list check
            }
        });
        return ok;
    }

    bool classify() {
        const std::size_t n = objects.size();
        classOf.assign(n, -1);
        edgeStart.assign(n + 1, 0);
        // A class record may come after the records that use it, so the pairs are only matched
        // once all objects have been seen.
        std::vector<std::pair<std::uint32_t, std::uint32_t>> recordClassUid;  // record, class object
        std::vector<std::int32_t> classIndex(n, -1);
        for (std::size_t i = 0; i < n; ++i) {
            // Set before the branches that leave early, so objects that are no records get an
            // empty range instead of a wrong one.
            edgeStart[i] = static_cast<std::uint32_t>(edges.size());
            plist_t o = objects[i];
            plist_type t = plist_get_node_type(o);
            if (t == PLIST_ARRAY) return fail("object " + std::to_string(i) + " is a bare array");
            if (t == PLIST_UID) return fail("object " + std::to_string(i) + " is a bare UID");
            if (t != PLIST_DICT) continue;
            // The presence of "$class" decides: such a dictionary is a record even if it has a
            // "$classname" as well.
            plist_t cls = plist_dict_get_item(o, "$class");
            if (cls) {
                if (plist_get_node_type(cls) != PLIST_UID || uidOf(cls) >= n)
                    return fail("object " + std::to_string(i) + " has a bad \"$class\"");
                recordClassUid.emplace_back(static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(uidOf(cls)));
                if (!collectUids(o, cls, &edges)) return false;
                continue;
            }
            plist_t name = plist_dict_get_item(o, "$classname");
            if (!name || plist_get_node_type(name) != PLIST_STRING)
                return fail("object " + std::to_string(i) + " is neither a record nor a class");
            ClassRecord c;
            c.name = std::string(stringOf(name));
            plist_t chain = plist_dict_get_item(o, "$classes");
            if (chain) {
                if (plist_get_node_type(chain) != PLIST_ARRAY)
                    return fail("class \"" + c.name + "\" with bad \"$classes\"");
                bool ok = true;
                forEachChild(chain, [&](plist_t s) {
                    if (plist_get_node_type(s) != PLIST_STRING)
                        ok = false;
                    else
                        c.classes.emplace_back(stringOf(s));
                });
                if (!ok) return fail("class \"" + c.name + "\" with bad \"$classes\"");
            }
            classIndex[i] = static_cast<std::int32_t>(classRecords.size());
            classRecords.push_back(std::move(c));
        }
        // The extra entry ends the range of the last object, which lets checkDepth read
        // edgeStart[i + 1] for every i.
        edgeStart[n] = static_cast<std::uint32_t>(edges.size());
        for (auto [record, cls] : recordClassUid) {
            // The UID was in range, but the object it names may still be a text or another record.
            if (classIndex[cls] < 0) return fail("object " + std::to_string(record) + " has a bad \"$class\"");
            classOf[record] = classIndex[cls];
        }
        return collectUids(top, nullptr, &roots);
    }

    // The longest chain of records inside records, from the roots, must stay within the limit.
    // A record met again on its own chain is a cycle: it reads as absent and adds nothing, unless
    // the limits refuse cycles.
    bool checkDepth() {
        const std::size_t n = objects.size();
        std::vector<std::uint8_t> seen(n, kUnseen);
        // Counts the records on the longest chain that starts at an object, itself included, so a
        // record without child records has height 1.
        std::vector<std::uint32_t> height(n, 0);
        struct Frame {
            std::uint32_t object, next, height;
        };
        // The path from the root to the current record. An explicit stack keeps the walk off the
        // call stack, whatever maxDepth is set to.
        std::vector<Frame> stack;
        const std::uint32_t limit = limits.maxDepth;
        auto tooDeep = [&] { return fail("records nested deeper than " + std::to_string(limit)); };
        for (std::uint32_t r : roots) {
            if (classOf[r] < 0 || seen[r] != kUnseen) {
                if (classOf[r] >= 0 && height[r] > limit) return tooDeep();
                continue;
            }
            seen[r] = kDecoding;
            stack.push_back({r, edgeStart[r], 0});
            while (!stack.empty()) {
                Frame& f = stack.back();
                if (f.next < edgeStart[f.object + 1]) {
                    std::uint32_t c = edges[f.next++];
                    if (classOf[c] < 0) continue;
                    if (seen[c] == kDecoding) {
                        if (limits.refuseCycles) return fail("records refer to each other in a cycle");
                        continue;
                    }
                    if (seen[c] == kDone) {
                        // A finished record is not walked again; its height is added to the path
                        // that leads to it. With a limit of 32, a path of 30 records reaching one
                        // of height 3 makes 33 and is refused.
                        if (stack.size() + height[c] > limit) return tooDeep();
                        f.height = std::max(f.height, height[c]);
                        continue;
                    }
                    if (stack.size() + 1 > limit) return tooDeep();
                    seen[c] = kDecoding;
                    // The push may move the frames, so f must not be touched after it.
                    stack.push_back({c, edgeStart[c], 0});
                    continue;
                }
                // Both values are copied out because f refers to the frame that is removed next.
                std::uint32_t h = f.height + 1, object = f.object;
                stack.pop_back();
                seen[object] = kDone;
                height[object] = h;
                if (!stack.empty()) stack.back().height = std::max(stack.back().height, h);
            }
        }
        // The references were needed only for this walk; classOf stays, as reading depends on it.
        edges = {};
        edgeStart = {};
        return true;
    }

    // Before the first read: every record's class must be one this reader expects.
    bool checkClasses() {
        if (classesChecked) return error.empty();
        // Results are cleared first, since the method runs again after setClass and an old match
        // may no longer hold.
        for (auto& c : classRecords) {
            c.resolved = false;
            c.builtin = Builtin::None;
            c.decode = nullptr;
            // A substitution wins over a registered class of the same name, and a registered class
            // over a built-in kind, so a reader can take over "NSDate", say, with its own
            // function.
            auto resolve = [&](std::string_view name) {
                if (auto s = substitutions.find(name); s != substitutions.end()) {
                    c.decode = registry.find(s->second);
                } else if (const DecodeFunction* f = registry.find(name)) {
                    c.decode = f;
                } else {
                    c.builtin = builtinFor(name);
                }
                c.resolved = c.decode || c.builtin != Builtin::None;
                return c.resolved;
            };
            if (resolve(c.name)) continue;
            // Like the platform, a class the reader does not know may stand in as a superclass it does.
            for (const auto& super : c.classes)
                if (resolve(super)) break;
        }
        // Only classes that some record uses matter; an unknown class record without users does
        // not stop the archive.
        for (std::size_t i = 0; i < objects.size(); ++i) {
            if (classOf[i] >= 0 && !classRecords[static_cast<std::size_t>(classOf[i])].resolved)
                return fail("unexpected class \"" + classRecords[static_cast<std::size_t>(classOf[i])].name + "\"");
        }
        if (state.empty()) {  // a later setClass keeps what was decoded before it
            state.assign(objects.size(), kUnseen);
            cache.assign(objects.size(), ArchiveValue());
            cacheCost.assign(objects.size(), 0);
        }
        classesChecked = true;
        return true;
    }

    // ---- reading -------------------------------------------------------------------------

    plist_t lookup(std::string_view key) {
        if (!usable() || !checkClasses()) return nullptr;
        // While a decode function runs, its own record is innermost, so the keys it asks for are
        // found there and not in "$top".
        plist_t record = records.empty() ? top : records.back();
        return plist_dict_get_item(record, KeyText(key).c_str());
    }

    // The object a value refers to, or null for "$null" and for values that are no reference.
    plist_t target(plist_t node, std::uint32_t* uid) {
        // The output is written only when an object is returned, so callers must not use it after
        // a null result.
        if (!node || plist_get_node_type(node) != PLIST_UID) return nullptr;
        std::uint64_t u = uidOf(node);
        if (u == 0 || u >= objects.size()) return nullptr;
        *uid = static_cast<std::uint32_t>(u);
        return objects[*uid];
    }

    // Null for plain values and for class records alike, because only objects with "$class" have
    // an entry in classOf.
    const ClassRecord* classOfObject(std::uint32_t uid) const {
        std::int32_t c = classOf[uid];
        return c < 0 ? nullptr : &classRecords[static_cast<std::size_t>(c)];
    }

    // Values of a value tree: what copying it costs (texts and data are shared, one value each).
    static std::uint64_t costOf(const ArchiveValue& v) {
        // The container counts too: an array of three numbers costs 4, and a dictionary with one
        // plain entry costs 3.
        std::uint64_t cost = 1;
        if (const auto* items = v.items())
            for (const auto& item : *items) cost += costOf(item);
        if (const auto* entries = v.entries())
            for (const auto& [key, value] : *entries) cost += costOf(key) + costOf(value);
        return cost;
    }

    // Pays for handing out object `uid` once more: `cost` values, and `bytes` when the caller gets
    // its own copy of a text or data value. The first time is free. False (and the archive broken)
    // once the copies of shared objects exceed either budget.
    bool charge(std::uint32_t uid, std::uint64_t cost, std::uint64_t bytes = 0) {
        // A list that costs 4 and is read three times adds 8 to copied, as its first reading is
        // free. Charging before the copy is made keeps memory within the budget.
        if (!used[uid]) {
            used[uid] = 1;
            return true;
        }
        copied += cost;
        copiedBytes += bytes;
        if (copied > copyBudget) return fail("archive expands to too many values: shared objects are read too often");
        if (copiedBytes > limits.maxArchiveBytes)
            return fail("archive expands to too many values: shared texts and data are copied out beyond " +
                        std::to_string(limits.maxArchiveBytes) + " bytes");
        return true;
    }

    // A text or data object of "$objects", made into a value once and shared from then on.
    const ArchiveValue& plainValue(std::uint32_t uid, plist_t node) {
        // The node must not be a UID: valueOf would follow it, whereas for an inline value it
        // returns without coming back here.
        if (state[uid] != kDone) {
            cache[uid] = valueOf(node);
            state[uid] = kDone;
        }
        return cache[uid];
    }

    // A record, decoded once: later reads get the cached result (valid until finishDecoding).
    const ArchiveValue& decodeRecord(std::uint32_t uid) {
        // Gives the failing paths something to return by reference.
        static const ArchiveValue kAbsent;
        if (!usable()) return kAbsent;
        if (state[uid] == kDone) return cache[uid];
        if (state[uid] == kDecoding) return kAbsent;  // a cycle
        // Counted again on the live stack, which holds exactly the records whose decoding has
        // begun and not ended.
        if (records.size() >= limits.maxDepth) {
            fail("records nested deeper than " + std::to_string(limits.maxDepth));
            return kAbsent;
        }
        const ClassRecord& cls = *classOfObject(uid);
        // Marked before anything is read, so a reference back to this record from within it reads
        // as absent instead of recursing without end.
        state[uid] = kDecoding;
        records.push_back(objects[uid]);
        ArchiveValue result;
        if (cls.decode) {
            try {
                // The function reads through the decoder itself, which now answers from the record
                // just pushed. What it throws becomes an error of the archive and does not reach
                // the caller.
                result = ArchiveValue((*cls.decode)(*self));
            } catch (const std::exception& e) {
                fail("decoding a \"" + cls.name + "\" record failed: " + e.what());
            } catch (...) {
                fail("decoding a \"" + cls.name + "\" record failed");
            }
        } else {
            result = decodeBuiltin(cls.builtin, objects[uid]);
        }
        records.pop_back();
        // Either an error came up or the function called finishDecoding. The result is not kept,
        // and the release waits until no outer record still needs the tree.
        if (!usable()) {
            if (finished && records.empty()) release();  // finishDecoding called from a decode function
            return kAbsent;
        }
        state[uid] = kDone;
        // Measured before the move below empties the result. Each later copy is then charged
        // without walking the tree again.
        cacheCost[uid] = costOf(result);
        cache[uid] = std::move(result);
        return cache[uid];
    }

    ArchiveValue decodeBuiltin(Builtin kind, plist_t record) {
        switch (kind) {
            case Builtin::String: {
                // The text may sit in the record itself or be a reference to a plain text object.
                // In the second case the cached value is shared, so no bytes are copied.
                plist_t s = plist_dict_get_item(record, "NS.string");
                std::uint32_t u = 0;
                if (plist_t t = target(s, &u))
                    return plist_get_node_type(t) == PLIST_STRING ? plainValue(u, t) : ArchiveValue();
                if (s && plist_get_node_type(s) == PLIST_STRING) return ArchiveValue(std::string(stringOf(s)));
                return {};
            }
            case Builtin::Data: {
                plist_t s = plist_dict_get_item(record, "NS.data");
                std::uint32_t u = 0;
                if (plist_t t = target(s, &u))
                    return plist_get_node_type(t) == PLIST_DATA ? plainValue(u, t) : ArchiveValue();
                if (s && plist_get_node_type(s) == PLIST_DATA) return ArchiveValue(bytesOf(s));
                return {};
            }
            case Builtin::Date: {
                plist_t t = plist_dict_get_item(record, "NS.time");
                // Booleans pass as numbers elsewhere but are no point in time.
                if (!t || !isNumberNode(t) || plist_get_node_type(t) == PLIST_BOOLEAN) return {};
                if (auto d = dateOfSeconds(numberOf(t).toDouble())) return ArchiveValue(*d);
                return {};
            }
            case Builtin::Array:
            case Builtin::Set: {
                std::vector<ArchiveValue> items;
                // A list that is missing, or that has a member which is no UID, makes the whole
                // collection read as null, not as a shorter one.
                if (!members(plist_dict_get_item(record, "NS.objects"), &items)) return {};
                return kind == Builtin::Set ? ArchiveValue::set(std::move(items))
                                            : ArchiveValue::array(std::move(items));
            }
            case Builtin::Dictionary: {
                std::vector<ArchiveValue> keys, values;
                std::vector<std::pair<ArchiveValue, ArchiveValue>> entries;
                plist_t k = plist_dict_get_item(record, "NS.keys");
                plist_t v = plist_dict_get_item(record, "NS.objects");
                // Equal sizes, together with keeping nulls in both lists, make keys[i] and
                // values[i] belong together for each i.
                if (!k || !v || plist_array_get_size(k) != plist_array_get_size(v)) return {};
                if (!members(k, &keys, true) || !members(v, &values, true)) return {};
                for (std::size_t i = 0; i < keys.size(); ++i) {
                    // A pair is dropped when either side is absent: keys a, b with values null, 5
                    // leave only b with 5.
                    if (keys[i].isNull() || values[i].isNull()) continue;
                    entries.emplace_back(std::move(keys[i]), std::move(values[i]));
                }
                return ArchiveValue::dictionary(std::move(entries));
            }
            case Builtin::Null:
            case Builtin::None: return {};
        }
        return {};
    }

    // The members of an "NS.objects"/"NS.keys" array: UIDs only. Members that read as absent are
    // left out, unless `keepNulls` (dictionaries pair keys and values by position).
    bool members(plist_t list, std::vector<ArchiveValue>* out, bool keepNulls = false) {
        if (!list || plist_get_node_type(list) != PLIST_ARRAY) return false;
        out->reserve(plist_array_get_size(list));
        bool ok = true;
        forEachChild(list, [&](plist_t m) {
            if (!ok) return;
            if (plist_get_node_type(m) != PLIST_UID) {
                ok = false;
                return;
            }
            ArchiveValue v = valueOf(m);
            if (!v.isNull() || keepNulls) out->push_back(std::move(v));
        });
        // A member that broke the archive reads as null; this last test keeps the shortened list
        // from being returned as if it were whole.
        return ok && usable();
    }

    // Any value: an inline number, text or data, or the object a UID refers to.
    ArchiveValue valueOf(plist_t node) {
        if (!node) return {};
        switch (plist_get_node_type(node)) {
            case PLIST_UID: {
                std::uint32_t uid = 0;
                plist_t o = target(node, &uid);
                if (!o) return {};
                if (classOfObject(uid)) {
                    const ArchiveValue& record = decodeRecord(uid);
                    // The usable test has to come first, because a release empties the arrays that
                    // charge and cacheCost are read from.
                    if (!usable() || !charge(uid, cacheCost[uid])) return {};
                    return record;
                }
                if (plist_get_node_type(o) == PLIST_UID) return {};  // never followed twice
                if (!charge(uid, 1)) return {};
                return plainValue(uid, o);
            }
            case PLIST_STRING: return ArchiveValue(std::string(stringOf(node)));
            case PLIST_UINT:
            case PLIST_REAL:
            case PLIST_BOOLEAN: return ArchiveValue(numberOf(node));
            case PLIST_DATA: return ArchiveValue(bytesOf(node));
            case PLIST_DATE: {
                int32_t sec = 0, usec = 0;
                plist_get_date_val(node, &sec, &usec);
                // Whole seconds and microseconds are joined: 10 and 500000 make 10.5 seconds.
                if (auto d = dateOfSeconds(sec + usec / 1e6)) return ArchiveValue(*d);
                return {};
            }
            default: return {};  // a class record, or an inline collection
        }
    }

    // A string either stored as is or in a string record; the caller gets its own copy.
    std::optional<std::string> stringAt(plist_t node) {
        if (!node) return std::nullopt;
        std::uint32_t uid = 0;
        if (plist_t o = target(node, &uid)) {
            if (const ClassRecord* c = classOfObject(uid)) {
                // A record whose class has a registered decode function is not read as a text,
                // even if the archive calls it a string.
                if (c->builtin != Builtin::String) return std::nullopt;
                const ArchiveValue& record = decodeRecord(uid);
                if (!usable()) return std::nullopt;
                const std::string* s = record.string();
                // Charged by the length of the text, because the caller's copy does not share the
                // cached bytes. The first read of the object is free.
                if (!charge(uid, 1, s ? s->size() : 0) || !s) return std::nullopt;
                return *s;
            }
            if (plist_get_node_type(o) != PLIST_STRING || !charge(uid, 1, payloadSize(o))) return std::nullopt;
            // From here on, a referenced text is handled like one stored inline.
            node = o;
        }
        if (plist_get_node_type(node) == PLIST_STRING) return std::string(stringOf(node));
        return std::nullopt;
    }

    // Data either stored as is or in a data record; the caller gets its own copy.
    std::optional<Bytes> dataAt(plist_t node) {
        if (!node) return std::nullopt;
        std::uint32_t uid = 0;
        if (plist_t o = target(node, &uid)) {
            if (const ClassRecord* c = classOfObject(uid)) {
                // Works as stringAt does: only the built-in kind counts, and bytes are charged
                // before they are copied.
                if (c->builtin != Builtin::Data) return std::nullopt;
                const ArchiveValue& record = decodeRecord(uid);
                if (!usable()) return std::nullopt;
                const Bytes* d = record.data();
                if (!charge(uid, 1, d ? d->size() : 0) || !d) return std::nullopt;
                return *d;
            }
            if (plist_get_node_type(o) != PLIST_DATA || !charge(uid, 1, payloadSize(o))) return std::nullopt;
            node = o;
        }
        if (plist_get_node_type(node) == PLIST_DATA) return bytesOf(node);
        return std::nullopt;
    }

    std::optional<Number> numberAt(plist_t node) {
        if (!node) return std::nullopt;
        std::uint32_t uid = 0;
        // A reference is followed once. A record behind it is a dictionary node, so it gives
        // nothing. Numbers are not charged for, since a copy has a small fixed size.
        if (plist_t o = target(node, &uid)) node = o;
        if (isNumberNode(node)) return numberOf(node);
        return std::nullopt;
    }

    // An object of a registered class, of one of `classNames` when that is not empty.
    ObjectPtr objectAt(plist_t node, std::initializer_list<std::string_view> classNames, bool anyClass) {
        std::uint32_t uid = 0;
        if (!target(node, &uid)) return nullptr;
        const ClassRecord* c = classOfObject(uid);
        // Built-in kinds produce values, not objects, so only classes with a decode function can
        // match.
        if (!c || !c->decode) return nullptr;
        const ObjectPtr* o = decodeRecord(uid).object();
        if (!o || !*o) return nullptr;
        // With anyClass false, an empty list matches nothing. The pointer returned is the cached
        // one, so reading the same record again gives the same object, and nothing is charged.
        if (anyClass || isOfClasses(**o, classNames)) return *o;
        return nullptr;
    }

    // Asks the decoded object for its class, not the archive. After a substitution the names must
    // therefore fit the class that was created.
    static bool isOfClasses(const Codable& o, std::initializer_list<std::string_view> classNames) {
        const ArchiveClass& cls = o.archiveClass();
        for (std::string_view n : classNames)
            if (cls.isKindOf(n)) return true;
        return false;
    }

    // All or nothing: one member that is no object, or is of another class, makes the whole result
    // empty.
    std::optional<std::vector<ObjectPtr>> objectsAt(std::string_view key, Builtin kind,
                                                    std::initializer_list<std::string_view> classNames) {
        std::uint32_t uid = 0;
        if (!target(lookup(key), &uid)) return std::nullopt;
        const ClassRecord* c = classOfObject(uid);
        if (!c || c->builtin != kind) return std::nullopt;
        // Members that read as absent were already left out when the record was decoded, so the
        // list can be shorter than the archived one. The pointer leads into the cache and holds
        // because nothing is decoded below.
        const std::vector<ArchiveValue>* items = decodeRecord(uid).items();
        if (!items || !charge(uid, 1 + items->size())) return std::nullopt;
        std::vector<ObjectPtr> out;
        out.reserve(items->size());
        for (const ArchiveValue& m : *items) {
            const ObjectPtr* o = m.object();
            if (!o || !isOfClasses(**o, classNames)) return std::nullopt;
            out.push_back(*o);
        }
        return out;
    }
};

Decoder::Decoder() : d_(std::make_unique<Impl>()) { d_->self = this; }

Decoder::Decoder(std::span<const std::uint8_t> bytes, ClassRegistry classes, Limits limits) : Decoder() {
    d_->registry = std::move(classes);
    d_->limits = limits;
    // The result can be ignored, since a failure is recorded in error.
    d_->guard(false, [&] { return d_->open(bytes); });
    if (!d_->error.empty()) d_->root.reset();
}

// Makes a second reader of a tree that is already parsed and checked, so neither step is repeated.
// Only the tree is shared: the cache, the record stack and the amounts already copied start fresh,
// and the classes are resolved against the new registry.
Decoder Decoder::sharingArchive(const Decoder& opened, ClassRegistry classes) {
    Decoder d;
    const Impl& from = *opened.d_;
    d.d_->registry = std::move(classes);
    d.d_->limits = from.limits;
    if (!from.usable()) {
        // An archive that is unusable without an error has been finished or never opened.
        d.d_->fail(from.error.empty() ? "the archive was released" : from.error);
        return d;
    }
    d.d_->guard(false, [&] {
        d.d_->root = from.root;
        d.d_->top = from.top;
        d.d_->objects = from.objects;
        d.d_->classOf = from.classOf;
        // The copied records may point to functions in the other decoder's registry.
        // classesChecked is still false here, so checkClasses clears those pointers before the
        // first read.
        d.d_->classRecords = from.classRecords;
        d.d_->used.assign(from.objects.size(), 0);
        d.d_->copyBudget = from.copyBudget;
        return true;
    });
    // Running out of memory midway leaves a partial copy, which is dropped.
    if (!d.d_->error.empty()) d.d_->release();
    return d;
}

Decoder Decoder::fromGzipData(std::span<const std::uint8_t> gzipped, ClassRegistry classes, Limits limits) {
    // Tested before inflating; the inflated size has its own limit, passed to gzipDecompress.
    if (gzipped.size() > limits.maxCompressedBytes) {
        Decoder d;
        d.d_->fail("compressed archive larger than " + std::to_string(limits.maxCompressedBytes) + " bytes");
        return d;
    }
    std::string why;
    std::optional<Bytes> bytes;
    // No decoder exists yet whose guard could catch this, so the exception is turned into a
    // message by hand.
    try {
        bytes = gzipDecompress(gzipped, limits.maxArchiveBytes, &why);
    } catch (const std::exception&) {
        why = "out of memory while inflating the archive";
    }
    if (!bytes) {
        Decoder d;
        d.d_->fail(why);
        return d;
    }
    return Decoder(*bytes, std::move(classes), limits);
}

// Defined where Impl is complete, as destroying the unique_ptr requires.
Decoder::~Decoder() = default;

// Impl keeps its address, so pointers into its registry and cache stay valid; only the link back
// to the decoder has to change.
Decoder::Decoder(Decoder&& other) noexcept : d_(std::move(other.d_)) {
    if (d_) d_->self = this;
}

Decoder& Decoder::operator=(Decoder&& other) noexcept {
    d_ = std::move(other.d_);
    if (d_) d_->self = this;
    return *this;
}

// A moved-from decoder has no state and counts as not ok; error() may be asked only of one that
// still has it.
bool Decoder::ok() const { return d_ && d_->error.empty(); }

const std::string& Decoder::error() const { return d_->error; }

// Lets a caller or a decode function reject the archive for reasons of its own. An earlier error
// is not overwritten.
void Decoder::refuse(std::string why) {
    if (d_) d_->fail(std::move(why));
}

// The class must be registered first, or nothing is stored. During the decoding of a record no new
// resolution is scheduled, so the class record that decodeRecord is using does not change under
// it.
bool Decoder::setClass(std::string_view className, std::string archivedName) {
    if (!d_->registry.find(className)) return false;
    d_->substitutions[std::move(archivedName)] = std::string(className);
    // Classes are checked again before the next read (nothing decoded so far changes).
    if (d_->records.empty()) d_->classesChecked = false;
    return true;
}

// True also for a key that holds "$null". Even this question resolves the classes first, so an
// unexpected class makes it false and sets the error.
bool Decoder::containsValueForKey(std::string_view key) const {
    return d_->guard(false, [&] { return d_->lookup(key) != nullptr; });
}

bool Decoder::containsNonNullValueForKey(std::string_view key) const {
    return d_->guard(false, [&] {
        plist_t node = d_->lookup(key);
        // UID 0 is how an archive writes "no value"; a reference to an NSNull record still counts
        // as a value here.
        return node && !(plist_get_node_type(node) == PLIST_UID && uidOf(node) == 0);
    });
}

std::optional<std::string> Decoder::decodeString(std::string_view key) {
    return d_->guard(std::optional<std::string>(), [&] { return d_->stringAt(d_->lookup(key)); });
}

std::optional<Number> Decoder::decodeNumber(std::string_view key) {
    return d_->guard(std::optional<Number>(), [&] { return d_->numberAt(d_->lookup(key)); });
}

// Booleans read as 0 or 1. A real is cut toward zero, so 2.9 gives 2, and one beyond 64 bits gives
// nothing.
std::optional<std::int64_t> Decoder::decodeInteger(std::string_view key) {
    std::int64_t v = 0;
    if (auto n = decodeNumber(key); n && n->toInt64(&v)) return v;
    return std::nullopt;
}

std::optional<double> Decoder::decodeDouble(std::string_view key) {
    if (auto n = decodeNumber(key)) return n->toDouble();
    return std::nullopt;
}

// Numbers other than zero are true, so a real 0.5 reads as true.
std::optional<bool> Decoder::decodeBool(std::string_view key) {
    if (auto n = decodeNumber(key)) return n->toBool();
    return std::nullopt;
}

std::optional<Date> Decoder::decodeDate(std::string_view key) {
    return d_->guard(std::optional<Date>(), [&]() -> std::optional<Date> {
        // Going through valueOf accepts a date record as well as a date node; a bare number is not
        // taken for a date.
        ArchiveValue v = d_->valueOf(d_->lookup(key));
        if (auto* date = v.date()) return *date;
        return std::nullopt;
    });
}

std::optional<Bytes> Decoder::decodeData(std::string_view key) {
    return d_->guard(std::optional<Bytes>(), [&] { return d_->dataAt(d_->lookup(key)); });
}

ObjectPtr Decoder::decodeObject(std::string_view key) {
    return d_->guard(ObjectPtr(), [&] { return d_->objectAt(d_->lookup(key), {}, true); });
}

ObjectPtr Decoder::decodeObjectOfClasses(std::string_view key, std::initializer_list<std::string_view> classNames) {
    return d_->guard(ObjectPtr(), [&] { return d_->objectAt(d_->lookup(key), classNames, false); });
}

// An archived set without members gives an empty list, while a missing key or another kind of
// collection gives nothing.
std::optional<std::vector<ObjectPtr>> Decoder::decodeSetOfObjects(std::string_view key,
                                                                  std::initializer_list<std::string_view> classNames) {
    return d_->guard(std::optional<std::vector<ObjectPtr>>(),
                     [&] { return d_->objectsAt(key, Builtin::Set, classNames); });
}

std::optional<std::vector<ObjectPtr>> Decoder::decodeArrayOfObjects(
    std::string_view key, std::initializer_list<std::string_view> classNames) {
    return d_->guard(std::optional<std::vector<ObjectPtr>>(),
                     [&] { return d_->objectsAt(key, Builtin::Array, classNames); });
}

// Returns a copy of the whole value tree, so reading a large shared collection many times uses up
// the copy budget.
ArchiveValue Decoder::decodeValue(std::string_view key) {
    return d_->guard(ArchiveValue(), [&] { return d_->valueOf(d_->lookup(key)); });
}

// Called from a decode function, it ends reading at once, but the tree stays until decodeRecord
// has left the outermost record, whose nodes are still on the stack.
void Decoder::finishDecoding() {
    d_->finished = true;
    if (d_->records.empty()) d_->release();  // else once the outermost record is done
}

}  // namespace plat::coding
