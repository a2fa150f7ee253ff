#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "platform/ui/label.h"
#include "platform/ui/text.h"
#include "platform/ui/text_input.h"
#include "platform/ui/text_shaper.h"
#include "support/platform/ui/ui_test_support.h"

using namespace plat::ui;

TEST(TextMeasure, WrapsWordsWithinTheWidth) {
    Font f = Font::systemFont(10);  // lines are 12 high
    auto w = [&](const char* s) { return text::shapedWidth(s, f); };
    const double widestPair = std::max({w("aa"), w("bb"), w("cc"), w("dd")});
    struct Case {
        const char* name;
        std::string text;
        double width;
        int lines;
        Size want;
    };
    const Case cases[] = {
        {"one line", "abc def", text::kUnlimited, 0, {w("abc def"), 12}},
        {"wraps at the blank", "abc def", w("abc d"), 0, {std::max(w("abc"), w("def")), 24}},
        {"line breaks count", "ab\n\ncd", text::kUnlimited, 0, {std::max(w("ab"), w("cd")), 36}},
        {"limited lines", "aa bb cc dd", widestPair, 2, {std::max(w("aa"), w("bb")), 24}},
        {"Greek and Cyrillic in the UI face", "Ωμέγα Привет", text::kUnlimited, 0, {w("Ωμέγα Привет"), 12}},
        {"a decomposed accent is as wide as the composed letter", "u\xCC\x88", text::kUnlimited, 0, {w("ü"), 12}},
        {"empty", "", 100, 0, {0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Size got = text::measure(c.text, f, c.width, c.lines);
        EXPECT_NEAR(got.width, c.want.width, 1e-9);
        EXPECT_EQ(got.height, c.want.height);
    }
    EXPECT_GT(w("abc def"), w("abc"));
    // A word wider than the line breaks between characters, each line within the width.
    Size broken = text::measure("abcdefgh", f, w("abcd") + 0.5);
    EXPECT_EQ(broken.height, 24);
    EXPECT_LE(broken.width, w("abcd") + 0.5);
}

TEST(TextMeasure, BoundingRectNeverReportsMoreWidthThanItWasGiven) {
    Font f = Font::systemFont(14);
    Rect r = text::boundingRect("Supercalifragilisticexpialidocious is long", f, {100, text::kUnlimited});
    EXPECT_LE(r.width(), 100);
    EXPECT_EQ(r.origin, (Point{0, 0}));
    EXPECT_GT(r.height(), f.lineHeight());
}

TEST(TextMeasure, Utf16LengthCountsSurrogatePairs) {
    EXPECT_EQ(utf16Length("abc"), 3u);
    EXPECT_EQ(utf16Length("\xC3\xBC"), 1u);          // ü
    EXPECT_EQ(utf16Length("\xF0\x9F\x98\x80"), 2u);  // an emoji
    EXPECT_EQ(utf16Length("a\xF0\x9F\x98\x80\xC3\xBC"), 4u);
    EXPECT_EQ(utf16Length("\xFF"), 1u);  // a stray byte counts once
}

// Ill-formed bytes are never read as characters: an overlong form, a surrogate or a value above
// U+10FFFF is one replacement character per byte, a cut sequence one for the part that is there.
TEST(TextMeasure, IllFormedBytesCountAsReplacementCharacters) {
    const std::pair<const char*, std::size_t> cases[] = {
        {"\xC0\x80", 2u},          // overlong NUL
        {"\xED\xA0\x80", 3u},      // lone surrogate
        {"\xF4\x90\x80\x80", 4u},  // above U+10FFFF
        {"\xE2\x82", 1u},          // cut at the end
        {"\xF0\x9F\x98"
         "a",
         2u},  // cut by the next character
    };
    for (const auto& [bytes, units] : cases) EXPECT_EQ(utf16Length(bytes), units) << testing::PrintToString(bytes);
    // Editing counts the same way, so a range over the replacement characters takes exactly their bytes.
    EXPECT_EQ(utf16::substring("a\xED\xA0\x80"
                               "b",
                               {2, 2}),
              "\xA0\x80");
    EXPECT_EQ(utf16::replacing("\xF0\x9F\x98"
                               "a",
                               {1, 1}, "b"),
              "\xF0\x9F\x98"
              "b");
}

TEST(Font, TextStylesScaleWithTheContentSizeCategory) {
    EXPECT_EQ(Font::preferredFont(TextStyle::body, ContentSizeCategory::large).pointSize(), 17);
    EXPECT_EQ(Font::preferredFont(TextStyle::body, ContentSizeCategory::extraSmall).pointSize(), 14);
    EXPECT_EQ(
        Font::preferredFont(TextStyle::headline, ContentSizeCategory::accessibilityExtraExtraExtraLarge).pointSize(),
        53);
    EXPECT_EQ(Font::preferredFont(TextStyle::caption2, ContentSizeCategory::large).pointSize(), 11);
    EXPECT_EQ(Font::preferredFont(TextStyle::headline, ContentSizeCategory::large).weight(), FontWeight::semibold);
    EXPECT_EQ(Font::preferredFont(TextStyle::footnote, ContentSizeCategory::large).textStyle(), TextStyle::footnote);
    EXPECT_FALSE(Font::systemFont(14).textStyle());
}

TEST(Font, OnlyKnownNamesMakeAFont) {
    auto light = Font::named("Helvetica-Light", 38);
    ASSERT_TRUE(light);
    EXPECT_EQ(light->pointSize(), 38);
    EXPECT_EQ(light->weight(), FontWeight::light);
    EXPECT_FALSE(Font::named("NoSuchFont-Regular", 12));
}

namespace {
TextAttributes colour(const Color& c) {
    TextAttributes t;
    t.foregroundColor = c;
    return t;
}
TextAttributes underlined() {
    TextAttributes t;
    t.underline = true;
    return t;
}
}  // namespace

TEST(AttributedString, LaterRunsWinAndAppendShiftsRanges) {
    AttributedString s("Hello", colour(Color::red()));
    s.addAttributes(colour(Color::blue()), {1, 2});
    EXPECT_EQ(s.attributesAt(0).foregroundColor, Color::red());
    EXPECT_EQ(s.attributesAt(2).foregroundColor, Color::blue());
    EXPECT_EQ(s.attributesAt(3).foregroundColor, Color::red());
    AttributedString tail(" world", underlined());
    s.append(tail);
    EXPECT_EQ(s.string(), "Hello world");
    EXPECT_TRUE(s.attributesAt(6).underline);
    EXPECT_FALSE(s.attributesAt(4).underline);
    s.addAttributes(underlined(), {50, 3});  // out of range: ignored
    EXPECT_EQ(s.runs().size(), 3u);
}

TEST(Label, TextAndAttributedTextReplaceEachOther) {
    auto label = make<Label>();
    label->setText("plain");
    EXPECT_EQ(label->text(), "plain");
    ASSERT_TRUE(label->attributedText());
    EXPECT_TRUE(label->attributedText()->runs().empty());

    ParagraphStyle para;
    para.headIndent = 13;
    TextAttributes attributes = colour(Color::red());
    attributes.font = Font::systemFont(30);
    attributes.paragraphStyle = para;
    AttributedString rich("rich", attributes);
    label->setAttributedText(rich);
    EXPECT_EQ(label->text(), "rich");
    EXPECT_EQ(label->visibleText(), "rich");

    // Font and colour set afterwards cover the whole text; the paragraph style stays.
    label->setFont(Font::systemFont(12));
    label->setTextColor(Color::green());
    auto attrs = label->attributedText()->attributesAt(0);
    EXPECT_FALSE(attrs.font);
    EXPECT_FALSE(attrs.foregroundColor);
    ASSERT_TRUE(attrs.paragraphStyle);
    EXPECT_EQ(attrs.paragraphStyle->headIndent, 13);

    label->setText(std::nullopt);
    EXPECT_EQ(label->text(), "");
    EXPECT_FALSE(label->attributedText());
}

TEST(Label, SizeToFitWrapsWithinItsWidthForUnlimitedLines) {
    const Font f = Font::systemFont(10);
    auto w = [&](const char* s) { return text::shapedWidth(s, f); };
    // Three words fit a line, four do not.
    const double width = std::max(w("aaaa bbbb cccc"), w("dddd eeee ffff")) + 0.5;
    ASSERT_LT(width, w("aaaa bbbb cccc dddd"));
    auto label = make<Label>(Rect{0, 60, width, 0});
    label->setFont(f);
    label->setText("aaaa bbbb cccc dddd eeee ffff");
    label->setNumberOfLines(0);
    label->sizeToFit();
    EXPECT_EQ(label->frame(), (Rect{0, 60, std::max(w("aaaa bbbb cccc"), w("dddd eeee ffff")), 24}));
    label->setNumberOfLines(1);
    EXPECT_EQ(label->sizeThatFits({width, 0}),
              (Size{w("aaaa bbbb cccc dddd eeee ffff"), 12}));  // one line ignores the width
    EXPECT_FALSE(label->isUserInteractionEnabled());
    EXPECT_TRUE(label->isAccessibilityElement());
    EXPECT_EQ(label->accessibilityLabel(), "aaaa bbbb cccc dddd eeee ffff");
}

// A one-line label that adjusts its font draws its text at the size that fits its width, down to its
// minimum scale; an amount of four digits fits the 27 points inside the pack screen's circle at 17 points.
TEST(Label, AdjustingLabelsDrawTheirTextAtTheSizeThatFits) {
    struct Case {
        const char* text;
        double width;
        bool adjusts;
        double minimumScale;
        int lines;
    };
    const Case cases[] = {
        {"7", 27, true, 0.5, 1},                                          // fits: the font's size
        {"1000", 27, true, 0.5, 1},                                       // shrinks until it fits
        {"9999", 27, true, 0.5, 1},  {"123456789012", 27, true, 0.5, 1},  // stops at half the size
        {"1000", 27, false, 0.5, 1},                                      // does not adjust
        {"1000", 27, true, 0, 1},                                         // a minimum of 0 keeps the size
        {"1000", 27, true, 0.5, 0},                                       // more lines wrap instead
    };
    const Font font = Font::systemFont(17);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text) + (c.adjusts ? " adjusting" : " fixed"));
        auto label = make<Label>(Rect{0, 0, c.width, 20});
        label->setFont(font);
        label->setText(c.text);
        label->setAdjustsFontSizeToFitWidth(c.adjusts);
        label->setMinimumScaleFactor(c.minimumScale);
        label->setNumberOfLines(c.lines);
        const double size = label->drawnFontSize();
        const double full = text::shapedWidth(c.text, font);
        const bool shrinks = c.adjusts && c.minimumScale > 0 && c.lines == 1 && full > c.width;
        if (!shrinks) {
            EXPECT_EQ(size, 17);
            continue;
        }
        EXPECT_LT(size, 17);
        EXPECT_GE(size, 17 * c.minimumScale);
        const double drawn = text::shapedWidth(c.text, font.withSize(size));
        if (size > 17 * c.minimumScale) {
            EXPECT_LE(drawn, c.width);                                                 // fits
            EXPECT_GT(text::shapedWidth(c.text, font.withSize(size + 0.5)), c.width);  // and no smaller than needed
        } else {
            EXPECT_GT(drawn, c.width);  // still too wide at the minimum: cut, not shrunk further
            EXPECT_GT(std::string(c.text).size(), 4u) << "four digits fit the circle";
        }
    }
}
