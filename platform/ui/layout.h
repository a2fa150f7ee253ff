#pragma once
// Auto Layout: anchors, constraints and layout guides. Active constraints are solved in the window's
// layout pass (layout_engine.h); changing one asks for a new pass.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/layout/constraint.h"
#include "platform/ui/geometry.h"

namespace plat::ui {

class View;
class LayoutConstraint;
using ConstraintPtr = std::shared_ptr<LayoutConstraint>;

enum class LayoutAttribute {
    left,
    right,
    top,
    bottom,
    leading,
    trailing,
    width,
    height,
    centerX,
    centerY,
    firstBaseline,
    lastBaseline,
    notAnAttribute
};
enum class LayoutRelation { lessThanOrEqual, equal, greaterThanOrEqual };

// Priorities are the solver's: required, defaultHigh, defaultLow, fittingSizeLevel.
namespace layout_priority = plat::layout::priority;

// Something constraints can refer to: a view or a layout guide.
class LayoutItem {
public:
    virtual ~LayoutItem() = default;
    // The view the item belongs to (the view itself, or the guide's owning view).
    virtual std::shared_ptr<View> layoutOwnerView() const = 0;
    virtual std::string layoutName() const = 0;
};

class Anchor {
public:
    Anchor(std::weak_ptr<LayoutItem> item, LayoutAttribute attribute) : item_(std::move(item)), attribute_(attribute) {}
    std::shared_ptr<LayoutItem> item() const { return item_.lock(); }
    LayoutAttribute attribute() const { return attribute_; }

protected:
    ConstraintPtr relate(LayoutRelation relation, const Anchor* other, double multiplier, double constant) const;

private:
    std::weak_ptr<LayoutItem> item_;
    LayoutAttribute attribute_;
};

class XAnchor : public Anchor {
public:
    using Anchor::Anchor;
    ConstraintPtr equalTo(const XAnchor& other, double constant = 0) const;
    ConstraintPtr greaterOrEqual(const XAnchor& other, double constant = 0) const;
    ConstraintPtr lessOrEqual(const XAnchor& other, double constant = 0) const;
};

class YAnchor : public Anchor {
public:
    using Anchor::Anchor;
    ConstraintPtr equalTo(const YAnchor& other, double constant = 0) const;
    ConstraintPtr greaterOrEqual(const YAnchor& other, double constant = 0) const;
    ConstraintPtr lessOrEqual(const YAnchor& other, double constant = 0) const;
};

class DimensionAnchor : public Anchor {
public:
    using Anchor::Anchor;
    ConstraintPtr equalTo(const DimensionAnchor& other, double constant = 0) const;
    ConstraintPtr equalTo(const DimensionAnchor& other, double multiplier, double constant) const;
    ConstraintPtr greaterOrEqual(const DimensionAnchor& other, double constant = 0) const;
    ConstraintPtr lessOrEqual(const DimensionAnchor& other, double constant = 0) const;
    ConstraintPtr equalToConstant(double constant) const;
    ConstraintPtr greaterOrEqualToConstant(double constant) const;
    ConstraintPtr lessOrEqualToConstant(double constant) const;
};

class LayoutConstraint : public std::enable_shared_from_this<LayoutConstraint> {
public:
    // `second` may be none (a constant width or height).
    static ConstraintPtr create(const std::shared_ptr<LayoutItem>& first, LayoutAttribute firstAttribute,
                                LayoutRelation relation, const std::shared_ptr<LayoutItem>& second,
                                LayoutAttribute secondAttribute, double multiplier, double constant);

    std::shared_ptr<LayoutItem> firstItem() const { return first_.lock(); }
    std::shared_ptr<LayoutItem> secondItem() const { return second_.lock(); }
    LayoutAttribute firstAttribute() const { return firstAttribute_; }
    LayoutAttribute secondAttribute() const { return secondAttribute_; }
    LayoutRelation relation() const { return relation_; }
    double multiplier() const { return multiplier_; }

    double constant() const { return constant_; }
    // Changing the constant of an active constraint asks for a new layout pass.
    void setConstant(double constant);

    float priority() const { return priority_; }
    // Any value from 1 to 1000; values above 1000 become 1000, values below 1 become 1.
    void setPriority(float priority);

    // Activation installs the constraint on the nearest common ancestor of its views. Without one the
    // constraint cannot be active: the error is logged and it stays inactive.
    bool isActive() const { return !installedOn_.expired(); }
    void setActive(bool active);
    static void activate(const std::vector<ConstraintPtr>& constraints);
    static void deactivate(const std::vector<ConstraintPtr>& constraints);
    std::shared_ptr<View> installedOn() const { return installedOn_.lock(); }

    const std::string& identifier() const { return identifier_; }
    // Rises with every activation: of two contradicting required constraints the later one gives way.
    std::uint64_t activationOrder() const { return activationOrder_; }

    // Does the constraint refer to `item`?
    bool involves(const LayoutItem* item) const;
    // e.g. "View#3.top == LayoutGuide(safeArea of View#1).top + 8 @1000".
    std::string description() const;

    LayoutConstraint(const std::shared_ptr<LayoutItem>& first, LayoutAttribute firstAttribute, LayoutRelation relation,
                     const std::shared_ptr<LayoutItem>& second, LayoutAttribute secondAttribute, double multiplier,
                     double constant);

private:
    friend class View;
    std::weak_ptr<LayoutItem> first_, second_;
    LayoutAttribute firstAttribute_, secondAttribute_;
    LayoutRelation relation_;
    double multiplier_, constant_;
    float priority_ = layout_priority::required;
    std::string identifier_;
    std::weak_ptr<View> installedOn_;
    std::uint64_t activationOrder_ = 0;
};

// A rectangle of a view that constraints can refer to (the safe area, the layout margins).
class LayoutGuide : public LayoutItem, public std::enable_shared_from_this<LayoutGuide> {
public:
    LayoutGuide(std::string identifier, const std::shared_ptr<View>& owner);
    std::shared_ptr<View> layoutOwnerView() const override { return owner_.lock(); }
    std::string layoutName() const override;
    const std::string& identifier() const { return identifier_; }
    // The guide's rectangle in its owning view's coordinates.
    Rect layoutFrame() const;

    XAnchor leadingAnchor() { return {weakSelf(), LayoutAttribute::leading}; }
    XAnchor trailingAnchor() { return {weakSelf(), LayoutAttribute::trailing}; }
    XAnchor leftAnchor() { return {weakSelf(), LayoutAttribute::left}; }
    XAnchor rightAnchor() { return {weakSelf(), LayoutAttribute::right}; }
    XAnchor centerXAnchor() { return {weakSelf(), LayoutAttribute::centerX}; }
    YAnchor topAnchor() { return {weakSelf(), LayoutAttribute::top}; }
    YAnchor bottomAnchor() { return {weakSelf(), LayoutAttribute::bottom}; }
    YAnchor centerYAnchor() { return {weakSelf(), LayoutAttribute::centerY}; }
    DimensionAnchor widthAnchor() { return {weakSelf(), LayoutAttribute::width}; }
    DimensionAnchor heightAnchor() { return {weakSelf(), LayoutAttribute::height}; }

private:
    std::weak_ptr<LayoutItem> weakSelf() { return std::static_pointer_cast<LayoutItem>(shared_from_this()); }
    std::string identifier_;
    std::weak_ptr<View> owner_;
};

}  // namespace plat::ui
