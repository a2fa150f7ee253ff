#pragma once
// The font files text is measured with and the page draws with: Inter (one file per weight) for the
// UI, a colour emoji face, and DejaVu Sans for the scripts Inter lacks. The page loads the very same
// files from the shell (`/fonts/<file>`), so it draws the advances the layout measured.
#include <string>
#include <vector>

#include "platform/ui/font.h"

namespace plat::ui::fonts {

enum class Family { ui, emoji, fallback };

struct FontFile {
    Family family;
    int weight;  // CSS weights it draws, minWeight–weight (100–900)
    int minWeight;
    std::string fileName;  // as the page asks for it
    std::string path;      // where Debian installs it
};

// Every file, the UI family's first; fixed paths, never a name from outside.
const std::vector<FontFile>& files();
// The file of `name` (as in `/fonts/<name>`), or none.
const FontFile* fileNamed(const std::string& name);
// The CSS weight of a font's weight (ultraLight 100 ... black 900).
int cssWeight(FontWeight weight);
// The face that draws `family` at a CSS weight (each face covers a range of weights, so the page never
// makes a bold of its own).
const FontFile& fileFor(Family family, int weight);
// Code points drawn with the emoji face before the fallback face is tried; the page's unicode-range.
bool inEmojiRanges(char32_t cp);
// The @font-face rules for the page: family names "KitUI", "KitEmoji", "KitFallback".
std::string fontFaceCss();

}  // namespace plat::ui::fonts
