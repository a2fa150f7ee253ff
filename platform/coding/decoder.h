#pragma once
// Reads a keyed archive that came from outside (a link, a file, another person, the file-hosting
// service). Nothing throws out of the reader: a broken archive sets error() and every read gives
// nothing from then on.
//
// Opening checks the container before anything is decoded: sizes, the binary property list's own
// structure (offsets, references, nesting, expansion), "$archiver", "$version", "$top", the
// "$objects" count and every UID's range. The first read then checks that every record's class is
// one the reader expects (a registered class, possibly under a substituted name, or a string,
// number, date, data, array, set, dictionary or null) and that records do not nest deeper than the
// limit, so an archive that fails these checks makes no decode function run at all.
//
// Reads are typed: a value of another type reads as absent. Each record is decoded once per
// archive (cached by UID); a record met again while it is being decoded reads as absent. Texts and
// data read again are the same shared value, not copies. Reading a structure (an array, a set, a
// dictionary) again copies it out again: past a budget of 64 KiB plus four values per byte of the
// archive, such copies break the archive (shared records that share records would otherwise expand a
// few hundred bytes into millions of values). decodeString and decodeData give the caller its own
// copy; the copies of texts and data read again may together reach limits.maxArchiveBytes.
//
//   ClassRegistry classes;
//   classes.add("ListCodable", [](Decoder& d) -> ObjectPtr { ... d.decodeString("nameKey") ... });
//   Decoder decoder(bytes, classes);
//   decoder.setClass("ListCodable", "HolidayList");    // records archived as "HolidayList"
//   ObjectPtr list = decoder.decodeObjectOfClasses("list", {"ListCodable"});
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/coding/coding.h"

namespace plat::coding {

// Creates an object from the record the decoder is positioned on; null reads as absent.
using DecodeFunction = std::function<ObjectPtr(Decoder&)>;

// The classes a reader knows, by name.
class ClassRegistry {
public:
    void add(std::string className, DecodeFunction decode);
    const DecodeFunction* find(std::string_view className) const;

private:
    std::map<std::string, DecodeFunction, std::less<>> classes_;
};

class Decoder {
public:
    // `bytes` is a binary property list; see fromGzipData for compressed archives.
    explicit Decoder(std::span<const std::uint8_t> bytes, ClassRegistry classes = {}, Limits limits = {});
    // Another reader of the archive `opened` holds, which was opened and checked already (sizes,
    // structure, references): it shares the parsed archive, read-only, and decodes with its own
    // classes, caches and copy budget, under the same limits. The two may read on different threads
    // at once. A failed `opened` gives a reader that failed the same way.
    static Decoder sharingArchive(const Decoder& opened, ClassRegistry classes);
    // Checks the gzip magic and the compressed size, inflates up to limits.maxArchiveBytes, then
    // opens the result.
    static Decoder fromGzipData(std::span<const std::uint8_t> gzipped, ClassRegistry classes = {}, Limits limits = {});
    ~Decoder();
    Decoder(Decoder&&) noexcept;
    Decoder& operator=(Decoder&&) noexcept;

    bool ok() const;
    const std::string& error() const;
    // A decode function refuses its record (a value of the wrong type or out of range): the archive
    // counts as broken from here on, as if the container had been, and error() says `why`.
    void refuse(std::string why);

    // Records archived under `archivedName` are decoded by the registered class `className`
    // (the platform's setClass:forClassName:). False when `className` is not registered.
    bool setClass(std::string_view className, std::string archivedName);

    // Reads look in the record being decoded, or in "$top" outside decode functions.
    bool containsValueForKey(std::string_view key) const;
    // ... holding something other than the archive's null ("$null", which writers put for an absent
    // object).
    bool containsNonNullValueForKey(std::string_view key) const;
    std::optional<std::string> decodeString(std::string_view key);
    std::optional<Number> decodeNumber(std::string_view key);
    std::optional<std::int64_t> decodeInteger(std::string_view key);
    std::optional<double> decodeDouble(std::string_view key);
    std::optional<bool> decodeBool(std::string_view key);
    std::optional<Date> decodeDate(std::string_view key);
    std::optional<Bytes> decodeData(std::string_view key);
    // An object of a registered class.
    ObjectPtr decodeObject(std::string_view key);
    // ... that is of one of the named classes (its archiveClass, superclasses included).
    ObjectPtr decodeObjectOfClasses(std::string_view key, std::initializer_list<std::string_view> classNames);
    // A set (or an array) whose members are all objects of the named classes; members that decode
    // to nothing are left out, a member of another kind makes the whole value absent.
    std::optional<std::vector<ObjectPtr>> decodeSetOfObjects(std::string_view key,
                                                             std::initializer_list<std::string_view> classNames);
    std::optional<std::vector<ObjectPtr>> decodeArrayOfObjects(std::string_view key,
                                                               std::initializer_list<std::string_view> classNames);
    // Whatever the key holds, as a value tree.
    ArchiveValue decodeValue(std::string_view key);

    // Releases the archive; later reads give nothing.
    void finishDecoding();

private:
    Decoder();
    struct Impl;
    std::unique_ptr<Impl> d_;
};

}  // namespace plat::coding
