/*
 * Converts strings between UTF-8 and ICU and turns locale identifiers of several styles into an
 * icu::Locale. An empty identifier is looked up in Environment, which takes its lock, so icuLocale
 * must not be called with an empty one while that lock is held.
 */
#include "platform/text/icu_util.h"

#include <climits>

#include "platform/text/environment.h"

namespace plat::text::detail {

icu::UnicodeString fromUtf8(std::string_view text) {
    // ICU lengths are 32-bit; nothing this app handles comes near that.
    if (text.size() > static_cast<std::size_t>(INT32_MAX)) text = text.substr(0, INT32_MAX);
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

std::string toUtf8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

icu::Locale icuLocale(std::string_view localeId) {
    if (localeId.empty()) {
        std::string current = Environment::currentLocale();
        return icu::Locale::createFromName(current.c_str());
    }
    std::string id(localeId);
    // POSIX forms: "de_DE.UTF-8", "de_DE@euro". An "@" followed by key=value is ICU keyword syntax and stays.
    auto at = id.find('@');
    std::string keywords;
    if (at != std::string::npos) {
        // "de_DE@euro" loses its suffix, while "de_DE@calendar=buddhist" keeps it: it is set aside
        // here and put back at the end.
        if (id.find('=', at) != std::string::npos) keywords = id.substr(at);
        id.erase(at);
    }
    if (auto dot = id.find('.'); dot != std::string::npos) id.erase(dot);
    if (id == "C" || id == "POSIX") id = "en_US_POSIX";
    // Only a form like "de-DE" is tried as a language tag; if ICU refuses it, the text is read as
    // an ICU name below.
    if (id.find('-') != std::string::npos && id.find('_') == std::string::npos && keywords.empty()) {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale tagged = icu::Locale::forLanguageTag(id, status);
        if (U_SUCCESS(status) && !tagged.isBogus()) return tagged;
    }
    id += keywords;
    return icu::Locale::createFromName(id.c_str());
}

}  // namespace plat::text::detail
