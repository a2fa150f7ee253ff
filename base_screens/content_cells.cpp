/*
 * Builds four kinds of table cell, fills them from plain data structs and passes button taps and
 * switch changes on to the closures in that data. Each cell makes its views once and is then
 * refilled through update(), which may run again when the cell is reused for another row. In each
 * cell one view is pinned to both the top and the bottom of the content view, so the row's height
 * can follow from its content. The button and image cells keep some constraints as members and
 * adjust them in updateConstraints(), while the label and switch cells attach their views from
 * init().
 */
#include "base_screens/content_cells.h"

#include "platform/runtime/log.h"
#include "platform/ui/cell_registry.h"
#include "platform/ui/controls.h"
#include "platform/ui/font.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/layout.h"
#include "platform/ui/switch.h"

using plat::ui::LayoutConstraint;

// --- CenteredButtonTableViewCell ---

std::shared_ptr<plat::ui::Button> CenteredButtonTableViewCell::cellButton() {
    // Made on first use, so setupLayout() and update() share one button whichever runs first, and
    // the tap target is added once.
    if (cellButton_) return cellButton_;
    cellButton_ = plat::ui::make<plat::ui::Button>(plat::ui::ButtonType::system);
    cellButton_->setTranslatesAutoresizingMaskIntoConstraints(false);
    cellButton_->addTarget(std::static_pointer_cast<CenteredButtonTableViewCell>(self()), "onButtonTapped",
                           &CenteredButtonTableViewCell::onButtonTapped, plat::ui::control_event::touchUpInside);
    return cellButton_;
}

void CenteredButtonTableViewCell::setupLayout() {
    auto content = contentView();
    auto button = cellButton();
    content->addSubview(button);
    // Kept in members so that updateConstraints() can replace the 10-point default. The bottom
    // constant is negative because it counts from the content's bottom edge: an inset of 16
    // becomes 16 at the top and -16 at the bottom.
    topLayoutConstraint = button->topAnchor().equalTo(content->topAnchor(), 10);
    bottomLayoutConstraint = button->bottomAnchor().equalTo(content->bottomAnchor(), -10);
    // The side limits are inequalities: the button keeps its own width in the centre, and a long
    // title can widen it only up to 10 points from either edge.
    LayoutConstraint::activate({
        button->centerXAnchor().equalTo(content->centerXAnchor()),
        topLayoutConstraint,
        bottomLayoutConstraint,
        button->leadingAnchor().greaterOrEqual(content->leadingAnchor(), 10),
        button->trailingAnchor().lessOrEqual(content->trailingAnchor(), -10),
    });
}

void CenteredButtonTableViewCell::updateConstraints() {
    // Applying an inset relies on setupLayout() having run, since that makes both constraints.
    if (topBottomInset) {
        topLayoutConstraint->setConstant(*topBottomInset);
        bottomLayoutConstraint->setConstant(-*topBottomInset);
    }
    BaseTableViewCell::updateConstraints();
}

void CenteredButtonTableViewCell::update(const CenteredButtonTableViewCellData& data) {
    cellButton()->setTitle(data.title);
    // An empty function is swapped for one that does nothing, so the handler stays callable and
    // the previous row's handler is not kept.
    buttonSelectionHandler = data.buttonSelectionHandler ? data.buttonSelectionHandler : [] {};
    shouldAddBottomSeparator = data.shouldAddBottomSeparator;
    if (shouldAddBottomSeparator) showBottomSeparator();
    topBottomInset = data.topBottomInset;
}

void CenteredButtonTableViewCell::onButtonTapped(plat::ui::Control&) {
    // A copy: the handler may reload the table and with it reconfigure this cell.
    auto handler = buttonSelectionHandler;
    if (handler) handler();
}

// --- KITMultiLineLabelTableViewCell ---

void KITMultiLineLabelTableViewCell::init() {
    BaseTableViewCell::init();
    // setupViews() is virtual; called from init() and not from a constructor, it reaches a
    // subclass's override.
    setupViews();
}

std::shared_ptr<plat::ui::Label> KITMultiLineLabelTableViewCell::multiLineLabel() {
    if (multiLineLabel_) return multiLineLabel_;
    multiLineLabel_ = plat::ui::make<plat::ui::Label>();
    multiLineLabel_->setTranslatesAutoresizingMaskIntoConstraints(false);
    // Zero means no line limit, so long text wraps and the row grows with it.
    multiLineLabel_->setNumberOfLines(0);
    multiLineLabel_->setFont(plat::ui::Font::preferredFont(plat::ui::TextStyle::body));
    multiLineLabel_->setTextColor(plat::ui::Color::label());
    return multiLineLabel_;
}

void KITMultiLineLabelTableViewCell::setupViews() {
    auto content = contentView();
    auto margins = content->layoutMarginsGuide();
    auto label = multiLineLabel();
    content->addSubview(label);
    // The label's minimum of 34 plus 5 above and 5 below makes the row at least 44 points high,
    // even with an empty title.
    LayoutConstraint::activate({
        label->heightAnchor().greaterOrEqualToConstant(34),
        label->topAnchor().equalTo(content->topAnchor(), 5),
        label->bottomAnchor().equalTo(content->bottomAnchor(), -5),
        label->leadingAnchor().equalTo(margins->leadingAnchor()),
        label->trailingAnchor().equalTo(margins->trailingAnchor()),
    });
}

void KITMultiLineLabelTableViewCell::update(const MultiLineLabelTableViewCellData& data) {
    multiLineLabel()->setText(data.title);
}

// --- ImageTableViewCell ---

ImageTableViewCell::ImageTableViewCell(plat::ui::CellStyle style, std::string reuseIdentifier)
    : BaseTableViewCell(style, std::move(reuseIdentifier)), mainImageView(plat::ui::make<plat::ui::ImageView>()) {}

void ImageTableViewCell::configureViews() {
    mainImageView->setTranslatesAutoresizingMaskIntoConstraints(false);
    // This mode stretches the image to the frame, so its proportions hold only as long as the
    // aspect constraint shapes the frame.
    mainImageView->setContentMode(plat::ui::ContentMode::scaleToFill);
}

void ImageTableViewCell::setupLayout() {
    auto content = contentView();
    content->addSubview(mainImageView);
    LayoutConstraint::activate({
        mainImageView->topAnchor().equalTo(content->topAnchor()),
        mainImageView->leadingAnchor().equalTo(content->leadingAnchor()),
        mainImageView->bottomAnchor().equalTo(content->bottomAnchor()),
        mainImageView->trailingAnchor().equalTo(content->trailingAnchor()),
    });
    // Active only while a height is given (updateConstraints).
    imageHeightConstraint = mainImageView->heightAnchor().equalToConstant(imageHeight);
    // Covers an image set before the layout was built; without one this call does nothing and
    // update() adds the ratio later.
    updateAspectConstraint();
}

void ImageTableViewCell::updateAspectConstraint() {
    const auto& image = mainImageView->image();
    if (!image) return;
    const auto size = image->size();
    if (size.width <= 0 || size.height <= 0) return;  // no ratio to keep
    // The old ratio goes first, since two different ratios at the same priority would compete.
    if (aspectConstraint) aspectConstraint->setActive(false);
    // An image of 400 by 200 gives a factor of 2, so a cell 320 points wide becomes 160 high.
    aspectConstraint = mainImageView->widthAnchor().equalTo(mainImageView->heightAnchor(), size.width / size.height, 0);
    // With a fixed height, the edges and that height already settle the frame. At 999 the ratio
    // gives way to them instead of causing a conflict between required constraints.
    aspectConstraint->setPriority(999);
    aspectConstraint->setActive(true);
}

void ImageTableViewCell::updateConstraints() {
    // A height of zero or less stands for no fixed height, which leaves the row's height to the
    // ratio.
    if (imageHeight > 0) {
        imageHeightConstraint->setActive(true);
        imageHeightConstraint->setConstant(imageHeight);
    } else {
        imageHeightConstraint->setActive(false);
    }
    BaseTableViewCell::updateConstraints();
}

void ImageTableViewCell::update(const ImageTableViewCellData& data) {
    mainImageView->setImage(data.image);
    // An unset option leaves the cell's present value alone; an explicit height of 0 is different,
    // as it switches the fixed height off.
    if (data.shouldAddBottomSeparator) {
        shouldAddBottomSeparator = *data.shouldAddBottomSeparator;
        if (shouldAddBottomSeparator) showBottomSeparator();
    }
    if (data.imageHeight) {
        imageHeight = *data.imageHeight;
        // The height is applied later, in updateConstraints(), so update() does not need the
        // height constraint to exist yet.
        setNeedsUpdateConstraints();
    }
    // Has to follow setImage(), because the ratio is read from the image view.
    updateAspectConstraint();
}

// --- KITLabelWithSwitchTableViewCell ---

void KITLabelWithSwitchTableViewCell::init() {
    BaseTableViewCell::init();
    setupViews();
}

std::shared_ptr<plat::ui::Label> KITLabelWithSwitchTableViewCell::cellLabel() {
    if (cellLabel_) return cellLabel_;
    cellLabel_ = plat::ui::make<plat::ui::Label>();
    cellLabel_->setTranslatesAutoresizingMaskIntoConstraints(false);
    cellLabel_->setNumberOfLines(0);
    cellLabel_->setFont(plat::ui::Font::preferredFont(plat::ui::TextStyle::body));
    cellLabel_->setTextColor(plat::ui::Color::label());
    return cellLabel_;
}

std::shared_ptr<plat::ui::Switch> KITLabelWithSwitchTableViewCell::cellSwitch() {
    if (cellSwitch_) return cellSwitch_;
    cellSwitch_ = plat::ui::make<plat::ui::Switch>();
    cellSwitch_->setTranslatesAutoresizingMaskIntoConstraints(false);
    // Bound once, when the switch is made, so refilling the cell does not pile up targets.
    cellSwitch_->addTarget(std::static_pointer_cast<KITLabelWithSwitchTableViewCell>(self()),
                           "onSwitch:", &KITLabelWithSwitchTableViewCell::onSwitch,
                           plat::ui::control_event::valueChanged);
    return cellSwitch_;
}

void KITLabelWithSwitchTableViewCell::setupViews() {
    auto content = contentView();
    auto margins = content->layoutMarginsGuide();
    auto label = cellLabel();
    auto toggle = cellSwitch();
    content->addSubview(label);
    content->addSubview(toggle);
    // Only the label is tied to the top and bottom, so it sets the row's height, again at least 34
    // + 5 + 5 = 44 points. The switch is centred beside it, and the label's width ends 8 points
    // before it.
    LayoutConstraint::activate({
        label->topAnchor().equalTo(content->topAnchor(), 5),
        label->bottomAnchor().equalTo(content->bottomAnchor(), -5),
        label->leadingAnchor().equalTo(margins->leadingAnchor()),
        label->heightAnchor().greaterOrEqualToConstant(34),
        toggle->centerYAnchor().equalTo(content->centerYAnchor()),
        toggle->trailingAnchor().equalTo(margins->trailingAnchor()),
        toggle->leadingAnchor().equalTo(label->trailingAnchor(), 8),
    });
    // The switch's 751 and 251 lie one step above the usual defaults of 750 and 250. Spare width
    // therefore goes to the label, and a long title wraps before the switch is squeezed.
    label->setCompressionResistancePriority(750, plat::ui::LayoutAxis::vertical);
    toggle->setCompressionResistancePriority(751, plat::ui::LayoutAxis::horizontal);
    toggle->setContentHuggingPriority(251, plat::ui::LayoutAxis::horizontal);
}

void KITLabelWithSwitchTableViewCell::update(const LabelWithSwitchTableViewCellData& data) {
    cellLabel()->setText(data.title);
    // No animation, so a reused cell shows its row's state at once and does not slide over from
    // the previous row's.
    cellSwitch()->setOn(data.isOn, false);
    switchChangedBlock = data.switchChangedBlock;
}

// Moves the switch without going through update(), so the title and the block stay as they are.
void KITLabelWithSwitchTableViewCell::applyRowSwitchOn(bool on) { cellSwitch()->setOn(on, false); }

void KITLabelWithSwitchTableViewCell::onSwitch(plat::ui::Control& sender) {
    // Targets receive a plain Control; the cast recovers the switch, and any other sender is
    // ignored.
    auto* toggle = dynamic_cast<plat::ui::Switch*>(&sender);
    if (!toggle) return;
    APPLOG_DEBUG("Switch changed to {}", toggle->isOn() ? "true" : "false");
    // A copy, because the block may refill this cell, and assigning switchChangedBlock during the
    // call would destroy the function that is running.
    auto block = switchChangedBlock;
    if (block) block(*toggle, toggle->isOn());
}

// Registers just the two cells that implement KITRowContentCell. It has to run before a table asks
// the registry for either class name.
void registerConfiguratorCellClasses() {
    auto& registry = plat::ui::CellRegistry::shared();
    registry.registerClass<KITMultiLineLabelTableViewCell>(KITMultiLineLabelTableViewCell::kCellClassName);
    registry.registerClass<KITLabelWithSwitchTableViewCell>(KITLabelWithSwitchTableViewCell::kCellClassName);
}
