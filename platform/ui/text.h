#pragma once
// Attributed text and the deterministic text measurement that layout code reads. Ranges count
// UTF-16 code units, as the text-input calls do.
#include <cstddef>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/color.h"
#include "platform/ui/font.h"
#include "platform/ui/geometry.h"

namespace plat::ui {

enum class TextAlignment { natural, left, center, right, justified };
enum class LineBreakMode {
    byWordWrapping,
    byCharWrapping,
    byClipping,
    byTruncatingHead,
    byTruncatingTail,
    byTruncatingMiddle
};

struct ParagraphStyle {
    double headIndent = 0;
    double firstLineHeadIndent = 0;
    double paragraphSpacing = 0;
    double lineSpacing = 0;
    std::optional<TextAlignment> alignment;
    friend bool operator==(const ParagraphStyle&, const ParagraphStyle&) = default;
};

// A set of text attributes; absent members leave what is underneath.
struct TextAttributes {
    std::optional<Color> foregroundColor;
    std::optional<Color> backgroundColor;
    std::optional<Font> font;
    std::optional<ParagraphStyle> paragraphStyle;
    std::optional<std::string> link;
    bool underline = false;
    bool strikethrough = false;

    bool empty() const { return *this == TextAttributes{}; }
    // `over`'s present members win.
    TextAttributes merged(const TextAttributes& over) const;
    friend bool operator==(const TextAttributes&, const TextAttributes&) = default;
};

struct TextRange {
    std::size_t location = 0, length = 0;
    std::size_t end() const { return location + length; }
    friend bool operator==(const TextRange&, const TextRange&) = default;
};

// UTF-16 length of UTF-8 text.
std::size_t utf16Length(const std::string& utf8);

class AttributedString {
public:
    struct Run {
        TextRange range;
        TextAttributes attributes;
        friend bool operator==(const Run&, const Run&) = default;
    };

    AttributedString() = default;
    explicit AttributedString(std::string text, const TextAttributes& attributes = {});

    const std::string& string() const { return text_; }
    std::size_t length() const { return utf16Length(text_); }
    bool empty() const { return text_.empty(); }

    // Runs in the order they were added; later runs win where they overlap.
    const std::vector<Run>& runs() const { return runs_; }
    void addAttributes(const TextAttributes& attributes, TextRange range);
    void addAttributes(const TextAttributes& attributes) { addAttributes(attributes, {0, length()}); }
    // The merged attributes at a UTF-16 index.
    TextAttributes attributesAt(std::size_t index) const;
    void append(const AttributedString& other);

    // Drop one kind of attribute everywhere (labels do this when their font or colour is set).
    void removeFont();
    void removeForegroundColor();

    friend bool operator==(const AttributedString&, const AttributedString&) = default;

private:
    std::string text_;
    std::vector<Run> runs_;
};

namespace text {

constexpr double kUnlimited = std::numeric_limits<double>::max();

// Measured as the page draws it: HarfBuzz shapes the UI font (text_shaper.h); lines are 1.2 point sizes
// high and break greedily within `maxWidth` at ICU's opportunities (an overlong word between grapheme
// clusters); blanks at a line's end take no room. `maxLines` 0 is unlimited.
Size measure(const std::string& text, const Font& font, double maxWidth = kUnlimited, int maxLines = 0);
// The bounding rectangle at the origin, as line-fragment layout reports it.
Rect boundingRect(const std::string& text, const Font& font, Size bound);
// Attributed text measures with the font of its first run that has one, else `fallback`.
Size measure(const AttributedString& text, const Font& fallback, double maxWidth = kUnlimited, int maxLines = 0);

}  // namespace text

}  // namespace plat::ui
