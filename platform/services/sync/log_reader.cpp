/*
 * Finds the log files of other devices in a sync folder and reads each into a LogFileData.
 * readLogFile has readWholeFile load the bytes and check the trailer, then checks the header and
 * reads the object lines one by one. A line goes first to readDirect, a one-pass parser that
 * builds no JSON tree; a line it declines is parsed by the library and given to LineReader, which
 * keeps the good parts and counts and logs the rest. Whatever readDirect accepts must come out as
 * LineReader would give it. The lines are views into one byte buffer, which has to outlive them.
 */
#include "platform/services/sync/log_reader.h"

#include <array>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "platform/runtime/log.h"
#include "platform/services/sync/log_format.h"
#include "platform/support/base64.h"
#include "platform/support/utf8.h"

namespace plat::sync {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Lower-case digits only: the same id in capitals is refused, so a device has one folder spelling.
bool isHex32(const std::string& s) {
    if (s.size() != 32) return false;
    for (char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

// "log-" + 12 digits + extension; none for any other name.
std::optional<std::uint64_t> logSeq(const std::string& name) {
    const std::string prefix = "log-", ext = logfmt::kExtension;
    // The exact length comes first; the comparisons and the digit loop below can then index the
    // name without further bounds checks.
    if (name.size() != prefix.size() + 12 + ext.size()) return std::nullopt;
    if (name.compare(0, prefix.size(), prefix) != 0 || name.compare(prefix.size() + 12, ext.size(), ext) != 0)
        return std::nullopt;
    std::uint64_t n = 0;
    for (std::size_t i = prefix.size(); i < prefix.size() + 12; ++i) {
        char c = name[i];
        if (c < '0' || c > '9') return std::nullopt;
        // Twelve digits reach at most 999999999999, far below the 64-bit limit, so this cannot
        // overflow.
        n = n * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return n;
}

// Same shape as a log name with another prefix. baselineFileSeq converts the digits without
// looking at them again and relies on this check.
bool isBaselineName(const std::string& name) {
    const std::string prefix = "baseline-", ext = logfmt::kExtension;
    if (name.size() != prefix.size() + 12 + ext.size()) return false;
    if (name.compare(0, prefix.size(), prefix) != 0 || name.compare(prefix.size() + 12, ext.size(), ext) != 0)
        return false;
    for (std::size_t i = prefix.size(); i < prefix.size() + 12; ++i)
        if (name[i] < '0' || name[i] > '9') return false;
    return true;
}

// A stamp: an unsigned integer of at most 64 bits (anything larger parses as a real).
std::optional<std::uint64_t> stampOf(const json& j) {
    // The library keeps a whole number without sign as unsigned, one with a minus as signed and
    // one with a point or exponent as a real, so -5 and 5.0 are both refused.
    if (!j.is_number_unsigned()) return std::nullopt;
    return j.get<std::uint64_t>();
}

bool isUuid(const json& j) {
    if (!j.is_string()) return false;
    const auto& s = j.get_ref<const std::string&>();
    return !s.empty() && s.size() <= kMaxUuidBytes && support::utf8::isValid(s);
}

// Only text and data have a length worth limiting; the other kinds report 0 and so pass the size
// check.
std::size_t valueBytes(const store::Value& v) {
    if (const std::string* t = v.text()) return t->size();
    if (const store::Data* d = v.data()) return d->size();
    return 0;
}

// The lenient reader, for lines already parsed by the library. A bad attribute, link or member
// costs just that part; the whole line is dropped only when the entity, the uuid or a tombstone's
// stamp is unusable. The device name is built from out.device in the constructor, so that field
// must be set before.
class LineReader {
public:
    LineReader(const store::Model& model, const std::string& where, LogFileData& out)
        : model_(model), where_(where), out_(out), device_(out.device) {}

    void read(const json& line) {
        if (!line.contains("entity") || !line["entity"].is_string()) return skip("an object line without an entity");
        const std::string entity = line["entity"].get<std::string>();
        const store::EntityDescription* ed = model_.entity(entity);
        // The name comes from the file and may be of any length; 64 bytes of it are enough for the
        // log.
        if (!ed) return skip("unknown entity " + entity.substr(0, 64));
        if (!line.contains("uuid") || !isUuid(line["uuid"])) return skip("a " + entity + " line without a good uuid");
        LogObject o;
        o.entity = entity;
        o.uuid = line["uuid"].get<std::string>();
        // A missing key reads as null, so nothing but a literal true makes a tombstone; a line
        // with "deleted":1 is read as a live object.
        if (line.value("deleted", json()) == json(true)) {
            o.deleted = true;
            // For a tombstone `exists` holds the stamp of the deletion; `deleted` tells the two
            // meanings apart.
            o.exists = line.contains("stamp") ? stampOf(line["stamp"]) : std::nullopt;
            if (!o.exists) return skip("a tombstone of " + entity + " without a good stamp");
            if (auto it = line.find("last"); it != line.end() && it->is_object())
                for (auto v = it->begin(); v != it->end(); ++v) {
                    int a = ed->attributeIndex(v.key());
                    if (a < 0) continue;  // a newer model's attribute: nothing to keep it in
                    if (auto value = checkedValue(*ed, a, v.value())) o.last[v.key()] = std::move(*value);
                }
            out_.objects.push_back(std::move(o));
            return;
        }
        // The existence stamp is optional. Without it `exists` stays none and nothing is counted;
        // a malformed one is counted, and the rest of the line is still read.
        if (auto it = line.find("exists"); it != line.end()) {
            o.exists = stampOf(*it);
            if (!o.exists) skip("a bad existence stamp of " + entity);
        }
        if (auto it = line.find("attributes"); it != line.end() && it->is_object())
            for (auto a = it->begin(); a != it->end(); ++a) {
                int index = ed->attributeIndex(a.key());
                if (index < 0) {
                    skip("unknown attribute " + entity + "." + a.key().substr(0, 64));
                    continue;
                }
                // Comes before the stamp check, so a uuid among the attributes is dropped without
                // being counted, whatever its value looks like. directFitsEntity drops it too.
                if (a.key() == "uuid") continue;  // the identity is the line's own
                const json& f = a.value();
                auto stamp = f.is_object() && f.contains("stamp") ? stampOf(f["stamp"]) : std::nullopt;
                if (!stamp || !f.contains("value")) {
                    skip("a bad stamp of " + entity + "." + a.key());
                    continue;
                }
                // checkedValue has already counted and logged a refused value, so there is no else
                // branch here.
                if (auto value = checkedValue(*ed, index, f["value"]))
                    o.attributes[a.key()] = {Stamp{*stamp, device_}, std::move(*value)};
            }
        if (auto it = line.find("links"); it != line.end() && it->is_object())
            for (auto l = it->begin(); l != it->end(); ++l) {
                int r = ed->relationshipIndex(l.key());
                // A to-many relationship has no single target and is refused here; its entries
                // travel under "members".
                if (r < 0 || ed->relationships()[static_cast<std::size_t>(r)].toMany) {
                    skip("unknown to-one relationship " + entity + "." + l.key().substr(0, 64));
                    continue;
                }
                const json& f = l.value();
                auto stamp = f.is_object() && f.contains("stamp") ? stampOf(f["stamp"]) : std::nullopt;
                // A missing target reads as null, that is, as a link to nothing, as long as the
                // stamp is good. directLinks treats the two alike as well.
                const json target = f.is_object() ? f.value("target", json()) : json();
                if (!stamp || !(target.is_null() || isUuid(target))) {
                    skip("a bad link " + entity + "." + l.key());
                    continue;
                }
                o.links[l.key()] = {Stamp{*stamp, device_},
                                    target.is_null() ? std::nullopt : std::optional(target.get<std::string>())};
            }
        if (auto it = line.find("members"); it != line.end() && it->is_object())
            for (auto g = it->begin(); g != it->end(); ++g) {
                int r = ed->relationshipIndex(g.key());
                // Only a relationship the model marks as primary may carry a member list. A list
                // anywhere else counts as one skip, however many entries it has.
                if (r < 0 || !ed->relationships()[static_cast<std::size_t>(r)].primary || !g.value().is_array()) {
                    skip("unknown member list " + entity + "." + g.key().substr(0, 64));
                    continue;
                }
                // Entries are judged one at a time: a bad one is counted and the others of the
                // same list are kept.
                for (const json& m : g.value()) {
                    auto stamp = m.is_object() && m.contains("stamp") ? stampOf(m["stamp"]) : std::nullopt;
                    if (!stamp || !m.contains("member") || !isUuid(m["member"]) || !m.contains("in") ||
                        !m["in"].is_boolean()) {
                        skip("a bad member of " + entity + "." + g.key());
                        continue;
                    }
                    o.members.push_back({g.key(), m["member"].get<std::string>(), m["in"].get<bool>(), *stamp});
                }
            }
        // The object is kept even if all of its parts were skipped: its entity and uuid are known
        // to be good.
        out_.objects.push_back(std::move(o));
    }

private:
    // Decodes one value and then checks its type and its size, in that order, because the later
    // checks need a decoded value. A refusal is counted once, with the first reason met. `a` must
    // be an index that attributeIndex returned, not its negative result.
    std::optional<store::Value> checkedValue(const store::EntityDescription& ed, int a, const json& j) {
        const auto& desc = ed.attributes()[static_cast<std::size_t>(a)];
        std::string error;
        auto value = logfmt::decodeValue(j, &error);
        if (!value) {
            skip(ed.name() + "." + desc.name + ": " + error);
            return std::nullopt;
        }
        if (!value->fits(desc.type)) {
            skip(ed.name() + "." + desc.name + ": a value of the wrong type");
            return std::nullopt;
        }
        if (valueBytes(*value) > kMaxValueBytes) {
            skip(ed.name() + "." + desc.name + ": a value over 32 MiB");
            return std::nullopt;
        }
        return value;
    }
    // The counter takes whole lines and single values alike, so one bad line and one bad attribute
    // each add 1.
    void skip(const std::string& what) {
        ++out_.skippedValues;
        APPLOG_WARN("sync: {}: skipped {}", where_, what);
    }

    // The model, the place name and the output are the caller's and are held by reference, so they
    // must outlive the reader.
    const store::Model& model_;
    const std::string& where_;
    LogFileData& out_;
    DeviceName device_;
};

// ---- the direct reader ----
//
// Logs hold thousands of lines, nearly all in the shape the exporter writes, so those are read
// straight into a LogObject without a JSON tree. The direct reader checks the whole line as strictly
// as the library does; anything it does not take as is (a bad or unusual value, a duplicate key, an
// escape it does not decode) sends the line to LineReader, which decides, skips and logs.

// Printable ASCII other than the quote and the backslash.
constexpr auto kPlainLogByte = [] {
    // The table and unplainBytes must agree on what is plain. Bytes from 0x7f up stay false;
    // rawString then looks at them singly.
    std::array<bool, 256> plain{};
    for (int c = 0x20; c < 0x7f; ++c) plain[static_cast<std::size_t>(c)] = c != '"' && c != '\\';
    return plain;
}();

// Eight bytes at a time, as one little-endian word: where the first byte sits that ends a plain
// run of a string (a quote, a backslash, a control or a non-ASCII byte), and whether all eight are
// digits and what they read as. Each flag test is exact for the lowest byte it marks.
constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
constexpr std::uint64_t kHighs = 0x8080808080808080ULL;

// Copies the bytes because `p` can have any alignment. The caller makes sure that eight bytes can
// be read there.
inline std::uint64_t word(const char* p) {
    std::uint64_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
}
// Marks bytes that are zero: 0x00 - 0x01 borrows and sets the high bit, which ~w lets through for
// a byte below 0x80. The borrow can also mark a 0x01 just above a zero byte, so only the lowest
// mark counts, and that is the one rawString uses.
inline std::uint64_t zeroBytes(std::uint64_t w) { return (w - kOnes) & ~w & kHighs; }
// A high bit in each byte that is not plain (see kPlainLogByte); none when all eight are.
inline std::uint64_t unplainBytes(std::uint64_t w) {
    // XOR with a repeated character turns each match into a zero byte. Subtracting 0x20 makes a
    // control byte borrow into its high bit, and the plain high-bit test catches non-ASCII bytes.
    return zeroBytes(w ^ (kOnes * '"')) | zeroBytes(w ^ (kOnes * '\\')) | ((w - kOnes * 0x20) & ~w & kHighs) |
           (w & kHighs) | zeroBytes(w ^ (kOnes * 0x7f));
}
// A digit is 0x30 to 0x39: its high nibble is 3 and stays 3 after adding 6 (0x39 becomes 0x3F).
// The next character, ':' or 0x3A, becomes 0x40 and fails, and anything below '0' already has
// another high nibble.
inline bool eightDigits(std::uint64_t w) {
    return ((w & 0xF0F0F0F0F0F0F0F0ULL) | (((w + 0x0606060606060606ULL) & 0xF0F0F0F0F0F0F0F0ULL) >> 4)) ==
           0x3333333333333333ULL;
}
// Holds only for a word that passed eightDigits. For "12345678" the second step leaves the pairs
// 12, 34, 56 and 78 in alternate bytes. The products then gather 12 * 1000000 + 56 * 100 and 34 *
// 10000 + 78 in the upper half, which add up to 12345678.
inline std::uint64_t eightDigitsValue(std::uint64_t w) {
    w -= kOnes * '0';
    w = (w * 10) + (w >> 8);
    w = (((w & 0x000000FF000000FFULL) * (100 + (1000000ULL << 32))) +
         (((w >> 16) & 0x000000FF000000FFULL) * (1 + (10000ULL << 32)))) >>
        32;
    return w;
}

// A cursor over one line of JSON. A method that returns true has moved past what it read; after
// false the position means nothing in general, so the caller gives up the line and the library
// starts over from the text. eat and literal are the exceptions: they pass over blanks at most, so
// another token can be tried. The views handed out point into the text.
class DirectJson {
public:
    // A start position lets a second cursor reread part of the line, as directTombstone does for
    // the last values.
    explicit DirectJson(std::string_view text, std::size_t at = 0) : t_(text), i_(at) {}

    std::size_t at() const { return i_; }
    void ws() {
        while (i_ < t_.size() && (t_[i_] == ' ' || t_[i_] == '\t' || t_[i_] == '\n' || t_[i_] == '\r')) ++i_;
    }
    [[gnu::always_inline]] bool eat(char c) {
        // The exporter writes no blanks: the byte is most often right here.
        if (i_ < t_.size() && t_[i_] == c) {
            ++i_;
            return true;
        }
        ws();
        if (i_ < t_.size() && t_[i_] == c) {
            ++i_;
            return true;
        }
        return false;
    }
    // Without this check, text after the closing brace would go unnoticed.
    bool done() {
        ws();
        return i_ == t_.size();
    }
    // Shows the next byte after blanks without taking it. The end of the text gives '\0', which
    // starts no JSON value.
    char peek() {
        ws();
        return i_ < t_.size() ? t_[i_] : '\0';
    }

    // A string: its raw bytes between the quotes, and whether they hold escapes.
    bool rawString(std::string_view& raw, bool& escaped) {
        if (!eat('"')) return false;
        const std::size_t start = i_;
        // Notes that a non-ASCII byte was seen, so that the UTF-8 check runs once at the end, and
        // only for strings that need it.
        bool high = false;
        escaped = false;
        for (;;) {
            // Plain bytes, the bulk of every string, pass eight at a time, then one look-up each.
            while (i_ + 8 <= t_.size()) {
                const std::uint64_t stop = unplainBytes(word(t_.data() + i_));
                if (stop) {
                    // A mark is the top bit of its byte, so the bit number divided by 8 is the
                    // byte's index: a quote in the fourth byte marks bit 31, and 31 / 8 = 3. The
                    // count is undefined for zero, hence the test before it.
                    i_ += static_cast<std::size_t>(__builtin_ctzll(stop)) / 8;
                    break;
                }
                i_ += 8;
            }
            while (i_ < t_.size() && kPlainLogByte[static_cast<unsigned char>(t_[i_])]) ++i_;
            // The text ended before a closing quote.
            if (i_ >= t_.size()) return false;
            const auto c = static_cast<unsigned char>(t_[i_]);
            if (c == '"') break;
            // JSON does not allow raw control bytes in a string.
            if (c < 0x20) return false;
            if (c >= 0x80) high = true;
            if (c == '\\') {
                escaped = true;
                // Steps over the escaped byte so that \" does not end the string. Whether the
                // escape is a valid one is left to unescape.
                ++i_;
                if (i_ >= t_.size()) return false;
            }
            ++i_;
        }
        raw = t_.substr(start, i_ - start);
        ++i_;
        return !high || support::utf8::isValid(raw);
    }
    // A string without escapes (keys, uuids, device ids).
    bool plainString(std::string_view& out) {
        // An escape is not an error here, but the raw bytes would not be the string's real
        // content, so the line is left to the library.
        bool escaped = false;
        return rawString(out, escaped) && !escaped;
    }
    // A string with the escapes the exporter writes decoded (\uXXXX only outside the surrogates).
    bool string(std::string& out) {
        std::string_view raw;
        bool escaped = false;
        if (!rawString(raw, escaped)) return false;
        if (!escaped) {
            out.assign(raw);
            return true;
        }
        return unescape(raw, out);
    }

    enum class Number { Unsigned, Negative, Real };
    // A number as the library reads it: unsigned when it is a whole number without sign that fits
    // 64 bits, negative when it is a whole number that fits a signed 64 bits, else a real.
    bool number(Number& kind, std::uint64_t& u, std::int64_t& n, double& r) {
        ws();
        const std::size_t start = i_;
        // Stamps, the bulk of every line: up to 19 digits without sign, fraction or exponent
        // cannot overflow and need no second pass.
        if (i_ < t_.size() && t_[i_] >= '1' && t_[i_] <= '9') {
            // `i_` stays at the start until this path succeeds, so the general path below can
            // begin again from the same byte.
            std::uint64_t v = 0;
            std::size_t k = i_;
            // Two words of eight digits at most: sixteen digits cannot overflow either.
            for (int n = 0; n < 2 && k + 8 <= t_.size(); ++n) {
                const std::uint64_t w = word(t_.data() + k);
                if (!eightDigits(w)) break;
                // For 1234567890123456789 the two rounds take 12345678 and 90123456, and the loop
                // below adds 789.
                v = v * 100000000ULL + eightDigitsValue(w);
                k += 8;
            }
            while (k < t_.size() && k - start < 19 && t_[k] >= '0' && t_[k] <= '9')
                v = v * 10 + static_cast<std::uint64_t>(t_[k++] - '0');
            // A twentieth digit, a point or an exponent means that the number is not finished, and
            // the general path takes it from the start.
            if (k == t_.size() || (t_[k] != '.' && t_[k] != 'e' && t_[k] != 'E' && (t_[k] < '0' || t_[k] > '9'))) {
                i_ = k;
                u = v;
                kind = Number::Unsigned;
                return true;
            }
        }
        // The general path first walks the JSON grammar to find where the number ends, then
        // converts that stretch. from_chars alone would not do, since it takes forms JSON forbids,
        // such as leading zeros.
        const bool minus = i_ < t_.size() && t_[i_] == '-';
        if (minus) ++i_;
        const std::size_t digits = i_;
        while (i_ < t_.size() && t_[i_] >= '0' && t_[i_] <= '9') ++i_;
        // Refuses a lone minus and leading zeros: "0" passes, "01" does not.
        if (i_ == digits || (t_[digits] == '0' && i_ - digits > 1)) return false;
        bool whole = true;
        if (i_ < t_.size() && t_[i_] == '.') {
            whole = false;
            const std::size_t f = ++i_;
            while (i_ < t_.size() && t_[i_] >= '0' && t_[i_] <= '9') ++i_;
            // A point needs a digit after it, so "1." is refused; the exponent below follows the
            // same rule.
            if (i_ == f) return false;
        }
        if (i_ < t_.size() && (t_[i_] == 'e' || t_[i_] == 'E')) {
            whole = false;
            ++i_;
            if (i_ < t_.size() && (t_[i_] == '+' || t_[i_] == '-')) ++i_;
            const std::size_t e = i_;
            while (i_ < t_.size() && t_[i_] >= '0' && t_[i_] <= '9') ++i_;
            if (i_ == e) return false;
        }
        const char* first = t_.data() + start;
        const char* last = t_.data() + i_;
        if (whole && !minus) {
            // A whole number past 64 bits fails here and falls through to the real conversion:
            // 18446744073709551616 becomes a real, so it can never pass for a stamp.
            auto [p, ec] = std::from_chars(first, last, u);
            if (ec == std::errc() && p == last) {
                kind = Number::Unsigned;
                return true;
            }
        } else if (whole) {
            // The minus is part of the range and from_chars reads it. "-0" also ends up here, as
            // Negative with the value 0, so it is no stamp for either reader.
            auto [p, ec] = std::from_chars(first, last, n);
            if (ec == std::errc() && p == last) {
                kind = Number::Negative;
                return true;
            }
        }
        auto [p, ec] = std::from_chars(first, last, r);
        if (ec != std::errc() || p != last) return false;  // out of range: left to the library
        kind = Number::Real;
        return true;
    }
    // Accepts what stampOf accepts: a whole number without sign that fits 64 bits.
    bool unsignedNumber(std::uint64_t& out) {
        Number kind;
        std::int64_t n;
        double r;
        return number(kind, out, n, r) && kind == Number::Unsigned;
    }
    bool literal(std::string_view word) {
        ws();
        // substr stops at the end of the text, so a cut-off word compares unequal. What follows
        // the word is not looked at: in "nullx" the caller fails on the x when it expects a comma
        // or a closing bracket.
        if (t_.substr(i_, word.size()) != word) return false;
        i_ += word.size();
        return true;
    }
    bool boolean(bool& out) {
        if (literal("true")) {
            out = true;
            return true;
        }
        if (literal("false")) {
            out = false;
            return true;
        }
        return false;
    }
    // Checks and passes over any value.
    bool skip(int depth = 0) {
        // Bounds the recursion; a line nested deeper than this is declined and goes to the
        // library.
        if (depth > 64) return false;
        switch (peek()) {
            case '{': return members([&](std::string_view) { return skip(depth + 1); });
            case '[': return elements([&] { return skip(depth + 1); });
            case '"': {
                std::string_view raw;
                bool escaped;
                // A value nobody wants still has its escapes checked, because accepting the line
                // means that all of it is valid JSON.
                return rawString(raw, escaped) && (!escaped || validEscapes(raw));
            }
            case 't': return literal("true");
            case 'f': return literal("false");
            case 'n': return literal("null");
            default: {
                Number kind;
                std::uint64_t u;
                std::int64_t n;
                double r;
                return number(kind, u, n, r);
            }
        }
    }
    // An object: `each(key)` reads the value. Keys with escapes or given twice are not taken.
    template <class F>
    bool members(F&& each) {
        // `each` has to consume exactly one value, since the comma or the closing brace is
        // expected right after it. A false from it ends the object and, through the callers, the
        // line.
        if (!eat('{')) return false;
        if (eat('}')) return true;
        // Left uninitialized: this runs for every object of every line, and only the keys read so
        // far are looked at.
        struct Key {
            const char* data;
            std::size_t size;
        };
        Key seen[64];
        std::size_t count = 0;
        // The exporter writes keys sorted: while each key is past the one before, none can repeat,
        // and only keys out of order are looked for among those seen.
        bool sorted = true;
        do {
            std::string_view key;
            if (!plainString(key) || !eat(':')) return false;
            // With keys a, c, b, c the b clears `sorted`. The flag then stays down, because the
            // last c is past b and still a repeat; from there on each key is compared with all
            // those seen.
            if (count > 0 && (!sorted || !(std::string_view(seen[count - 1].data, seen[count - 1].size) < key))) {
                sorted = false;
                for (std::size_t k = 0; k < count; ++k)
                    if (std::string_view(seen[k].data, seen[k].size) == key) return false;
            }
            // The array is full: an object with a 65th key is declined.
            if (count == 64) return false;
            seen[count++] = {key.data(), key.size()};
            if (!each(key)) return false;
        } while (eat(','));
        return eat('}');
    }
    template <class F>
    bool elements(F&& each) {
        if (!eat('[')) return false;
        if (eat(']')) return true;
        // After a comma another element must follow, so a trailing comma is refused, as it is in
        // members.
        do {
            if (!each()) return false;
        } while (eat(','));
        return eat(']');
    }

private:
    // Expects raw bytes from rawString, which never end in a lone backslash; that is why the byte
    // after a backslash can be read without a bounds check.
    static bool unescape(std::string_view raw, std::string& out) {
        out.clear();
        out.reserve(raw.size());
        for (std::size_t k = 0; k < raw.size(); ++k) {
            char c = raw[k];
            if (c != '\\') {
                out += c;
                continue;
            }
            c = raw[++k];
            switch (c) {
                case '"': out += '"'; break;
                case '\\': out += '\\'; break;
                case '/': out += '/'; break;
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case 'n': out += '\n'; break;
                case 'r': out += '\r'; break;
                case 't': out += '\t'; break;
                case 'u': {
                    if (k + 4 >= raw.size()) return false;
                    unsigned cp = 0;
                    for (std::size_t h = 1; h <= 4; ++h) {
                        const char x = raw[k + h];
                        cp <<= 4;
                        if (x >= '0' && x <= '9')
                            cp |= static_cast<unsigned>(x - '0');
                        else if (x >= 'a' && x <= 'f')
                            cp |= static_cast<unsigned>(x - 'a' + 10);
                        else if (x >= 'A' && x <= 'F')
                            cp |= static_cast<unsigned>(x - 'A' + 10);
                        else
                            return false;
                    }
                    if (cp >= 0xD800 && cp <= 0xDFFF) return false;  // pairs are left to the library
                    // Leaves `k` on the last hex digit; the loop's own increment moves past it.
                    k += 4;
                    support::utf8::append(out, cp);
                    break;
                }
                default: return false;
            }
        }
        return true;
    }
    // Decodes into a string that is thrown away, so skipped strings obey the same rules as those
    // that are kept.
    static bool validEscapes(std::string_view raw) {
        std::string ignored;
        return unescape(raw, ignored);
    }

    // Not owned: the line's bytes must stay in place while the cursor and the views taken from it
    // are used.
    std::string_view t_;
    std::size_t i_ = 0;
};

// Keys and type names are compared by the ten thousand: most differ in length or first byte, which
// settles them without a call.
inline bool same(std::string_view a, std::string_view b) {
    return a.size() == b.size() && (a.empty() || a[0] == b[0]) && a == b;
}

// A typed value as encodeValue writes it; none for anything else (LineReader then decides).
std::optional<store::Value> directValue(DirectJson& j) {
    // JSON null is an accepted value, the absent one. It differs from the nullopt returned below,
    // which declines the line.
    if (j.literal("null")) return store::Value();
    std::optional<store::Value> out;
    bool ok = j.members([&](std::string_view type) {
        // decodeValue wants exactly one member, so a second one is refused here, and an empty
        // object is caught at the end by `out` still being none.
        if (out) return false;  // more than one member
        if (same(type, "text")) {
            std::string s;
            if (!j.string(s)) return false;
            out = store::Value(std::move(s));
            return true;
        }
        if (same(type, "boolean")) {
            bool b;
            if (!j.boolean(b)) return false;
            out = store::Value(b);
            return true;
        }
        if (same(type, "integer") || same(type, "date") || same(type, "real")) {
            DirectJson::Number kind;
            std::uint64_t u = 0;
            std::int64_t n = 0;
            double r = 0;
            if (j.peek() == '"') return false;  // "nan", "inf": the library reads those
            if (!j.number(kind, u, n, r)) return false;
            if (same(type, "real")) {
                // A whole number under "real" becomes a double, as in decodeValue: {"real":3}
                // gives 3.0.
                out = store::Value(kind == DirectJson::Number::Unsigned   ? static_cast<double>(u)
                                   : kind == DirectJson::Number::Negative ? static_cast<double>(n)
                                                                          : r);
                return true;
            }
            // 1.5 or 1e3 is no integer or date, even where its value is whole; the library also
            // treats a number with a point or exponent as a real.
            if (kind == DirectJson::Number::Real) return false;
            const std::int64_t whole = kind == DirectJson::Number::Unsigned ? static_cast<std::int64_t>(u) : n;
            if (same(type, "integer")) {
                out = store::Value(whole);
            } else {
                auto ns = std::chrono::nanoseconds(whole);
                // Must stay the same conversion as in decodeValue, or a date would depend on which
                // reader took its line.
                out = store::Value(store::Date(std::chrono::duration_cast<store::Date::duration>(ns)));
            }
            return true;
        }
        if (same(type, "bytes") || same(type, "textBytes")) {
            std::string s;
            if (!j.string(s)) return false;
            auto bytes = support::base64::decode(s);
            if (!bytes) return false;
            if (same(type, "textBytes"))
                out = store::Value(std::move(*bytes));
            else
                out = store::Value(store::Data(bytes->data(), bytes->size()));
            return true;
        }
        return false;
    });
    if (!ok || !out) return std::nullopt;
    return out;
}

// The same limits as isUuid. The UTF-8 check is missing here because rawString has already made
// it.
bool directUuid(DirectJson& j, std::string& out) {
    std::string_view raw;
    if (!j.plainString(raw) || raw.empty() || raw.size() > kMaxUuidBytes) return false;
    out.assign(raw);
    return true;
}

// Whether a value would pass LineReader::checkedValue.
bool fits(const store::EntityDescription& ed, int a, const store::Value& value) {
    // Reports nothing on a misfit: the line then goes to LineReader, which makes the checks again
    // and does the counting and logging.
    return value.fits(ed.attributes()[static_cast<std::size_t>(a)].type) && valueBytes(value) <= kMaxValueBytes;
}

// What the keys of an object line said, besides the fields they filled in directly.
struct DirectLine {
    bool hasEntity = false, hasUuid = false, deleted = false, hasLast = false;
    std::optional<std::uint64_t> stamp;
    std::size_t lastAt = 0;  // where the tombstone's last values start
    std::string_view entity;
};

bool directStamp(DirectJson& j, std::optional<std::uint64_t>& out) {
    std::uint64_t n;
    if (!j.unsignedNumber(n)) return false;
    out = n;
    return true;
}

// "attributes": each name with its value and stamp.
bool directAttributes(DirectJson& j, const DeviceName& device, LogObject& o) {
    // Any other kind of value declines the line; LineReader then passes over such a section. The
    // links and members below do the same.
    if (j.peek() != '{') return false;
    // The entity may not be known yet, so names and value types are taken as they come and checked
    // later by directFitsEntity.
    return j.members([&](std::string_view name) {
        std::optional<std::uint64_t> s;
        std::optional<store::Value> value;
        if (!j.members([&](std::string_view field) {
                if (same(field, "stamp")) return directStamp(j, s);
                if (same(field, "value")) {
                    // A JSON null counts as a value that is present, so only a declined value
                    // leaves this empty.
                    value = directValue(j);
                    return value.has_value();
                }
                return j.skip();
            }) ||
            !s || !value)
            return false;
        // Names cannot collide here, since members refuses a repeated key and the object started
        // out empty.
        o.attributes.emplace(std::string(name), std::make_pair(Stamp{*s, device}, std::move(*value)));
        return true;
    });
}

// "links": each name with its target (null: none) and stamp.
bool directLinks(DirectJson& j, const DeviceName& device, LogObject& o) {
    if (j.peek() != '{') return false;
    return j.members([&](std::string_view name) {
        std::optional<std::uint64_t> s;
        // Stays none for a null target and for a missing one; only the stamp is required.
        std::optional<std::string> target;
        if (!j.members([&](std::string_view field) {
                if (same(field, "stamp")) return directStamp(j, s);
                if (same(field, "target")) {
                    if (j.literal("null")) return true;
                    std::string t;
                    if (!directUuid(j, t)) return false;
                    target = std::move(t);
                    return true;
                }
                return j.skip();
            }) ||
            !s)
            return false;
        o.links.emplace(std::string(name), LinkRegister{Stamp{*s, device}, std::move(target)});
        return true;
    });
}

// One member of a primary side: its uuid, in or out, and its stamp.
bool directMember(DirectJson& j, const std::string& relationship, LogObject& o) {
    std::optional<std::uint64_t> s;
    // Optional, because false is a real answer (the member was taken out) and must not look like a
    // missing field.
    std::optional<bool> in;
    std::string member;
    bool hasMember = false;
    if (!j.members([&](std::string_view field) {
            if (same(field, "stamp")) return directStamp(j, s);
            if (same(field, "in")) {
                bool b;
                if (!j.boolean(b)) return false;
                in = b;
                return true;
            }
            if (same(field, "member")) return hasMember = directUuid(j, member);
            return j.skip();
        }) ||
        !s || !in || !hasMember)
        return false;
    o.members.push_back({relationship, std::move(member), *in, *s});
    return true;
}

// "members": each primary side with its members.
bool directMembers(DirectJson& j, LogObject& o) {
    if (j.peek() != '{') return false;
    return j.members([&](std::string_view name) {
        if (j.peek() != '[') return false;
        // One copy of the name serves all entries of the list, each of which stores it again as
        // its own string.
        const std::string relationship(name);
        return j.elements([&] { return directMember(j, relationship, o); });
    });
}

// One key of an object line.
bool directKey(DirectJson& j, std::string_view key, const DeviceName& device, LogObject& o, DirectLine& line) {
    // The assignment records that the key was read and is also the result: a failed read declines
    // the line.
    if (same(key, "entity")) return line.hasEntity = j.plainString(line.entity);
    if (same(key, "uuid")) return line.hasUuid = directUuid(j, o.uuid);
    if (same(key, "deleted")) return j.boolean(line.deleted);
    if (same(key, "exists")) return directStamp(j, o.exists);
    if (same(key, "stamp")) return directStamp(j, line.stamp);
    if (same(key, "last")) {
        // Only the position is noted: the last values need the entity's attribute types, and the
        // entity may not have been read yet. skip still checks the JSON and moves past it.
        line.hasLast = true;
        j.ws();
        line.lastAt = j.at();
        return j.skip();
    }
    if (same(key, "attributes")) return directAttributes(j, device, o);
    if (same(key, "links")) return directLinks(j, device, o);
    if (same(key, "members")) return directMembers(j, o);
    return j.skip();
}

// A tombstone keeps its stamp and last values (read now that the entity is known) and nothing else.
bool directTombstone(std::string_view text, const DirectLine& line, const store::EntityDescription& ed, LogObject& o) {
    o.deleted = true;
    // LineReader reads none of these sections for a deleted object, so anything a tombstone
    // carried in them is thrown away to give the same result.
    o.attributes.clear();
    o.links.clear();
    o.members.clear();
    // Declined instead of dropped here, so that LineReader counts and logs the tombstone without a
    // stamp.
    if (!line.stamp) return false;
    // Replaces anything an "exists" key put there: for a tombstone the "stamp" key is the one that
    // counts.
    o.exists = line.stamp;
    if (!line.hasLast) return true;
    DirectJson l(text, line.lastAt);
    return l.members([&](std::string_view name) {
        const int a = ed.attributeIndex(std::string(name));
        // An attribute this model does not know is passed over without a count, as LineReader does
        // with last values.
        if (a < 0) return l.skip();
        auto value = directValue(l);
        if (!value || !fits(ed, a, *value)) return false;
        o.last[std::string(name)] = std::move(*value);
        return true;
    });
}

// A live object's attributes, links and members checked against its entity; its uuid among the
// attributes is dropped (the identity is the line's own).
bool directFitsEntity(const store::EntityDescription& ed, LogObject& o) {
    // One misfit declines the whole line; LineReader then reads it again and skips just the part
    // that does not fit.
    for (auto it = o.attributes.begin(); it != o.attributes.end();) {
        const int a = ed.attributeIndex(it->first);
        if (a < 0) return false;
        if (it->first == "uuid") {
            // erase returns the next element, which is why the loop header has no increment.
            it = o.attributes.erase(it);
            continue;
        }
        if (!fits(ed, a, it->second.second)) return false;
        ++it;
    }
    for (const auto& [name, link] : o.links) {
        const int r = ed.relationshipIndex(name);
        if (r < 0 || ed.relationships()[static_cast<std::size_t>(r)].toMany) return false;
    }
    const std::string* checked = nullptr;  // members come grouped by relationship
    for (const auto& m : o.members) {
        // Looks a relationship up once per run of members with the same name instead of once per
        // member. A list that is not grouped would still be checked correctly, just with more
        // look-ups.
        if (checked && *checked == m.relationship) continue;
        const int r = ed.relationshipIndex(m.relationship);
        if (r < 0 || !ed.relationships()[static_cast<std::size_t>(r)].primary) return false;
        checked = &m.relationship;
    }
    return true;
}

// One object line in the exporter's shape; false leaves the line to LineReader. The exporter
// writes the keys sorted, so the entity comes after the attributes: the line is read in one pass,
// the attributes, links and members checked against the entity once it is known; a tombstone's last
// values are read last.
bool readDirect(std::string_view text, const store::Model& model, const DeviceName& device, LogObject& o) {
    // On false `o` may be partly filled, so callers pass a fresh object and throw it away when the
    // line is declined.
    DirectJson j(text);
    DirectLine line;
    if (!j.members([&](std::string_view key) { return directKey(j, key, device, o, line); }) || !j.done()) return false;
    if (!line.hasEntity || !line.hasUuid) return false;
    const store::EntityDescription* ed = model.entity(std::string(line.entity));
    if (!ed) return false;
    // Copied out of the line, whose buffer the caller may use again for another file.
    o.entity.assign(line.entity);
    return line.deleted ? directTombstone(text, line, *ed, o) : directFitsEntity(*ed, o);
}

}  // namespace

bool isDeviceFolderName(const std::string& name) { return isHex32(name); }
std::optional<std::uint64_t> logFileSeq(const std::string& name) { return logSeq(name); }

// Maps each device to its logs by sequence number, in ascending order. Folders that cannot be
// opened make the result smaller and are not reported; a device without a single log file gets no
// entry.
std::map<std::string, std::map<std::uint64_t, fs::path>> scanSyncFolder(const fs::path& folder,
                                                                        const std::string& own) {
    std::map<std::string, std::map<std::uint64_t, fs::path>> out;
    std::error_code ec;
    fs::directory_iterator devices(folder, ec);
    // A sync folder that cannot be opened reads as one without other devices.
    if (ec) return out;
    for (const auto& d : devices) {
        const std::string name = d.path().filename().string();
        // The device's own logs are left out, as is any folder that is not named like a device.
        if (!isHex32(name) || name == own) continue;
        if (!d.is_directory(ec) || d.is_symlink(ec)) continue;  // links are not followed
        fs::directory_iterator files(d.path(), ec);
        if (ec) continue;
        for (const auto& f : files) {
            const std::string file = f.path().filename().string();
            auto seq = logSeq(file);
            if (!seq) continue;  // baselines are read only where a log is missing
            // A link is refused here and again when the file is opened, because the entry may have
            // changed in between.
            if (f.is_symlink(ec) || !f.is_regular_file(ec)) continue;
            out[name][*seq] = f.path();
        }
    }
    return out;
}

// Gives Ready, Incomplete or Unsupported, and `out` is meant to be used only when Ready: a bad
// line late in the file leaves the objects read before it in place. Skipped values do not prevent
// Ready; they show in the count.
LogStatus readLogFile(const fs::path& file, const std::string& device, std::uint64_t seq, const store::Model& model,
                      LogFileData& out, std::string* why, std::string* buffer) {
    auto incomplete = [&](const std::string& what) {
        if (why) *why = what;
        return LogStatus::Incomplete;
    };
    out = LogFileData{};
    out.device = device;
    out.seq = seq;
    std::string own;
    // A caller that reads many files can pass one buffer and save an allocation per file. The
    // lines point into it, so it must stay unchanged until the reading is done.
    std::string& bytes = buffer ? *buffer : own;
    std::vector<std::string_view> lines;
    // The trailer is checked before any line is read, so a file copied only in part adds no
    // objects.
    if (const LogStatus whole = readWholeFile(file, bytes, lines, why); whole != LogStatus::Ready) return whole;

    // With exceptions off, bad JSON gives a discarded value, which is no object and so fails the
    // next test.
    json header = json::parse(lines.front(), nullptr, false);
    if (!header.is_object() || !header.contains("format")) return incomplete("no header");
    auto format = stampOf(header["format"]);
    // Tested before the other header fields, so that a later format is reported as Unsupported
    // even if its header differs elsewhere. A format that is not an unsigned whole number ends up
    // here too.
    if (!format || *format > static_cast<std::uint64_t>(logfmt::kFormat)) {
        if (why) *why = "log format " + header["format"].dump() + " is newer than this build reads";
        return LogStatus::Unsupported;
    }
    // Ties the content to the folder and file name it was found under: a log moved to another
    // device's folder or renamed to another sequence number is refused.
    if (header.value("ensemble", json()) != json(logfmt::kEnsemble) || header.value("device", json()) != json(device) ||
        stampOf(header.value("seq", json())) != seq || header.value("model", json()) != json(model.name()))
        return incomplete("the header does not match the file's place");

    const std::string where = file.filename().string() + " of " + device;
    LineReader reader(model, where, out);
    const DeviceName name(device);
    // The header is not an object, hence one less. readWholeFile leaves at least the header, so
    // this does not wrap around.
    out.objects.reserve(lines.size() - 1);
    for (std::size_t i = 1; i < lines.size(); ++i) {
        // A new object per line, since a declined direct read can leave pieces behind.
        LogObject o;
        if (readDirect(lines[i], model, name, o)) {
            out.objects.push_back(std::move(o));
            continue;
        }
        json line = json::parse(lines[i], nullptr, false);
        if (!line.is_object()) return incomplete("line " + std::to_string(i + 1) + " is not a JSON object");
        reader.read(line);
    }
    return LogStatus::Ready;
}

}  // namespace plat::sync

namespace plat::sync {

std::optional<std::uint64_t> baselineFileSeq(const std::string& name) {
    if (!isBaselineName(name)) return std::nullopt;
    std::uint64_t n = 0;
    // "baseline-" is 9 characters long, so the digits stand at 9 to 20:
    // "baseline-000000000042.kitsync" gives 42.
    for (std::size_t i = 9; i < 9 + 12; ++i) n = n * 10 + static_cast<std::uint64_t>(name[i] - '0');
    return n;
}

// Loads a file and proves it complete by its trailer. On Ready `lines` holds the header and the
// body without the trailer, as views that last until `bytes` changes; on failure both are emptied,
// so no view is left pointing at old content.
LogStatus readWholeFile(const fs::path& file, std::string& bytes, std::vector<std::string_view>& lines,
                        std::string* why) {
    auto incomplete = [&](const std::string& what) {
        if (why) *why = what;
        bytes.clear();
        lines.clear();
        return LogStatus::Incomplete;
    };
    // `bytes` is resized, not cleared, first: a buffer kept from an earlier file is overwritten
    // without being zeroed again.
    lines.clear();
    // O_NOFOLLOW makes the open fail on a symbolic link, and O_NONBLOCK keeps it from waiting on a
    // FIFO without a writer; the type check below then turns the FIFO away.
    int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return incomplete(std::string("cannot open: ") + std::strerror(errno));
    struct stat st {};
    // Asks the open descriptor and not the path, so the file checked is the file read.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return incomplete("not a regular file");
    }
    // Checked before the resize, so an oversized file costs no memory.
    if (static_cast<std::uintmax_t>(st.st_size) > kMaxLogBytes) {
        ::close(fd);
        return incomplete("over 256 MiB");
    }
    bytes.resize(static_cast<std::size_t>(st.st_size));
    std::size_t got = 0;
    // read may return less than asked, so it is repeated until the buffer is full.
    while (got < bytes.size()) {
        ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR) continue;
        // Zero means that the file is now shorter than it was at fstat; the length check below
        // reports this and read errors alike.
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    if (got != bytes.size()) return incomplete("cut short while reading");
    // The split below needs this: with a line break at the very end, each find succeeds and `end`
    // is never npos.
    if (bytes.empty() || bytes.back() != '\n') return incomplete("no final line break");
    std::string_view all(bytes);
    for (std::size_t start = 0; start < all.size();) {
        std::size_t end = all.find('\n', start);
        lines.push_back(all.substr(start, end - start));
        start = end + 1;
    }
    // The least a file can hold is a header and a trailer.
    if (lines.size() < 2) return incomplete("no trailer");
    json trailer = json::parse(lines.back(), nullptr, false);
    if (!trailer.is_object() || trailer.value("trailer", json()) != json(true)) return incomplete("no trailer");
    // Everything before the trailer, less the trailer's own line break. With lines of 10, 20 and
    // 30 bytes the file has 63, and 63 - 30 - 1 = 32, which is 11 + 21.
    const std::size_t bodyBytes = all.size() - lines.back().size() - 1;
    auto count = trailer.contains("lines") ? stampOf(trailer["lines"]) : std::nullopt;
    auto crc = trailer.contains("crc32") ? stampOf(trailer["crc32"]) : std::nullopt;
    // The header counts as a line: with two objects there are four lines in all, and the trailer
    // must say 3.
    if (!count || *count != lines.size() - 1) return incomplete("the trailer's line count does not match");
    if (!crc || *crc != logfmt::crc32(all.substr(0, bodyBytes))) return incomplete("the trailer's CRC does not match");
    lines.pop_back();
    return LogStatus::Ready;
}

// Reads a single object line by the same two steps as readLogFile. False means just that the line
// is no JSON object; a line that LineReader skipped still returns true and shows in
// out.skippedValues. out.device must be set before, as the stamps take their device from it.
bool readObjectLine(std::string_view line, const store::Model& model, const std::string& where, LogFileData& out) {
    LogObject o;
    if (readDirect(line, model, DeviceName(out.device), o)) {
        out.objects.push_back(std::move(o));
        return true;
    }
    json parsed = json::parse(line, nullptr, false);
    if (!parsed.is_object()) return false;
    LineReader(model, where, out).read(parsed);
    return true;
}

}  // namespace plat::sync
