/*
 * Lays arranged views out in a row or column by plain arithmetic. ownSize() finds the size each
 * view wants; intrinsicContentSize() adds those up, and layoutSubviews() fits them to the bounds.
 * Both depend on sizes_, which remembers each view's natural size and the size the stack last
 * assigned, so that a stretched frame is not mistaken for the natural one at the next layout. Its
 * keys are raw pointers, so entries go when a view leaves.
 */
#include "platform/ui/stack_view.h"

#include <algorithm>

namespace plat::ui {

namespace {
double along(Size s, LayoutAxis axis) { return axis == LayoutAxis::horizontal ? s.width : s.height; }
double across(Size s, LayoutAxis axis) { return axis == LayoutAxis::horizontal ? s.height : s.width; }

// The width and height an arranged view's own active constraints give it: equal to a constant, or kept
// between a minimum and a maximum. The stack has no solver to weigh them, so each one holds.
Size constrainedSize(const View& v, Size size) {
    // Two passes make an equality and a bound combine the same way in either order: equal to 100
    // and at most 80 gives 100, then 80.
    for (int pass = 0; pass < 2; ++pass) {
        for (const auto& c : v.constraints()) {
            // A constraint tied to a second item is skipped, since its constant alone does not
            // give a size.
            if (c->secondAttribute() != LayoutAttribute::notAnAttribute) continue;
            auto first = c->firstItem();
            if (first.get() != static_cast<const LayoutItem*>(&v)) continue;
            double* d = c->firstAttribute() == LayoutAttribute::width    ? &size.width
                        : c->firstAttribute() == LayoutAttribute::height ? &size.height
                                                                         : nullptr;
            if (!d) continue;
            // Equalities first, then the bounds.
            if (pass == 0 && c->relation() == LayoutRelation::equal) *d = c->constant();
            if (pass == 1 && c->relation() == LayoutRelation::greaterThanOrEqual) *d = std::max(*d, c->constant());
            if (pass == 1 && c->relation() == LayoutRelation::lessThanOrEqual) *d = std::min(*d, c->constant());
        }
    }
    return size;
}
}  // namespace

Size StackView::ownSize(const View& v) const {
    Size f = v.frame().size;
    auto it = sizes_.find(&v);
    // A frame the stack did not give is the view's own (someone resized it).
    if (it == sizes_.end() || !(it->second.assigned == f)) it = sizes_.insert_or_assign(&v, Sizes{f, f}).first;
    Size i = v.intrinsicContentSize();
    Size n = it->second.natural;
    // A negative intrinsic width or height means the view has none, so the natural one stands in,
    // each dimension on its own.
    return constrainedSize(v, {i.width >= 0 ? i.width : n.width, i.height >= 0 ? i.height : n.height});
}

StackView::StackView(std::vector<std::shared_ptr<View>> arranged) : arranged_(std::move(arranged)) {}

void StackView::init() {
    View::init();
    // Nulls go first because the loops over arranged_ dereference every entry.
    std::erase(arranged_, nullptr);
    // Looping over a copy keeps the iteration valid if adding a view ends up changing arranged_.
    for (auto& v : std::vector<std::shared_ptr<View>>(arranged_)) addSubview(v);
}

void StackView::setAxis(LayoutAxis axis) {
    axis_ = axis;
    setNeedsLayout();
}

void StackView::setDistribution(StackViewDistribution d) {
    distribution_ = d;
    setNeedsLayout();
}

void StackView::setAlignment(StackViewAlignment a) {
    alignment_ = a;
    setNeedsLayout();
}

void StackView::setSpacing(double spacing) {
    spacing_ = spacing;
    setNeedsLayout();
}

bool StackView::placesSubview(const View& subview) const {
    return std::any_of(arranged_.begin(), arranged_.end(), [&](const auto& v) { return v.get() == &subview; });
}

void StackView::addArrangedSubview(const std::shared_ptr<View>& view) { insertArrangedSubview(view, arranged_.size()); }

void StackView::insertArrangedSubview(const std::shared_ptr<View>& view, std::size_t index) {
    if (!view || view.get() == this) return;
    // A view already arranged moves instead of appearing twice, and the index counts the list
    // without it: a inserted at 1 into a, b, c gives b, a, c.
    std::erase(arranged_, view);
    if (view->superview().get() != this) addSubview(view);
    if (view->superview().get() != this) return;  // refused
    // The limit is taken after the erase, which may have shortened the list: addArrangedSubview()
    // of a view already among three passes 3, and it goes in at 2.
    arranged_.insert(arranged_.begin() + std::min(index, arranged_.size()), view);
    setNeedsLayout();
}

void StackView::removeArrangedSubview(const std::shared_ptr<View>& view) {
    // The view remains a subview; the stack just stops placing it.
    std::erase(arranged_, view);
    sizes_.erase(view.get());
    setNeedsLayout();
}

void StackView::willRemoveSubview(const std::shared_ptr<View>& subview) {
    View::willRemoveSubview(subview);
    std::erase(arranged_, subview);
    // A stale entry could otherwise lend its sizes to a later view allocated at the same address.
    sizes_.erase(subview.get());
    setNeedsLayout();
}

Size StackView::intrinsicContentSize() const {
    double main = 0, cross = 0;
    int n = 0;
    for (auto& v : arranged_) {
        if (v->isHidden()) continue;
        Size s = ownSize(*v);
        main += along(s, axis_);
        cross = std::max(cross, across(s, axis_));
        ++n;
    }
    // Gaps lie only between shown views: three of length 40 with spacing 10 need 120 + 20 = 140.
    if (n > 1) main += spacing_ * (n - 1);
    return axis_ == LayoutAxis::horizontal ? Size{main, cross} : Size{cross, main};
}

void StackView::layoutSubviews() {
    std::vector<std::shared_ptr<View>> shown;
    for (auto& v : arranged_)
        if (!v->isHidden()) shown.push_back(v);
    if (shown.empty()) return;
    Size box = bounds().size;
    double available = along(box, axis_), crossAvailable = across(box, axis_);
    std::size_t n = shown.size();
    std::vector<double> sizes(n);
    double sum = 0;
    for (std::size_t i = 0; i < n; ++i) sum += sizes[i] = std::max(0.0, along(ownSize(*shown[i]), axis_));
    double gaps = spacing_ * static_cast<double>(n - 1);
    double spacing = spacing_;
    // Positive is room to spare, negative a shortage: lengths 100 and 80 with a gap of 10 in 300
    // leave 110.
    double extra = available - sum - gaps;
    switch (distribution_) {
        case StackViewDistribution::fill: {
            if (extra == 0) break;
            // Growth goes to the view that hugs least, shrinking to the one that resists least.
            // A view whose own constraints fix its length along the axis keeps it while another can give.
            auto fixed = [&](const View& v) {
                return std::any_of(v.constraints().begin(), v.constraints().end(), [&](const auto& c) {
                    return c->firstItem().get() == static_cast<const LayoutItem*>(&v) &&
                           c->secondAttribute() == LayoutAttribute::notAnAttribute &&
                           c->relation() == LayoutRelation::equal &&
                           c->firstAttribute() ==
                               (axis_ == LayoutAxis::horizontal ? LayoutAttribute::width : LayoutAttribute::height);
                });
            };
            // One view takes the whole difference. A view without a fixed length beats a fixed one
            // whatever the priorities; otherwise the lower priority wins, and a tie goes to the
            // later view because of the <=.
            std::size_t pick = 0;
            for (std::size_t i = 1; i < n; ++i) {
                bool iFixed = fixed(*shown[i]), pickFixed = fixed(*shown[pick]);
                if (iFixed != pickFixed) {
                    if (pickFixed) pick = i;
                    continue;
                }
                bool better =
                    extra > 0 ? shown[i]->contentHuggingPriority(axis_) <= shown[pick]->contentHuggingPriority(axis_)
                              : shown[i]->compressionResistancePriority(axis_) <=
                                    shown[pick]->compressionResistancePriority(axis_);
                if (better) pick = i;
            }
            // The shortage is not passed on: a view of 20 with extra -50 ends at 0 and the row
            // overruns by 30.
            sizes[pick] = std::max(0.0, sizes[pick] + extra);
            break;
        }
        case StackViewDistribution::fillEqually:
            // Three views in 320 with spacing 10 get (320 - 20) / 3 = 100 each, whatever their own
            // sizes.
            for (auto& s : sizes) s = std::max(0.0, (available - gaps) / static_cast<double>(n));
            break;
        case StackViewDistribution::fillProportionally:
            for (auto& s : sizes)
                s = sum > 0 ? s * (available - gaps) / sum : (available - gaps) / static_cast<double>(n);
            break;
        case StackViewDistribution::equalSpacing:
        case StackViewDistribution::equalCentering:
            // Views keep their lengths and the gaps take the spare room: three of 50 in 200 with
            // spacing 10 leave 30, so each gap becomes 25. In a shortage the set spacing stays and
            // the row overruns.
            if (n > 1 && extra > 0) spacing = spacing_ + extra / static_cast<double>(n - 1);
            break;
    }
    double pos = 0;
    for (std::size_t i = 0; i < n; ++i) {
        double crossSize = across(ownSize(*shown[i]), axis_), crossPos = 0;
        switch (alignment_) {
            case StackViewAlignment::fill: crossSize = crossAvailable; break;
            case StackViewAlignment::leading:
            case StackViewAlignment::firstBaseline: crossPos = 0; break;
            case StackViewAlignment::center: crossPos = (crossAvailable - crossSize) / 2; break;
            case StackViewAlignment::trailing:
            case StackViewAlignment::lastBaseline: crossPos = crossAvailable - crossSize; break;
        }
        Rect f = axis_ == LayoutAxis::horizontal ? Rect{pos, crossPos, sizes[i], crossSize}
                                                 : Rect{crossPos, pos, crossSize, sizes[i]};
        ownSize(*shown[i]);  // notes the natural size before the frame changes
        shown[i]->setFrame(f);
        // Must match the frame just set, or the next ownSize() would take this size for one given
        // by other code and lose the natural size.
        sizes_[shown[i].get()].assigned = f.size;
        pos += sizes[i] + spacing;
    }
}

}  // namespace plat::ui
