#pragma once
// A stack view: arranges its arranged subviews in a row or a column. Hidden ones take no room. It lays
// them out with frames once its own frame is set (by its owner or by constraints): a view's own size is
// its intrinsic size, else the size its frame had before the stack first sized it, both overridden by the
// view's own width and height constraints (equal to a constant, or a minimum or maximum).
#include <map>
#include <memory>
#include <vector>

#include "platform/ui/view.h"

namespace plat::ui {

enum class StackViewDistribution { fill, fillEqually, fillProportionally, equalSpacing, equalCentering };
// Across the axis; top and bottom are leading and trailing of a row.
enum class StackViewAlignment { fill, leading, firstBaseline, center, trailing, lastBaseline };

class StackView : public View {
public:
    explicit StackView(std::vector<std::shared_ptr<View>> arranged = {});
    void init() override;

    LayoutAxis axis() const { return axis_; }
    void setAxis(LayoutAxis axis);
    void setDistribution(StackViewDistribution d);
    StackViewAlignment alignment() const { return alignment_; }
    void setAlignment(StackViewAlignment a);
    double spacing() const { return spacing_; }
    void setSpacing(double spacing);

    const std::vector<std::shared_ptr<View>>& arrangedSubviews() const { return arranged_; }
    // Also adds the view as a subview; a view already arranged moves to the new place.
    void addArrangedSubview(const std::shared_ptr<View>& view);
    // `index` is clamped to the arranged views.
    void insertArrangedSubview(const std::shared_ptr<View>& view, std::size_t index);
    // The view stays a subview (remove it from its superview to take it away).
    void removeArrangedSubview(const std::shared_ptr<View>& view);

    void layoutSubviews() override;
    Size intrinsicContentSize() const override;
    Size sizeThatFits(Size size) const override { return intrinsicContentSize(); }
    void willRemoveSubview(const std::shared_ptr<View>& subview) override;
    bool placesSubview(const View& subview) const override;
    const char* className() const override { return "StackView"; }

private:
    Size ownSize(const View& view) const;

    std::vector<std::shared_ptr<View>> arranged_;
    // Per arranged view: its own frame size, and the size the stack gave it last.
    struct Sizes {
        Size natural, assigned;
    };
    mutable std::map<const View*, Sizes> sizes_;
    LayoutAxis axis_ = LayoutAxis::horizontal;
    StackViewDistribution distribution_ = StackViewDistribution::fill;
    StackViewAlignment alignment_ = StackViewAlignment::fill;
    double spacing_ = 0;
};

}  // namespace plat::ui
