#pragma once
// A CSV reader for the shipped inventory and for item files that users import.
//
// Rows end at LF, CRLF or a lone CR. Fields are separated by one ASCII delimiter and trimmed of spaces
// and tabs at both ends. A field may be quoted: inside the quotes the text is kept as it is (blanks,
// delimiters, line breaks) and "" stands for one quote; blanks around the quotes are dropped. A quote
// inside an unquoted field is an ordinary character (27" screen). A UTF-8 byte-order mark at the start is
// skipped; lines that are empty or hold only blanks give no row. Bytes are passed through unchanged, so
// text that is not valid UTF-8 comes out as it went in. One pass over the text, linear in its length.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plat::text {

struct CsvOptions {
    // Any ASCII character except the quote, CR and LF.
    char delimiter = ',';
    // The first row goes to CsvResult::header instead of the rows.
    bool firstLineIsHeader = false;
};

struct CsvError {
    // Line of the text (from 1) where the fault lies; 0 for a fault of the options.
    std::size_t line = 0;
    // A full sentence for logs and alerts, with the line number, e.g.
    // "line 3: the quoted field that starts here is not closed".
    std::string description;
};

struct CsvResult {
    std::vector<std::string> header;
    // Each row keeps the number of fields it has; rows may differ in length.
    std::vector<std::vector<std::string>> rows;
    // Set when the text cannot be read; header and rows are then empty.
    std::optional<CsvError> error;

    bool ok() const { return !error.has_value(); }
};

// Reads the whole text. Fails on a quoted field that is never closed, on text after a closing quote
// (other than blanks before the delimiter or line end) and on an unusable delimiter.
CsvResult readCsv(std::string_view text, const CsvOptions& options = {});

}  // namespace plat::text
