/*
 * Runs one table row: its content view and standard labels and image, accessory, backgrounds,
 * editing insets and the buttons a swipe uncovers. Most setters store state and ask for a layout;
 * layoutSubviews then derives the frames from the stored flags, views and swipe state. Pans and
 * taps arrive through swipePanned and handleTap, which open or close the buttons, fire one, or
 * pass the row to the table for selection. init has to run before the other methods are used,
 * since it makes the content view they rely on without a null check.
 */
#include "platform/ui/table_view_cell.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/appearance.h"
#include "platform/ui/gesture_recognizer.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/table_view.h"

namespace plat::ui {

namespace {
constexpr double kMargin = 16;
constexpr double kEditingControlWidth = 38;
constexpr double kStandardAccessoryWidth = 36;

// Gives both the distance the content slides and the base for the pan thresholds. It dereferences
// each entry, so the lists must hold no null; the button setters see to that. An empty list gives
// 0.
double totalWidth(const std::vector<std::shared_ptr<SwipeButton>>& buttons) {
    double w = 0;
    for (auto& b : buttons) w += b->effectiveWidth();
    return w;
}
}  // namespace

TableViewCell::TableViewCell(CellStyle style, std::string reuseIdentifier)
    : View(Rect{0, 0, 320, 44}), style_(style), reuseIdentifier_(std::move(reuseIdentifier)) {
    if (auto inset = appearance::current().tableViewCellSeparatorInset) separatorInset_ = *inset;
}

TableViewCell::~TableViewCell() = default;

void TableViewCell::init() {
    View::init();
    contentView_ = make<View>(bounds());
    contentView_->setAutoresizingMask(autoresizing::flexibleWidth | autoresizing::flexibleHeight);
    addSubview(contentView_);
    // The cell holds the recognizer, so a strong pointer in the callback would form a cycle and
    // keep the cell alive for good.
    std::weak_ptr<TableViewCell> weak = std::static_pointer_cast<TableViewCell>(self());
    swipeRecognizer_ = std::make_shared<PanGestureRecognizer>([weak](GestureRecognizer& r) {
        if (auto cell = weak.lock()) cell->swipePanned(static_cast<PanGestureRecognizer&>(r));
    });
    swipeRecognizer_->setName("swipe");
    addGestureRecognizer(swipeRecognizer_);
}

// Null while the cell is not a direct subview of a table, so callers check before use.
std::shared_ptr<TableView> TableViewCell::tableView() const {
    return std::dynamic_pointer_cast<TableView>(superview());
}

// --- Content ---

std::shared_ptr<Label> TableViewCell::textLabel() {
    // Asking creates the label, so layoutSubviews reads the field instead and an unused label
    // costs nothing.
    if (!textLabel_) {
        textLabel_ = make<Label>();
        contentView_->addSubview(textLabel_);
        setNeedsLayout();
    }
    return textLabel_;
}

std::shared_ptr<Label> TableViewCell::detailTextLabel() {
    // Null for a style without a detail label; callers have to check.
    if (!hasDetailTextLabel()) return nullptr;
    if (!detailTextLabel_) {
        detailTextLabel_ = make<Label>();
        detailTextLabel_->setTextColor(Color::secondaryLabel());
        if (style_ == CellStyle::subtitle) detailTextLabel_->setFont(Font::systemFont(12));
        if (style_ == CellStyle::value1) detailTextLabel_->setTextAlignment(TextAlignment::right);
        contentView_->addSubview(detailTextLabel_);
        setNeedsLayout();
    }
    return detailTextLabel_;
}

std::shared_ptr<ImageView> TableViewCell::imageView() {
    if (!imageView_) {
        imageView_ = make<ImageView>();
        contentView_->addSubview(imageView_);
        setNeedsLayout();
    }
    return imageView_;
}

// --- Accessory ---

void TableViewCell::setAccessoryType(CellAccessoryType type) {
    accessoryType_ = type;
    setNeedsLayout();
}

void TableViewCell::setAccessoryView(std::shared_ptr<View> view) {
    if (view == accessoryView_) return;
    // The view may have been given to another parent since; it is detached only while it is still
    // this cell's.
    if (accessoryView_ && accessoryView_->superview().get() == this) accessoryView_->removeFromSuperview();
    accessoryView_ = std::move(view);
    if (accessoryView_) addSubview(accessoryView_);
    setNeedsLayout();
}

// --- Selection and highlight ---

void TableViewCell::setSelectedBackgroundView(std::shared_ptr<View> view) {
    if (view == selectedBackgroundView_) return;
    if (selectedBackgroundView_ && selectedBackgroundView_->superview().get() == this)
        selectedBackgroundView_->removeFromSuperview();
    selectedBackgroundView_ = std::move(view);
    updateSelectedBackground();
}

void TableViewCell::setBackgroundView(std::shared_ptr<View> view) {
    if (view == backgroundView_) return;
    if (backgroundView_ && backgroundView_->superview().get() == this) backgroundView_->removeFromSuperview();
    backgroundView_ = std::move(view);
    if (backgroundView_) {
        backgroundView_->setFrame(bounds());
        // Index 0 keeps it beneath the content and beneath the selected background.
        insertSubview(backgroundView_, 0);
    }
}

bool TableViewCell::showsSelectedBackground() const {
    return (selected_ || highlighted_) && selectionStyle_ != CellSelectionStyle::none;
}

// Safe to repeat: the setters and each layout call it. The view is in the hierarchy only while it
// shows, and its frame is refreshed each time so that it follows the cell's size.
void TableViewCell::updateSelectedBackground() {
    auto& v = selectedBackgroundView_;
    if (!v) return;
    if (showsSelectedBackground()) {
        v->setFrame(bounds());
        if (v->superview().get() != this) insertSubviewBelow(v, contentView_);
    } else if (v->superview().get() == this) {
        v->removeFromSuperview();
    }
}

void TableViewCell::setSelected(bool selected, bool) {
    selected_ = selected;
    // Either flag lights the image, so ending a highlight on a selected row leaves it lit.
    // Selection style none hides the background but not this.
    if (imageView_) imageView_->setHighlighted(selected_ || highlighted_);
    updateSelectedBackground();
}

void TableViewCell::setHighlighted(bool highlighted, bool) {
    highlighted_ = highlighted;
    if (imageView_) imageView_->setHighlighted(selected_ || highlighted_);
    updateSelectedBackground();
}

// --- Editing ---

void TableViewCell::setEditing(bool editing, bool) {
    editing_ = editing;
    // showSwipe refuses while editing, and closing here covers a row that was already open.
    if (editing) hideSwipe(false);
    setNeedsLayout();
}

void TableViewCell::setEditingControls(bool deleteControl, bool reorderControl) {
    if (showsDelete_ == deleteControl && showsReorder_ == reorderControl) return;
    showsDelete_ = deleteControl;
    showsReorder_ = reorderControl;
    setNeedsLayout();
}

// --- Reuse ---

void TableViewCell::prepareForReuse() {
    hideSwipe(false);
    if (highlighted_) setHighlighted(false, false);
}

// --- Swipe buttons ---

void TableViewCell::setLeftButtons(std::vector<std::shared_ptr<SwipeButton>> buttons) {
    std::erase(buttons, nullptr);
    bool shown = swipeState_ == SwipeState::showingLeftButtons;
    // Has to come before the list is replaced: removal walks the current list, and the old buttons
    // would otherwise stay on the cell with nothing left to find them by.
    if (shown) removeSwipeButtonViews();
    leftButtons_ = std::move(buttons);
    if (shown) {
        // With no buttons left the side counts as closed; placeSwipeButtons then finds nothing to
        // place and the next layout slides the content back.
        if (leftButtons_.empty()) swipeState_ = SwipeState::none;
        placeSwipeButtons();
        setNeedsLayout();
    }
}

void TableViewCell::setRightButtons(std::vector<std::shared_ptr<SwipeButton>> buttons) {
    std::erase(buttons, nullptr);
    bool shown = swipeState_ == SwipeState::showingRightButtons;
    if (shown) removeSwipeButtonViews();
    rightButtons_ = std::move(buttons);
    if (shown) {
        if (rightButtons_.empty()) swipeState_ = SwipeState::none;
        placeSwipeButtons();
        setNeedsLayout();
    }
}

const std::vector<std::shared_ptr<SwipeButton>>& TableViewCell::visibleSwipeButtons() const {
    // Static, so the reference returned for a closed row stays valid.
    static const std::vector<std::shared_ptr<SwipeButton>> none;
    switch (swipeState_) {
        case SwipeState::showingLeftButtons: return leftButtons_;
        case SwipeState::showingRightButtons: return rightButtons_;
        case SwipeState::none: break;
    }
    return none;
}

bool TableViewCell::showSwipe(SwipeDirection direction, bool) {
    bool left = direction == SwipeDirection::leftToRight;
    if (editing_ || (left ? leftButtons_ : rightButtons_).empty()) return false;
    if (auto table = tableView()) table->hideSwipesExcept(this);
    // Clears both sides, so going straight from one open side to the other leaves no stale
    // buttons. The state is set before placing because placeSwipeButtons picks its list from it.
    removeSwipeButtonViews();
    swipeState_ = left ? SwipeState::showingLeftButtons : SwipeState::showingRightButtons;
    placeSwipeButtons();
    setNeedsLayout();
    return true;
}

void TableViewCell::hideSwipe(bool) {
    if (swipeState_ == SwipeState::none) return;
    removeSwipeButtonViews();
    swipeState_ = SwipeState::none;
    setNeedsLayout();
}

bool TableViewCell::expandSwipe(SwipeDirection direction) {
    bool left = direction == SwipeDirection::leftToRight;
    const auto& expansion = left ? leftExpansion_ : rightExpansion_;
    const auto& buttons = left ? leftButtons_ : rightButtons_;
    // An index below zero or past the list means there is no expansion for this side.
    if (expansion.buttonIndex < 0 || expansion.buttonIndex >= int(buttons.size())) return false;
    auto button = buttons[std::size_t(expansion.buttonIndex)];
    // The row is opened first, so that it stays open with its buttons showing when the button's
    // action does not ask to close it.
    if (!showSwipe(direction, true)) return false;
    return fireSwipeButton(button);
}

bool TableViewCell::tapSwipeButton(const std::shared_ptr<SwipeButton>& button) {
    const auto& shown = visibleSwipeButtons();
    if (!button || !button->isEnabled() || std::find(shown.begin(), shown.end(), button) == shown.end()) return false;
    return fireSwipeButton(button);
}

bool TableViewCell::fireSwipeButton(const std::shared_ptr<SwipeButton>& button) {
    // The action may remove this row and drop the last other reference to the cell, which
    // hideSwipe still needs afterwards. The result says that the button fired, not that the row
    // closed.
    auto keep = self();
    if (button->fire(*this)) hideSwipe(true);
    return true;
}

bool TableViewCell::gestureRecognizerShouldBegin(GestureRecognizer& recognizer) {
    if (&recognizer != swipeRecognizer_.get()) return View::gestureRecognizerShouldBegin(recognizer);
    return !editing_ && (!leftButtons_.empty() || !rightButtons_.empty() || swipeState_ != SwipeState::none);
}

void TableViewCell::swipePanned(PanGestureRecognizer& pan) {
    // Nothing follows the finger; the whole pan is judged once, by its final translation.
    if (pan.state() != GestureState::ended) return;
    Point t = pan.translationInView(this);
    if (std::abs(t.y) > std::abs(t.x) || t.x == 0) return;
    auto keep = self();
    // A pan back towards the open side closes it.
    if ((swipeState_ == SwipeState::showingLeftButtons && t.x < 0) ||
        (swipeState_ == SwipeState::showingRightButtons && t.x > 0)) {
        hideSwipe(true);
        return;
    }
    auto direction = t.x > 0 ? SwipeDirection::leftToRight : SwipeDirection::rightToLeft;
    bool left = direction == SwipeDirection::leftToRight;
    double width = totalWidth(left ? leftButtons_ : rightButtons_);
    if (width <= 0) return;
    const auto& expansion = left ? leftExpansion_ : rightExpansion_;
    const auto& settings = left ? leftSettings_ : rightSettings_;
    double distance = std::abs(t.x);
    // With buttons 80 and 70 wide the width is 150. At an expansion threshold of 1.5 a pan of 225
    // or more fires the expansion button; at a settings threshold of 0.5 a pan from 75 opens the
    // row, and a shorter one closes it even if it was open. A failed expansion falls through to
    // the open-or-close choice.
    if (expansion.buttonIndex >= 0 && distance >= expansion.threshold * width && expandSwipe(direction)) return;
    if (distance >= settings.threshold * width && settings.keepButtonsSwiped)
        showSwipe(direction, true);
    else
        hideSwipe(true);
}

void TableViewCell::removeSwipeButtonViews() {
    for (auto* list : {&leftButtons_, &rightButtons_})
        for (auto& b : *list)
            if (b->superview().get() == this) b->removeFromSuperview();
}

void TableViewCell::placeSwipeButtons() {
    const auto& buttons = visibleSwipeButtons();
    if (buttons.empty()) return;
    Rect b = bounds();
    bool left = swipeState_ == SwipeState::showingLeftButtons;
    // The first button sits at the outer edge.
    double x = left ? 0 : b.width();
    for (auto& button : buttons) {
        double w = button->effectiveWidth();
        if (!left) x -= w;
        button->setFrame({x, 0, w, b.height()});
        if (left) x += w;
        if (button->superview().get() != this) addSubview(button);
    }
}

// --- Layout and touches ---

void TableViewCell::layoutSubviews() {
    Rect b = bounds();
    // Content and accessory slide together by the full width of the open side, uncovering the
    // buttons; the content keeps its width.
    double shift = 0;
    if (swipeState_ == SwipeState::showingLeftButtons) shift = totalWidth(leftButtons_);
    if (swipeState_ == SwipeState::showingRightButtons) shift = -totalWidth(rightButtons_);
    if (backgroundView_) backgroundView_->setFrame(b);
    updateSelectedBackground();

    double lead = showsDeleteControl() ? kEditingControlWidth : 0;
    double trail = showsReorderControl() ? kEditingControlWidth : 0;
    double accessory = 0;
    if (accessoryView_) {
        Size s = accessoryView_->frame().size;
        // A 20 wide accessory in a 320 wide cell without a reorder control sits at 284 and takes
        // 36 from the content. A custom view wins over the accessory type.
        accessoryView_->setFrame(
            {b.width() - trail - kMargin - s.width + shift, (b.height() - s.height) / 2, s.width, s.height});
        accessory = s.width + kMargin;
    } else if (accessoryType_ != CellAccessoryType::none) {
        accessory = kStandardAccessoryWidth;
    }
    contentView_->setFrame({lead + shift, 0, std::max(0.0, b.width() - lead - trail - accessory), b.height()});

    // The standard views inside the content view.
    Rect c = contentView_->bounds();
    double x = kMargin, right = c.width() - kMargin, h = c.height();
    // An image view without an image takes no room. A 40 wide image moves the text start from 16
    // to 72.
    if (imageView_ && imageView_->image()) {
        Size s = imageView_->image()->size();
        imageView_->setFrame({kMargin, (h - s.height) / 2, s.width, s.height});
        x += s.width + kMargin;
    }
    double w = std::max(0.0, right - x);
    auto text = textLabel_, detail = detailTextLabel_;
    switch (style_) {
        case CellStyle::defaultStyle:
            if (text) text->setFrame({x, 0, w, h});
            break;
        case CellStyle::subtitle:
            if (text) text->setFrame({x, 0, w, h / 2});
            if (detail) detail->setFrame({x, h / 2, w, h / 2});
            break;
        case CellStyle::value1: {
            // The detail gets its own width, up to half the room. With 288 free and a detail
            // wanting 200, it gets 144 and the text 136, after a gap of 8.
            double dw = detail ? std::min(detail->sizeThatFits({}).width, w / 2) : 0;
            if (detail) detail->setFrame({right - dw, 0, dw, h});
            if (text) text->setFrame({x, 0, std::max(0.0, w - dw - 8), h});
            break;
        }
        case CellStyle::value2:
            if (text) text->setFrame({x, 0, w * 0.3, h});
            if (detail) detail->setFrame({x + w * 0.3 + 6, 0, std::max(0.0, w * 0.7 - 6), h});
            break;
    }
    // Placed again on each layout so that open buttons follow a change in the cell's size.
    placeSwipeButtons();
}

bool TableViewCell::handleTap(Point) {
    // A tap on an open row closes its buttons first.
    if (swipeState_ != SwipeState::none) {
        hideSwipe(true);
        return true;
    }
    auto table = tableView();
    if (!table) return false;
    // None when the table no longer shows this cell; the tap then counts as unhandled, as it does
    // when selection is off.
    auto ip = table->indexPathForCell(*this);
    return ip && table->userSelectRow(*ip);
}

}  // namespace plat::ui
