/*
 * Keeps a current page index within a page count, and turns a tap into a step of one page that
 * listeners hear about.
 */
#include "platform/ui/page_control.h"

#include <algorithm>

namespace plat::ui {

PageControl::PageControl() = default;
PageControl::PageControl(const Rect& frame) : Control(frame) {}

void PageControl::setNumberOfPages(int pages) {
    pages_ = std::max(0, pages);
    current_ = std::clamp(current_, 0, std::max(0, pages_ - 1));
    invalidateIntrinsicContentSize();
}

void PageControl::setCurrentPage(int page) { current_ = std::clamp(page, 0, std::max(0, pages_ - 1)); }

bool PageControl::handleTap(Point p) {
    if (!isEnabled()) return false;
    int next = p.x >= bounds().midX() ? current_ + 1 : current_ - 1;
    if (next < 0 || next >= pages_) return true;
    // A listener may drop the last outside reference to the control, so it holds itself until the
    // call returns.
    auto keep = shared_from_this();
    current_ = next;
    sendActions(control_event::valueChanged);
    return true;
}

}  // namespace plat::ui
