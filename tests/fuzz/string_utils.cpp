// Received link texts: decoding their escapes, and escaping texts for HTML.
#include <cstddef>
#include <cstdint>
#include <string>

#include "foundation/string_utils.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto text = kitfuzz::asText(data, size);

    std::string decoded = urlDecoded(text);
    if (decoded.size() > text.size()) __builtin_trap();
    // A text that already parses as a URI reference must come back from the decoder byte for byte.
    if (foundation::parsesAsUriReference(text) && decoded != text) __builtin_trap();

    std::string escaped = htmlEscaped(text);
    for (char c : escaped)
        if (c == '<' || c == '>' || c == '"' || c == '\'') __builtin_trap();
    // `&quot;` is six bytes long, so a 10-byte text may become 10 to 60 bytes.
    if (escaped.size() < text.size() || escaped.size() > text.size() * 6) __builtin_trap();
    return 0;
}
