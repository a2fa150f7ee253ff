// The string-table reader: any text as the contents of a .po file.
#include <cstddef>
#include <cstdint>

#include "foundation/po_file.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto text = kitfuzz::asText(data, size);
    auto table = foundation::parsePo(text);
    // Decoding escapes only ever shortens: no entry is longer than the file.
    for (const auto& [key, value] : table)
        if (key.empty() || value.empty() || key.size() > size || value.size() > size) __builtin_trap();
    return 0;
}
