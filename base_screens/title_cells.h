#pragma once
// Two cells of the configurator tables: a framed header row with an optional icon, and a row with
// an icon, a title and an optional subtitle. View data that leaves a field out leaves the cell's
// setting as an earlier row made it (colours, alignment, line counts); texts and icons are cleared on
// reuse. A separator flag of true shows the separator; false only clears the flag.
#include <memory>
#include <optional>
#include <string>

#include "base_screens/base_table_view_cell.h"
#include "platform/ui/color.h"
#include "platform/ui/geometry.h"
#include "platform/ui/image.h"
#include "platform/ui/text.h"

namespace plat::ui {
class Label;
class ImageView;
}  // namespace plat::ui

// Rows name the fields they set; the rest start empty.
struct HeaderTableViewCellData {
    std::string title;
    std::optional<int> titleNumberOfLines{};
    plat::ui::ImagePtr image{};
    std::optional<plat::ui::Size> iconSize{};
    std::optional<bool> selectable{};
    std::optional<bool> shouldAddBottomSeparator{};
};

class HeaderTableViewCell : public BaseTableViewCell {
public:
    using BaseTableViewData = HeaderTableViewCellData;
    static constexpr const char* kCellClassName = "HeaderTableViewCell";
    using BaseTableViewCell::BaseTableViewCell;

    std::shared_ptr<plat::ui::Label> headerLabel();
    std::shared_ptr<plat::ui::ImageView> iconImageView();
    std::shared_ptr<plat::ui::View> surroundingView();
    plat::ui::Size iconSize{22, 22};
    double defaultGapBetweenTitleAndIcon = 10;
    std::shared_ptr<plat::ui::LayoutConstraint> titleLeadingConstraint;
    std::shared_ptr<plat::ui::LayoutConstraint> iconWidthConstraint;
    std::shared_ptr<plat::ui::LayoutConstraint> iconHeightConstraint;
    plat::ui::Color highlightedBorderColor;
    plat::ui::Color defaultBorderColor;
    plat::ui::Color highlightedTextColor = plat::ui::Color::secondaryLabel();
    plat::ui::Color defaultTextColor = plat::ui::Color::label();
    bool selectable = true;

    void update(const HeaderTableViewCellData& data);
    // Selected or highlighted: the highlight colours (selectable rows only); else the defaults.
    virtual void applyHighlightState(bool on);

    void setupCell() override;
    void updateFonts() override;
    void setupLayout() override;
    void updateConstraints() override;
    void setSelected(bool selected, bool animated = false) override;
    void setHighlighted(bool highlighted, bool animated = false) override;
    void prepareForReuse() override;
    void tintColorDidChange() override;
    const char* className() const override { return kCellClassName; }

private:
    void computeBorderColors();

    std::shared_ptr<plat::ui::Label> headerLabel_;
    std::shared_ptr<plat::ui::ImageView> iconImageView_;
    std::shared_ptr<plat::ui::View> surroundingView_;
};

struct TitleSubtitleTableViewCellData {
    std::optional<std::string> title;
    std::optional<plat::ui::Color> titleColor;
    std::optional<plat::ui::TextAlignment> titleTextAlignment;
    std::optional<int> titleNumberOfLines;
    std::optional<std::string> subtitle;
    std::optional<plat::ui::Color> subTitleColor;
    std::optional<plat::ui::TextAlignment> subTitleTextAlignment;
    std::optional<int> subtitleNumberOfLines;
    plat::ui::ImagePtr image;
    std::optional<plat::ui::Color> imageTintColor;
    std::optional<bool> shouldAddBottomSeparator;
    std::optional<plat::ui::Size> iconSize;
    std::optional<bool> adjustHeightOfCellsWithoutSubtitleToCellWithSubTitle;

    // A row with only a title.
    static TitleSubtitleTableViewCellData initWithTitle(std::string title) {
        TitleSubtitleTableViewCellData data;
        data.title = std::move(title);
        return data;
    }
};

class TitleSubtitleBaseTableViewCell : public BaseTableViewCell {
public:
    using BaseTableViewData = TitleSubtitleTableViewCellData;
    static constexpr const char* kCellClassName = "TitleSubtitleBaseTableViewCell";
    using BaseTableViewCell::BaseTableViewCell;

    const std::shared_ptr<plat::ui::View> titleSurroundingView = plat::ui::make<plat::ui::View>();
    const std::shared_ptr<plat::ui::Label> titleLabel;
    const std::shared_ptr<plat::ui::Label> subtitleLabel;
    const std::shared_ptr<plat::ui::ImageView> iconImageView;
    std::shared_ptr<plat::ui::LayoutConstraint> surroundingViewLeadingConstraint, surroundingViewTrailingConstraint,
        surroundingViewTopConstraint, surroundingViewBottomConstraint, subtitleTrailingConstraint,
        subtitleBottomConstraint, iconWidthConstraint, iconHeightConstraint, titleLeadingConstraint,
        subtitleTopConstraint;
    plat::ui::Size iconSize{30, 30};
    bool adjustHeightOfCellsWithoutSubtitleToCellWithSubTitle = false;

    explicit TitleSubtitleBaseTableViewCell(plat::ui::CellStyle style = plat::ui::CellStyle::defaultStyle,
                                            std::string reuseIdentifier = {});

    void update(const TitleSubtitleTableViewCellData& data);

    void configureViews() override;
    void updateFonts() override;
    void setupLayout() override;
    void updateConstraints() override;
    void prepareForReuse() override;
    const char* className() const override { return kCellClassName; }
};

// The class screens register for title-subtitle rows.
class TitleSubtitleTableViewCell : public TitleSubtitleBaseTableViewCell {
public:
    static constexpr const char* kCellClassName = "TitleSubtitleTableViewCell";
    using TitleSubtitleBaseTableViewCell::TitleSubtitleBaseTableViewCell;
    const char* className() const override { return kCellClassName; }
};
