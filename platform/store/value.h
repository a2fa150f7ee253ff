#pragma once
// One attribute value of a stored object: absent, or a Boolean, integer, real, text, date or bytes.
// Every attribute is optional, so "absent" is a value of its own and is never the same as 0.
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

namespace plat::store {

using Date = std::chrono::system_clock::time_point;

// Immutable bytes shared between copies (a photo is copied by reference, not by content).
class Data {
public:
    Data();
    Data(std::vector<std::uint8_t> bytes);  // NOLINT: implicit on purpose
    Data(const void* bytes, std::size_t size);

    const std::vector<std::uint8_t>& bytes() const { return *bytes_; }
    std::size_t size() const { return bytes_->size(); }
    bool empty() const { return bytes_->empty(); }
    bool operator==(const Data& other) const;

private:
    std::shared_ptr<const std::vector<std::uint8_t>> bytes_;
};

enum class AttributeType { Text, Integer, Real, Boolean, Date, Bytes };

class Value {
public:
    using Variant = std::variant<std::monostate, bool, std::int64_t, double, std::string, Date, Data>;

    Value() = default;
    Value(bool b) : v_(b) {}
    template <class I, std::enable_if_t<std::is_integral_v<I> && !std::is_same_v<I, bool>, int> = 0>
    Value(I i) : v_(static_cast<std::int64_t>(i)) {}
    Value(double d) : v_(d) {}
    Value(std::string s) : v_(std::move(s)) {}
    Value(const char* s) : v_(std::string(s)) {}  // a text, never a Boolean
    Value(Date d) : v_(d) {}
    Value(Data d) : v_(std::move(d)) {}

    bool isNone() const { return v_.index() == 0; }
    explicit operator bool() const = delete;  // say isNone() instead

    const bool* boolean() const { return std::get_if<bool>(&v_); }
    const std::int64_t* integer() const { return std::get_if<std::int64_t>(&v_); }
    const double* real() const { return std::get_if<double>(&v_); }
    const std::string* text() const { return std::get_if<std::string>(&v_); }
    const Date* date() const { return std::get_if<Date>(&v_); }
    const Data* data() const { return std::get_if<Data>(&v_); }

    // Booleans, integers and reals as a number; none for the other kinds.
    bool isNumber() const { return boolean() || integer() || real(); }
    double numberAsDouble() const;

    // Whether the value may be stored in an attribute of `type` (absent fits every type).
    bool fits(AttributeType type) const;

    const Variant& variant() const { return v_; }
    bool operator==(const Value& other) const { return v_ == other.v_; }
    bool operator!=(const Value& other) const { return !(v_ == other.v_); }

    // For log lines.
    std::string debugText() const;

private:
    Variant v_;
};

}  // namespace plat::store
