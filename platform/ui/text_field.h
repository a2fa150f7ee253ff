#pragma once
// A single-line text field. It becomes first responder when tapped (its delegate may refuse), brings
// up the keyboard with its input views, and routes every keyboard edit through the delegate's
// should-change call with a UTF-16 range. Text set in code calls no delegate and sends no event.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/controls.h"
#include "platform/ui/text.h"
#include "platform/ui/text_input.h"

namespace plat::ui {

class Host;
class Label;
class TextField;

enum class TextBorderStyle { none, line, bezel, roundedRect };
// When an overlay (the clear button) shows.
enum class TextFieldViewMode { never, whileEditing, unlessEditing, always };

// Every member is optional.
class TextFieldDelegate {
public:
    virtual ~TextFieldDelegate() = default;
    virtual bool textFieldShouldBeginEditing(TextField&) { return true; }
    virtual void textFieldDidBeginEditing(TextField&) {}
    // `range` counts UTF-16 units of the current text; false keeps the text as it is.
    virtual bool textFieldShouldChangeCharacters(TextField&, TextRange range, const std::string& replacement) {
        return true;
    }
    virtual void textFieldDidEndEditing(TextField&) {}
    // The return key; true lets the field handle it (targets of editing-did-end-on-exit then end editing).
    virtual bool textFieldShouldReturn(TextField&) { return true; }
    // The clear button.
    virtual bool textFieldShouldClear(TextField&) { return true; }
};

class TextField : public Control, public InputViewOwner {
public:
    TextField();
    explicit TextField(const Rect& frame);
    ~TextField() override;
    void init() override;

    // --- Content ---
    const std::string& text() const { return text_; }
    bool hasText() const { return !text_.empty(); }
    // Puts the caret at the end. Calls no delegate and sends no event.
    void setText(std::string text);
    // The placeholder's text (of the attributed one, when that was set).
    std::optional<std::string> placeholder() const;
    // Each replaces the other; none removes the placeholder.
    void setPlaceholder(std::optional<std::string> placeholder);
    const std::optional<AttributedString>& attributedPlaceholder() const { return placeholder_; }
    void setAttributedPlaceholder(std::optional<AttributedString> placeholder);
    // The label that shows the placeholder while the field is empty.
    const std::shared_ptr<Label>& placeholderLabel() const { return placeholderLabel_; }

    // --- Appearance ---
    TextBorderStyle borderStyle() const { return borderStyle_; }
    void setBorderStyle(TextBorderStyle style);
    TextFieldViewMode clearButtonMode() const { return clearButtonMode_; }
    void setClearButtonMode(TextFieldViewMode mode);
    // The clear button as it is now (shown by the mode while the field has text).
    const std::shared_ptr<Button>& clearButton() const { return clearButton_; }
    const Font& font() const { return font_; }
    void setFont(const Font& font);
    const Color& textColor() const { return textColor_; }
    void setTextColor(const Color& color) { textColor_ = color; }
    TextAlignment textAlignment() const { return alignment_; }
    void setTextAlignment(TextAlignment alignment) { alignment_ = alignment; }
    void setAdjustsFontForContentSizeCategory(bool on) { adjustsForCategory_ = on; }

    // --- Keyboard ---
    KeyboardType keyboardType() const { return keyboardType_; }
    void setKeyboardType(KeyboardType type) { keyboardType_ = type; }
    ReturnKeyType returnKeyType() const { return returnKeyType_; }
    void setReturnKeyType(ReturnKeyType type) { returnKeyType_ = type; }
    std::shared_ptr<View> inputView() const override { return inputView_; }
    void setInputView(std::shared_ptr<View> view);
    std::shared_ptr<View> inputAccessoryView() const override { return inputAccessoryView_; }
    void setInputAccessoryView(std::shared_ptr<View> view);
    // Brings changed input views up while the field is first responder.
    void reloadInputViews();

    // --- Editing ---
    std::shared_ptr<TextFieldDelegate> delegate() const { return delegate_.lock(); }
    // Held weakly.
    void setDelegate(const std::shared_ptr<TextFieldDelegate>& delegate) { delegate_ = delegate; }
    bool isEditing() const { return editing_; }
    // The caret or selection in UTF-16 units; setting clamps it to the text.
    TextRange selectedRange() const { return selection_; }
    void setSelectedRange(TextRange range);
    void selectAll();

    // Text-input hooks: where the caret is drawn, the rectangles of a selection, and which edit-menu
    // actions are offered (select and select-all need text; copy and cut a selection; delete a
    // selection; paste is always offered).
    virtual Rect caretRectForPosition(std::size_t index) const;
    virtual std::vector<Rect> selectionRectsForRange(TextRange range) const;
    virtual bool canPerformAction(EditAction action) const;

    // --- Responder ---
    // Enabled fields can; the delegate is asked when it happens.
    bool canBecomeFirstResponder() const override { return isEnabled(); }
    bool becomeFirstResponder() override;
    bool resignFirstResponder() override;
    bool showsKeyboard() const override { return true; }

    bool handleTap(Point p) override;
    Size sizeThatFits(Size size) const override;
    Size intrinsicContentSize() const override { return sizeThatFits({}); }
    void layoutSubviews() override;
    void traitCollectionDidChange(const TraitCollection& previous) override;
    // The text, or the placeholder while the field is empty.
    std::string visibleText() const override;
    const char* className() const override { return "TextField"; }

protected:
    // Runs after every change of the text (in code or by the keyboard), of the placeholder and of the
    // editing state.
    virtual void textDidChangeDisplay() {}

private:
    friend class Host;
    // The keyboard's edits, as a user makes them: each goes through the delegate's should-change call
    // and, when allowed, sends editing-changed. False when the field is not editing, the range does not
    // fit the text, or the delegate refused.
    bool keyboardReplace(TextRange range, const std::string& replacement);
    bool keyboardInsert(const std::string& text);
    bool keyboardDeleteBackward();
    // The return key; true when the delegate let the field handle it.
    bool keyboardReturn();
    // The clear button's tap.
    bool clearTapped();
    void refreshOverlays();

    std::string text_;
    std::optional<AttributedString> placeholder_;
    std::shared_ptr<Label> placeholderLabel_;
    std::shared_ptr<Button> clearButton_;
    TextBorderStyle borderStyle_ = TextBorderStyle::none;
    TextFieldViewMode clearButtonMode_ = TextFieldViewMode::never;
    Font font_ = Font::systemFont(17);
    Color textColor_ = Color::label();
    TextAlignment alignment_ = TextAlignment::natural;
    bool adjustsForCategory_ = false;
    KeyboardType keyboardType_ = KeyboardType::defaultType;
    ReturnKeyType returnKeyType_ = ReturnKeyType::defaultKey;
    KeyboardAppearance keyboardAppearance_ = KeyboardAppearance::defaultAppearance;
    std::shared_ptr<View> inputView_, inputAccessoryView_;
    std::weak_ptr<TextFieldDelegate> delegate_;
    bool editing_ = false;
    TextRange selection_;
};

}  // namespace plat::ui
