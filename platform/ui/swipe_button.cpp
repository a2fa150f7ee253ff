/*
 * Makes the buttons a swipe reveals beside a row and decides how wide each is. A tap climbs the
 * superviews to the enclosing cell, which receives the button through tapSwipeButton; fire runs
 * the callback for a given cell and passes its answer on.
 */
#include "platform/ui/swipe_button.h"

#include <algorithm>

#include "platform/ui/label.h"
#include "platform/ui/table_view_cell.h"

namespace plat::ui {

SwipeButton::SwipeButton() : Button(ButtonType::custom) {}

std::shared_ptr<SwipeButton> SwipeButton::withTitle(std::string title, std::optional<Color> background,
                                                    Callback callback) {
    auto b = make<SwipeButton>();
    b->setTitle(std::move(title));
    b->setBackgroundColor(std::move(background));
    b->setCallback(std::move(callback));
    return b;
}

double SwipeButton::effectiveWidth() const {
    if (width_ > 0) return width_;
    // The title with 15 points on each side; a two-line title wraps at word breaks.
    const auto& label = titleLabel();
    double w = label ? label->sizeThatFits({}).width : 0;
    if (label && label->numberOfLines() != 1) {
        Size wrapped = text::measure(label->text(), label->font(), std::max(w / 2, 1.0), label->numberOfLines());
        w = std::min(w, wrapped.width);
    }
    // A title 60 points wide gives 90; one of 10 would give 40 and is raised to 44.
    return std::max(w + 30, 44.0);
}

bool SwipeButton::fire(TableViewCell& cell) {
    if (!callback_) return false;
    auto keep = self();
    auto callback = callback_;  // the callback may replace the buttons and with them this one
    return callback(cell);
}

bool SwipeButton::handleTap(Point) {
    if (!isEnabled()) return false;
    // A button outside a table cell finds none on the way up, so the tap counts as unhandled.
    for (auto v = superview(); v; v = v->superview())
        if (auto cell = std::dynamic_pointer_cast<TableViewCell>(v))
            return cell->tapSwipeButton(std::static_pointer_cast<SwipeButton>(self()));
    return false;
}

}  // namespace plat::ui
