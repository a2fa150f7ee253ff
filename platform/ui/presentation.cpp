/*
 * Presents controllers over others and takes them away again, keeping the links between presenter,
 * presented controller and PresentationController in step. Presenting checks the pair, resolves
 * the kind, computes a frame, puts the view into a container on the window and leaves the rest to
 * a scheduled closure. Dismissing undoes this for the target and everything presented above it.
 * The phase runs through presenting, presented and dismissing to idle, and taps, user dismissals
 * and size changes act only on a presentation in the presented phase.
 */
#include "platform/ui/presentation.h"

#include <algorithm>

#include "platform/runtime/log.h"
#include "platform/ui/alert_controller.h"
#include "platform/ui/application.h"
#include "platform/ui/bars.h"
#include "platform/ui/text_input_internal.h"
#include "platform/ui/transition_internal.h"
#include "platform/ui/view.h"
#include "platform/ui/window.h"

namespace plat::ui {

namespace {
PresentationKind kindOf(ModalPresentationStyle style) {
    switch (style) {
        case ModalPresentationStyle::fullScreen: return PresentationKind::fullScreen;
        case ModalPresentationStyle::currentContext: return PresentationKind::currentContext;
        case ModalPresentationStyle::overFullScreen: return PresentationKind::overFullScreen;
        case ModalPresentationStyle::formSheet: return PresentationKind::formSheet;
        case ModalPresentationStyle::popover: return PresentationKind::popover;
        case ModalPresentationStyle::automatic:
        case ModalPresentationStyle::pageSheet: return PresentationKind::pageSheet;
    }
    // A style without a case above is shown as a page sheet too.
    return PresentationKind::pageSheet;
}

// Holds a presented view above what lies under it; taps that miss the presented view land here.
class PresentationContainerView : public View {
public:
    explicit PresentationContainerView(const std::shared_ptr<PresentationController>& pc) : pc_(pc) {}
    bool handleTap(Point p) override {
        auto pc = pc_.lock();
        // Returning true takes the tap, so nothing under the container gets it while the
        // presentation is moving in or out.
        if (!pc || pc->phase() != PresentationController::Phase::presented) return true;
        auto presented = pc->presentedViewController();
        // A tap on the presented view that nothing in it took (an empty spot, a screen still leaving)
        // climbs up to here too: it is no tap beside the popover or the sheet.
        if (auto view = presented ? presented->viewIfLoaded() : nullptr;
            view && view->superview().get() == this && view->frame().contains(p))
            return false;
        auto alert = std::dynamic_pointer_cast<AlertController>(presented);
        // A tap beside an alert shown as a popover or an action sheet counts as its cancel action,
        // when it has one. Any other popover goes through userDismiss, where the delegate can
        // refuse. For the remaining kinds the tap is swallowed and nothing happens.
        if (pc->shownAs() == PresentationKind::popover) {
            if (alert && alert->cancelAction())
                alert->selectAction(alert->cancelAction());
            else
                PresentationDriver::userDismiss(pc);
        } else if (pc->shownAs() == PresentationKind::actionSheet && alert && alert->cancelAction()) {
            alert->selectAction(alert->cancelAction());
        }
        return true;  // the dimmed area takes the tap either way
    }
    const char* className() const override { return "PresentationContainer"; }
    std::shared_ptr<PresentationController> presentation() const { return pc_.lock(); }

private:
    // Weak, because the presentation controller owns this view through container_, and a strong
    // link back would keep both alive.
    std::weak_ptr<PresentationController> pc_;
};

// Where a bar button item is on screen: its own place in the visible bar that shows it.
std::optional<Rect> frameOfBarItem(const std::shared_ptr<Window>& window, const std::shared_ptr<BarButtonItem>& item) {
    if (item->customView() && item->customView()->window() == window)
        return item->customView()->convertRectTo(item->customView()->bounds(), nullptr);
    // Searches the whole view tree of the window for a visible bar that knows the item. Later
    // siblings are popped, and so searched, before earlier ones, and the first bar that gives a
    // frame wins.
    std::vector<std::shared_ptr<View>> stack{window};
    while (!stack.empty()) {
        auto v = stack.back();
        stack.pop_back();
        if (auto bar = std::dynamic_pointer_cast<AppearanceBar>(v); bar && bar->isVisibleOnScreen())
            if (auto r = bar->frameOfItem(*item)) return bar->convertRectTo(*r, nullptr);
        for (auto& s : v->subviews()) stack.push_back(s);
    }
    return std::nullopt;
}

// What decides where `vc` goes in `window`, as presented by `presenterView`'s controller.
PresentationGeometry geometryFor(PresentationController& pc, ViewController& vc,
                                 const std::shared_ptr<View>& presenterView, const std::shared_ptr<Window>& window) {
    PresentationGeometry geometry;
    geometry.kind = pc.shownAs();
    geometry.window = window->bounds();
    geometry.safeArea = window->safeAreaInsets();
    geometry.regularWidth = Application::shared().traitCollection().horizontalSizeClass == SizeClass::regular;
    geometry.preferred = vc.preferredContentSize();
    if (geometry.kind == PresentationKind::currentContext && presenterView)
        geometry.context = presenterView->convertRectTo(presenterView->bounds(), nullptr);
    if (geometry.kind == PresentationKind::popover) {
        // The cast holds only while the popover kind is given to PopoverPresentationController
        // objects alone, so whatever creates the controller for a popover style must choose that
        // class.
        auto& pop = static_cast<PopoverPresentationController&>(pc);
        if (pop.barButtonItem()) {
            geometry.anchor = frameOfBarItem(window, pop.barButtonItem()).value_or(Rect{});
        } else if (auto src = pop.sourceView()) {
            geometry.anchor = src->convertRectTo(pop.sourceRect(), nullptr);
        }
        geometry.permittedArrows = pop.permittedArrowDirections();
    }
    // The function holds a bare pointer to the alert, so the geometry must not outlive the
    // controller. Both callers here use it up at once in presentedFrame.
    if (auto* alert = dynamic_cast<AlertController*>(&vc))
        geometry.contentHeight = [alert](double width) { return alert->layoutContent(width); };
    return geometry;
}

// Moves a rectangle into the area without resizing it. In an area from 0 to 400, one that is 320
// wide at x 200 moves to 80. The inner max keeps the bounds of std::clamp in order when the
// rectangle is wider than the area; it then starts at the area's near edge.
Rect clampInto(Rect r, const Rect& area) {
    r.origin.x = std::clamp(r.x(), area.minX(), std::max(area.minX(), area.maxX() - r.width()));
    r.origin.y = std::clamp(r.y(), area.minY(), std::max(area.minY(), area.maxY() - r.height()));
    return r;
}

void linkFailed(const char* why, const ViewController& presenter, const ViewController& presented) {
    APPLOG_WARN("ui: attempt to present {} on {}: {}", presented.className(), presenter.className(), why);
}

}  // namespace

// --- PresentationController ---

PresentationController::PresentationController(const std::shared_ptr<ViewController>& presented,
                                               ModalPresentationStyle style)
    : presented_(presented), style_(style) {}

PresentationController::~PresentationController() = default;

// Only with these two kinds does the presenter leave the window and get disappearance and
// appearance calls. Under a sheet, a popover or an alert it stays where it is.
bool PresentationController::hidesPresenter() const {
    return kind_ == PresentationKind::fullScreen || kind_ == PresentationKind::currentContext;
}

void PresentationController::resolve(const TraitCollection&) {
    kind_ = kindOf(style_);
    adapted_ = false;
}

// In a compact width the delegate chooses: no answer gives a page sheet, popover keeps the
// popover, and any other style replaces it. In a regular width the delegate is not asked.
void PopoverPresentationController::resolve(const TraitCollection& traits) {
    arrow_ = popover_arrow::unknown;
    if (traits.horizontalSizeClass == SizeClass::compact) {
        std::optional<ModalPresentationStyle> wanted;
        if (auto d = delegate()) wanted = d->adaptivePresentationStyle(*this, traits);
        if (!wanted) {
            setShownAs(PresentationKind::pageSheet, true);
            return;
        }
        if (*wanted != ModalPresentationStyle::popover) {
            setShownAs(kindOf(*wanted), true);
            return;
        }
    }
    // Only a popover that stays a popover needs an anchor. One that was adapted to another kind
    // has returned above and may go without.
    if (!hasAnchor()) throw PresentationError("a popover needs a bar button item or a source view to point at");
    setShownAs(PresentationKind::popover, false);
}

// --- Driver ---

// `target` and every controller presented above it, bottom first.
std::vector<std::shared_ptr<ViewController>> PresentationDriver::chainFrom(
    const std::shared_ptr<ViewController>& target) {
    // Each step searches the containment tree of the last entry, because the one presenting may be
    // a child of it. If A presents B, and a child of B presents C, the chain from A is A, B, C and
    // leaves out the child.
    std::vector<std::shared_ptr<ViewController>> chain{target};
    while (auto presenter = presenterIn(chain.back())) chain.push_back(presenter->presented_);
    return chain;
}

// Finds the controller that presents, not the one presented. The root is looked at first and then
// its children, and the search does not cross into what they present.
std::shared_ptr<ViewController> PresentationDriver::presenterIn(const std::shared_ptr<ViewController>& root) {
    if (!root) return nullptr;
    std::vector<std::shared_ptr<ViewController>> stack{root};
    while (!stack.empty()) {
        auto c = stack.back();
        stack.pop_back();
        if (c->presented_) return c;
        for (auto& k : c->children_) stack.push_back(k);
    }
    return nullptr;
}

std::shared_ptr<ViewController> PresentationDriver::topPresented(const std::shared_ptr<ViewController>& root) {
    std::shared_ptr<ViewController> top;
    for (auto p = presenterIn(root); p; p = presenterIn(p->presented_)) top = p->presented_;
    return top;
}

// Goes down only into the children a container reports for appearance. For a PageViewController
// that is the current page, so a page not on show cannot block the dismissal.
bool PresentationDriver::blocksDismissal(const ViewController& c) {
    if (c.isModalInPresentation()) return true;
    for (auto& k : c.childrenForAppearance())
        if (blocksDismissal(*k)) return true;
    return false;
}

PresentedFrame presentedFrame(const PresentationGeometry& g) {
    const Rect& wb = g.window;
    const EdgeInsets& safe = g.safeArea;
    // Both sides must be positive; a preferred size with only a width set is ignored as a whole.
    const bool hasPreferred = g.preferred.width > 0 && g.preferred.height > 0;
    PresentedFrame out{wb, popover_arrow::unknown};
    Rect& frame = out.frame;
    switch (g.kind) {
        case PresentationKind::fullScreen:
        case PresentationKind::overFullScreen: break;
        case PresentationKind::currentContext: frame = g.context; break;
        case PresentationKind::pageSheet:
            if (g.regularWidth) {
                double w = std::min(wb.width(), 704.0);
                // In a regular window of 1000 by 800 with a top inset of 20, the sheet is 704 wide
                // at x 148, and runs from y 40 to the bottom edge with a height of 760.
                frame = {(wb.width() - w) / 2, safe.top + 20, w, wb.height() - safe.top - 20};
            } else {
                frame = {0, safe.top + 10, wb.width(), wb.height() - safe.top - 10};
            }
            break;
        case PresentationKind::formSheet:
            if (g.regularWidth) {
                // The size is not limited to the window. The default of 540 by 620 in a window of
                // 1000 by 800 lands at 230, 90.
                Size s = hasPreferred ? g.preferred : Size{540, 620};
                frame = {(wb.width() - s.width) / 2, (wb.height() - s.height) / 2, s.width, s.height};
            } else {
                frame = {0, safe.top + 10, wb.width(), wb.height() - safe.top - 10};
            }
            break;
        case PresentationKind::popover: {
            Size s = hasPreferred ? g.preferred : Size{320, 480};
            const Rect& anchor = g.anchor;
            // Bits outside the four directions are dropped, and a mask left empty by that allows
            // every direction.
            PopoverArrowDirections allowed = g.permittedArrows & popover_arrow::any;
            if (allowed == 0) allowed = popover_arrow::any;
            PopoverArrowDirections arrow;
            // The arrow names the way it points, so up means the popover lies below its anchor.
            // The first permitted side with enough room wins, in the order below, above, left,
            // right. With a height of 480 in a window 800 high and an anchor from y 700 to 740,
            // only 60 is left below but 700 above, so the arrow is down. When no side has room,
            // the first permitted direction is used all the same.
            if (allowed & popover_arrow::up && wb.maxY() - anchor.maxY() >= s.height)
                arrow = popover_arrow::up;
            else if (allowed & popover_arrow::down && anchor.minY() - wb.minY() >= s.height)
                arrow = popover_arrow::down;
            else if (allowed & popover_arrow::right && anchor.minX() - wb.minX() >= s.width)
                arrow = popover_arrow::right;
            else if (allowed & popover_arrow::left && wb.maxX() - anchor.maxX() >= s.width)
                arrow = popover_arrow::left;
            else
                arrow = allowed & popover_arrow::up      ? popover_arrow::up
                        : allowed & popover_arrow::down  ? popover_arrow::down
                        : allowed & popover_arrow::right ? popover_arrow::right
                                                         : popover_arrow::left;
            if (arrow == popover_arrow::up)
                frame = {anchor.midX() - s.width / 2, anchor.maxY(), s.width, s.height};
            else if (arrow == popover_arrow::down)
                frame = {anchor.midX() - s.width / 2, anchor.minY() - s.height, s.width, s.height};
            else if (arrow == popover_arrow::right)
                frame = {anchor.minX() - s.width, anchor.midY() - s.height / 2, s.width, s.height};
            else
                frame = {anchor.maxX(), anchor.midY() - s.height / 2, s.width, s.height};
            // Until here the popover touches its anchor and is centred on it. A width of 320
            // around a middle of 980 starts at 820, and in a window 1000 wide it is moved to 680.
            // The arrow direction stays as chosen, even if the popover now overlaps the anchor.
            frame = clampInto(frame, wb);
            out.arrow = arrow;
            break;
        }
        case PresentationKind::alert:
        case PresentationKind::actionSheet: {
            bool sheet = g.kind == PresentationKind::actionSheet;
            double w = sheet ? wb.width() - 16 : 270;
            // The height depends on the width, since the content is laid out for it, so the width
            // has to be settled first.
            double h = g.contentHeight ? g.contentHeight(w) : 200;
            // With a height of 300 in a window of 400 by 800 and a bottom inset of 30, an action
            // sheet is at 8, 462 and 384 wide. An alert of the same height is at 65, 250.
            frame = sheet ? Rect{8, wb.height() - safe.bottom - 8 - h, w, h}
                          : Rect{(wb.width() - w) / 2, (wb.height() - h) / 2, w, h};
            break;
        }
    }
    return out;
}

void PresentationDriver::present(const std::shared_ptr<ViewController>& from, const std::shared_ptr<ViewController>& vc,
                                 bool animated, Completion completion) {
    if (!vc || !from) return;
    // A controller can have only one place: as a child, as a presented controller, or under what
    // it presents itself. From here to the popover check, a refusal returns before any presenter
    // link is set, and the completion is not run.
    if (vc == from || vc->parent() || !vc->presenting_.expired() || vc->presented_) {
        linkFailed("the controller is already shown elsewhere", *from, *vc);
        return;
    }
    if (vc->view_ && vc->view_->window()) {
        linkFailed("the controller's view is already in a window", *from, *vc);
        return;
    }
    // Who presents: the containment root, or for the current-context style the nearest ancestor
    // that defines a context.
    auto presenter = from->containmentRoot();
    if (vc->modalPresentationStyle() == ModalPresentationStyle::currentContext)
        for (auto c = from; c; c = c->parent())
            if (c->definesPresentationContext()) {
                presenter = c;
                break;
            }
    if (presenter->presented_) {
        linkFailed("it is already presenting a controller", *presenter, *vc);
        return;
    }
    // The presenter may itself be presented. While it is still moving in or out, nothing may be
    // stacked on it.
    if (auto own = presenter->presentation_;
        own && own->phase() != PresentationController::Phase::presented && !presenter->presenting_.expired()) {
        linkFailed("a presentation or dismissal is in progress", *presenter, *vc);
        return;
    }
    auto presenterView = presenter->viewIfLoaded();
    auto window = presenterView ? presenterView->window() : nullptr;
    if (!window) {
        linkFailed("its view is not in a window", *presenter, *vc);
        return;
    }

    auto pc = vc->presentationController();
    pc->resolve(Application::shared().traitCollection());  // may throw before anything changed
    if (pc->kind_ == PresentationKind::popover) {
        auto pop = std::static_pointer_cast<PopoverPresentationController>(pc);
        // The source view matters only without a bar button item, because the geometry prefers the
        // item when both are set.
        if (auto src = pop->sourceView(); !pop->barButtonItem() && src && src->window() != window) {
            linkFailed("the popover's source view is not in the window", *presenter, *vc);
            return;
        }
    }

    // The presenter owns the presented controller, while the way back is weak, so the two do not
    // keep each other alive. The links and the phase are set before the view loads, so code that
    // runs during loading finds them in place.
    presenter->presented_ = vc;
    vc->presenting_ = presenter;
    pc->presenting_ = presenter;
    pc->phase_ = PresentationController::Phase::presenting;
    vc->beingPresented_ = true;
    vc->loadViewIfNeeded();

    // Geometry, in window coordinates.
    Rect wb = window->bounds();
    // Measured only after the view has loaded, since loading may still set the preferred size or
    // build the content whose height is asked for.
    const PresentedFrame placed = presentedFrame(geometryFor(*pc, *vc, presenterView, window));
    const Rect frame = placed.frame;
    if (pc->kind_ == PresentationKind::popover)
        std::static_pointer_cast<PopoverPresentationController>(pc)->arrow_ = placed.arrow;
    pc->presentedFrame_ = frame;
    if (pc->kind_ == PresentationKind::popover) {
        // The arrow reads as drawn only once the popover is on screen.
        auto pop = std::static_pointer_cast<PopoverPresentationController>(pc);
        pop->pendingArrow_ = pop->arrow_;
        pop->arrow_ = popover_arrow::unknown;
    }

    bool hides = pc->hidesPresenter();
    if (hides) presenter->beginAppearanceTransition(false, animated);
    vc->beginAppearanceTransition(true, animated);
    {
        ManualAppearance manual;
        auto container = make<PresentationContainerView>(pc);
        bool inContext = pc->kind_ == PresentationKind::currentContext;
        // For the current-context kind the container covers just the context and the view fills it
        // from 0, 0. For the others the container spans the window, so the frame in window
        // coordinates also holds inside the container.
        container->setFrame(inContext ? frame : wb);
        container->setAutoresizingMask(autoresizing::flexibleWidth | autoresizing::flexibleHeight);
        auto view = vc->view();
        view->setFrame(inContext ? Rect{0, 0, frame.width(), frame.height()} : frame);
        // Sheets, popovers and alerts get no resizing mask here; placeAfterSizeChange computes
        // their frames again.
        if (pc->kind_ == PresentationKind::fullScreen || pc->kind_ == PresentationKind::overFullScreen || inContext)
            view->setAutoresizingMask(autoresizing::flexibleWidth | autoresizing::flexibleHeight);
        container->addSubview(view);
        window->addSubview(container);
        pc->container_ = container;
    }
    // The keyboard goes when an alert or a sheet comes over the field that has it, as on the phone: its
    // bar would lie over the presented buttons and its keys would type behind them. The field gets it
    // back when the presentation has gone.
    // A responder inside the keyboard's own views (a search bar above the keys) goes with them: the one
    // that brought them up gets the keyboard back.
    if (auto fr = std::dynamic_pointer_cast<View>(window->firstResponder());
        fr && !fr->isDescendantOf(*pc->container_)) {
        auto owner = input_host::ownerOf(*window, *fr);
        pc->setAside_ = owner ? owner : std::static_pointer_cast<Responder>(fr);
        window->forceResignFirstResponder();
    }

    std::weak_ptr<ViewController> weakPresenter = presenter;
    // The closure keeps the presented pair alive but not the presenter, which may have gone by the
    // time it runs. The controller refers to its transition weakly, so this makes no ownership
    // cycle.
    auto finish = [pc, vc, weakPresenter, hides, completion = std::move(completion)] {
        auto presenter = weakPresenter.lock();
        pc->phase_ = PresentationController::Phase::presented;
        vc->beingPresented_ = false;
        if (auto pop = std::dynamic_pointer_cast<PopoverPresentationController>(pc);
            pop && pc->kind_ == PresentationKind::popover)
            pop->arrow_ = pop->pendingArrow_;
        if (hides && presenter) {
            // The covered presenter leaves the window until the dismissal begins.
            ManualAppearance manual;
            // Full screen covers the presenter's whole containment (for a presented presenter, its
            // container); current context covers the context's view.
            std::shared_ptr<View> cover = presenter->view_;
            if (pc->kind_ == PresentationKind::fullScreen && !presenter->presenting_.expired() &&
                presenter->presentation_ && presenter->presentation_->container_)
                cover = presenter->presentation_->container_;
            if (cover && cover->superview()) {
                auto sup = cover->superview();
                auto& subs = sup->subviews();
                // The place among the siblings is taken before the view is removed, so that the
                // dismissal can put it back at the same depth.
                pc->coveredIndex_ = std::size_t(std::find(subs.begin(), subs.end(), cover) - subs.begin());
                pc->coveredView_ = cover;
                pc->coveredSuperview_ = sup;
                cover->removeFromSuperview();
            }
        }
        // The end calls come after the cover has left the window, so the presenter is told it has
        // disappeared when it really has.
        if (hides && presenter) presenter->endAppearanceTransition();
        vc->endAppearanceTransition();
        if (completion) completion();
    };
    pc->transition_ = PendingTransition::schedule(animated ? transition_duration::present : 0, std::move(finish),
                                                  TransitionKind::present, pc->container_, presenterView);
}

bool PresentationDriver::setAsideIfCovered(const Window& window, Responder& responder) {
    auto view = dynamic_cast<View*>(&responder);
    if (!view) return false;
    const auto& subviews = window.subviews();
    // Walks the window's subviews from front to back. A responder found inside a subview before
    // any live container is not covered. A live container met first lies over it, so the responder
    // is kept there to get the keyboard back later, replacing one set aside before.
    for (auto it = subviews.rbegin(); it != subviews.rend(); ++it) {
        if (view->isDescendantOf(**it)) return false;
        auto container = std::dynamic_pointer_cast<PresentationContainerView>(*it);
        if (!container) continue;
        auto pc = container->presentation();
        // One on its way out covers nothing any more.
        if (!pc || pc->phase() == PresentationController::Phase::dismissing) continue;
        pc->setAside_ = responder.shared_from_this();
        return true;
    }
    return false;
}

void PresentationDriver::dismiss(const std::shared_ptr<ViewController>& from, bool animated, Completion completion) {
    if (!from) return;
    std::shared_ptr<ViewController> presenter, target;
    // The nearest controller at or above the caller that presents something loses what it
    // presents. Failing that, any presentation in the caller's containment tree is taken, and last
    // the caller's own root if it is presented. If A presents B and B presents C, a call on A
    // removes B and C, while calls on B and on C both remove C alone.
    for (auto c = from; c; c = c->parent())
        if (c->presented_) {
            presenter = c;
            break;
        }
    if (!presenter) presenter = presenterIn(from->containmentRoot());
    if (presenter) {
        target = presenter->presented_;
    } else {
        auto root = from->containmentRoot();
        presenter = root->presenting_.lock();
        target = root;
        if (!presenter) {
            APPLOG_DEBUG("ui: dismiss on {}: nothing is presented", from->className());
            return;
        }
    }
    auto pc = target->presentation_;
    if (!pc) return;
    if (pc->phase_ == PresentationController::Phase::dismissing) {
        APPLOG_WARN("ui: {} is already being dismissed", target->className());
        return;
    }
    auto chain = chainFrom(target);
    // Anything still on its way in finishes first.
    for (auto& c : chain)
        if (c->presentation_)
            if (auto t = c->presentation_->transition_.lock()) t->complete();

    pc->phase_ = PresentationController::Phase::dismissing;
    target->beingDismissed_ = true;
    // The topmost controller is told first, and the closure keeps to the same order when it ends
    // the calls.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) (*it)->beginAppearanceTransition(false, animated);
    bool hides = pc->hidesPresenter();
    if (hides) {
        ManualAppearance manual;
        auto cover = pc->coveredView_.lock();
        auto sup = pc->coveredSuperview_.lock();
        // The covered view goes back before the animation, so it is there to be uncovered. The
        // index is limited because siblings may have left in the meantime: a remembered 3 with 2
        // subviews left becomes 2, which is the end of the list.
        if (cover && sup && !cover->superview())
            sup->insertSubview(cover, std::min(pc->coveredIndex_, sup->subviews().size()));
        presenter->beginAppearanceTransition(true, animated);
    }

    // Everything is held strongly here, because the loop below resets the links through which the
    // presenters own the controllers, while their appearance calls are still to be ended.
    auto finish = [pc, chain, presenter, target, hides, completion = std::move(completion)] {
        {
            ManualAppearance manual;
            for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
                auto& c = *it;
                auto cpc = c->presentation_;
                if (auto p = c->presenting_.lock()) p->presented_.reset();
                c->presenting_.reset();
                if (cpc) {
                    if (cpc->container_) cpc->container_->removeFromSuperview();
                    cpc->container_.reset();
                    cpc->presenting_.reset();
                    cpc->phase_ = PresentationController::Phase::idle;
                    cpc->transition_.reset();
                    if (auto pop = std::dynamic_pointer_cast<PopoverPresentationController>(cpc))
                        pop->arrow_ = popover_arrow::unknown;
                }
            }
        }
        target->beingDismissed_ = false;
        for (auto it = chain.rbegin(); it != chain.rend(); ++it) (*it)->endAppearanceTransition();
        if (hides) presenter->endAppearanceTransition();
        // The links are cleared and the phase is idle by now, so the completion may present again
        // from the same presenter. The keyboard is dealt with only afterwards, so a field focused
        // or a transition started by the completion takes precedence.
        if (completion) completion();
        // The field the presentation took the keyboard from has it again, unless something else has
        // it by now, the field has left the window, or the screen is changing (an action that went
        // back from the field's screen).
        auto responder = pc->setAside_.lock();
        pc->setAside_.reset();
        auto window = responder ? responder->responderWindow() : nullptr;
        if (window && !window->firstResponder() && runningTransitions().empty()) responder->becomeFirstResponder();
    };
    pc->transition_ = PendingTransition::schedule(animated ? transition_duration::present : 0, std::move(finish),
                                                  TransitionKind::dismiss, presenter->viewIfLoaded(), pc->container_);
}

bool PresentationDriver::userDismiss(const std::shared_ptr<PresentationController>& pc) {
    if (!pc || pc->phase_ != PresentationController::Phase::presented) return false;
    auto target = pc->presentedViewController();
    if (!target) return false;
    auto delegate = pc->delegate();
    // The delegate is asked only when no shown controller blocks the dismissal by itself. Either
    // kind of refusal is reported to it as an attempt.
    if (blocksDismissal(*target) || (delegate && !delegate->presentationControllerShouldDismiss(*pc))) {
        if (delegate) delegate->presentationControllerDidAttemptToDismiss(*pc);
        return false;
    }
    if (delegate) delegate->presentationControllerWillDismiss(*pc);
    std::weak_ptr<PresentationControllerDelegate> weak = delegate;
    // Told only once the dismissal has finished. The presentation controller is held so that the
    // reference passed on is valid, while the delegate may have gone by then.
    dismiss(target, true, [weak, pc] {
        if (auto d = weak.lock()) d->presentationControllerDidDismiss(*pc);
    });
    return true;
}

void PresentationDriver::placeAfterSizeChange(const std::shared_ptr<Window>& window) {
    auto root = window ? window->rootViewController() : nullptr;
    if (!root || !presenterIn(root)) return;
    // A popover asked for follows the size classes of the new size, as at its presentation: a sheet in a
    // compact width, a popover again in a regular one. A style that would cover the presenter is not
    // taken up while shown (the presenter stays where it is): the popover keeps its kind then.
    auto readaptPopover = [](PresentationController& pc) {
        if (pc.style_ != ModalPresentationStyle::popover) return;
        const PresentationKind kind = pc.kind_;
        const bool adapted = pc.adapted_;
        // Resolving throws when the popover has to be a popover but has lost its anchor. The old
        // kind is kept then, and the missing anchor is dealt with in the loop below.
        try {
            pc.resolve(Application::shared().traitCollection());
        } catch (const PresentationError&) {
            pc.kind_ = kind;
        }
        if (pc.kind_ != kind && (pc.hidesPresenter() || pc.kind_ == PresentationKind::overFullScreen)) pc.kind_ = kind;
        // Resolving sets the adapted flag together with the kind, so a kept kind needs its old
        // flag back. If a popover turns compact and the delegate asks for full screen, both the
        // popover kind and its unadapted state return.
        if (pc.kind_ == kind) pc.adapted_ = adapted;
    };
    // Anchors are read where the new layout puts them.
    window->runLayoutPass();
    // Goes from the bottom up, so a presenter has its new frame before an anchor inside it is
    // converted. The root itself is first in the chain and is passed over unless it has a
    // presenter.
    for (auto& c : chainFrom(root)) {
        auto pc = c->presentation_;
        auto presenter = c->presenting_.lock();
        if (!pc || !presenter || pc->phase_ != PresentationController::Phase::presented || !pc->container_) continue;
        readaptPopover(*pc);
        if (pc->kind_ == PresentationKind::fullScreen || pc->kind_ == PresentationKind::overFullScreen ||
            pc->kind_ == PresentationKind::currentContext)
            continue;  // they follow the window (or their context) by resizing
        if (pc->kind_ == PresentationKind::popover) {
            auto pop = std::static_pointer_cast<PopoverPresentationController>(pc);
            if (!pop->barButtonItem()) {
                auto view = pop->sourceView();
                Rect rect = pop->sourceRect();
                // The delegate can replace the rectangle and the view. What it leaves in them is
                // checked and then stored as the new anchor.
                if (auto d = std::dynamic_pointer_cast<PopoverPresentationControllerDelegate>(pc->delegate()))
                    d->popoverPresentationControllerWillRepositionPopoverToRect(*pop, rect, view);
                if (!view || view->window() != window) {
                    // Nothing left to point at: the system takes the popover (and what it presents) away.
                    APPLOG_INFO("ui: popover {} lost its anchor view; dismissed", c->className());
                    auto delegate = pc->delegate();
                    if (delegate) delegate->presentationControllerWillDismiss(*pc);
                    std::weak_ptr<PresentationControllerDelegate> weak = delegate;
                    dismiss(c, false, [weak, pc] {
                        if (auto d = weak.lock()) d->presentationControllerDidDismiss(*pc);
                    });
                    return;
                }
                pop->setSourceView(view);
                pop->setSourceRect(rect);
            } else if (!frameOfBarItem(window, pop->barButtonItem())) {
                continue;  // the bar no longer shows the item: the popover stays where it was
            }
        }
        auto presenterView = presenter->viewIfLoaded();
        const PresentedFrame placed = presentedFrame(geometryFor(*pc, *c, presenterView, window));
        pc->presentedFrame_ = placed.frame;
        // The popover is already on screen, so the arrow is set at once, without the wait that
        // present puts in through pendingArrow_.
        if (pc->kind_ == PresentationKind::popover)
            std::static_pointer_cast<PopoverPresentationController>(pc)->arrow_ = placed.arrow;
        if (auto view = c->viewIfLoaded()) view->setFrame(placed.frame);
    }
}

}  // namespace plat::ui
