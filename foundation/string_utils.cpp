/*
 * Normalises link texts for comparison and escapes text for HTML. The URI check peels a reference
 * apart from the outside in: fragment, query, scheme, authority, then path, testing each part
 * against the characters it may hold. urlDecoded uses that verdict to choose between returning the
 * text untouched and percent-decoding it.
 */
#include "foundation/string_utils.h"

#include <optional>

#include "platform/support/hex.h"
#include "platform/text/encoding.h"

namespace {

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHex(char c) { return plat::support::hex::digitValue(c) >= 0; }
bool isUnreserved(char c) { return isAlpha(c) || isDigit(c) || c == '-' || c == '.' || c == '_' || c == '~'; }
bool isSubDelim(char c) {
    switch (c) {
        case '!':
        case '$':
        case '&':
        case '\'':
        case '(':
        case ')':
        case '*':
        case '+':
        case ',':
        case ';':
        case '=': return true;
        default: return false;
    }
}

// Every character unreserved, a sub-delimiter, one of `extra`, or part of a well-formed %XX escape.
bool onlyAllowed(std::string_view s, std::string_view extra) {
    for (std::size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if (c == '%') {
            // Both hex digits must lie inside the text: "%41" passes with i at 0 and size 3, while
            // "%4" fails because 2 is not below its size.
            if (i + 2 >= s.size() || !isHex(s[i + 1]) || !isHex(s[i + 2])) return false;
            i += 2;
            continue;
        }
        if (!isUnreserved(c) && !isSubDelim(c) && extra.find(c) == std::string_view::npos) return false;
    }
    return true;
}

bool validScheme(std::string_view s) {
    if (s.empty() || !isAlpha(s[0])) return false;
    for (char c : s)
        if (!isAlpha(c) && !isDigit(c) && c != '+' && c != '-' && c != '.') return false;
    return true;
}

bool validAuthority(std::string_view a) {
    // Splits at the first '@'. A second one stays in the remainder, where neither the host nor the
    // port check accepts it.
    if (auto at = a.find('@'); at != std::string_view::npos) {
        if (!onlyAllowed(a.substr(0, at), ":")) return false;
        a.remove_prefix(at + 1);
    }
    std::string_view port;
    if (!a.empty() && a.front() == '[') {
        auto close = a.find(']');
        // A closing bracket at position 1 means "[]", an empty address, which is refused.
        if (close == std::string_view::npos || close == 1) return false;
        // IPv6 address or IPvFuture: hex digits, dots and colons, or the characters IPvFuture allows.
        for (char c : a.substr(1, close - 1))
            if (!isUnreserved(c) && !isSubDelim(c) && c != ':') return false;
        a.remove_prefix(close + 1);
        if (!a.empty()) {
            if (a.front() != ':') return false;
            port = a.substr(1);
        }
    } else {
        // The first colon ends the host, so "a:1:2" leaves "1:2" as the port and fails the digit
        // check. An empty port, as in "a:", passes.
        auto colon = a.find(':');
        if (colon != std::string_view::npos) {
            port = a.substr(colon + 1);
            a = a.substr(0, colon);
        }
        if (!onlyAllowed(a, "")) return false;
    }
    for (char c : port)
        if (!isDigit(c)) return false;
    return true;
}

}  // namespace

namespace foundation {

bool parsesAsUriReference(std::string_view ref) {
    // The fragment must go first, then the query, because either may contain the characters that
    // delimit the earlier parts. In "a#b?c" the '?' belongs to the fragment.
    if (auto hash = ref.find('#'); hash != std::string_view::npos) {
        if (!onlyAllowed(ref.substr(hash + 1), ":@/?")) return false;
        ref = ref.substr(0, hash);
    }
    if (auto question = ref.find('?'); question != std::string_view::npos) {
        if (!onlyAllowed(ref.substr(question + 1), ":@/?")) return false;
        ref = ref.substr(0, question);
    }
    // A colon before the first slash ends a scheme; a relative reference may not have one there.
    auto colon = ref.find(':');
    // With no slash, find gives npos, which is larger than any colon position, so "mailto:x" has a
    // scheme. In "a/b:c" the colon comes after the slash and stays in the path.
    if (colon != std::string_view::npos && colon < ref.find('/')) {
        if (!validScheme(ref.substr(0, colon))) return false;
        ref.remove_prefix(colon + 1);
    }
    if (ref.substr(0, 2) == "//") {
        ref.remove_prefix(2);
        auto slash = ref.find('/');
        if (!validAuthority(ref.substr(0, slash))) return false;
        ref = slash == std::string_view::npos ? std::string_view() : ref.substr(slash);
    }
    return onlyAllowed(ref, ":@/");
}

}  // namespace foundation

std::string urlDecoded(std::string_view text) {
    // "a%20b" is a valid reference and keeps its escape; "a b%20c" fails on the raw space and
    // becomes "a b c".
    if (foundation::parsesAsUriReference(text)) return std::string(text);
    if (auto decoded = plat::text::percentDecode(text)) return *decoded;
    return std::string(text);
}

std::string htmlEscaped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // A single pass over the input never revisits its own output, so the '&' of an inserted entity
    // is not escaped again: "<&" gives "&lt;&amp;".
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&apos;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            default: out += c;
        }
    }
    return out;
}
