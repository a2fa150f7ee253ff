#pragma once
// The two item rows of the pack screen. KITEntryTableViewCell (pack mode and the inventory list): a
// progress circle or a select button at the left, the item's name and notes, its weight and photo,
// and a name field for renaming in place. KITPlanEntryTableViewCell (plan mode): the same without
// the select button and the name field, with an amount field over the circle that a long press opens.
// Both are passive: the row configurators (entry_row_configurators.h) fill them and set their blocks.
// Main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base_screens/kit_table_view.h"
#include "base_screens/small_views.h"
#include "model/entry.h"
#include "platform/ui/gesture_recognizer.h"
#include "platform/ui/label.h"
#include "platform/ui/layout.h"
#include "platform/ui/stack_view.h"
#include "platform/ui/text_field.h"

// What the plan row's amount field reports for an emptied field, and for text that is no usable
// number.
inline constexpr std::int64_t kAmountNotFound = -1;
inline constexpr std::int64_t kAmountNotANumber = -2;

// The amount field's reading: blank space dropped from both ends, the rest a decimal integer of digits
// alone. Blank text: kAmountNotFound; anything else (a sign, a unit, a decimal part, letters) or a
// number beyond the integer range: kAmountNotANumber.
std::int64_t parseAmountText(const std::string& text);

class KITEntryTableViewCell : public KITTableViewCell,
                              public plat::ui::TextFieldDelegate,
                              public plat::ui::GestureRecognizerDelegate {
public:
    using KITTableViewCell::KITTableViewCell;
    void init() override;

    std::shared_ptr<KITIncreasedHitTestButton> multiSelectButton();
    std::shared_ptr<KITCircularProgressView> checkmarkView();
    std::shared_ptr<plat::ui::Label> entryLabel();
    std::shared_ptr<plat::ui::Label> notesLabel();
    std::shared_ptr<plat::ui::Button> imageButton();
    std::shared_ptr<plat::ui::Label> weightLabel();
    std::shared_ptr<plat::ui::TextField> entryTextField();
    std::shared_ptr<plat::ui::StackView> labelStackView();

    bool tapEnabled() const { return tapEnabled_; }
    // Re-attaches the circle's tap recogniser when true.
    void setTapEnabled(bool enabled);
    const EntryPtr& entry() const { return entry_; }
    // Shows the item's display name and notes (none clears both).
    void setEntry(EntryPtr entry);

    std::function<void()> checkmarkTappedBlock;
    std::function<void()> multiSelectButtonTappedBlock;
    // Receives the trimmed name; renaming in place is possible only while it is set.
    std::function<void(const std::string&)> entryNameChangedBlock;
    std::function<void()> imageButtonTappedBlock;

    std::shared_ptr<plat::ui::LayoutConstraint> entryLabelLeftEdgeConstraint, weightLabelLeadingConstraint,
        weightLabelTrailingConstraint, imageWidthConstraint;
    std::shared_ptr<plat::ui::PanGestureRecognizer> panGestureRecognizer;
    std::shared_ptr<plat::ui::TapGestureRecognizer> tapGestureRecognizer;
    std::optional<plat::ui::Color> checkmarkValueLabelColor;
    // Swipe buttons parked while the name field is open.
    std::optional<std::vector<std::shared_ptr<plat::ui::SwipeButton>>> lastLeftButtons, lastRightButtons;

    void setCheckmarkViewHidden(bool hidden);
    void setCheckmarkValueLabelTextColor(const plat::ui::Color& color);
    // Opens the name field in place of the labels (only with a rename block); the row cannot be swiped
    // meanwhile.
    void showEntryNameTextField();
    void hideEntryNameTextField();

    void onCheckmarkTap();
    void onDoneButton();

    void prepareForReuse() override;
    void setHighlighted(bool highlighted, bool animated = false) override;
    void setSelected(bool selected, bool animated = false) override;
    void updateConstraints() override;
    bool textFieldShouldReturn(plat::ui::TextField& field) override;
    void textFieldDidEndEditing(plat::ui::TextField& field) override;
    bool gestureRecognizerShouldBegin(plat::ui::GestureRecognizer& recognizer) override;
    bool gestureRecognizerShouldRecognizeSimultaneously(plat::ui::GestureRecognizer&,
                                                        plat::ui::GestureRecognizer&) override {
        return true;
    }
    const char* className() const override { return "KITEntryTableViewCell"; }

private:
    void setupViews();
    void setupPanGestureRecognizer();
    void applyHighlightColor();

    std::shared_ptr<KITIncreasedHitTestButton> multiSelectButton_;
    std::shared_ptr<KITCircularProgressView> checkmarkView_;
    std::shared_ptr<plat::ui::Label> entryLabel_, notesLabel_, weightLabel_;
    std::shared_ptr<plat::ui::Button> imageButton_;
    std::shared_ptr<plat::ui::TextField> entryTextField_;
    std::shared_ptr<plat::ui::StackView> labelStackView_;
    bool tapEnabled_ = false;
    EntryPtr entry_;
};

class KITPlanEntryTableViewCell : public KITTableViewCell,
                                  public plat::ui::TextFieldDelegate,
                                  public plat::ui::GestureRecognizerDelegate {
public:
    using KITTableViewCell::KITTableViewCell;
    void init() override;

    std::shared_ptr<KITCircularProgressView> checkmarkView();
    std::shared_ptr<plat::ui::TextField> amountEditTextField();
    std::shared_ptr<plat::ui::Label> entryLabel();
    std::shared_ptr<plat::ui::Label> notesLabel();
    std::shared_ptr<plat::ui::Button> imageButton();
    std::shared_ptr<plat::ui::Label> weightLabel();
    std::shared_ptr<plat::ui::StackView> labelStackView();

    bool tapEnabled() const { return tapEnabled_; }
    void setTapEnabled(bool enabled);

    std::function<void()> checkmarkTappedBlock;
    // Runs once the amount field has opened.
    std::function<void()> longPressBlock;
    // The amount typed, or kAmountNotFound.
    std::function<void(std::int64_t)> amountChangedBlock;
    std::function<void()> imageButtonTappedBlock;

    std::shared_ptr<plat::ui::LayoutConstraint> weightLabelLeadingConstraint, weightLabelTrailingConstraint,
        imageWidthConstraint;
    std::shared_ptr<plat::ui::PanGestureRecognizer> panGestureRecognizer;
    std::shared_ptr<plat::ui::TapGestureRecognizer> tapGestureRecognizer;
    std::shared_ptr<plat::ui::LongPressGestureRecognizer> longPressRecognizer;

    void beginAmountEditing();
    void endAmountEditing();
    bool isEditingAmount() const;
    void onCheckmarkTap();

    void prepareForReuse() override;
    void updateConstraints() override;
    bool textFieldShouldReturn(plat::ui::TextField& field) override;
    void textFieldDidEndEditing(plat::ui::TextField& field) override;
    bool gestureRecognizerShouldBegin(plat::ui::GestureRecognizer& recognizer) override;
    bool gestureRecognizerShouldRecognizeSimultaneously(plat::ui::GestureRecognizer&,
                                                        plat::ui::GestureRecognizer&) override {
        return true;
    }
    const char* className() const override { return "KITPlanEntryTableViewCell"; }

private:
    void setupViews();
    void setupPanGestureRecognizer();

    std::shared_ptr<KITCircularProgressView> checkmarkView_;
    std::shared_ptr<plat::ui::TextField> amountEditTextField_;
    std::shared_ptr<plat::ui::Label> entryLabel_, notesLabel_, weightLabel_;
    std::shared_ptr<plat::ui::Button> imageButton_;
    std::shared_ptr<plat::ui::StackView> labelStackView_;
    bool tapEnabled_ = false;
};

// Registers both classes under their names, so rows naming them get them.
void KITRegisterPackCellClasses();
