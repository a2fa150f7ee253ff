#pragma once
// Writes a keyed archive: "$archiver" "NSKeyedArchiver", "$version" 100000, "$top" and
// "$objects" (with "$null" first), in binary property-list form.
//
// The encoder starts positioned on the top-level dictionary; encodeWithCoder of an object writes
// into that object's record. Every object is written once (identity by address) and referred to by
// UID wherever it occurs again; equal texts and numbers share one entry as well.
//
//   Encoder coder;
//   coder.encodeObject("list", &list);
//   Bytes bytes = coder.encodedData();
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/coding/coding.h"

namespace plat::coding {

class Encoder {
public:
    Encoder();
    ~Encoder();
    Encoder(const Encoder&) = delete;
    Encoder& operator=(const Encoder&) = delete;

    // Objects, written by reference; an absent value is written as the null reference. An object
    // is known by its address: it must stay alive until encodedData.
    void encodeObject(std::string_view key, const Codable* object);
    // UTF-8; a text ends at its first NUL character, as our readers have always kept it. A text that
    // is not UTF-8 fails the whole archive (see error()).
    void encodeString(std::string_view key, std::optional<std::string_view> value);
    void encodeDate(std::string_view key, std::optional<Date> value);
    void encodeData(std::string_view key, std::optional<std::span<const std::uint8_t>> value);
    // A boxed number ("encodeObject" of a number): an integer, a real or a Boolean.
    void encodeNumber(std::string_view key, std::optional<std::int64_t> value);
    void encodeNumber(std::string_view key, std::optional<double> value);
    void encodeNumber(std::string_view key, std::optional<bool> value);
    // Unordered ("NSSet") and ordered ("NSArray") collections of objects; null members are left out.
    void encodeSet(std::string_view key, std::span<const Codable* const> objects);
    void encodeArray(std::string_view key, std::span<const Codable* const> objects);
    // Any value tree: dictionaries ("NSDictionary", "NS.keys"/"NS.objects"), sets, arrays, ...
    void encodeValue(std::string_view key, const ArchiveValue& value);

    // Scalars stored in the record itself, as the platform's encodeInt/encodeDouble/encodeBool do.
    void encodeInt(std::string_view key, std::int64_t value);
    void encodeDouble(std::string_view key, double value);
    void encodeBool(std::string_view key, bool value);

    // Ends encoding and gives the archive's bytes; the encoder takes nothing more afterwards.
    // Empty when encoding was already finished, or when a value could not be written: a text or
    // key that is not UTF-8, more objects than an archive can refer to (error() says which).
    Bytes encodedData();

    // False once a value could not be written; error() says which.
    bool ok() const;
    const std::string& error() const;

    // One object under the root key "root".
    static Bytes archivedData(const Codable& root);

    // Entries written to "$objects" so far, "$null" included.
    std::size_t objectCount() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d_;
};

}  // namespace plat::coding
