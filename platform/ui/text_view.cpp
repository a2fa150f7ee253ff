/*
 * Keeps the attributed text of a multi-line view with a selection in UTF-16 units, finds its links
 * and carries out keyboard edits. Insertion and deletion both end in keyboardReplace(), which asks
 * the delegate, swaps the text, moves the caret and reports the change. Becoming and resigning
 * first responder host or release the input views and switch `editing_`, which keeps the
 * delegate's begin and end calls in pairs. Delegates may change or drop the view during a call, so
 * these methods hold a reference to it and check state again afterwards.
 */
#include "platform/ui/text_view.h"

#include <algorithm>

#include "platform/runtime/log.h"
#include "platform/ui/application.h"
#include "platform/ui/text_input_internal.h"
#include "platform/ui/window.h"

namespace plat::ui {

namespace {

// `text` with `range` replaced; the attribute runs move with the text around the edit, and a run
// that touches the edit covers what was typed into it.
AttributedString replacedKeepingRuns(const AttributedString& text, TextRange range, const std::string& replacement,
                                     std::string next) {
    // `next` already holds the edited plain text; only the attribute runs remain to be mapped onto
    // it.
    AttributedString out(std::move(next));
    std::size_t added = utf16Length(replacement);
    // Used only for positions at or after the end of the edit, and adds before subtracting, so the
    // unsigned value cannot wrap. With 3 units replaced by 5, position 10 becomes 12.
    auto shift = [&](std::size_t i) { return i + added - range.length; };
    for (const auto& run : text.runs()) {
        TextRange r = run.range;
        TextRange moved;
        // A run ending exactly where the edit starts is left as it was, so text inserted there is
        // outside it.
        if (r.end() <= range.location) {
            moved = r;
        } else if (r.location >= range.end()) {
            moved = {shift(r.location), r.length};
        } else {
            // The run overlaps the edit and takes in the whole replacement. Run 2+6 with range 4+2
            // replaced by 5 units starts at 2 and ends at 8 + 5 - 2 = 11, so it becomes 2+9.
            std::size_t start = std::min(r.location, range.location);
            std::size_t end = r.end() <= range.end() ? range.location + added : shift(r.end());
            moved = {start, end > start ? end - start : 0};
        }
        // A run deleted completely has shrunk to nothing and is dropped.
        if (moved.length > 0) out.addAttributes(run.attributes, moved);
    }
    return out;
}

bool isSpace(char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; }

bool startsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

}  // namespace

TextView::TextView() = default;
TextView::TextView(const Rect& frame) : View(frame) {}
TextView::~TextView() = default;

// --- Content ---

void TextView::setText(std::string text) { setAttributedText(AttributedString(std::move(text))); }

void TextView::setAttributedText(AttributedString text) {
    text_ = std::move(text);
    selection_ = {text_.length(), 0};
    invalidateIntrinsicContentSize();
    textDidChangeDisplay();
}

void TextView::setFont(const Font& font) {
    font_ = font;
    invalidateIntrinsicContentSize();
}

void TextView::setTextContainerInset(const EdgeInsets& inset) {
    inset_ = inset;
    invalidateIntrinsicContentSize();
}

void TextView::setEditable(bool editable) {
    if (editable_ == editable) return;
    if (!editable && isFirstResponder()) {
        // Resigns while `editable_` is still true, so the end of editing is reported before the
        // view turns read-only.
        if (auto w = responderWindow()) w->forceResignFirstResponder();
    }
    editable_ = editable;
}

// Link attributes are reported in any case; the plain text is searched only with detection on and
// editing off.
std::vector<TextView::Link> TextView::links() const {
    std::vector<Link> out;
    const std::string& s = text_.string();
    for (const auto& run : text_.runs()) {
        if (!run.attributes.link) continue;
        auto url = Url::fromString(*run.attributes.link);
        auto shown = utf16::substring(s, run.range);
        if (url && shown) out.push_back({run.range, *shown, *url});
    }
    if (!(detectors_ & data_detector::link) || editable_) return out;
    std::size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && isSpace(s[i])) ++i;
        std::size_t start = i;
        while (i < s.size() && !isSpace(s[i])) ++i;
        // Closing punctuation is cut from the word alone; `i` already stands behind it, so the
        // scan goes on from there.
        std::string word = s.substr(start, i - start);
        while (!word.empty() && std::string(".,;:!?)]}>\"'").find(word.back()) != std::string::npos) word.pop_back();
        std::string address;
        for (const char* scheme : {"http://", "https://", "mailto:"})
            if (startsWith(word, scheme) && word.size() > std::char_traits<char>::length(scheme)) address = word;
        // Only the URL gets a scheme; the link's text and range stay as written.
        if (startsWith(word, "www.") && word.size() > 4) address = "http://" + word;
        if (address.empty()) continue;
        auto url = Url::fromString(address);
        if (!url) continue;
        // The scan counts bytes but ranges count UTF-16 units: a word after "é " starts at byte 3
        // and unit 2.
        TextRange range{utf16Length(s.substr(0, start)), utf16Length(word)};
        // Drops a found address only when an attribute link has exactly the same range.
        bool known = std::any_of(out.begin(), out.end(), [&](const Link& l) { return l.range == range; });
        if (!known) out.push_back({range, word, *url});
    }
    std::sort(out.begin(), out.end(), [](const Link& a, const Link& b) { return a.range.location < b.range.location; });
    return out;
}

// --- Keyboard ---

void TextView::setInputView(std::shared_ptr<View> view) {
    inputView_ = std::move(view);
    reloadInputViews();
}

void TextView::setInputAccessoryView(std::shared_ptr<View> view) {
    inputAccessoryView_ = std::move(view);
    reloadInputViews();
}

void TextView::reloadInputViews() {
    if (isFirstResponder()) input_host::refresh(responderWindow());
}

// --- Editing ---

void TextView::setSelectedRange(TextRange range) {
    // The location is limited first, so the subtraction for the length cannot go below zero. In 10
    // units, 8+5 becomes 8+2.
    std::size_t length = text_.length();
    range.location = std::min(range.location, length);
    range.length = std::min(range.length, length - range.location);
    selection_ = range;
}

void TextView::selectAll() { selection_ = {0, text_.length()}; }

bool TextView::becomeFirstResponder() {
    if (isFirstResponder()) return true;
    auto window = responderWindow();
    if (!canBecomeFirstResponder() || !window) return false;
    auto keep = shared_from_this();
    if (auto d = delegate(); d && !d->textViewShouldBeginEditing(*this)) return false;
    bool ok;
    {
        // Tells the text view resigning for this one to leave the hosted views alone. The scope
        // closes before the refresh() below.
        input_host::BecomingScope becoming;
        input_host::prepare(window, *this);
        ok = Responder::becomeFirstResponder();
    }
    // Runs after a failure too, so that views brought in by prepare() do not stay for a responder
    // that never took over.
    input_host::refresh(window);
    if (ok && isFirstResponder() && !editing_) {
        editing_ = true;
        selection_ = {text_.length(), 0};
        textDidChangeDisplay();
        if (auto d = delegate()) d->textViewDidBeginEditing(*this);
    }
    return ok;
}

bool TextView::resignFirstResponder() {
    auto window = responderWindow();
    bool was = isFirstResponder();
    auto keep = shared_from_this();
    if (!Responder::resignFirstResponder()) return false;
    if (was && !isFirstResponder()) {
        // When another responder is taking over, that one refreshes the hosted views itself.
        if (!input_host::isBecoming()) input_host::refresh(window);
        if (editing_) {
            // Cleared before the delegate is told, so a nested resign does not report the end
            // twice.
            editing_ = false;
            textDidChangeDisplay();
            if (auto d = delegate()) d->textViewDidEndEditing(*this);
        }
    }
    return true;
}

bool TextView::handleTap(Point) {
    if (editable_) {
        if (!isFirstResponder()) becomeFirstResponder();
        return true;
    }
    return false;
}

bool TextView::keyboardReplace(TextRange range, const std::string& replacement) {
    if (!editing_ || !isFirstResponder()) return false;
    // Rejects a bad range before the delegate is asked.
    if (!utf16::replacing(text_.string(), range, replacement)) {
        APPLOG_WARN("ui: edit of {} outside its text (range {}+{})", layoutName(), range.location, range.length);
        return false;
    }
    auto keep = shared_from_this();
    if (auto d = delegate(); d && !d->textViewShouldChangeText(*this, range, replacement)) return false;
    // Computed again because the delegate may have changed the text, and the range may no longer
    // fit.
    auto next = utf16::replacing(text_.string(), range, replacement);
    if (!next) return false;
    text_ = replacedKeepingRuns(text_, range, replacement, std::move(*next));
    // The caret lands behind the new text: 4 units replacing 3+2 put it at 7.
    selection_ = {range.location + utf16Length(replacement), 0};
    invalidateIntrinsicContentSize();
    textDidChangeDisplay();
    if (auto d = delegate()) d->textViewDidChange(*this);
    return true;
}

bool TextView::keyboardInsert(const std::string& text) { return keyboardReplace(selection_, text); }

bool TextView::keyboardDeleteBackward() {
    // Without a selection the whole cluster before the caret goes, not a single unit. An empty
    // range ends here without asking the delegate.
    TextRange range = selection_.length > 0 ? selection_ : utf16::clusterBefore(text_.string(), selection_.location);
    if (range.length == 0) return false;
    return keyboardReplace(range, "");
}

bool TextView::tapLink(const Link& link) {
    auto keep = shared_from_this();
    bool open = true;
    // Without a delegate the link opens; a refusal still counts as a handled tap.
    if (auto d = delegate()) open = d->textViewShouldInteractWithUrl(*this, link.url, link.range);
    if (open) Application::shared().openUrl(link.url);
    return true;
}

// --- Layout ---

Size TextView::sizeThatFits(Size size) const {
    // A width of zero or less means no limit. The same 10 points taken off here are added back
    // below: without side insets, a width of 100 measures the text at 90.
    double width = size.width > 0 ? size.width - inset_.left - inset_.right - 10 : text::kUnlimited;
    Size t = text::measure(text_, font_, std::max(1.0, width));
    return {(size.width > 0 ? size.width : t.width + 10 + inset_.left + inset_.right),
            t.height + inset_.top + inset_.bottom};
}

void TextView::traitCollectionDidChange(const TraitCollection& previous) {
    View::traitCollectionDidChange(previous);
    auto style = font_.textStyle();
    auto now = traitCollection().preferredContentSizeCategory;
    // Only a font made from a text style can follow the category; a fixed font stays.
    if (adjustsForCategory_ && style && now != previous.preferredContentSizeCategory)
        setFont(Font::preferredFont(*style, now));
}

}  // namespace plat::ui
