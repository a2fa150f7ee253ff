#pragma once
// Display cells of the row-dictionary screens: a list's information line with a small icon, the
// general multi-purpose row (icon, title, subtitle, accessory icon) and its variant with a second
// subtitle, and the bordered settings-header box. They take no input; each adapts a few stored
// constraints to what it shows. Trailing and bottom constraints hold their inset as a positive
// constant (the superview's edge equals the view's edge plus the constant). Main thread only.
#include <memory>
#include <optional>

#include "base_screens/kit_table_view.h"
#include "base_screens/row_content_cell.h"
#include "platform/ui/color.h"
#include "platform/ui/layout.h"

namespace plat::ui {
class ImageView;
class Label;
}  // namespace plat::ui

// A list's information line: a 22-point icon at 10 from the left and the text 10 beyond it, or the
// text at 15 when there is no icon; at least 44 high.
class KITPacklistInfoTableViewCell : public KITTableViewCell, public KITRowContentCell {
public:
    using KITTableViewCell::KITTableViewCell;
    void init() override;

    std::shared_ptr<plat::ui::Label> infoLabel();
    std::shared_ptr<plat::ui::ImageView> infoImageView();
    plat::ui::ConstraintPtr imageViewWidthConstraint;
    plat::ui::ConstraintPtr titleLeftConstraint;

    // Applies the icon rule, then the inherited update.
    void updateConstraints() override;
    // A changed image is noticed here too and asks for a constraint update.
    void layoutSubviews() override;

    std::shared_ptr<plat::ui::Label> rowTitleLabel() override { return infoLabel(); }
    // The table screen sets the row's icon right after this; the icon rule follows in the next pass.
    std::shared_ptr<plat::ui::ImageView> rowImageView() override;
    const char* className() const override { return "KITPacklistInfoTableViewCell"; }

protected:
    virtual void setupViews();

private:
    std::shared_ptr<plat::ui::Label> infoLabel_;
    std::shared_ptr<plat::ui::ImageView> infoImageView_;
    std::optional<bool> ruleAppliedWithImage_;
};

class KITMultiPurposeTableViewCell : public KITTableViewCell {
public:
    using KITTableViewCell::KITTableViewCell;

    std::shared_ptr<plat::ui::View> titleSurroundingView();
    std::shared_ptr<plat::ui::ImageView> iconImageView();
    std::shared_ptr<plat::ui::Label> titleLabel();
    std::shared_ptr<plat::ui::Label> subtitleLabel();
    std::shared_ptr<plat::ui::ImageView> accessoryIconImageView();

    // Screens may change constants; the list screens size the accessory icon through its width and
    // height constraints.
    plat::ui::ConstraintPtr surroundingViewLeftConstraint;
    plat::ui::ConstraintPtr surroundingViewRightConstraint;
    plat::ui::ConstraintPtr iconImageViewWidthConstraint;
    plat::ui::ConstraintPtr iconImageViewHeightConstraint;
    plat::ui::ConstraintPtr titleLabelRightConstraint;
    plat::ui::ConstraintPtr subtitleLabelBottomConstraint;
    plat::ui::ConstraintPtr accessoryIconImageViewTrailingConstraint;
    plat::ui::ConstraintPtr accessoryIconImageViewWidthConstraint;
    plat::ui::ConstraintPtr accessoryIconImageViewHeightConstraint;
    plat::ui::ConstraintPtr subtitleLabelTopConstraint;
    plat::ui::ConstraintPtr titlelabelLeftConstraint;

    // None: the label colour. Takes effect at the next colour update.
    std::optional<plat::ui::Color> titleLabelColor;
    // The title's leading inset without an icon. Takes effect at the next constraint update.
    double titleLabelLeadingOffset = 32;
    // Rows without an icon keep its column empty, so their titles start where those of rows with one
    // do. Takes effect at the next constraint update; kept over reuse.
    bool keepsIconColumn = false;

    void setupCell() override;
    void updateColors() override;
    // Subtitle gap, title indent and room for the accessory icon, then the hook, then the inherited update.
    void updateConstraints() override;
    // For subclasses; empty here.
    virtual void updateMultiPurposeTableViewCellConstraints() {}
    // No title, subtitle, icon or accessory icon; the title colour and constants stay.
    void prepareForReuse() override;
    const char* className() const override { return "KITMultiPurposeTableViewCell"; }

private:
    std::shared_ptr<plat::ui::View> titleSurroundingView_;
    std::shared_ptr<plat::ui::ImageView> iconImageView_, accessoryIconImageView_;
    std::shared_ptr<plat::ui::Label> titleLabel_, subtitleLabel_;
};

// The multi-purpose row with a second subtitle line right under the first.
class KITPacklistMultiLineTableViewCell : public KITMultiPurposeTableViewCell {
public:
    KITPacklistMultiLineTableViewCell(plat::ui::CellStyle style = plat::ui::CellStyle::defaultStyle,
                                      std::string reuseIdentifier = {});

    std::shared_ptr<plat::ui::Label> subtitle2Label() const { return subtitle2Label_; }

    void setupCell() override;
    void updateColors() override;
    void updateMultiPurposeTableViewCellConstraints() override;
    void prepareForReuse() override;
    const char* className() const override { return "KITPacklistMultiLineTableViewCell"; }

private:
    // Made before the base set-up runs, which already places it.
    std::shared_ptr<plat::ui::Label> subtitle2Label_;
};

// A section header drawn as a bordered, rounded box around a wrapped text. Highlighted or selected
// rows show the scheme's "brighter" border darkened and secondary text, the others the "main" border
// and label-coloured text; the last change wins. Missing colours are plain blue.
class KITSettingsHeaderTableViewCell : public KITTableViewCell, public KITRowContentCell {
public:
    using KITTableViewCell::KITTableViewCell;
    void init() override;

    std::shared_ptr<plat::ui::Label> headerLabel();
    std::shared_ptr<plat::ui::View> surroundingView();

    void setHighlighted(bool highlighted, bool animated = false) override;
    void setSelected(bool selected, bool animated = false) override;
    void tintColorDidChange() override;
    void updateColors() override;
    void applyHighlight(bool highlighted);

    std::shared_ptr<plat::ui::Label> rowTitleLabel() override { return headerLabel(); }
    std::shared_ptr<plat::ui::ImageView> rowImageView() override { return nullptr; }
    const char* className() const override { return "KITSettingsHeaderTableViewCell"; }

protected:
    virtual void setupViews();

private:
    std::shared_ptr<plat::ui::Label> headerLabel_;
    std::shared_ptr<plat::ui::View> surroundingView_;
};

// Registers the cells above in the shared cell registry under their plain class names.
void KITRegisterInfoCellClasses();
