#pragma once
// A row of page dots. Setting the page in code is silent; a user's tap on the right or left half moves
// one page on or back and sends value-changed.
#include <optional>

#include "platform/ui/controls.h"

namespace plat::ui {

class PageControl : public Control {
public:
    PageControl();
    explicit PageControl(const Rect& frame);

    int numberOfPages() const { return pages_; }
    // Negative counts as 0; the current page stays within the pages.
    void setNumberOfPages(int pages);
    int currentPage() const { return current_; }
    // Clamped to the pages.
    void setCurrentPage(int page);
    void setHidesForSinglePage(bool on) { hidesForSinglePage_ = on; }
    const std::optional<Color>& pageIndicatorTintColor() const { return indicatorTint_; }
    void setPageIndicatorTintColor(std::optional<Color> c) { indicatorTint_ = std::move(c); }
    const std::optional<Color>& currentPageIndicatorTintColor() const { return currentTint_; }
    void setCurrentPageIndicatorTintColor(std::optional<Color> c) { currentTint_ = std::move(c); }
    // Whether the dots are drawn: not for a single page when so asked.
    bool showsIndicators() const { return !(hidesForSinglePage_ && pages_ <= 1); }

    bool handleTap(Point p) override;
    Size sizeThatFits(Size size) const override { return {pages_ * 16.0 + 16, 26}; }
    Size intrinsicContentSize() const override { return sizeThatFits({}); }
    const char* className() const override { return "PageControl"; }

private:
    int pages_ = 0, current_ = 0;
    bool hidesForSinglePage_ = false;
    std::optional<Color> indicatorTint_, currentTint_;
};

}  // namespace plat::ui
