// List-file names from the file-hosting folder: a ".kit3" base name, and the JSON object of an older
// ".kit" name. Both readers take any text and always give a record.
#include <cstddef>
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "fuzz_support.h"
#include "model/list_file_metadata.h"
#include "model/list_icons.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(kitfuzz::asText(data, size));

    KITJsonPackList record = KITJsonPackList::fromFileName(text, std::nullopt);
    // The base name is the name given, at most without its ".kit3"; the name is the first component
    // of it; the icon always comes from the catalogue.
    if (!record.fileNameWithoutExtension ||
        text.compare(0, record.fileNameWithoutExtension->size(), *record.fileNameWithoutExtension) != 0)
        __builtin_trap();
    if (!record.name || record.fileNameWithoutExtension->compare(0, record.name->size(), *record.name) != 0)
        __builtin_trap();
    if (!record.iconName || !KITListIcons::indexOfName(*record.iconName)) __builtin_trap();

    nlohmann::json object = nlohmann::json::parse(text, nullptr, false);
    if (!object.is_discarded()) {
        KITJsonPackList legacy = KITJsonPackList::fromDictionary(object, std::nullopt);
        if (!legacy.name || legacy.fileNameWithoutExtension) __builtin_trap();
        (void)legacy.description();
    }
    (void)record.description();
    return 0;
}
