/*
 * Lays out the rows that show text with an optional picture: an info row, a general row with icon,
 * title, subtitle and accessory picture, its variant with a second subtitle, and a framed settings
 * header. Subviews are mostly made lazily by getters and joined by constraints during set-up; the
 * constraints whose constants depend on content are kept as members. When a picture or text
 * changes, updateConstraints works out those constants again, so a change must be followed by a
 * request for a constraint pass. Colours are set separately, because they must be read anew when
 * the scheme changes.
 */
#include "base_screens/info_cells.h"

#include <utility>

#include "base_screens/screen_colors.h"
#include "foundation/ui/color_scheme_manager.h"
#include "platform/runtime/invariant.h"
#include "platform/ui/cell_registry.h"
#include "platform/ui/font.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"

using plat::ui::Color;
using plat::ui::LayoutConstraint;

namespace {

// An invisible 1-point column that gives the row a height of at least 44, yielding when the table
// imposes less.
void addMinimumHeightSpacer(plat::ui::View& content) {
    auto spacer = plat::ui::make<plat::ui::View>();
    spacer->setTranslatesAutoresizingMaskIntoConstraints(false);
    spacer->setBackgroundColor(Color::clear());
    content.addSubview(spacer);
    auto height = spacer->heightAnchor().greaterOrEqualToConstant(44);
    // A required minimum would clash with a table that fixes the row at, say, 40; at this priority
    // the 44 gives way instead. Taller content still stretches the row, as the relation is only a
    // lower bound.
    height->setPriority(plat::ui::layout_priority::defaultHigh);
    LayoutConstraint::activate(
        {spacer->topAnchor().equalTo(content.topAnchor()), spacer->leadingAnchor().equalTo(content.leadingAnchor()),
         content.bottomAnchor().equalTo(spacer->bottomAnchor()), spacer->widthAnchor().equalToConstant(1), height});
}

std::shared_ptr<plat::ui::Label> makeSubtitleLabel(double minimumScale) {
    auto label = plat::ui::make<plat::ui::Label>();
    label->setTranslatesAutoresizingMaskIntoConstraints(false);
    label->setBackgroundColor(Color::clear());
    label->setTextAlignment(plat::ui::TextAlignment::natural);
    label->setNumberOfLines(1);
    label->setFont(plat::ui::Font::preferredFont(plat::ui::TextStyle::caption2));
    // A long text first shrinks, down to minimumScale of its font size, and is cut off only after
    // that.
    label->setAdjustsFontSizeToFitWidth(true);
    label->setMinimumScaleFactor(minimumScale);
    return label;
}

Color schemeColor(const char* name) {
    auto& manager = ColorSchemeManager::shared();
    // Mode and scheme are read at the time of the call, so a colour already handed to a view does
    // not follow a later change; it has to be fetched and set again.
    return ColorSchemeManager::assetColorOrBlue(
        ColorSchemeManager::colorAssetName(manager.colorMode(), manager.storedColorScheme(), name));
}

Color baseCellBackground() {
    return screen_colors::isDarkMode() ? Color::systemBackground().withAlpha(0.9) : Color::clear();
}

}  // namespace

// --- KITPacklistInfoTableViewCell ---

void KITPacklistInfoTableViewCell::init() {
    KIT_ASSERT_MAIN_THREAD();
    KITTableViewCell::init();
    // setupViews adds subviews and activates new constraints on every call, so it must run just
    // once per cell.
    setupViews();
}

std::shared_ptr<plat::ui::Label> KITPacklistInfoTableViewCell::infoLabel() {
    KIT_ASSERT_MAIN_THREAD();
    if (infoLabel_) return infoLabel_;
    auto label = plat::ui::make<plat::ui::Label>();
    label->setTranslatesAutoresizingMaskIntoConstraints(false);
    // Zero means no limit on lines: the text wraps, and the label's top and bottom pins make the
    // row grow with it.
    label->setNumberOfLines(0);
    label->setTextColor(Color::label());
    label->setFont(plat::ui::Font::preferredFont(plat::ui::TextStyle::body));
    infoLabel_ = label;
    return infoLabel_;
}

std::shared_ptr<plat::ui::ImageView> KITPacklistInfoTableViewCell::infoImageView() {
    KIT_ASSERT_MAIN_THREAD();
    if (infoImageView_) return infoImageView_;
    auto view = plat::ui::make<plat::ui::ImageView>();
    view->setTranslatesAutoresizingMaskIntoConstraints(false);
    view->setContentMode(plat::ui::ContentMode::scaleAspectFit);
    infoImageView_ = view;
    return infoImageView_;
}

void KITPacklistInfoTableViewCell::setupViews() {
    setSelectionStyle(plat::ui::CellSelectionStyle::none);
    auto content = contentView();
    auto image = infoImageView();
    auto label = infoLabel();
    content->addSubview(image);
    content->addSubview(label);
    // This width and the gap after it are kept as members because updateConstraints narrows them
    // when there is no picture.
    imageViewWidthConstraint = image->widthAnchor().equalToConstant(22);
    // Left and right anchors hold the picture on the left in right-to-left languages too. Auto
    // Layout does not allow them to be paired with leading or trailing anchors, so a change has to
    // cover the whole horizontal chain.
    titleLeftConstraint = label->leftAnchor().equalTo(image->rightAnchor(), 10);
    LayoutConstraint::activate({image->leftAnchor().equalTo(content->leftAnchor(), 10), imageViewWidthConstraint,
                                image->heightAnchor().equalToConstant(22),
                                image->centerYAnchor().equalTo(content->centerYAnchor()), titleLeftConstraint,
                                label->topAnchor().equalTo(content->topAnchor(), 5),
                                content->bottomAnchor().equalTo(label->bottomAnchor(), 5),
                                content->rightAnchor().equalTo(label->rightAnchor(), 10)});
    addMinimumHeightSpacer(*content);
}

void KITPacklistInfoTableViewCell::updateConstraints() {
    KIT_ASSERT_MAIN_THREAD();
    const bool hasImage = infoImageView()->image() != nullptr;
    // With a picture the text starts at 10 + 22 + 10 = 42 points from the left edge, without one
    // at 10 + 5 + 0 = 15.
    if (imageViewWidthConstraint) imageViewWidthConstraint->setConstant(hasImage ? 22 : 5);
    if (titleLeftConstraint) titleLeftConstraint->setConstant(hasImage ? 10 : 0);
    // Remembers which case the constants now stand for, so that layoutSubviews can tell when they
    // are out of date.
    ruleAppliedWithImage_ = hasImage;
    KITTableViewCell::updateConstraints();
}

void KITPacklistInfoTableViewCell::layoutSubviews() {
    KIT_ASSERT_MAIN_THREAD();
    KITTableViewCell::layoutSubviews();
    // Catches a picture set or removed through infoImageView(), which requests no pass itself. The
    // comparison also ends the cycle: asking unconditionally would make each layout cause another
    // one.
    if (ruleAppliedWithImage_ != (infoImageView()->image() != nullptr)) setNeedsUpdateConstraints();
}

std::shared_ptr<plat::ui::ImageView> KITPacklistInfoTableViewCell::rowImageView() {
    KIT_ASSERT_MAIN_THREAD();
    // The request comes before the caller has set the picture. That works because the pass runs
    // later, when the new picture is in place.
    setNeedsUpdateConstraints();
    return infoImageView();
}

// --- KITMultiPurposeTableViewCell ---

std::shared_ptr<plat::ui::View> KITMultiPurposeTableViewCell::titleSurroundingView() {
    KIT_ASSERT_MAIN_THREAD();
    if (titleSurroundingView_) return titleSurroundingView_;
    auto view = plat::ui::make<plat::ui::View>();
    view->setTranslatesAutoresizingMaskIntoConstraints(false);
    titleSurroundingView_ = view;
    return titleSurroundingView_;
}

std::shared_ptr<plat::ui::ImageView> KITMultiPurposeTableViewCell::iconImageView() {
    KIT_ASSERT_MAIN_THREAD();
    if (iconImageView_) return iconImageView_;
    auto view = plat::ui::make<plat::ui::ImageView>();
    view->setTranslatesAutoresizingMaskIntoConstraints(false);
    // The icon is drawn at its own size and not scaled to the 22-point frame, unlike the accessory
    // picture, which is fitted to its frame.
    view->setContentMode(plat::ui::ContentMode::center);
    iconImageView_ = view;
    return iconImageView_;
}

std::shared_ptr<plat::ui::Label> KITMultiPurposeTableViewCell::titleLabel() {
    KIT_ASSERT_MAIN_THREAD();
    if (titleLabel_) return titleLabel_;
    auto label = plat::ui::make<plat::ui::Label>();
    label->setTranslatesAutoresizingMaskIntoConstraints(false);
    label->setBackgroundColor(Color::clear());
    label->setTextAlignment(plat::ui::TextAlignment::natural);
    // The title may wrap over any number of lines, while the subtitle is held to one unless a
    // subclass lifts that limit.
    label->setNumberOfLines(0);
    label->setFont(plat::ui::Font::preferredFont(plat::ui::TextStyle::body));
    label->setAdjustsFontSizeToFitWidth(true);
    label->setMinimumScaleFactor(0.9);
    titleLabel_ = label;
    return titleLabel_;
}

std::shared_ptr<plat::ui::Label> KITMultiPurposeTableViewCell::subtitleLabel() {
    KIT_ASSERT_MAIN_THREAD();
    if (!subtitleLabel_) subtitleLabel_ = makeSubtitleLabel(0.9);
    return subtitleLabel_;
}

std::shared_ptr<plat::ui::ImageView> KITMultiPurposeTableViewCell::accessoryIconImageView() {
    KIT_ASSERT_MAIN_THREAD();
    if (accessoryIconImageView_) return accessoryIconImageView_;
    auto view = plat::ui::make<plat::ui::ImageView>();
    view->setTranslatesAutoresizingMaskIntoConstraints(false);
    view->setContentMode(plat::ui::ContentMode::scaleAspectFit);
    accessoryIconImageView_ = view;
    return accessoryIconImageView_;
}

void KITMultiPurposeTableViewCell::setupCell() {
    KIT_ASSERT_MAIN_THREAD();
    KITTableViewCell::setupCell();
    auto content = contentView();
    addMinimumHeightSpacer(*content);
    // Set before the title's constraint below reads it. Set-up overwrites an earlier value, so a
    // different offset has to be given after setupCell.
    titleLabelLeadingOffset = 32;
    setNeedsUpdateConstraints();

    auto box = titleSurroundingView();
    content->addSubview(box);
    surroundingViewLeftConstraint = box->leadingAnchor().equalTo(content->leadingAnchor());
    // Content minus box, so a positive constant moves the box's trailing edge inwards;
    // updateConstraints uses this to make room for the accessory picture.
    surroundingViewRightConstraint = content->trailingAnchor().equalTo(box->trailingAnchor());
    LayoutConstraint::activate(
        {surroundingViewLeftConstraint, surroundingViewRightConstraint, box->topAnchor().equalTo(content->topAnchor()),
         content->bottomAnchor().equalTo(box->bottomAnchor()), box->centerYAnchor().equalTo(content->centerYAnchor())});

    auto icon = iconImageView();
    box->addSubview(icon);
    // Width and height are members so that the icon can be resized; updateConstraints reads the
    // current width when it places the title.
    iconImageViewWidthConstraint = icon->widthAnchor().equalToConstant(22);
    iconImageViewHeightConstraint = icon->heightAnchor().equalToConstant(22);
    LayoutConstraint::activate({icon->leadingAnchor().equalTo(box->leadingAnchor(), 10), iconImageViewWidthConstraint,
                                iconImageViewHeightConstraint, icon->centerYAnchor().equalTo(box->centerYAnchor())});

    auto title = titleLabel();
    box->addSubview(title);
    titlelabelLeftConstraint = title->leadingAnchor().equalTo(box->leadingAnchor(), titleLabelLeadingOffset);
    titleLabelRightConstraint = box->trailingAnchor().equalTo(title->trailingAnchor(), 5);
    LayoutConstraint::activate(
        {title->topAnchor().equalTo(box->topAnchor(), 8), titlelabelLeftConstraint, titleLabelRightConstraint});

    auto subtitle = subtitleLabel();
    box->addSubview(subtitle);
    // Title and subtitle form an unbroken chain from the top of the box to its bottom, which gives
    // the row its height: both texts plus 8 + 2 + 8 = 18 points.
    subtitleLabelTopConstraint = subtitle->topAnchor().equalTo(title->bottomAnchor(), 2);
    subtitleLabelBottomConstraint = box->bottomAnchor().equalTo(subtitle->bottomAnchor(), 8);
    LayoutConstraint::activate({subtitle->leadingAnchor().equalTo(title->leadingAnchor()),
                                box->trailingAnchor().equalTo(subtitle->trailingAnchor(), 5),
                                subtitleLabelTopConstraint, subtitleLabelBottomConstraint});

    auto accessory = accessoryIconImageView();
    // Added to the content view and not to the box, because it stands in the strip the box leaves
    // free at its trailing edge.
    content->addSubview(accessory);
    accessoryIconImageViewTrailingConstraint = content->trailingAnchor().equalTo(accessory->trailingAnchor(), 10);
    accessoryIconImageViewWidthConstraint = accessory->widthAnchor().equalToConstant(7);
    accessoryIconImageViewHeightConstraint = accessory->heightAnchor().equalToConstant(14);
    LayoutConstraint::activate({accessoryIconImageViewTrailingConstraint, accessoryIconImageViewWidthConstraint,
                                accessoryIconImageViewHeightConstraint,
                                accessory->centerYAnchor().equalTo(box->centerYAnchor())});
    // Repeats the colouring now that the labels exist; the earlier call from the base set-up
    // passed them over.
    updateColors();
}

void KITMultiPurposeTableViewCell::updateColors() {
    KIT_ASSERT_MAIN_THREAD();
    KITTableViewCell::updateColors();
    // The base set-up colours the cell before this class's views exist.
    if (titleLabel_) titleLabel_->setTextColor(titleLabelColor.value_or(Color::label()));
    if (subtitleLabel_) subtitleLabel_->setTextColor(Color::secondaryLabel());
}

void KITMultiPurposeTableViewCell::updateConstraints() {
    KIT_ASSERT_MAIN_THREAD();
    if (subtitleLabelTopConstraint) {
        const auto& subtitle = subtitleLabel()->attributedText();
        // The gap closes only for a text that is present but empty. With no attributed text at all
        // it stays at 2.
        subtitleLabelTopConstraint->setConstant(subtitle && subtitle->empty() ? 0 : 2);
    }
    if (titlelabelLeftConstraint) {
        const double iconWidth = iconImageViewWidthConstraint ? iconImageViewWidthConstraint->constant() : 22;
        // The icon starts at 10, so with a width of 22 it ends at 32 and the title starts at 22 +
        // 32 - 10 = 44, leaving 12 between them. Without an icon the title starts at 32.
        // keepsIconColumn applies the wider value without a picture, so that titles line up with
        // those of rows that have one.
        titlelabelLeftConstraint->setConstant(iconImageView()->image() || keepsIconColumn
                                                  ? iconWidth + titleLabelLeadingOffset - 10
                                                  : titleLabelLeadingOffset);
    }
    if (surroundingViewRightConstraint) {
        const double accessoryWidth =
            accessoryIconImageViewWidthConstraint ? accessoryIconImageViewWidthConstraint->constant() : 7;
        // A picture 7 wide, set 10 from the edge, takes up 17 points; 15 + 7 = 22 leaves 5 more
        // between it and the box. Without a picture the box ends 5 from the edge.
        surroundingViewRightConstraint->setConstant(accessoryIconImageView()->image() ? 15 + accessoryWidth : 5);
    }
    // The subclass hook runs after the shared rules, so constants it sets replace those above.
    updateMultiPurposeTableViewCellConstraints();
    KITTableViewCell::updateConstraints();
}

void KITMultiPurposeTableViewCell::prepareForReuse() {
    KIT_ASSERT_MAIN_THREAD();
    KITTableViewCell::prepareForReuse();
    // Texts and pictures are cleared so that a row which sets only some of them shows nothing of
    // the previous one. titleLabelColor, keepsIconColumn and titleLabelLeadingOffset are not
    // touched here, so a screen that varies them must set them for every row.
    titleLabel()->setText(std::nullopt);
    subtitleLabel()->setText(std::nullopt);
    iconImageView()->setImage(nullptr);
    accessoryIconImageView()->setImage(nullptr);
    // With the pictures gone, the room kept for them has to be worked out again.
    setNeedsUpdateConstraints();
}

// --- KITPacklistMultiLineTableViewCell ---

KITPacklistMultiLineTableViewCell::KITPacklistMultiLineTableViewCell(plat::ui::CellStyle style,
                                                                     std::string reuseIdentifier)
    : KITMultiPurposeTableViewCell(style, std::move(reuseIdentifier)), subtitle2Label_(makeSubtitleLabel(0.8)) {
    // The second subtitle is made with the cell and not on first use, so the methods below use the
    // member directly. It may shrink to 0.8 of its size, the first one to 0.9.
    KIT_ASSERT_MAIN_THREAD();
}

void KITPacklistMultiLineTableViewCell::setupCell() {
    KIT_ASSERT_MAIN_THREAD();
    // Must come first: it creates the subtitle's bottom constraint, which is used below without a
    // null check.
    KITMultiPurposeTableViewCell::setupCell();
    auto subtitle = subtitleLabel();
    subtitle->setNumberOfLines(0);
    auto box = titleSurroundingView();
    box->addSubview(subtitle2Label_);
    // The old pin held the first subtitle 8 points above the bottom of the box. Left active, it
    // would conflict with the second subtitle, which now goes between the two and carries that
    // inset itself.
    subtitleLabelBottomConstraint->setActive(false);
    // From here on the member stands for the gap between the two subtitles and no longer for the
    // inset at the bottom, so code that changes its constant moves the second subtitle.
    subtitleLabelBottomConstraint = subtitle2Label_->topAnchor().equalTo(subtitle->bottomAnchor());
    LayoutConstraint::activate({subtitle2Label_->leadingAnchor().equalTo(subtitle->leadingAnchor()),
                                subtitle2Label_->trailingAnchor().equalTo(subtitle->trailingAnchor()),
                                subtitleLabelBottomConstraint,
                                box->bottomAnchor().equalTo(subtitle2Label_->bottomAnchor(), 8)});
}

void KITPacklistMultiLineTableViewCell::updateColors() {
    KIT_ASSERT_MAIN_THREAD();
    KITMultiPurposeTableViewCell::updateColors();
    if (subtitle2Label_) subtitle2Label_->setTextColor(Color::secondaryLabel());
}

void KITPacklistMultiLineTableViewCell::updateMultiPurposeTableViewCellConstraints() {
    KIT_ASSERT_MAIN_THREAD();
    // Called from the base class's updateConstraints; holds the two subtitles together without a
    // gap in every pass.
    if (subtitleLabelBottomConstraint) subtitleLabelBottomConstraint->setConstant(0);
}

void KITPacklistMultiLineTableViewCell::prepareForReuse() {
    KIT_ASSERT_MAIN_THREAD();
    KITMultiPurposeTableViewCell::prepareForReuse();
    // The base class clears only the views it knows, so the added label is emptied here.
    subtitle2Label_->setText(std::nullopt);
}

// --- KITSettingsHeaderTableViewCell ---

void KITSettingsHeaderTableViewCell::init() {
    KIT_ASSERT_MAIN_THREAD();
    KITTableViewCell::init();
    // Runs once per cell, because a second call would add a second set of constraints.
    setupViews();
}

std::shared_ptr<plat::ui::Label> KITSettingsHeaderTableViewCell::headerLabel() {
    KIT_ASSERT_MAIN_THREAD();
    if (headerLabel_) return headerLabel_;
    auto label = plat::ui::make<plat::ui::Label>();
    label->setTranslatesAutoresizingMaskIntoConstraints(false);
    label->setNumberOfLines(0);
    label->setTextColor(Color::label());
    label->setFont(plat::ui::Font::preferredFont(plat::ui::TextStyle::subheadline));
    headerLabel_ = label;
    return headerLabel_;
}

std::shared_ptr<plat::ui::View> KITSettingsHeaderTableViewCell::surroundingView() {
    KIT_ASSERT_MAIN_THREAD();
    if (surroundingView_) return surroundingView_;
    auto box = plat::ui::make<plat::ui::View>();
    box->setTranslatesAutoresizingMaskIntoConstraints(false);
    // Background and border colours are fixed when the box is made; tintColorDidChange and
    // applyHighlight renew them later.
    box->setBackgroundColor(ColorSchemeManager::shared().backgroundColor());
    box->layer().borderColor = schemeColor("main");
    box->layer().borderWidth = 1;
    box->layer().cornerRadius = 5;
    surroundingView_ = box;
    return surroundingView_;
}

void KITSettingsHeaderTableViewCell::setupViews() {
    setSelectionStyle(plat::ui::CellSelectionStyle::none);
    auto content = contentView();
    auto box = surroundingView();
    auto label = headerLabel();
    content->addSubview(box);
    box->addSubview(label);
    auto minimum = box->heightAnchor().greaterOrEqualToConstant(36);
    // The box is at least 36 high unless the table imposes less. A text 18 high needs 18 + 5 + 5 =
    // 28, so the minimum applies and the row is 36 + 5 + 5 = 46; a text 40 high gives a box of 50
    // and a row of 60.
    minimum->setPriority(plat::ui::layout_priority::defaultHigh);
    LayoutConstraint::activate(
        {box->topAnchor().equalTo(content->topAnchor(), 5), box->leadingAnchor().equalTo(content->leadingAnchor(), 5),
         content->bottomAnchor().equalTo(box->bottomAnchor(), 5),
         content->trailingAnchor().equalTo(box->trailingAnchor(), 5), minimum,
         label->topAnchor().equalTo(box->topAnchor(), 5), label->leadingAnchor().equalTo(box->leadingAnchor(), 5),
         box->bottomAnchor().equalTo(label->bottomAnchor(), 5),
         box->trailingAnchor().equalTo(label->trailingAnchor(), 5)});
}

void KITSettingsHeaderTableViewCell::applyHighlight(bool highlighted) {
    KIT_ASSERT_MAIN_THREAD();
    if (highlighted) {
        // The border colour is looked up on each call, so a change of state also picks up the
        // current scheme.
        surroundingView()->layer().borderColor = schemeColor("brighter").darker(0.2);
        headerLabel()->setTextColor(Color::secondaryLabel());
    } else {
        surroundingView()->layer().borderColor = schemeColor("main");
        headerLabel()->setTextColor(Color::label());
    }
}

void KITSettingsHeaderTableViewCell::setHighlighted(bool highlighted, bool animated) {
    KIT_ASSERT_MAIN_THREAD();
    KITTableViewCell::setHighlighted(highlighted, animated);
    // Highlight and selection share one look with no record of the other state: whichever setter
    // is called last decides what the row shows.
    applyHighlight(highlighted);
}

void KITSettingsHeaderTableViewCell::setSelected(bool selected, bool animated) {
    KIT_ASSERT_MAIN_THREAD();
    KITTableViewCell::setSelected(selected, animated);
    applyHighlight(selected);
}

void KITSettingsHeaderTableViewCell::tintColorDidChange() {
    KIT_ASSERT_MAIN_THREAD();
    KITTableViewCell::tintColorDidChange();
    surroundingView()->setBackgroundColor(ColorSchemeManager::shared().backgroundColor());
    // The layer's border colour does not follow the scheme by itself, so it is fetched again here.
    // Passing false also returns the row to its normal look, whatever its state was.
    applyHighlight(false);
}

void KITSettingsHeaderTableViewCell::updateColors() {
    KIT_ASSERT_MAIN_THREAD();
    KITTableViewCell::updateColors();
    // Comes after the base class's colouring, so that this background is the one that remains:
    // nearly opaque in dark mode, clear otherwise.
    setBackgroundColor(baseCellBackground());
}

void KITRegisterInfoCellClasses() {
    auto& registry = plat::ui::CellRegistry::shared();
    // The registry knows a class by the string given here, so a renamed or added cell needs its
    // line changed or added as well.
    registry.registerClass<KITPacklistInfoTableViewCell>("KITPacklistInfoTableViewCell");
    registry.registerClass<KITMultiPurposeTableViewCell>("KITMultiPurposeTableViewCell");
    registry.registerClass<KITPacklistMultiLineTableViewCell>("KITPacklistMultiLineTableViewCell");
    registry.registerClass<KITSettingsHeaderTableViewCell>("KITSettingsHeaderTableViewCell");
}
