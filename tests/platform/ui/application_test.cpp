// The application as the host drives it: launch, scenes, delivery, environment changes, reading the
// screen.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/runtime/main_queue.h"
#include "platform/runtime/notification_center.h"
#include "platform/ui/controls.h"
#include "platform/ui/label.h"
#include "platform/ui/text_field.h"
#include "support/platform/ui/ui_test_support.h"

using namespace plat::ui;
using namespace uitest;

namespace {

// Writes launch and termination into the log it shares with the scene delegate, the screens and
// the notification observers, so one list of lines shows the order across all of them.
class RecordingAppDelegate : public ApplicationDelegate {
public:
    explicit RecordingAppDelegate(std::shared_ptr<Log> log) : log_(std::move(log)) {}
    bool didFinishLaunching(Application& app, const LaunchOptions* options) override {
        std::string url;
        // The pointer form of any_cast gives null for a value of another type instead of throwing,
        // so an entry that does not hold a Url just leaves the text empty.
        if (options)
            if (auto it = options->find(launch_option::kUrl); it != options->end())
                if (auto u = std::any_cast<Url>(&it->second)) url = " " + u->absoluteString();
        log_->add(std::string("launch") + (options ? " with options" : "") + url);
        // The start-up test sets the badge to 5 before launching and expects 0 afterwards, so this
        // call is what proves that the delegate ran.
        app.setIconBadgeNumber(0);
        return true;
    }
    void willTerminate(Application&) override { log_->add("terminate"); }

private:
    std::shared_ptr<Log> log_;
};

// Adds logging to the ready-made test delegate. Apart from connecting, which still goes through
// the base class, the overrides here only record the call or answer it.
class RecordingSceneDelegate : public TestSceneDelegate {
public:
    // The lambda holds its own shared pointer to the root controller, so the controller lives as
    // long as the function that hands it out.
    RecordingSceneDelegate(std::shared_ptr<Log> log, std::shared_ptr<ViewController> root)
        : TestSceneDelegate([root] { return root; }), log_(std::move(log)) {}
    // The base class runs first, so whatever it causes to be logged stands before the "connect"
    // line; the start-up test expects Root.load and Root.willAppear there. A shortcut and URLs
    // that arrive with the connection are added to the same line, the shortcut first.
    void willConnect(WindowScene& scene, const ConnectionOptions& options) override {
        TestSceneDelegate::willConnect(scene, options);
        std::string what;
        if (options.shortcutItem) what += " shortcut " + options.shortcutItem->type;
        for (auto& c : options.urlContexts) what += " url " + c.url.absoluteString();
        log_->add("connect" + what);
    }
    void didDisconnect(WindowScene&) override { log_->add("disconnect"); }
    void didBecomeActive(WindowScene&) override { log_->add("active"); }
    void willResignActive(WindowScene&) override { log_->add("resign"); }
    void willEnterForeground(WindowScene&) override { log_->add("foreground"); }
    void didEnterBackground(WindowScene&) override { log_->add("background"); }
    void openUrlContexts(WindowScene&, const std::vector<OpenUrlContext>& contexts) override {
        for (auto& c : contexts)
            log_->add((c.url.isFileUrl() ? "file " + c.url.path() : "url " + c.url.absoluteString()));
    }
    // An activity without an "id" logs "-" in its place. An id that is present must be stored as
    // std::string, since this form of any_cast throws for any other type, a string literal
    // included.
    void continueUserActivity(WindowScene&, const UserActivity& a) override {
        auto id = a.userInfo.find("id");
        log_->add("activity " + a.activityType + " " +
                  (id != a.userInfo.end() ? std::any_cast<std::string>(id->second) : std::string("-")));
    }
    // The call is logged at once but answered a second later through the main queue, so that a
    // caller can be seen handling a late answer. The lambda keeps a copy of the callback, because
    // the parameter is gone by then.
    void performActionForShortcutItem(WindowScene&, const ShortcutItem& item, std::function<void(bool)> done) override {
        log_->add("shortcut " + item.type);
        plat::rt::MainQueue::shared().after(1.0, [done] { done(true); });
    }

private:
    std::shared_ptr<Log> log_;
};

// A navigation controller around one logging screen, with both recording delegates installed. The
// log, the host and the screen maker come from the base fixture.
class App : public UiTest {
protected:
    // Only prepares the application and does not launch it, so a test can still set the badge,
    // push a screen or try a delivery before it calls launch or start.
    void SetUp() override {
        root = screen("Root");
        nav = make<Nav>(root);
        host.app().setDelegate(std::make_shared<RecordingAppDelegate>(log));
        // Makes a new scene delegate at each call, but all of them share the fixture's log and
        // navigation controller.
        host.app().setSceneDelegateFactory([this] { return std::make_shared<RecordingSceneDelegate>(log, nav); });
        // Each life-cycle notification is logged as "posted " and its name, in the same log as the
        // delegate calls, so the tests can check that the delegate hears of a change before the
        // observers do.
        for (const char* n : {app_notification::kDidFinishLaunching, app_notification::kWillEnterForeground,
                              app_notification::kDidBecomeActive, app_notification::kWillResignActive,
                              app_notification::kDidEnterBackground, app_notification::kWillTerminate})
            tokens.push_back(plat::rt::NotificationCenter::defaultCenter().addObserver(
                n, [this, n](const plat::rt::Notification&) { log->add(std::string("posted ") + n); }));
    }
    std::shared_ptr<Screen> root;
    std::shared_ptr<Nav> nav;
    // Holds the observer tokens for as long as the fixture lives.
    std::vector<std::shared_ptr<void>> tokens;
};

}  // namespace

TEST_F(App, StartUpBackgroundAndReturnCallTheDelegatesInOrder) {
    // A value other than zero, so that the zero read after the launch can only come from the
    // delegate.
    host.app().setIconBadgeNumber(5);
    LaunchOptions options{{launch_option::kUrl, *Url::fromString("kitlist://open")}};
    EXPECT_TRUE(host.launch(options));
    EXPECT_EQ(host.app().iconBadgeNumber(), 0);
    ConnectionOptions connection;
    // A URL handed over with the connection shows up in the "connect" line only; openUrlContexts
    // is not called for it, or a line "file /tmp/a.kit3" would follow.
    connection.urlContexts.push_back({Url::fileUrl("/tmp/a.kit3"), std::nullopt, false});
    host.connectScene(connection);
    host.foreground();
    EXPECT_EQ(host.app().applicationState(), ApplicationState::active);
    host.background();
    EXPECT_EQ(host.app().applicationState(), ApplicationState::background);
    host.foreground();
    host.terminate();
    // Two details are easy to miss. The first move to the foreground calls the delegate but posts
    // no kWillEnterForeground; only the return from the background does. And ending from the
    // active state goes straight to "terminate", with no "resign" or "background" before it.
    EXPECT_EQ(log->take(), (Lines{"launch with options kitlist://open",
                                  "posted " + std::string(app_notification::kDidFinishLaunching), "Root.load",
                                  "Root.willAppear", "connect url file:///tmp/a.kit3", "Root.didAppear", "foreground",
                                  "active", std::string("posted ") + app_notification::kDidBecomeActive, "resign",
                                  std::string("posted ") + app_notification::kWillResignActive, "background",
                                  std::string("posted ") + app_notification::kDidEnterBackground, "foreground",
                                  std::string("posted ") + app_notification::kWillEnterForeground, "active",
                                  std::string("posted ") + app_notification::kDidBecomeActive, "terminate",
                                  std::string("posted ") + app_notification::kWillTerminate}));
}

// Leaving for the background or ending ends editing first, as the phone does: the field's own end of
// editing hears the typed text before the delegates hear of the change, even from a field that will
// not give up its keyboard by itself.
TEST_F(App, BackgroundAndTerminationEndEditingFirst) {
    // Logs the text the field holds at the moment editing ends, so text that was lost or arrived
    // late would show in the line.
    struct Recorder : TextFieldDelegate {
        explicit Recorder(std::shared_ptr<Log> l) : log(std::move(l)) {}
        void textFieldDidEndEditing(TextField& field) override { log->add("end editing " + field.text()); }
        std::shared_ptr<Log> log;
    };
    // Refuses to resign when asked, so the test passes only if the application ends the editing
    // regardless of the answer.
    struct Stubborn : TextField {
        bool canResignFirstResponder() const override { return false; }
    };
    host.start();
    auto recorder = std::make_shared<Recorder>(log);
    auto field = make<Stubborn>();
    field->setFrame({10, 100, 200, 30});
    field->setDelegate(recorder);
    root->view()->addSubview(field);
    // Empties the log of the start-up lines, so the later comparison sees only what the move to
    // the background adds.
    log->take();

    // Both checks are fatal on purpose: without a field that is being edited, the rest of the test
    // would say nothing about ending it.
    ASSERT_TRUE(host.tap(field));
    ASSERT_TRUE(field->isFirstResponder());
    field->setText("Notes typed");
    host.background();
    EXPECT_FALSE(field->isFirstResponder());
    EXPECT_EQ(log->take(),
              (Lines{"end editing Notes typed", "resign", std::string("posted ") + app_notification::kWillResignActive,
                     "background", std::string("posted ") + app_notification::kDidEnterBackground}));

    // The second round ends the application directly from the foreground. The field has to be
    // tapped again, since going to the background took its first responder status away, and the
    // log is emptied once more just before the end.
    host.foreground();
    ASSERT_TRUE(host.tap(field));
    ASSERT_TRUE(field->isFirstResponder());
    field->setText("Name typed");
    log->take();
    host.terminate();
    EXPECT_FALSE(field->isFirstResponder());
    EXPECT_EQ(log->take(), (Lines{"end editing Name typed", "terminate",
                                  std::string("posted ") + app_notification::kWillTerminate}));
}

TEST_F(App, DeliveriesReachTheSceneDelegate) {
    EXPECT_FALSE(host.deliverUrl("kitlist://x"));  // no scene yet
    host.start();
    log->take();
    EXPECT_TRUE(host.deliverUrl("kitlistpro://importFromFree"));
    // Text that is no URL is refused before it reaches the delegate, so it has no line in the log
    // compared below.
    EXPECT_FALSE(host.deliverUrl("not a url"));
    EXPECT_TRUE(host.deliverFile("/home/u/My List.kit3"));
    UserActivity activity{
        "KITUserActivityManagerPacklistActivityType", std::nullopt, {{"id", std::string("U-1")}}, std::nullopt};
    EXPECT_TRUE(host.deliverUserActivity(activity));
    ShortcutItem item{"KITDataManagerShortcutItemPacklistType",
                      "Trip",
                      std::nullopt,
                      std::nullopt,
                      {{"id", std::string("U-2")}},
                      std::nullopt};
    EXPECT_EQ(host.deliverQuickAction(item), std::nullopt);  // answered a second later
    // No time is advanced before this check: the shortcut line is there because the delegate logs
    // before it queues its answer.
    EXPECT_EQ(log->take(), (Lines{"url kitlistpro://importFromFree", "file /home/u/My List.kit3",
                                  "activity KITUserActivityManagerPacklistActivityType U-1",
                                  "shortcut KITDataManagerShortcutItemPacklistType"}));
}

// Three routes must lead to one window: the scene delegate's window, the application's key window
// and the host's. Disconnecting then takes the scene off the application's list and tells the
// delegate.
TEST_F(App, FirstRootControllerIsFoundThroughTheSceneDelegatesWindow) {
    host.start();
    auto scene = host.app().connectedScenes().front();
    ASSERT_TRUE(scene->delegate()->window());
    EXPECT_EQ(scene->delegate()->window()->rootViewController(), nav);
    EXPECT_EQ(host.app().keyWindow(), scene->delegate()->window());
    EXPECT_TRUE(host.keyWindow()->isKeyWindow());
    host.disconnectScene(scene);
    EXPECT_TRUE(host.app().connectedScenes().empty());
    EXPECT_EQ(log->lines.back(), "disconnect");
}

// On a desktop only the browser takes links: every other scheme would open nothing.
TEST(Application, OnlyWebAddressesCanBeOpened) {
    Host host;
    // The scheme alone decides: a local address with a port passes as a web address, while a file,
    // a mail address, a script and the app's own scheme do not.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"https://www.dropbox.com/oauth2/authorize?x=1", true},
        {"http://127.0.0.1:8377/", true},
        {"kitlistpro://openpacklist?Trip", false},
        {"file:///etc/passwd", false},
        {"mailto:someone@example.com", false},
        {"javascript:alert(1)", false},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(host.app().canOpenUrl(*Url::fromString(text)), expected) << text;
}

TEST(Application, RecordsWhatTheAppAsksOfTheSystem) {
    Host host;
    auto& app = host.app();
    // An optional tells a completion that was never called from one called with false.
    std::optional<bool> opened;
    app.openUrl(*Url::fromString("https://apps.example.com/app/id42?action=write-review"), {},
                [&](bool ok) { opened = ok; });
    // This address is recorded among the opened URLs although canOpenUrl denies it below: the
    // record holds what was asked for, not what could be opened.
    app.openUrl(*Url::fromString("app-settings:"));
    host.settle();
    EXPECT_EQ(opened, true);
    ASSERT_EQ(app.openedUrls().size(), 2u);
    EXPECT_FALSE(app.canOpenUrl(*Url::fromString("app-settings:")));
    // A rule set by the test takes the place of the built-in one, so the address refused a line
    // earlier is now accepted.
    app.setCanOpenUrlRule([](const Url& u) { return u.scheme() == "app-settings"; });
    EXPECT_TRUE(app.canOpenUrl(*Url::fromString("app-settings:")));

    app.setShortcutItems({{"a", "A", {}, {}, {}, {}}, {"b", "B", {}, {}, {}, {}}});
    // A second call replaces the whole list instead of adding to it, which leaves "c" alone.
    app.setShortcutItems({{"c", "C", {}, {}, {}, {}}});
    ASSERT_EQ(app.shortcutItems().size(), 1u);
    EXPECT_EQ(app.shortcutItems()[0].type, "c");

    int expirations = 0;
    auto t1 = app.beginBackgroundTask("save", [&] { ++expirations; });
    auto t2 = app.beginBackgroundTask("sync");
    EXPECT_NE(t1, t2);
    EXPECT_NE(t1, Application::kInvalidBackgroundTask);
    app.endBackgroundTask(t1);
    app.endBackgroundTask(t1);  // a second end is harmless
    EXPECT_EQ(app.runningBackgroundTasks(), Lines{"sync"});
    // The counter stays at 0 because its handler belongs to the first task, which has already
    // ended; "sync", the one still running, was begun without a handler.
    app.expireBackgroundTasks();
    EXPECT_EQ(expirations, 0);

    app.setIdleTimerDisabled(true);
    EXPECT_TRUE(app.isIdleTimerDisabled());
    // The calls are counted. Two begins and one end leave 1, so events are still ignored; the
    // second end gives 0 and the third changes nothing. The last begin proves it: from 0 it gives
    // 1 and ignoring starts again, whereas a count of -1 would only have come back to 0.
    app.beginIgnoringInteractionEvents();
    app.beginIgnoringInteractionEvents();
    app.endIgnoringInteractionEvents();
    EXPECT_TRUE(app.isIgnoringInteractionEvents());
    app.endIgnoringInteractionEvents();
    app.endIgnoringInteractionEvents();  // unbalanced ends do not go below zero
    EXPECT_FALSE(app.isIgnoringInteractionEvents());
    app.beginIgnoringInteractionEvents();
    EXPECT_TRUE(app.isIgnoringInteractionEvents());
}

namespace {
// Counts what reaches a controller when the environment changes. The overrides of the two change
// callbacks pass the call to the base class before they record it.
class TraitScreen : public ViewController {
public:
    // Counts every change of traits, and separately those that alter colours. Going dark raises
    // both counts; a new text size raises only the first, which gives 2 and 1 in the test below.
    void traitCollectionDidChange(const TraitCollection& previous) override {
        ViewController::traitCollectionDidChange(previous);
        if (traitCollection().hasDifferentColorAppearance(previous)) ++appearanceChanges;
        ++changes;
    }
    // Registers two callbacks, one to run along with the size change and one for its end, so the
    // test can tell the start of the transition from its completion.
    void viewWillTransitionToSize(Size size, TransitionCoordinator& coordinator) override {
        ViewController::viewWillTransitionToSize(size, coordinator);
        sizes.push_back(size);
        coordinator.animateAlongside([this] { ++alongside; }, [this] { ++completed; });
    }
    // Worked out from the current traits at each call, so it follows a switch to dark without any
    // stored state.
    StatusBarStyle preferredStatusBarStyle() const override {
        return traitCollection().userInterfaceStyle == UserInterfaceStyle::dark ? StatusBarStyle::lightContent
                                                                                : StatusBarStyle::defaultStyle;
    }
    int changes = 0, appearanceChanges = 0, alongside = 0, completed = 0;
    std::vector<Size> sizes;
};
}  // namespace

TEST_F(App, EnvironmentChangesReachControllersAndViews) {
    auto screen = make<TraitScreen>();
    // Pushed before the start, so this screen is on top and in the window when the changes arrive.
    nav->pushViewController(screen, false);
    host.start();
    auto label = make<Label>();
    label->setFont(Font::preferredFont(TextStyle::body));
    label->setAdjustsFontForContentSizeCategory(true);
    screen->view()->addSubview(label);

    std::vector<ContentSizeCategory> posted;
    auto token = plat::rt::NotificationCenter::defaultCenter().addObserver(
        app_notification::kContentSizeCategoryDidChange, [&](const plat::rt::Notification& n) {
            if (auto c = n.info<ContentSizeCategory>(app_notification::kNewContentSizeCategory)) posted.push_back(*c);
        });

    host.setUserInterfaceStyle(UserInterfaceStyle::dark);
    EXPECT_EQ(screen->appearanceChanges, 1);
    EXPECT_EQ(host.app().statusBarStyle(), StatusBarStyle::defaultStyle);  // the navigation controller's own
    EXPECT_EQ(screen->preferredStatusBarStyle(), StatusBarStyle::lightContent);

    // Reaches three places at once: the controller's traits, the notification that carries the new
    // category, and the label, whose body font becomes 21 points because it was told to follow the
    // category.
    host.setContentSizeCategory(ContentSizeCategory::extraExtraLarge);
    EXPECT_EQ(screen->appearanceChanges, 1);
    EXPECT_EQ(screen->changes, 2);
    EXPECT_EQ(posted, std::vector<ContentSizeCategory>{ContentSizeCategory::extraExtraLarge});
    EXPECT_EQ(label->font().pointSize(), 21);

    // The alongside callback has run by the time the call returns, but the completion waits for
    // the animation, which the 0.3 seconds below let finish. A height of 390 makes the vertical
    // size class compact.
    host.resizeScreen({844, 390});
    EXPECT_EQ(screen->sizes, (std::vector<Size>{{844, 390}}));
    EXPECT_EQ(screen->alongside, 1);
    EXPECT_EQ(screen->completed, 0);
    host.advance(0.3);
    EXPECT_EQ(screen->completed, 1);
    EXPECT_EQ(host.keyWindow()->frame().size, (Size{844, 390}));
    EXPECT_EQ(screen->view()->frame().size, (Size{844, 390}));
    EXPECT_EQ(screen->traitCollection().verticalSizeClass, SizeClass::compact);
}

TEST_F(App, ReadsTheScreenStackAndFindsViews) {
    host.start();
    auto button = make<Button>();
    button->setTitle("Create");
    button->setAccessibilityIdentifier("create");
    button->setFrame({0, 200, 120, 44});
    root->view()->addSubview(button);
    // Carries the same text as the button but is hidden, so the search by text must return the
    // button alone.
    auto hidden = make<Label>();
    hidden->setText("Create");
    hidden->setHidden(true);
    root->view()->addSubview(hidden);

    EXPECT_EQ(host.findViewsWithText("Create"), (std::vector<std::shared_ptr<View>>{button}));
    EXPECT_EQ(host.findView("create"), button);
    // The stack runs from the container inwards: the navigation controller, then the screen it
    // shows.
    EXPECT_EQ(host.screenStack(), (std::vector<std::shared_ptr<ViewController>>{nav, root}));

    auto alert = AlertController::create("Delete?", "It cannot be undone.", AlertStyle::alert);
    alert->addAction(AlertAction::create("Delete", AlertActionStyle::destructive));
    alert->addAction(AlertAction::create("Cancel", AlertActionStyle::cancel));
    root->present(alert, true);
    // An alert takes no choice until its animated presentation is over, so the same alert can be
    // answered only after the clock has moved on.
    EXPECT_FALSE(host.chooseAlertAction("Delete"));  // still animating in
    host.advance(0.3);
    EXPECT_EQ(host.topController(), alert);
    EXPECT_EQ(host.visibleAlert(), alert);
    EXPECT_EQ(host.findViewsWithText("It cannot be undone.").size(), 1u);
    // Tapping the alert's button chooses its action.
    EXPECT_TRUE(host.tapText("Cancel"));
    // The dismissal is animated too; the alert counts as gone, and the root is on top again, once
    // this time has passed.
    host.advance(0.3);
    EXPECT_EQ(host.visibleAlert(), nullptr);
    EXPECT_EQ(host.screenStack().back(), root);
}

// Three actions are added but two are kept: the second cancel action, "No", is dropped, and the
// others stay in the order they were added.
TEST_F(App, AlertsKeepTheirActionsInOrderAndRefuseASecondCancel) {
    auto alert = AlertController::create(std::nullopt, std::nullopt, AlertStyle::alert);
    alert->addAction(AlertAction::create("Cancel", AlertActionStyle::cancel));
    alert->addAction(AlertAction::create("Yes", AlertActionStyle::defaultStyle));
    alert->addAction(AlertAction::create("No", AlertActionStyle::cancel));
    ASSERT_EQ(alert->actions().size(), 2u);
    EXPECT_EQ(alert->actions()[0]->title(), "Cancel");
    EXPECT_EQ(alert->actions()[1]->title(), "Yes");
    EXPECT_FALSE(alert->alertTitle());
    EXPECT_FALSE(alert->message());

    host.start();
    root->present(alert, false);
    host.settle();
    // A choice fails for a disabled action as well as for a title the alert does not have, and
    // neither attempt closes the alert, so "Cancel" can still be chosen afterwards.
    alert->actionWithTitle("Yes")->setEnabled(false);
    EXPECT_FALSE(host.chooseAlertAction("Yes"));
    EXPECT_FALSE(host.chooseAlertAction("Maybe"));
    EXPECT_TRUE(host.chooseAlertAction("Cancel"));
    EXPECT_FALSE(host.chooseAlertAction("Cancel"));  // already on its way out
}

// Setting the state it already has posts nothing, so two calls with true give one notification.
TEST_F(App, VoiceOverChangesArePosted) {
    int posts = 0;
    auto token = plat::rt::NotificationCenter::defaultCenter().addObserver(
        app_notification::kVoiceOverStatusDidChange, [&](const plat::rt::Notification&) { ++posts; });
    host.setVoiceOverRunning(true);
    host.setVoiceOverRunning(true);
    EXPECT_TRUE(host.app().isVoiceOverRunning());
    EXPECT_EQ(posts, 1);
}

namespace {
// A screen with a fixed status bar style that defers to its first child, if it has one. Null means
// that the screen answers for itself.
class StyledScreen : public ViewController {
public:
    explicit StyledScreen(StatusBarStyle style) : style_(style) {}
    StatusBarStyle preferredStatusBarStyle() const override { return style_; }
    std::shared_ptr<ViewController> childForStatusBarStyle() const override {
        return children().empty() ? nullptr : children().front();
    }

private:
    StatusBarStyle style_;
};
}  // namespace

TEST(StatusBar, TheScreenOwnerDecides) {
    Stage s;
    auto root = make<StyledScreen>(StatusBarStyle::darkContent);
    s.show(root);
    EXPECT_EQ(s.host.app().statusBarStyle(), StatusBarStyle::darkContent);

    // A child named for the status bar answers for its parent.
    auto child = make<StyledScreen>(StatusBarStyle::defaultStyle);
    // The style is read again at each query, so adding the child is enough to change the answer;
    // no update has to be requested.
    root->addChild(child);
    EXPECT_EQ(s.host.app().statusBarStyle(), StatusBarStyle::defaultStyle);

    // A sheet leaves the status bar to what is under it; a full-screen presentation takes it over.
    auto sheet = make<StyledScreen>(StatusBarStyle::lightContent);
    root->present(sheet, false);
    s.host.settle();
    EXPECT_EQ(s.host.app().statusBarStyle(), StatusBarStyle::defaultStyle);
    // The sheet goes first, so that the cover is presented from the root with nothing else above
    // it. Without the full-screen style set below, the cover would not be sure to take the status
    // bar.
    sheet->dismiss(false);
    s.host.settle();
    auto cover = make<StyledScreen>(StatusBarStyle::lightContent);
    cover->setModalPresentationStyle(ModalPresentationStyle::fullScreen);
    root->present(cover, false);
    s.host.settle();
    EXPECT_EQ(s.host.app().statusBarStyle(), StatusBarStyle::lightContent);
    cover->setNeedsStatusBarAppearanceUpdate();
    // Exactly 1 also shows that presenting the cover did not count as a request of its own.
    EXPECT_EQ(cover->statusBarAppearanceUpdates(), 1);
}

// The detached screen is never shown, so its request is dropped whole: the completion does not run
// even after a second, the other screen gets no presenter, and its view is not even loaded.
TEST(Presenting, FromAControllerOutsideAnyWindowIsIgnored) {
    Stage s;
    s.show(s.screen("Root"));
    auto detached = s.screen("Detached");
    auto b = s.screen("B");
    bool done = false;
    detached->present(b, false, [&] { done = true; });
    s.host.advance(1);
    EXPECT_FALSE(done);
    EXPECT_EQ(b->presentingViewController(), nullptr);
    EXPECT_FALSE(b->isViewLoaded());
}
