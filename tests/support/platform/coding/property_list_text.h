/*
 * Builds the text by recursion: scalars are written directly, while arrays, sets and dictionaries
 * call describe() on each member and join the results with commas. The kind prefixes keep apart
 * values that print alike, so true, the integer 1 and the real 1 become "b:true", "i:1" and "r:1".
 */
#pragma once
// A property-list value as one line of text that names every value's kind ("b:true", "i:1",
// "r:16", "s:\"...\"", "d:<seconds since 2001>", "x:<hex>"), so tests compare whole values at once.
#include <cstdio>
#include <string>

#include "platform/coding/coding.h"

namespace plist_text {

inline std::string describe(const plat::coding::ArchiveValue& v) {
    using plat::coding::ArchiveValue;
    using plat::coding::Number;
    char buf[64];
    switch (v.type()) {
        case ArchiveValue::Type::Null: return "null";
        case ArchiveValue::Type::String: return "s:\"" + *v.string() + "\"";
        case ArchiveValue::Type::Number: {
            const Number& n = *v.number();
            // A Boolean keeps its value in the integer field as well, so the kind must be tested
            // before the number is printed.
            if (n.kind == Number::Kind::Boolean) return n.integer ? "b:true" : "b:false";
            if (n.kind == Number::Kind::Integer) return "i:" + std::to_string(n.integer);
            // Seventeen significant digits are enough to tell any two doubles apart; 0.1 reads
            // "r:0.10000000000000001".
            std::snprintf(buf, sizeof buf, "r:%.17g", n.real);
            return buf;
        }
        case ArchiveValue::Type::Date:
            std::snprintf(buf, sizeof buf, "d:%.6f", plat::coding::secondsSinceReferenceDate(*v.date()));
            return buf;
        case ArchiveValue::Type::Data: {
            std::string out = "x:";
            for (auto b : *v.data()) {
                // Two digits for each byte keep the text unambiguous: the bytes 10 and 255 give
                // "x:0aff".
                std::snprintf(buf, sizeof buf, "%02x", b);
                out += buf;
            }
            return out;
        }
        case ArchiveValue::Type::Array:
        case ArchiveValue::Type::Set: {
            // Sets take the array's path and differ only in the opening text. Members keep the
            // order items() gives, so that order is part of the comparison.
            std::string out = v.type() == ArchiveValue::Type::Set ? "set[" : "[";
            bool first = true;
            for (const ArchiveValue& m : *v.items()) {
                out += (first ? "" : ", ") + describe(m);
                first = false;
            }
            return out + "]";
        }
        case ArchiveValue::Type::Dictionary: {
            std::string out = "{";
            bool first = true;
            for (const auto& [k, m] : *v.entries()) {
                // Keys are described like values, so a key "a" with the integer 1 reads {s:"a":
                // i:1}.
                out += (first ? "" : ", ") + describe(k) + ": " + describe(m);
                first = false;
            }
            return out + "}";
        }
        case ArchiveValue::Type::Object: return "object";
    }
    return "?";
}

}  // namespace plist_text
