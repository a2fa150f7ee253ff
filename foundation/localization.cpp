#include "foundation/localization.h"

#include "foundation/text_tables.h"

std::string localizationTableName = "GUI";

std::string localizedString(std::string_view key) {
    return foundation::TextTables::shared().lookup(localizationTableName, key);
}

std::string stringWithLocalizedStringForKey(std::string_view key) {
    return foundation::TextTables::shared().lookup(VQLocalizationHelper::getGuiTableString(), key);
}

std::string localizedFormat(std::string_view key, const std::vector<FormatArg>& args) {
    return stringWithFormat(localizedString(key), args);
}

std::string VQLocalizationHelper::getGuiTableString() { return localizationTableName; }
