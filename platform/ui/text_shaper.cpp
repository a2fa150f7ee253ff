/*
 * Splits UTF-8 text into runs by font face, shapes each run with HarfBuzz and sums the advances
 * into a width, and asks ICU where lines and grapheme clusters end. A width request first looks in
 * a cache; on a miss runsLocked() splits the text, shapeLocked() measures it in em, and the stored
 * result is multiplied by the point size. The loaded faces and the cached widths share one mutex,
 * which the public functions take before calling the helpers named Locked. The break functions
 * take no lock, because each thread has its own iterators.
 */
#include "platform/ui/text_shaper.h"

#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <unordered_map>

#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb.h>
#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>

#include "platform/support/utf8.h"

namespace plat::ui::text {

namespace {

// Both handles stay null when the file could not be opened. The struct is copied into the map and
// frees nothing itself; Faces destroys the handles.
struct Face {
    FT_Face ft = nullptr;
    hb_font_t* hb = nullptr;
    double unitsPerEm = 1000;
};

// The faces, loaded once on first use. FreeType faces are not thread-safe: every use is under `mutex`.
class Faces {
public:
    static Faces& shared() {
        static Faces faces;
        return faces;
    }

    std::mutex mutex;

    // Keyed by the address of the FontFile, so the same file must come as the same object to be
    // found again. A failed load is stored too and not retried. The returned reference survives
    // later loads, since inserting into a std::map moves no element.
    const Face& face(const fonts::FontFile& file) {
        auto it = faces_.find(&file);
        if (it != faces_.end()) return it->second;
        Face f;
        if (FT_New_Face(library_, file.path.c_str(), 0, &f.ft) != 0) {
            // The UI face is needed for any text; the others only for what Inter cannot draw.
            if (file.family == fonts::Family::ui)
                throw std::runtime_error("text: the font " + file.path + " is missing (install fonts-inter)");
            f.ft = nullptr;
        } else {
            hb_blob_t* blob = hb_blob_create_from_file(file.path.c_str());
            hb_face_t* face = hb_face_create(blob, 0);
            // From the head table: FreeType reports none for a face of bitmaps only (the emoji).
            f.unitsPerEm = hb_face_get_upem(face);
            // The font holds a reference to its face and the face to its blob, so the local
            // references can be dropped here.
            f.hb = hb_font_create(face);
            hb_face_destroy(face);
            hb_blob_destroy(blob);
            const int upem = static_cast<int>(f.unitsPerEm);
            // With this scale advances come out in font units, which shapeLocked() divides by
            // unitsPerEm: 1024 units in a face of 2048 are 0.5 em.
            hb_font_set_scale(f.hb, upem, upem);
        }
        return faces_.emplace(&file, f).first->second;
    }

    bool has(const fonts::FontFile& file, char32_t cp) {
        const Face& f = face(file);
        return f.ft && FT_Get_Char_Index(f.ft, cp) != 0;
    }

    // Em widths by weight and text.
    std::unordered_map<std::string, double> widths;

    Faces(const Faces&) = delete;
    Faces& operator=(const Faces&) = delete;
    // The library goes last: FT_Done_FreeType also frees the faces still open, so closing one
    // after it would touch freed memory.
    ~Faces() {
        for (auto& entry : faces_) {
            if (entry.second.hb) hb_font_destroy(entry.second.hb);
            if (entry.second.ft) FT_Done_Face(entry.second.ft);
        }
        FT_Done_FreeType(library_);
    }

private:
    Faces() {
        if (FT_Init_FreeType(&library_) != 0) throw std::runtime_error("text: FreeType could not start");
    }
    FT_Library library_ = nullptr;
    std::map<const fonts::FontFile*, Face> faces_;
};

// Characters that belong to the one before them: marks, joiners, variation selectors, skin tones, tags.
bool joinsPrevious(char32_t cp) {
    if (cp == 0x200D || cp == 0x200C || (cp >= 0xFE00 && cp <= 0xFE0F) || (cp >= 0x1F3FB && cp <= 0x1F3FF) ||
        (cp >= 0xE0020 && cp <= 0xE007F) || (cp >= 0xE0100 && cp <= 0xE01EF))
        return true;
    const auto type = u_charType(static_cast<UChar32>(cp));
    return type == U_NON_SPACING_MARK || type == U_ENCLOSING_MARK || type == U_COMBINING_SPACING_MARK;
}

// Whether the character ending at `next` asks to be drawn as an emoji: the emoji variation selector or
// a keycap mark follows it ("1", U+FE0F, U+20E3 is a keycap picture, not a digit with marks), as the
// browser then draws the sequence in the emoji face.
bool asEmoji(std::string_view text, std::size_t next) {
    // `next` is a copy, so decoding ahead does not move the caller's position.
    if (next >= text.size()) return false;
    const char32_t following = support::utf8::decode(text, next);
    return following == 0xFE0F || following == 0x20E3;
}

// The caller holds the mutex. The runs cover the text without gaps, and neighbours in the same
// face are merged. The order of the tests decides: the UI face is asked before the emoji ranges,
// so a character both faces have is drawn as text unless asEmoji() says otherwise.
std::vector<FaceRun> runsLocked(Faces& faces, std::string_view text, int weight) {
    const fonts::FontFile& ui = fonts::fileFor(fonts::Family::ui, weight);
    const fonts::FontFile& emoji = fonts::fileFor(fonts::Family::emoji, weight);
    const fonts::FontFile& fallback = fonts::fileFor(fonts::Family::fallback, weight);
    std::vector<FaceRun> runs;
    bool afterJoiner = false;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t at = i;
        char32_t cp = support::utf8::decode(text, i);
        if (cp == '\t') cp = ' ';
        const fonts::FontFile* file = nullptr;
        // Comes first so that an emoji sequence held together by U+200D stays in one run and can
        // be shaped as one picture. A mark that opens the text has no run to join and is looked up
        // like any other character.
        if (!runs.empty() && (afterJoiner || joinsPrevious(cp))) {
            file = runs.back().file;
        } else if (asEmoji(text, i) && faces.has(emoji, cp)) {
            file = &emoji;
        } else if (faces.has(ui, cp) || cp == ' ' || cp == '\n' || cp == '\r') {
            file = &ui;
        } else if (fonts::inEmojiRanges(cp) && faces.has(emoji, cp)) {
            file = &emoji;
        } else if (faces.has(fallback, cp)) {
            file = &fallback;
        } else if (faces.has(emoji, cp)) {
            file = &emoji;
        } else {
            // No face has the character; the UI face then shapes it as its missing glyph.
            file = &ui;
        }
        afterJoiner = cp == 0x200D;
        if (!runs.empty() && runs.back().file == file)
            runs.back().end = i;
        else
            runs.push_back({at, i, file});
    }
    return runs;
}

// Returns the width in em. A run whose face could not be loaded adds nothing.
double shapeLocked(Faces& faces, std::string_view text, int weight) {
    double em = 0;
    hb_buffer_t* buffer = hb_buffer_create();
    for (const auto& run : runsLocked(faces, text, weight)) {
        const Face& face = faces.face(*run.file);
        if (!face.hb) continue;
        std::string part(text.substr(run.begin, run.end - run.begin));
        for (char& c : part)
            if (c == '\t') c = ' ';
        hb_buffer_clear_contents(buffer);
        // Only the run's own bytes are handed over, so there is no kerning or joining across a
        // change of face.
        hb_buffer_add_utf8(buffer, part.data(), static_cast<int>(part.size()), 0, static_cast<int>(part.size()));
        // Must follow the adding of text, since direction and script are guessed from the
        // contents; clearing the buffer reset them for this run.
        hb_buffer_guess_segment_properties(buffer);
        hb_shape(face.hb, buffer, nullptr, 0);
        unsigned count = 0;
        const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer, &count);
        hb_position_t units = 0;
        for (unsigned g = 0; g < count; ++g) units += pos[g].x_advance;
        em += units / face.unitsPerEm;
    }
    hb_buffer_destroy(buffer);
    return em;
}

// One iterator per thread: setting a text is cheap, making an iterator is not.
icu::BreakIterator* iterator(bool lines) {
    // The thread owns the iterators, so callers must not delete the returned pointer or pass it to
    // another thread.
    thread_local std::unique_ptr<icu::BreakIterator> lineIt, charIt;
    auto& it = lines ? lineIt : charIt;
    if (!it) {
        UErrorCode status = U_ZERO_ERROR;
        it.reset(lines ? icu::BreakIterator::createLineInstance(icu::Locale::getRoot(), status)
                       : icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status)) throw std::runtime_error("text: ICU's break iterator could not be made");
    }
    return it.get();
}

// Over a UTF-8 UText ICU reports byte offsets, so nothing needs converting: the line ends of "ab
// cd" are 3 and 5. Offset 0 is not included.
std::vector<std::size_t> boundaries(std::string_view text, bool lines) {
    std::vector<std::size_t> out;
    if (text.empty()) return out;
    UErrorCode status = U_ZERO_ERROR;
    UText* ut = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
    if (U_FAILURE(status)) return {text.size()};
    icu::BreakIterator* it = iterator(lines);
    it->setText(ut, status);
    if (U_SUCCESS(status))
        for (int32_t b = it->next(); b != icu::BreakIterator::DONE; b = it->next()) out.push_back(std::size_t(b));
    // Leave no iterator pointing at text that is about to go away.
    UText* empty = utext_openUTF8(nullptr, "", 0, &status);
    it->setText(empty, status);
    utext_close(empty);
    utext_close(ut);
    // Callers can rely on the last offset being the end of the text, even when ICU failed and gave
    // none.
    if (out.empty() || out.back() != text.size()) out.push_back(text.size());
    return out;
}

constexpr std::size_t kMaxCachedWidths = 1 << 17;

}  // namespace

std::vector<FaceRun> faceRuns(std::string_view text, int cssWeight) {
    Faces& faces = Faces::shared();
    std::lock_guard lock(faces.mutex);
    return runsLocked(faces, text, cssWeight);
}

double shapedWidth(std::string_view text, const Font& font) {
    if (text.empty()) return 0;
    const int weight = fonts::cssWeight(font.weight());
    std::string key;
    // The key is one digit for the weight, then the text: "Hi" at 600 is "6Hi". Weights within the
    // same hundred share an entry.
    key.reserve(text.size() + 2);
    key += static_cast<char>('0' + weight / 100);
    key += text;
    Faces& faces = Faces::shared();
    std::lock_guard lock(faces.mutex);
    auto it = faces.widths.find(key);
    if (it == faces.widths.end()) {
        // A full cache is emptied as a whole; this runs before the insertion, so the new entry
        // survives.
        if (faces.widths.size() >= kMaxCachedWidths) faces.widths.clear();
        it = faces.widths.emplace(std::move(key), shapeLocked(faces, text, weight)).first;
    }
    // Entries are in em and serve every size: 2.5 em at 12 points is 30 points.
    return it->second * font.pointSize();
}

std::vector<std::size_t> lineBreakOpportunities(std::string_view text) { return boundaries(text, true); }

std::vector<std::size_t> graphemeEnds(std::string_view text) { return boundaries(text, false); }

}  // namespace plat::ui::text
