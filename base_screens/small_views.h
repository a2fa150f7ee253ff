#pragma once
// Small shared views that take touches in an area larger than their bounds: the progress circle of the
// item rows (which also keeps a chosen value-label colour and stays silent for accessibility), a button
// with a fixed enlarged area, and one whose enlarged area is set per edge. Left and right reaches are
// absolute: they do not flip for right-to-left text. A hidden, transparent or non-interactive view
// takes no touch at all. Main thread only.
#include <optional>

#include "platform/ui/circular_progress_view.h"
#include "platform/ui/color.h"
#include "platform/ui/controls.h"

class KITCircularProgressView : public plat::ui::CircularProgressView {
public:
    using plat::ui::CircularProgressView::CircularProgressView;
    void init() override;

    // The colour the value label keeps across tint changes; none until setValueLabelTextColor().
    std::optional<plat::ui::Color> defaultValueLabelTextColor;
    void setValueLabelTextColor(const plat::ui::Color& color);

    void tintColorDidChange() override;
    // 5 points to the left, 35 to the right, 10 above and below.
    std::shared_ptr<plat::ui::View> hitTest(plat::ui::Point p) override;
    const char* className() const override { return "KITCircularProgressView"; }
};

class KITIncreasedHitTestButton : public plat::ui::Button {
public:
    using plat::ui::Button::Button;
    // 25 points to the left, 10 to the right, above and below.
    std::shared_ptr<plat::ui::View> hitTest(plat::ui::Point p) override;
    const char* className() const override { return "KITIncreasedHitTestButton"; }
};

class IncreasedHitButton : public plat::ui::Button {
public:
    using plat::ui::Button::Button;
    // How far the touch area reaches beyond each edge.
    plat::ui::EdgeInsets expandEdges{10, 10, 10, 10};
    std::shared_ptr<plat::ui::View> hitTest(plat::ui::Point p) override;
    const char* className() const override { return "IncreasedHitButton"; }
};
