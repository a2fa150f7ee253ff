#pragma once
// Shared types of the keyed archives: bytes, dates, numbers, the generic decoded value and the
// interface that archivable objects implement. The archive itself is the phone platform's keyed
// archive in binary property-list form, so files move between our app and theirs.
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace plat::coding {

class Encoder;
class Decoder;

using Bytes = std::vector<std::uint8_t>;

// Same clock as the store's dates. Archives keep a date as a real number of seconds since
// 2001-01-01 00:00:00 UTC ("NS.time").
using Date = std::chrono::system_clock::time_point;

// 2001-01-01 00:00:00 UTC in seconds since 1970.
inline constexpr std::int64_t kReferenceDateUnixSeconds = 978307200;

double secondsSinceReferenceDate(Date date);
// To the nanosecond nearest to the real; values outside the clock's range are clamped.
Date dateFromSecondsSinceReferenceDate(double seconds);

// An archived number: integers, reals and Booleans are all numbers to the reader.
struct Number {
    enum class Kind : std::uint8_t { Integer, Real, Boolean };
    Kind kind = Kind::Integer;
    std::int64_t integer = 0;  // Integer and Boolean (0 or 1)
    double real = 0;           // Real

    static Number fromInteger(std::int64_t v) { return {Kind::Integer, v, 0}; }
    static Number fromReal(double v) { return {Kind::Real, 0, v}; }
    static Number fromBool(bool v) { return {Kind::Boolean, v ? 1 : 0, 0}; }

    double toDouble() const { return kind == Kind::Real ? real : static_cast<double>(integer); }
    // A real converts toward zero; NaN, infinities and reals beyond the 64-bit range give nothing.
    bool toInt64(std::int64_t* out) const;
    bool toBool() const { return kind == Kind::Real ? real != 0 : integer != 0; }
    bool operator==(const Number& o) const { return kind == o.kind && integer == o.integer && real == o.real; }
};

// How an object's record is labelled in the archive: "$classname" and "$classes" (the class
// first, then its superclasses, ending in "NSObject" as the phone platform's archiver writes it).
struct ArchiveClass {
    std::string name;
    std::vector<std::string> classes;

    // `superclasses` without the class itself; "NSObject" is appended when missing.
    static ArchiveClass make(std::string name, std::vector<std::string> superclasses = {});
    bool isKindOf(std::string_view className) const;
};

// An object that is written into an archive as a record, or that a decode function creates from
// one. The encoder writes every object once, by address, and refers to it wherever it occurs again.
class Codable {
public:
    virtual ~Codable() = default;
    // Usually a reference to a static; the encoder keys its class records by the name.
    virtual const ArchiveClass& archiveClass() const = 0;
    virtual void encodeWithCoder(Encoder& coder) const = 0;
};

using ObjectPtr = std::shared_ptr<Codable>;

// A decoded value of one of the kinds an archive may hold. Null stands for "no value" (the
// archive's "$null", a missing key, a value of a wrong type, a record met again while it is
// being decoded). Texts and data are immutable and shared: copying a value copies no bytes.
class ArchiveValue {
public:
    enum class Type : std::uint8_t { Null, String, Number, Date, Data, Array, Set, Dictionary, Object };
    struct List {
        std::vector<ArchiveValue> items;
    };
    struct Map {
        std::vector<std::pair<ArchiveValue, ArchiveValue>> entries;  // in archive order
    };

    ArchiveValue() = default;
    ArchiveValue(std::string s)
        : v_(std::make_shared<const std::string>(std::move(s))) {}  // NOLINT: implicit on purpose
    ArchiveValue(const char* s) : ArchiveValue(std::string(s)) {}
    ArchiveValue(Number n) : v_(n) {}
    ArchiveValue(Date d) : v_(d) {}
    ArchiveValue(Bytes b) : v_(std::make_shared<const Bytes>(std::move(b))) {}
    ArchiveValue(ObjectPtr o);
    static ArchiveValue array(std::vector<ArchiveValue> items);
    static ArchiveValue set(std::vector<ArchiveValue> items);
    static ArchiveValue dictionary(std::vector<std::pair<ArchiveValue, ArchiveValue>> entries);

    Type type() const;
    bool isNull() const { return type() == Type::Null; }
    // Every copy of a text or data value points at the same bytes.
    const std::string* string() const;
    const Number* number() const { return std::get_if<Number>(&v_); }
    const Date* date() const { return std::get_if<Date>(&v_); }
    const Bytes* data() const;
    // Members of an array or of a set.
    const std::vector<ArchiveValue>* items() const;
    const std::vector<std::pair<ArchiveValue, ArchiveValue>>* entries() const;
    const ObjectPtr* object() const { return std::get_if<ObjectPtr>(&v_); }
    // The value under a text key of a dictionary; null when there is none.
    const ArchiveValue* find(std::string_view key) const;

private:
    struct SetList : List {};
    using Variant = std::variant<std::monostate, std::shared_ptr<const std::string>, Number, Date,
                                 std::shared_ptr<const Bytes>, List, SetList, Map, ObjectPtr>;
    Variant v_;
};

// What a reader accepts from outside. An archive beyond any of these is refused whole.
struct Limits {
    std::size_t maxCompressedBytes = std::size_t{256} << 20;  // gzip input (photos barely shrink)
    std::size_t maxArchiveBytes = std::size_t{256} << 20;     // the property list (after inflating)
    std::size_t maxObjects = std::size_t{1} << 21;            // entries of "$objects"
    std::size_t maxNodes = std::size_t{1} << 23;              // values of the parsed property list
    unsigned maxDepth = 32;                                   // records nested in records
    // Records that refer back to a record they sit in: by default that reference reads as absent;
    // readers whose writers never make such a loop refuse the whole archive instead.
    bool refuseCycles = false;
};

}  // namespace plat::coding
