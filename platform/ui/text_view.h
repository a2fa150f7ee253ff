#pragma once
// A multi-line text view: editable (keyboard edits through the delegate's should-change call, return
// inserts a line break) or read-only with links a user can tap. Text set in code calls no delegate.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/text.h"
#include "platform/ui/text_input.h"
#include "platform/ui/url.h"
#include "platform/ui/view.h"

namespace plat::ui {

class Host;
class TextView;

// Every member is optional.
class TextViewDelegate {
public:
    virtual ~TextViewDelegate() = default;
    virtual bool textViewShouldBeginEditing(TextView&) { return true; }
    virtual void textViewDidBeginEditing(TextView&) {}
    // `range` counts UTF-16 units of the current text; false keeps the text as it is.
    virtual bool textViewShouldChangeText(TextView&, TextRange range, const std::string& replacement) { return true; }
    virtual void textViewDidChange(TextView&) {}
    virtual void textViewDidEndEditing(TextView&) {}
    // A tapped link; true lets the application open it.
    virtual bool textViewShouldInteractWithUrl(TextView&, const Url& url, TextRange range) { return true; }
};

using DataDetectorTypes = unsigned;
namespace data_detector {
constexpr DataDetectorTypes none = 0;
// Web addresses ("https://...", "www....") and mail addresses ("mailto:...") in the plain text.
constexpr DataDetectorTypes link = 1u << 0;
}  // namespace data_detector

class TextView : public View, public InputViewOwner {
public:
    TextView();
    explicit TextView(const Rect& frame);
    ~TextView() override;

    // --- Content ---
    std::string text() const { return text_.string(); }
    bool hasText() const { return !text_.empty(); }
    // Both put the caret at the end; neither calls the delegate.
    void setText(std::string text);
    const AttributedString& attributedText() const { return text_; }
    void setAttributedText(AttributedString text);
    const Font& font() const { return font_; }
    void setFont(const Font& font);
    const Color& textColor() const { return textColor_; }
    void setTextColor(const Color& color) { textColor_ = color; }
    TextAlignment textAlignment() const { return alignment_; }
    void setTextAlignment(TextAlignment alignment) { alignment_ = alignment; }
    void setAdjustsFontForContentSizeCategory(bool on) { adjustsForCategory_ = on; }
    EdgeInsets textContainerInset() const { return inset_; }
    void setTextContainerInset(const EdgeInsets& inset);

    bool isEditable() const { return editable_; }
    // Ends editing when it is switched off.
    void setEditable(bool editable);
    void setDataDetectorTypes(DataDetectorTypes types) { detectors_ = types; }

    // A link in the text: a link attribute, or (with link detection on a text view that is not editable)
    // a web or mail address found in the plain text.
    struct Link {
        TextRange range;
        std::string text;
        Url url;
    };
    std::vector<Link> links() const;

    // --- Keyboard ---
    KeyboardType keyboardType() const { return keyboardType_; }
    void setKeyboardType(KeyboardType type) { keyboardType_ = type; }
    std::shared_ptr<View> inputView() const override { return inputView_; }
    void setInputView(std::shared_ptr<View> view);
    std::shared_ptr<View> inputAccessoryView() const override { return inputAccessoryView_; }
    void setInputAccessoryView(std::shared_ptr<View> view);
    void reloadInputViews();

    // --- Editing ---
    std::shared_ptr<TextViewDelegate> delegate() const { return delegate_.lock(); }
    // Held weakly.
    void setDelegate(const std::shared_ptr<TextViewDelegate>& delegate) { delegate_ = delegate; }
    bool isEditing() const { return editing_; }
    TextRange selectedRange() const { return selection_; }
    void setSelectedRange(TextRange range);
    void selectAll();

    // --- Responder ---
    bool canBecomeFirstResponder() const override { return editable_; }
    bool becomeFirstResponder() override;
    bool resignFirstResponder() override;
    bool showsKeyboard() const override { return editable_; }

    bool handleTap(Point p) override;
    Size sizeThatFits(Size size) const override;
    void traitCollectionDidChange(const TraitCollection& previous) override;
    std::string visibleText() const override { return text(); }
    const char* className() const override { return "TextView"; }

protected:
    bool defaultIsAccessibilityElement() const override { return true; }
    // Runs after every change of the text and of the editing state.
    virtual void textDidChangeDisplay() {}

private:
    friend class Host;
    bool keyboardReplace(TextRange range, const std::string& replacement);
    bool keyboardInsert(const std::string& text);
    bool keyboardDeleteBackward();
    // A user's tap on a link: the delegate decides; the application opens the address.
    bool tapLink(const Link& link);

    AttributedString text_;
    Font font_ = Font::systemFont(12);
    Color textColor_ = Color::label();
    TextAlignment alignment_ = TextAlignment::natural;
    bool adjustsForCategory_ = false;
    EdgeInsets inset_{8, 0, 8, 0};
    bool editable_ = true;
    DataDetectorTypes detectors_ = data_detector::none;
    KeyboardType keyboardType_ = KeyboardType::defaultType;
    KeyboardAppearance keyboardAppearance_ = KeyboardAppearance::defaultAppearance;
    std::shared_ptr<View> inputView_, inputAccessoryView_;
    std::weak_ptr<TextViewDelegate> delegate_;
    bool editing_ = false;
    TextRange selection_;
};

}  // namespace plat::ui
