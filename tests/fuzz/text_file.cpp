// Text of unknown encoding, as a received file brings it: whatever is read is well-formed UTF-8
// without NUL, text read as unmarked UTF-8 is the bytes themselves, and a refusal says why.
#include <cstddef>
#include <cstdint>

#include "fuzz_support.h"
#include "platform/text/text.h"
#include "platform/text/text_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto bytes = kitfuzz::asText(data, size);
    const plat::text::TextFileResult r = plat::text::decodeTextDetectingEncoding(bytes);
    if (!r.ok()) {
        if (r.error->empty() || !r.text.empty()) __builtin_trap();
        return 0;
    }
    if (!plat::text::isValidUtf8(r.text) || r.text.find('\0') != std::string::npos) __builtin_trap();
    const bool marked =
        (bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF") || bytes.starts_with("\xEF\xBB\xBF"));
    if (r.encoding == plat::text::TextEncoding::utf8 && !marked && r.text != bytes) __builtin_trap();
    return 0;
}
