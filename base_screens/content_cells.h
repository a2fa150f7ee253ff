#pragma once
// Further cells of the configurator tables: a centred button, a multi-line label, an image in its
// aspect ratio and a label with a switch. The label and switch cells build their views in their own
// init step and also serve the row-dictionary tables (registered by name), which fill their label and
// switch directly.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base_screens/base_table_view_cell.h"
#include "base_screens/row_content_cell.h"
#include "platform/ui/image.h"

namespace plat::ui {
class Button;
class Control;
class Label;
class ImageView;
class Switch;
}  // namespace plat::ui

struct CenteredButtonTableViewCellData {
    std::string title;
    std::function<void()> buttonSelectionHandler;
    bool shouldAddBottomSeparator = false;
    std::optional<double> topBottomInset{};
};

class CenteredButtonTableViewCell : public BaseTableViewCell {
public:
    using BaseTableViewData = CenteredButtonTableViewCellData;
    static constexpr const char* kCellClassName = "CenteredButtonTableViewCell";
    using BaseTableViewCell::BaseTableViewCell;

    std::shared_ptr<plat::ui::Button> cellButton();
    std::shared_ptr<plat::ui::LayoutConstraint> topLayoutConstraint;
    std::shared_ptr<plat::ui::LayoutConstraint> bottomLayoutConstraint;
    std::optional<double> topBottomInset;
    std::function<void()> buttonSelectionHandler = [] {};

    void update(const CenteredButtonTableViewCellData& data);
    void onButtonTapped(plat::ui::Control& sender);

    void setupLayout() override;
    void updateConstraints() override;
    const char* className() const override { return kCellClassName; }

private:
    std::shared_ptr<plat::ui::Button> cellButton_;
};

struct MultiLineLabelTableViewCellData {
    std::string title;
};

class KITMultiLineLabelTableViewCell : public BaseTableViewCell, public KITRowContentCell {
public:
    using BaseTableViewData = MultiLineLabelTableViewCellData;
    static constexpr const char* kCellClassName = "KITMultiLineLabelTableViewCell";
    using BaseTableViewCell::BaseTableViewCell;
    void init() override;

    std::shared_ptr<plat::ui::Label> multiLineLabel();
    virtual void setupViews();
    void update(const MultiLineLabelTableViewCellData& data);

    std::shared_ptr<plat::ui::Label> rowTitleLabel() override { return multiLineLabel(); }
    std::shared_ptr<plat::ui::ImageView> rowImageView() override { return nullptr; }
    const char* className() const override { return kCellClassName; }

private:
    std::shared_ptr<plat::ui::Label> multiLineLabel_;
};

struct ImageTableViewCellData {
    plat::ui::ImagePtr image;
    std::optional<bool> shouldAddBottomSeparator;
    std::optional<double> imageHeight;
};

class ImageTableViewCell : public BaseTableViewCell {
public:
    using BaseTableViewData = ImageTableViewCellData;
    static constexpr const char* kCellClassName = "ImageTableViewCell";
    using BaseTableViewCell::BaseTableViewCell;

    const std::shared_ptr<plat::ui::ImageView> mainImageView;
    double imageHeight = 0;
    std::shared_ptr<plat::ui::LayoutConstraint> imageHeightConstraint;
    std::shared_ptr<plat::ui::LayoutConstraint> aspectConstraint;

    explicit ImageTableViewCell(plat::ui::CellStyle style = plat::ui::CellStyle::defaultStyle,
                                std::string reuseIdentifier = {});
    // Width = height x the image's width / height, just below required; without an image the last
    // one stays.
    virtual void updateAspectConstraint();
    void update(const ImageTableViewCellData& data);

    void configureViews() override;
    void setupLayout() override;
    void updateConstraints() override;
    const char* className() const override { return kCellClassName; }
};

struct LabelWithSwitchTableViewCellData {
    std::string title;
    bool isOn = false;
    std::function<void(plat::ui::Switch&, bool)> switchChangedBlock;
};

class KITLabelWithSwitchTableViewCell : public BaseTableViewCell, public KITRowContentCell {
public:
    using BaseTableViewData = LabelWithSwitchTableViewCellData;
    static constexpr const char* kCellClassName = "KITLabelWithSwitchTableViewCell";
    using BaseTableViewCell::BaseTableViewCell;
    void init() override;

    std::shared_ptr<plat::ui::Label> cellLabel();
    std::shared_ptr<plat::ui::Switch> cellSwitch();
    std::function<void(plat::ui::Switch&, bool)> switchChangedBlock;

    virtual void setupViews();
    void update(const LabelWithSwitchTableViewCellData& data);
    // The user's change: a console line, then the block.
    void onSwitch(plat::ui::Control& sender);

    std::shared_ptr<plat::ui::Label> rowTitleLabel() override { return cellLabel(); }
    std::shared_ptr<plat::ui::ImageView> rowImageView() override { return nullptr; }
    void applyRowSwitchOn(bool on) override;
    const char* className() const override { return kCellClassName; }

private:
    std::shared_ptr<plat::ui::Label> cellLabel_;
    std::shared_ptr<plat::ui::Switch> cellSwitch_;
};

// Registers the label and switch cells in the shared registry for the row-dictionary tables.
void registerConfiguratorCellClasses();
