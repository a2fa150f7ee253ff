// The order of the appearance callbacks for every way a screen comes and goes.
#include <gtest/gtest.h>

#include "platform/ui/presentation.h"
#include "support/platform/ui/ui_test_support.h"

using namespace plat::ui;
using namespace uitest;

namespace {

using RecordingAlert = Recording<AlertController>;

// One row of the transition table. The setup runs in two steps so that the lines logged while the
// scene is built can be dropped before the returned action runs.
struct Case {
    const char* name;
    Environment env;
    // Builds the screens on `stage` and answers the action to observe.
    std::function<std::function<void()>(Stage&)> setup;
    // Logged by the action and the work queued right behind it, while the animation is still
    // unfinished.
    Lines beforeTransitionEnds;
    // Logged once the host has been advanced past the end of the animation.
    Lines afterTransitionEnds;
};

// A on top of a navigation controller that is the window's root.
std::shared_ptr<Screen> showA(Stage& s, std::shared_ptr<Nav>* navOut = nullptr) {
    auto a = s.screen("A");
    auto nav = make<Nav>(a);
    s.show(nav);
    if (navOut) *navOut = nav;
    return a;
}

// Builds the scene, and leaves the presentation itself to the returned closure, so that B's load
// is part of what is observed.
std::function<std::function<void()>(Stage&)> presenting(ModalPresentationStyle style) {
    return [style](Stage& s) -> std::function<void()> {
        auto a = showA(s);
        // For this style A is marked as the presentation context; the table then expects A to
        // disappear, as under a full-screen screen.
        if (style == ModalPresentationStyle::currentContext) a->setDefinesPresentationContext(true);
        auto b = s.screen("B");
        b->setModalPresentationStyle(style);
        // The anchor is set where B has a popover controller; the same setup thereby serves the
        // styles that have none.
        if (auto pop = b->popoverPresentationController()) {
            pop->setSourceView(a->view());
            pop->setSourceRect({10, 100, 40, 40});
        }
        // The closure holds A, B and the log itself, because it runs after the setup's local
        // variables are gone.
        return [a, b, log = s.log] { a->present(b, true, [log] { log->add("present.done"); }); };
    };
}

std::function<std::function<void()>(Stage&)> dismissing(ModalPresentationStyle style) {
    return [style](Stage& s) -> std::function<void()> {
        auto a = showA(s);
        if (style == ModalPresentationStyle::currentContext) a->setDefinesPresentationContext(true);
        auto b = s.screen("B");
        b->setModalPresentationStyle(style);
        if (auto pop = b->popoverPresentationController()) {
            pop->setSourceView(a->view());
            pop->setSourceRect({10, 100, 40, 40});
        }
        // B is put up without animation, settled, and its lines taken out of the log, so that the
        // observed lines belong to the dismissal alone. The completion line shows where the
        // callback falls among the appearance calls.
        a->present(b, false);
        s.host.settle();
        s.log->take();
        return [b, log = s.log] { b->dismiss(true, [log] { log->add("dismiss.done"); }); };
    };
}

// Serves two kinds of case. Without an act the observed action is the presentation of the alert;
// with one, the alert is first presented and settled, and the act, such as a tap, is observed.
std::function<std::function<void()>(Stage&)> alertThen(AlertStyle style, std::function<void(Stage&)> act) {
    return [style, act](Stage& s) -> std::function<void()> {
        auto a = showA(s);
        // The alert records under the name B, so its lines read like those of the other presented
        // screens.
        auto alert = make<RecordingAlert>("B", s.log, std::optional<std::string>("Title"), std::nullopt, style);
        alert->addAction(AlertAction::create("OK", AlertActionStyle::defaultStyle,
                                             [log = s.log](AlertAction&) { log->add("handler"); }));
        alert->addAction(AlertAction::create("Cancel", AlertActionStyle::cancel,
                                             [log = s.log](AlertAction&) { log->add("cancel.handler"); }));
        if (auto pop = alert->popoverPresentationController()) pop->setSourceView(a->view());
        // The stage is captured by reference, so the closure must run while the stage lives; the
        // test calls it within the same loop turn that owns the stage.
        return [a, alert, act, &s] {
            if (!act) {
                a->present(alert, true);
                return;
            }
            a->present(alert, false);
            s.host.settle();
            // Drops the lines of the presentation, which are of no interest when a tap is
            // observed.
            s.log->take();
            act(s);
        };
    };
}

const Environment kPhone = Environment::phone();
const Environment kPad = Environment::pad();

const std::vector<Case>& cases() {
    // The table is built on the first call, from inside the test, when the constants above it in
    // this file are already initialised.
    static const std::vector<Case> all = {
        {"push",
         kPhone,
         [](Stage& s) -> std::function<void()> {
             std::shared_ptr<Nav> nav;
             showA(s, &nav);
             auto b = s.screen("B");
             // B's view is not loaded until the push, so its load comes first in the expected
             // lines, before A is told that it will disappear.
             return [nav, b] { nav->pushViewController(b, true); };
         },
         {"B.load", "A.willDisappear", "B.willAppear"},
         {"A.didDisappear", "B.didAppear"}},
        {"pop",
         kPhone,
         [](Stage& s) -> std::function<void()> {
             std::shared_ptr<Nav> nav;
             showA(s, &nav);
             nav->pushViewController(s.screen("B"), false);
             s.host.settle();
             s.log->take();
             return [nav] { nav->popViewController(true); };
         },
         {"B.willDisappear", "A.willAppear"},
         {"B.didDisappear", "A.didAppear"}},
        {"pop to root calls only the top and the root",
         kPhone,
         [](Stage& s) -> std::function<void()> {
             std::shared_ptr<Nav> nav;
             showA(s, &nav);
             nav->pushViewController(s.screen("B"), false);
             nav->pushViewController(s.screen("C"), false);
             s.host.settle();
             s.log->take();
             // B lies between the two screens that take part and must log nothing: it was covered
             // before the pop and is gone after it.
             return [nav] { nav->popToRootViewController(true); };
         },
         {"C.willDisappear", "A.willAppear"},
         {"C.didDisappear", "A.didAppear"}},
        {"set stack with a new top",
         kPhone,
         [](Stage& s) -> std::function<void()> {
             std::shared_ptr<Nav> nav;
             auto a = showA(s, &nav);
             auto c = s.screen("C");
             // A stays in the new stack below C, and the expected callbacks are those of an
             // ordinary push.
             return [nav, a, c] { nav->setViewControllers({a, c}, true); };
         },
         {"C.load", "A.willDisappear", "C.willAppear"},
         {"A.didDisappear", "C.didAppear"}},
        {"present full screen",
         kPhone,
         presenting(ModalPresentationStyle::fullScreen),
         {"B.load", "A.willDisappear", "B.willAppear"},
         {"A.didDisappear", "B.didAppear", "present.done"}},
        {"present in current context",
         kPhone,
         presenting(ModalPresentationStyle::currentContext),
         {"B.load", "A.willDisappear", "B.willAppear"},
         {"A.didDisappear", "B.didAppear", "present.done"}},
        {"present form sheet",
         kPad,
         presenting(ModalPresentationStyle::formSheet),
         {"B.load", "B.willAppear"},
         {"B.didAppear", "present.done"}},
        {"present page sheet",
         kPhone,
         presenting(ModalPresentationStyle::pageSheet),
         {"B.load", "B.willAppear"},
         {"B.didAppear", "present.done"}},
        {"present popover",
         kPad,
         presenting(ModalPresentationStyle::popover),
         {"B.load", "B.willAppear"},
         {"B.didAppear", "present.done"}},
        {"present popover adapted to a sheet",
         kPhone,
         presenting(ModalPresentationStyle::popover),
         {"B.load", "B.willAppear"},
         {"B.didAppear", "present.done"}},
        {"present alert", kPhone, alertThen(AlertStyle::alert, nullptr), {"B.load", "B.willAppear"}, {"B.didAppear"}},
        {"present action sheet",
         kPhone,
         alertThen(AlertStyle::actionSheet, nullptr),
         {"B.load", "B.willAppear"},
         {"B.didAppear"}},
        {"dismiss full screen",
         kPhone,
         dismissing(ModalPresentationStyle::fullScreen),
         {"B.willDisappear", "A.willAppear"},
         {"B.didDisappear", "A.didAppear", "dismiss.done"}},
        {"dismiss current context",
         kPhone,
         dismissing(ModalPresentationStyle::currentContext),
         {"B.willDisappear", "A.willAppear"},
         {"B.didDisappear", "A.didAppear", "dismiss.done"}},
        {"dismiss form sheet",
         kPad,
         dismissing(ModalPresentationStyle::formSheet),
         {"B.willDisappear"},
         {"B.didDisappear", "dismiss.done"}},
        {"dismiss page sheet",
         kPhone,
         dismissing(ModalPresentationStyle::pageSheet),
         {"B.willDisappear"},
         {"B.didDisappear", "dismiss.done"}},
        {"dismiss popover",
         kPad,
         dismissing(ModalPresentationStyle::popover),
         {"B.willDisappear"},
         {"B.didDisappear", "dismiss.done"}},
        {"dismissing a navigation controller reaches its top screen",
         kPhone,
         [](Stage& s) -> std::function<void()> {
             auto a = showA(s);
             auto b = s.screen("B");
             auto sheetNav = make<Nav>(b);
             sheetNav->setModalPresentationStyle(ModalPresentationStyle::formSheet);
             a->present(sheetNav, false);
             s.host.settle();
             s.log->take();
             // The dismissal is asked of B, although the navigation controller around it is what
             // was presented. B still gets the callbacks and the completion runs.
             return [b, log = s.log] { b->dismiss(true, [log] { log->add("dismiss.done"); }); };
         },
         {"B.willDisappear"},
         {"B.didDisappear", "dismiss.done"}},
        {"popover dismissed by a tap outside",
         kPad,
         [](Stage& s) -> std::function<void()> {
             auto a = showA(s);
             auto b = s.screen("B");
             b->setModalPresentationStyle(ModalPresentationStyle::popover);
             b->popoverPresentationController()->setSourceView(a->view());
             a->present(b, false);
             s.host.settle();
             s.log->take();
             // tapOutside answers whether the tap was taken, so a tap that does nothing fails here
             // and not just in the comparison of the log.
             return [&s] { EXPECT_TRUE(s.host.tapOutside()); };
         },
         {"B.willDisappear"},
         {"B.didDisappear"}},
        {"alert action",
         kPhone,
         alertThen(AlertStyle::alert, [](Stage& s) { EXPECT_TRUE(s.host.chooseAlertAction("OK")); }),
         {"B.willDisappear", "handler"},
         {"B.didDisappear"}},
        {"action sheet tapped outside chooses cancel",
         kPhone,
         alertThen(AlertStyle::actionSheet, [](Stage& s) { EXPECT_TRUE(s.host.tapOutside()); }),
         {"B.willDisappear", "cancel.handler"},
         {"B.didDisappear"}},
        {"action sheet popover tapped outside chooses cancel",
         kPad,
         alertThen(AlertStyle::actionSheet, [](Stage& s) { EXPECT_TRUE(s.host.tapOutside()); }),
         {"B.willDisappear", "cancel.handler"},
         {"B.didDisappear"}},
    };
    return all;
}

}  // namespace

TEST(Lifecycle, CallbackOrderOfEveryTransition) {
    for (const auto& c : cases()) {
        SCOPED_TRACE(c.name);
        // A new stage for each case keeps screens and log lines of one transition out of the next.
        Stage stage(c.env);
        auto act = c.setup(stage);
        // Whatever the setup still left in the log is dropped, so the first comparison starts with
        // the action.
        stage.log->take();
        act();
        // Settling runs the queued work without finishing an animated transition; that is what
        // separates the two expected lists. Advancing the host here would merge them.
        stage.host.settle();
        EXPECT_EQ(stage.log->take(), c.beforeTransitionEnds);
        stage.host.advance(1);
        EXPECT_EQ(stage.log->take(), c.afterTransitionEnds);
    }
}

TEST(Lifecycle, UnanimatedTransitionsFinishAtTheNextTurnOfTheLoop) {
    Stage s;
    std::shared_ptr<Nav> nav;
    showA(s, &nav);
    nav->pushViewController(s.screen("B"), false);
    // Read before the host settles: the first three calls are made inside the push itself. The
    // remaining two need one settle and no advance of the clock.
    EXPECT_EQ(s.log->take(), (Lines{"B.load", "A.willDisappear", "B.willAppear"}));
    s.host.settle();
    EXPECT_EQ(s.log->take(), (Lines{"A.didDisappear", "B.didAppear"}));
}

TEST(Lifecycle, PushWhileAPushRunsFinishesTheFirstOne) {
    Stage s;
    std::shared_ptr<Nav> nav;
    showA(s, &nav);
    nav->pushViewController(s.screen("B"), true);
    nav->pushViewController(s.screen("C"), true);
    // The second push does not wait. It first brings the running one to its end, so A.didDisappear
    // and B.didAppear come before C is even loaded, and each screen gets its calls in pairs.
    EXPECT_EQ(s.log->take(), (Lines{"B.load", "A.willDisappear", "B.willAppear", "A.didDisappear", "B.didAppear",
                                    "C.load", "B.willDisappear", "C.willAppear"}));
    s.host.advance(1);
    EXPECT_EQ(s.log->take(), (Lines{"B.didDisappear", "C.didAppear"}));
    EXPECT_EQ(nav->viewControllers().size(), 3u);
}

TEST(Lifecycle, ParentMovesFramePushAndPop) {
    Stage s;
    std::shared_ptr<Nav> nav;
    auto a = showA(s, &nav);
    auto b = s.screen("B");
    nav->pushViewController(b, true);
    // The parent is set as soon as the push is asked for, while the moving flag is true only until
    // the transition ends.
    EXPECT_EQ(b->parent(), nav);
    EXPECT_TRUE(b->isMovingToParent());
    s.host.advance(1);
    EXPECT_FALSE(b->isMovingToParent());
    EXPECT_EQ(b->navigationController(), nav);

    // A pop answers the screen it removes and changes the top at once, but B keeps its parent
    // until the animation is over, as the checks before and after the advance show.
    EXPECT_EQ(nav->popViewController(true), b);
    EXPECT_TRUE(b->isMovingFromParent());
    EXPECT_EQ(nav->topViewController(), a);
    s.host.advance(1);
    EXPECT_EQ(b->parent(), nullptr);
    EXPECT_EQ(nav->popViewController(true), nullptr);  // the root stays
}

TEST(Lifecycle, PushRefusesAControllerShownElsewhere) {
    Stage s;
    std::shared_ptr<Nav> nav;
    auto a = showA(s, &nav);
    // A is already in this stack, and X below belongs to another navigation controller. Both
    // pushes are ignored: the stack keeps its single screen.
    nav->pushViewController(a, false);
    auto other = make<Nav>(s.screen("X"));
    nav->pushViewController(other->topViewController(), false);
    s.host.settle();
    EXPECT_EQ(nav->viewControllers().size(), 1u);
    // The empty log also shows that X was not loaded by the refused push.
    EXPECT_EQ(s.log->take(), Lines{});
}

// A base screen whose initialiser asks an overridable question, as the app's base screens do.
class BaseWithHelper : public ViewController {
public:
    // The base class is initialised first, then the overridable part. It runs after construction,
    // when a virtual call reaches the most derived class; called from a constructor of
    // BaseWithHelper, showsMenu would answer false for a MenuScreen too.
    void init() override {
        ViewController::init();
        commonInit();
    }
    virtual void commonInit() { hasHelper = showsMenu(); }
    virtual bool showsMenu() const { return false; }
    bool hasHelper = false;
};
class MenuScreen : public BaseWithHelper {
public:
    bool showsMenu() const override { return true; }
};

TEST(Lifecycle, OverridesAreReachedFromInitialisers) {
    // True is possible only if the base's initialiser reached the override in MenuScreen.
    EXPECT_TRUE(make<MenuScreen>()->hasHelper);
    EXPECT_FALSE(make<BaseWithHelper>()->hasHelper);
    EXPECT_TRUE(make<MenuScreen>()->isInitialised());
    // Plain construction never runs the second phase.
    EXPECT_FALSE(std::make_shared<MenuScreen>()->isInitialised());
}

TEST(Lifecycle, ChildrenAddedToAVisibleParentAppearWithTheirView) {
    Stage s;
    auto parent = s.screen("P");
    s.show(parent);
    auto child = s.screen("C");
    // The order matters: the child joins the parent, then its view joins the visible tree, then it
    // is told that the move is done. Asking for the child's view loads it, hence C.load;
    // willAppear follows before the host settles, didAppear after.
    parent->addChild(child);
    parent->view()->addSubview(child->view());
    child->didMoveToParent(parent);
    EXPECT_EQ(s.log->take(), (Lines{"C.load", "C.willAppear"}));
    s.host.settle();
    EXPECT_EQ(s.log->take(), Lines{"C.didAppear"});
    // Taking the child out mirrors adding it: announce the move, remove the view, then leave the
    // parent. Both disappearance calls are in the log after one settle.
    child->willMoveToParent(nullptr);
    child->view()->removeFromSuperview();
    child->removeFromParent();
    s.host.settle();
    EXPECT_EQ(s.log->take(), (Lines{"C.willDisappear", "C.didDisappear"}));
}
