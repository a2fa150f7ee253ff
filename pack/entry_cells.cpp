// The item rows of the pack screen: their views and layout, taps, the name field of the inventory
// rows and the amount field of the plan rows.
#include "pack/entry_cells.h"

#include <algorithm>
#include <charconv>
#include <utility>

#include "base_screens/base_table_view_cell.h"
#include "foundation/localization.h"
#include "foundation/settings_manager.h"
#include "foundation/ui/kit_utils.h"
#include "pack/category_header_cell.h"
#include "platform/runtime/invariant.h"
#include "platform/runtime/log.h"
#include "platform/runtime/main_queue.h"
#include "platform/text/text.h"
#include "platform/ui/bar_items.h"
#include "platform/ui/bars.h"
#include "platform/ui/cell_registry.h"
#include "platform/ui/font.h"
#include "platform/ui/image.h"
#include "platform/ui/image_view.h"

using plat::ui::Color;
using plat::ui::LayoutConstraint;

namespace {

// Compares against the ASCII range directly, so the result doesn't depend on the locale and bytes
// of a multi-byte character, which may be negative as char, are simply refused.
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Gives the cell's own shared pointer in its concrete type, for weak captures and delegates. The
// cell must already be owned by a shared pointer, which is why the views are built from init() and
// the lazy getters and not from a constructor.
template <class Cell>
std::shared_ptr<Cell> selfAs(Cell& cell) {
    return std::static_pointer_cast<Cell>(cell.shared_from_this());
}

std::shared_ptr<KITCircularProgressView> makeCircle() {
    auto circle = plat::ui::make<KITCircularProgressView>();
    circle->setTranslatesAutoresizingMaskIntoConstraints(false);
    circle->setBorderWidth(1);
    circle->setLineWidth(2);
    auto value = circle->valueLabel();
    // The number starts at 17 points and may shrink to half of that, 8.5, so that longer amounts
    // still fit inside the 33-point circle.
    value->setFont(plat::ui::Font::systemFont(17));
    value->setAdjustsFontSizeToFitWidth(true);
    value->setMinimumScaleFactor(0.5);
    return circle;
}

std::shared_ptr<plat::ui::Label> makeLabel(plat::ui::TextStyle style, const Color& color) {
    auto label = plat::ui::make<plat::ui::Label>();
    label->setTextColor(color);
    // Zero means no line limit: long names and notes wrap and make the row taller instead of being
    // cut off.
    label->setNumberOfLines(0);
    label->setFont(plat::ui::Font::preferredFont(style));
    return label;
}

// The photo button of either row; it holds its cell weakly and calls the cell's tap block.
template <class Cell>
std::shared_ptr<plat::ui::Button> makeImageButton(Cell& cell) {
    auto button = plat::ui::make<plat::ui::Button>(plat::ui::ButtonType::custom);
    button->setTranslatesAutoresizingMaskIntoConstraints(false);
    button->imageView()->setContentMode(plat::ui::ContentMode::scaleAspectFit);
    std::weak_ptr<Cell> weak = selfAs(cell);
    // The lambda holds the cell strongly only while the tap runs. It calls a copy of the block, so
    // a block that replaces or clears imageButtonTappedBlock doesn't destroy the function being
    // executed.
    button->addAction(
        [weak](plat::ui::Control&) {
            if (auto me = weak.lock())
                if (auto block = me->imageButtonTappedBlock) block();
        },
        plat::ui::control_event::touchUpInside, "onImageButtonTapped:");
    return button;
}

std::shared_ptr<plat::ui::Label> makeWeightLabel() {
    auto label = makeLabel(plat::ui::TextStyle::subheadline, Color::secondaryLabel());
    label->setTranslatesAutoresizingMaskIntoConstraints(false);
    label->setTextAlignment(plat::ui::TextAlignment::right);
    // One above the defaults: the weight keeps its width, the names take the rest.
    label->setCompressionResistancePriority(751, plat::ui::LayoutAxis::horizontal);
    label->setContentHuggingPriority(251, plat::ui::LayoutAxis::horizontal);
    return label;
}

std::shared_ptr<plat::ui::StackView> makeLabelStack(const std::shared_ptr<plat::ui::Label>& name,
                                                    const std::shared_ptr<plat::ui::Label>& notes) {
    auto stack = plat::ui::make<plat::ui::StackView>();
    stack->setTranslatesAutoresizingMaskIntoConstraints(false);
    stack->setAxis(plat::ui::LayoutAxis::vertical);
    stack->setDistribution(plat::ui::StackViewDistribution::fill);
    stack->setAlignment(plat::ui::StackViewAlignment::fill);
    stack->setSpacing(2);
    stack->addArrangedSubview(name);
    stack->addArrangedSubview(notes);
    // At priority 1000 the notes keep exactly their natural height. When the stack is stretched to
    // its minimum height, the name label above takes the spare space.
    notes->setContentHuggingPriority(1000, plat::ui::LayoutAxis::vertical);
    notes->setCompressionResistancePriority(1000, plat::ui::LayoutAxis::vertical);
    return stack;
}

// Shared by both rows: photo at the right, weight between the labels and the photo, the label stack
// at least 38 high. Returns the leading and trailing gaps of the weight and the photo's width.
struct RightSideConstraints {
    std::shared_ptr<LayoutConstraint> weightLeading, weightTrailing, imageWidth;
};

// The stack must already be a subview of the content view, since the constraints made here tie it
// to its siblings; both setupViews add it first. The photo button and the weight label are added
// here.
RightSideConstraints layoutRightSide(plat::ui::View& content, const std::shared_ptr<plat::ui::StackView>& stack,
                                     const std::shared_ptr<plat::ui::Button>& image,
                                     const std::shared_ptr<plat::ui::Label>& weight) {
    content.addSubview(image);
    content.addSubview(weight);
    auto minHeight = stack->heightAnchor().greaterOrEqualToConstant(38);
    // Just below required, so a row height imposed from outside can win without a constraint
    // conflict. With the gaps of 5 above and below, the minimum of 38 asks for a row of 48.
    minHeight->setPriority(999);
    RightSideConstraints out;
    out.imageWidth = image->widthAnchor().equalToConstant(40);
    out.weightTrailing = weight->rightAnchor().equalTo(image->leftAnchor(), -5);
    out.weightLeading = weight->leftAnchor().equalTo(stack->rightAnchor(), 5);
    // The bottom and right edges are written from the content's side, so their gaps are positive
    // numbers. The weight's trailing gap runs the other way, from the weight to the photo, and is
    // therefore negative.
    LayoutConstraint::activate(
        {stack->topAnchor().equalTo(content.topAnchor(), 5), content.bottomAnchor().equalTo(stack->bottomAnchor(), 5),
         minHeight, image->centerYAnchor().equalTo(content.centerYAnchor()),
         content.rightAnchor().equalTo(image->rightAnchor(), 5), image->heightAnchor().equalToConstant(40),
         out.imageWidth, weight->topAnchor().equalTo(stack->topAnchor()),
         weight->bottomAnchor().equalTo(stack->bottomAnchor()), out.weightTrailing, out.weightLeading});
    return out;
}

// Places a 33 by 33 view 5 from the left edge, so it ends at 38, which leaves 7 before labels that
// start at 45. The inventory row uses it for the select button as well, putting button and circle
// on the same spot.
void layoutCircle(plat::ui::View& content, const std::shared_ptr<plat::ui::View>& circle) {
    LayoutConstraint::activate({circle->leftAnchor().equalTo(content.leftAnchor(), 5),
                                circle->widthAnchor().equalToConstant(33), circle->heightAnchor().equalToConstant(33),
                                circle->centerYAnchor().equalTo(content.centerYAnchor())});
}

// Steps 2 to 4 of both rows' constraint update: the weight gap, the photo column and the notes.
void updateRightSideAndNotes(const std::shared_ptr<plat::ui::Label>& weight,
                             const std::shared_ptr<plat::ui::Button>& image,
                             const std::shared_ptr<plat::ui::StackView>& stack,
                             const std::shared_ptr<plat::ui::Label>& notes, LayoutConstraint* weightLeading,
                             LayoutConstraint* weightTrailing, LayoutConstraint* imageWidth) {
    // Empty parts give their space back to the names. In a content view 320 wide, a photo spans
    // 275 to 315 and the weight ends at 270; without a photo the button is 0 wide at 315 and the
    // weight ends there too. With no weight text, the gap between labels and weight closes as
    // well.
    if (weightLeading) weightLeading->setConstant(weight->text().empty() ? 0 : 5);
    const bool photo = image->image(plat::ui::control_state::normal) != nullptr;
    if (weightTrailing) weightTrailing->setConstant(photo ? -5 : 0);
    if (imageWidth) imageWidth->setConstant(photo ? 40 : 0);
    const auto& arranged = stack->arrangedSubviews();
    const bool inStack = std::find(arranged.begin(), arranged.end(), notes) != arranged.end();
    // Empty notes leave the stack altogether, so that neither their line nor the stack's spacing
    // of 2 remains.
    if (!notes->text().empty()) {
        // Index 1 puts the notes below the name; the minimum keeps the index valid if the stack is
        // empty.
        if (!inStack) stack->insertArrangedSubview(notes, std::min<std::size_t>(1, arranged.size()));
    } else if (inStack || notes->superview()) {
        // The notes are taken out of both the arranged list and the view tree. The condition above
        // also catches a label that has left the list but still has a superview.
        stack->removeArrangedSubview(notes);
        notes->removeFromSuperview();
    }
}

}  // namespace

// Trims, then checks for digits before converting, because from_chars by itself would accept a
// leading minus and stop quietly at the first other character. So " 12 " gives 12 and "007" gives
// 7, while "12kg" and "-1" give kAmountNotANumber; typed text can therefore never pass for one of
// the negative markers.
std::int64_t parseAmountText(const std::string& text) {
    KIT_ASSERT_MAIN_THREAD();
    const std::string number = plat::text::trimWhitespaceAndNewlines(text);
    if (number.empty()) return kAmountNotFound;
    if (!std::all_of(number.begin(), number.end(), isDigit)) return kAmountNotANumber;
    std::int64_t value = 0;
    const char* first = number.data();
    const char* last = first + number.size();
    auto [ptr, ec] = std::from_chars(first, last, value);
    // The digits are already checked, so what fails here is overflow: 9223372036854775808 is one
    // too many for 64 bits. from_chars then leaves value at 0, which must not be reported as an
    // amount.
    if (ec != std::errc{} || ptr != last) return kAmountNotANumber;
    return value;
}

// --- KITEntryTableViewCell ---

void KITEntryTableViewCell::init() {
    KIT_ASSERT_MAIN_THREAD();
    // The base is set up first; setupViews then adds to its content view and asks it for the swipe
    // recogniser.
    KITTableViewCell::init();
    setupViews();
}

// Built on the first call and kept, like the other views of the row, so callers may use the
// getters in any order. It starts hidden because it shares its place with the progress circle.
std::shared_ptr<KITIncreasedHitTestButton> KITEntryTableViewCell::multiSelectButton() {
    KIT_ASSERT_MAIN_THREAD();
    if (multiSelectButton_) return multiSelectButton_;
    auto button = plat::ui::make<KITIncreasedHitTestButton>(plat::ui::ButtonType::system);
    button->setTranslatesAutoresizingMaskIntoConstraints(false);
    button->setAccessibilityLabel(localizedString("TXT_SELECT_ITEM"));
    std::weak_ptr<KITEntryTableViewCell> weak = selfAs(*this);
    // The cell owns the button and the button owns this action, so a strong capture would keep
    // both alive for good.
    button->addAction(
        [weak](plat::ui::Control&) {
            if (auto me = weak.lock())
                if (auto block = me->multiSelectButtonTappedBlock) block();
        },
        plat::ui::control_event::touchUpInside, "onMultiSelectButtonTapped:");
    button->layer().borderColor = baseTableSchemeColor("main");
    button->layer().borderWidth = 1;
    button->layer().cornerRadius = 5;
    button->setHidden(true);
    multiSelectButton_ = button;
    return button;
}

std::shared_ptr<KITCircularProgressView> KITEntryTableViewCell::checkmarkView() {
    KIT_ASSERT_MAIN_THREAD();
    if (!checkmarkView_) checkmarkView_ = makeCircle();
    return checkmarkView_;
}

std::shared_ptr<plat::ui::Label> KITEntryTableViewCell::entryLabel() {
    KIT_ASSERT_MAIN_THREAD();
    if (!entryLabel_) entryLabel_ = makeLabel(plat::ui::TextStyle::body, Color::label());
    return entryLabel_;
}

std::shared_ptr<plat::ui::Label> KITEntryTableViewCell::notesLabel() {
    KIT_ASSERT_MAIN_THREAD();
    if (!notesLabel_) notesLabel_ = makeLabel(plat::ui::TextStyle::caption1, Color::secondaryLabel());
    return notesLabel_;
}

std::shared_ptr<plat::ui::Button> KITEntryTableViewCell::imageButton() {
    KIT_ASSERT_MAIN_THREAD();
    if (imageButton_) return imageButton_;
    imageButton_ = makeImageButton(*this);
    return imageButton_;
}

std::shared_ptr<plat::ui::Label> KITEntryTableViewCell::weightLabel() {
    KIT_ASSERT_MAIN_THREAD();
    if (!weightLabel_) weightLabel_ = makeWeightLabel();
    return weightLabel_;
}

std::shared_ptr<plat::ui::TextField> KITEntryTableViewCell::entryTextField() {
    KIT_ASSERT_MAIN_THREAD();
    if (entryTextField_) return entryTextField_;
    auto field = plat::ui::make<plat::ui::TextField>();
    field->setTranslatesAutoresizingMaskIntoConstraints(false);
    // The cell is the field's delegate, so Return arrives in textFieldShouldReturn and the end of
    // an edit in textFieldDidEndEditing.
    field->setDelegate(std::static_pointer_cast<plat::ui::TextFieldDelegate>(selfAs(*this)));
    field->setBorderStyle(plat::ui::TextBorderStyle::roundedRect);
    field->setClearButtonMode(plat::ui::TextFieldViewMode::always);
    field->setBackgroundColor(Color::clear());
    field->setFont(plat::ui::Font::preferredFont(plat::ui::TextStyle::subheadline));
    field->setHidden(true);
    // The Done item holds the cell weakly: a toolbar the text system keeps must not keep the row.
    std::weak_ptr<KITEntryTableViewCell> weak = selfAs(*this);
    auto done =
        plat::ui::BarButtonItem::withSystemItem(plat::ui::BarButtonSystemItem::done, [weak](plat::ui::BarButtonItem&) {
            if (auto me = weak.lock()) me->onDoneButton();
        });
    // The flexible space comes first and pushes Done to the far end of the toolbar.
    field->setInputAccessoryView(KITUtils::makeKeyboardToolbar(
        std::vector<std::shared_ptr<plat::ui::BarButtonItem>>{plat::ui::BarButtonItem::flexibleSpace(), done}));
    entryTextField_ = field;
    return field;
}

std::shared_ptr<plat::ui::StackView> KITEntryTableViewCell::labelStackView() {
    KIT_ASSERT_MAIN_THREAD();
    if (!labelStackView_) labelStackView_ = makeLabelStack(entryLabel(), notesLabel());
    return labelStackView_;
}

// Builds the view tree once, from init(). The circle is added after the select button and so lies
// over it; the stack goes in before layoutRightSide, which needs it there. The constraints that
// depend on the row's content are kept in members for updateConstraints to adjust.
void KITEntryTableViewCell::setupViews() {
    auto content = contentView();
    auto select = multiSelectButton();
    auto circle = checkmarkView();
    content->addSubview(select);
    content->addSubview(circle);
    layoutCircle(*content, select);
    layoutCircle(*content, circle);
    std::weak_ptr<KITEntryTableViewCell> weak = selfAs(*this);
    // setTapEnabled and setCheckmarkViewHidden detach and re-attach this same recogniser, so it
    // has to exist before either is called.
    tapGestureRecognizer = std::make_shared<plat::ui::TapGestureRecognizer>();
    tapGestureRecognizer->addAction(
        [weak](plat::ui::GestureRecognizer&) {
            if (auto me = weak.lock()) me->onCheckmarkTap();
        },
        "onCheckmarkTap:");
    // Attached from the start, but tapEnabled_ begins as false, so onCheckmarkTap ignores taps
    // until setTapEnabled(true).
    circle->addGestureRecognizer(tapGestureRecognizer);

    auto stack = labelStackView();
    content->addSubview(stack);
    entryLabelLeftEdgeConstraint = stack->leftAnchor().equalTo(content->leftAnchor(), 45);
    LayoutConstraint::activate({entryLabelLeftEdgeConstraint});
    auto right = layoutRightSide(*content, stack, imageButton(), weightLabel());
    weightLabelLeadingConstraint = right.weightLeading;
    weightLabelTrailingConstraint = right.weightTrailing;
    imageWidthConstraint = right.imageWidth;

    auto field = entryTextField();
    content->addSubview(field);
    // The name field covers the label stack: with the stack at 45 it starts at 43, and it keeps 3
    // from the top and bottom where the stack keeps 5. Only one of the two is meant to show at a
    // time; showEntryNameTextField and hideEntryNameTextField switch between them.
    LayoutConstraint::activate({field->leftAnchor().equalTo(stack->leftAnchor(), -2),
                                field->rightAnchor().equalTo(stack->rightAnchor(), -2),
                                field->topAnchor().equalTo(content->topAnchor(), 3),
                                content->bottomAnchor().equalTo(field->bottomAnchor(), 3)});
    setupPanGestureRecognizer();
}

void KITEntryTableViewCell::setupPanGestureRecognizer() {
    // A pan of its own that waits for the swipe, so a horizontal drag on the row is never taken for a
    // scroll of the table.
    panGestureRecognizer = std::make_shared<plat::ui::PanGestureRecognizer>();
    // The action is empty on purpose: the recogniser matters only through its relation to the
    // others.
    panGestureRecognizer->addAction([](plat::ui::GestureRecognizer&) {}, "onPan:");
    // As delegate the cell lets its recognisers work alongside others, since
    // gestureRecognizerShouldRecognizeSimultaneously returns true.
    panGestureRecognizer->setDelegate(std::static_pointer_cast<plat::ui::GestureRecognizerDelegate>(selfAs(*this)));
    if (auto swipe = swipeGestureRecognizer()) panGestureRecognizer->requireToFail(swipe);
    addGestureRecognizer(panGestureRecognizer);
}

void KITEntryTableViewCell::setTapEnabled(bool enabled) {
    KIT_ASSERT_MAIN_THREAD();
    tapEnabled_ = enabled;
    auto circle = checkmarkView();
    // Removing first makes repeated calls harmless: after true the recogniser is attached once,
    // after false not at all.
    circle->removeGestureRecognizer(tapGestureRecognizer);
    if (enabled) {
        circle->addGestureRecognizer(tapGestureRecognizer);
        tapGestureRecognizer->setEnabled(true);
    }
}

// Fills in the two texts only. Whether the notes label sits in the stack is decided by the next
// updateConstraints, and the weight and photo are set separately through their getters.
void KITEntryTableViewCell::setEntry(EntryPtr entry) {
    KIT_ASSERT_MAIN_THREAD();
    entry_ = std::move(entry);
    if (entry_) {
        entryLabel()->setText(entry_->localizedName());
        notesLabel()->setText(entry_->notes());
    } else {
        entryLabel()->setText(std::nullopt);
        notesLabel()->setText(std::nullopt);
    }
}

// Circle and select button share one spot, so hiding the circle also sends it to the back, and
// showing it brings it in front of the button. The matching label inset is worked out in
// updateConstraints.
void KITEntryTableViewCell::setCheckmarkViewHidden(bool hidden) {
    KIT_ASSERT_MAIN_THREAD();
    auto circle = checkmarkView();
    circle->setHidden(hidden);
    const auto& recognizers = circle->gestureRecognizers();
    if (hidden) {
        circle->removeGestureRecognizer(tapGestureRecognizer);
        contentView()->sendSubviewToBack(circle);
    } else {
        contentView()->bringSubviewToFront(circle);
        // setTapEnabled may have attached the recogniser already, so it is added only if absent.
        // Attaching it doesn't turn taps on: tapEnabled_ still decides.
        if (std::find(recognizers.begin(), recognizers.end(), tapGestureRecognizer) == recognizers.end())
            circle->addGestureRecognizer(tapGestureRecognizer);
    }
}

void KITEntryTableViewCell::setCheckmarkValueLabelTextColor(const Color& color) {
    KIT_ASSERT_MAIN_THREAD();
    checkmarkView()->setValueLabelTextColor(color);
    // Remembered so that applyHighlightColor can bring this colour back when the highlight or
    // selection ends.
    checkmarkValueLabelColor = color;
}

void KITEntryTableViewCell::showEntryNameTextField() {
    KIT_ASSERT_MAIN_THREAD();
    // Without a block there is nobody to receive the new name, so the row stays as it is.
    if (!entryNameChangedBlock) return;
    labelStackView()->setHidden(true);
    auto field = entryTextField();
    field->setHidden(false);
    // The item's own name comes first, then whatever the label shows, then an empty field.
    std::optional<std::string> name = entry_ ? entry_->localizedName() : std::nullopt;
    if (!name) name = entryLabel()->text();
    field->setText(name.value_or(""));
    field->becomeFirstResponder();
    // The swipe buttons are saved before they are cleared; textFieldDidEndEditing puts them back.
    lastLeftButtons = leftButtons();
    lastRightButtons = rightButtons();
    setLeftButtons({});
    setRightButtons({});
}

// Only swaps the views back. Ending the edit, restoring the swipe buttons and reporting the name
// belong to textFieldDidEndEditing.
void KITEntryTableViewCell::hideEntryNameTextField() {
    KIT_ASSERT_MAIN_THREAD();
    labelStackView()->setHidden(false);
    entryTextField()->setHidden(true);
}

void KITEntryTableViewCell::onCheckmarkTap() {
    KIT_ASSERT_MAIN_THREAD();
    // Needed even though setTapEnabled(false) detaches the recogniser, because
    // setCheckmarkViewHidden(false) can attach it again.
    if (!tapEnabled_) return;
    if (auto block = checkmarkTappedBlock) block();
}

void KITEntryTableViewCell::onDoneButton() {
    KIT_ASSERT_MAIN_THREAD();
    // Giving up focus is the whole job: it leads to textFieldDidEndEditing, which reports the
    // name. The Return key takes the same path.
    entryTextField()->resignFirstResponder();
}

bool KITEntryTableViewCell::textFieldShouldReturn(plat::ui::TextField& field) {
    KIT_ASSERT_MAIN_THREAD();
    field.resignFirstResponder();
    return true;
}

void KITEntryTableViewCell::textFieldDidEndEditing(plat::ui::TextField& field) {
    KIT_ASSERT_MAIN_THREAD();
    // Restored before the block runs: if the block configures the row with new swipe buttons, a
    // later restore would overwrite them. If nothing was parked, both sides become empty.
    setLeftButtons(lastLeftButtons.value_or(std::vector<std::shared_ptr<plat::ui::SwipeButton>>{}));
    setRightButtons(lastRightButtons.value_or(std::vector<std::shared_ptr<plat::ui::SwipeButton>>{}));
    lastLeftButtons.reset();
    lastRightButtons.reset();
    // A name of blanks alone arrives at the block as an empty string; it is not filtered out here.
    const std::string name = plat::text::trimWhitespaceAndNewlines(field.text());
    // A copy: the block may configure this row again and replace itself.
    if (auto block = entryNameChangedBlock) block(name);
}

void KITEntryTableViewCell::prepareForReuse() {
    KIT_ASSERT_MAIN_THREAD();
    // A rename still open belongs to the item shown until now: it ends (and reports) while that item's
    // block is still set, before the row is handed to another item.
    if (entryTextField_ && entryTextField_->isFirstResponder()) entryTextField_->resignFirstResponder();
    KITTableViewCell::prepareForReuse();
    if (entryTextField_) entryTextField_->setHidden(true);
    if (labelStackView_) labelStackView_->setHidden(false);
    // Parked swipe buttons belong to the previous item and must not reappear on the next one.
    lastLeftButtons.reset();
    lastRightButtons.reset();
    // Without an image the photo column shrinks to nothing in the constraint update requested
    // below.
    imageButton()->setImage(nullptr, plat::ui::control_state::normal);
    // Cleared so that a tap on the reused row can't act on the previous item. This has to come
    // after the open rename has ended, which still needs its block. The item and its label texts
    // stay until the next setEntry.
    checkmarkTappedBlock = nullptr;
    multiSelectButtonTappedBlock = nullptr;
    entryNameChangedBlock = nullptr;
    imageButtonTappedBlock = nullptr;
    setNeedsUpdateConstraints();
}

// A highlighted or selected row shows its number in the scheme's main colour, otherwise in the
// saved one; with no saved colour the label is left alone. It sets the colour on the circle
// directly, because setCheckmarkValueLabelTextColor would overwrite the saved colour with the
// highlight.
void KITEntryTableViewCell::applyHighlightColor() {
    std::optional<Color> color;
    if (isHighlighted() || isSelected())
        color = baseTableSchemeColor("main");
    else
        color = checkmarkValueLabelColor;
    if (!color) return;
    checkmarkView()->setValueLabelTextColor(*color);
}

void KITEntryTableViewCell::setHighlighted(bool highlighted, bool animated) {
    KIT_ASSERT_MAIN_THREAD();
    // The base call comes first, as applyHighlightColor reads the state back through
    // isHighlighted().
    KITTableViewCell::setHighlighted(highlighted, animated);
    applyHighlightColor();
}

void KITEntryTableViewCell::setSelected(bool selected, bool animated) {
    KIT_ASSERT_MAIN_THREAD();
    // Same order as in setHighlighted: the new state must be stored before the colour is chosen
    // from it.
    KITTableViewCell::setSelected(selected, animated);
    applyHighlightColor();
}

void KITEntryTableViewCell::updateConstraints() {
    KIT_ASSERT_MAIN_THREAD();
    if (entryLabelLeftEdgeConstraint) {
        // The labels start at 45 while the circle or the select button is visible, and move out to
        // 15 only when both are hidden.
        double inset = 45;
        if (checkmarkView()->isHidden()) inset = multiSelectButton()->isHidden() ? 15 : 45;
        entryLabelLeftEdgeConstraint->setConstant(inset);
    }
    updateRightSideAndNotes(weightLabel(), imageButton(), labelStackView(), notesLabel(),
                            weightLabelLeadingConstraint.get(), weightLabelTrailingConstraint.get(),
                            imageWidthConstraint.get());
    // The base runs last, after this row's constants have been set.
    KITTableViewCell::updateConstraints();
}

bool KITEntryTableViewCell::gestureRecognizerShouldBegin(plat::ui::GestureRecognizer& recognizer) {
    KIT_ASSERT_MAIN_THREAD();
    return KITTableViewCell::gestureRecognizerShouldBegin(recognizer);
}

// --- KITPlanEntryTableViewCell ---

void KITPlanEntryTableViewCell::init() {
    KIT_ASSERT_MAIN_THREAD();
    KITTableViewCell::init();
    setupViews();
}

std::shared_ptr<KITCircularProgressView> KITPlanEntryTableViewCell::checkmarkView() {
    KIT_ASSERT_MAIN_THREAD();
    if (!checkmarkView_) checkmarkView_ = makeCircle();
    return checkmarkView_;
}

std::shared_ptr<plat::ui::TextField> KITPlanEntryTableViewCell::amountEditTextField() {
    KIT_ASSERT_MAIN_THREAD();
    if (amountEditTextField_) return amountEditTextField_;
    auto field = plat::ui::make<plat::ui::TextField>();
    field->setTranslatesAutoresizingMaskIntoConstraints(false);
    field->setDelegate(std::static_pointer_cast<plat::ui::TextFieldDelegate>(selfAs(*this)));
    // This keyboard offers more than digits and nothing restricts the input while typing, so
    // parseAmountText sorts it out at the end. Its Return key closes the field through
    // textFieldShouldReturn; there is no Done toolbar here.
    field->setKeyboardType(plat::ui::KeyboardType::numbersAndPunctuation);
    field->setTextAlignment(plat::ui::TextAlignment::center);
    field->setBorderStyle(plat::ui::TextBorderStyle::none);
    field->setClearButtonMode(plat::ui::TextFieldViewMode::never);
    field->setBackgroundColor(Color::clear());
    field->setFont(plat::ui::Font::systemFont(16));
    field->setHidden(true);
    amountEditTextField_ = field;
    return field;
}

std::shared_ptr<plat::ui::Label> KITPlanEntryTableViewCell::entryLabel() {
    KIT_ASSERT_MAIN_THREAD();
    if (!entryLabel_) entryLabel_ = makeLabel(plat::ui::TextStyle::body, Color::label());
    return entryLabel_;
}

std::shared_ptr<plat::ui::Label> KITPlanEntryTableViewCell::notesLabel() {
    KIT_ASSERT_MAIN_THREAD();
    if (!notesLabel_) notesLabel_ = makeLabel(plat::ui::TextStyle::caption2, Color::secondaryLabel());
    return notesLabel_;
}

std::shared_ptr<plat::ui::Button> KITPlanEntryTableViewCell::imageButton() {
    KIT_ASSERT_MAIN_THREAD();
    if (imageButton_) return imageButton_;
    imageButton_ = makeImageButton(*this);
    return imageButton_;
}

std::shared_ptr<plat::ui::Label> KITPlanEntryTableViewCell::weightLabel() {
    KIT_ASSERT_MAIN_THREAD();
    if (!weightLabel_) weightLabel_ = makeWeightLabel();
    return weightLabel_;
}

std::shared_ptr<plat::ui::StackView> KITPlanEntryTableViewCell::labelStackView() {
    KIT_ASSERT_MAIN_THREAD();
    if (!labelStackView_) labelStackView_ = makeLabelStack(entryLabel(), notesLabel());
    return labelStackView_;
}

// Builds the plan row once, from init(). The order matters: the long press must exist before the
// tap and the pan are made to wait for it, the amount field is added after the circle so that it
// lies on top, and the stack precedes layoutRightSide.
void KITPlanEntryTableViewCell::setupViews() {
    auto content = contentView();
    auto circle = checkmarkView();
    content->addSubview(circle);
    layoutCircle(*content, circle);
    std::weak_ptr<KITPlanEntryTableViewCell> weak = selfAs(*this);
    auto delegate = std::static_pointer_cast<plat::ui::GestureRecognizerDelegate>(selfAs(*this));
    longPressRecognizer = std::make_shared<plat::ui::LongPressGestureRecognizer>();
    // Nothing happens in the action; the amount field is opened earlier, in
    // gestureRecognizerShouldBegin.
    longPressRecognizer->addAction([](plat::ui::GestureRecognizer&) {}, "onLongPress:");
    longPressRecognizer->setDelegate(delegate);
    tapGestureRecognizer = std::make_shared<plat::ui::TapGestureRecognizer>();
    tapGestureRecognizer->addAction(
        [weak](plat::ui::GestureRecognizer&) {
            if (auto me = weak.lock()) me->onCheckmarkTap();
        },
        "onCheckmarkTap:");
    // The tap waits until the long press has failed, so holding the circle doesn't also count as a
    // tap on it.
    tapGestureRecognizer->requireToFail(longPressRecognizer);
    circle->addGestureRecognizer(longPressRecognizer);
    circle->addGestureRecognizer(tapGestureRecognizer);

    auto field = amountEditTextField();
    content->addSubview(field);
    // Covers the circle with a small margin: the field spans 4 to 38 and is 36 high, the circle
    // spans 5 to 38 and is 33 high.
    LayoutConstraint::activate({field->heightAnchor().equalToConstant(36), field->widthAnchor().equalToConstant(34),
                                field->leftAnchor().equalTo(content->leftAnchor(), 4),
                                field->centerYAnchor().equalTo(content->centerYAnchor())});

    auto stack = labelStackView();
    content->addSubview(stack);
    // Not kept in a member: this row has no select button and its inset stays at 45.
    LayoutConstraint::activate({stack->leftAnchor().equalTo(content->leftAnchor(), 45)});
    auto right = layoutRightSide(*content, stack, imageButton(), weightLabel());
    weightLabelLeadingConstraint = right.weightLeading;
    weightLabelTrailingConstraint = right.weightTrailing;
    imageWidthConstraint = right.imageWidth;
    setupPanGestureRecognizer();
}

void KITPlanEntryTableViewCell::setupPanGestureRecognizer() {
    panGestureRecognizer = std::make_shared<plat::ui::PanGestureRecognizer>();
    panGestureRecognizer->addAction([](plat::ui::GestureRecognizer&) {}, "onPan:");
    panGestureRecognizer->setDelegate(std::static_pointer_cast<plat::ui::GestureRecognizerDelegate>(selfAs(*this)));
    // The pan gives way to the long press as well as to the swipe, so setupViews must have created
    // the long press before calling this.
    panGestureRecognizer->requireToFail(longPressRecognizer);
    if (auto swipe = swipeGestureRecognizer()) panGestureRecognizer->requireToFail(swipe);
    addGestureRecognizer(panGestureRecognizer);
}

void KITPlanEntryTableViewCell::setTapEnabled(bool enabled) {
    KIT_ASSERT_MAIN_THREAD();
    tapEnabled_ = enabled;
    auto circle = checkmarkView();
    circle->removeGestureRecognizer(tapGestureRecognizer);
    if (enabled) {
        circle->addGestureRecognizer(tapGestureRecognizer);
        // Detaching doesn't change the enabled flag, and gestureRecognizerShouldBegin may have
        // switched it off for an amount edit, so it is set again here.
        tapGestureRecognizer->setEnabled(true);
    }
}

void KITPlanEntryTableViewCell::onCheckmarkTap() {
    KIT_ASSERT_MAIN_THREAD();
    if (!tapEnabled_) return;
    if (auto block = checkmarkTappedBlock) block();
}

bool KITPlanEntryTableViewCell::isEditingAmount() const {
    KIT_ASSERT_MAIN_THREAD();
    // The field's visibility is the only record of an open edit. The member is read directly, so
    // asking never creates the field.
    return amountEditTextField_ && !amountEditTextField_->isHidden();
}

void KITPlanEntryTableViewCell::beginAmountEditing() {
    KIT_ASSERT_MAIN_THREAD();
    auto field = amountEditTextField();
    field->setHidden(false);
    // The field has a clear background, so the circle's number would show through it.
    checkmarkView()->valueLabel()->setHidden(true);
    // The field opens with whatever text it already holds. Selecting it is queued on the main
    // queue, so it happens after the field has gained focus below, and typing then replaces the
    // old amount.
    if (!field->text().empty()) {
        std::weak_ptr<KITPlanEntryTableViewCell> weak = selfAs(*this);
        plat::rt::MainQueue::shared().async([weak] {
            if (auto me = weak.lock()) me->amountEditTextField()->selectAll();
        });
    }
    field->becomeFirstResponder();
    if (auto block = longPressBlock) block();
}

// Closes the edit: the field gives way to the circle's number, taps work again, and the result is
// reported last, so the block finds the row back in its normal state.
void KITPlanEntryTableViewCell::endAmountEditing() {
    KIT_ASSERT_MAIN_THREAD();
    auto field = amountEditTextField();
    const std::string text = field->text();
    APPLOG_DEBUG("changed amount to {}", text);
    field->setHidden(true);
    checkmarkView()->valueLabel()->setHidden(false);
    // Undoes the switch-off made in gestureRecognizerShouldBegin when the long press opened the
    // field.
    tapGestureRecognizer->setEnabled(true);
    // The block gets markers as well as amounts: "3" arrives as 3, an emptied field as -1 and "3x"
    // as -2.
    if (auto block = amountChangedBlock) block(parseAmountText(text));
}

bool KITPlanEntryTableViewCell::textFieldShouldReturn(plat::ui::TextField& field) {
    KIT_ASSERT_MAIN_THREAD();
    // Losing focus triggers textFieldDidEndEditing, which calls endAmountEditing, so Return and a
    // loss of focus for another reason finish in the same way.
    field.resignFirstResponder();
    return true;
}

void KITPlanEntryTableViewCell::textFieldDidEndEditing(plat::ui::TextField&) {
    KIT_ASSERT_MAIN_THREAD();
    endAmountEditing();
}

bool KITPlanEntryTableViewCell::gestureRecognizerShouldBegin(plat::ui::GestureRecognizer& recognizer) {
    KIT_ASSERT_MAIN_THREAD();
    // Taps, pans and swipes are left to the base class; only long presses are decided here.
    if (!dynamic_cast<plat::ui::LongPressGestureRecognizer*>(&recognizer))
        return KITTableViewCell::gestureRecognizerShouldBegin(recognizer);
    // Tapping the circle packs in tap mode 0, so only its own long press opens the field; in tap mode
    // 1 the whole row acts and any long press that asks opens it.
    const bool own = &recognizer == longPressRecognizer.get();
    if (SettingsManager::shared().packCellTapMode() == 1 || own) {
        beginAmountEditing();
        // Taps on the circle are off until endAmountEditing. This follows beginAmountEditing
        // because that runs longPressBlock, and a setTapEnabled(true) made there would switch them
        // on again.
        tapGestureRecognizer->setEnabled(false);
    }
    // The long press may begin even when it didn't open the field, as with another view's long
    // press in tap mode 0.
    return true;
}

void KITPlanEntryTableViewCell::prepareForReuse() {
    KIT_ASSERT_MAIN_THREAD();
    KITTableViewCell::prepareForReuse();
    auto field = amountEditTextField();
    // The amount typed goes to the item shown until now, through the block still set for it.
    if (field->isFirstResponder()) {
        // This runs through textFieldDidEndEditing to endAmountEditing, which also hides the field
        // and shows the number again. The other branch does only that, so no amount is reported
        // when no edit was active.
        field->resignFirstResponder();
    } else {
        field->setHidden(true);
        checkmarkView()->valueLabel()->setHidden(false);
    }
    imageButton()->setImage(nullptr, plat::ui::control_state::normal);
    setNeedsUpdateConstraints();
}

void KITPlanEntryTableViewCell::updateConstraints() {
    KIT_ASSERT_MAIN_THREAD();
    // No inset step as in the inventory row: the labels of a plan row always start at the same
    // place.
    updateRightSideAndNotes(weightLabel(), imageButton(), labelStackView(), notesLabel(),
                            weightLabelLeadingConstraint.get(), weightLabelTrailingConstraint.get(),
                            imageWidthConstraint.get());
    KITTableViewCell::updateConstraints();
}

// Each name equals what the class returns from className(). The category header registers itself
// through its own function, so this one call covers the cell classes of the pack screen used here.
void KITRegisterPackCellClasses() {
    auto& registry = plat::ui::CellRegistry::shared();
    registry.registerClass<KITEntryTableViewCell>("KITEntryTableViewCell");
    registry.registerClass<KITPlanEntryTableViewCell>("KITPlanEntryTableViewCell");
    KITCategoryHeaderTableCell::registerCellClass();
}
