#pragma once
// The typed key-value file behind the user defaults and the cloud key-value store: property-list
// values kept in a JSON file. Reads are served from memory (loaded on first use); every write
// replaces the file atomically at once, so a value set here survives the process without a
// synchronize and a crash never leaves half a file. Thread-safe.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace plat::rt {

// One stored value: a Boolean, an integer, a real, a text, a date, bytes, or an array or
// dictionary of such values. Dates keep microseconds.
struct PropertyValue {
    using Date = std::chrono::system_clock::time_point;
    using Data = std::vector<std::uint8_t>;
    using Array = std::vector<PropertyValue>;
    using Dictionary = std::map<std::string, PropertyValue>;
    using Variant = std::variant<bool, std::int64_t, double, std::string, Date, Data, Array, Dictionary>;

    Variant value;

    PropertyValue() : value(false) {}
    PropertyValue(bool b) : value(b) {}
    PropertyValue(int i) : value(std::int64_t{i}) {}
    PropertyValue(long i) : value(std::int64_t{i}) {}
    PropertyValue(long long i) : value(static_cast<std::int64_t>(i)) {}
    PropertyValue(double d) : value(d) {}
    PropertyValue(std::string s) : value(std::move(s)) {}
    PropertyValue(const char* s) : value(std::string(s)) {}  // not a Boolean
    PropertyValue(Date d) : value(d) {}
    PropertyValue(Data d) : value(std::move(d)) {}
    PropertyValue(Array a) : value(std::move(a)) {}
    PropertyValue(Dictionary d) : value(std::move(d)) {}

    // The value as T, or none when it holds another kind.
    template <class T>
    const T* as() const {
        return std::get_if<T>(&value);
    }

    bool operator==(const PropertyValue& other) const { return value == other.value; }
};

// One value as the key-value files write it (JSON text), and back; none for text that holds no value.
std::string encodePropertyValue(const PropertyValue& value);
std::optional<PropertyValue> decodePropertyValue(std::string_view json);

class KeyValueStore {
public:
    using Date = PropertyValue::Date;
    using Data = PropertyValue::Data;
    using Array = PropertyValue::Array;
    using Dictionary = PropertyValue::Dictionary;

    // A store over `file`, read on first use. A missing or unreadable file reads as empty; a corrupt
    // one too, and it is kept beside as "<file>.corrupt" before anything replaces it.
    explicit KeyValueStore(std::filesystem::path file);
    virtual ~KeyValueStore();
    KeyValueStore(const KeyValueStore&) = delete;
    KeyValueStore& operator=(const KeyValueStore&) = delete;

    std::optional<PropertyValue> objectForKey(const std::string& key) const;
    bool hasObjectForKey(const std::string& key) const;
    // Boolean: itself; a number: not zero; a text: "yes"/"true" (any case) or an integer text that
    // is not zero; anything else or absent: false.
    bool boolForKey(const std::string& key) const;
    // Boolean: 0/1; integer: itself; real: truncated (saturated at the limits, NaN 0); a text that
    // is an integer (optional sign, digits, blanks around): that integer (saturated); else 0.
    std::int64_t integerForKey(const std::string& key) const;
    // Boolean: 0/1; numbers: their value; a text that is a decimal number (blanks around): it; else 0.
    double doubleForKey(const std::string& key) const;
    // Only a text gives a text.
    std::optional<std::string> stringForKey(const std::string& key) const;
    std::optional<Date> dateForKey(const std::string& key) const;
    std::optional<Data> dataForKey(const std::string& key) const;
    std::optional<Array> arrayForKey(const std::string& key) const;
    std::optional<Dictionary> dictionaryForKey(const std::string& key) const;

    // Writers take the value first and the key second. Each one writes the file; a failed write is
    // logged, the value stays in memory and the next write or synchronize() tries again.
    void setObject(const PropertyValue& value, const std::string& key);
    void setBool(bool value, const std::string& key);
    void setInteger(std::int64_t value, const std::string& key);
    void setDouble(double value, const std::string& key);
    void setString(const std::string& value, const std::string& key);
    void setDate(Date value, const std::string& key);
    void removeObjectForKey(const std::string& key);

    // Writes what a failed write left behind; true when the file holds every value.
    bool synchronize();

    // The file, as resolved now.
    std::filesystem::path filePath() const;

protected:
    // A store whose file is found at first use (and again after unload()).
    explicit KeyValueStore(std::function<std::filesystem::path()> locate);
    // Where a subclass keeps values beyond the file. backedValue: the value that stands for `key`
    // (an empty inner optional: removed), none to read the file; backedWrite: a write (none: a
    // removal) made here. Both are called without the store's lock held.
    virtual std::optional<std::optional<PropertyValue>> backedValue(const std::string& key) const;
    virtual void backedWrite(const std::string& key, const std::optional<PropertyValue>& value);
    // Forgets the loaded values and the resolved file; the next use reads again (tests move home).
    void unload();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace plat::rt
