/*
 * Answers questions about the running app (key window, traits, status bar, orientations) from its
 * scenes and the current Environment, and keeps the records of opened URLs and background tasks.
 * Size classes and insets are worked out on demand unless the environment sets them. A new
 * environment goes through applyEnvironment, which stores it first and then tells controllers,
 * windows and views, so that what they ask during those calls is answered with the new values.
 * reset puts the one shared instance back to its starting state.
 */
#include "platform/ui/application.h"

#include <algorithm>

#include "platform/runtime/main_queue.h"
#include "platform/runtime/notification_center.h"
#include "platform/ui/appearance.h"
#include "platform/ui/presentation.h"
#include "platform/ui/transition_internal.h"
#include "platform/ui/view.h"
#include "platform/ui/window.h"

namespace plat::ui {

// --- Environment ---

SizeClass Environment::effectiveHorizontalSizeClass() const {
    if (horizontalSizeClass) return *horizontalSizeClass;
    return idiom == DeviceIdiom::pad ? SizeClass::regular : SizeClass::compact;
}

SizeClass Environment::effectiveVerticalSizeClass() const {
    if (verticalSizeClass) return *verticalSizeClass;
    if (idiom == DeviceIdiom::pad) return SizeClass::regular;
    // A square screen counts as regular. 390 x 844 gives regular; turned to 844 x 390 it gives
    // compact.
    return screenSize.width > screenSize.height ? SizeClass::compact : SizeClass::regular;
}

EdgeInsets Environment::effectiveSafeAreaInsets() const {
    if (safeAreaInsets) return *safeAreaInsets;
    if (idiom == DeviceIdiom::pad) return {24, 0, 20, 0};
    if (screenSize.width > screenSize.height) return {0, 47, 21, 47};
    return {47, 0, 34, 0};
}

Environment Environment::phone() { return {}; }

Environment Environment::pad() {
    Environment e;
    e.idiom = DeviceIdiom::pad;
    e.screenSize = {820, 1180};
    e.screenScale = 2;
    return e;
}

// --- Application ---

Application& Application::shared() {
    static Application* app = new Application();  // lives for the process
    return *app;
}

void Application::setSceneDelegateFactory(std::function<std::shared_ptr<SceneDelegate>()> factory) {
    sceneFactory_ = std::move(factory);
}

std::shared_ptr<Window> Application::keyWindow() const {
    for (auto& s : scenes_)
        if (auto w = s->keyWindow()) return w;
    return nullptr;
}

void Application::openUrl(const Url& url, const Dictionary&, std::function<void(bool)> completion) {
    // Recorded even when the rule refuses the URL. The answer is taken now but delivered through
    // the main queue, so the completion does not run inside this call.
    opened_.push_back(url);
    bool ok = canOpenUrl(url);
    if (completion) rt::MainQueue::shared().async([completion = std::move(completion), ok] { completion(ok); });
}

bool Application::canOpenUrl(const Url& url) const {
    if (canOpen_) return canOpen_(url);
    auto scheme = url.scheme();
    return scheme == "http" || scheme == "https";
}

void Application::setCanOpenUrlRule(std::function<bool(const Url&)> rule) { canOpen_ = std::move(rule); }

Application::BackgroundTaskId Application::beginBackgroundTask(const std::string& name,
                                                               std::function<void()> expiration) {
    // Ids count up from 1, so none equals kInvalidBackgroundTask, which is 0.
    BackgroundTaskId id = nextTask_++;
    tasks_.push_back({id, name, std::move(expiration)});
    return id;
}

void Application::endBackgroundTask(BackgroundTaskId id) {
    std::erase_if(tasks_, [id](const Task& t) { return t.id == id; });
}

std::vector<std::string> Application::runningBackgroundTasks() const {
    std::vector<std::string> out;
    for (auto& t : tasks_) out.push_back(t.name);
    return out;
}

void Application::expireBackgroundTasks() {
    // The handlers are copied out first because one that calls endBackgroundTask erases from
    // tasks_, which would break a loop over it. A task stays listed until it is ended.
    std::vector<std::function<void()>> handlers;
    for (auto& t : tasks_)
        if (t.expiration) handlers.push_back(t.expiration);
    for (auto& h : handlers) h();
}

TraitCollection Application::traitCollection() const {
    TraitCollection t;
    t.horizontalSizeClass = env_.effectiveHorizontalSizeClass();
    t.verticalSizeClass = env_.effectiveVerticalSizeClass();
    t.userInterfaceStyle = env_.userInterfaceStyle;
    t.preferredContentSizeCategory = env_.contentSizeCategory;
    t.layoutDirection = env_.layoutDirection;
    t.userInterfaceIdiom = env_.idiom;
    t.displayScale = env_.screenScale;
    return t;
}

namespace {
// The controller whose answers count for the whole screen: the root, or the topmost controller
// presented full screen over it.
std::shared_ptr<ViewController> screenOwner(const std::shared_ptr<Window>& window) {
    if (!window) return nullptr;
    auto owner = window->rootViewController();
    if (!owner) return nullptr;
    // The chain is fetched once, so changing owner inside the loop does not restart it. The last
    // full-screen controller in the chain wins; other kinds of presentation leave the owner as it
    // was.
    for (auto c : PresentationDriver::chainFrom(owner)) {
        if (c == owner) continue;
        auto pc = c->presentationController();
        if (pc && pc->shownAs() == PresentationKind::fullScreen) owner = c;
    }
    return owner;
}

void traitsChanged(const std::shared_ptr<ViewController>& c, const TraitCollection& previous) {
    c->traitCollectionDidChange(previous);
    // Walks a copy of the children, since a callback may add or remove some.
    for (auto& k : std::vector<std::shared_ptr<ViewController>>(c->children())) traitsChanged(k, previous);
}
}  // namespace

StatusBarStyle Application::statusBarStyle() const {
    // Follows childForStatusBarStyle down from the owner until a controller names no child; the
    // orientations below are asked of the owner alone.
    auto c = screenOwner(keyWindow());
    if (!c) return StatusBarStyle::defaultStyle;
    while (auto child = c->childForStatusBarStyle()) c = child;
    return c->preferredStatusBarStyle();
}

InterfaceOrientationMask Application::supportedInterfaceOrientations() const {
    auto c = screenOwner(keyWindow());
    if (!c) return env_.idiom == DeviceIdiom::pad ? orientation::all : orientation::allButUpsideDown;
    return c->supportedInterfaceOrientations();
}

void Application::applyEnvironment(const Environment& env, bool animated) {
    Environment old = env_;
    TraitCollection before = traitCollection();
    env_ = env;
    TraitCollection after = traitCollection();
    setCurrentTraitCollection(after);

    // Collected up front so that callbacks which open or close windows do not disturb the loops
    // below.
    std::vector<std::shared_ptr<Window>> windows;
    for (auto& s : scenes_)
        for (auto& w : s->windows()) windows.push_back(w);

    // With nothing overridden, a phone turned from 390 x 844 to 844 x 390 comes through here and,
    // as its vertical size class goes from regular to compact, through the trait part too. A
    // resize alone that keeps both size classes skips the trait part.
    if (!(old.screenSize == env.screenSize) || !(old.effectiveSafeAreaInsets() == env.effectiveSafeAreaInsets())) {
        // Order matters: root controllers get the new size and the coordinator first, then windows
        // and presentations are placed, and only then do the animations run.
        TransitionCoordinator coordinator(animated ? transition_duration::sizeChange : 0);
        for (auto& w : windows)
            if (auto root = w->rootViewController()) root->viewWillTransitionToSize(env.screenSize, coordinator);
        for (auto& w : windows) w->screenChanged();
        for (auto& w : windows) PresentationDriver::placeAfterSizeChange(w);
        coordinator.runAnimations();
        coordinator.scheduleCompletions();
    }
    if (!(before == after)) {
        for (auto& w : windows) {
            if (auto root = w->rootViewController())
                for (auto& c : PresentationDriver::chainFrom(root)) traitsChanged(c, before);
            std::vector<std::shared_ptr<View>> stack{w};
            while (!stack.empty()) {
                auto v = stack.back();
                stack.pop_back();
                // Subviews are read after the callback, so ones it adds are visited as well.
                v->traitCollectionDidChange(before);
                for (auto& s : v->subviews()) stack.push_back(s);
            }
        }
    }
    // Text size is also one of the traits, so a change reaches controllers and views first and
    // observers of the notification afterwards.
    if (old.contentSizeCategory != env.contentSizeCategory)
        rt::NotificationCenter::defaultCenter().post(
            app_notification::kContentSizeCategoryDidChange, nullptr,
            {{app_notification::kNewContentSizeCategory, env.contentSizeCategory}});
}

void Application::setVoiceOverRunning(bool on) {
    if (voiceOver_ == on) return;
    // Set before posting so that observers reading isVoiceOverRunning() see the new value.
    voiceOver_ = on;
    rt::NotificationCenter::defaultCenter().post(app_notification::kVoiceOverStatusDidChange);
}

void Application::reset() {
    delegate_.reset();
    sceneFactory_ = nullptr;
    scenes_.clear();
    state_ = ApplicationState::inactive;
    badge_ = 0;
    opened_.clear();
    canOpen_ = nullptr;
    shortcuts_.clear();
    tasks_.clear();
    nextTask_ = 1;
    idleTimerDisabled_ = false;
    voiceOver_ = false;
    ignoring_ = 0;
    env_ = Environment::phone();
    // Needs env_ already reset, since the traits are computed from it.
    setCurrentTraitCollection(traitCollection());
    appearance::reset();
}

}  // namespace plat::ui
