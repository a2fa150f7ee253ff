#include "platform/ui/text.h"

#include <algorithm>
#include <cstdint>

#include "platform/support/utf8.h"

namespace plat::ui {

TextAttributes TextAttributes::merged(const TextAttributes& over) const {
    TextAttributes r = *this;
    if (over.foregroundColor) r.foregroundColor = over.foregroundColor;
    if (over.backgroundColor) r.backgroundColor = over.backgroundColor;
    if (over.font) r.font = over.font;
    if (over.paragraphStyle) r.paragraphStyle = over.paragraphStyle;
    if (over.link) r.link = over.link;
    r.underline = r.underline || over.underline;
    r.strikethrough = r.strikethrough || over.strikethrough;
    return r;
}

namespace {
bool isCombining(std::uint32_t cp) {
    return (cp >= 0x300 && cp <= 0x36F) || cp == 0x200D || (cp >= 0xFE00 && cp <= 0xFE0F) ||
           (cp >= 0x1F3FB && cp <= 0x1F3FF) || (cp >= 0xE0020 && cp <= 0xE007F);
}

bool isWide(std::uint32_t cp) {
    return (cp >= 0x1100 && cp <= 0x115F) || (cp >= 0x2E80 && cp <= 0xA4CF) || (cp >= 0xAC00 && cp <= 0xD7A3) ||
           (cp >= 0xF900 && cp <= 0xFAFF) || (cp >= 0xFF00 && cp <= 0xFF60) || (cp >= 0x1F000 && cp <= 0x1FAFF) ||
           (cp >= 0x20000 && cp <= 0x3FFFD);
}

double advance(std::uint32_t cp, double size) {
    if (isCombining(cp)) return 0;
    return isWide(cp) ? size : size / 2;
}
}  // namespace

std::size_t utf16Length(const std::string& utf8) { return support::utf8::utf16Length(utf8); }

AttributedString::AttributedString(std::string text, const TextAttributes& attributes) : text_(std::move(text)) {
    if (!attributes.empty() && !text_.empty()) runs_.push_back({{0, length()}, attributes});
}

void AttributedString::addAttributes(const TextAttributes& attributes, TextRange range) {
    std::size_t len = length();
    if (range.location >= len || attributes.empty()) return;
    range.length = std::min(range.length, len - range.location);
    if (range.length == 0) return;
    runs_.push_back({range, attributes});
}

TextAttributes AttributedString::attributesAt(std::size_t index) const {
    TextAttributes r;
    for (const auto& run : runs_)
        if (index >= run.range.location && index < run.range.end()) r = r.merged(run.attributes);
    return r;
}

void AttributedString::append(const AttributedString& other) {
    std::size_t offset = length();
    text_ += other.text_;
    for (auto run : other.runs_) {
        run.range.location += offset;
        runs_.push_back(run);
    }
}

void AttributedString::removeFont() {
    for (auto& run : runs_) run.attributes.font.reset();
    std::erase_if(runs_, [](const Run& r) { return r.attributes.empty(); });
}

void AttributedString::removeForegroundColor() {
    for (auto& run : runs_) run.attributes.foregroundColor.reset();
    std::erase_if(runs_, [](const Run& r) { return r.attributes.empty(); });
}

namespace text {

Size measure(const std::string& s, const Font& font, double maxWidth, int maxLines) {
    if (s.empty()) return {};
    const double size = font.pointSize();
    if (maxWidth <= 0) maxWidth = kUnlimited;

    std::vector<double> lines;  // widths without trailing blanks
    double line = 0;
    bool lineHasContent = false;
    double blanks = 0;  // blanks waiting between the last word and the next
    auto endLine = [&] {
        lines.push_back(line);
        line = 0;
        blanks = 0;
        lineHasContent = false;
    };

    std::size_t i = 0;
    while (i < s.size()) {
        if (s[i] == '\n') {
            ++i;
            endLine();
            continue;
        }
        if (s[i] == ' ' || s[i] == '\t') {
            ++i;
            blanks += size / 2;
            continue;
        }
        std::vector<double> chars;
        double word = 0;
        while (i < s.size() && s[i] != ' ' && s[i] != '\t' && s[i] != '\n') {
            chars.push_back(advance(support::utf8::decode(s, i), size));
            word += chars.back();
        }
        if (lineHasContent && line + blanks + word > maxWidth) endLine();
        double start = line + blanks;  // leading blanks of a paragraph count, those of a wrapped line not
        if (start + word <= maxWidth) {
            line = start + word;
        } else {
            // Wider than a whole line: break between characters.
            line = start;
            for (double w : chars) {
                if (line > 0 && line + w > maxWidth) {
                    lines.push_back(line);
                    line = 0;
                }
                line += w;
            }
        }
        blanks = 0;
        lineHasContent = true;
    }
    if (lineHasContent || !lines.empty()) endLine();

    std::size_t count = lines.size();
    if (maxLines > 0 && count > static_cast<std::size_t>(maxLines)) count = static_cast<std::size_t>(maxLines);
    double width = 0;
    for (std::size_t k = 0; k < count; ++k) width = std::max(width, lines[k]);
    return {width, static_cast<double>(count) * font.lineHeight()};
}

Rect boundingRect(const std::string& s, const Font& font, Size bound) {
    Size m = measure(s, font, bound.width);
    if (bound.height > 0 && m.height > bound.height) {
        int lines = static_cast<int>(bound.height / font.lineHeight());
        m = measure(s, font, bound.width, std::max(lines, 1));
    }
    return {0, 0, m.width, m.height};
}

Size measure(const AttributedString& t, const Font& fallback, double maxWidth, int maxLines) {
    Font font = fallback;
    for (const auto& run : t.runs())
        if (run.attributes.font) {
            font = *run.attributes.font;
            break;
        }
    return measure(t.string(), font, maxWidth, maxLines);
}

}  // namespace text
}  // namespace plat::ui
