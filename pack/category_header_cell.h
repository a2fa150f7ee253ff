#pragma once
// The header row of every section of the pack screen (a group, or the list itself): inside a rounded,
// bordered box an open/closed arrow, the name (or, while renaming, a name field over it) and a status
// label at the right edge, or in its place a select-all button. Passive: the header configurator sets
// texts, images, swipe buttons and blocks; the cell lays itself out, follows highlight and colour
// scheme, parks the swipe buttons while renaming and reports the typed name and the select-all tap.
// Main thread only.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base_screens/kit_table_view.h"
#include "platform/ui/controls.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/layout.h"
#include "platform/ui/text_field.h"

class KITCategoryHeaderTableCell : public KITTableViewCell, public plat::ui::TextFieldDelegate {
public:
    using KITTableViewCell::KITTableViewCell;
    void init() override;

    // Made on first use.
    std::shared_ptr<plat::ui::ImageView> expandCollapseImageView();
    std::shared_ptr<plat::ui::Label> categoryLabel();
    std::shared_ptr<plat::ui::TextField> categoryTextField();
    std::shared_ptr<plat::ui::Label> infoLabel();
    std::shared_ptr<plat::ui::Button> selectAllButton();

    std::function<void()> selectAllButtonTappedBlock;
    // Receives the trimmed name; renaming in place is possible only while it is set.
    std::function<void(const std::string&)> categoryNameChangedBlock;

    // The bordered box that holds every other view.
    std::shared_ptr<plat::ui::View> surroundingView;
    // The status label's minimum width: 110 with the select-all button, 75 with text, else 0.
    std::shared_ptr<plat::ui::LayoutConstraint> infoLabelMinWidthConstraint;
    // Swipe buttons parked while the name field is open.
    std::optional<std::vector<std::shared_ptr<plat::ui::SwipeButton>>> lastLeftButtons, lastRightButtons;

    // Opens the name field over the label with the label's text (only with a rename block); the row
    // cannot be swiped meanwhile.
    void showCategoryNameTextField();
    // Border and arrow in the darkened "brighter" colour and the labels secondary while on; "main" and
    // the label colour while off.
    void updateHighlightColors(bool on);

    void onDoneButton();
    void onSelectAllButtonTapped();

    void updateColors() override;
    void prepareForReuse() override;
    void tintColorDidChange() override;
    void setHighlighted(bool highlighted, bool animated = false) override;
    void setSelected(bool selected, bool animated = false) override;
    void updateConstraints() override;
    bool textFieldShouldReturn(plat::ui::TextField& field) override;
    void textFieldDidEndEditing(plat::ui::TextField& field) override;
    const char* className() const override { return "KITCategoryHeaderTableCell"; }

    // Registers the class under its name, so rows naming it get it.
    static void registerCellClass();

private:
    void setupViews();

    std::shared_ptr<plat::ui::ImageView> expandCollapseImageView_;
    std::shared_ptr<plat::ui::Label> categoryLabel_, infoLabel_;
    std::shared_ptr<plat::ui::TextField> categoryTextField_;
    std::shared_ptr<plat::ui::Button> selectAllButton_;
};
