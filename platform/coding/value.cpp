/*
 * Converts dates to and from seconds since 2001, and builds and reads the tagged value that
 * archives are made of. The factories start from an empty ArchiveValue and put one alternative
 * into its variant v_. The accessors test that variant and return a pointer into the stored
 * content, or null when the value is of another kind. Callers can therefore ask for the kind they
 * expect and check the pointer, without calling type() first.
 */
#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/coding/coding.h"

namespace plat::coding {

namespace {
constexpr std::int64_t kNanosPerSecond = 1'000'000'000;
}

double secondsSinceReferenceDate(Date date) {
    std::int64_t ns = std::chrono::duration_cast<std::chrono::nanoseconds>(date.time_since_epoch()).count();
    // Whole seconds and the rest apart, so that the real is as close as a double gets.
    std::int64_t whole = ns / kNanosPerSecond, rest = ns % kNanosPerSecond;
    // C++ division rounds towards zero, so times before 1970 leave a negative rest. Minus 1.5 s
    // splits into -1 and -500,000,000 ns, and becomes -2 and +500,000,000 ns here.
    if (rest < 0) {
        rest += kNanosPerSecond;
        --whole;
    }
    return static_cast<double>(whole - kReferenceDateUnixSeconds) + static_cast<double>(rest) / 1e9;
}

Date dateFromSecondsSinceReferenceDate(double seconds) {
    // The nanosecond clock spans about 292 years either side of 1970.
    constexpr double kLimit = 9.0e9;
    // A NaN would pass through clamp unchanged, and converting it to an integer is undefined; it
    // becomes the reference date instead.
    if (std::isnan(seconds)) seconds = 0;
    double unix = std::clamp(seconds + static_cast<double>(kReferenceDateUnixSeconds), -kLimit, kLimit);
    double whole = std::floor(seconds);
    double fraction = seconds - whole;  // exact for doubles
    std::int64_t ns;
    // Out-of-range input, infinities included, ends here at 9.0e9 seconds, which still fits 64
    // bits as nanoseconds. The other branch would cast an unbounded `whole`.
    if (unix == kLimit || unix == -kLimit) {
        ns = static_cast<std::int64_t>(unix) * kNanosPerSecond;
    } else {
        // floor keeps the fraction non-negative: -0.25 gives whole -1 and 750,000,000 ns.
        ns = (static_cast<std::int64_t>(whole) + kReferenceDateUnixSeconds) * kNanosPerSecond +
             std::llround(fraction * 1e9);
    }
    return Date(std::chrono::duration_cast<Date::duration>(std::chrono::nanoseconds(ns)));
}

// Reals lose their fraction towards zero, so 2.9 gives 2 and -2.9 gives -2. On false, *out is left
// untouched.
bool Number::toInt64(std::int64_t* out) const {
    if (kind != Kind::Real) {
        *out = integer;
        return true;
    }
    // 2^63 is exactly representable; every double below it converts without overflow.
    if (!std::isfinite(real) || real >= 9223372036854775808.0 || real < -9223372036854775808.0) return false;
    *out = static_cast<std::int64_t>(real);
    return true;
}

ArchiveClass ArchiveClass::make(std::string name, std::vector<std::string> superclasses) {
    ArchiveClass c;
    c.classes.reserve(superclasses.size() + 2);
    // Copied, not moved, because `name` is still needed for c.name below.
    c.classes.push_back(name);
    for (auto& s : superclasses) c.classes.push_back(std::move(s));
    // The chain runs from the class itself to its root. "A" with superclass "B" gives A, B,
    // NSObject; "NSObject" alone stays a single entry.
    if (c.classes.back() != "NSObject") c.classes.emplace_back("NSObject");
    c.name = std::move(name);
    return c;
}

bool ArchiveClass::isKindOf(std::string_view className) const {
    if (name == className) return true;
    for (const auto& c : classes)
        if (c == className) return true;
    return false;
}

ArchiveValue::ArchiveValue(ObjectPtr o) {
    // A null pointer leaves v_ in its initial state, so no Object alternative ever holds null
    // through this constructor.
    if (o) v_ = std::move(o);
}

ArchiveValue ArchiveValue::array(std::vector<ArchiveValue> items) {
    ArchiveValue v;
    v.v_ = List{std::move(items)};
    return v;
}

ArchiveValue ArchiveValue::set(std::vector<ArchiveValue> items) {
    ArchiveValue v;
    SetList s;
    s.items = std::move(items);
    v.v_ = std::move(s);
    return v;
}

ArchiveValue ArchiveValue::dictionary(std::vector<std::pair<ArchiveValue, ArchiveValue>> entries) {
    ArchiveValue v;
    v.v_ = Map{std::move(entries)};
    return v;
}

// The numbers are positions in the variant v_, so reordering its alternatives means changing this
// switch too.
ArchiveValue::Type ArchiveValue::type() const {
    switch (v_.index()) {
        case 1: return Type::String;
        case 2: return Type::Number;
        case 3: return Type::Date;
        case 4: return Type::Data;
        case 5: return Type::Array;
        case 6: return Type::Set;
        case 7: return Type::Dictionary;
        case 8: return Type::Object;
        default: return Type::Null;
    }
}

const std::string* ArchiveValue::string() const {
    auto* s = std::get_if<std::shared_ptr<const std::string>>(&v_);
    return s ? s->get() : nullptr;
}

const Bytes* ArchiveValue::data() const {
    auto* d = std::get_if<std::shared_ptr<const Bytes>>(&v_);
    return d ? d->get() : nullptr;
}

// Serves arrays and sets alike; use type() to tell them apart.
const std::vector<ArchiveValue>* ArchiveValue::items() const {
    if (auto* l = std::get_if<List>(&v_)) return &l->items;
    if (auto* s = std::get_if<SetList>(&v_)) return &s->items;
    return nullptr;
}

const std::vector<std::pair<ArchiveValue, ArchiveValue>>* ArchiveValue::entries() const {
    if (auto* m = std::get_if<Map>(&v_)) return &m->entries;
    return nullptr;
}

// Linear search that skips keys that are not texts. With duplicate keys the first entry wins, and
// null means either no such key or not a dictionary.
const ArchiveValue* ArchiveValue::find(std::string_view key) const {
    if (auto* m = std::get_if<Map>(&v_)) {
        for (const auto& [k, v] : m->entries)
            if (auto* s = k.string(); s && *s == key) return &v;
    }
    return nullptr;
}

}  // namespace plat::coding
