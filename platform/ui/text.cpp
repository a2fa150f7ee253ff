/*
 * Keeps styled text as one string with a list of attribute runs, and works out the room text takes
 * when set in lines. Runs stay in the order they were added and may overlap; a lookup merges those
 * covering an index, so later ones win. Measuring splits the text at newlines, wraps each
 * paragraph to the given width, and returns the widest line and the line count times the font's
 * line height. The attributed and bounding versions both end in the plain string measure, which
 * uses a single font for the whole text.
 */
#include "platform/ui/text.h"

#include <algorithm>
#include <cstdint>

#include "platform/support/utf8.h"
#include "platform/ui/text_shaper.h"

namespace plat::ui {

TextAttributes TextAttributes::merged(const TextAttributes& over) const {
    TextAttributes r = *this;
    if (over.foregroundColor) r.foregroundColor = over.foregroundColor;
    if (over.backgroundColor) r.backgroundColor = over.backgroundColor;
    if (over.font) r.font = over.font;
    if (over.paragraphStyle) r.paragraphStyle = over.paragraphStyle;
    if (over.link) r.link = over.link;
    // These two flags only add up: a later run can switch them on but not off, unlike the values
    // above, which it replaces.
    r.underline = r.underline || over.underline;
    r.strikethrough = r.strikethrough || over.strikethrough;
    return r;
}

std::size_t utf16Length(const std::string& utf8) { return support::utf8::utf16Length(utf8); }

AttributedString::AttributedString(std::string text, const TextAttributes& attributes) : text_(std::move(text)) {
    // Tests text_, not the parameter, which has been moved from by now.
    if (!attributes.empty() && !text_.empty()) runs_.push_back({{0, length()}, attributes});
}

void AttributedString::addAttributes(const TextAttributes& attributes, TextRange range) {
    std::size_t len = length();
    if (range.location >= len || attributes.empty()) return;
    // Clamped by subtraction, so a huge length cannot overflow: in a text of length 5, location 3
    // with length 10 becomes length 2.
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
    // Taken before the text grows: after a text of length 3, a run at 0 moves to 3.
    std::size_t offset = length();
    text_ += other.text_;
    for (auto run : other.runs_) {
        run.range.location += offset;
        runs_.push_back(run);
    }
}

void AttributedString::removeFont() {
    for (auto& run : runs_) run.attributes.font.reset();
    // A run that carried nothing but the font is now empty and goes; the others keep their
    // remaining attributes.
    std::erase_if(runs_, [](const Run& r) { return r.attributes.empty(); });
}

void AttributedString::removeForegroundColor() {
    for (auto& run : runs_) run.attributes.foregroundColor.reset();
    std::erase_if(runs_, [](const Run& r) { return r.attributes.empty(); });
}

namespace text {

namespace {
// Room for rounding: sums of shaped widths differ from one shaped whole in the last bits.
constexpr double kSlack = 1e-6;

// Both are single ASCII bytes, which never occur inside a longer UTF-8 sequence, so trimming
// cannot cut a character in half.
bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view trimmedEnd(std::string_view s) {
    while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
    return s;
}

// Greedy lines at ICU's break opportunities, as the page wraps them (blanks at a line's end hang, a
// word wider than a whole line breaks between grapheme clusters). Appends each line's width.
void wrapParagraph(std::string_view p, const Font& font, double maxWidth, std::vector<double>& lines) {
    const std::string_view whole = trimmedEnd(p);
    if (whole.empty() || shapedWidth(whole, font) <= maxWidth + kSlack) {
        lines.push_back(shapedWidth(whole, font));
        return;
    }
    double line = 0;
    double blanks = 0;  // blanks waiting between the last word and the next
    bool hasContent = false;
    std::size_t prev = 0;
    for (std::size_t b : lineBreakOpportunities(p)) {
        std::string_view segment = p.substr(prev, b - prev);
        prev = b;
        std::string_view word = trimmedEnd(segment);
        // Blanks after a word are held back and count only if another word follows on the same
        // line, so they never force a wrap themselves.
        const double trailing = word.size() < segment.size() ? shapedWidth(segment.substr(word.size()), font) : 0;
        if (word.empty()) {
            blanks += trailing;
            continue;
        }
        const double w = shapedWidth(word, font);
        // With width 100, a line at 60, blanks of 5 and a word of 40 make 105: the line is closed
        // at 60 and the word starts the next one without the blanks.
        if (hasContent && line + blanks + w > maxWidth + kSlack) {
            lines.push_back(line);
            line = 0;
            blanks = 0;
            hasContent = false;
        }
        const double start = line + blanks;  // leading blanks of a paragraph count, those of a wrapped line not
        if (start + w <= maxWidth + kSlack) {
            line = start + w;
        } else {
            line = start;
            std::size_t from = 0;
            for (std::size_t end : graphemeEnds(word)) {
                const double g = shapedWidth(word.substr(from, end - from), font);
                from = end;
                // The test for line > 0 puts at least one cluster on a line even when that cluster
                // alone is wider than maxWidth.
                if (line > 0 && line + g > maxWidth + kSlack) {
                    lines.push_back(line);
                    line = 0;
                }
                line += g;
            }
        }
        blanks = trailing;
        hasContent = true;
    }
    if (hasContent) lines.push_back(line);
}
}  // namespace

Size measure(const std::string& s, const Font& font, double maxWidth, int maxLines) {
    if (s.empty()) return {};
    // Zero or a negative width means no limit, so lines then end only at newlines.
    if (maxWidth <= 0) maxWidth = kUnlimited;

    std::vector<double> lines;  // widths without trailing blanks
    std::size_t from = 0;
    while (true) {
        const std::size_t nl = s.find('\n', from);
        std::string_view p(s.data() + from, (nl == std::string::npos ? s.size() : nl) - from);
        if (maxWidth >= kUnlimited)
            lines.push_back(shapedWidth(trimmedEnd(p), font));
        else
            wrapParagraph(p, font, maxWidth, lines);
        // A newline at the very end still adds a last, empty line: "a\n" measures two lines high.
        if (nl == std::string::npos) break;
        from = nl + 1;
        if (maxLines > 0 && lines.size() >= static_cast<std::size_t>(maxLines)) break;
    }
    std::size_t count = lines.size();
    // One wrapped paragraph can overshoot maxLines before the loop stops, so the surplus lines are
    // cut here and count for neither width nor height.
    if (maxLines > 0 && count > static_cast<std::size_t>(maxLines)) count = static_cast<std::size_t>(maxLines);
    double width = 0;
    for (std::size_t k = 0; k < count; ++k) width = std::max(width, lines[k]);
    return {width, static_cast<double>(count) * font.lineHeight()};
}

Rect boundingRect(const std::string& s, const Font& font, Size bound) {
    Size m = measure(s, font, bound.width);
    if (bound.height > 0 && m.height > bound.height) {
        // Only whole lines count: with a line height of 20, a bound of 50 gives 2 lines, 40 high.
        // At least one line is kept, so a bound of 15 still yields a height of 20.
        int lines = static_cast<int>(bound.height / font.lineHeight());
        m = measure(s, font, bound.width, std::max(lines, 1));
    }
    return {0, 0, m.width, m.height};
}

Size measure(const AttributedString& t, const Font& fallback, double maxWidth, int maxLines) {
    Font font = fallback;
    for (const auto& run : t.runs())
        if (run.attributes.font) {
            // The first run with a font, in the order added and wherever it lies in the text, sets
            // the font for all of it; the fallback serves when no run has one.
            font = *run.attributes.font;
            break;
        }
    return measure(t.string(), font, maxWidth, maxLines);
}

}  // namespace text
}  // namespace plat::ui
