/*
 * Splits CSV text into rows in a single pass. Each turn of the main loop reads one field, quoted
 * or plain, into the current row; a delimiter then leads to the next field, and a line break or
 * the end of the text closes the row. The first error ends the reading, and its result carries no
 * rows.
 */
#include "platform/text/csv_reader.h"

#include <utility>

namespace plat::text {

namespace {

// A tab may also be the delimiter, so the loops that skip blanks forward test for the delimiter
// first.
bool isBlank(char c) { return c == ' ' || c == '\t'; }

CsvResult failure(std::size_t line, const char* what) {
    CsvResult result;
    result.error = CsvError{line, "line " + std::to_string(line) + ": " + what};
    return result;
}

}  // namespace

CsvResult readCsv(std::string_view text, const CsvOptions& options) {
    const char delimiter = options.delimiter;
    if (delimiter == '"' || delimiter == '\r' || delimiter == '\n' || static_cast<unsigned char>(delimiter) >= 0x80) {
        CsvResult result;
        result.error = CsvError{0, "the delimiter must be an ASCII character other than a quote or a line break"};
        return result;
    }
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);

    CsvResult result;
    const std::size_t n = text.size();
    std::size_t pos = 0;
    std::size_t line = 1;
    std::vector<std::string> row;
    // Tells a line holding just "" (one empty field, a real row) from an empty line, which is
    // dropped.
    bool rowHasQuotedField = false;
    bool headerPending = options.firstLineIsHeader;

    const auto finishRow = [&] {
        // A line with nothing on it but blanks is no row (this also drops empty trailing lines).
        const bool blankLine = row.size() == 1 && row[0].empty() && !rowHasQuotedField;
        if (!blankLine) {
            // The header is the first line that is not blank, so empty lines above it do no harm.
            if (headerPending) {
                result.header = std::move(row);
                headerPending = false;
            } else {
                result.rows.push_back(std::move(row));
            }
        }
        row.clear();
        rowHasQuotedField = false;
    };
    const auto isLineEnd = [](char c) { return c == '\r' || c == '\n'; };

    while (pos < n) {
        // One field starts at pos.
        std::size_t p = pos;
        while (p < n && text[p] != delimiter && isBlank(text[p])) ++p;
        std::string field;
        if (p < n && text[p] == '"') {
            // Kept because line breaks inside the quotes move `line` on, while the error should
            // name the line where the quote opened.
            const std::size_t openingLine = line;
            bool closed = false;
            ++p;
            while (p < n) {
                const char c = text[p];
                if (c == '"') {
                    // A doubled quote stands for one: "a""b" reads as a"b.
                    if (p + 1 < n && text[p + 1] == '"') {
                        field += '"';
                        p += 2;
                        continue;
                    }
                    ++p;
                    closed = true;
                    break;
                }
                // Line breaks inside quotes are kept as written but still count for the line numbers.
                if (c == '\n' || (c == '\r' && !(p + 1 < n && text[p + 1] == '\n'))) ++line;
                field += c;
                ++p;
            }
            if (!closed) return failure(openingLine, "a quoted field starts on this line and is never closed");
            while (p < n && text[p] != delimiter && isBlank(text[p])) ++p;
            if (p < n && text[p] != delimiter && !isLineEnd(text[p])) {
                return failure(line, "unexpected text after the closing quote of a field");
            }
            rowHasQuotedField = true;
        } else {
            // In a plain field a quote after the first character is ordinary text, and blanks are
            // cut at both ends but kept inside.
            std::size_t end = p;
            while (end < n && text[end] != delimiter && !isLineEnd(text[end])) ++end;
            std::size_t last = end;
            while (last > p && isBlank(text[last - 1])) --last;
            field.assign(text.substr(p, last - p));
            p = end;
        }
        row.push_back(std::move(field));

        if (p < n && text[p] == delimiter) {
            pos = p + 1;
            // A delimiter at the very end still opens one last, empty field.
            if (pos == n) row.emplace_back();
            continue;
        }
        if (p < n) {
            // "\r\n" is one line break; a lone "\r" or "\n" counts as one too.
            p += (text[p] == '\r' && p + 1 < n && text[p + 1] == '\n') ? 2 : 1;
            ++line;
        }
        finishRow();
        pos = p;
    }
    // Fields are left over only when the text ends right after a delimiter: "a," leaves the loop
    // with "a" and an empty field not yet made into a row.
    if (!row.empty()) finishRow();
    return result;
}

}  // namespace plat::text
