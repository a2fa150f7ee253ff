/*
 * Looks texts up in the shared tables under the name held in one global, which is read afresh at
 * each call, so a changed name counts from the next look-up.
 */
#include "foundation/localization.h"

#include "foundation/text_tables.h"
#include "platform/text/environment.h"

std::string localizationTableName = "GUI";

std::string localizedString(std::string_view key) {
    return foundation::TextTables::shared().lookup(localizationTableName, key);
}

std::string interfaceLocale() {
    std::string locale = plat::text::Environment::currentLocale();
    const std::string language = foundation::TextTables::shared().languageOf(localizationTableName);
    // Under German texts "de_AT" is kept whole, as its part before "_" is "de", while "en_US"
    // gives plain "de".
    if (language.empty() || locale.substr(0, locale.find_first_of("_-@")) == language) return locale;
    return language;
}

std::string stringWithLocalizedStringForKey(std::string_view key) {
    return foundation::TextTables::shared().lookup(VQLocalizationHelper::getGuiTableString(), key);
}

std::string localizedFormat(std::string_view key, const std::vector<FormatArg>& args) {
    return stringWithFormat(localizedString(key), args);
}

std::string VQLocalizationHelper::getGuiTableString() { return localizationTableName; }
