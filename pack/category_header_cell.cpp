// The header row of the pack screen's sections: its box and layout, highlight colours, the name field
// for renaming in place and the select-all button.
#include "pack/category_header_cell.h"

#include <utility>

#include "base_screens/base_table_view_cell.h"
#include "base_screens/screen_colors.h"
#include "foundation/localization.h"
#include "foundation/ui/color_scheme_manager.h"
#include "foundation/ui/kit_utils.h"
#include "platform/runtime/invariant.h"
#include "platform/text/text.h"
#include "platform/ui/bar_items.h"
#include "platform/ui/bars.h"
#include "platform/ui/cell_registry.h"
#include "platform/ui/font.h"

using plat::ui::Color;
using plat::ui::LayoutAxis;
using plat::ui::LayoutConstraint;

namespace {

// Inset of the box from the row's content on all four sides, so the box is 6 narrower and 6 lower
// than the row; the name field keeps the same distance from the box's top and bottom.
constexpr double kBoxInset = 3;
constexpr double kGap = 2;
// The select-all button lies over the status label's place, so the wider value keeps a long name
// from running beneath the button.
constexpr double kInfoWidthWithText = 75;
constexpr double kInfoWidthWithSelectAll = 110;

// Needs the cell to be owned by a shared_ptr already, so nothing that calls this may run in a
// constructor. The static cast holds because the object passed in is itself of this class.
std::shared_ptr<KITCategoryHeaderTableCell> selfOf(KITCategoryHeaderTableCell& cell) {
    return std::static_pointer_cast<KITCategoryHeaderTableCell>(cell.shared_from_this());
}

}  // namespace

// The base set-up comes first, and the views are made here because the name field and the button
// need shared ownership of the cell (selfOf).
void KITCategoryHeaderTableCell::init() {
    KIT_ASSERT_MAIN_THREAD();
    KITTableViewCell::init();
    setupViews();
}

std::shared_ptr<plat::ui::ImageView> KITCategoryHeaderTableCell::expandCollapseImageView() {
    KIT_ASSERT_MAIN_THREAD();
    if (expandCollapseImageView_) return expandCollapseImageView_;
    auto arrow = plat::ui::make<plat::ui::ImageView>();
    arrow->setTranslatesAutoresizingMaskIntoConstraints(false);
    expandCollapseImageView_ = arrow;
    return arrow;
}

// Unlimited lines let a long name wrap. As setupViews pins the label to the box's top and bottom,
// the row grows with it.
std::shared_ptr<plat::ui::Label> KITCategoryHeaderTableCell::categoryLabel() {
    KIT_ASSERT_MAIN_THREAD();
    if (categoryLabel_) return categoryLabel_;
    auto label = plat::ui::make<plat::ui::Label>();
    label->setTranslatesAutoresizingMaskIntoConstraints(false);
    label->setNumberOfLines(0);
    label->setTextColor(Color::label());
    label->setFont(plat::ui::Font::preferredFont(plat::ui::TextStyle::subheadline));
    categoryLabel_ = label;
    return label;
}

std::shared_ptr<plat::ui::TextField> KITCategoryHeaderTableCell::categoryTextField() {
    KIT_ASSERT_MAIN_THREAD();
    if (categoryTextField_) return categoryTextField_;
    auto field = plat::ui::make<plat::ui::TextField>();
    field->setTranslatesAutoresizingMaskIntoConstraints(false);
    field->setDelegate(std::static_pointer_cast<plat::ui::TextFieldDelegate>(selfOf(*this)));
    field->setBorderStyle(plat::ui::TextBorderStyle::roundedRect);
    field->setClearButtonMode(plat::ui::TextFieldViewMode::always);
    field->setBackgroundColor(Color::clear());
    field->setFont(plat::ui::Font::preferredFont(plat::ui::TextStyle::subheadline));
    // Stays hidden until showCategoryNameTextField opens it over the label.
    field->setHidden(true);
    // The Done item holds the cell weakly: a toolbar the text system keeps must not keep the row.
    std::weak_ptr<KITCategoryHeaderTableCell> weak = selfOf(*this);
    auto done =
        plat::ui::BarButtonItem::withSystemItem(plat::ui::BarButtonSystemItem::done, [weak](plat::ui::BarButtonItem&) {
            if (auto me = weak.lock()) me->onDoneButton();
        });
    // The flexible space pushes Done to the far end of the toolbar above the keyboard.
    field->setInputAccessoryView(KITUtils::makeKeyboardToolbar(
        std::vector<std::shared_ptr<plat::ui::BarButtonItem>>{plat::ui::BarButtonItem::flexibleSpace(), done}));
    categoryTextField_ = field;
    return field;
}

std::shared_ptr<plat::ui::Label> KITCategoryHeaderTableCell::infoLabel() {
    KIT_ASSERT_MAIN_THREAD();
    if (infoLabel_) return infoLabel_;
    auto label = plat::ui::make<plat::ui::Label>();
    label->setTranslatesAutoresizingMaskIntoConstraints(false);
    label->setTextAlignment(plat::ui::TextAlignment::right);
    label->setTextColor(Color::label());
    label->setFont(plat::ui::Font::preferredFont(plat::ui::TextStyle::caption2));
    label->setNumberOfLines(0);
    infoLabel_ = label;
    return label;
}

std::shared_ptr<plat::ui::Button> KITCategoryHeaderTableCell::selectAllButton() {
    KIT_ASSERT_MAIN_THREAD();
    if (selectAllButton_) return selectAllButton_;
    auto button = plat::ui::make<plat::ui::Button>(plat::ui::ButtonType::system);
    button->setTranslatesAutoresizingMaskIntoConstraints(false);
    // The short title suits the narrow place at the right edge, while assistive technology gets
    // the full wording.
    button->setTitle(localizedString("TXT_SELECT_ALL_SHORT"), plat::ui::control_state::normal);
    button->setAccessibilityLabel(localizedString("TXT_SELECT_ALL"));
    button->setAccessibilityHint(localizedString("TXT_SELECT_ALL_HINT"));
    // The cell owns the button and the button owns this action, so a strong capture would form a
    // cycle and the cell would never be freed.
    std::weak_ptr<KITCategoryHeaderTableCell> weak = selfOf(*this);
    button->addAction(
        [weak](plat::ui::Control&) {
            if (auto me = weak.lock()) me->onSelectAllButtonTapped();
        },
        plat::ui::control_event::touchUpInside, "onSelectAllButtonTapped:");
    button->setHidden(true);
    selectAllButton_ = button;
    return button;
}

void KITCategoryHeaderTableCell::setupViews() {
    // The system's selection look is off because updateHighlightColors shows the state through the
    // border, arrow and text colours.
    setSelectionStyle(plat::ui::CellSelectionStyle::none);
    auto content = contentView();

    auto box = plat::ui::make<plat::ui::View>();
    box->setTranslatesAutoresizingMaskIntoConstraints(false);
    box->setBackgroundColor(ColorSchemeManager::shared().backgroundColor());
    box->layer().borderColor = baseTableSchemeColor("main");
    box->layer().borderWidth = 1;
    box->layer().cornerRadius = 5;
    content->addSubview(box);
    surroundingView = box;
    // With the insets this asks for a row of at least 42 (36 + 3 + 3). The priority is below
    // required, so a table that imposes a lower height overrides this wish instead of conflicting
    // with it.
    auto minHeight = box->heightAnchor().greaterOrEqualToConstant(36);
    minHeight->setPriority(750);
    // Right and bottom edges are written from the outer view to the inner one, so that every inset
    // is a positive constant: content right = box right + 3.
    LayoutConstraint::activate({box->leftAnchor().equalTo(content->leftAnchor(), kBoxInset),
                                content->rightAnchor().equalTo(box->rightAnchor(), kBoxInset),
                                box->topAnchor().equalTo(content->topAnchor(), kBoxInset),
                                content->bottomAnchor().equalTo(box->bottomAnchor(), kBoxInset), minHeight});

    auto arrow = expandCollapseImageView();
    auto label = categoryLabel();
    auto field = categoryTextField();
    auto info = infoLabel();
    auto selectAll = selectAllButton();
    // Order matters: later subviews lie above earlier ones, so the name field covers the label and
    // the select-all button covers the status.
    box->addSubview(arrow);
    box->addSubview(label);
    box->addSubview(field);
    box->addSubview(info);
    box->addSubview(selectAll);

    // Kept as a member because updateConstraints changes its constant later; 75 applies until that
    // first runs.
    infoLabelMinWidthConstraint = info->widthAnchor().greaterOrEqualToConstant(kInfoWidthWithText);
    // The status keeps its width against the name (the toolkit takes no priority above required).
    info->setContentHuggingPriority(1000, LayoutAxis::horizontal);
    // The name wraps before the status shrinks.
    label->setCompressionResistancePriority(250, LayoutAxis::horizontal);
    // From left to right: 5, arrow 22, 5, name at least 125, 5, status, 5. With a status of 75 the
    // box needs at least 242, with 110 it needs 277. The name field hangs on the label's left
    // edge, so in a box 320 wide it runs from 30 (32 - 2) to 220 (320 - 100).
    LayoutConstraint::activate({
        arrow->widthAnchor().equalToConstant(22),
        arrow->heightAnchor().equalToConstant(22),
        arrow->centerYAnchor().equalTo(box->centerYAnchor()),
        label->widthAnchor().greaterOrEqualToConstant(125),
        field->leftAnchor().equalTo(label->leftAnchor(), -2),
        field->topAnchor().equalTo(box->topAnchor(), kBoxInset),
        box->bottomAnchor().equalTo(field->bottomAnchor(), kBoxInset),
        box->rightAnchor().equalTo(field->rightAnchor(), 100),
        infoLabelMinWidthConstraint,
        selectAll->centerYAnchor().equalTo(box->centerYAnchor()),
        box->rightAnchor().equalTo(selectAll->rightAnchor(), 5),
        label->topAnchor().equalTo(box->topAnchor(), kGap),
        box->bottomAnchor().equalTo(label->bottomAnchor(), kGap),
        info->topAnchor().equalTo(box->topAnchor(), kGap),
        box->bottomAnchor().equalTo(info->bottomAnchor(), kGap),
        arrow->leftAnchor().equalTo(box->leftAnchor(), 5),
        label->leftAnchor().equalTo(arrow->rightAnchor(), 5),
        info->leftAnchor().equalTo(label->rightAnchor(), 5),
        box->rightAnchor().equalTo(info->rightAnchor(), 5),
    });
    updateHighlightColors(false);
    // Now that the box exists, this call gets past the early return in updateColors and colours
    // the border from the row's actual state.
    updateColors();
}

// Without a rename block this does nothing, since there would be nobody to report the name to. The
// field starts with the label's current text; the typed name leaves only through
// textFieldDidEndEditing.
void KITCategoryHeaderTableCell::showCategoryNameTextField() {
    KIT_ASSERT_MAIN_THREAD();
    if (!categoryNameChangedBlock) return;
    categoryLabel()->setHidden(true);
    auto field = categoryTextField();
    field->setHidden(false);
    field->setText(categoryLabel()->text());
    field->becomeFirstResponder();
    // Both lists are saved before they are emptied, otherwise textFieldDidEndEditing would have
    // nothing to put back.
    lastLeftButtons = leftButtons();
    lastRightButtons = rightButtons();
    setLeftButtons({});
    setRightButtons({});
}

// Only gives up the focus. Done and the Return key thus end in textFieldDidEndEditing, the one
// place that reports the name.
void KITCategoryHeaderTableCell::onDoneButton() {
    KIT_ASSERT_MAIN_THREAD();
    categoryTextField()->resignFirstResponder();
}

void KITCategoryHeaderTableCell::onSelectAllButtonTapped() {
    KIT_ASSERT_MAIN_THREAD();
    // Called through a copy, so a block that replaces or clears the member does not destroy itself
    // while running.
    if (auto block = selectAllButtonTappedBlock) block();
}

bool KITCategoryHeaderTableCell::textFieldShouldReturn(plat::ui::TextField& field) {
    KIT_ASSERT_MAIN_THREAD();
    field.resignFirstResponder();
    return true;
}

// The swipe buttons go back before the block runs, so buttons the block sets while configuring the
// row are not overwritten. An unset optional means nothing was ever parked; a parked empty list is
// put back as no buttons.
void KITCategoryHeaderTableCell::textFieldDidEndEditing(plat::ui::TextField& field) {
    KIT_ASSERT_MAIN_THREAD();
    // Only what was parked goes back; the parked lists stay as they were.
    if (lastLeftButtons) setLeftButtons(*lastLeftButtons);
    if (lastRightButtons) setRightButtons(*lastRightButtons);
    // "  Beach " is reported as "Beach". Text of blanks alone arrives as an empty string, so the
    // block must cope with one.
    const std::string name = plat::text::trimWhitespaceAndNewlines(field.text());
    // A copy: the block may configure this row again and replace itself.
    if (auto block = categoryNameChangedBlock) block(name);
}

// The box may still be missing while the base class sets up, hence the check; the arrow and labels
// need none, as their getters create them on demand.
void KITCategoryHeaderTableCell::updateHighlightColors(bool on) {
    KIT_ASSERT_MAIN_THREAD();
    const Color border = on ? baseTableSchemeColor("brighter").darker(0.2) : baseTableSchemeColor("main");
    const Color text = on ? Color::secondaryLabel() : Color::label();
    if (surroundingView) surroundingView->layer().borderColor = border;
    expandCollapseImageView()->setTintColor(border);
    categoryLabel()->setTextColor(text);
    infoLabel()->setTextColor(text);
}

void KITCategoryHeaderTableCell::updateColors() {
    KIT_ASSERT_MAIN_THREAD();
    KITTableViewCell::updateColors();
    // Set after the base class has applied its colours, so this background wins: nearly opaque in
    // dark mode, see-through otherwise.
    setBackgroundColor(screen_colors::isDarkMode() ? Color::systemBackground().withAlpha(0.9) : Color::clear());
    // The base cell's set-up runs this before the box exists.
    if (!surroundingView) return;
    surroundingView->setBackgroundColor(ColorSchemeManager::shared().backgroundColor());
    // A scheme change must reach the border and arrow too, not only the next highlight.
    updateHighlightColors(isHighlighted() || isSelected());
}

// The order is essential: ending the rename calls categoryNameChangedBlock, so it must come before
// the blocks are cleared below.
void KITCategoryHeaderTableCell::prepareForReuse() {
    KIT_ASSERT_MAIN_THREAD();
    // A rename still open belongs to the group shown until now: it ends (and reports) while that
    // group's block is still set, before the row is handed to another group.
    if (categoryTextField_ && categoryTextField_->isFirstResponder()) categoryTextField_->resignFirstResponder();
    KITTableViewCell::prepareForReuse();
    // A font set for the previous group would otherwise stay on the reused row.
    categoryLabel()->setFont(plat::ui::Font::preferredFont(plat::ui::TextStyle::subheadline));
    // Cleared so that a tap or rename cannot reach the previous group; until a new rename block is
    // set, showCategoryNameTextField does nothing.
    selectAllButtonTappedBlock = nullptr;
    categoryNameChangedBlock = nullptr;
}

void KITCategoryHeaderTableCell::tintColorDidChange() {
    KIT_ASSERT_MAIN_THREAD();
    KITTableViewCell::tintColorDidChange();
    if (surroundingView) surroundingView->setBackgroundColor(ColorSchemeManager::shared().backgroundColor());
}

// The colours follow the argument alone, unlike updateColors, which looks at both the highlighted
// and the selected state.
void KITCategoryHeaderTableCell::setHighlighted(bool highlighted, bool animated) {
    KIT_ASSERT_MAIN_THREAD();
    KITTableViewCell::setHighlighted(highlighted, animated);
    updateHighlightColors(highlighted);
}

void KITCategoryHeaderTableCell::setSelected(bool selected, bool animated) {
    KIT_ASSERT_MAIN_THREAD();
    KITTableViewCell::setSelected(selected, animated);
    updateHighlightColors(selected);
}

// Picks the status width afresh on each constraint pass: a visible select-all button gives 110
// even when the status has text, text alone gives 75, and neither gives 0, which leaves the room
// to the name. A change of text or button visibility takes effect here only when a new pass runs.
void KITCategoryHeaderTableCell::updateConstraints() {
    KIT_ASSERT_MAIN_THREAD();
    if (infoLabelMinWidthConstraint) {
        double width = 0;
        // Reads the member, not the getter, so that checking does not create a button.
        if (selectAllButton_ && !selectAllButton_->isHidden())
            width = kInfoWidthWithSelectAll;
        else if (!infoLabel()->text().empty())
            width = kInfoWidthWithText;
        infoLabelMinWidthConstraint->setConstant(width);
    }
    KITTableViewCell::updateConstraints();
}

// The name is the same text that className() returns.
void KITCategoryHeaderTableCell::registerCellClass() {
    KIT_ASSERT_MAIN_THREAD();
    plat::ui::CellRegistry::shared().registerClass<KITCategoryHeaderTableCell>("KITCategoryHeaderTableCell");
}
