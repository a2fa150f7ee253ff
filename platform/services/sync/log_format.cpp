/*
 * Turns typed store values into one-member JSON objects and back, names log files by sequence
 * number and computes the CRC-32 that trailers carry. encodeValue and decodeValue are a pair: a
 * tag written by the first has to be read by the second with the same type. The reader's
 * directValue repeats decodeValue's rules for its own parser, so a change to a tag or a conversion
 * touches all three.
 */
#include "platform/services/sync/log_format.h"

#include <chrono>
#include <cmath>

#include <fmt/format.h>
#include <zlib.h>

#include "platform/support/base64.h"
#include "platform/support/utf8.h"

namespace plat::sync::logfmt {

using nlohmann::json;

// Sequence 7 gives "log-000000000007.kitsync"; the zero padding makes names sort in numeric order.
std::string fileName(std::uint64_t seq) { return fmt::format("log-{:012d}{}", seq, kExtension); }

json encodeValue(const store::Value& value) {
    if (value.isNone()) return nullptr;
    if (auto b = value.boolean()) return json{{"boolean", *b}};
    if (auto n = value.integer()) return json{{"integer", *n}};
    if (auto r = value.real()) {
        // JSON has no literal for NaN or the infinities, and the library would write them as null,
        // which decodes as an absent value.
        if (std::isnan(*r)) return json{{"real", "nan"}};
        if (std::isinf(*r)) return json{{"real", *r > 0 ? "inf" : "-inf"}};
        return json{{"real", *r}};
    }
    if (auto t = value.text()) {
        // The library refuses to serialize a string that is not UTF-8, so such text goes out as
        // base64 under its own tag and still comes back as text, not as data.
        if (plat::support::utf8::isValid(*t)) return json{{"text", *t}};
        return json{{"textBytes", plat::support::base64::encode(*t)}};
    }
    if (auto d = value.date()) {
        auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(d->time_since_epoch()).count();
        return json{{"date", static_cast<std::int64_t>(ns)}};
    }
    if (auto data = value.data()) {
        const auto& bytes = data->bytes();
        return json{{"bytes", plat::support::base64::encode(
                                  std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()))}};
    }
    return nullptr;
}

std::optional<store::Value> decodeValue(const json& j, std::string* error) {
    auto fail = [&](const char* what) -> std::optional<store::Value> {
        if (error) *error = what;
        return std::nullopt;
    };
    if (j.is_null()) return store::Value();
    if (!j.is_object() || j.size() != 1) return fail("a value is not an object of one member");
    const auto it = j.begin();
    const std::string& type = it.key();
    const json& v = it.value();
    if (type == "boolean" && v.is_boolean()) return store::Value(v.get<bool>());
    if (type == "integer" && v.is_number_integer()) return store::Value(v.get<std::int64_t>());
    if (type == "real") {
        // Whole numbers count as numbers too, so {"real":3} comes back as 3.0.
        if (v.is_number()) return store::Value(v.get<double>());
        if (v == "nan") return store::Value(std::nan(""));
        if (v == "inf") return store::Value(HUGE_VAL);
        if (v == "-inf") return store::Value(-HUGE_VAL);
        return fail("a real value is not a number");
    }
    if (type == "text" && v.is_string()) return store::Value(v.get<std::string>());
    if ((type == "textBytes" || type == "bytes") && v.is_string()) {
        auto bytes = plat::support::base64::decode(v.get<std::string>());
        if (!bytes) return fail("a value is not valid base64");
        if (type == "textBytes") return store::Value(std::move(*bytes));
        return store::Value(store::Data(bytes->data(), bytes->size()));
    }
    if (type == "date" && v.is_number_integer()) {
        auto ns = std::chrono::nanoseconds(v.get<std::int64_t>());
        return store::Value(store::Date(std::chrono::duration_cast<store::Date::duration>(ns)));
    }
    return fail("a value has an unknown type");
}

std::uint32_t crc32(std::string_view bytes) {
    uLong crc = ::crc32(0L, Z_NULL, 0);
    const auto* p = reinterpret_cast<const Bytef*>(bytes.data());
    std::size_t left = bytes.size();
    while (left > 0) {
        // zlib takes the length as a 32-bit uInt, so long input goes through in pieces of at most
        // 1 GiB, each continuing from the CRC so far.
        auto n = static_cast<uInt>(std::min<std::size_t>(left, 1u << 30));
        crc = ::crc32(crc, p, n);
        p += n;
        left -= n;
    }
    return static_cast<std::uint32_t>(crc);
}

}  // namespace plat::sync::logfmt
