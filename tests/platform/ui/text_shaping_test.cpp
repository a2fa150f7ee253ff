#include <gtest/gtest.h>
#include <hb.h>

#include <string>
#include <vector>

#include "platform/ui/font_files.h"
#include "platform/ui/label.h"
#include "platform/ui/text.h"
#include "platform/ui/text_shaper.h"

using namespace plat::ui;

namespace {
// HarfBuzz's own advance of `text` shaped whole in one font file, in points.
double harfBuzzWidth(const std::string& path, const std::string& text, double size) {
    hb_blob_t* blob = hb_blob_create_from_file(path.c_str());
    hb_face_t* face = hb_face_create(blob, 0);
    hb_font_t* font = hb_font_create(face);
    const unsigned upem = hb_face_get_upem(face);
    hb_font_set_scale(font, static_cast<int>(upem), static_cast<int>(upem));
    hb_buffer_t* buffer = hb_buffer_create();
    hb_buffer_add_utf8(buffer, text.data(), static_cast<int>(text.size()), 0, static_cast<int>(text.size()));
    hb_buffer_guess_segment_properties(buffer);
    hb_shape(font, buffer, nullptr, 0);
    unsigned count = 0;
    const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer, &count);
    double units = 0;
    for (unsigned i = 0; i < count; ++i) units += pos[i].x_advance;
    hb_buffer_destroy(buffer);
    hb_font_destroy(font);
    hb_face_destroy(face);
    hb_blob_destroy(blob);
    EXPECT_GT(upem, 0u) << path;
    return units * size / upem;
}

std::string inter(const char* weightFile) { return fonts::fileNamed(weightFile)->path; }
}  // namespace

// Each text is measured as HarfBuzz shapes it in the face that draws it: kerning, ligatures and marks
// included, so the sum is not the characters' advances one by one.
TEST(TextShaping, MeasuresWhatHarfBuzzShapes) {
    struct Part {
        std::string file;
        std::string text;
    };
    struct Case {
        const char* name;
        Font font;
        std::vector<Part> parts;  // the runs of one face each, in order
    };
    const std::string emoji = fonts::fileNamed("NotoColorEmoji.ttf")->path;
    const std::string dejavu = fonts::fileNamed("DejaVuSans.ttf")->path;
    const Case cases[] = {
        {"Latin with accents", Font::systemFont(17), {{inter("Inter-Regular.otf"), "Crème brûlée à São Tomé"}}},
        {"decomposed accents",
         Font::systemFont(17),
         {{inter("Inter-Regular.otf"),
           "Cre\xCC\x80me bru\xCC\x82le\xCC\x81"
           "e"}}},
        {"German compound, bold",
         Font::boldSystemFont(20),
         {{inter("Inter-Bold.otf"), "Donaudampfschifffahrtsgesellschaft"}}},
        {"German sharp s, semibold",
         Font::preferredFont(TextStyle::headline, ContentSizeCategory::large),
         {{inter("Inter-SemiBold.otf"), "Reißverschlusstasche für Wäsche"}}},
        {"Turkish dotted and dotless i",
         Font::systemFont(15),
         {{inter("Inter-Regular.otf"), "İstanbul ılık içecek, IĞDIR ışık"}}},
        {"kerning pairs", Font::systemFont(30), {{inter("Inter-Regular.otf"), "AVATAR Type To"}}},
        {"light", Font::systemFont(12, FontWeight::light), {{inter("Inter-Light.otf"), "Wanderschuhe"}}},
        {"emoji after text",
         Font::systemFont(17),
         {{inter("Inter-Regular.otf"), "Rucksack "}, {emoji, "\xF0\x9F\x8E\x92"}}},
        {"emoji sequence",
         Font::systemFont(17),
         {{emoji, "\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7"}}},
        {"a script Inter lacks", Font::systemFont(17), {{inter("Inter-Regular.otf"), "Shalom "}, {dejavu, "שלום"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string whole;
        double want = 0;
        for (const auto& p : c.parts) {
            whole += p.text;
            want += harfBuzzWidth(p.file, p.text, c.font.pointSize());
        }
        EXPECT_NEAR(text::shapedWidth(whole, c.font), want, 1e-9);
        EXPECT_NEAR(text::measure(whole, c.font).width, want, 1e-9);
        EXPECT_EQ(text::measure(whole, c.font).height, c.font.lineHeight());
        // Measured twice (the second time from the cache), the width is the same.
        EXPECT_EQ(text::shapedWidth(whole, c.font), text::shapedWidth(whole, c.font));
        // The faces the page falls back to are the ones measured.
        const auto runs = text::faceRuns(whole, fonts::cssWeight(c.font.weight()));
        ASSERT_EQ(runs.size(), c.parts.size());
        for (std::size_t i = 0; i < runs.size(); ++i) EXPECT_EQ(runs[i].file->path, c.parts[i].file);
    }
}

TEST(TextShaping, WidthScalesWithTheSizeAndDiffersByWeight) {
    const std::string s = "Schlafsack";
    EXPECT_NEAR(text::shapedWidth(s, Font::systemFont(34)), 2 * text::shapedWidth(s, Font::systemFont(17)), 1e-9);
    EXPECT_GT(text::shapedWidth(s, Font::systemFont(17, FontWeight::black)),
              text::shapedWidth(s, Font::systemFont(17)));
    // A named font draws in the UI face of its weight.
    EXPECT_NEAR(text::shapedWidth(s, *Font::named("HelveticaNeue-Bold", 17)),
                text::shapedWidth(s, Font::boldSystemFont(17)), 1e-9);
}

// Lines end only where ICU's line-break rules allow: after blanks, after a hyphen, never inside a word
// or before a closing mark.
TEST(TextShaping, BreakOpportunitiesAreIcus) {
    struct Case {
        std::string text;
        std::vector<std::size_t> want;
    };
    const Case cases[] = {
        {"Zelt und Schlafsack", {5, 9, 19}},
        {"Zelt-Heringe (neu)!", {5, 13, 19}},
        {"a\nb", {2, 3}},
        {"ılık  içecek", {8, 15}},  // ı and ç take two bytes; both blanks stay on the first line
        {"Rucksack \xF0\x9F\x8E\x92", {9, 13}},
    };
    for (const auto& c : cases) EXPECT_EQ(text::lineBreakOpportunities(c.text), c.want) << c.text;
}

TEST(TextShaping, WrapsAtBreakOpportunitiesAndBreaksAnOverlongWordBetweenClusters) {
    const Font f = Font::systemFont(17);
    const double lh = f.lineHeight();
    auto w = [&](const std::string& s) { return text::shapedWidth(s, f); };
    struct Case {
        const char* name;
        std::string text;
        double width;
        int lines;
        Size want;
    };
    const Case cases[] = {
        {"fits in one line", "Zelt und Schlafsack", w("Zelt und Schlafsack"), 0, {w("Zelt und Schlafsack"), lh}},
        {"wraps after the blank; the blank hangs",
         "Zelt und Schlafsack",
         w("Zelt und Schlaf"),
         0,
         {std::max(w("Zelt und"), w("Schlafsack")), 2 * lh}},
        {"wraps after a hyphen", "Zelt-Heringe", w("Zelt-Her"), 0, {std::max(w("Zelt-"), w("Heringe")), 2 * lh}},
        {"limited lines",
         "Zelt und Schlafsack und Kocher",
         w("Schlafsack und"),
         2,
         {std::max(w("Zelt und"), w("Schlafsack und")), 2 * lh}},
        {"new lines count, an empty one too", "Zelt\n\nKocher", text::kUnlimited, 0, {w("Kocher"), 3 * lh}},
        {"leading blanks of a paragraph count", "  Zelt", text::kUnlimited, 0, {w("  Zelt"), lh}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Size got = text::measure(c.text, f, c.width, c.lines);
        EXPECT_NEAR(got.width, c.want.width, 1e-9);
        EXPECT_EQ(got.height, c.want.height);
    }

    // A word wider than a line breaks between grapheme clusters: every line fits, no cluster is cut.
    const std::string word =
        "Donaudampfschiffahrtsgesellsche\xCC\x81"
        "ftskapita\xCC\x88n";
    const double width = 90;
    Size got = text::measure(word, f, width);
    EXPECT_LE(got.width, width);
    const int lines = static_cast<int>(got.height / lh + 0.5);
    EXPECT_GE(lines, static_cast<int>(w(word) / width) + 1);
    // Greedy: the clusters of each line would not fit on the line before it, so no line could be fuller.
    EXPECT_LT(lines, static_cast<int>(w(word) / width) + 3);
    // No cluster ends before its combining accent (U+0301, U+0308: bytes CC 81, CC 88).
    for (std::size_t end : text::graphemeEnds(word))
        if (end < word.size()) {
            EXPECT_NE(static_cast<unsigned char>(word[end]), 0xCC) << end;
        }
}

// A sequence of emoji joined by zero-width joiners, or a keycap, is one picture of the emoji face: as
// wide as one emoji, not as its parts side by side (a family of four measured as four people, 85 points
// instead of 21 at 17). The page's face rules send the joiner and the keycap mark to the emoji face too,
// or the browser draws the parts apart.
TEST(TextShaping, JoinedEmojiSequencesAreOnePicture) {
    const Font font = Font::systemFont(17);
    const std::string woman = "\U0001F469";
    const double one = text::shapedWidth(woman, font);
    ASSERT_GT(one, 15);
    const std::string emoji = fonts::fileNamed("NotoColorEmoji.ttf")->path;
    struct Case {
        const char* name;
        std::string text;
    };
    const Case cases[] = {
        {"family of four", "\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466"},
        {"couple with heart", "\U0001F469\u200D\u2764\uFE0F\u200D\U0001F468"},
        {"hiker with a skin tone", "\U0001F6B6\U0001F3FD\u200D\u2640\uFE0F"},
        {"keycap one", "1\uFE0F\u20E3"},
        {"keycap number sign", "#\uFE0F\u20E3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto runs = text::faceRuns(c.text, 400);
        ASSERT_EQ(runs.size(), 1u);
        EXPECT_EQ(runs[0].file->path, emoji);
        EXPECT_NEAR(text::shapedWidth(c.text, font), one, 0.01);
        // Within a text, the sequence is still one picture between the words.
        EXPECT_NEAR(text::shapedWidth("Zelt " + c.text + " Zelt", font),
                    text::shapedWidth("Zelt ", font) + one + text::shapedWidth(" Zelt", font), 0.01);
    }
    const std::string css = fonts::fontFaceCss();
    const auto emojiRule = css.find("KitEmoji");
    ASSERT_NE(emojiRule, std::string::npos);
    const std::string rule = css.substr(emojiRule, css.find('}', emojiRule) - emojiRule);
    for (const char* range : {"U+200D", "U+20E3", "U+FE0E-FE0F", "U+1F000-1FAFF"})
        EXPECT_NE(rule.find(range), std::string::npos) << range << " in " << rule;
}
