/*
 * Keeps typed values in a map that is loaded from a JSON file on first use and written back whole
 * after a change. Values pass through encode on the way out and decode on the way in; setObject
 * sends a new value through both, so memory holds what a reload would give. Getters go through
 * Impl::read, which asks backedValue first and only then takes the mutex and looks in the map.
 * Methods of Impl named "Locked" expect the mutex to be held already, and writing needs a load
 * before it.
 */
#include "platform/runtime/key_value_store.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <mutex>
#include <system_error>

#include <nlohmann/json.hpp>

#include "platform/runtime/log.h"
#include "platform/runtime/paths.h"
#include "platform/support/base64.h"
#include "platform/support/utf8.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace plat::rt {

namespace {

// Tagged forms for what JSON has no type for. A dictionary that would look like one of them is
// itself wrapped in "$dict", so every dictionary reads back as a dictionary.
constexpr const char* kDateTag = "$date";  // seconds since 1970
constexpr const char* kDataTag = "$data";  // base64
constexpr const char* kRealTag = "$real";  // "nan", "inf", "-inf"
constexpr const char* kDictTag = "$dict";

// The range a system_clock time point holds (nanoseconds in 64 bits), rounded down.
constexpr double kMaxDateSeconds = 9.0e9;

std::string base64Encode(const PropertyValue::Data& in) {
    return support::base64::encode(std::string_view(reinterpret_cast<const char*>(in.data()), in.size()));
}

// The bits the padding leaves unused may be set: a file edited or written elsewhere still reads.
std::optional<PropertyValue::Data> base64Decode(const std::string& in) {
    auto bytes = support::base64::decode(in, support::base64::PaddingBits::Ignored);
    if (!bytes) return std::nullopt;
    return PropertyValue::Data(bytes->begin(), bytes->end());
}

json encode(const PropertyValue& v);

json encodeDictionary(const PropertyValue::Dictionary& d) {
    json obj = json::object();
    for (const auto& [k, item] : d) obj[k] = encode(item);
    // Any lone key starting with '$' is wrapped, known tag or not: {"$date": 5} is written as
    // {"$dict": {"$date": 5}}. The empty() test comes first because front() on an empty key is
    // undefined.
    if (d.size() == 1 && !d.begin()->first.empty() && d.begin()->first.front() == '$') return json{{kDictTag, obj}};
    return obj;
}

json encode(const PropertyValue& v) {
    return std::visit(
        [](const auto& x) -> json {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, double>) {
                // The library writes 1.0 as "1.0", so a whole real reads back as a real and not as
                // an integer.
                if (std::isfinite(x)) return x;
                // JSON has no such numbers: the library would write null, which decode skips, and
                // the value would be gone after a reload.
                return json{{kRealTag, std::isnan(x) ? "nan" : (x > 0 ? "inf" : "-inf")}};
            } else if constexpr (std::is_same_v<T, PropertyValue::Date>) {
                return json{{kDateTag, std::chrono::duration<double>(x.time_since_epoch()).count()}};
            } else if constexpr (std::is_same_v<T, PropertyValue::Data>) {
                return json{{kDataTag, base64Encode(x)}};
            } else if constexpr (std::is_same_v<T, PropertyValue::Array>) {
                json arr = json::array();
                for (const auto& item : x) arr.push_back(encode(item));
                return arr;
            } else if constexpr (std::is_same_v<T, PropertyValue::Dictionary>) {
                return encodeDictionary(x);
            } else {
                // Only Booleans, integers and texts are left here, and JSON holds them as they
                // are.
                return x;
            }
        },
        v.value);
}

std::optional<PropertyValue> decode(const json& j);

PropertyValue::Dictionary decodeObject(const json& j) {
    PropertyValue::Dictionary d;
    for (const auto& [k, item] : j.items())
        if (auto v = decode(item)) d.emplace(k, std::move(*v));
    return d;
}

// A value of a shape we never write (null, a tag with a wrong payload) is skipped; a tag with a
// payload of the wrong type reads as the plain dictionary it is.
std::optional<PropertyValue> decode(const json& j) {
    switch (j.type()) {
        case json::value_t::boolean: return PropertyValue(j.get<bool>());
        case json::value_t::number_integer: return PropertyValue(j.get<std::int64_t>());
        // The parser gives integers without a minus sign this type, so a plain 5 arrives here. One
        // above INT64_MAX becomes a real, since a cast would not keep its value.
        case json::value_t::number_unsigned: {
            auto u = j.get<std::uint64_t>();
            if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
                return PropertyValue(static_cast<std::int64_t>(u));
            return PropertyValue(static_cast<double>(u));
        }
        case json::value_t::number_float: return PropertyValue(j.get<double>());
        case json::value_t::string: return PropertyValue(j.get<std::string>());
        case json::value_t::array: {
            PropertyValue::Array a;
            // An item that cannot be read is left out and the later ones move up: [1, null, 2]
            // gives an array of two.
            for (const auto& item : j)
                if (auto v = decode(item)) a.push_back(std::move(*v));
            return PropertyValue(std::move(a));
        }
        case json::value_t::object: {
            // A tag counts only as the sole member, so {"$date": 5, "x": 1} is an ordinary
            // dictionary. encodeDictionary relies on this when it wraps only dictionaries of size
            // one.
            if (j.size() == 1) {
                auto only = j.begin();
                const std::string& tag = only.key();
                const json& payload = only.value();
                if (tag == kDateTag && payload.is_number()) {
                    double s = payload.get<double>();
                    // Beyond this range the conversion to the clock's duration could overflow. The
                    // negated form refuses a NaN as well, which a plain > test would let through.
                    if (!(std::fabs(s) <= kMaxDateSeconds)) return std::nullopt;
                    // Near 1.7e9 seconds neighbouring doubles lie about 0.24 microseconds apart,
                    // so rounding finds the nearest microsecond where cutting off could land one
                    // too low.
                    auto us = std::chrono::microseconds(std::llround(s * 1e6));
                    return PropertyValue(
                        PropertyValue::Date(std::chrono::duration_cast<std::chrono::system_clock::duration>(us)));
                }
                if (tag == kDataTag && payload.is_string()) {
                    if (auto bytes = base64Decode(payload.get<std::string>())) return PropertyValue(std::move(*bytes));
                    return std::nullopt;
                }
                if (tag == kRealTag && payload.is_string()) {
                    const auto& s = payload.get_ref<const std::string&>();
                    if (s == "nan") return PropertyValue(std::numeric_limits<double>::quiet_NaN());
                    if (s == "inf") return PropertyValue(std::numeric_limits<double>::infinity());
                    if (s == "-inf") return PropertyValue(-std::numeric_limits<double>::infinity());
                    return std::nullopt;
                }
                // Calls decodeObject and not decode, so the payload {"$date": 5} stays a
                // dictionary instead of being taken for a tag again.
                if (tag == kDictTag && payload.is_object()) return PropertyValue(decodeObject(payload));
            }
            return PropertyValue(decodeObject(j));
        }
        default: return std::nullopt;
    }
}

// An indent of -1 gives compact text on one line; the store's file uses 2.
std::string dumpJson(const json& j, int indent) {
    // Texts that are not valid UTF-8 get U+FFFD instead of failing the whole file.
    return j.dump(indent, ' ', false, json::error_handler_t::replace);
}

// What the file will give back for `v`, so memory and file never disagree (dates to the
// microsecond, invalid UTF-8 replaced).
std::optional<PropertyValue> normalised(const PropertyValue& v) { return decode(json::parse(dumpJson(encode(v), -1))); }

// Keys as the file gives them back.
std::string normalisedKey(const std::string& key) {
    // Valid UTF-8 comes through JSON unchanged, so usual keys skip the round trip. Different
    // invalid keys can end up as the same one: the single bytes FF and FE both become U+FFFD and
    // then name one entry.
    if (support::utf8::isValid(key)) return key;
    return json::parse(dumpJson(json(key), -1)).get<std::string>();
}

// Unlike std::isspace this does not depend on the locale and accepts negative chars, which the
// bytes of non-ASCII text can be.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
    return s;
}

// Optional sign, then decimal digits only; saturates at the limits.
std::optional<std::int64_t> integerText(std::string_view text) {
    std::string_view s = trimmed(text);
    bool negative = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    if (s.empty()) return std::nullopt;
    // The whole text is checked before any digit counts, so "12x" gives none and not 12; a second
    // sign, as in "+-5", fails here too.
    for (char c : s)
        if (c < '0' || c > '9') return std::nullopt;
    std::uint64_t magnitude = 0;
    constexpr std::uint64_t kLimit = std::uint64_t{1} << 63;  // |INT64_MIN|
    for (char c : s) {
        magnitude = magnitude * 10 + static_cast<std::uint64_t>(c - '0');
        if (magnitude > kLimit)
            return negative ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
    }
    // 2^63 does not fit a positive int64, so the text "-9223372036854775808" gets its own case
    // instead of being cast and then negated.
    if (negative)
        return magnitude == kLimit ? std::numeric_limits<std::int64_t>::min() : -static_cast<std::int64_t>(magnitude);
    return magnitude >= kLimit ? std::numeric_limits<std::int64_t>::max() : static_cast<std::int64_t>(magnitude);
}

// Optional sign, digits with an optional fraction and exponent; no "inf", "nan" or hex.
std::optional<double> decimalText(std::string_view text) {
    std::string_view s = trimmed(text);
    bool negative = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    // from_chars would itself accept "inf", "nan" and a minus sign. Requiring a digit or a point
    // here turns away "-inf" and "--5".
    if (s.empty() || !((s.front() >= '0' && s.front() <= '9') || s.front() == '.')) return std::nullopt;
    double d = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), d, std::chars_format::general);
    // The number must reach the end of the text: "0x10" stops after the 0 and gives none. A number
    // out of range, such as "1e999", gives none as well.
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return negative ? -d : d;
}

// Casting a double outside the int64 range is undefined, so NaN and both ends are handled before
// the cast. INT64_MAX has no exact double, which is why the upper bound is 2^63. The cast drops
// the fraction: -2.7 gives -2.
std::int64_t truncated(double d) {
    if (std::isnan(d)) return 0;
    if (d >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
    if (d <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(d);
}

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

}  // namespace

// The mutex guards loaded, dirty, file and values. locate is set at construction and called with
// the mutex held, so it must not call back into the same store: the mutex is not recursive and
// would deadlock.
struct KeyValueStore::Impl {
    std::function<fs::path()> locate;
    std::mutex mutex;
    bool loaded = false;
    bool dirty = false;  // memory holds values the file lacks
    // Set by loadLocked and kept until unload(), so writes go to the file that was read even if
    // locate would by now give another path.
    fs::path file;
    PropertyValue::Dictionary values;

    void loadLocked() {
        if (loaded) return;
        // Set before the file is looked at, so a missing or unusable file counts as loaded and
        // empty and is not tried again until unload().
        loaded = true;
        dirty = false;
        values.clear();
        file = locate();
        std::error_code ec;
        // symlink_status does not follow links, so a link whose target is gone still counts as
        // present and goes on to be moved aside below.
        if (!fs::exists(fs::symlink_status(file, ec))) {
            APPLOG_DEBUG("key-value store: no file {}, starting empty", file.string());
            return;
        }
        std::string text;
        json j;
        // With exceptions turned off, broken text gives a discarded value. That, the null left by
        // an unread file and valid JSON of another kind, such as [1], all fail the is_object()
        // test.
        if (fs::is_regular_file(file, ec) && paths::readFile(file, text)) j = json::parse(text, nullptr, false);
        if (!j.is_object()) {
            // Keep the unusable file for inspection; the next write would replace it otherwise.
            fs::path aside = file;
            aside += ".corrupt";
            // Replaces a ".corrupt" file left from an earlier time. A failed move is only logged;
            // the store starts empty either way.
            fs::rename(file, aside, ec);
            APPLOG_WARN("key-value store: {} is unreadable or corrupt; reading it as empty ({})", file.string(),
                        ec ? "could not move it aside: " + ec.message() : "kept as " + aside.filename().string());
            return;
        }
        // An entry that decode cannot read is skipped here, so the next write leaves it out of the
        // file too.
        for (const auto& [k, item] : j.items())
            if (auto v = decode(item)) values.emplace(k, std::move(*v));
    }

    // Rewrites the whole file from the map. One success therefore also covers all earlier failed
    // writes, and dirty can be cleared.
    bool writeLocked() {
        json j = json::object();
        for (const auto& [k, v] : values) j[k] = encode(v);
        if (paths::writeFileAtomically(file, dumpJson(j, 2) + "\n", 0600)) {
            dirty = false;
            return true;
        }
        dirty = true;
        APPLOG_ERROR("key-value store: could not write {}", file.string());
        return false;
    }

    // Hands f a pointer to the value, or null when there is none, and returns what f returns. For
    // a value from the map f runs under the lock and the pointer is good only that long, so f must
    // copy what it needs and not call the store.
    template <class F>
    auto read(const KeyValueStore& store, const std::string& key, F&& f) {
        const std::string k = normalisedKey(key);
        // An answer from the hook settles the lookup: an empty inner optional means removed and
        // gives f null, without falling back to the file.
        if (auto backed = store.backedValue(k)) return f(*backed ? &**backed : nullptr);
        std::lock_guard lock(mutex);
        loadLocked();
        auto it = values.find(k);
        return f(it == values.end() ? nullptr : &it->second);
    }
};

// Wraps the fixed path in a function, so both kinds of store load in the same way. The file is not
// touched until first use.
KeyValueStore::KeyValueStore(fs::path file) : KeyValueStore([file = std::move(file)] { return file; }) {}

KeyValueStore::KeyValueStore(std::function<fs::path()> locate) : impl_(std::make_unique<Impl>()) {
    impl_->locate = std::move(locate);
}

// Defined here because unique_ptr needs the complete Impl to delete it. Nothing is written: values
// that a failed write left only in memory are lost unless synchronize() succeeds first.
KeyValueStore::~KeyValueStore() = default;

// Drops the values without writing them, those of a failed write included.
void KeyValueStore::unload() {
    std::lock_guard lock(impl_->mutex);
    impl_->loaded = false;
    impl_->dirty = false;
    impl_->values.clear();
    impl_->file.clear();
}

fs::path KeyValueStore::filePath() const {
    std::lock_guard lock(impl_->mutex);
    // Before a load the path is only asked for, not fixed, so a later load may settle on another
    // one.
    return impl_->loaded ? impl_->file : impl_->locate();
}

std::optional<PropertyValue> KeyValueStore::objectForKey(const std::string& key) const {
    return impl_->read(*this, key, [](const PropertyValue* v) { return v ? std::optional(*v) : std::nullopt; });
}

bool KeyValueStore::hasObjectForKey(const std::string& key) const {
    return impl_->read(*this, key, [](const PropertyValue* v) { return v != nullptr; });
}

bool KeyValueStore::boolForKey(const std::string& key) const {
    return impl_->read(*this, key, [](const PropertyValue* v) {
        if (!v) return false;
        if (auto b = v->as<bool>()) return *b;
        if (auto i = v->as<std::int64_t>()) return *i != 0;
        // NaN compares unequal to 0 and would count as true without the second test.
        if (auto d = v->as<double>()) return *d != 0 && !std::isnan(*d);
        if (auto s = v->as<std::string>()) {
            std::string_view t = trimmed(*s);
            if (equalsIgnoringAsciiCase(t, "yes") || equalsIgnoringAsciiCase(t, "true")) return true;
            // The texts "1" and "-3" give true; "0", "1.5" and "no" give false, the last two
            // because they are not integer texts.
            auto i = integerText(t);
            return i && *i != 0;
        }
        return false;
    });
}

std::int64_t KeyValueStore::integerForKey(const std::string& key) const {
    return impl_->read(*this, key, [](const PropertyValue* v) -> std::int64_t {
        if (!v) return 0;
        if (auto b = v->as<bool>()) return *b ? 1 : 0;
        if (auto i = v->as<std::int64_t>()) return *i;
        if (auto d = v->as<double>()) return truncated(*d);
        // A fraction is not integer text: the text "3.7" gives 0, while the real 3.7 gives 3.
        if (auto s = v->as<std::string>()) return integerText(*s).value_or(0);
        return 0;
    });
}

double KeyValueStore::doubleForKey(const std::string& key) const {
    return impl_->read(*this, key, [](const PropertyValue* v) -> double {
        if (!v) return 0;
        if (auto b = v->as<bool>()) return *b ? 1 : 0;
        // Integers beyond 2^53 may be rounded to the nearest double.
        if (auto i = v->as<std::int64_t>()) return static_cast<double>(*i);
        if (auto d = v->as<double>()) return *d;
        if (auto s = v->as<std::string>()) return decimalText(*s).value_or(0);
        return 0;
    });
}

namespace {
// Makes the function that the getters without conversion pass to read: a copy of the value if it
// holds exactly a T, else none. stringForKey on the integer 5 therefore gives none.
template <class T>
auto pick() {
    return [](const PropertyValue* v) -> std::optional<T> {
        if (auto x = v ? v->as<T>() : nullptr) return *x;
        return std::nullopt;
    };
}
}  // namespace

std::optional<std::string> KeyValueStore::stringForKey(const std::string& key) const {
    return impl_->read(*this, key, pick<std::string>());
}
std::optional<KeyValueStore::Date> KeyValueStore::dateForKey(const std::string& key) const {
    return impl_->read(*this, key, pick<Date>());
}
std::optional<KeyValueStore::Data> KeyValueStore::dataForKey(const std::string& key) const {
    return impl_->read(*this, key, pick<Data>());
}
std::optional<KeyValueStore::Array> KeyValueStore::arrayForKey(const std::string& key) const {
    return impl_->read(*this, key, pick<Array>());
}
std::optional<KeyValueStore::Dictionary> KeyValueStore::dictionaryForKey(const std::string& key) const {
    return impl_->read(*this, key, pick<Dictionary>());
}

void KeyValueStore::setObject(const PropertyValue& value, const std::string& key) {
    std::optional<PropertyValue> stored = normalised(value);
    const std::string k = normalisedKey(key);
    {
        std::lock_guard lock(impl_->mutex);
        // Must come before the change: the write replaces the whole file with the map, so an
        // unloaded map would wipe all other keys.
        impl_->loadLocked();
        if (stored) {
            impl_->values.insert_or_assign(k, *stored);
        } else {
            impl_->values.erase(k);  // a date beyond what the file can hold
            APPLOG_WARN("key-value store: value for {} cannot be stored; the key is removed", key);
        }
        impl_->writeLocked();
    }
    // Outside the block, so the hook runs without the lock. It gets the normalised value even when
    // the file write failed, and none when the value could not be stored.
    backedWrite(k, stored);
}

void KeyValueStore::setBool(bool value, const std::string& key) { setObject(PropertyValue(value), key); }
void KeyValueStore::setInteger(std::int64_t value, const std::string& key) { setObject(PropertyValue(value), key); }
void KeyValueStore::setDouble(double value, const std::string& key) { setObject(PropertyValue(value), key); }
void KeyValueStore::setString(const std::string& value, const std::string& key) {
    setObject(PropertyValue(value), key);
}
void KeyValueStore::setDate(Date value, const std::string& key) { setObject(PropertyValue(value), key); }

void KeyValueStore::removeObjectForKey(const std::string& key) {
    std::string k = normalisedKey(key);
    backedWrite(k, std::nullopt);  // the key may stand elsewhere while the file lacks it
    std::lock_guard lock(impl_->mutex);
    impl_->loadLocked();
    // Removing an absent key needs no write, unless an earlier write failed: the file may then
    // still hold this key, so the write is tried again.
    if (impl_->values.erase(k) == 0 && !impl_->dirty) return;
    impl_->writeLocked();
}

bool KeyValueStore::synchronize() {
    std::lock_guard lock(impl_->mutex);
    // A load leaves dirty false, so a store not used before returns true here without writing,
    // even when it has no file yet.
    impl_->loadLocked();
    return !impl_->dirty || impl_->writeLocked();
}

// By default no key is backed elsewhere, so each read goes to the file's values.
std::optional<std::optional<PropertyValue>> KeyValueStore::backedValue(const std::string&) const {
    return std::nullopt;
}

void KeyValueStore::backedWrite(const std::string&, const std::optional<PropertyValue>&) {}

std::string encodePropertyValue(const PropertyValue& value) { return dumpJson(encode(value), -1); }

// Gives none for text that is not JSON and for JSON without a value here, such as null. Unlike the
// store's file, the top level may be any kind of value.
std::optional<PropertyValue> decodePropertyValue(std::string_view text) {
    json j = json::parse(text, nullptr, false);
    if (j.is_discarded()) return std::nullopt;
    return decode(j);
}

}  // namespace plat::rt
