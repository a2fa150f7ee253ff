#pragma once
// Views: a retained tree with frames, appearance, inherited tint, layer styling, accessibility,
// recorded constraints and hit testing. Create views with make<T>().
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/color.h"
#include "platform/ui/geometry.h"
#include "platform/ui/layout.h"
#include "platform/ui/responder.h"
#include "platform/ui/traits.h"

namespace plat::ui {

class GestureRecognizer;
class MotionEffect;
class ViewController;
class Window;

enum class ContentMode {
    scaleToFill,
    scaleAspectFit,
    scaleAspectFill,
    redraw,
    center,
    top,
    bottom,
    left,
    right,
    topLeft,
    topRight,
    bottomLeft,
    bottomRight
};

using AutoresizingMask = unsigned;
namespace autoresizing {
constexpr AutoresizingMask none = 0;
constexpr AutoresizingMask flexibleLeftMargin = 1u << 0;
constexpr AutoresizingMask flexibleWidth = 1u << 1;
constexpr AutoresizingMask flexibleRightMargin = 1u << 2;
constexpr AutoresizingMask flexibleTopMargin = 1u << 3;
constexpr AutoresizingMask flexibleHeight = 1u << 4;
constexpr AutoresizingMask flexibleBottomMargin = 1u << 5;
}  // namespace autoresizing

enum class LayoutAxis { horizontal, vertical };

// Whether tint is drawn as is or dimmed (behind something that takes the user's attention); automatic
// takes the superview's mode, and normal at the top.
enum class TintAdjustmentMode { automatic = 0, normal = 1, dimmed = 2 };

using AccessibilityTraits = std::uint64_t;
namespace accessibility_trait {
constexpr AccessibilityTraits none = 0;
constexpr AccessibilityTraits button = 1u << 0;
constexpr AccessibilityTraits link = 1u << 1;
constexpr AccessibilityTraits image = 1u << 2;
constexpr AccessibilityTraits selected = 1u << 3;
constexpr AccessibilityTraits staticText = 1u << 4;
constexpr AccessibilityTraits header = 1u << 5;
constexpr AccessibilityTraits adjustable = 1u << 6;
constexpr AccessibilityTraits notEnabled = 1u << 7;
constexpr AccessibilityTraits searchField = 1u << 8;
constexpr AccessibilityTraits updatesFrequently = 1u << 9;
}  // namespace accessibility_trait

// An action offered to assistive technology; the handler answers whether it succeeded.
struct AccessibilityCustomAction {
    std::string name;
    std::function<bool()> handler;
};

// The drawing layer's styling.
struct Layer {
    double borderWidth = 0;
    std::optional<Color> borderColor;
    double cornerRadius = 0;
    bool masksToBounds = false;
    std::optional<Color> shadowColor;
    double shadowOpacity = 0;
    double shadowRadius = 3;
    Size shadowOffset{0, -3};
};

class View : public Responder, public LayoutItem {
public:
    View();
    explicit View(const Rect& frame);
    ~View() override;

    // --- Tree ---
    std::shared_ptr<View> superview() const { return superview_.lock(); }
    const std::vector<std::shared_ptr<View>>& subviews() const { return subviews_; }
    // Adding a view that has another superview moves it; adding a view to itself or to one of its own
    // descendants is refused (logged).
    void addSubview(const std::shared_ptr<View>& view);
    void insertSubview(const std::shared_ptr<View>& view, std::size_t index);
    void insertSubviewBelow(const std::shared_ptr<View>& view, const std::shared_ptr<View>& sibling);
    void insertSubviewAbove(const std::shared_ptr<View>& view, const std::shared_ptr<View>& sibling);
    void removeFromSuperview();
    void bringSubviewToFront(const std::shared_ptr<View>& view);
    void sendSubviewToBack(const std::shared_ptr<View>& view);
    bool isDescendantOf(const View& ancestor) const;  // true for the view itself
    // This view or the first descendant (depth first, in subview order) with the tag.
    std::shared_ptr<View> viewWithTag(long tag);
    virtual std::shared_ptr<Window> window() const;

    // Hooks around tree changes.
    virtual void willMoveToSuperview(const std::shared_ptr<View>& newSuperview) {}
    virtual void didMoveToSuperview() {}
    virtual void willMoveToWindow(const std::shared_ptr<Window>& newWindow) {}
    virtual void didMoveToWindow() {}
    virtual void didAddSubview(const std::shared_ptr<View>& subview) {}
    virtual void willRemoveSubview(const std::shared_ptr<View>& subview) {}

    // --- Geometry ---
    Rect frame() const { return frame_; }
    virtual void setFrame(const Rect& frame);
    Rect bounds() const { return {boundsOrigin_, frame_.size}; }
    void setBounds(const Rect& bounds);
    Point center() const { return {frame_.midX(), frame_.midY()}; }
    void setCenter(Point center);
    const AffineTransform& transform() const { return transform_; }
    void setTransform(const AffineTransform& t) { transform_ = t; }
    // Between this view's coordinates and another view's (none: the window's).
    Point convertPointTo(Point p, const View* to) const;
    Point convertPointFrom(Point p, const View* from) const;
    Rect convertRectTo(const Rect& r, const View* to) const;
    Rect convertRectFrom(const Rect& r, const View* from) const;

    // --- Appearance ---
    bool isHidden() const { return hidden_; }
    void setHidden(bool hidden);
    double alpha() const { return alpha_; }
    void setAlpha(double alpha);
    const std::optional<Color>& backgroundColor() const { return backgroundColor_; }
    virtual void setBackgroundColor(std::optional<Color> color) { backgroundColor_ = std::move(color); }
    void setClipsToBounds(bool clips) { layer_.masksToBounds = clips; }
    ContentMode contentMode() const { return contentMode_; }
    void setContentMode(ContentMode mode) { contentMode_ = mode; }
    Layer& layer() { return layer_; }
    const Layer& layer() const { return layer_; }
    long tag() const { return tag_; }
    void setTag(long tag) { tag_ = tag; }

    // Tint: the view's own tint, else its superview's; a window without its own tint uses the
    // system blue. tintColorDidChange() runs on every view whose effective tint changed.
    // While the effective adjustment mode is dimmed the tint reads as the system grey.
    Color tintColor() const;
    const std::optional<Color>& ownTintColor() const { return tint_; }
    void setTintColor(std::optional<Color> tint);
    virtual void tintColorDidChange() {}
    // The effective mode: never automatic.
    TintAdjustmentMode tintAdjustmentMode() const;
    TintAdjustmentMode ownTintAdjustmentMode() const { return tintAdjustment_; }
    // tintColorDidChange() runs on every view of the subtree whose effective mode changed.
    void setTintAdjustmentMode(TintAdjustmentMode mode);

    // --- Interaction and hit testing ---
    bool isUserInteractionEnabled() const { return userInteraction_; }
    void setUserInteractionEnabled(bool enabled) { userInteraction_ = enabled; }
    // The deepest visible, interactive view containing `p` (in this view's coordinates), front-most
    // first. Hidden views, views with alpha <= 0.01 and views without user interaction are skipped
    // with their subviews.
    virtual std::shared_ptr<View> hitTest(Point p);
    virtual bool pointInside(Point p) const;
    // A tap that hit testing delivered here (`p` in this view's coordinates). Answer true when handled;
    // otherwise the tap travels on to the superview. Controls, cells and gesture recognizers answer.
    virtual bool handleTap(Point p) { return false; }
    // Hidden, transparent or detached: whether the view can be seen on screen.
    bool isVisibleOnScreen() const;
    // The text a user reads on this view (labels, buttons); empty when it shows none.
    virtual std::string visibleText() const { return {}; }
    // Ends editing in this view's subtree: asks its first responder to resign (force: it must).
    bool endEditing(bool force);

    // --- Layout ---
    AutoresizingMask autoresizingMask() const { return autoresizingMask_; }
    void setAutoresizingMask(AutoresizingMask mask) { autoresizingMask_ = mask; }
    bool translatesAutoresizingMaskIntoConstraints() const { return translatesMask_; }
    void setTranslatesAutoresizingMaskIntoConstraints(bool on);
    void setNeedsLayout();
    // Runs pending layout of this view and its subtree now.
    void layoutIfNeeded();
    virtual void layoutSubviews() {}
    void setNeedsUpdateConstraints();
    bool needsUpdateConstraints() const { return needsUpdateConstraints_; }
    // Runs updateConstraints() on this subtree where it was asked for, deepest views first.
    void updateConstraintsIfNeeded();
    // Overrides change their constraints, then call the inherited one (which clears the request).
    virtual void updateConstraints();
    virtual Size sizeThatFits(Size size) const { return frame_.size; }
    void sizeToFit();
    // No intrinsic size is -1 in that dimension.
    virtual Size intrinsicContentSize() const { return {-1, -1}; }
    void invalidateIntrinsicContentSize() { setNeedsLayout(); }
    // The size the view's constraints give it nearest `target`: at the required priority a dimension is
    // `target`'s, at layout_priority::fittingSizeLevel with a target of 0 it is as small as they allow.
    // Frames are not changed.
    Size systemLayoutSizeFitting(Size target, float horizontalFittingPriority, float verticalFittingPriority);
    Size systemLayoutSizeFitting(Size target) {
        return systemLayoutSizeFitting(target, layout_priority::fittingSizeLevel, layout_priority::fittingSizeLevel);
    }
    // Turns mask translation off and pins the four edges to the superview's (or its safe area's) with
    // insets. Returns the active constraints: top, leading, bottom, trailing; none without a superview.
    std::vector<ConstraintPtr> pinEdgesToSuperview(const EdgeInsets& insets = {});
    std::vector<ConstraintPtr> pinEdgesToSuperviewSafeArea(const EdgeInsets& insets = {});
    // Whether this view sets `subview`'s frame itself (a stack view its arranged views): constraint layout
    // then takes that frame as given.
    virtual bool placesSubview(const View& subview) const { return false; }
    float contentHuggingPriority(LayoutAxis axis) const;
    void setContentHuggingPriority(float priority, LayoutAxis axis);
    float compressionResistancePriority(LayoutAxis axis) const;
    void setCompressionResistancePriority(float priority, LayoutAxis axis);
    EdgeInsets layoutMargins() const { return layoutMargins_; }
    void setLayoutMargins(const EdgeInsets& margins);
    // Safe-area insets: those a container gives this view, else the part of the superview's safe area
    // that overlaps this view.
    EdgeInsets safeAreaInsets() const;
    void setSafeAreaInsetsFromContainer(std::optional<EdgeInsets> insets);
    virtual void safeAreaInsetsDidChange() {}

    // Constraints installed on this view (activated with it as the nearest common ancestor).
    const std::vector<ConstraintPtr>& constraints() const { return constraints_; }
    void addConstraint(const ConstraintPtr& constraint);
    void removeConstraint(const ConstraintPtr& constraint);
    // Every active constraint in this view's window (or subtree) that refers to this view.
    std::vector<ConstraintPtr> constraintsInvolvingThis() const;
    std::shared_ptr<LayoutGuide> safeAreaLayoutGuide();
    std::shared_ptr<LayoutGuide> layoutMarginsGuide();

    XAnchor leadingAnchor() { return {weakItem(), LayoutAttribute::leading}; }
    XAnchor trailingAnchor() { return {weakItem(), LayoutAttribute::trailing}; }
    XAnchor leftAnchor() { return {weakItem(), LayoutAttribute::left}; }
    XAnchor rightAnchor() { return {weakItem(), LayoutAttribute::right}; }
    XAnchor centerXAnchor() { return {weakItem(), LayoutAttribute::centerX}; }
    YAnchor topAnchor() { return {weakItem(), LayoutAttribute::top}; }
    YAnchor bottomAnchor() { return {weakItem(), LayoutAttribute::bottom}; }
    YAnchor centerYAnchor() { return {weakItem(), LayoutAttribute::centerY}; }
    DimensionAnchor widthAnchor() { return {weakItem(), LayoutAttribute::width}; }
    DimensionAnchor heightAnchor() { return {weakItem(), LayoutAttribute::height}; }

    std::shared_ptr<View> layoutOwnerView() const override;
    std::string layoutName() const override;

    // --- Traits ---
    virtual TraitCollection traitCollection() const;
    virtual void traitCollectionDidChange(const TraitCollection& previous) {}

    // --- Accessibility ---
    const std::string& accessibilityIdentifier() const { return accessibilityIdentifier_; }
    void setAccessibilityIdentifier(std::string id) { accessibilityIdentifier_ = std::move(id); }
    // The label set on the view, else what the view shows (a label's text, a button's title).
    virtual std::string accessibilityLabel() const;
    void setAccessibilityLabel(std::optional<std::string> label) { accessibilityLabel_ = std::move(label); }
    const std::string& accessibilityHint() const { return accessibilityHint_; }
    void setAccessibilityHint(std::string hint) { accessibilityHint_ = std::move(hint); }
    // Set traits, else the kind's own (a button's, a label's, an image's).
    AccessibilityTraits accessibilityTraits() const {
        return accessibilityTraits_.value_or(defaultAccessibilityTraits());
    }
    void setAccessibilityTraits(AccessibilityTraits traits) { accessibilityTraits_ = traits; }
    // Set explicitly, else the kind's default (labels, buttons and controls are elements).
    bool isAccessibilityElement() const { return accessibilityElement_.value_or(defaultIsAccessibilityElement()); }
    void setIsAccessibilityElement(bool on) { accessibilityElement_ = on; }
    const std::vector<AccessibilityCustomAction>& accessibilityCustomActions() const { return customActions_; }
    void setAccessibilityCustomActions(std::vector<AccessibilityCustomAction> actions) {
        customActions_ = std::move(actions);
    }
    // Runs the custom action of that name; false when there is none or it reports failure.
    bool performAccessibilityCustomAction(const std::string& name);

    // --- Gestures ---
    // A recogniser belongs to one view at a time: adding it here takes it from the view it was on.
    void addGestureRecognizer(const std::shared_ptr<GestureRecognizer>& recognizer);
    void removeGestureRecognizer(const std::shared_ptr<GestureRecognizer>& recognizer);
    const std::vector<std::shared_ptr<GestureRecognizer>>& gestureRecognizers() const { return gestureRecognizers_; }
    // Asked, after the recogniser's delegate, before a recogniser of this view begins.
    virtual bool gestureRecognizerShouldBegin(GestureRecognizer& recognizer) { return true; }

    // --- Motion effects (motion_effect.h), in the order they were added ---
    void addMotionEffect(const std::shared_ptr<MotionEffect>& effect);
    void removeMotionEffect(const std::shared_ptr<MotionEffect>& effect);
    const std::vector<std::shared_ptr<MotionEffect>>& motionEffects() const { return motionEffects_; }

    // --- Controller ---
    // The controller whose root view this is, or none.
    std::shared_ptr<ViewController> owningController() const { return controller_.lock(); }

    // --- Responder ---
    std::shared_ptr<Responder> nextResponder() const override;
    std::shared_ptr<Window> responderWindow() const override { return window(); }

    // --- Animation ---
    // Applies `animations` at once; `completion` runs with true after `delay + duration` seconds on the
    // main loop's clock (at the next turn of the loop for a zero duration).
    static void animate(double duration, const std::function<void()>& animations,
                        std::function<void(bool)> completion = {});
    static void animate(double duration, double delay, const std::function<void()>& animations,
                        std::function<void(bool)> completion = {});
    static void performWithoutAnimation(const std::function<void()>& actions);
    static bool areAnimationsEnabled();

    // A short identity for logs and layout descriptions ("Label#12").
    virtual const char* className() const { return "View"; }
    std::uint64_t serial() const { return serial_; }

protected:
    virtual AccessibilityTraits defaultAccessibilityTraits() const { return accessibility_trait::none; }
    virtual bool defaultIsAccessibilityElement() const { return false; }
    friend class ViewController;
    friend class Window;
    friend class LayoutConstraint;
    void setOwningController(const std::shared_ptr<ViewController>& controller) { controller_ = controller; }
    std::shared_ptr<View> self() { return std::static_pointer_cast<View>(shared_from_this()); }

private:
    std::weak_ptr<LayoutItem> weakItem();
    void attach(const std::shared_ptr<View>& view, std::size_t index);
    void detachFromSuperview(bool notify);
    void notifyMovedToWindow(const std::shared_ptr<Window>& oldWindow, const std::shared_ptr<Window>& newWindow);
    void notifyTintChangedIfInherited();
    void resizeSubviews(Size oldSize);
    void dropConstraintsReferencing(const View& root);
    void layoutSubtree();
    std::vector<ConstraintPtr> pinEdges(const EdgeInsets& insets, bool safeArea);
    std::shared_ptr<View> firstResponderInSubtree();

    std::weak_ptr<View> superview_;
    std::vector<std::shared_ptr<View>> subviews_;
    std::weak_ptr<ViewController> controller_;
    Rect frame_;
    Point boundsOrigin_;
    AffineTransform transform_;
    bool hidden_ = false;
    double alpha_ = 1;
    std::optional<Color> backgroundColor_;
    std::optional<Color> tint_;
    TintAdjustmentMode tintAdjustment_ = TintAdjustmentMode::automatic;
    ContentMode contentMode_ = ContentMode::scaleToFill;
    Layer layer_;
    long tag_ = 0;
    bool userInteraction_ = true;
    AutoresizingMask autoresizingMask_ = autoresizing::none;
    bool translatesMask_ = true;
    bool needsLayout_ = true;
    bool needsUpdateConstraints_ = false;
    float hugging_[2] = {layout_priority::defaultLow, layout_priority::defaultLow};
    float compression_[2] = {layout_priority::defaultHigh, layout_priority::defaultHigh};
    EdgeInsets layoutMargins_{8, 8, 8, 8};
    std::optional<EdgeInsets> containerSafeArea_;
    std::vector<ConstraintPtr> constraints_;
    std::shared_ptr<LayoutGuide> safeAreaGuide_, marginsGuide_;
    std::string accessibilityIdentifier_;
    std::optional<std::string> accessibilityLabel_;
    std::string accessibilityHint_;
    std::optional<AccessibilityTraits> accessibilityTraits_;
    std::optional<bool> accessibilityElement_;
    std::vector<AccessibilityCustomAction> customActions_;
    std::vector<std::shared_ptr<GestureRecognizer>> gestureRecognizers_;
    std::vector<std::shared_ptr<MotionEffect>> motionEffects_;
    std::uint64_t serial_;
};

}  // namespace plat::ui
