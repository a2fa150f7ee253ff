/*
 * Builds a KITJsonPackList record from text alone, by one of two routes: fromFileName cuts a name
 * into components at " _ ", and fromDictionary reads the string members of a JSON object. Both
 * rely on integerValue and dateFrom, which answer with none for text they cannot read, so one bad
 * part does not stop the rest from being read. The export date passed in is stored first, and only
 * the JSON route can replace it. The file-name route borrows its date formatter from HolidayList,
 * while the JSON route sets up its own.
 */
#include "model/list_file_metadata.h"

#include <cmath>
#include <ctime>
#include <limits>
#include <vector>

#include <nlohmann/json.hpp>

#include "foundation/localization.h"
#include "model/holiday_list.h"
#include "model/list_icons.h"
#include "platform/support/utf8.h"
#include "platform/text/date_formatter.h"
#include "platform/text/encoding.h"

namespace {

using Date = KITJsonPackList::Date;

constexpr std::string_view kListArchiveExtension = ".kit3";
// The spaces belong to the separator: a bare "_" does not split a name, which lets a D component
// hold two dates joined by one.
constexpr std::string_view kComponentSeparator = " _ ";
// A file service names a copy "Name (1).kit3": what follows this is not part of a component.
constexpr std::string_view kCopyCounter = " (";

// Gives at least one piece, an empty one for empty text, so callers may read element 0 unchecked.
// The pieces are views into `text` and must not outlive it.
std::vector<std::string_view> split(std::string_view text, std::string_view separator) {
    std::vector<std::string_view> pieces;
    std::size_t from = 0;
    for (std::size_t at; (at = text.find(separator, from)) != std::string_view::npos; from = at + separator.size())
        pieces.push_back(text.substr(from, at - from));
    pieces.push_back(text.substr(from));
    return pieces;
}

// "3-10 (1)" becomes "3-10"; with the counter left on, "10 (1)" would not read as a number and the
// total would be 0.
std::string_view withoutCopyCounter(std::string_view component) {
    std::size_t at = component.find(kCopyCounter);
    return at == std::string_view::npos ? component : component.substr(0, at);
}

std::optional<Date> dateFrom(const plat::text::DateFormatter& formatter, std::string_view text) {
    std::optional<plat::text::Date> seconds = formatter.date(text);
    // A date the clock cannot hold (about 1678 to 2262) is no date of the name, rather than an overflow.
    const double limit = std::chrono::duration<double>(Date::duration::max()).count();
    // Written as a negated less-than so that a NaN is turned away too; the cast below needs a
    // value within range.
    if (!seconds || !(std::fabs(*seconds) < limit)) return std::nullopt;
    return Date(std::chrono::duration_cast<Date::duration>(std::chrono::duration<double>(*seconds)));
}

// Hand-made names may carry counts whose difference leaves 64 bits: it stops at the bounds.
std::int64_t saturatingDifference(std::int64_t a, std::int64_t b) {
    std::int64_t result;
    if (!__builtin_sub_overflow(a, b, &result)) return result;
    // Subtracting a negative number can only overflow upwards, a positive one only downwards, so
    // the sign of `b` picks the bound.
    return b < 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

// The text under `key` when it is a JSON string; any other value counts as absent.
std::optional<std::string> textValue(const nlohmann::json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

}  // namespace

// Digits are subtracted: "42" goes 0, -4, -42 and is negated at the end. Empty text, a lone or
// second sign, a space or a value beyond 64 bits gives none.
std::optional<std::int64_t> KITJsonPackList::integerValue(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    // Accumulated negatively so that the lowest value reads too.
    std::int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        if (__builtin_mul_overflow(value, 10, &value) || __builtin_sub_overflow(value, c - '0', &value))
            return std::nullopt;
    }
    if (negative) return value;
    // "9223372036854775808" without a minus gets this far, but negating the lowest value would
    // overflow.
    if (value == std::numeric_limits<std::int64_t>::min()) return std::nullopt;
    return -value;
}

// "Summer _ 3-10 _ S4.kit3" gives the name "Summer", 10 items with 7 not yet packed, and the icon
// "717-flag".
KITJsonPackList KITJsonPackList::fromFileName(std::string_view fileName, std::optional<Date> exportDate) {
    KITJsonPackList record;
    std::string_view base = fileName;
    if (base.ends_with(kListArchiveExtension)) base.remove_suffix(kListArchiveExtension.size());
    record.fileNameWithoutExtension = std::string(base);
    record.exportDate = exportDate;

    std::vector<std::string_view> components = split(base, kComponentSeparator);
    // Without a separator the whole base is the name, a copy counter included, and counts, icon
    // and dates keep their initial values.
    if (components.size() < 2) {
        record.name = std::string(base);
        return record;
    }
    record.name = std::string(components[0]);

    std::vector<std::string_view> counts = split(withoutCopyCounter(components[1]), "-");
    // The pair is packed first, then total; a component without "-" leaves both counts at 0.
    if (counts.size() >= 2) {
        std::int64_t packed = integerValue(counts[0]).value_or(0);
        record.all = integerValue(counts[1]).value_or(0);
        record.notYetPacked = saturatingDifference(record.all, packed);
    }

    // The first letter tells what a component holds, so icon and dates may come in either order;
    // other letters are skipped.
    for (std::size_t i = 2; i < components.size(); ++i) {
        std::string_view component = withoutCopyCounter(components[i]);
        if (component.starts_with('S')) {
            // Positions outside the catalogue, below 0 included, give the default icon.
            if (std::optional<std::int64_t> index = integerValue(component.substr(1)))
                record.iconName = std::string(KITListIcons::nameAtIndex(*index));
        } else if (component.starts_with('D')) {
            std::vector<std::string_view> dates = split(component.substr(1), "_");
            const plat::text::DateFormatter& formatter = HolidayList::fileNameDateFormatter();
            // Start and end are judged apart: an unreadable one leaves its field as it was and
            // does not discard the other.
            if (std::optional<Date> start = dateFrom(formatter, dates[0])) record.startDate = start;
            if (dates.size() > 1)
                if (std::optional<Date> end = dateFrom(formatter, dates[1])) record.endDate = end;
        }
    }
    return record;
}

KITJsonPackList KITJsonPackList::fromDictionary(const nlohmann::json& object, std::optional<Date> exportDate) {
    KITJsonPackList record;
    record.exportDate = exportDate;
    if (!object.is_object()) {
        record.name = localizedString("TXT_UNNAMED_PACKLIST");
        return record;
    }

    std::optional<std::string> n = textValue(object, "n");
    if (n && !n->empty()) {
        // The mere presence of "b64", whatever its value, marks the name as Base64. A name that
        // does not decode to valid UTF-8 is kept as it stands.
        if (object.contains("b64")) {
            std::optional<std::string> decoded = plat::text::base64Decode(*n);
            record.name = decoded && plat::support::utf8::isValid(*decoded) ? *decoded : *n;
        } else {
            record.name = *n;
            record.originalImportName = *n;
        }
    } else {
        record.name = localizedString("TXT_UNNAMED_PACKLIST");
    }

    plat::text::DateFormatter formatter;
    // Two digits for each part, year first: "240315183000" is 15 March of year 24, 18:30:00.
    formatter.setDateFormat("yyMMddHHmmss");
    auto readDate = [&](const char* key) -> std::optional<Date> {
        std::optional<std::string> text = textValue(object, key);
        return text ? dateFrom(formatter, *text) : std::nullopt;
    };
    record.creationDate = readDate("cd");
    record.lastEditDate = readDate("led");
    record.startDate = readDate("sd");
    record.endDate = readDate("ed");
    if (std::optional<Date> exported = readDate("exd")) record.exportDate = exported;

    // Here the icon comes by name, not by catalogue position as in a file name.
    if (std::optional<std::string> icon = textValue(object, "in")) record.iconName = *icon;

    auto readCount = [&](const char* key) -> std::int64_t {
        std::optional<std::string> text = textValue(object, key);
        return text ? integerValue(*text).value_or(0) : 0;
    };
    record.all = readCount("all");
    // The object carries the unpacked count itself, so nothing is subtracted as in fromFileName.
    record.notYetPacked = readCount("nyp");
    return record;
}

std::string KITJsonPackList::description() const {
    std::string date;
    if (exportDate) {
        std::time_t seconds = std::chrono::system_clock::to_time_t(*exportDate);
        std::tm utc{};
        char text[40];
        // The date stays empty when there is none or when either call fails.
        if (gmtime_r(&seconds, &utc) && std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S +0000", &utc)) date = text;
    }
    return "<KITJsonPackList name='" + name.value_or("") + "' exportDate='" + date + "'>";
}
