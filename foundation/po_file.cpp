/*
 * Turns the text of a .po file into a map in one pass over its lines. Each line is trimmed and
 * then either continues the field read last or names a new one by its keyword; the parts gather in
 * a single entry. A blank line, the start of the next entry or the end of the text flushes that
 * entry, and only there is it decided whether it enters the table. A bad line marks its entry as
 * broken instead of stopping the pass.
 */
#include "foundation/po_file.h"

#include <optional>

namespace foundation {

namespace {

// A carriage return is dropped at the end only, which lets files with CRLF line ends parse and
// makes their blank lines count as empty.
std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// One C-style quoted string making up the whole of `s`; none when it is not one.
std::optional<std::string> unquote(std::string_view s) {
    if (s.size() < 2 || s.front() != '"') return std::nullopt;
    std::string out;
    std::size_t i = 1;
    for (; i < s.size(); ++i) {
        char c = s[i];
        if (c == '"') break;
        if (c != '\\') {
            out += c;
            continue;
        }
        // A backslash as the last character has nothing to escape; without this check the switch
        // would read past the end.
        if (++i == s.size()) return std::nullopt;
        switch (s[i]) {
            case 'n': out += '\n'; break;
            case 't': out += '\t'; break;
            case 'r': out += '\r'; break;
            case '"': out += '"'; break;
            case '\\': out += '\\'; break;
            default:  // keep what we do not know rather than lose it
                out += '\\';
                out += s[i];
        }
    }
    if (i != s.size() - 1) return std::nullopt;  // unterminated, or text after the closing quote
    return out;
}

enum class Field { none, context, id, plural, str, otherStr };

// The flags record which keywords were seen, since an empty string alone cannot tell a missing
// field from an empty one.
struct Entry {
    bool hasContext = false, hasId = false, hasStr = false, broken = false;
    std::string id, str;
    void reset() { *this = Entry{}; }
};

}  // namespace

std::unordered_map<std::string, std::string> parsePo(std::string_view text) {
    std::unordered_map<std::string, std::string> table;
    // A leading UTF-8 byte order mark would otherwise stick to the first line and hide its keyword
    // or "#".
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);

    Entry entry;
    Field field = Field::none;
    std::string scratch;  // text of fields we read but do not keep

    // Stores the entry if it is usable and clears the state either way. emplace leaves an existing
    // key alone, which is what makes the first of two equal ids win.
    auto flush = [&] {
        if (entry.hasId && entry.hasStr && !entry.hasContext && !entry.broken && !entry.id.empty() &&
            !entry.str.empty())
            table.emplace(std::move(entry.id), std::move(entry.str));
        entry.reset();
        field = Field::none;
    };
    // Where a continuation line is appended; null when no field is open, as after a blank or
    // malformed line.
    auto target = [&]() -> std::string* {
        switch (field) {
            case Field::id: return &entry.id;
            case Field::str: return &entry.str;
            case Field::context:
            case Field::plural:
            case Field::otherStr: return &scratch;
            case Field::none: return nullptr;
        }
        return nullptr;
    };

    while (!text.empty()) {
        std::size_t nl = text.find('\n');
        std::string_view line = trim(text.substr(0, nl));
        // The last line may lack a newline: npos + 1 would wrap to 0, remove nothing and loop
        // forever.
        text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);

        if (line.empty()) {  // a blank line ends an entry
            flush();
            continue;
        }
        // Skipped without closing the entry or the open field; the next id or context does that.
        if (line.front() == '#') continue;  // comments, flags, references, obsolete entries
        if (line.front() == '"') {
            auto part = unquote(line);
            std::string* into = target();
            if (!part || !into) {
                if (entry.hasId || entry.hasContext || entry.hasStr) entry.broken = true;
                continue;
            }
            *into += *part;
            continue;
        }

        std::size_t sp = line.find_first_of(" \t");
        std::string_view keyword = line.substr(0, sp);
        // The keyword and its string must be set apart by a space or tab: msgid"a" yields no value
        // and is treated as malformed.
        auto value = sp == std::string_view::npos ? std::nullopt : unquote(trim(line.substr(sp)));

        Field next = Field::none;
        if (keyword == "msgctxt")
            next = Field::context;
        else if (keyword == "msgid")
            next = Field::id;
        else if (keyword == "msgid_plural")
            next = Field::plural;
        else if (keyword == "msgstr" || keyword == "msgstr[0]")
            next = Field::str;
        else if (keyword.substr(0, 7) == "msgstr[")
            next = Field::otherStr;

        // A context, or an id that is not the one after a context, starts the next entry.
        if (next == Field::context && (entry.hasId || entry.hasContext || entry.hasStr || entry.broken)) flush();
        // Runs before the value is checked, so a malformed msgid still completes the entry before
        // it. Its own msgstr then stands without an id and is dropped at the next flush.
        if (next == Field::id && (entry.hasId || entry.hasStr)) flush();
        if (next == Field::none || !value) {
            // Spoils the entry it stands in; a stray line between entries spoils nothing.
            if (entry.hasId || entry.hasContext || entry.hasStr) entry.broken = true;
            // Closes the field, so that quoted lines after the bad one are not joined to the text
            // before it.
            field = Field::none;
            continue;
        }
        field = next;
        scratch.clear();
        switch (next) {
            case Field::context: entry.hasContext = true; break;
            case Field::id:
                entry.hasId = true;
                entry.id = std::move(*value);
                break;
            case Field::str:
                // A second msgstr, or msgstr beside msgstr[0], drops the whole entry rather than
                // choosing between the two.
                if (entry.hasStr) entry.broken = true;
                entry.hasStr = true;
                entry.str = std::move(*value);
                break;
            default: break;
        }
    }
    // The last entry need not be followed by a blank line.
    flush();
    return table;
}

}  // namespace foundation
