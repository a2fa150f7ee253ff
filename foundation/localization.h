#pragma once
// Every visible text is a key looked up in the table named by `localizationTableName`.
#include <string>
#include <string_view>
#include <vector>

#include "foundation/text_format.h"

// The table of every look-up: "GUI". Only the widget changes it, once, to "Localizable", on its main
// thread before its first look-up; it is not locked.
extern std::string localizationTableName;

// The text of `key` in the table named by `localizationTableName`, in the interface language; the key
// itself when the table lacks it. Thread-safe.
std::string localizedString(std::string_view key);

// The locale dates are written in, so they read in the language of the texts around them: the process's
// locale when it is of that language (its region's forms kept), else that language alone ("de" under
// German texts with an English locale). The process's locale when no table is read. Thread-safe.
std::string interfaceLocale();

// The same look-up for code that names the table through VQLocalizationHelper.
std::string stringWithLocalizedStringForKey(std::string_view key);

// A table text that is a format, filled with `args` (see stringWithFormat). The table text never
// reaches printf-style code.
std::string localizedFormat(std::string_view key, const std::vector<FormatArg>& args);

class VQLocalizationHelper {
public:
    // The current value of `localizationTableName`.
    static std::string getGuiTableString();
};
