#pragma once
// The fields of a list archive's records as the readers take them (the importer and the previews):
// an absent key reads as absent, but a key the record carries with a value of another type, or
// beyond the sizes the app ever writes, refuses the record and with it the whole file
// (plat::coding::Decoder::refuse), so a hostile file stores nothing and cannot make the app hold
// megabyte names or absurd counts.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "platform/coding/decoder.h"

struct KITArchiveFields {
    // A name (list, item, category, storage location, icon): far above any name a person types.
    static constexpr std::size_t kMaxNameBytes = 4 * 1024;
    // A note or a list's free text.
    static constexpr std::size_t kMaxNoteBytes = 256 * 1024;
    // Planned or packed pieces of an item in a list.
    static constexpr std::int64_t kMaxPieces = 1'000'000;
    // A weight in grams (a tonne).
    static constexpr double kMaxGrams = 1'000'000;
    // The lists an all-lists file may announce.
    static constexpr std::int64_t kMaxLists = 100'000;

    static void refuse(plat::coding::Decoder& c, std::string_view key, const char* why) {
        c.refuse(std::string(key) + " " + why);
    }

    static std::optional<std::string> text(plat::coding::Decoder& c, std::string_view key, std::size_t maxBytes) {
        std::optional<std::string> value = c.decodeString(key);
        if (!value) {
            if (c.ok() && c.containsNonNullValueForKey(key)) refuse(c, key, "holds no text");
            return std::nullopt;
        }
        if (value->size() > maxBytes) {
            refuse(c, key, "is longer than any the app writes");
            return std::nullopt;
        }
        return value;
    }

    static std::optional<std::string> name(plat::coding::Decoder& c, std::string_view key) {
        return text(c, key, kMaxNameBytes);
    }

    static std::optional<std::string> note(plat::coding::Decoder& c, std::string_view key) {
        return text(c, key, kMaxNoteBytes);
    }

    static std::optional<std::int64_t> integer(plat::coding::Decoder& c, std::string_view key, std::int64_t min,
                                               std::int64_t max) {
        std::optional<std::int64_t> value = c.decodeInteger(key);
        if (!value) {
            if (c.ok() && c.containsNonNullValueForKey(key)) refuse(c, key, "holds no whole number");
            return std::nullopt;
        }
        if (*value < min || *value > max) {
            refuse(c, key, "is out of range");
            return std::nullopt;
        }
        return value;
    }

    // Numbers, sort orders and modes: any whole number, as older versions may have written.
    static std::optional<std::int64_t> number(plat::coding::Decoder& c, std::string_view key) {
        return integer(c, key, std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max());
    }

    static std::optional<std::int64_t> pieces(plat::coding::Decoder& c, std::string_view key) {
        return integer(c, key, 0, kMaxPieces);
    }

    static std::optional<double> grams(plat::coding::Decoder& c, std::string_view key) {
        std::optional<double> value = c.decodeDouble(key);
        if (!value) {
            if (c.ok() && c.containsNonNullValueForKey(key)) refuse(c, key, "holds no number");
            return std::nullopt;
        }
        // Not a number, infinite, or beyond a tonne either way.
        if (!(*value >= -kMaxGrams && *value <= kMaxGrams)) {
            refuse(c, key, "is out of range");
            return std::nullopt;
        }
        return value;
    }

    static std::optional<bool> flag(plat::coding::Decoder& c, std::string_view key) {
        std::optional<bool> value = c.decodeBool(key);
        if (!value && c.ok() && c.containsNonNullValueForKey(key)) refuse(c, key, "holds no flag");
        return value;
    }

    static std::optional<plat::coding::Date> date(plat::coding::Decoder& c, std::string_view key) {
        std::optional<plat::coding::Date> value = c.decodeDate(key);
        if (!value && c.ok() && c.containsNonNullValueForKey(key)) refuse(c, key, "holds no date");
        return value;
    }
};
