/*
 * Holds one line of UTF-8 text with a caret or selection in UTF-16 units, and turns taps and
 * keyboard edits into changes of both. Changes of the text, the placeholder and the editing state
 * end in refreshOverlays, which decides whether the placeholder and the clear button show. Taking
 * the first-responder role mounts the input views through input_host, and only then does editing_
 * open the way for keyboard edits. Edits ask the delegate first, change the state next and send
 * events last. init() has to run before layout, since it creates the two child views.
 */
#include "platform/ui/text_field.h"

#include <algorithm>

#include "platform/runtime/log.h"
#include "platform/ui/label.h"
#include "platform/ui/text_input_internal.h"
#include "platform/ui/window.h"

namespace plat::ui {

namespace {
constexpr double kClearButtonSize = 19;

// Space kept free at the left and right edges; the caret, the placeholder and the fitted width all
// use it, so they stay aligned.
double horizontalInset(TextBorderStyle style) { return style == TextBorderStyle::none ? 0 : 7; }
}  // namespace

TextField::TextField() = default;
TextField::TextField(const Rect& frame) : Control(frame) {}
TextField::~TextField() = default;

void TextField::init() {
    Control::init();
    placeholderLabel_ = make<Label>();
    placeholderLabel_->setTextColor(Color::placeholderText());
    placeholderLabel_->setFont(font_);
    addSubview(placeholderLabel_);
    clearButton_ = make<Button>(ButtonType::custom);
    clearButton_->setImage(Image::systemNamed("xmark.circle.fill"));
    clearButton_->setAccessibilityLabel(std::string("Clear text"));
    // The field owns the button and the button holds this action, so a strong pointer here would
    // form a cycle and neither would be freed.
    std::weak_ptr<TextField> weak = std::static_pointer_cast<TextField>(self());
    clearButton_->addAction(
        [weak](Control&) {
            if (auto field = weak.lock()) field->clearTapped();
        },
        control_event::touchUpInside);
    addSubview(clearButton_);
    refreshOverlays();
}

// --- Content ---

void TextField::setText(std::string text) {
    text_ = std::move(text);
    // The old selection may lie beyond the new text, so it is replaced by a caret at the end.
    selection_ = {utf16Length(text_), 0};
    refreshOverlays();
}

std::optional<std::string> TextField::placeholder() const {
    if (!placeholder_) return std::nullopt;
    return placeholder_->string();
}

// A plain placeholder is stored as an attributed string without attributes, so both setters share
// one member and the last call wins.
void TextField::setPlaceholder(std::optional<std::string> placeholder) {
    if (placeholder)
        placeholder_ = AttributedString(std::move(*placeholder));
    else
        placeholder_.reset();
    refreshOverlays();
}

void TextField::setAttributedPlaceholder(std::optional<AttributedString> placeholder) {
    placeholder_ = std::move(placeholder);
    refreshOverlays();
}

// --- Appearance ---

void TextField::setBorderStyle(TextBorderStyle style) {
    if (style == borderStyle_) return;
    borderStyle_ = style;
    // The insets and the height follow the border.
    invalidateIntrinsicContentSize();
}

void TextField::setClearButtonMode(TextFieldViewMode mode) {
    clearButtonMode_ = mode;
    refreshOverlays();
}

void TextField::setFont(const Font& font) {
    font_ = font;
    // Before init() there is no label yet; init() then hands it the stored font.
    if (placeholderLabel_) placeholderLabel_->setFont(font);
    invalidateIntrinsicContentSize();
}

void TextField::traitCollectionDidChange(const TraitCollection& previous) {
    Control::traitCollectionDidChange(previous);
    auto style = font_.textStyle();
    auto now = traitCollection().preferredContentSizeCategory;
    // Only a font made from a text style can be rebuilt for another size category; a fixed-size
    // font stays as it is even when adjusting is on.
    if (adjustsForCategory_ && style && now != previous.preferredContentSizeCategory)
        setFont(Font::preferredFont(*style, now));
}

// --- Keyboard ---

void TextField::setInputView(std::shared_ptr<View> view) {
    inputView_ = std::move(view);
    reloadInputViews();
}

void TextField::setInputAccessoryView(std::shared_ptr<View> view) {
    inputAccessoryView_ = std::move(view);
    reloadInputViews();
}

void TextField::reloadInputViews() {
    // Nothing to do without the role: becomeFirstResponder reads the current views when the field
    // gains it.
    if (isFirstResponder()) input_host::refresh(responderWindow());
}

// --- Editing ---

void TextField::setSelectedRange(TextRange range) {
    std::size_t length = utf16Length(text_);
    // The location is clamped first, so the subtraction below cannot wrap. With 5 units of text,
    // {3, 10} becomes {3, 2} and {9, 4} becomes {5, 0}.
    range.location = std::min(range.location, length);
    range.length = std::min(range.length, length - range.location);
    selection_ = range;
}

void TextField::selectAll() { selection_ = {0, utf16Length(text_)}; }

Rect TextField::caretRectForPosition(std::size_t index) const {
    // An index past the end counts as the end. One between the halves of a surrogate pair yields
    // no prefix, and the whole text is measured instead.
    auto prefix = utf16::substring(text_, {0, std::min(index, utf16Length(text_))});
    double x = horizontalInset(borderStyle_) + text::measure(prefix.value_or(text_), font_).width;
    double h = font_.lineHeight();
    return {x, (bounds().height() - h) / 2, 2, h};
}

std::vector<Rect> TextField::selectionRectsForRange(TextRange range) const {
    if (range.length == 0) return {};
    Rect a = caretRectForPosition(range.location), b = caretRectForPosition(range.end());
    // With a single line one rectangle is enough: it spans from the caret position at the start to
    // the one at the end.
    return {Rect{a.x(), a.y(), b.x() - a.x(), a.height()}};
}

bool TextField::canPerformAction(EditAction action) const {
    switch (action) {
        case EditAction::select:
        case EditAction::selectAll: return hasText();
        case EditAction::copy:
        case EditAction::cut:
        case EditAction::deleteText: return selection_.length > 0;
        case EditAction::paste: return true;
    }
    return false;
}

// --- Responder ---

bool TextField::becomeFirstResponder() {
    if (isFirstResponder()) return true;
    auto window = responderWindow();
    if (!canBecomeFirstResponder() || !window) return false;
    // Delegate and action callbacks may drop the last outside reference to the field; this one
    // keeps it alive until the method returns.
    auto keep = shared_from_this();
    if (auto d = delegate(); d && !d->textFieldShouldBeginEditing(*this)) return false;
    bool ok;
    {
        // While a responder is becoming first, a field that resigns skips its own refresh, so the
        // views mounted by prepare() are not taken down halfway through the handover.
        input_host::BecomingScope becoming;
        input_host::prepare(window, *this);
        ok = Responder::becomeFirstResponder();
    }
    // Runs whether or not the role was gained, and mounts the views of whichever responder holds
    // it now.
    input_host::refresh(window);
    // A keyboard observer may already have handed the role on; then this field never began.
    if (ok && isFirstResponder() && !editing_) {
        // Set before the callbacks, so the delegate and the event's targets already see
        // isEditing() as true.
        editing_ = true;
        selection_ = {utf16Length(text_), 0};
        refreshOverlays();
        if (auto d = delegate()) d->textFieldDidBeginEditing(*this);
        sendActions(control_event::editingDidBegin);
    }
    return ok;
}

bool TextField::resignFirstResponder() {
    auto window = responderWindow();
    bool was = isFirstResponder();
    auto keep = shared_from_this();
    if (!Responder::resignFirstResponder()) return false;
    if (was && !isFirstResponder()) {
        if (!input_host::isBecoming()) input_host::refresh(window);
        // Did-end goes out only if editing had begun, which keeps begin and end notifications
        // paired even when the role was lost before editing started.
        if (editing_) {
            editing_ = false;
            refreshOverlays();
            if (auto d = delegate()) d->textFieldDidEndEditing(*this);
            sendActions(control_event::editingDidEnd);
        }
    }
    return true;
}

bool TextField::handleTap(Point) {
    if (!isEnabled()) return false;
    // The result is ignored on purpose of the return value below: an enabled field reports the tap
    // as handled even when its delegate refuses editing.
    if (!isFirstResponder()) becomeFirstResponder();
    return true;
}

// --- Keyboard edits ---

bool TextField::keyboardReplace(TextRange range, const std::string& replacement) {
    if (!editing_ || !isFirstResponder()) return false;
    // Checked before the delegate is asked, so it is never offered a range that does not fit the
    // current text.
    if (!utf16::replacing(text_, range, replacement)) {
        APPLOG_WARN("ui: edit of {} outside its text (range {}+{})", layoutName(), range.location, range.length);
        return false;
    }
    auto keep = shared_from_this();
    if (auto d = delegate(); d && !d->textFieldShouldChangeCharacters(*this, range, replacement)) return false;
    // The delegate may have rewritten the text while it was asked.
    auto next = utf16::replacing(text_, range, replacement);
    // A rewrite by the delegate can leave the range outside the text; the edit is then dropped and
    // the delegate's text stays.
    if (!next) return false;
    text_ = std::move(*next);
    // The caret lands behind the inserted text: replacing {1, 2} of "hello" with "abc" gives
    // "habclo" and a caret at 1 + 3 = 4.
    selection_ = {range.location + utf16Length(replacement), 0};
    refreshOverlays();
    sendActions(control_event::editingChanged);
    return true;
}

bool TextField::keyboardInsert(const std::string& text) { return keyboardReplace(selection_, text); }

bool TextField::keyboardDeleteBackward() {
    // Without a selection the whole cluster before the caret goes, so an "e" followed by a
    // combining accent is removed as one range of 2 units.
    TextRange range = selection_.length > 0 ? selection_ : utf16::clusterBefore(text_, selection_.location);
    if (range.length == 0) return false;
    return keyboardReplace(range, "");
}

bool TextField::keyboardReturn() {
    if (!editing_ || !isFirstResponder()) return false;
    auto keep = shared_from_this();
    bool handle = true;
    if (auto d = delegate()) handle = d->textFieldShouldReturn(*this);
    // Return ends editing only when a target is registered for this event; otherwise the field
    // keeps the role and the keyboard stays.
    if (handle && hasActions(control_event::editingDidEndOnExit)) {
        sendActions(control_event::editingDidEndOnExit);
        resignFirstResponder();
    }
    return handle;
}

bool TextField::clearTapped() {
    // Needs no editing state, unlike the keyboard edits, because the button can also show while
    // the field is not being edited.
    if (!isEnabled() || text_.empty()) return false;
    auto keep = shared_from_this();
    if (auto d = delegate(); d && !d->textFieldShouldClear(*this)) return false;
    text_.clear();
    selection_ = {};
    refreshOverlays();
    sendActions(control_event::editingChanged);
    return true;
}

void TextField::refreshOverlays() {
    if (!placeholderLabel_) return;  // before init()
    if (placeholder_) {
        AttributedString shown = *placeholder_;
        placeholderLabel_->setAttributedText(shown);
    } else {
        placeholderLabel_->setAttributedText(std::nullopt);
    }
    // Any text hides the placeholder, even a single blank.
    placeholderLabel_->setHidden(!text_.empty() || !placeholder_);
    bool clearShown = false;
    switch (clearButtonMode_) {
        case TextFieldViewMode::never: clearShown = false; break;
        case TextFieldViewMode::always: clearShown = true; break;
        case TextFieldViewMode::whileEditing: clearShown = editing_; break;
        case TextFieldViewMode::unlessEditing: clearShown = !editing_; break;
    }
    // The mode alone is not enough: with no text there is nothing to clear, so the button hides
    // even under `always`.
    clearButton_->setHidden(!clearShown || text_.empty());
    // The placeholder's width depends on whether the button shows, so each refresh asks for a new
    // layout.
    setNeedsLayout();
    textDidChangeDisplay();
}

// --- Layout ---

Size TextField::sizeThatFits(Size) const {
    std::string shown = !text_.empty() ? text_ : placeholder().value_or(std::string());
    double inset = horizontalInset(borderStyle_);
    double width = text::measure(shown, font_).width + 2 * inset;
    // Room for the button is reserved for any mode but `never`, shown or not, so the fitted width
    // does not jump when it appears. With a rounded border, text 50 wide needs 50 + 14 + 25 = 89.
    if (clearButtonMode_ != TextFieldViewMode::never) width += kClearButtonSize + 6;
    double height = font_.lineHeight() + (borderStyle_ == TextBorderStyle::roundedRect ? 14 : 4);
    return {width, height};
}

void TextField::layoutSubviews() {
    Rect b = bounds();
    double inset = horizontalInset(borderStyle_);
    // A visible button takes its 19 plus a gap of 6 on both sides. In a rounded field 200 wide the
    // placeholder runs from 7 to 169 and the button starts at 175.
    double right = clearButton_->isHidden() ? inset : kClearButtonSize + 2 * 6;
    // Clamped because a field narrower than its margins would give a negative width.
    placeholderLabel_->setFrame({inset, 0, std::max(0.0, b.width() - inset - right), b.height()});
    clearButton_->setFrame(
        {b.width() - kClearButtonSize - 6, (b.height() - kClearButtonSize) / 2, kClearButtonSize, kClearButtonSize});
}

std::string TextField::visibleText() const {
    if (!text_.empty()) return text_;
    return placeholder().value_or(std::string());
}

}  // namespace plat::ui
