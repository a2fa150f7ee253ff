#include "platform/ui/url.h"

#include <cctype>

namespace plat::ui {

namespace {
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string percentDecode(const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size()) {
            int h = hexValue(s[i + 1]), l = hexValue(s[i + 2]);
            if (h >= 0 && l >= 0) {
                out += static_cast<char>(h * 16 + l);
                i += 2;
                continue;
            }
        }
        out += s[i];
    }
    return out;
}
}  // namespace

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
    static const char* hex = "0123456789ABCDEF";
    std::string enc = "file://";
    if (path.empty() || path[0] != '/') enc += '/';
    for (unsigned char c : path) {
        if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~' || c >= 0x80) {
            enc += static_cast<char>(c);
        } else {
            enc += '%';
            enc += hex[c >> 4];
            enc += hex[c & 15];
        }
    }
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
    return percentDecode(rest);
}

}  // namespace plat::ui
