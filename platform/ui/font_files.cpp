/*
 * Keeps the fixed list of font files and answers from it which file draws a family at a weight,
 * which file a name refers to, and what CSS declares them to the page. The list is built on first
 * use and then stays unchanged, so the pointers and references handed out remain valid while the
 * program runs. The emoji ranges serve both the lookup by code point and the unicode-range in the
 * CSS, which keeps the two in agreement.
 */
#include "platform/ui/font_files.h"

#include <cstdlib>
#include <iterator>

namespace plat::ui::fonts {

namespace {
constexpr const char* kInterDir = "/usr/share/fonts/opentype/inter/";
constexpr const char* kDejaVuDir = "/usr/share/fonts/truetype/dejavu/";
constexpr const char* kEmojiDir = "/usr/share/fonts/truetype/noto/";

struct Range {
    char32_t first, last;
};
// Emoji blocks and the symbols that show as emoji; Inter draws the few of them it has itself. The
// zero-width joiner and the keycap belong to the sequences they join: left out, the page draws them in
// another face and a family comes apart into its people.
constexpr Range kEmojiRanges[] = {
    {0x200D, 0x200D}, {0x20E3, 0x20E3},   {0x2300, 0x23FF},   {0x2460, 0x24FF}, {0x25A0, 0x27BF},
    {0x2900, 0x297F}, {0x2B00, 0x2BFF},   {0x3030, 0x3030},   {0x303D, 0x303D}, {0x3297, 0x3299},
    {0xFE0E, 0xFE0F}, {0x1F000, 0x1FAFF}, {0xE0020, 0xE007F},
};

// The order matters: fileFor falls back to the first entry, which must therefore be a UI face. The
// two numbers are the highest and then the lowest weight a file draws. They are equal for Inter,
// while the two DejaVu files split the scale into 100–500 and 600–900.
std::vector<FontFile> makeFiles() {
    static const std::pair<int, const char*> kInter[] = {
        {100, "Inter-Thin.otf"},    {200, "Inter-ExtraLight.otf"}, {300, "Inter-Light.otf"},
        {400, "Inter-Regular.otf"}, {500, "Inter-Medium.otf"},     {600, "Inter-SemiBold.otf"},
        {700, "Inter-Bold.otf"},    {800, "Inter-ExtraBold.otf"},  {900, "Inter-Black.otf"},
    };
    std::vector<FontFile> out;
    for (const auto& [weight, name] : kInter)
        out.push_back({Family::ui, weight, weight, name, std::string(kInterDir) + name});
    out.push_back({Family::emoji, 900, 100, "NotoColorEmoji.ttf", std::string(kEmojiDir) + "NotoColorEmoji.ttf"});
    out.push_back({Family::fallback, 500, 100, "DejaVuSans.ttf", std::string(kDejaVuDir) + "DejaVuSans.ttf"});
    out.push_back({Family::fallback, 900, 600, "DejaVuSans-Bold.ttf", std::string(kDejaVuDir) + "DejaVuSans-Bold.ttf"});
    return out;
}

const char* cssFamily(Family f) {
    switch (f) {
        case Family::ui: return "KitUI";
        case Family::emoji: return "KitEmoji";
        case Family::fallback: return "KitFallback";
    }
    return "KitUI";
}

// Writes upper-case digits without leading zeros, lowest digit first and each put in front of the
// last. The loop body runs before the test so that 0 gives "0" and not an empty string.
std::string hex(char32_t cp) {
    static const char* digits = "0123456789ABCDEF";
    std::string s;
    do {
        s.insert(s.begin(), digits[cp & 0xF]);
        cp >>= 4;
    } while (cp);
    return s;
}
}  // namespace

const std::vector<FontFile>& files() {
    static const std::vector<FontFile> all = makeFiles();
    return all;
}

const FontFile* fileNamed(const std::string& name) {
    for (const auto& f : files())
        if (f.fileName == name) return &f;
    return nullptr;
}

// These are steps on the CSS scale and not matches by name: thin is 200 here, which selects
// Inter-ExtraLight, and ultraLight is 100, which selects Inter-Thin.
int cssWeight(FontWeight weight) {
    switch (weight) {
        case FontWeight::ultraLight: return 100;
        case FontWeight::thin: return 200;
        case FontWeight::light: return 300;
        case FontWeight::regular: return 400;
        case FontWeight::medium: return 500;
        case FontWeight::semibold: return 600;
        case FontWeight::bold: return 700;
        case FontWeight::heavy: return 800;
        case FontWeight::black: return 900;
    }
    return 400;
}

// A file whose range covers the weight wins at once. Otherwise the nearest upper weight decides,
// and the strict comparison keeps the earlier file on a tie: UI at 450 is 50 away from both 400
// and 500 and gets Inter-Regular.
const FontFile& fileFor(Family family, int weight) {
    const FontFile* nearest = nullptr;
    for (const auto& f : files()) {
        if (f.family != family) continue;
        if (weight >= f.minWeight && weight <= f.weight) return f;
        if (!nearest || std::abs(f.weight - weight) < std::abs(nearest->weight - weight)) nearest = &f;
    }
    return nearest ? *nearest : files().front();
}

bool inEmojiRanges(char32_t cp) {
    for (const auto& r : kEmojiRanges)
        if (cp >= r.first && cp <= r.last) return true;
    return false;
}

// The range list reads "U+200D, U+20E3, U+2300-23FF" and so on, with the prefix only on the first
// number of a pair, as CSS wants it. Only the emoji face carries it, so the other faces stay open
// to any character. A file for one weight declares "400", one for several declares "100 900".
std::string fontFaceCss() {
    std::string ranges;
    for (const auto& r : kEmojiRanges) {
        if (!ranges.empty()) ranges += ", ";
        ranges += "U+" + hex(r.first);
        if (r.last != r.first) ranges += "-" + hex(r.last);
    }
    std::string css;
    for (const auto& f : files()) {
        const bool otf = f.fileName.ends_with(".otf");
        css += "@font-face { font-family: \"" + std::string(cssFamily(f.family)) + "\"; src: url(\"/fonts/" +
               f.fileName + "\") format(\"" + (otf ? "opentype" : "truetype") + "\"); font-weight: " +
               (f.minWeight == f.weight ? std::to_string(f.weight)
                                        : std::to_string(f.minWeight) + " " + std::to_string(f.weight)) +
               "; font-style: normal; font-display: block;";
        if (f.family == Family::emoji) css += " unicode-range: " + ranges + ";";
        css += " }\n";
    }
    return css;
}

}  // namespace plat::ui::fonts
