#pragma once
// Writes binary property lists ("bplist00") in time linear in what they hold. Objects are added
// bottom-up (members before the collection that holds them) and referred to by the number each add
// returns; equal texts, integers, reals, Booleans, dates and UIDs are written once and shared.
// The bytes are laid out by finish: the header, every object in the order it was added, the offset
// table and the trailer, with offsets and references as narrow as the sizes allow.
//
//   BinaryPlistWriter w;
//   auto name = w.string("Zelt");
//   auto key = w.string("name");
//   Bytes bytes = w.finish(w.dictionary(std::span(&key, 1), std::span(&name, 1)));
//
// A value that cannot be written (a text that is not UTF-8, a UID beyond 32 bits, more objects than
// 32-bit references reach) sets error(); finish then gives nothing, so nothing a reader would refuse
// ever leaves the writer.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/coding/coding.h"

namespace plat::coding::detail {

class BinaryPlistWriter {
public:
    using Ref = std::uint32_t;

    BinaryPlistWriter() = default;
    BinaryPlistWriter(const BinaryPlistWriter&) = delete;
    BinaryPlistWriter& operator=(const BinaryPlistWriter&) = delete;

    // UTF-8 in; ASCII goes out as bytes, anything else as UTF-16 (big-endian). A NUL is written as
    // it is: callers whose readers stop at NUL cut the text first.
    Ref string(std::string_view utf8);
    Ref integer(std::int64_t value);
    Ref real(double value);
    Ref boolean(bool value);
    // Seconds since 2001-01-01 00:00:00 UTC.
    Ref date(double seconds);
    Ref data(std::span<const std::uint8_t> bytes);
    // A keyed archive's reference; 32 bits at most.
    Ref uid(std::uint64_t value);
    Ref array(std::span<const Ref> members);
    // keys[i] (texts) maps to values[i]; both of the same length.
    Ref dictionary(std::span<const Ref> keys, std::span<const Ref> values);

    bool ok() const { return error_.empty(); }
    const std::string& error() const { return error_; }
    std::size_t objectCount() const { return objects_.size(); }

    // The property list whose top object is `top`; empty when a value could not be written. The
    // writer is spent afterwards.
    Bytes finish(Ref top);

private:
    struct Object {
        std::uint64_t start;   // in scalars_ or refs_
        std::uint64_t length;  // bytes of a scalar; members of a collection (entries of a dictionary)
        std::uint8_t marker;   // 0 for scalars, else the collection's marker nibble (0xA, 0xD)
    };
    struct TextHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
    };

    void fail(std::string message);
    Ref add(Object o);
    // Starts a scalar: its bytes are appended to scalars_ until the next add.
    std::uint64_t scalarStart() const { return scalars_.size(); }
    Ref addScalar(std::uint64_t start);
    Ref shared(std::unordered_map<std::uint64_t, Ref>& map, std::uint64_t key, std::uint8_t marker,
               std::uint64_t payload, unsigned width);

    std::vector<std::uint8_t> scalars_;
    std::vector<Ref> refs_;
    std::vector<Object> objects_;
    std::unordered_map<std::string, Ref, TextHash, std::equal_to<>> strings_;
    std::unordered_map<std::uint64_t, Ref> integers_, reals_, dates_, uids_;
    Ref booleans_[2] = {kNone, kNone};
    std::string error_;

    static constexpr Ref kNone = 0xFFFFFFFFu;
};

// The entries of one dictionary being put together: setting a key again replaces its value in
// place, as the platform's dictionaries do. Keys are the writer's (shared) texts, so equal keys are
// equal references; larger dictionaries look them up by hash.
class DictionaryEntries {
public:
    using Ref = BinaryPlistWriter::Ref;
    void set(Ref key, Ref value);
    std::span<const Ref> keys() const { return keys_; }
    std::span<const Ref> values() const { return values_; }
    bool empty() const { return keys_.empty(); }

private:
    std::vector<Ref> keys_, values_;
    std::unordered_map<Ref, std::size_t> index_;  // filled once the dictionary grows past a few keys
};

}  // namespace plat::coding::detail
