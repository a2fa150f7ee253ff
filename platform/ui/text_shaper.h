#pragma once
// Text shaped as the page draws it: HarfBuzz shapes runs of the font files in font_files.h (FreeType
// reads their metrics and which characters each face has), and ICU finds where lines may break.
// Shaped widths are cached by text, face and weight; a width scales linearly with the point size.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/font.h"
#include "platform/ui/font_files.h"

namespace plat::ui::text {

// A run of text drawn in one face.
struct FaceRun {
    std::size_t begin = 0, end = 0;  // UTF-8 byte offsets
    const fonts::FontFile* file = nullptr;
};

// The faces `text` is drawn in: the UI face where it has the glyph, else the emoji face (for emoji),
// else the fallback face; marks, joiners and selectors stay with the character before them.
std::vector<FaceRun> faceRuns(std::string_view text, int cssWeight);
// The width in points of `text` on one line, in `font`'s size and weight. Thread-safe.
double shapedWidth(std::string_view text, const Font& font);
// Where ICU's line-break rules allow a line to end: UTF-8 offsets after each break opportunity,
// the last being text.size(). Mandatory breaks (new lines) are among them.
std::vector<std::size_t> lineBreakOpportunities(std::string_view text);
// UTF-8 offsets of the ends of the grapheme clusters of `text` (where an overlong word may break).
std::vector<std::size_t> graphemeEnds(std::string_view text);

}  // namespace plat::ui::text
