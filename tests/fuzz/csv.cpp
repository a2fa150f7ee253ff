// The CSV reader with any delimiter: the first byte is the delimiter, the second says whether the
// first row is a header, the rest is the text.
#include <cstddef>
#include <cstdint>

#include "fuzz_support.h"
#include "platform/text/csv_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    plat::text::CsvOptions options;
    options.delimiter = static_cast<char>(data[0]);
    options.firstLineIsHeader = (data[1] & 1) != 0;
    const auto text = kitfuzz::asText(data + 2, size - 2);
    plat::text::CsvResult result = plat::text::readCsv(text, options);
    if (!result.ok() && (!result.rows.empty() || !result.header.empty())) __builtin_trap();
    // Every byte of a field comes from the text: the fields never hold more than the text.
    std::size_t total = 0;
    for (const auto& row : result.rows)
        for (const auto& field : row) total += field.size();
    for (const auto& field : result.header) total += field.size();
    if (total > text.size()) __builtin_trap();
    return 0;
}
