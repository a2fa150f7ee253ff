#pragma once
// Table cells: the standard styles with text, detail and image views in a content view, accessories,
// selection and highlight (overridable), editing controls, reuse, and swipe buttons on both sides.
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/swipe_button.h"
#include "platform/ui/view.h"

namespace plat::ui {

class Label;
class ImageView;
class TableView;
class GestureRecognizer;
class PanGestureRecognizer;

enum class CellStyle { defaultStyle, value1, value2, subtitle };
enum class CellAccessoryType { none, disclosureIndicator, detailDisclosureButton, checkmark, detailButton };
enum class CellSelectionStyle { none, blue, gray, defaultStyle };

class TableViewCell : public View {
public:
    explicit TableViewCell(CellStyle style = CellStyle::defaultStyle, std::string reuseIdentifier = {});
    ~TableViewCell() override;
    void init() override;

    CellStyle cellStyle() const { return style_; }
    const std::string& reuseIdentifier() const { return reuseIdentifier_; }
    // The table showing the cell; none while it waits for reuse.
    std::shared_ptr<TableView> tableView() const;

    // --- Content ---
    const std::shared_ptr<View>& contentView() const { return contentView_; }
    // The standard views live in the content view and are made on first use; the default style has no
    // detail label.
    std::shared_ptr<Label> textLabel();
    std::shared_ptr<Label> detailTextLabel();
    std::shared_ptr<ImageView> imageView();
    bool hasDetailTextLabel() const { return style_ != CellStyle::defaultStyle; }

    // --- Accessory ---
    CellAccessoryType accessoryType() const { return accessoryType_; }
    void setAccessoryType(CellAccessoryType type);
    // A view in place of the standard accessory; none removes it.
    const std::shared_ptr<View>& accessoryView() const { return accessoryView_; }
    void setAccessoryView(std::shared_ptr<View> view);

    // --- Selection and highlight ---
    CellSelectionStyle selectionStyle() const { return selectionStyle_; }
    void setSelectionStyle(CellSelectionStyle style) { selectionStyle_ = style; }
    const std::shared_ptr<View>& selectedBackgroundView() const { return selectedBackgroundView_; }
    void setSelectedBackgroundView(std::shared_ptr<View> view);
    void setBackgroundView(std::shared_ptr<View> view);
    // Whether the selected background is shown: selected or highlighted, with a selection style.
    bool showsSelectedBackground() const;
    bool isSelected() const { return selected_; }
    bool isHighlighted() const { return highlighted_; }
    // Overrides call the inherited ones first.
    virtual void setSelected(bool selected, bool animated = false);
    virtual void setHighlighted(bool highlighted, bool animated = false);

    // --- Editing ---
    bool isEditing() const { return editing_; }
    virtual void setEditing(bool editing, bool animated = false);
    // The controls the table shows on the row while editing.
    bool showsDeleteControl() const { return editing_ && showsDelete_; }
    bool showsReorderControl() const { return editing_ && showsReorder_; }
    EdgeInsets separatorInset() const { return separatorInset_; }
    void setSeparatorInset(const EdgeInsets& inset) { separatorInset_ = inset; }

    // --- Reuse ---
    // Runs each time the table hands the cell out again; overrides call the inherited one first. The base
    // closes the swipe buttons and ends a highlight.
    virtual void prepareForReuse();

    // --- Swipe buttons ---
    const std::vector<std::shared_ptr<SwipeButton>>& leftButtons() const { return leftButtons_; }
    void setLeftButtons(std::vector<std::shared_ptr<SwipeButton>> buttons);
    const std::vector<std::shared_ptr<SwipeButton>>& rightButtons() const { return rightButtons_; }
    void setRightButtons(std::vector<std::shared_ptr<SwipeButton>> buttons);
    SwipeSettings& leftSwipeSettings() { return leftSettings_; }
    SwipeSettings& rightSwipeSettings() { return rightSettings_; }
    SwipeExpansionSettings& leftExpansion() { return leftExpansion_; }
    SwipeExpansionSettings& rightExpansion() { return rightExpansion_; }
    SwipeState swipeState() const { return swipeState_; }
    // The buttons now beside the row (none while closed).
    const std::vector<std::shared_ptr<SwipeButton>>& visibleSwipeButtons() const;
    // Opens the buttons of that side; false when the side has none. Closes other rows of the table.
    bool showSwipe(SwipeDirection direction, bool animated = true);
    void hideSwipe(bool animated = true);
    // The cell's own horizontal pan, the first pan recogniser on the cell: a pan past the side's threshold
    // opens its buttons, past the expansion threshold fires the expansion button, and back closes them.
    // It begins only while a side has buttons and the cell is not editing.
    const std::shared_ptr<PanGestureRecognizer>& swipeGestureRecognizer() const { return swipeRecognizer_; }
    bool gestureRecognizerShouldBegin(GestureRecognizer& recognizer) override;

    void layoutSubviews() override;
    bool handleTap(Point p) override;
    const char* className() const override { return "TableViewCell"; }

private:
    friend class Host;
    friend class SwipeButton;
    friend class TableView;

    // What a user does to the row's swipe buttons (the host drives these; the cell's own pan and a tap
    // on a button reach them too).
    // A full swipe: fires the expansion button of that side. False when the side has no expansion.
    bool expandSwipe(SwipeDirection direction);
    // A tap on a visible swipe button: fires it; the buttons close when it answers so.
    bool tapSwipeButton(const std::shared_ptr<SwipeButton>& button);

    // The table decides which editing controls the row shows.
    void setEditingControls(bool deleteControl, bool reorderControl);
    void updateSelectedBackground();
    void placeSwipeButtons();
    void removeSwipeButtonViews();
    bool fireSwipeButton(const std::shared_ptr<SwipeButton>& button);
    void swipePanned(PanGestureRecognizer& pan);

    CellStyle style_;
    std::string reuseIdentifier_;
    std::shared_ptr<View> contentView_;
    std::shared_ptr<Label> textLabel_, detailTextLabel_;
    std::shared_ptr<ImageView> imageView_;
    CellAccessoryType accessoryType_ = CellAccessoryType::none;
    std::shared_ptr<View> accessoryView_;
    CellSelectionStyle selectionStyle_ = CellSelectionStyle::defaultStyle;
    std::shared_ptr<View> selectedBackgroundView_, backgroundView_;
    bool selected_ = false, highlighted_ = false;
    bool editing_ = false, showsDelete_ = false, showsReorder_ = false;
    EdgeInsets separatorInset_{0, 16, 0, 0};

    std::vector<std::shared_ptr<SwipeButton>> leftButtons_, rightButtons_;
    SwipeSettings leftSettings_, rightSettings_;
    SwipeExpansionSettings leftExpansion_, rightExpansion_;
    SwipeState swipeState_ = SwipeState::none;
    std::shared_ptr<PanGestureRecognizer> swipeRecognizer_;
};

}  // namespace plat::ui
