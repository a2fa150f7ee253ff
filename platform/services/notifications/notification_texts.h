#pragma once
// The reminder centre's own texts in the page (the permission question and the list beside the phone)
// and on the desktop, in the interface language: English, German or Turkish.
#include <string>
#include <string_view>

namespace plat::services {

struct NotificationTexts {
    std::string language;  // "en", "de", "tr"
    std::string app;       // the app's name under its icon
    std::string promptTitle, promptMessage, allow, deny;
    std::string heading, empty, close;
    std::string open;  // the label of a click on a reminder on the desktop
};

// The texts of a language ("de", "de_DE.UTF-8", "tr-TR"); English for any other.
const NotificationTexts& notificationTexts(std::string_view language);
// The interface language as the app's texts choose it: the first of LANGUAGE (a colon-separated list),
// LC_ALL, LC_MESSAGES and LANG whose language we have, else English.
std::string interfaceLanguage();

}  // namespace plat::services
