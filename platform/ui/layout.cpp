/*
 * Builds layout constraints from anchors, installs them on views and gives layout guides their
 * frames. An anchor call creates an inactive constraint object; setActive then finds the nearest
 * view that contains both items and adds the constraint there. Later changes to constant or
 * priority look up that view and ask for a new layout. The items' views must therefore be in one
 * hierarchy before a constraint between them is activated.
 */
#include "platform/ui/layout.h"

#include <algorithm>

#include <fmt/format.h>

#include "platform/runtime/log.h"
#include "platform/ui/view.h"
#include "platform/ui/window.h"

namespace plat::ui {

namespace {
// There is no default case, so a compiler can warn about an attribute left out; the final "?"
// serves only values outside the enum.
const char* attributeName(LayoutAttribute a) {
    switch (a) {
        case LayoutAttribute::left: return "left";
        case LayoutAttribute::right: return "right";
        case LayoutAttribute::top: return "top";
        case LayoutAttribute::bottom: return "bottom";
        case LayoutAttribute::leading: return "leading";
        case LayoutAttribute::trailing: return "trailing";
        case LayoutAttribute::width: return "width";
        case LayoutAttribute::height: return "height";
        case LayoutAttribute::centerX: return "centerX";
        case LayoutAttribute::centerY: return "centerY";
        case LayoutAttribute::firstBaseline: return "firstBaseline";
        case LayoutAttribute::lastBaseline: return "lastBaseline";
        case LayoutAttribute::notAnAttribute: return "none";
    }
    return "?";
}

// The nearest view that both views descend from (a view descends from itself).
std::shared_ptr<View> commonAncestor(const std::shared_ptr<View>& a, const std::shared_ptr<View>& b) {
    if (!a) return b;
    if (!b) return a;
    for (auto v = a; v; v = v->superview())
        if (b->isDescendantOf(*v)) return v;
    return nullptr;
}
}  // namespace

// Without another anchor the constraint has no second item, and its constant alone is the
// right-hand side.
ConstraintPtr Anchor::relate(LayoutRelation relation, const Anchor* other, double multiplier, double constant) const {
    return LayoutConstraint::create(item(), attribute_, relation, other ? other->item() : nullptr,
                                    other ? other->attribute_ : LayoutAttribute::notAnAttribute, multiplier, constant);
}

// The wrappers below differ only in relation and operands. Each takes an anchor of its own type,
// so a horizontal position cannot be passed where a vertical one or a size is expected.
ConstraintPtr XAnchor::equalTo(const XAnchor& o, double c) const { return relate(LayoutRelation::equal, &o, 1, c); }
ConstraintPtr XAnchor::greaterOrEqual(const XAnchor& o, double c) const {
    return relate(LayoutRelation::greaterThanOrEqual, &o, 1, c);
}
ConstraintPtr XAnchor::lessOrEqual(const XAnchor& o, double c) const {
    return relate(LayoutRelation::lessThanOrEqual, &o, 1, c);
}
ConstraintPtr YAnchor::equalTo(const YAnchor& o, double c) const { return relate(LayoutRelation::equal, &o, 1, c); }
ConstraintPtr YAnchor::greaterOrEqual(const YAnchor& o, double c) const {
    return relate(LayoutRelation::greaterThanOrEqual, &o, 1, c);
}
ConstraintPtr YAnchor::lessOrEqual(const YAnchor& o, double c) const {
    return relate(LayoutRelation::lessThanOrEqual, &o, 1, c);
}
ConstraintPtr DimensionAnchor::equalTo(const DimensionAnchor& o, double c) const {
    return relate(LayoutRelation::equal, &o, 1, c);
}
// The multiplier applies before the constant: with m = 0.5 and c = 8, a dimension of 200 asks for
// 108.
ConstraintPtr DimensionAnchor::equalTo(const DimensionAnchor& o, double m, double c) const {
    return relate(LayoutRelation::equal, &o, m, c);
}
ConstraintPtr DimensionAnchor::greaterOrEqual(const DimensionAnchor& o, double c) const {
    return relate(LayoutRelation::greaterThanOrEqual, &o, 1, c);
}
ConstraintPtr DimensionAnchor::lessOrEqual(const DimensionAnchor& o, double c) const {
    return relate(LayoutRelation::lessThanOrEqual, &o, 1, c);
}
ConstraintPtr DimensionAnchor::equalToConstant(double c) const { return relate(LayoutRelation::equal, nullptr, 1, c); }
ConstraintPtr DimensionAnchor::greaterOrEqualToConstant(double c) const {
    return relate(LayoutRelation::greaterThanOrEqual, nullptr, 1, c);
}
ConstraintPtr DimensionAnchor::lessOrEqualToConstant(double c) const {
    return relate(LayoutRelation::lessThanOrEqual, nullptr, 1, c);
}

// A second attribute without a second item is dropped, so the attribute alone tells description()
// whether there is a right-hand item.
LayoutConstraint::LayoutConstraint(const std::shared_ptr<LayoutItem>& first, LayoutAttribute firstAttribute,
                                   LayoutRelation relation, const std::shared_ptr<LayoutItem>& second,
                                   LayoutAttribute secondAttribute, double multiplier, double constant)
    : first_(first),
      second_(second),
      firstAttribute_(firstAttribute),
      secondAttribute_(second ? secondAttribute : LayoutAttribute::notAnAttribute),
      relation_(relation),
      multiplier_(multiplier),
      constant_(constant) {}

ConstraintPtr LayoutConstraint::create(const std::shared_ptr<LayoutItem>& first, LayoutAttribute firstAttribute,
                                       LayoutRelation relation, const std::shared_ptr<LayoutItem>& second,
                                       LayoutAttribute secondAttribute, double multiplier, double constant) {
    // Shared ownership is required from the start, because setConstant and setActive call
    // shared_from_this().
    return std::make_shared<LayoutConstraint>(first, firstAttribute, relation, second, secondAttribute, multiplier,
                                              constant);
}

void LayoutConstraint::setConstant(double constant) {
    // Cells settle their constants at every update of their constraints, mostly to the values they hold.
    if (constant == constant_) return;
    // Stored before the lookup, so a constraint that is not installed keeps the value for its
    // later activation.
    constant_ = constant;
    auto v = installedOn();
    if (!v) return;
    // A stack view applies its arranged views' own size constraints when it places them.
    if (auto s = v->superview(); s && s->placesSubview(*v)) s->setNeedsLayout();
    // The window's next pass may change just this constant in place.
    if (auto w = v->window())
        w->layoutConstantChanged(shared_from_this());
    else
        v->setNeedsLayout();
}

// Priorities are held between 1 and required, so 0 becomes 1. Unlike a new constant, a new
// priority does not use the window's in-place update but marks the view for layout.
void LayoutConstraint::setPriority(float priority) {
    priority_ = std::clamp(priority, 1.0f, float(layout_priority::required));
    if (auto v = installedOn()) v->setNeedsLayout();
}

void LayoutConstraint::setActive(bool active) {
    // Makes repeated calls harmless: an installed constraint is not added a second time.
    if (active == isActive()) return;
    // The view may hold the last other reference, so this one keeps the constraint alive while it
    // is being removed.
    auto me = shared_from_this();
    if (!active) {
        if (auto v = installedOn()) v->removeConstraint(me);
        return;
    }
    // Items are resolved to views first, since a layout guide is an item but cannot hold
    // constraints itself.
    auto a = firstItem() ? firstItem()->layoutOwnerView() : nullptr;
    auto b = secondItem() ? secondItem()->layoutOwnerView() : nullptr;
    auto host = (a || b) ? commonAncestor(a, b) : nullptr;
    // Reached when neither item yields a view or when the two views lie in separate trees. The
    // constraint stays inactive and is not retried, so the caller has to activate it again once
    // the views are connected.
    if (!host) {
        APPLOG_ERROR("ui: cannot activate {}: its items share no ancestor", description());
        return;
    }
    host->addConstraint(me);
}

// Activates one by one in the given order and skips null entries; a constraint that fails is
// logged and does not stop the rest.
void LayoutConstraint::activate(const std::vector<ConstraintPtr>& constraints) {
    for (auto& c : constraints)
        if (c) c->setActive(true);
}

void LayoutConstraint::deactivate(const std::vector<ConstraintPtr>& constraints) {
    for (auto& c : constraints)
        if (c) c->setActive(false);
}

// The null test matters because an item that is gone also reads as null and would otherwise match.
bool LayoutConstraint::involves(const LayoutItem* item) const {
    return item && (firstItem().get() == item || secondItem().get() == item);
}

// Parts without effect are left out and the sign is written as an operator: for items named a and
// b, multiplier 0.5 and constant -7.5 read "a.width <= b.width * 0.5 - 7.5", followed by the
// priority.
std::string LayoutConstraint::description() const {
    auto name = [](const std::shared_ptr<LayoutItem>& i) { return i ? i->layoutName() : std::string("(gone)"); };
    const char* rel = relation_ == LayoutRelation::equal             ? "=="
                      : relation_ == LayoutRelation::lessThanOrEqual ? "<="
                                                                     : ">=";
    std::string rhs;
    if (secondAttribute_ != LayoutAttribute::notAnAttribute) {
        rhs = name(secondItem()) + "." + attributeName(secondAttribute_);
        if (multiplier_ != 1) rhs += fmt::format(" * {}", multiplier_);
        if (constant_ != 0)
            rhs += fmt::format(" {} {}", constant_ < 0 ? "-" : "+", constant_ < 0 ? -constant_ : constant_);
    } else {
        rhs = fmt::format("{}", constant_);
    }
    return fmt::format("{}.{} {} {} @{}", name(firstItem()), attributeName(firstAttribute_), rel, rhs, priority_);
}

LayoutGuide::LayoutGuide(std::string identifier, const std::shared_ptr<View>& owner)
    : identifier_(std::move(identifier)), owner_(owner) {}

std::string LayoutGuide::layoutName() const {
    auto o = owner_.lock();
    return identifier_ + "(" + (o ? o->layoutName() : std::string("(gone)")) + ")";
}

// The result is in the owner's own coordinates. Only the identifier "layoutMargins" adds the
// margins on top of the safe area; other names give the safe area alone. With 400 x 800 bounds at
// the origin, safe insets of 50 top and 30 bottom and margins of 16, the margins guide is {16, 66,
// 368, 688}. A guide whose owner is gone has an empty frame.
Rect LayoutGuide::layoutFrame() const {
    auto o = owner_.lock();
    if (!o) return {};
    EdgeInsets in = o->safeAreaInsets();
    if (identifier_ == "layoutMargins") {
        EdgeInsets m = o->layoutMargins();
        in = {in.top + m.top, in.left + m.left, in.bottom + m.bottom, in.right + m.right};
    }
    return o->bounds().inset(in);
}

}  // namespace plat::ui
