/*
 * Fills placeholders in one left-to-right scan, building the result in a separate string. Each
 * placeholder is read as optional argument number, optional precision, length letters and
 * conversion, then matched against the type its argument holds. Any mismatch returns the original
 * text whole, so a caller never sees a half-filled one.
 */
#include "foundation/text_format.h"

#include <charconv>
#include <optional>

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Reads a run of digits at `i`; none when there is none or it is larger than `limit`.
std::optional<std::size_t> readNumber(std::string_view s, std::size_t& i, std::size_t limit) {
    if (i >= s.size() || !isDigit(s[i])) return std::nullopt;
    std::size_t n = 0;
    while (i < s.size() && isDigit(s[i])) {
        n = n * 10 + static_cast<std::size_t>(s[i] - '0');
        // Checked after every digit, so a long run stops before n can overflow. On failure i may
        // already have advanced; the callers then give up on the whole text.
        if (n > limit) return std::nullopt;
        ++i;
    }
    return n;
}

bool appendFixed(std::string& out, double x, int precision) {
    char buf[400];  // the largest double in fixed notation with 17 decimals fits
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed, precision);
    if (ec != std::errc()) return false;
    out.append(buf, end);
    return true;
}

}  // namespace

std::string stringWithFormat(std::string_view text, const std::vector<FormatArg>& args) {
    std::string out;
    out.reserve(text.size() + 16);
    std::size_t nextSequential = 0;
    bool sawNumbered = false, sawPlain = false;

    for (std::size_t i = 0; i < text.size();) {
        char c = text[i];
        if (c != '%') {
            out += c;
            ++i;
            continue;
        }
        ++i;
        if (i < text.size() && text[i] == '%') {
            out += '%';
            ++i;
            continue;
        }

        // Optional argument number: digits followed by '$'.
        std::optional<std::size_t> position;
        if (i < text.size() && isDigit(text[i])) {
            std::size_t j = i;
            // Digits here can only be an argument number, as field widths are not supported: "%5d"
            // returns the text unchanged. With two arguments, "%2$@" reads 2 and later uses index
            // 1.
            auto n = readNumber(text, j, args.size());
            if (!n || *n == 0 || j >= text.size() || text[j] != '$') return std::string(text);
            position = *n;
            i = j + 1;
        }

        int precision = -1;
        if (i < text.size() && text[i] == '.') {
            ++i;
            auto p = readNumber(text, i, 17);
            if (!p) return std::string(text);
            precision = static_cast<int>(*p);
        }

        int longs = 0;
        // Takes two length letters at most; a third is read as the conversion and refused below.
        while (i < text.size() && text[i] == 'l' && longs < 2) {
            ++longs;
            ++i;
        }
        if (i >= text.size()) return std::string(text);
        char conversion = text[i++];

        bool integer = conversion == 'd' || conversion == 'i' || conversion == 'u';
        bool valid = (integer && precision < 0) || (conversion == 'f' && longs == 0) ||
                     (conversion == '@' && longs == 0 && precision < 0);
        if (!valid) return std::string(text);

        std::size_t index;
        if (position) {
            sawNumbered = true;
            index = *position - 1;
        } else {
            sawPlain = true;
            index = nextSequential++;
        }
        // Tested on each placeholder, so mixing is caught at the first one of the other kind,
        // whichever came first.
        if (sawNumbered && sawPlain) return std::string(text);
        if (index >= args.size()) return std::string(text);

        const auto& value = args[index].value();
        if (conversion == '@') {
            auto* s = std::get_if<std::string>(&value);
            if (!s) return std::string(text);
            out += *s;
        } else if (integer) {
            auto* n = std::get_if<long long>(&value);
            if (!n || (conversion == 'u' && *n < 0)) return std::string(text);
            out += std::to_string(*n);
        } else {
            auto* x = std::get_if<double>(&value);
            // Without a precision six decimals are written, as printf does: 1.5 gives "1.500000"
            // for %f and "1.50" for %.2f. to_chars ignores the locale, so the separator is a dot.
            if (!x || !appendFixed(out, *x, precision < 0 ? 6 : precision)) return std::string(text);
        }
    }
    return out;
}
