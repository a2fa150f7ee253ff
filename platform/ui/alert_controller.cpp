/*
 * Builds alerts and action sheets from a title, a message and a list of actions. The content view
 * is derived from these: adding an action or appearing throws its subviews away and makes labels
 * and buttons again, then lays them out at the last known width. A tap leads from the button to
 * selectAction, which starts the dismissal and then runs the action's handler. Style and size
 * class decide between a popover, left to the base class, and the alert's own presentation
 * controller.
 */
#include "platform/ui/alert_controller.h"

#include <algorithm>

#include "platform/runtime/log.h"
#include "platform/ui/application.h"
#include "platform/ui/controls.h"
#include "platform/ui/label.h"
#include "platform/ui/presentation.h"
#include "platform/ui/view.h"

namespace plat::ui {

namespace {
constexpr double kButtonHeight = 44;
constexpr double kPadding = 16;

// Alerts and compact action sheets: shown over everything, never covering the presenter.
class AlertPresentationController : public PresentationController {
public:
    AlertPresentationController(const std::shared_ptr<ViewController>& presented, ModalPresentationStyle style,
                                AlertStyle alertStyle)
        : PresentationController(presented, style), alertStyle_(alertStyle) {}

protected:
    // The traits are ignored: the kind follows from the alert style alone.
    void resolve(const TraitCollection&) override {
        setShownAs(alertStyle_ == AlertStyle::alert ? PresentationKind::alert : PresentationKind::actionSheet, false);
    }

private:
    AlertStyle alertStyle_;
};

// The alert's own view (a named kind, so snapshots and logs can tell it apart).
class AlertContentView : public View {
public:
    const char* className() const override { return "AlertView"; }
};
}  // namespace

std::shared_ptr<AlertAction> AlertAction::create(std::optional<std::string> title, AlertActionStyle style,
                                                 Handler handler) {
    return std::make_shared<AlertAction>(std::move(title), style, std::move(handler));
}

AlertController::AlertController(std::optional<std::string> title, std::optional<std::string> message, AlertStyle style)
    : alertTitle_(std::move(title)), message_(std::move(message)), style_(style) {}

std::shared_ptr<AlertController> AlertController::create(std::optional<std::string> title,
                                                         std::optional<std::string> message, AlertStyle style) {
    return make<AlertController>(std::move(title), std::move(message), style);
}

void AlertController::addAction(const std::shared_ptr<AlertAction>& action) {
    if (!action) return;
    // Refusing a second cancel action here is what lets cancelAction stop at the first one it
    // finds.
    if (action->style() == AlertActionStyle::cancel && cancelAction()) {
        APPLOG_ERROR("ui: an alert can have only one cancel action; \"{}\" was not added",
                     action->title().value_or(""));
        return;
    }
    actions_.push_back(action);
    rebuildContent();
}

// Actions without a title are passed over; when several share a title, the one added first is
// returned.
std::shared_ptr<AlertAction> AlertController::actionWithTitle(const std::string& title) const {
    for (auto& a : actions_)
        if (a->title() && *a->title() == title) return a;
    return nullptr;
}

std::shared_ptr<AlertAction> AlertController::cancelAction() const {
    for (auto& a : actions_)
        if (a->style() == AlertActionStyle::cancel) return a;
    return nullptr;
}

// Returns true only when the action was accepted, that is, when it is enabled, belongs to this
// alert, and the alert is presented and not already on its way out.
bool AlertController::selectAction(const std::shared_ptr<AlertAction>& action) {
    if (!action || !action->isEnabled()) return false;
    if (std::find(actions_.begin(), actions_.end(), action) == actions_.end()) return false;
    if (selecting_ || isBeingDismissed() || !presentingViewController()) return false;
    // Set before dismissing and before the handler runs, so that a second tap, or a handler that
    // selects again, is turned away above.
    selecting_ = true;
    // Keeps the alert alive to the end of this method, even if dismissing it drops the last other
    // reference.
    auto keep = selfController();
    dismiss(true);
    if (action->handler()) action->handler()(*action);
    return true;
}

// Asks for the size class at each call, so the same action sheet can be a popover at regular width
// and an overlay at compact width. Alerts are overlays at either width.
ModalPresentationStyle AlertController::modalPresentationStyle() const {
    if (style_ == AlertStyle::actionSheet &&
        Application::shared().traitCollection().horizontalSizeClass == SizeClass::regular)
        return ModalPresentationStyle::popover;
    return ModalPresentationStyle::overFullScreen;
}

std::shared_ptr<PresentationController> AlertController::makePresentationController(ModalPresentationStyle style) {
    if (style == ModalPresentationStyle::popover) return ViewController::makePresentationController(style);
    return std::make_shared<AlertPresentationController>(selfController(), style, style_);
}

void AlertController::loadView() {
    auto v = make<AlertContentView>();
    v->setBackgroundColor(Color::secondarySystemBackground());
    v->layer().cornerRadius = 14;
    v->layer().masksToBounds = true;
    setView(v);
    // Has to follow setView, since rebuildContent does nothing until there is a view.
    rebuildContent();
}

void AlertController::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    // Buttons take over an action's title and enabled state when they are made; building them
    // again shows changes made to the actions since.
    rebuildContent();
}

void AlertController::rebuildContent() {
    auto v = viewIfLoaded();
    // Actions may be added before the view is loaded; loadView builds the content for them later.
    if (!v) return;
    // Walks a copy, because removing a subview changes the list being walked.
    for (auto& s : std::vector<std::shared_ptr<View>>(v->subviews())) s->removeFromSuperview();
    if (alertTitle_) {
        auto l = make<Label>();
        l->setText(*alertTitle_);
        l->setFont(Font::preferredFont(TextStyle::headline));
        l->setNumberOfLines(0);
        l->setTextAlignment(TextAlignment::center);
        l->setAccessibilityTraits(accessibility_trait::header | accessibility_trait::staticText);
        v->addSubview(l);
    }
    if (message_) {
        auto l = make<Label>();
        l->setText(*message_);
        l->setFont(Font::preferredFont(TextStyle::footnote));
        l->setNumberOfLines(0);
        l->setTextAlignment(TextAlignment::center);
        v->addSubview(l);
    }
    // The alert owns its view, the view its buttons, and the buttons these callbacks. A strong
    // pointer here would close the circle and keep the alert from being freed.
    std::weak_ptr<AlertController> weak = std::static_pointer_cast<AlertController>(selfController());
    for (auto& action : actions_) {
        auto b = make<Button>(ButtonType::system);
        b->setTitle(action->title());
        b->setEnabled(action->isEnabled());
        if (action->style() == AlertActionStyle::destructive) b->setTitleColor(Color::systemRed());
        b->setAccessibilityIdentifier(action->accessibilityIdentifier());
        std::weak_ptr<AlertAction> weakAction = action;
        b->addAction(
            [weak, weakAction](Control&) {
                auto alert = weak.lock();
                auto a = weakAction.lock();
                if (alert && a) alert->selectAction(a);
            },
            control_event::touchUpInside);
        v->addSubview(b);
    }
    layoutContent(contentWidth_);
}

// Stacks the labels first and the buttons under them, whatever their order among the subviews, and
// returns the total height. At width 270 with one label 20 high and one button: the label starts
// at 16, y moves to 40, the lower padding makes it 52, and the button ends at 96.
double AlertController::layoutContent(double width) {
    // Stored before view() is called: should that load the view, rebuildContent already lays it
    // out at the new width.
    contentWidth_ = width;
    auto v = view();
    double y = kPadding;
    // Widths under 32 would otherwise give the labels a negative width.
    double inner = std::max(0.0, width - 2 * kPadding);
    for (auto& s : v->subviews()) {
        if (auto l = std::dynamic_pointer_cast<Label>(s)) {
            Size m = l->sizeThatFits({inner, 0});
            l->setFrame({kPadding, y, inner, m.height});
            y += m.height + 4;
        }
    }
    // Takes back the gap of 4 left after the last label, so that 16 remain between it and the
    // first button.
    y += kPadding - 4;
    for (auto& s : v->subviews()) {
        if (std::dynamic_pointer_cast<Button>(s)) {
            s->setFrame({0, y, width, kButtonHeight});
            y += kButtonHeight;
        }
    }
    // Only the size changes; the position stays as it was set.
    Rect f = v->frame();
    v->setFrame({f.x(), f.y(), width, y});
    return y;
}

}  // namespace plat::ui
