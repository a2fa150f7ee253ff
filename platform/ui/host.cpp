/*
 * Implements a good part of Host: lifecycle changes, deliveries, touches, environment changes and
 * screen queries. An action typically checks its preconditions, calls a delegate, view or
 * controller directly, then runs settle() so that work queued by the app is done before the call
 * returns. Scene and application states live in the shared Application and are written here, so
 * these functions fix the order of delegate call, state change and notification. The queries start
 * at the key window: collect() walks the views, and the presentation chain yields the controllers.
 * Tap, bar and alert functions build on those queries, so they reach only what is currently
 * showing.
 */
#include "platform/ui/host.h"

#include <algorithm>
#include <functional>

#include "platform/runtime/main_queue.h"
#include "platform/runtime/notification_center.h"
#include "platform/ui/alert_controller.h"
#include "platform/ui/bars.h"
#include "platform/ui/document.h"
#include "platform/ui/gesture_internal.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/presentation.h"
#include "platform/ui/system_sheets_internal.h"
#include "platform/ui/transition_internal.h"
#include "platform/ui/view.h"
#include "platform/ui/window.h"
#include "platform/ui/window_scene.h"

namespace plat::ui {

namespace {
void post(const char* name) { rt::NotificationCenter::defaultCenter().post(name); }

// An alpha of exactly 0.01 still counts as not shown; 0.02 is shown. Only the view's own values
// are tested, and collect() carries the result down to subviews.
bool shown(const View& v) { return !v.isHidden() && v.alpha() > 0.01; }

// Callers pass a copy of the scene list, so the outer loop stays valid if ending an edit changes
// the application's own list.
void endEditingIn(const std::vector<std::shared_ptr<WindowScene>>& scenes) {
    for (const auto& scene : scenes)
        for (const auto& window : scene->windows())
            if (window) window->endEditing(true);
}

// Visible views front-most first; `match` stops the descent into a matching view when `stopAtMatch`.
void collect(const std::shared_ptr<View>& v, const std::function<bool(const View&)>& match, bool stopAtMatch,
             std::vector<std::shared_ptr<View>>& out) {
    // Returning here drops the whole subtree: a visible child of a hidden parent is not found.
    if (!shown(*v)) return;
    if (stopAtMatch && match(*v)) {
        out.push_back(v);
        return;
    }
    auto subs = v->subviews();
    // Later subviews lie in front of earlier ones, hence the reverse walk. With stopAtMatch off, a
    // parent holding A then B, all matching, gives B, A, parent, because a view lies behind its
    // own subviews.
    for (auto it = subs.rbegin(); it != subs.rend(); ++it) collect(*it, match, stopAtMatch, out);
    if (!stopAtMatch && match(*v)) out.push_back(v);
}

// A controller still animating in already counts as showing; one on its way out does not.
bool isShowing(const ViewController& c) {
    return c.appearState() == AppearState::appeared || c.appearState() == AppearState::appearing;
}

// Parent first, then its children in their given order. A controller that is not showing cuts off
// its children too, whatever their own state.
void addVisible(const std::shared_ptr<ViewController>& c, std::vector<std::shared_ptr<ViewController>>& out) {
    if (!isShowing(*c)) return;
    out.push_back(c);
    for (auto& k : c->childrenForAppearance()) addVisible(k, out);
}

// Null covers three cases alike: no window, no root controller, nothing presented. Callers need to
// test only the result.
std::shared_ptr<PresentationController> topPresentation(const std::shared_ptr<Window>& window) {
    if (!window || !window->rootViewController()) return nullptr;
    auto top = PresentationDriver::topPresented(window->rootViewController());
    return top ? top->presentationController() : nullptr;
}
}  // namespace

Host::Host(const Environment& environment) {
    auto& q = rt::MainQueue::shared();
    q.bindToCurrentThread();
    q.setVirtualClock(true);
    // The queue is emptied before the application is reset, so no task left from an earlier host
    // runs against the new state.
    q.reset();
    auto& app = Application::shared();
    app.reset();
    app.applyEnvironment(environment, false);
    resetSystemServices();
}

// live_ is what makes the destructor leave the application and queue alone, and settle() skip the
// wait for document reads.
Host::Host(Live) : live_(true) {
    auto& q = rt::MainQueue::shared();
    q.bindToCurrentThread();
    q.setVirtualClock(false);
}

Host::~Host() {
    if (live_) return;
    // The application goes first, so that tasks queued while it resets are cleared with the rest
    // of the queue.
    Application::shared().reset();
    rt::MainQueue::shared().reset();
}

std::shared_ptr<WindowScene> Host::firstScene() const {
    const auto& scenes = Application::shared().connectedScenes();
    return scenes.empty() ? nullptr : scenes.front();
}

// --- Lifecycle ---

bool Host::launch(const std::optional<LaunchOptions>& options) {
    auto& a = app();
    bool ok = true;
    // Without a delegate the launch counts as successful. The delegate gets a pointer into the
    // caller's options, or null when there are none, so it must not keep it after the call.
    if (auto d = a.delegate()) ok = d->didFinishLaunching(a, options ? &*options : nullptr);
    // Posted after the delegate returns, even when it answered false.
    post(app_notification::kDidFinishLaunching);
    settle();
    return ok;
}

std::shared_ptr<WindowScene> Host::connectScene(const ConnectionOptions& options) {
    auto& a = app();
    auto scene = std::make_shared<WindowScene>("scene-" + std::to_string(a.scenes_.size() + 1));
    if (a.sceneFactory_) scene->delegate_ = a.sceneFactory_();
    // The scene joins the list before willConnect, so the delegate already finds it among the
    // connected scenes. It is not brought to the foreground here; foreground() or
    // enterForeground() does that.
    a.scenes_.push_back(scene);
    if (auto d = scene->delegate_) d->willConnect(*scene, options);
    settle();
    return scene;
}

// The part shared by enterForeground() and foreground(). It moves the scenes only; the callers set
// the application's state afterwards.
void Host::enterForegroundSteps() {
    auto& a = app();
    bool fromBackground = a.state_ == ApplicationState::background;
    // Iterates over a copy because a delegate may connect or disconnect scenes, which would
    // invalidate iterators into the real list. The copy also keeps each scene alive during its
    // call. The other lifecycle loops do the same.
    for (auto& s : std::vector<std::shared_ptr<WindowScene>>(a.scenes_)) {
        // Scenes already in the foreground are skipped, so a second call does not repeat
        // willEnterForeground.
        if (s->state_ != SceneActivationState::unattached && s->state_ != SceneActivationState::background) continue;
        // The delegate runs before the state changes, so it still reads the old state from the
        // scene. The other transitions keep this order.
        if (auto d = s->delegate_) d->willEnterForeground(*s);
        s->state_ = SceneActivationState::foregroundInactive;
    }
    // Depends on the application's state, not the scenes': a scene newly connected to an active
    // app gets its delegate call without this notification.
    if (fromBackground) post(app_notification::kWillEnterForeground);
}

void Host::enterForeground() {
    auto& a = app();
    enterForegroundSteps();
    // An application that is already active stays active here.
    if (a.state_ == ApplicationState::background) a.state_ = ApplicationState::inactive;
    settle();
}

void Host::foreground() {
    auto& a = app();
    enterForegroundSteps();
    // Stays inactive while the scene delegates run and turns active just before the notification,
    // so delegates read inactive and observers read active.
    a.state_ = ApplicationState::inactive;
    for (auto& s : std::vector<std::shared_ptr<WindowScene>>(a.scenes_)) {
        if (s->state_ != SceneActivationState::foregroundInactive) continue;
        if (auto d = s->delegate_) d->didBecomeActive(*s);
        s->state_ = SceneActivationState::foregroundActive;
    }
    a.state_ = ApplicationState::active;
    post(app_notification::kDidBecomeActive);
    settle();
}

void Host::resignActive() {
    auto& a = app();
    for (auto& s : std::vector<std::shared_ptr<WindowScene>>(a.scenes_)) {
        if (s->state_ != SceneActivationState::foregroundActive) continue;
        if (auto d = s->delegate_) d->willResignActive(*s);
        s->state_ = SceneActivationState::foregroundInactive;
    }
    // When the application was not active, neither its state nor the notification is touched, so
    // repeated calls are harmless.
    if (a.state_ == ApplicationState::active) {
        a.state_ = ApplicationState::inactive;
        post(app_notification::kWillResignActive);
    }
    settle();
}

void Host::background() {
    auto& a = app();
    // Editing ends while the application still has its earlier state, before any resign or
    // background callback. A repeated call in the background skips it.
    if (a.state_ != ApplicationState::background) endEditingIn(std::vector<std::shared_ptr<WindowScene>>(a.scenes_));
    // This settles too, so work queued by willResignActive has run before a scene hears
    // didEnterBackground. An active scene thus passes through foregroundInactive on its way to
    // background.
    if (a.state_ == ApplicationState::active) resignActive();
    for (auto& s : std::vector<std::shared_ptr<WindowScene>>(a.scenes_)) {
        if (s->state_ == SceneActivationState::background) continue;
        if (auto d = s->delegate_) d->didEnterBackground(*s);
        s->state_ = SceneActivationState::background;
    }
    if (a.state_ != ApplicationState::background) {
        a.state_ = ApplicationState::background;
        post(app_notification::kDidEnterBackground);
    }
    settle();
}

void Host::terminate() {
    auto& a = app();
    endEditingIn(std::vector<std::shared_ptr<WindowScene>>(a.scenes_));
    // Lets work queued by the end of editing finish before the delegate hears of termination.
    settle();
    if (auto d = a.delegate()) d->willTerminate(a);
    post(app_notification::kWillTerminate);
    settle();
}

void Host::disconnectScene(const std::shared_ptr<WindowScene>& scene) {
    auto& a = app();
    auto it = std::find(a.scenes_.begin(), a.scenes_.end(), scene);
    // A null scene, or one already disconnected, is ignored without a delegate call.
    if (it == a.scenes_.end()) return;
    if (auto d = scene->delegate_) d->didDisconnect(*scene);
    scene->state_ = SceneActivationState::unattached;
    // Searched again because didDisconnect may have changed the list, which would leave the
    // earlier iterator invalid.
    a.scenes_.erase(std::find(a.scenes_.begin(), a.scenes_.end(), scene));
    settle();
}

// foreground() acts only on scenes already connected, so it must come last. The result of launch()
// is not passed on.
std::shared_ptr<WindowScene> Host::start(const ConnectionOptions& options) {
    launch();
    auto scene = connectScene(options);
    foreground();
    return scene;
}

// --- Delivery ---

bool Host::deliverUrl(const std::string& text) {
    auto scene = firstScene();
    auto url = Url::fromString(text);
    // False means no scene or unparsable text. True means the URL was passed on, not that a
    // delegate took it: a scene without one also gives true.
    if (!scene || !url) return false;
    if (auto d = scene->delegate_) d->openUrlContexts(*scene, {OpenUrlContext{*url, std::nullopt, false}});
    settle();
    return true;
}

bool Host::deliverFile(const std::string& path) { return deliverUrl(Url::fileUrl(path).absoluteString()); }

std::optional<bool> Host::deliverQuickAction(const ShortcutItem& item) {
    auto scene = firstScene();
    if (!scene) return std::nullopt;
    // Held on the heap and shared with the completion, because a delegate may keep the completion
    // and call it after this function has returned.
    auto answer = std::make_shared<std::optional<bool>>();
    if (auto d = scene->delegate_) d->performActionForShortcutItem(*scene, item, [answer](bool ok) { *answer = ok; });
    settle();
    // Holds an answer only if the completion ran during the call or the settle. On the virtual
    // clock, one delayed by a second is too late and gives none.
    return *answer;
}

bool Host::deliverUserActivity(const UserActivity& activity) {
    auto scene = firstScene();
    if (!scene) return false;
    if (auto d = scene->delegate_) {
        // The activity's type is announced before the activity itself, with no settle in between.
        d->willContinueUserActivity(*scene, activity.activityType);
        d->continueUserActivity(*scene, activity);
    }
    settle();
    return true;
}

// --- Touches ---

bool Host::tap(const std::shared_ptr<View>& view) {
    if (!view || app().isIgnoringInteractionEvents() || !view->isVisibleOnScreen()) return false;
    Rect b = view->bounds();
    // The centre is converted to window coordinates: for a 100 by 40 view placed at (10, 200) in
    // the window, (50, 20) becomes (60, 220).
    Point p = view->convertPointTo({b.midX(), b.midY()}, nullptr);
    // The result tells whether anything handled the touch, so it can be true when another view
    // covers this one and took it.
    bool handled = deliverTouch(view->window(), p, GestureInput{}).handled();
    settle();
    return handled;
}

bool Host::tapAt(Point p) {
    auto window = keyWindow();
    if (!window || app().isIgnoringInteractionEvents()) return false;
    bool handled = deliverTouch(window, p, GestureInput{}).handled();
    settle();
    return handled;
}

bool Host::tapIdentifier(const std::string& id) { return tap(findView(id)); }

bool Host::tapText(const std::string& text) {
    auto found = findViewsWithText(text);
    // Only the front-most match is tried; if it does not handle the tap, those behind it are not.
    return !found.empty() && tap(found.front());
}

std::vector<std::shared_ptr<BarButtonItem>> Host::visibleBarItems() const {
    std::vector<std::shared_ptr<BarButtonItem>> out;
    auto window = keyWindow();
    if (!window) return out;
    std::vector<std::shared_ptr<View>> bars;
    // Bars come front-most first, and the items keep that order. The walk does not look inside a
    // bar once found.
    collect(
        window, [](const View& v) { return dynamic_cast<const AppearanceBar*>(&v) != nullptr; }, true, bars);
    for (auto& b : bars) {
        if (auto nav = std::dynamic_pointer_cast<NavigationBar>(b)) {
            // Only the top navigation item is on display, so the items of those beneath it are
            // left out.
            if (auto top = nav->topItem()) {
                for (auto& i : top->leftBarButtonItems()) out.push_back(i);
                for (auto& i : top->rightBarButtonItems()) out.push_back(i);
            }
        } else if (auto tb = std::dynamic_pointer_cast<Toolbar>(b)) {
            for (auto& i : tb->items()) out.push_back(i);
        }
    }
    return out;
}

bool Host::tapBarItem(const std::string& key) {
    if (app().isIgnoringInteractionEvents()) return false;
    auto items = visibleBarItems();
    std::shared_ptr<BarButtonItem> found;
    // Identifiers are compared across all items before any title is, so an item identified as
    // "Done" wins over an earlier one merely titled "Done".
    for (auto& i : items)
        if (!i->isSpace() && i->accessibilityIdentifier() == key) {
            found = i;
            break;
        }
    if (!found)
        for (auto& i : items)
            if (!i->isSpace() && (i->displayTitle() == key || i->accessibilityLabel() == key)) {
                found = i;
                break;
            }
    if (!found) return false;
    // A custom view gets a real touch through hit testing, so something covering it can take the
    // tap; a plain item is triggered directly.
    if (found->customView()) return tap(found->customView());
    bool ran = found->trigger();
    settle();
    return ran;
}

bool Host::tapBarItem(const std::shared_ptr<BarButtonItem>& item) {
    if (!item || item->isSpace() || app().isIgnoringInteractionEvents()) return false;
    auto items = visibleBarItems();
    // Compared by identity, so an item off screen is refused even if a visible one has the same
    // title.
    if (std::find(items.begin(), items.end(), item) == items.end()) return false;
    if (item->customView()) return tap(item->customView());
    bool ran = item->trigger();
    settle();
    return ran;
}

bool Host::tapBack() {
    if (app().isIgnoringInteractionEvents()) return false;
    auto nav = visibleNavigationController();
    if (!nav || nav->isNavigationBarHidden() || !nav->navigationBar()->showsBackButton()) return false;
    if (nav->visibleViewController() != nav->topViewController()) return false;  // covered by a presentation
    nav->popViewController(true);
    settle();
    return true;
}

// Looks only at the topmost presentation: an alert with something presented over it is not
// returned.
std::shared_ptr<AlertController> Host::visibleAlert() const {
    auto pc = topPresentation(keyWindow());
    return pc ? std::dynamic_pointer_cast<AlertController>(pc->presentedViewController()) : nullptr;
}

bool Host::chooseAlertAction(const std::string& title) {
    if (app().isIgnoringInteractionEvents()) return false;
    auto alert = visibleAlert();
    // An alert still animating in or out takes no choice.
    if (!alert || alert->presentationController()->phase() != PresentationController::Phase::presented) return false;
    auto action = alert->actionWithTitle(title);
    if (!action) return false;
    bool ok = alert->selectAction(action);
    settle();
    return ok;
}

bool Host::chooseAlertAction(const std::shared_ptr<AlertAction>& action) {
    if (!action || app().isIgnoringInteractionEvents()) return false;
    auto alert = visibleAlert();
    if (!alert || alert->presentationController()->phase() != PresentationController::Phase::presented) return false;
    const auto& actions = alert->actions();
    // The action must belong to this very alert; one kept from an earlier alert is refused even if
    // its title matches.
    if (std::find(actions.begin(), actions.end(), action) == actions.end()) return false;
    bool ok = alert->selectAction(action);
    settle();
    return ok;
}

bool Host::tapOutside() {
    if (app().isIgnoringInteractionEvents()) return false;
    auto pc = topPresentation(keyWindow());
    if (!pc || pc->phase() != PresentationController::Phase::presented) return false;
    auto alert = std::dynamic_pointer_cast<AlertController>(pc->presentedViewController());
    bool ok = false;
    if (pc->shownAs() == PresentationKind::popover) {
        // An alert shown as a popover has its cancel action chosen, so that action's handling
        // applies. Without a cancel action, or for other content, the popover is dismissed as by
        // the user.
        ok = alert && alert->cancelAction() ? alert->selectAction(alert->cancelAction())
                                            : PresentationDriver::userDismiss(pc);
    } else if (pc->shownAs() == PresentationKind::actionSheet && alert && alert->cancelAction()) {
        ok = alert->selectAction(alert->cancelAction());
    }
    settle();
    return ok;
}

bool Host::swipeDownSheet() {
    if (app().isIgnoringInteractionEvents()) return false;
    auto pc = topPresentation(keyWindow());
    if (!pc || (pc->shownAs() != PresentationKind::pageSheet && pc->shownAs() != PresentationKind::formSheet))
        return false;
    // Whether the sheet may go is decided by userDismiss(), whose answer is returned.
    bool ok = PresentationDriver::userDismiss(pc);
    settle();
    return ok;
}

bool Host::performAccessibilityAction(const std::shared_ptr<View>& view, const std::string& name) {
    if (!view) return false;
    bool ok = view->performAccessibilityCustomAction(name);
    settle();
    return ok;
}

// --- Environment ---

void Host::setEnvironment(const Environment& environment, bool animated) {
    app().applyEnvironment(environment, animated);
    settle();
}

// Copies the current environment and changes one field, because setEnvironment() replaces the
// whole; the other setters work the same way.
void Host::setUserInterfaceStyle(UserInterfaceStyle style) {
    Environment e = app().environment();
    e.userInterfaceStyle = style;
    setEnvironment(e);
}

void Host::setContentSizeCategory(ContentSizeCategory category) {
    Environment e = app().environment();
    e.contentSizeCategory = category;
    setEnvironment(e);
}

// Both classes go in one change, so the app does not pass through a state with only one of them
// updated.
void Host::setSizeClasses(SizeClass horizontal, SizeClass vertical) {
    Environment e = app().environment();
    e.horizontalSizeClass = horizontal;
    e.verticalSizeClass = vertical;
    setEnvironment(e);
}

void Host::resizeScreen(Size size, bool animated) {
    Environment e = app().environment();
    e.screenSize = size;
    setEnvironment(e, animated);
}

void Host::setVoiceOverRunning(bool on) {
    app().setVoiceOverRunning(on);
    settle();
}

// --- Reading the screen ---

std::shared_ptr<Window> Host::keyWindow() const { return Application::shared().keyWindow(); }

std::vector<std::shared_ptr<View>> Host::findViews(const std::string& id) const {
    std::vector<std::shared_ptr<View>> out;
    // An empty identifier finds nothing instead of matching views whose identifier is empty. The
    // walk goes on inside a match, so nested views sharing an identifier are all returned, inner
    // ones first.
    if (auto w = keyWindow(); w && !id.empty())
        collect(
            w, [&](const View& v) { return v.accessibilityIdentifier() == id; }, false, out);
    return out;
}

std::shared_ptr<View> Host::findView(const std::string& id) const {
    auto all = findViews(id);
    return all.empty() ? nullptr : all.front();
}

std::vector<std::shared_ptr<View>> Host::findViewsWithText(const std::string& text) const {
    std::vector<std::shared_ptr<View>> out;
    // The walk stops at the outermost match, so a button and the label inside it that both show
    // "OK" give one result, the button.
    if (auto w = keyWindow(); w && !text.empty())
        collect(
            w, [&](const View& v) { return v.visibleText() == text; }, true, out);
    return out;
}

std::vector<std::shared_ptr<ViewController>> Host::screenStack() const {
    std::vector<std::shared_ptr<ViewController>> out;
    auto w = keyWindow();
    if (!w || !w->rootViewController()) return out;
    // The chain runs from the root through each presented controller; addVisible() then leaves out
    // those not showing and adds visible children.
    for (auto& c : PresentationDriver::chainFrom(w->rootViewController())) addVisible(c, out);
    return out;
}

std::shared_ptr<ViewController> Host::topController() const {
    auto stack = screenStack();
    return stack.empty() ? nullptr : stack.back();
}

// Searches from the top down, so the innermost navigation controller wins. With a stack of
// navigation controller, page, alert it still returns the one below the alert, which is why
// tapBack() checks for a covering presentation.
std::shared_ptr<NavigationController> Host::visibleNavigationController() const {
    auto stack = screenStack();
    for (auto it = stack.rbegin(); it != stack.rend(); ++it)
        if (auto nav = std::dynamic_pointer_cast<NavigationController>(*it)) return nav;
    return nullptr;
}

// --- Time ---

void Host::advance(double seconds) {
    // Moves the clock first; settle() then handles document reads started by the tasks that came
    // due.
    rt::MainQueue::shared().advance(seconds);
    settle();
}

void Host::settle() {
    auto& q = rt::MainQueue::shared();
    q.runUntilIdle();
    // Document reads run off the main thread and answer through the main queue: wait for them, so a
    // test sees their results without sleeping. The live app's loop picks them up by itself.
    while (!live_) {
        Document::waitForPendingReads();
        // No due task after the wait means the reads brought nothing new, so the loop ends.
        // Otherwise a result may have started another read: if A's answer starts B, one pass
        // handles A, the next B, and a last one finds nothing.
        if (!q.runDueTasks()) break;
        q.runUntilIdle();
    }
}

}  // namespace plat::ui
