#include "platform/services/notifications/notification_texts.h"

#include <cstdlib>
#include <vector>

namespace plat::services {

namespace {

const NotificationTexts kEnglish{
    "en",
    "Kitlist",
    "\u201CKitlist\u201D Would Like to Send You Notifications",
    "Notifications may include alerts, sounds and icon badges.",
    "Allow",
    "Don\u2019t Allow",
    "Notifications",
    "No notifications",
    "Close",
    "Open",
};

const NotificationTexts kGerman{
    "de",
    "Kitlist",
    "\u201EKitlist\u201C m\u00F6chte dir Mitteilungen senden",
    "Mitteilungen k\u00F6nnen Hinweise, T\u00F6ne und Kennzeichen auf dem App-Symbol enthalten.",
    "Erlauben",
    "Nicht erlauben",
    "Mitteilungen",
    "Keine Mitteilungen",
    "Schlie\u00DFen",
    "\u00D6ffnen",
};

const NotificationTexts kTurkish{
    "tr",
    "Kitlist",
    "\u201CKitlist\u201D Sana Bildirim G\u00F6ndermek \u0130stiyor",
    "Bildirimler uyar\u0131lar, sesler ve simge i\u015Faretleri i\u00E7erebilir.",
    "\u0130zin Ver",
    "\u0130zin Verme",
    "Bildirimler",
    "Bildirim yok",
    "Kapat",
    "A\u00E7",
};

// The language part of a locale name: "de" of "de_AT.UTF-8@euro".
std::string_view languagePart(std::string_view locale) {
    std::size_t end = locale.find_first_of("_.@-");
    return end == std::string_view::npos ? locale : locale.substr(0, end);
}

const NotificationTexts* known(std::string_view language) {
    std::string_view part = languagePart(language);
    if (part == "en") return &kEnglish;
    if (part == "de") return &kGerman;
    if (part == "tr") return &kTurkish;
    return nullptr;
}

}  // namespace

const NotificationTexts& notificationTexts(std::string_view language) {
    const NotificationTexts* texts = known(language);
    return texts ? *texts : kEnglish;
}

std::string interfaceLanguage() {
    std::vector<std::string> preferred;
    if (const char* list = std::getenv("LANGUAGE"); list && *list) {
        std::string_view rest(list);
        while (!rest.empty()) {
            std::size_t colon = rest.find(':');
            preferred.emplace_back(rest.substr(0, colon));
            rest = colon == std::string_view::npos ? std::string_view{} : rest.substr(colon + 1);
        }
    }
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"})
        if (const char* value = std::getenv(name); value && *value) preferred.emplace_back(value);
    for (const auto& locale : preferred)
        if (const NotificationTexts* texts = known(locale)) return texts->language;
    return kEnglish.language;
}

}  // namespace plat::services
