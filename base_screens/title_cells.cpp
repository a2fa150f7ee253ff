/*
 * Builds, fills and restyles two kinds of table row: a bordered header box and an icon row with
 * title and optional subtitle. Layout runs once to create the constraints and keeps the adjustable
 * ones in members; after that, updateConstraints() only changes their constants, so it needs
 * setupLayout() to have run. update() writes texts, image and settings into the views and members,
 * and the constants follow when updateConstraints() next runs, read from whether an image or
 * subtitle is present. Reuse clears texts and images, which puts a row back into its state without
 * icon or subtitle.
 */
#include "base_screens/title_cells.h"

#include "base_screens/screen_colors.h"
#include "foundation/ui/color_scheme_manager.h"
#include "platform/ui/font.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/layout.h"

using plat::ui::Color;
using plat::ui::LayoutConstraint;

// --- HeaderTableViewCell ---

void HeaderTableViewCell::computeBorderColors() {
    highlightedBorderColor = baseTableSchemeColor("brighter").darker(0.2);
    defaultBorderColor = baseTableSchemeColor("main");
}

// Created on first use, so a caller may ask for the label before the layout exists and gets the
// same object that setupLayout() later places. The text colour is read only at creation; later
// changes of colour go through applyHighlightState().
std::shared_ptr<plat::ui::Label> HeaderTableViewCell::headerLabel() {
    if (headerLabel_) return headerLabel_;
    headerLabel_ = plat::ui::make<plat::ui::Label>();
    headerLabel_->setTranslatesAutoresizingMaskIntoConstraints(false);
    headerLabel_->setNumberOfLines(1);
    headerLabel_->setTextColor(defaultTextColor);
    return headerLabel_;
}

std::shared_ptr<plat::ui::ImageView> HeaderTableViewCell::iconImageView() {
    if (iconImageView_) return iconImageView_;
    iconImageView_ = plat::ui::make<plat::ui::ImageView>();
    iconImageView_->setTranslatesAutoresizingMaskIntoConstraints(false);
    iconImageView_->setContentMode(plat::ui::ContentMode::scaleAspectFit);
    return iconImageView_;
}

std::shared_ptr<plat::ui::View> HeaderTableViewCell::surroundingView() {
    if (surroundingView_) return surroundingView_;
    surroundingView_ = plat::ui::make<plat::ui::View>();
    surroundingView_->setTranslatesAutoresizingMaskIntoConstraints(false);
    surroundingView_->setBackgroundColor(ColorSchemeManager::shared().backgroundColor());
    surroundingView_->layer().borderWidth = 1;
    // Copies the colour as it stands when the box is first created, so computeBorderColors() has
    // to run before the first call of this method.
    surroundingView_->layer().borderColor = defaultBorderColor;
    surroundingView_->layer().cornerRadius = 5;
    return surroundingView_;
}

void HeaderTableViewCell::setupCell() {
    // Must precede the base setup: if the box is created during that setup, it takes its border
    // from defaultBorderColor, which would still hold its initial value.
    computeBorderColors();
    BaseTableViewCell::setupCell();
    // The table draws no selection of its own; applyHighlightState() shows it through border and
    // text colour.
    setSelectionStyle(plat::ui::CellSelectionStyle::none);
}

void HeaderTableViewCell::updateFonts() {
    // Setting the font here and not in headerLabel() means that running this method again picks up
    // a changed preferred text size.
    headerLabel()->setFont(plat::ui::Font::preferredFont(plat::ui::TextStyle::subheadline));
}

void HeaderTableViewCell::setupLayout() {
    auto content = contentView();
    auto frame = surroundingView();
    auto icon = iconImageView();
    auto label = headerLabel();
    content->addSubview(frame);
    frame->addSubview(icon);
    frame->addSubview(label);
    // With the 5 point insets above and below, this gives a row of at least 46 points. The lowered
    // priority lets the minimum give way when a required height is smaller, instead of conflicting
    // with it.
    auto minimumHeight = frame->heightAnchor().greaterOrEqualToConstant(36);
    minimumHeight->setPriority(plat::ui::layout_priority::defaultHigh);
    iconWidthConstraint = icon->widthAnchor().equalToConstant(iconSize.width);
    iconHeightConstraint = icon->heightAnchor().equalToConstant(iconSize.height);
    titleLeadingConstraint = label->leadingAnchor().equalTo(icon->trailingAnchor(), defaultGapBetweenTitleAndIcon);
    LayoutConstraint::activate({
        frame->topAnchor().equalTo(content->topAnchor(), 5),
        frame->leadingAnchor().equalTo(content->leadingAnchor(), 10),
        frame->bottomAnchor().equalTo(content->bottomAnchor(), -5),
        frame->trailingAnchor().equalTo(content->trailingAnchor(), -10),
        minimumHeight,
        icon->leadingAnchor().equalTo(frame->leadingAnchor(), defaultGapBetweenTitleAndIcon),
        iconWidthConstraint,
        iconHeightConstraint,
        icon->centerYAnchor().equalTo(frame->centerYAnchor()),
        label->topAnchor().equalTo(frame->topAnchor(), 5),
        label->trailingAnchor().equalTo(frame->trailingAnchor(), -5),
        label->bottomAnchor().equalTo(frame->bottomAnchor(), -5),
        titleLeadingConstraint,
    });
}

// Collapses the icon column when there is no image. The icon keeps its own leading gap, so with
// the default sizes the title starts 10 + 22 + 10 = 42 points from the box edge with an icon and
// 10 + 0 + 0 = 10 without one.
void HeaderTableViewCell::updateConstraints() {
    const bool hasIcon = iconImageView()->image() != nullptr;
    iconWidthConstraint->setConstant(hasIcon ? iconSize.width : 0);
    iconHeightConstraint->setConstant(hasIcon ? iconSize.height : 0);
    titleLeadingConstraint->setConstant(hasIcon ? defaultGapBetweenTitleAndIcon : 0);
    BaseTableViewCell::updateConstraints();
}

void HeaderTableViewCell::update(const HeaderTableViewCellData& data) {
    headerLabel()->setText(data.title);
    if (data.titleNumberOfLines) headerLabel()->setNumberOfLines(*data.titleNumberOfLines);
    iconImageView()->setImage(data.image);
    // Only stored here; the icon constraints take the size over in updateConstraints().
    if (data.iconSize) iconSize = *data.iconSize;
    if (data.selectable) selectable = *data.selectable;
    if (data.shouldAddBottomSeparator) {
        shouldAddBottomSeparator = *data.shouldAddBottomSeparator;
        if (shouldAddBottomSeparator) showBottomSeparator();
    }
}

// Only switching on depends on the selectable flag. Switching off always restores the default
// colours, so a cell that became non-selectable while highlighted does not stay highlighted.
void HeaderTableViewCell::applyHighlightState(bool on) {
    if (on) {
        if (!selectable) return;
        surroundingView()->layer().borderColor = highlightedBorderColor;
        headerLabel()->setTextColor(highlightedTextColor);
    } else {
        surroundingView()->layer().borderColor = defaultBorderColor;
        headerLabel()->setTextColor(defaultTextColor);
    }
}

void HeaderTableViewCell::setSelected(bool selected, bool animated) {
    BaseTableViewCell::setSelected(selected, animated);
    applyHighlightState(selected);
}

// Selection and highlight share one set of colours, so whichever of the two setters ran last
// decides how the row looks.
void HeaderTableViewCell::setHighlighted(bool highlighted, bool animated) {
    BaseTableViewCell::setHighlighted(highlighted, animated);
    applyHighlightState(highlighted);
}

// iconSize, selectable and the line count are not reset here, so rows sharing a reuse pool should
// set them explicitly if they differ.
void HeaderTableViewCell::prepareForReuse() {
    BaseTableViewCell::prepareForReuse();
    headerLabel()->setText(std::nullopt);
    iconImageView()->setImage(nullptr);
}

void HeaderTableViewCell::tintColorDidChange() {
    BaseTableViewCell::tintColorDidChange();
    computeBorderColors();
    // surroundingView() reads the background only at creation, so a scheme change has to set it
    // again here.
    surroundingView()->setBackgroundColor(ColorSchemeManager::shared().backgroundColor());
}

// --- TitleSubtitleBaseTableViewCell ---

TitleSubtitleBaseTableViewCell::TitleSubtitleBaseTableViewCell(plat::ui::CellStyle style, std::string reuseIdentifier)
    : BaseTableViewCell(style, std::move(reuseIdentifier)),
      titleLabel(plat::ui::make<plat::ui::Label>()),
      subtitleLabel(plat::ui::make<plat::ui::Label>()),
      iconImageView(plat::ui::make<plat::ui::ImageView>()) {}

void TitleSubtitleBaseTableViewCell::configureViews() {
    // Without this the views' autoresizing masks would be turned into constraints that conflict
    // with those made in setupLayout().
    titleSurroundingView->setTranslatesAutoresizingMaskIntoConstraints(false);
    iconImageView->setTranslatesAutoresizingMaskIntoConstraints(false);
    titleLabel->setTranslatesAutoresizingMaskIntoConstraints(false);
    subtitleLabel->setTranslatesAutoresizingMaskIntoConstraints(false);
    iconImageView->setContentMode(plat::ui::ContentMode::scaleAspectFit);
    titleLabel->setNumberOfLines(2);
    titleLabel->setTextAlignment(plat::ui::TextAlignment::natural);
    subtitleLabel->setTextAlignment(plat::ui::TextAlignment::natural);
}

void TitleSubtitleBaseTableViewCell::updateFonts() {
    titleLabel->setFont(plat::ui::Font::preferredFont(plat::ui::TextStyle::body));
    subtitleLabel->setFont(plat::ui::Font::preferredFont(plat::ui::TextStyle::footnote));
}

// The row height comes from one vertical chain: top margin, title, gap, subtitle, bottom margin.
// The icon is only centred in the box and has no link to its top or bottom, so a tall icon does
// not make the row higher.
void TitleSubtitleBaseTableViewCell::setupLayout() {
    auto content = contentView();
    auto margins = content->layoutMarginsGuide();
    content->addSubview(titleSurroundingView);
    titleSurroundingView->addSubview(iconImageView);
    titleSurroundingView->addSubview(titleLabel);
    titleSurroundingView->addSubview(subtitleLabel);

    surroundingViewLeadingConstraint = titleSurroundingView->leadingAnchor().equalTo(margins->leadingAnchor());
    surroundingViewTrailingConstraint = titleSurroundingView->trailingAnchor().equalTo(margins->trailingAnchor());
    surroundingViewTopConstraint = titleSurroundingView->topAnchor().equalTo(content->topAnchor(), 17);
    surroundingViewBottomConstraint = titleSurroundingView->bottomAnchor().equalTo(content->bottomAnchor(), -17);
    // One below required, so that this margin gives way, and no required constraint breaks, while
    // the row's given height does not match its content.
    surroundingViewBottomConstraint->setPriority(999);
    iconWidthConstraint = iconImageView->widthAnchor().equalToConstant(iconSize.width);
    iconHeightConstraint = iconImageView->heightAnchor().equalToConstant(iconSize.height);
    titleLeadingConstraint = titleLabel->leadingAnchor().equalTo(iconImageView->trailingAnchor(), 10);
    subtitleTrailingConstraint = subtitleLabel->trailingAnchor().equalTo(titleLabel->trailingAnchor());
    subtitleTopConstraint = subtitleLabel->topAnchor().equalTo(titleLabel->bottomAnchor(), 2);
    subtitleBottomConstraint = subtitleLabel->bottomAnchor().equalTo(titleSurroundingView->bottomAnchor());
    LayoutConstraint::activate({
        surroundingViewLeadingConstraint,
        surroundingViewTrailingConstraint,
        surroundingViewTopConstraint,
        surroundingViewBottomConstraint,
        iconImageView->leadingAnchor().equalTo(titleSurroundingView->leadingAnchor()),
        iconWidthConstraint,
        iconHeightConstraint,
        iconImageView->centerYAnchor().equalTo(titleSurroundingView->centerYAnchor()),
        titleLabel->topAnchor().equalTo(titleSurroundingView->topAnchor()),
        titleLabel->trailingAnchor().equalTo(titleSurroundingView->trailingAnchor()),
        titleLeadingConstraint,
        subtitleLabel->leadingAnchor().equalTo(titleLabel->leadingAnchor()),
        subtitleTrailingConstraint,
        subtitleTopConstraint,
        subtitleBottomConstraint,
    });
}

// A missing subtitle and an empty one count the same. The gap above the subtitle then drops to 0,
// so the empty label leaves no space under the title.
void TitleSubtitleBaseTableViewCell::updateConstraints() {
    const bool hasSubtitle = !subtitleLabel->text().empty();
    subtitleTopConstraint->setConstant(hasSubtitle ? 2 : 0);
    double margin = 17;
    if (!hasSubtitle && adjustHeightOfCellsWithoutSubtitleToCellWithSubTitle) {
        // As high as a row with a one-line subtitle.
        const double h = plat::ui::text::boundingRect("ABC", subtitleLabel->font(),
                                                      {plat::ui::text::kUnlimited, plat::ui::text::kUnlimited})
                             .height();
        // Spreads the missing subtitle line over both margins, keeping the title centred. For h =
        // 16 each margin is 8 + 17 + 1 = 26, together 52, the same as 17 + 2 + 16 + 17 with a
        // subtitle; the 1 is half of the 2 point gap. If the measured height is 0, the plain
        // margin of 17 stays.
        if (h > 0) margin = h * 0.5 + 17 + 1;
    }
    surroundingViewTopConstraint->setConstant(margin);
    surroundingViewBottomConstraint->setConstant(-margin);
    const bool hasIcon = iconImageView->image() != nullptr;
    iconWidthConstraint->setConstant(hasIcon ? iconSize.width : 0);
    iconHeightConstraint->setConstant(hasIcon ? iconSize.height : 0);
    // The icon sits directly at the box edge, so without an image the title moves there too: 0
    // instead of 30 + 10 = 40 points at the default size.
    titleLeadingConstraint->setConstant(hasIcon ? 10 : 0);
    BaseTableViewCell::updateConstraints();
}

void TitleSubtitleBaseTableViewCell::update(const TitleSubtitleTableViewCellData& data) {
    titleLabel->setText(data.title);
    if (data.titleColor) titleLabel->setTextColor(*data.titleColor);
    if (data.titleTextAlignment) titleLabel->setTextAlignment(*data.titleTextAlignment);
    if (data.titleNumberOfLines) titleLabel->setNumberOfLines(*data.titleNumberOfLines);
    // Assigned even when the data has none, unlike the optional settings around it, so an earlier
    // subtitle cannot remain and influence the row height.
    subtitleLabel->setText(data.subtitle);
    if (data.subTitleColor) subtitleLabel->setTextColor(*data.subTitleColor);
    if (data.subTitleTextAlignment) subtitleLabel->setTextAlignment(*data.subTitleTextAlignment);
    if (data.subtitleNumberOfLines) subtitleLabel->setNumberOfLines(*data.subtitleNumberOfLines);
    iconImageView->setImage(data.image);
    if (data.imageTintColor) iconImageView->setTintColor(*data.imageTintColor);
    if (data.shouldAddBottomSeparator) {
        shouldAddBottomSeparator = *data.shouldAddBottomSeparator;
        if (shouldAddBottomSeparator) showBottomSeparator();
    }
    if (data.iconSize) iconSize = *data.iconSize;
    if (data.adjustHeightOfCellsWithoutSubtitleToCellWithSubTitle)
        adjustHeightOfCellsWithoutSubtitleToCellWithSubTitle =
            *data.adjustHeightOfCellsWithoutSubtitleToCellWithSubTitle;
}

// update() overwrites these three anyway; clearing them here means that a constraint pass between
// reuse and update() already lays the row out without icon and subtitle.
void TitleSubtitleBaseTableViewCell::prepareForReuse() {
    BaseTableViewCell::prepareForReuse();
    titleLabel->setText(std::nullopt);
    subtitleLabel->setText(std::nullopt);
    iconImageView->setImage(nullptr);
}
