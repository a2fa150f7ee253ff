/*
 * Holds the parts of Data and Value that are not inline. The typed getters of Value give null
 * unless that very kind is held, so the functions here probe one kind after another and at most
 * one probe hits.
 */
#include "platform/store/value.h"

#include <fmt/format.h>

namespace plat::store {

namespace {
// One buffer shared by every default-made Data, so bytes_ has something to point to without a new
// allocation.
const std::shared_ptr<const std::vector<std::uint8_t>>& emptyBytes() {
    static const auto empty = std::make_shared<const std::vector<std::uint8_t>>();
    return empty;
}
}  // namespace

Data::Data() : bytes_(emptyBytes()) {}
Data::Data(std::vector<std::uint8_t> bytes)
    : bytes_(std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes))) {}
Data::Data(const void* bytes, std::size_t size)
    : bytes_(std::make_shared<const std::vector<std::uint8_t>>(static_cast<const std::uint8_t*>(bytes),
                                                               static_cast<const std::uint8_t*>(bytes) + size)) {}

// Copies share their buffer, so comparing the pointers first spares them the comparison of
// contents.
bool Data::operator==(const Data& other) const { return bytes_ == other.bytes_ || *bytes_ == *other.bytes_; }

// The 0.0 at the end also stands for absent, text, date and bytes; isNumber() tells these from a
// real zero. Integers beyond 2^53 may be rounded: 9007199254740993 gives 9007199254740992.
double Value::numberAsDouble() const {
    if (auto b = boolean()) return *b ? 1.0 : 0.0;
    if (auto i = integer()) return static_cast<double>(*i);
    if (auto r = real()) return *r;
    return 0.0;
}

// The kind must match exactly and nothing is converted: integer 1 fits neither Boolean nor Real.
bool Value::fits(AttributeType type) const {
    if (isNone()) return true;
    switch (type) {
        case AttributeType::Text: return text() != nullptr;
        case AttributeType::Integer: return integer() != nullptr;
        case AttributeType::Real: return real() != nullptr;
        case AttributeType::Boolean: return boolean() != nullptr;
        case AttributeType::Date: return date() != nullptr;
        case AttributeType::Bytes: return data() != nullptr;
    }
    return false;
}

std::string Value::debugText() const {
    if (isNone()) return "nil";
    if (auto b = boolean()) return *b ? "1" : "0";
    if (auto i = integer()) return std::to_string(*i);
    if (auto r = real()) return fmt::format("{}", *r);
    if (auto t = text()) return fmt::format("\"{}\"", *t);
    if (auto d = date()) {
        auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(d->time_since_epoch()).count();
        return fmt::format("date({})", ns);
    }
    if (auto d = data()) return fmt::format("<{} bytes>", d->size());
    return "?";
}

}  // namespace plat::store
