/*
 * Builds Url values from text or file paths and takes them apart again. Both factories make sure
 * the text starts with a scheme and a colon, so scheme() and path() search for the first colon
 * without handling its absence.
 */
#include "platform/ui/url.h"

#include <cctype>

#include "platform/support/percent.h"

namespace plat::ui {

std::optional<Url> Url::fromString(const std::string& absolute) {
    auto colon = absolute.find(':');
    if (colon == std::string::npos || colon == 0 || !std::isalpha(static_cast<unsigned char>(absolute[0])))
        return std::nullopt;
    for (std::size_t i = 0; i < colon; ++i) {
        char c = absolute[i];
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return std::nullopt;
    }
    return Url(absolute);
}

Url Url::fileUrl(const std::string& path) {
    std::string enc = "file://";
    if (path.empty() || path[0] != '/') enc += '/';
    // Escaping '?' and '#' keeps them in the file name; left bare, path() would cut there.
    enc += support::percent::encode(path, [](unsigned char c) {
        return std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~' || c >= 0x80;
    });
    return Url(enc);
}

std::string Url::scheme() const {
    std::string s = text_.substr(0, text_.find(':'));
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool Url::isFileUrl() const { return scheme() == "file"; }

std::string Url::path() const {
    std::string rest = text_.substr(text_.find(':') + 1);
    if (rest.rfind("//", 0) == 0) {
        auto slash = rest.find('/', 2);
        rest = slash == std::string::npos ? std::string() : rest.substr(slash);
    }
    auto cut = rest.find_first_of("?#");
    if (cut != std::string::npos) rest = rest.substr(0, cut);
    return support::percent::decodeKeepingMalformed(rest);
}

}  // namespace plat::ui
