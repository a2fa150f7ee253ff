#pragma once
// Table cells of the row-dictionary screens in which the user types or picks a text: a single-line
// field, the list-name field that can keep its keyboard across table reloads, a multi-line text view
// in a bordered box with a Done bar, and a caret-less value field with a small accessory button. The
// screens set texts and install the callbacks in their cell-for-row step; the cells only report what
// was typed and never touch stored data. Callbacks are owned by the cell; screens build them around
// weak references to themselves. Main thread only.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base_screens/kit_table_view.h"
#include "platform/ui/floating_label_text_field.h"
#include "platform/ui/floating_label_text_view.h"
#include "platform/ui/text_field.h"
#include "platform/ui/text_view.h"

namespace plat::ui {
class ImageView;
}  // namespace plat::ui
class KITIncreasedHitTestButton;

using KITTextBlock = std::function<void(const std::string& text)>;
using KITVoidBlock = std::function<void()>;

// The text as it will read once `range` (UTF-16 units) is replaced. A range reaching beyond the text
// is cut at its end and one that splits a surrogate pair is widened to whole characters, so nothing is
// read outside the text.
std::string KITTextByReplacing(const std::string& text, plat::ui::TextRange range, const std::string& replacement);

// A plain text field that refuses to give up the keyboard while the flag is set.
class KITNonResignableTextField : public plat::ui::TextField {
public:
    using plat::ui::TextField::TextField;
    bool disableResignTextFieldResponder = false;
    bool canResignFirstResponder() const override { return !disableResignTextFieldResponder; }
    const char* className() const override { return "KITNonResignableTextField"; }
};

// A floating-label field that draws no caret or selection and offers no copy, select-all or paste:
// its value comes from a picker, not the keyboard.
class KITNoCursorFloatLabeledTextField : public plat::ui::FloatingLabelTextField {
public:
    using plat::ui::FloatingLabelTextField::FloatingLabelTextField;
    plat::ui::Rect caretRectForPosition(std::size_t) const override { return {}; }
    std::vector<plat::ui::Rect> selectionRectsForRange(plat::ui::TextRange) const override { return {}; }
    bool canPerformAction(plat::ui::EditAction action) const override;
    const char* className() const override { return "KITNoCursorFloatLabeledTextField"; }
};

class KITTextInputTableViewCell : public KITTableViewCell, public plat::ui::TextFieldDelegate {
public:
    using KITTableViewCell::KITTableViewCell;
    void init() override;

    std::shared_ptr<plat::ui::FloatingLabelTextField> inputTextField();
    KITVoidBlock textFieldEditStartedBlock;
    // The trimmed text at every end of editing, also unchanged or empty.
    KITTextBlock textFieldEditEndedBlock;
    // The text as it will read after each change, untrimmed.
    KITTextBlock textFieldDidChangeTextBlock;

    // The placeholder in the secondary label colour.
    void setInputTextFieldPlaceholder(const std::string& text);

    void textFieldDidBeginEditing(plat::ui::TextField&) override;
    void textFieldDidEndEditing(plat::ui::TextField& field) override;
    bool textFieldShouldChangeCharacters(plat::ui::TextField& field, plat::ui::TextRange range,
                                         const std::string& replacement) override;
    bool textFieldShouldReturn(plat::ui::TextField& field) override;
    // Default keyboard again and no callbacks; text and placeholder stay for the screen to set.
    void prepareForReuse() override;
    const char* className() const override { return "KITTextInputTableViewCell"; }

protected:
    virtual void setupViews();

private:
    std::shared_ptr<plat::ui::FloatingLabelTextField> inputTextField_;
};

class KITPacklistNameInputTableViewCell : public KITTableViewCell, public plat::ui::TextFieldDelegate {
public:
    using KITTableViewCell::KITTableViewCell;
    void init() override;

    std::shared_ptr<plat::ui::ImageView> infoImageView();
    std::shared_ptr<KITNonResignableTextField> inputTextField();
    // The trimmed name at every end of editing.
    KITTextBlock nameChangedBlock;

    void setInputTextFieldPlaceholder(const std::string& text);

    void textFieldDidEndEditing(plat::ui::TextField& field) override;
    // Resigns (which the field may refuse) and answers true.
    bool textFieldShouldReturn(plat::ui::TextField& field) override;
    const char* className() const override { return "KITPacklistNameInputTableViewCell"; }

protected:
    virtual void setupViews();

private:
    std::shared_ptr<plat::ui::ImageView> infoImageView_;
    std::shared_ptr<KITNonResignableTextField> inputTextField_;
};

class KITTextViewInputTableViewCell : public KITTableViewCell, public plat::ui::TextViewDelegate {
public:
    using KITTableViewCell::KITTableViewCell;
    void init() override;

    std::shared_ptr<plat::ui::FloatingLabelTextView> inputTextView();
    // The bordered, rounded box around the text view.
    std::shared_ptr<plat::ui::View> surroundingView();
    KITVoidBlock textFieldEditStartedBlock;
    KITTextBlock textFieldEditEndedBlock;
    KITTextBlock textFieldDidChangeTextBlock;

    // Placeholder and floating title, the placeholder in the secondary label colour.
    void setPlaceholder(const std::string& text);

    void textViewDidBeginEditing(plat::ui::TextView&) override;
    void textViewDidEndEditing(plat::ui::TextView& view) override;
    bool textViewShouldChangeText(plat::ui::TextView& view, plat::ui::TextRange range,
                                  const std::string& replacement) override;
    // No callbacks; text, placeholder and keyboard settings stay.
    void prepareForReuse() override;
    const char* className() const override { return "KITTextViewInputTableViewCell"; }

protected:
    virtual void setupViews();

private:
    std::shared_ptr<plat::ui::FloatingLabelTextView> inputTextView_;
    std::shared_ptr<plat::ui::View> surroundingView_;
};

class KITDoubleLabelTableViewCell : public KITTableViewCell {
public:
    using KITTableViewCell::KITTableViewCell;
    void init() override;

    // The screen gives it a picker as input view and a keyboard toolbar.
    std::shared_ptr<KITNoCursorFloatLabeledTextField> inputTextField();
    std::shared_ptr<KITIncreasedHitTestButton> accessoryButton();

    // The value; none empties the field.
    const std::optional<std::string>& bigLabelText() const { return bigLabelText_; }
    void setBigLabelText(std::optional<std::string> text);
    // The title: the field's placeholder and so its floating title; none removes both.
    const std::optional<std::string>& smallLabelText() const { return smallLabelText_; }
    void setSmallLabelText(std::optional<std::string> text);
    KITVoidBlock accessoryButtonTappedBlock;

    void onAccessoryButtonTapped(plat::ui::Control& sender);
    // Ends editing of the value field (the action of the screen's Done item).
    void onDoneButton();
    const char* className() const override { return "KITDoubleLabelTableViewCell"; }

protected:
    virtual void setupViews();
    void applySmallLabelText();

private:
    std::shared_ptr<KITNoCursorFloatLabeledTextField> inputTextField_;
    std::shared_ptr<KITIncreasedHitTestButton> accessoryButton_;
    std::optional<std::string> bigLabelText_, smallLabelText_;
};

// Registers the cells above in the shared cell registry under their plain class names.
void KITRegisterTextInputCellClasses();
