// Views: hit testing, tint, tree hooks, recorded constraints, layout passes, animations, keyboard.
#include <gtest/gtest.h>

#include "platform/runtime/notification_center.h"
#include "platform/ui/controls.h"
#include "platform/ui/image_view.h"
#include "platform/ui/keyboard.h"
#include "platform/ui/label.h"
#include "support/platform/ui/ui_test_support.h"

using namespace plat::ui;
using namespace uitest;

namespace {

// Each test starts from one screen that is already shown. Views added to content therefore have a
// window at once, while views built without it stay detached until a test attaches them.
class Views : public UiTest {
protected:
    void SetUp() override {
        root = screen("Root");
        show(root);
        content = root->view();
    }
    std::shared_ptr<Screen> root;
    std::shared_ptr<View> content;
};

// The identifier is how tests recognise the view again, in hit-test results, in subview order and
// in a constraint's description.
std::shared_ptr<View> box(const Rect& frame, const std::string& id) {
    auto v = make<View>(frame);
    v->setAccessibilityIdentifier(id);
    return v;
}

}  // namespace

// Two siblings share one frame, and top is added last, so it lies in front. Each case changes only
// top, and the hit shows whether the touch still lands there or falls through to below.
TEST_F(Views, HitTestingSkipsHiddenTransparentAndNonInteractiveViews) {
    struct Case {
        const char* name;
        std::function<void(View& top)> alter;
        std::string expectHit;
    };
    const Case cases[] = {
        {"visible top view", [](View&) {}, "top"},
        {"hidden", [](View& v) { v.setHidden(true); }, "below"},
        {"alpha 0.01 counts as transparent", [](View& v) { v.setAlpha(0.01); }, "below"},
        {"alpha 0.02 still takes touches", [](View& v) { v.setAlpha(0.02); }, "top"},
        {"no user interaction", [](View& v) { v.setUserInteractionEnabled(false); }, "below"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto below = box({0, 100, 200, 200}, "below");
        auto top = box({0, 100, 200, 200}, "top");
        auto child = box({10, 10, 50, 50}, "child");  // its subviews go with it
        top->addSubview(child);
        content->addSubview(below);
        content->addSubview(top);
        c.alter(*top);
        // (20, 120) in the window is (20, 20) inside top, which is within child's 10 to 60 square.
        // A reachable top therefore yields child, the deepest view, while an unreachable top takes
        // child out of play as well.
        EXPECT_EQ(host.keyWindow()->hitTest({20, 120})->accessibilityIdentifier(),
                  c.expectHit == "top" ? "child" : c.expectHit);
        // (150, 250) is (150, 150) inside top, beyond child, so top itself or below must answer.
        EXPECT_EQ(host.keyWindow()->hitTest({150, 250})->accessibilityIdentifier(), c.expectHit);
        // content outlives each turn of the loop, so both views are taken out before the next case
        // adds its own pair.
        top->removeFromSuperview();
        below->removeFromSuperview();
    }
}

TEST_F(Views, TapsTravelUpFromWhatHitTestingFinds) {
    int outerTaps = 0, innerTaps = 0;
    auto outer = make<Button>();
    outer->setFrame({0, 100, 300, 100});
    outer->addAction([&](Control&) { ++outerTaps; }, control_event::touchUpInside);
    auto inner = make<Button>();
    inner->setFrame({10, 10, 100, 50});
    inner->addAction([&](Control&) { ++innerTaps; }, control_event::touchUpInside);
    outer->addSubview(inner);
    auto label = make<Label>(Rect{10, 10, 100, 50});  // over the inner button, but labels take no touches
    label->setText("Caption");
    outer->addSubview(label);
    content->addSubview(outer);
    host.settle();

    // The label has the same frame as inner and lies in front of it. The tap still counts for
    // inner because hit testing passes over the label.
    EXPECT_TRUE(host.tap(label));
    EXPECT_EQ(innerTaps, 1);
    // A disabled control lets the tap go on to its superview.
    inner->setEnabled(false);
    // innerTaps stays at 1 and outerTaps rises to 1, so the tap climbs past the disabled control
    // and is handled exactly once.
    EXPECT_TRUE(host.tap(inner));
    EXPECT_EQ(innerTaps, 1);
    EXPECT_EQ(outerTaps, 1);
    // Covered by an interactive sibling, the button is not reached.
    auto cover = box({0, 100, 300, 100}, "cover");
    // The cover is a sibling of outer, not a subview. A tap that lands on it travels up to content
    // and never passes through outer.
    content->addSubview(cover);
    EXPECT_FALSE(host.tap(outer));
    EXPECT_EQ(outerTaps, 1);
    // Off screen, nothing can be tapped.
    outer->setHidden(true);
    EXPECT_FALSE(host.tap(outer));
    // While the application ignores touches, neither.
    outer->setHidden(false);
    // With the cover gone and outer visible again, only the ignoring state can stop the next tap.
    // The tap after it ends succeeds and confirms this.
    cover->removeFromSuperview();
    host.app().beginIgnoringInteractionEvents();
    EXPECT_FALSE(host.tap(outer));
    host.app().endIgnoringInteractionEvents();
    EXPECT_TRUE(host.tap(outer));
    EXPECT_EQ(outerTaps, 2);
}

namespace {
// Counts announcements rather than colours, so a test can tell a single notice from a repeated one
// or from none.
class TintCounter : public View {
public:
    void tintColorDidChange() override { ++changes; }
    int changes = 0;
};
}  // namespace

TEST_F(Views, TintIsInheritedDownTheTreeAndChangesAreAnnounced) {
    auto window = host.keyWindow();
    auto parent = make<TintCounter>();
    auto child = make<TintCounter>();
    auto ownTint = make<TintCounter>();
    auto grandchild = make<TintCounter>();
    ownTint->setTintColor(Color::red());
    parent->addSubview(child);
    parent->addSubview(ownTint);
    ownTint->addSubview(grandchild);
    // Setting red and moving grandchild under it may already have announced changes, so both
    // counters restart here. The later zeros then speak only of the window's tint.
    ownTint->changes = grandchild->changes = 0;

    EXPECT_EQ(child->tintColor(), Color::systemBlue());  // nothing set anywhere
    content->addSubview(parent);
    EXPECT_EQ(child->changes, 0);  // same tint as before: no news

    // The new tint flows down until a view has its own. ownTint stays red and shields grandchild,
    // so neither hears of the change, while parent and child each hear once.
    window->setTintColor(Color::green());
    EXPECT_EQ(parent->tintColor(), Color::green());
    EXPECT_EQ(child->tintColor(), Color::green());
    EXPECT_EQ(grandchild->tintColor(), Color::red());
    EXPECT_EQ(parent->changes, 1);
    EXPECT_EQ(child->changes, 1);
    EXPECT_EQ(ownTint->changes, 0);
    EXPECT_EQ(grandchild->changes, 0);

    // Moving a subtree under another tint announces the change there.
    auto orange = box({0, 0, 10, 10}, "orange");
    orange->setTintColor(Color::orange());
    content->addSubview(orange);
    // addSubview takes child out of parent in the same step. Going from green to orange adds one
    // announcement, not one for leaving and another for arriving.
    orange->addSubview(child);
    EXPECT_EQ(child->tintColor(), Color::orange());
    EXPECT_EQ(child->changes, 2);
    // Setting the same tint again changes nothing.
    window->setTintColor(Color::green());
    // Only parent can show this, since child now takes its tint from orange.
    EXPECT_EQ(parent->changes, 1);
}

namespace {
// Writes the hooks into a shared log in call order. A null superview or window in a "will" hook
// means the view is leaving, and is logged as "(none)".
class TreeLogger : public View {
public:
    explicit TreeLogger(std::shared_ptr<Log> log) : log_(std::move(log)) {}
    void willMoveToSuperview(const std::shared_ptr<View>& s) override {
        log_->add(s ? "willMoveToSuperview" : "willMoveToSuperview(none)");
    }
    void didMoveToSuperview() override { log_->add("didMoveToSuperview"); }
    void willMoveToWindow(const std::shared_ptr<Window>& w) override {
        log_->add(w ? "willMoveToWindow" : "willMoveToWindow(none)");
    }
    void didMoveToWindow() override { log_->add("didMoveToWindow"); }

private:
    std::shared_ptr<Log> log_;
};
}  // namespace

TEST_F(Views, MovingAViewAnnouncesSuperviewAndWindowChanges) {
    auto v = make<TreeLogger>(log);
    auto detached = make<View>();
    detached->addSubview(v);
    // detached is in no window, so only the superview hooks run.
    EXPECT_EQ(log->take(), (Lines{"willMoveToSuperview", "didMoveToSuperview"}));
    content->addSubview(v);
    // The window hooks run nested between the two superview hooks. Moving straight from one
    // superview to another gives one pair, with no "(none)" step for the old superview.
    EXPECT_EQ(log->take(), (Lines{"willMoveToSuperview", "willMoveToWindow", "didMoveToWindow", "didMoveToSuperview"}));
    EXPECT_EQ(detached->subviews().size(), 0u);
    v->removeFromSuperview();
    EXPECT_EQ(log->take(),
              (Lines{"willMoveToSuperview(none)", "willMoveToWindow(none)", "didMoveToWindow", "didMoveToSuperview"}));
    EXPECT_EQ(v->window(), nullptr);
}

TEST_F(Views, TreeEditsKeepOrderAndRefuseCycles) {
    auto a = box({}, "a"), b = box({}, "b"), c = box({}, "c");
    auto holder = make<View>();
    holder->addSubview(a);
    holder->addSubview(b);
    // Index 0 is the back. Inserting c below a puts it just before a, which gives c, a, b.
    holder->insertSubviewBelow(c, a);
    auto ids = [&] {
        std::string s;
        for (auto& v : holder->subviews()) s += v->accessibilityIdentifier();
        return s;
    };
    EXPECT_EQ(ids(), "cab");
    holder->bringSubviewToFront(c);
    EXPECT_EQ(ids(), "abc");
    holder->sendSubviewToBack(b);
    EXPECT_EQ(ids(), "bac");
    // b is already a subview, so this moves it rather than adding it twice: b, a, c becomes a, c,
    // b.
    holder->insertSubviewAbove(b, c);
    EXPECT_EQ(ids(), "acb");

    a->addSubview(holder);  // holder is a's superview: refused
    // The refused call must leave both links as they were: holder gains no superview and a keeps
    // its own.
    EXPECT_EQ(holder->superview(), nullptr);
    EXPECT_EQ(a->superview(), holder);

    c->setTag(18900);
    b->addSubview(box({}, "deep"));
    b->subviews().front()->setTag(7);
    EXPECT_EQ(holder->viewWithTag(18900), c);
    // The tag sits on a subview of b, so the search has to go below the direct subviews. A tag
    // nobody has gives null.
    EXPECT_EQ(holder->viewWithTag(7)->accessibilityIdentifier(), "deep");
    EXPECT_EQ(holder->viewWithTag(99), nullptr);
}

TEST_F(Views, PointsConvertThroughTheTree) {
    auto outer = box({20, 30, 200, 200}, "outer");
    auto inner = box({5, 7, 50, 50}, "inner");
    outer->addSubview(inner);
    content->addSubview(outer);
    // A null target means window coordinates. Each superview's origin is added on the way up: 1 +
    // 5 + 20 = 26 and 1 + 7 + 30 = 38.
    EXPECT_EQ(inner->convertPointTo({1, 1}, nullptr), (Point{26, 38}));
    EXPECT_EQ(inner->convertPointTo({1, 1}, outer.get()), (Point{6, 8}));
    EXPECT_EQ(outer->convertPointFrom({26, 38}, nullptr), (Point{6, 8}));
    // The bounds origin is subtracted from what lies inside, so y becomes 38 - 10 = 28 while x
    // stays at 26.
    outer->setBounds({0, 10, 200, 200});  // scrolled by 10
    EXPECT_EQ(inner->convertPointTo({1, 1}, nullptr), (Point{26, 28}));
}

TEST_F(Views, AutoresizingFollowsTheSuperviewsSize) {
    auto parent = box({0, 0, 100, 100}, "p");
    auto fill = box({10, 10, 80, 80}, "fill");
    fill->setAutoresizingMask(autoresizing::flexibleWidth | autoresizing::flexibleHeight);
    auto pinnedRight = box({90, 0, 10, 10}, "right");
    pinnedRight->setAutoresizingMask(autoresizing::flexibleLeftMargin);
    parent->addSubview(fill);
    parent->addSubview(pinnedRight);
    // The parent grows by 100 across and 50 down. fill takes all of that into its size, 80 + 100
    // and 80 + 50, and keeps its margins of 10. pinnedRight has only a flexible left margin, so
    // its x moves from 90 to 190.
    parent->setFrame({0, 0, 200, 150});
    EXPECT_EQ(fill->frame(), (Rect{10, 10, 180, 130}));
    EXPECT_EQ(pinnedRight->frame(), (Rect{190, 0, 10, 10}));
}

TEST_F(Views, ConstraintsAreRecordedOnTheNearestCommonAncestor) {
    auto table = box({}, "table");
    auto label = box({}, "label");
    content->addSubview(table);
    content->addSubview(label);
    // The safe area guide counts as part of content, its owner, so the common ancestor of the two
    // items is content itself.
    auto top = table->topAnchor().equalTo(content->safeAreaLayoutGuide()->topAnchor());
    auto lead = label->leadingAnchor().equalTo(content->leadingAnchor(), 5);
    // The two items are siblings, so neither can hold the constraint and it goes up to content.
    // That makes three there, of which table takes part in two: top and width.
    auto width = label->widthAnchor().equalTo(table->widthAnchor(), 0.5, 10);
    LayoutConstraint::activate({top, lead, width});
    EXPECT_TRUE(top->isActive());
    EXPECT_EQ(top->installedOn(), content);
    EXPECT_EQ(width->multiplier(), 0.5);
    EXPECT_EQ(content->constraints().size(), 3u);
    EXPECT_EQ(table->constraintsInvolvingThis().size(), 2u);
    EXPECT_NE(top->description().find("table"), std::string::npos);

    top->setConstant(44);
    EXPECT_EQ(top->constant(), 44);
    struct P {
        float set, want;
    };
    // Priorities are clamped to 1 through 1000: 5000 becomes 1000, while 0 and -3 become 1.
    for (P p : {P{999, 999}, P{1000, 1000}, P{5000, 1000}, P{1, 1}, P{0, 1}, P{-3, 1}}) {
        top->setPriority(p.set);
        EXPECT_EQ(top->priority(), p.want) << p.set;
    }

    // A constant size needs no second item and lives on the view itself.
    auto h = label->heightAnchor().equalToConstant(30);
    h->setActive(true);
    EXPECT_EQ(h->installedOn(), label);

    // Leaving the tree drops the constraints that refer into the subtree.
    label->removeFromSuperview();
    EXPECT_FALSE(lead->isActive());
    EXPECT_FALSE(width->isActive());
    EXPECT_TRUE(h->isActive());
    EXPECT_TRUE(top->isActive());
    top->setActive(false);
    // With top off as well, the list is empty, so the dropped constraints were really removed from
    // content and not merely marked inactive.
    EXPECT_TRUE(content->constraints().empty());
}

TEST_F(Views, ConstraintBetweenUnrelatedViewsStaysInactive) {
    auto loose = box({}, "loose");
    auto c = loose->topAnchor().equalTo(content->topAnchor());
    // loose has no superview, so there is no common ancestor to hold the constraint. Activating it
    // simply has no effect.
    c->setActive(true);
    EXPECT_FALSE(c->isActive());
}

namespace {
class ConstraintCounter : public View {
public:
    void updateConstraints() override {
        ++updates;
        View::updateConstraints();
    }
    int updates = 0;
};

// Asks for layout again from inside layout, so the view is dirty after every pass and never comes
// to rest by itself.
class SelfInvalidating : public View {
public:
    void layoutSubviews() override {
        ++passes;
        setNeedsLayout();
    }
    int passes = 0;
};

class LayoutScreen : public ViewController {
public:
    void viewDidLayoutSubviews() override {
        ViewController::viewDidLayoutSubviews();
        ++layouts;
    }
    int layouts = 0;
};
}  // namespace

TEST_F(Views, ConstraintUpdatesAndLayoutRunInTheNextLayoutPass) {
    auto v = make<ConstraintCounter>();
    content->addSubview(v);
    host.settle();
    // Attaching the view may cause updates of its own, so the test compares with the count after
    // settling instead of a fixed number.
    int after = v->updates;
    v->setNeedsUpdateConstraints();
    // Marking the view runs nothing yet; the update waits for the layout pass.
    EXPECT_EQ(v->updates, after);
    host.settle();
    EXPECT_EQ(v->updates, after + 1);
    EXPECT_FALSE(v->needsUpdateConstraints());
    v->setNeedsUpdateConstraints();
    // This runs the pending update at once, without a layout pass.
    v->updateConstraintsIfNeeded();
    EXPECT_EQ(v->updates, after + 2);
}

TEST_F(Views, RootViewLayoutReachesTheController) {
    auto screen = make<LayoutScreen>();
    root->present(screen, false);
    host.settle();
    // The number of passes that presenting takes is left open, at least one. From here on, one
    // change must cost exactly one more.
    int first = screen->layouts;
    EXPECT_GE(first, 1);
    screen->view()->addSubview(make<View>());
    host.settle();
    EXPECT_EQ(screen->layouts, first + 1);
    host.settle();
    EXPECT_EQ(screen->layouts, first + 1);  // nothing new asked for
}

TEST_F(Views, LayoutThatKeepsInvalidatingItselfDoesNotHangTheLoop) {
    auto v = make<SelfInvalidating>();
    content->addSubview(v);
    host.settle();  // returns
    // More than one pass shows that the repeated request is honoured, and fewer than 100 shows
    // that settling gives up after a bounded number.
    EXPECT_GT(v->passes, 1);
    EXPECT_LT(v->passes, 100);
}

TEST_F(Views, AnimationCompletionsRunAfterTheirDuration) {
    std::vector<std::string> seen;
    auto v = box({}, "v");
    View::animate(
        0.3, [&] { v->setAlpha(0.5); }, [&](bool finished) { seen.push_back(finished ? "done" : "cut"); });
    EXPECT_EQ(v->alpha(), 0.5);  // the model value changes at once
    // Settling does not move the clock as far as the animation's end. Only advance does, and the
    // completion is due at 0.29 + 0.01 = 0.3 seconds.
    host.settle();
    EXPECT_TRUE(seen.empty());
    host.advance(0.29);
    EXPECT_TRUE(seen.empty());
    host.advance(0.01);
    EXPECT_EQ(seen, std::vector<std::string>{"done"});
    // Duration and delay add up to 0.7 seconds, so nothing has happened at 0.69 and the last 0.01
    // brings the completion.
    View::animate(
        0.2, 0.5, [] {}, [&](bool) { seen.push_back("delayed"); });
    host.advance(0.69);
    EXPECT_EQ(seen.size(), 1u);
    host.advance(0.01);
    EXPECT_EQ(seen.back(), "delayed");
    // Without animation the one-second duration is dropped, and settling alone is enough to run
    // the completion.
    View::performWithoutAnimation([&] {
        View::animate(
            1, [] {}, [&](bool) { seen.push_back("instant"); });
    });
    host.settle();
    EXPECT_EQ(seen.back(), "instant");
}

namespace {
// The two flags let a test switch a field's willingness to resign and its need for a keyboard
// while it is in use.
class FocusField : public View {
public:
    bool canBecomeFirstResponder() const override { return true; }
    bool canResignFirstResponder() const override { return allowResign; }
    bool showsKeyboard() const override { return keyboard; }
    bool allowResign = true;
    bool keyboard = true;
};
}  // namespace

TEST_F(Views, KeyboardFollowsTheFirstResponder) {
    auto& center = plat::rt::NotificationCenter::defaultCenter();
    Lines seen;
    Rect endFrame;
    // The observers write to seen and endFrame by reference. Declared after both, this vector is
    // destroyed before them.
    std::vector<std::shared_ptr<void>> tokens;
    for (const char* name : {keyboard::kWillShowNotification, keyboard::kDidShowNotification,
                             keyboard::kWillHideNotification, keyboard::kDidHideNotification})
        tokens.push_back(center.addObserver(name, [&, name](const plat::rt::Notification& n) {
            // The name is captured by copy because the loop variable is gone by the time a
            // notification arrives.
            seen.push_back(name);
            // A notification without a frame leaves the last one standing.
            if (auto r = n.info<Rect>(keyboard::kFrameEndUserInfoKey)) endFrame = *r;
        }));

    auto a = make<FocusField>(), b = make<FocusField>(), plain = make<FocusField>();
    plain->keyboard = false;
    EXPECT_FALSE(a->becomeFirstResponder());  // not in a window
    content->addSubview(a);
    content->addSubview(b);
    content->addSubview(plain);

    EXPECT_TRUE(a->becomeFirstResponder());
    EXPECT_EQ(seen, Lines{keyboard::kWillShowNotification});
    // The keyboard ends at the bottom of a screen 844 points high, so its top edge is at 844 - 336
    // = 508.
    EXPECT_EQ(endFrame, (Rect{0, 844 - 336, 390, 336}));
    // The "will" notification comes with the change of responder, the "did" notification only once
    // this time has passed.
    host.advance(0.25);
    EXPECT_EQ(seen.back(), keyboard::kDidShowNotification);

    // From one field to the next the keyboard stays up: nothing is posted.
    seen.clear();
    EXPECT_TRUE(b->becomeFirstResponder());
    EXPECT_FALSE(a->isFirstResponder());
    EXPECT_TRUE(b->isFirstResponder());
    host.advance(1);
    EXPECT_TRUE(seen.empty());

    // A responder that refuses to resign keeps its role, unless editing is ended by force.
    b->allowResign = false;
    // plain is willing, but b has to resign first and refuses, so the change fails as a whole.
    EXPECT_FALSE(plain->becomeFirstResponder());
    EXPECT_FALSE(content->endEditing(false));
    EXPECT_TRUE(b->isFirstResponder());
    EXPECT_TRUE(content->endEditing(true));
    EXPECT_FALSE(b->isFirstResponder());
    // seen was cleared before b took over, so this single entry also shows that the refused
    // attempts posted nothing.
    EXPECT_EQ(seen, Lines{keyboard::kWillHideNotification});
    // A top edge at 844 puts the hidden keyboard just below the screen.
    EXPECT_EQ(endFrame.y(), 844);

    // A first responder that leaves the window gives up its role.
    seen.clear();
    EXPECT_TRUE(a->becomeFirstResponder());
    a->removeFromSuperview();
    EXPECT_FALSE(host.keyWindow()->firstResponder());
    // The clock does not advance between the two steps, so neither "did" notification is in the
    // list.
    EXPECT_EQ(seen, (Lines{keyboard::kWillShowNotification, keyboard::kWillHideNotification}));
}

TEST_F(Views, AccessibilityCustomActionsRunByName) {
    auto v = box({}, "cell");
    Lines ran;
    v->setAccessibilityCustomActions({{"Pack",
                                       [&] {
                                           ran.push_back("pack");
                                           return true;
                                       }},
                                      {"Fails", [] { return false; }}});
    content->addSubview(v);
    EXPECT_TRUE(host.performAccessibilityAction(v, "Pack"));
    // False can mean that the action ran and reported failure, as here, or that no action has that
    // name, as with "Missing".
    EXPECT_FALSE(host.performAccessibilityAction(v, "Fails"));
    EXPECT_FALSE(host.performAccessibilityAction(v, "Missing"));
    EXPECT_EQ(ran, Lines{"pack"});
    EXPECT_EQ(v->accessibilityCustomActions()[1].name, "Fails");
    // Having custom actions does not by itself make a plain view an accessibility element.
    EXPECT_FALSE(v->isAccessibilityElement());
    EXPECT_EQ(make<Button>()->accessibilityTraits(), accessibility_trait::button);
    EXPECT_EQ(make<ImageView>()->accessibilityTraits(), accessibility_trait::image);
}

TEST_F(Views, SafeAreaComesFromTheContainerAndOverlap) {
    auto window = host.keyWindow();
    EXPECT_EQ(window->safeAreaInsets(), (EdgeInsets{47, 0, 34, 0}));
    auto band = box({0, 20, 390, 100}, "band");
    window->addSubview(band);
    // The band covers y 20 to 120. The window's top inset of 47 reaches 27 points into it, and the
    // bottom inset lies far below, so it adds nothing.
    EXPECT_EQ(band->safeAreaInsets(), (EdgeInsets{27, 0, 0, 0}));
    // The guide is in the band's own coordinates: it starts at 27 and keeps 100 - 27 = 73 points
    // of height.
    EXPECT_EQ(band->safeAreaLayoutGuide()->layoutFrame(), (Rect{0, 27, 390, 73}));
}
