// The placeholder filler with table texts from outside: the first byte picks the arguments, the
// rest is the text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/text_format.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::vector<FormatArg> all = {FormatArg("Zelt"),
                                        FormatArg(42),
                                        FormatArg(-7.25),
                                        FormatArg(-3),
                                        FormatArg(1e300),
                                        FormatArg(""),
                                        FormatArg(9223372036854775807LL),
                                        FormatArg(0.0 / 0.0)};
    // Bits of the first byte choose which of the arguments are passed, in order.
    std::vector<FormatArg> args;
    for (std::size_t i = 0; i < all.size(); ++i)
        if (data[0] & (1u << i)) args.push_back(all[i]);
    const auto text = kitfuzz::asText(data + 1, size - 1);
    std::string out = stringWithFormat(text, args);
    (void)out;
    return 0;
}
