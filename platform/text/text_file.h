#pragma once
// Text files whose encoding nobody states (files other programs wrote, such as item lists): the
// encoding is found from the bytes and the text comes out as UTF-8.
//
// A byte-order mark decides first: EF BB BF is UTF-8, FF FE UTF-16 little-endian, FE FF UTF-16
// big-endian; the mark itself is dropped. Without one, bytes that are well-formed UTF-8 are UTF-8,
// anything else Windows-1252 (what spreadsheet programs on Windows save; it reads every byte, the five
// it leaves unassigned as C1 controls, as browsers do). Text that does not decode in the encoding
// found (ill-formed UTF-8 after its mark, an unpaired surrogate, a truncated unit) and text holding
// NUL characters (a binary file, or UTF-16 without its mark) is refused: guessing further would only
// turn a wrong file into wrong items.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace plat::text {

enum class TextEncoding { utf8, utf16LittleEndian, utf16BigEndian, windows1252 };

// "UTF-8", "UTF-16LE", "UTF-16BE", "Windows-1252".
const char* textEncodingName(TextEncoding encoding);

struct TextFileResult {
    // UTF-8 without the byte-order mark; empty on failure.
    std::string text;
    TextEncoding encoding = TextEncoding::utf8;
    // A sentence for logs, set when nothing could be read.
    std::optional<std::string> error;

    bool ok() const { return !error.has_value(); }
};

// The bytes decoded as described above.
TextFileResult decodeTextDetectingEncoding(std::string_view bytes);

// Reads the regular file at `path` (never through a symbolic link at its last step, never a fifo or
// device) of at most `maxBytes` bytes and decodes it as decodeTextDetectingEncoding does.
TextFileResult readTextFileDetectingEncoding(const std::string& path, std::uintmax_t maxBytes);

}  // namespace plat::text
