/*
 * Looks up the centre's fixed texts by language. Both public functions go through one lookup that
 * reduces a tag to its language part and returns a pointer to one of three constant tables, or
 * null, which turns into English. The tables live as long as the program, so callers may keep the
 * reference.
 */
#include "platform/services/notifications/notification_texts.h"

#include <vector>

#include "platform/text/preferred_languages.h"

namespace plat::services {

namespace {

// The values are matched to the struct's fields by position. All the fields are strings, so two
// swapped lines would still compile.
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

const NotificationTexts* known(std::string_view language) {
    std::string_view part = text::languagePart(language);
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
    // A locale without a table is passed over, so "fr" before "de" gives German.
    for (const auto& locale : text::preferredLanguagesFromEnvironment())
        if (const NotificationTexts* texts = known(locale)) return texts->language;
    return kEnglish.language;
}

}  // namespace plat::services
