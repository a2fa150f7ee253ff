// Constraint layout in the window's layout pass: views laid out by constraints get frames from the
// solver, views that translate their masks stay where their owners put them.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/ui/bars.h"
#include "platform/ui/controls.h"
#include "platform/ui/font.h"
#include "platform/ui/label.h"
#include "platform/ui/stack_view.h"
#include "platform/ui/switch.h"
#include "platform/ui/visual_format.h"
#include "support/platform/ui/table_test_support.h"
#include "support/platform/ui/ui_test_support.h"

using namespace plat::ui;
using namespace uitest;

namespace {

std::shared_ptr<View> constrained() {
    auto v = make<View>();
    v->setTranslatesAutoresizingMaskIntoConstraints(false);
    return v;
}

void expectRectNear(const Rect& actual, const Rect& expected, const std::string& what) {
    SCOPED_TRACE(what);
    EXPECT_NEAR(actual.x(), expected.x(), 1e-6);
    EXPECT_NEAR(actual.y(), expected.y(), 1e-6);
    EXPECT_NEAR(actual.width(), expected.width(), 1e-6);
    EXPECT_NEAR(actual.height(), expected.height(), 1e-6);
}

class ConstraintLayout : public UiTest {
protected:
    // A screen on its own in the window; its view is the test's canvas.
    std::shared_ptr<View> canvas() {
        if (!screen_) {
            screen_ = screen("canvas");
            show(screen_);
            host.settle();
        }
        return screen_->view();
    }
    std::shared_ptr<Screen> screen_;
};

struct PlacementCase {
    std::string name;
    std::function<void(View& root, View& child)> build;
    std::function<Rect(View& root)> expected;
};

TEST_F(ConstraintLayout, PlacesViewsByAnchorsRelationsAndPriorities) {
    std::vector<PlacementCase> cases{
        {"edges pinned to the safe area with insets",
         [](View& root, View& child) {
             auto safe = root.safeAreaLayoutGuide();
             LayoutConstraint::activate({child.topAnchor().equalTo(safe->topAnchor(), 8),
                                         child.leadingAnchor().equalTo(safe->leadingAnchor(), 12),
                                         child.trailingAnchor().equalTo(safe->trailingAnchor(), -12),
                                         child.bottomAnchor().equalTo(safe->bottomAnchor(), -8)});
         },
         [](View& root) {
             return root.safeAreaLayoutGuide()->layoutFrame().inset({8, 12, 8, 12});
         }},
        {"edges pinned to the layout margins",
         [](View& root, View& child) {
             root.setLayoutMargins({10, 20, 30, 40});
             auto m = root.layoutMarginsGuide();
             LayoutConstraint::activate({child.topAnchor().equalTo(m->topAnchor()),
                                         child.leadingAnchor().equalTo(m->leadingAnchor()),
                                         child.trailingAnchor().equalTo(m->trailingAnchor()),
                                         child.bottomAnchor().equalTo(m->bottomAnchor())});
         },
         [](View& root) { return root.layoutMarginsGuide()->layoutFrame(); }},
        {"centred with a fixed size",
         [](View& root, View& child) {
             LayoutConstraint::activate({child.centerXAnchor().equalTo(root.centerXAnchor()),
                                         child.centerYAnchor().equalTo(root.centerYAnchor()),
                                         child.widthAnchor().equalToConstant(100),
                                         child.heightAnchor().equalToConstant(40)});
         },
         [](View& root) {
             Rect b = root.bounds();
             return Rect{b.midX() - 50, b.midY() - 20, 100, 40};
         }},
        {"an aspect ratio at 999 beats a height at 750: 300 wide gives 150 high",
         [](View& root, View& child) {
             auto aspect = child.heightAnchor().equalTo(child.widthAnchor(), 0.5, 0);
             aspect->setPriority(999);
             auto low = child.heightAnchor().equalToConstant(10);
             low->setPriority(750);
             LayoutConstraint::activate({child.topAnchor().equalTo(root.topAnchor(), 20),
                                         child.leftAnchor().equalTo(root.leftAnchor(), 30),
                                         child.widthAnchor().equalToConstant(300), aspect, low});
         },
         [](View&) {
             return Rect{30, 20, 300, 150};
         }},
        {"a minimum height at 750 gives way to a shorter required row",
         [](View& root, View& child) {
             auto minimum = child.heightAnchor().greaterOrEqualToConstant(60);
             minimum->setPriority(750);
             LayoutConstraint::activate(
                 {child.topAnchor().equalTo(root.topAnchor()), child.leftAnchor().equalTo(root.leftAnchor()),
                  child.widthAnchor().equalToConstant(50), child.heightAnchor().lessOrEqualToConstant(44), minimum});
         },
         [](View&) {
             return Rect{0, 0, 50, 44};
         }},
        {"a minimum height at 750 holds when the row has room",
         [](View& root, View& child) {
             auto minimum = child.heightAnchor().greaterOrEqualToConstant(60);
             minimum->setPriority(750);
             auto shrink = child.heightAnchor().equalToConstant(0);
             shrink->setPriority(250);
             LayoutConstraint::activate({child.topAnchor().equalTo(root.topAnchor()),
                                         child.leftAnchor().equalTo(root.leftAnchor()),
                                         child.widthAnchor().equalToConstant(50),
                                         child.heightAnchor().lessOrEqualToConstant(100), minimum, shrink});
         },
         [](View&) {
             return Rect{0, 0, 50, 60};
         }},
        {"a multiplier and a constant on a dimension",
         [](View& root, View& child) {
             LayoutConstraint::activate({child.topAnchor().equalTo(root.topAnchor()),
                                         child.leftAnchor().equalTo(root.leftAnchor()),
                                         child.widthAnchor().equalTo(root.widthAnchor(), 0.5, -10),
                                         child.heightAnchor().equalTo(child.widthAnchor())});
         },
         [](View& root) {
             double w = root.bounds().width() * 0.5 - 10;
             return Rect{0, 0, w, w};
         }},
    };
    auto root = canvas();
    for (auto& c : cases) {
        auto child = constrained();
        root->addSubview(child);
        c.build(*root, *child);
        host.settle();
        expectRectNear(child->frame(), c.expected(*root), c.name);
        child->removeFromSuperview();
        root->setLayoutMargins({8, 8, 8, 8});
        host.settle();
    }
}

TEST_F(ConstraintLayout, ViewsThatTranslateTheirMasksKeepTheirFrames) {
    auto root = canvas();
    auto fixed = make<View>(Rect{10, 20, 100, 50});
    auto follower = constrained();
    root->addSubview(fixed);
    root->addSubview(follower);
    // A constraint that would move the fixed view if it were solved.
    LayoutConstraint::activate(
        {fixed->widthAnchor().equalToConstant(300), follower->topAnchor().equalTo(fixed->bottomAnchor(), 5),
         follower->leadingAnchor().equalTo(fixed->leadingAnchor()),
         follower->widthAnchor().equalTo(fixed->widthAnchor()), follower->heightAnchor().equalToConstant(10)});
    host.settle();
    EXPECT_EQ(fixed->frame(), (Rect{10, 20, 100, 50}));
    EXPECT_EQ(follower->frame(), (Rect{10, 75, 100, 10}));
    // The owner moves the fixed view; its follower comes along at the next pass.
    fixed->setFrame({40, 100, 60, 50});
    host.settle();
    EXPECT_EQ(follower->frame(), (Rect{40, 155, 60, 10}));
}

// A long label and a switch on one line: the one with the higher compression resistance keeps its size.
TEST_F(ConstraintLayout, CompressionResistanceDecidesWhoShrinks) {
    struct Case {
        float labelCompression, switchCompression;
        bool switchKeepsItsWidth;
    };
    for (auto c : std::vector<Case>{{750, 751, true}, {751, 750, false}, {250, 751, true}}) {
        SCOPED_TRACE(testing::Message() << c.labelCompression << " vs " << c.switchCompression);
        auto root = canvas();
        auto row = make<View>(Rect{0, 100, 0, 44});
        auto label = make<Label>();
        label->setText("Remind me of the list the evening before");
        label->setTranslatesAutoresizingMaskIntoConstraints(false);
        double labelWidth = label->intrinsicContentSize().width;
        ASSERT_GT(labelWidth, 0);
        // Room for the label and 20 points, not for the label and a 51-point switch.
        row->setFrame({0, 100, labelWidth + 60, 44});
        auto toggle = make<Switch>();
        toggle->setTranslatesAutoresizingMaskIntoConstraints(false);
        label->setContentHuggingPriority(251, LayoutAxis::horizontal);
        label->setCompressionResistancePriority(c.labelCompression, LayoutAxis::horizontal);
        toggle->setCompressionResistancePriority(c.switchCompression, LayoutAxis::horizontal);
        root->addSubview(row);
        row->addSubview(label);
        row->addSubview(toggle);
        LayoutConstraint::activate({label->leadingAnchor().equalTo(row->leadingAnchor(), 16),
                                    label->centerYAnchor().equalTo(row->centerYAnchor()),
                                    label->trailingAnchor().lessOrEqual(toggle->leadingAnchor(), -8),
                                    toggle->trailingAnchor().equalTo(row->trailingAnchor(), -16),
                                    toggle->centerYAnchor().equalTo(row->centerYAnchor())});
        host.settle();
        double wantSwitch = c.switchKeepsItsWidth ? 51 : 20;
        EXPECT_NEAR(toggle->frame().width(), wantSwitch, 1e-6);
        EXPECT_NEAR(label->frame().width(), labelWidth + 60 - 40 - wantSwitch, 1e-6);
        EXPECT_NEAR(toggle->frame().maxX(), labelWidth + 44, 1e-6);
        EXPECT_NEAR(toggle->frame().height(), 31, 1e-6);
        EXPECT_NEAR(toggle->frame().midY(), 22, 1e-6);
        row->removeFromSuperview();
    }
}

// A group header: icon, name and info label in a chain; the info label hugs its text at the required
// priority, and its minimum width (0, 75 or 110) decides how much the name gets.
TEST_F(ConstraintLayout, ChainWithAnInfoLabelWhoseMinimumWidthSwitches) {
    struct Case {
        std::string info;
        double minimum;
    };
    auto root = canvas();
    auto box = make<View>(Rect{0, 100, 375, 40});
    auto icon = constrained();
    auto name = make<Label>();
    auto info = make<Label>();
    for (auto& l : {name, info}) l->setTranslatesAutoresizingMaskIntoConstraints(false);
    name->setText("Toiletries");
    root->addSubview(box);
    for (auto& v : std::vector<std::shared_ptr<View>>{icon, name, info}) box->addSubview(v);
    info->setContentHuggingPriority(1001, LayoutAxis::horizontal);
    auto minWidth = info->widthAnchor().greaterOrEqualToConstant(75);
    LayoutConstraint::activate(
        {icon->leadingAnchor().equalTo(box->leadingAnchor(), 5), icon->widthAnchor().equalToConstant(22),
         icon->heightAnchor().equalToConstant(22), icon->topAnchor().equalTo(box->topAnchor(), 9),
         name->leadingAnchor().equalTo(icon->trailingAnchor(), 5), name->widthAnchor().greaterOrEqualToConstant(125),
         info->leadingAnchor().equalTo(name->trailingAnchor(), 5),
         box->trailingAnchor().equalTo(info->trailingAnchor(), 5), name->topAnchor().equalTo(box->topAnchor(), 2),
         info->topAnchor().equalTo(box->topAnchor(), 2), minWidth});
    for (auto c : std::vector<Case>{{"", 0}, {"", 75}, {"", 110}, {"3/12", 75}, {"3/12", 0}, {"", 75}}) {
        SCOPED_TRACE(testing::Message() << "'" << c.info << "' min " << c.minimum);
        info->setText(c.info);
        minWidth->setConstant(c.minimum);
        host.settle();
        double text = c.info.empty() ? 0 : info->sizeThatFits({}).width;
        double want = std::max(c.minimum, text);
        EXPECT_NEAR(info->frame().width(), want, 1e-6);
        EXPECT_NEAR(name->frame().width(), 375 - 5 * 4 - 22 - want, 1e-6);
        EXPECT_NEAR(info->frame().maxX(), 370, 1e-6);
    }
}

TEST_F(ConstraintLayout, ChangesToConstantsPrioritiesAndActivationApplyAtTheNextPass) {
    auto root = canvas();
    auto child = constrained();
    root->addSubview(child);
    auto top = child->topAnchor().equalTo(root->topAnchor(), 10);
    auto tall = child->heightAnchor().equalToConstant(80);
    tall->setPriority(500);
    auto shortHeight = child->heightAnchor().equalToConstant(20);
    shortHeight->setPriority(400);
    LayoutConstraint::activate({top, child->leftAnchor().equalTo(root->leftAnchor()),
                                child->widthAnchor().equalToConstant(10), tall, shortHeight});
    host.settle();
    EXPECT_EQ(child->frame(), (Rect{0, 10, 10, 80}));

    struct Step {
        std::string what;
        std::function<void()> change;
        Rect expected;
    };
    std::vector<Step> steps{
        {"constant", [&] { top->setConstant(50); }, {0, 50, 10, 80}},
        {"priority", [&] { shortHeight->setPriority(600); }, {0, 50, 10, 20}},
        {"deactivation", [&] { shortHeight->setActive(false); }, {0, 50, 10, 80}},
        {"activation", [&] { shortHeight->setActive(true); }, {0, 50, 10, 20}},
    };
    for (auto& s : steps) {
        SCOPED_TRACE(s.what);
        Rect before = child->frame();
        s.change();
        EXPECT_EQ(child->frame(), before) << "frames change in the layout pass, not before";
        host.settle();
        EXPECT_EQ(child->frame(), s.expected);
    }
}

// A box placed by its frame, with views tied to it and to each other, one tied to a frame-laid view in
// the box, and one pinned to the screen's safe area on its own. The numbers are the constants.
struct Knobs {
    double leading = 16, gap = 8, minWidth = 40, safeTop = 10, afterMarker = 4;
    Rect box{0, 100, 375, 200};
    Rect marker{200, 150, 20, 20};
};

struct KnobScene {
    std::shared_ptr<View> box, marker, a, b, c, d;
    ConstraintPtr leading, gap, minWidth, safeTop, afterMarker;

    KnobScene(View& root, const Knobs& k) {
        box = make<View>(k.box);
        marker = make<View>(k.marker);
        root.addSubview(box);
        box->addSubview(marker);
        a = constrained();
        b = constrained();
        c = constrained();
        d = constrained();
        for (auto& v : {a, b, d}) box->addSubview(v);
        root.addSubview(c);
        leading = a->leadingAnchor().equalTo(box->leadingAnchor(), k.leading);
        gap = b->leadingAnchor().equalTo(a->trailingAnchor(), k.gap);
        minWidth = a->widthAnchor().greaterOrEqualToConstant(k.minWidth);
        safeTop = c->topAnchor().equalTo(root.safeAreaLayoutGuide()->topAnchor(), k.safeTop);
        afterMarker = d->leadingAnchor().equalTo(marker->trailingAnchor(), k.afterMarker);
        auto bWidth = b->widthAnchor().equalToConstant(50);
        bWidth->setPriority(750);
        // As narrow as it may be, so every number gives one answer.
        auto aNarrow = a->widthAnchor().equalToConstant(0);
        aNarrow->setPriority(200);
        LayoutConstraint::activate({leading, a->topAnchor().equalTo(box->topAnchor(), 10), minWidth, aNarrow,
                                    a->heightAnchor().equalToConstant(20), gap, b->topAnchor().equalTo(a->topAnchor()),
                                    b->heightAnchor().equalTo(a->heightAnchor()), bWidth,
                                    b->trailingAnchor().lessOrEqual(box->trailingAnchor(), -8), safeTop,
                                    c->leadingAnchor().equalTo(root.leadingAnchor(), 20),
                                    c->widthAnchor().equalToConstant(100), c->heightAnchor().equalToConstant(30),
                                    afterMarker, d->centerYAnchor().equalTo(marker->centerYAnchor()),
                                    d->widthAnchor().equalToConstant(10), d->heightAnchor().equalToConstant(10)});
    }
    std::vector<Rect> frames() const { return {a->frame(), b->frame(), c->frame(), d->frame()}; }
    void remove() {
        box->removeFromSuperview();
        c->removeFromSuperview();
    }
};

// Constants changed on a laid-out scene, alone or with frames moving in the same pass, give the frames a
// scene built afresh with the new numbers gets.
TEST_F(ConstraintLayout, ChangedConstantsGiveWhatAFreshLayoutGives) {
    struct Step {
        std::string what;
        std::function<void(Knobs&)> change;
    };
    std::vector<Step> steps{
        {"a leading constant", [](Knobs& k) { k.leading = 30; }},
        {"a gap and a constant to the safe area together",
         [](Knobs& k) {
             k.gap = 12;
             k.safeTop = 40;
         }},
        {"a minimum that pushes the neighbour", [](Knobs& k) { k.minWidth = 300; }},
        {"a minimum that the neighbour's trailing bound cuts off", [](Knobs& k) { k.minWidth = 310; }},
        {"back", [](Knobs& k) { k.minWidth = 40; }},
        {"a frame-laid view moves as its follower's constant changes",
         [](Knobs& k) {
             k.marker = {100, 60, 20, 20};
             k.afterMarker = 9;
         }},
        {"the box moves and grows",
         [](Knobs& k) {
             k.box = {10, 120, 300, 150};
         }},
    };
    auto root = canvas();
    Knobs knobs;
    KnobScene scene(*root, knobs);
    host.settle();
    for (auto& step : steps) {
        SCOPED_TRACE(step.what);
        step.change(knobs);
        scene.leading->setConstant(knobs.leading);
        scene.gap->setConstant(knobs.gap);
        scene.minWidth->setConstant(knobs.minWidth);
        scene.safeTop->setConstant(knobs.safeTop);
        scene.afterMarker->setConstant(knobs.afterMarker);
        scene.marker->setFrame(knobs.marker);
        scene.box->setFrame(knobs.box);
        host.settle();
        std::vector<Rect> got = scene.frames();
        KnobScene fresh(*root, knobs);
        host.settle();
        std::vector<Rect> want = fresh.frames();
        fresh.remove();
        host.settle();
        for (std::size_t i = 0; i < want.size(); ++i) expectRectNear(got[i], want[i], "view " + std::to_string(i));
    }
}

TEST_F(ConstraintLayout, ContradictingRequiredConstraintsAreReportedOnceAndTheLaterBroken) {
    auto root = canvas();
    auto child = constrained();
    root->addSubview(child);
    auto earlier = child->widthAnchor().equalToConstant(100);
    LayoutConstraint::activate({child->topAnchor().equalTo(root->topAnchor()),
                                child->leftAnchor().equalTo(root->leftAnchor()),
                                child->heightAnchor().equalToConstant(10), earlier});
    auto later = child->widthAnchor().equalToConstant(200);
    testing::internal::CaptureStdout();
    later->setActive(true);
    host.settle();
    root->setNeedsLayout();
    host.settle();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(child->frame().width(), 100);
    std::size_t reports = 0;
    for (auto at = out.find("unable to satisfy"); at != std::string::npos; at = out.find("unable to satisfy", at + 1))
        ++reports;
    EXPECT_EQ(reports, 1u) << out;
    EXPECT_NE(out.find(child->layoutName()), std::string::npos) << "the report names the view: " << out;
    // Once the earlier one goes, the broken one holds.
    earlier->setActive(false);
    host.settle();
    EXPECT_EQ(child->frame().width(), 200);
}

// A required constant changed into a contradiction: reported once, that constraint gives way until a
// later constant lets it hold again.
TEST_F(ConstraintLayout, AConstantThatContradictsIsReportedAndBrokenUntilItFitsAgain) {
    auto root = canvas();
    auto child = constrained();
    root->addSubview(child);
    auto width = child->widthAnchor().equalToConstant(100);
    auto fallback = child->widthAnchor().equalToConstant(120);
    fallback->setPriority(250);
    LayoutConstraint::activate(
        {child->topAnchor().equalTo(root->topAnchor()), child->leftAnchor().equalTo(root->leftAnchor()),
         child->heightAnchor().equalToConstant(10), child->widthAnchor().lessOrEqualToConstant(150), width, fallback});
    host.settle();
    ASSERT_EQ(child->frame().width(), 100);
    struct Step {
        double constant, expectedWidth;
    };
    testing::internal::CaptureStdout();
    for (auto step : std::vector<Step>{{200, 120}, {300, 120}, {130, 130}, {140, 140}}) {
        SCOPED_TRACE(step.constant);
        width->setConstant(step.constant);
        host.settle();
        EXPECT_EQ(child->frame().width(), step.expectedWidth);
    }
    std::string out = testing::internal::GetCapturedStdout();
    std::size_t reports = 0;
    for (auto at = out.find("unable to satisfy"); at != std::string::npos; at = out.find("unable to satisfy", at + 1))
        ++reports;
    EXPECT_EQ(reports, 1u) << out;
}

// A screen under a navigation controller whose table is pinned to the safe area, and a centred stack
// view with a button: both get real frames and take taps.
class PinnedTableScreen : public ViewController {
public:
    void viewDidLoad() override {
        ViewController::viewDidLoad();
        table = make<TableView>();
        table->setTranslatesAutoresizingMaskIntoConstraints(false);
        table->registerCellClass<TableViewCell>(RowModel::kCell);
        model = RowModel::withRows(40);
        table->setDataSource(model);
        table->setDelegate(model);
        view()->addSubview(table);
        auto safe = view()->safeAreaLayoutGuide();
        LayoutConstraint::activate({table->topAnchor().equalTo(safe->topAnchor()),
                                    table->leadingAnchor().equalTo(safe->leadingAnchor()),
                                    table->trailingAnchor().equalTo(safe->trailingAnchor()),
                                    table->bottomAnchor().equalTo(safe->bottomAnchor(), -60)});
        button = make<Button>(ButtonType::system);
        button->setTitle("Add");
        button->addAction([this](Control&) { ++taps; }, control_event::touchUpInside);
        stack = make<StackView>(std::vector<std::shared_ptr<View>>{button});
        stack->setTranslatesAutoresizingMaskIntoConstraints(false);
        view()->addSubview(stack);
        LayoutConstraint::activate({stack->centerXAnchor().equalTo(view()->centerXAnchor()),
                                    stack->bottomAnchor().equalTo(safe->bottomAnchor(), -10)});
    }
    std::shared_ptr<TableView> table;
    std::shared_ptr<RowModel> model;
    std::shared_ptr<Button> button;
    std::shared_ptr<StackView> stack;
    int taps = 0;
};

TEST_F(ConstraintLayout, TablePinnedToTheSafeAreaUnderANavigationBarShowsRowsAndTakesTaps) {
    auto screenVc = make<PinnedTableScreen>();
    show(make<Nav>(screenVc));
    host.settle();
    auto& t = *screenVc->table;
    Rect safe = screenVc->view()->safeAreaLayoutGuide()->layoutFrame();
    ASSERT_GT(safe.height(), 0);
    EXPECT_GT(safe.y(), 0) << "the navigation bar is above the safe area";
    expectRectNear(t.frame(), {safe.x(), safe.y(), safe.width(), safe.height() - 60}, "table");
    EXPECT_FALSE(t.visibleCells().empty());
    EXPECT_TRUE(host.tapRow(screenVc->table, {0, 2}));
    EXPECT_TRUE(t.indexPathsForSelectedRows().size() == 1);

    Size stackSize = screenVc->stack->frame().size;
    EXPECT_GT(stackSize.width, 0);
    EXPECT_GT(stackSize.height, 0);
    EXPECT_NEAR(screenVc->stack->frame().midX(), screenVc->view()->bounds().midX(), 1e-6);
    EXPECT_NEAR(screenVc->stack->frame().maxY(), safe.maxY() - 10, 1e-6);
    EXPECT_EQ(screenVc->button->frame().size, stackSize);
    EXPECT_TRUE(host.tap(screenVc->button));
    EXPECT_EQ(screenVc->taps, 1);
}

// A row of a button and a label, centred by constraints: the button's own size constraints hold in the
// stack, the stack gets the size of its row, and the button takes taps where it is drawn.
TEST_F(ConstraintLayout, StackViewsKeepTheSizeConstraintsOfTheirArrangedViews) {
    struct Case {
        std::string what;
        std::function<std::vector<ConstraintPtr>(Button&)> constrain;
        std::function<Size(Size intrinsic)> expected;
    };
    std::vector<Case> cases{
        {"width and height",
         [](Button& b) {
             return std::vector<ConstraintPtr>{b.widthAnchor().equalToConstant(120),
                                               b.heightAnchor().equalToConstant(44)};
         },
         [](Size) {
             return Size{120, 44};
         }},
        {"a minimum width",
         [](Button& b) { return std::vector<ConstraintPtr>{b.widthAnchor().greaterOrEqualToConstant(200)}; },
         [](Size i) {
             return Size{200, i.height};
         }},
        {"a maximum width",
         [](Button& b) { return std::vector<ConstraintPtr>{b.widthAnchor().lessOrEqualToConstant(20)}; },
         [](Size i) {
             return Size{20, i.height};
         }},
        {"none", [](Button&) { return std::vector<ConstraintPtr>{}; }, [](Size i) { return i; }},
    };
    auto root = canvas();
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto button = make<Button>(ButtonType::system);
        button->setTitle("Add item");
        int taps = 0;
        button->addAction([&](Control&) { ++taps; }, control_event::touchUpInside);
        auto label = make<Label>();
        label->setText("3 left");
        auto stack = make<StackView>(std::vector<std::shared_ptr<View>>{button, label});
        stack->setAlignment(StackViewAlignment::center);
        stack->setSpacing(8);
        stack->setTranslatesAutoresizingMaskIntoConstraints(false);
        root->addSubview(stack);
        Size intrinsic = button->intrinsicContentSize();
        testing::internal::CaptureStdout();
        LayoutConstraint::activate(c.constrain(*button));
        LayoutConstraint::activate({stack->centerXAnchor().equalTo(root->centerXAnchor()),
                                    stack->centerYAnchor().equalTo(root->centerYAnchor())});
        host.settle();
        std::string log = testing::internal::GetCapturedStdout();
        EXPECT_EQ(log.find("unable to satisfy"), std::string::npos) << log;
        Size want = c.expected(intrinsic);
        EXPECT_EQ(button->frame().size, want);
        Size labelSize = label->intrinsicContentSize();
        Rect s = stack->frame();
        EXPECT_NEAR(s.width(), want.width + 8 + labelSize.width, 1e-6);
        EXPECT_NEAR(s.height(), std::max(want.height, labelSize.height), 1e-6);
        EXPECT_NEAR(s.midX(), root->bounds().midX(), 1e-6);
        EXPECT_NEAR(s.midY(), root->bounds().midY(), 1e-6);
        EXPECT_NEAR(label->frame().x(), want.width + 8, 1e-6);
        EXPECT_TRUE(host.tap(button));
        EXPECT_EQ(taps, 1);
        // A changed constant of the button's own applies at the next pass.
        for (auto& constraint : button->constraints()) constraint->setConstant(constraint->constant() + 10);
        host.settle();
        if (!button->constraints().empty()) {
            EXPECT_NE(button->frame().size, want);
        }
        EXPECT_NEAR(label->frame().x(), button->frame().width() + 8, 1e-6);
        stack->removeFromSuperview();
    }
}

// A cell whose multi-line label sets its height: 11 points above and below, at least 44 in all.
class TextCell : public TableViewCell {
public:
    using TableViewCell::TableViewCell;
    void init() override {
        TableViewCell::init();
        label = make<Label>();
        label->setNumberOfLines(0);
        contentView()->addSubview(label);
        label->pinEdgesToSuperview({11, 16, 11, 16});
        auto minimum = contentView()->heightAnchor().greaterOrEqualToConstant(44);
        minimum->setPriority(999);
        minimum->setActive(true);
    }
    std::shared_ptr<Label> label;
};

// Rows of text; heights are automatic.
class TextRows : public TableViewDataSource, public TableViewDelegate {
public:
    std::vector<std::string> texts;
    int requests = 0;
    int numberOfSections(TableView&) override { return 1; }
    int numberOfRows(TableView&, int) override { return int(texts.size()); }
    std::shared_ptr<TableViewCell> cellForRow(TableView& table, const IndexPath& ip) override {
        ++requests;
        auto cell = std::static_pointer_cast<TextCell>(table.dequeueReusableCell("Text", ip));
        cell->label->setText(texts.at(std::size_t(ip.row)));
        return cell;
    }
    std::optional<double> heightForHeader(TableView&, int) override { return 0.0; }
    std::optional<double> heightForFooter(TableView&, int) override { return 0.0; }
};

class SelfSizingRows : public ConstraintLayout {
protected:
    void showRows(std::vector<std::string> texts, double estimate = 0) {
        rows = std::make_shared<TextRows>();
        rows->texts = std::move(texts);
        table = make<TableView>();
        table->registerCellClass<TextCell>("Text");
        if (estimate > 0) table->setEstimatedRowHeight(estimate);
        table->setDataSource(rows);
        table->setDelegate(rows);
        auto root = canvas();
        root->addSubview(table);
        table->pinEdgesToSuperviewSafeArea();
        host.settle();
    }
    double rowHeight(int row) { return table->rectForRow({0, row}).height(); }
    std::shared_ptr<TextRows> rows;
    std::shared_ptr<TableView> table;
};

std::string words(int count) {
    std::string out;
    for (int i = 0; i < count; ++i) out += (i ? " " : "") + std::string("tent");
    return out;
}

TEST_F(SelfSizingRows, RowsAreAsTallAsTheirContentAndNeverBelowTheMinimum) {
    showRows({"Socks", words(60), "", words(120)});
    double lineHeight = [] {
        Label l;
        l.setText("Socks");
        return l.intrinsicContentSize().height;
    }();
    ASSERT_GT(lineHeight, 0);
    EXPECT_NEAR(rowHeight(0), std::max(44.0, lineHeight + 22), 1e-6);
    EXPECT_GT(rowHeight(1), rowHeight(0) + lineHeight) << "several lines";
    EXPECT_NEAR(rowHeight(2), 44, 1e-6) << "an empty label still gives the minimum";
    EXPECT_GT(rowHeight(3), rowHeight(1));
    // The cells fill their rows and the labels their cells; the content follows the measured rows.
    double total = 0;
    for (int r = 0; r < 4; ++r) {
        SCOPED_TRACE(r);
        total += rowHeight(r);
        auto cells = table->visibleCells();
        auto cell = std::static_pointer_cast<TextCell>(cells.at(std::size_t(r)));
        EXPECT_EQ(cell->frame(), table->rectForRow({0, r}));
        EXPECT_NEAR(cell->label->frame().height(), std::max(0.0, rowHeight(r) - 22), 1e-6);
    }
    EXPECT_NEAR(table->contentSize().height, total, 1e-6);
}

TEST_F(SelfSizingRows, RowsOutOfViewKeepTheEstimateUntilShown) {
    std::vector<std::string> texts;
    for (int i = 0; i < 1000; ++i) texts.push_back(i % 2 ? words(40) : "Row");
    showRows(texts, 60);
    int asked = rows->requests;
    EXPECT_GT(asked, 0);
    EXPECT_LT(asked, 40) << "only the rows in view are asked for";
    EXPECT_NEAR(rowHeight(900), 60, 1e-6);
    EXPECT_NEAR(rowHeight(901), 60, 1e-6);
    double beforeContent = table->contentSize().height;
    EXPECT_TRUE(host.tapRow(table, {0, 901}));
    EXPECT_GT(rowHeight(901), 60) << "measured once it came into view";
    EXPECT_NE(table->contentSize().height, beforeContent);
}

TEST_F(SelfSizingRows, ReloadingMeasuresAgain) {
    showRows({"Socks", "Hat"});
    double small = rowHeight(1);
    struct Case {
        std::string how;
        std::function<void()> reload;
    };
    std::vector<Case> cases{
        {"reloadData", [&] { table->reloadData(); }},
        {"reloadRows",
         [&] {
             table->reloadRows({{0, 1}}, RowAnimation::none);
         }},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.how);
        rows->texts[1] = words(80);
        c.reload();
        host.settle();
        EXPECT_GT(rowHeight(1), small + 20);
        rows->texts[1] = "Hat";
        c.reload();
        host.settle();
        EXPECT_NEAR(rowHeight(1), small, 1e-6);
    }
}

// Rows reloaded in place get their own cells back (a tap made just before reaches its row) and are
// measured again; the others keep their cells and heights, so the window does not shift.
TEST_F(SelfSizingRows, ReloadedRowsKeepTheirCellsAndTheOthersTheirHeights) {
    showRows({"Socks", words(40), "Hat", "Tent"});
    std::vector<std::shared_ptr<TableViewCell>> cells;
    for (int r = 0; r < 4; ++r) cells.push_back(table->cellForRow({0, r}));
    const double second = rowHeight(1), first = rowHeight(0);
    rows->texts[0] = words(60);
    rows->texts[2] = "Gloves";
    ASSERT_TRUE(table->reloadRows({{0, 0}, {0, 2}}, RowAnimation::none));
    host.settle();
    for (int r = 0; r < 4; ++r) {
        SCOPED_TRACE(r);
        EXPECT_EQ(table->cellForRow({0, r}), cells[std::size_t(r)]);
        EXPECT_EQ(cells[std::size_t(r)]->frame(), table->rectForRow({0, r}));
    }
    EXPECT_GT(rowHeight(0), first + 20) << "the reloaded row is measured again";
    EXPECT_NEAR(rowHeight(1), second, 1e-6);
}

// A reload, an insertion or a deletion in view leaves the rows above the view at the heights they were
// measured at: the first row in view stays where it is on screen, whether the rows above it were
// measured taller or shorter than the estimate.
TEST_F(SelfSizingRows, RowChangesInViewKeepTheFirstRowInViewInPlace) {
    struct Case {
        const char* how;
        std::function<void()> change;
    };
    const std::vector<Case> cases{
        {"reloadData",
         [&] {
             rows->texts[11] = words(40);
             table->reloadData();
         }},
        {"reloadRows",
         [&] {
             rows->texts[11] = words(40);
             ASSERT_TRUE(table->reloadRows({{0, 11}}, RowAnimation::none));
         }},
        {"insertRows",
         [&] {
             rows->texts.insert(rows->texts.begin() + 11, words(40));
             ASSERT_TRUE(table->insertRows({{0, 11}}, RowAnimation::none));
         }},
        {"deleteRows",
         [&] {
             rows->texts.erase(rows->texts.begin() + 11);
             ASSERT_TRUE(table->deleteRows({{0, 11}}, RowAnimation::none));
         }},
    };
    for (const auto& c : cases) {
        for (double estimate : {30.0, 60.0}) {
            SCOPED_TRACE(std::string(c.how) + ", estimate " + std::to_string(estimate));
            showRows(std::vector<std::string>(100, "Row"), estimate);
            // Down through the first rows, so each is measured on the way.
            for (double y = 0; y <= 440; y += 40) {
                table->setContentOffset({0, y});
                host.settle();
            }
            ASSERT_NE(rowHeight(5), estimate) << "measured in view";
            auto onScreen = [&](int row) { return table->rectForRow({0, row}).y() - table->contentOffset().y; };
            const double first = onScreen(10);
            c.change();
            host.settle();
            EXPECT_DOUBLE_EQ(onScreen(10), first);
            EXPECT_DOUBLE_EQ(table->contentOffset().y, 440);
            if (c.how != std::string("deleteRows")) {
                EXPECT_GT(rowHeight(11), 100) << "the new content is measured";
            }
            table->removeFromSuperview();
        }
    }
}

// Section headers and footers laid out by constraints: a multi-line label 8 points in from the top and
// bottom. Heights are automatic unless the delegate gives one.
class SectionTexts : public TextRows {
public:
    std::string header, footer;
    std::optional<double> headerHeight;
    std::shared_ptr<View> viewForHeader(TableView&, int) override { return textView(header); }
    std::shared_ptr<View> viewForFooter(TableView&, int) override { return textView(footer); }
    std::optional<double> heightForHeader(TableView&, int) override { return headerHeight; }
    std::optional<double> heightForFooter(TableView&, int) override { return std::nullopt; }

    static std::shared_ptr<View> textView(const std::string& text) {
        auto v = make<View>();
        auto label = make<Label>();
        label->setNumberOfLines(0);
        label->setText(text);
        v->addSubview(label);
        label->pinEdgesToSuperview({8, 16, 8, 16});
        return v;
    }
};

TEST_F(SelfSizingRows, HeaderAndFooterViewsAreAsTallAsTheirContent) {
    rows = std::make_shared<SectionTexts>();
    auto& sections = static_cast<SectionTexts&>(*rows);
    rows->texts = {"Socks", "Hat"};
    table = make<TableView>();
    table->registerCellClass<TextCell>("Text");
    table->setDataSource(rows);
    table->setDelegate(rows);
    auto root = canvas();
    root->addSubview(table);
    table->pinEdgesToSuperviewSafeArea();
    host.settle();
    // The label's height at the width the table leaves it.
    auto textHeight = [&](const std::string& text) {
        if (text.empty()) return 0.0;
        Label l;
        l.setNumberOfLines(0);
        l.setText(text);
        return l.sizeThatFits({table->bounds().width() - 32, 0}).height;
    };
    struct Case {
        std::string what, header, footer;
        std::optional<double> headerHeight;
    };
    std::vector<Case> cases{
        {"one line each", "Clothes", "2 items", std::nullopt},
        {"a header that wraps", words(50), "2 items", std::nullopt},
        {"an empty footer keeps its insets", "Clothes", "", std::nullopt},
        {"a height from the delegate wins", words(50), "2 items", 30.0},
        {"back to one line", "Clothes", "2 items", std::nullopt},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        sections.header = c.header;
        sections.footer = c.footer;
        sections.headerHeight = c.headerHeight;
        table->reloadData();
        host.settle();
        double header = c.headerHeight.value_or(16 + textHeight(c.header));
        double footer = 16 + textHeight(c.footer);
        EXPECT_NEAR(table->rectForHeader(0).height(), header, 1e-6);
        EXPECT_NEAR(table->rectForFooter(0).height(), footer, 1e-6);
        EXPECT_NEAR(table->rectForRow({0, 0}).y(), header, 1e-6) << "rows start below the header";
        ASSERT_TRUE(table->headerView(0));
        EXPECT_NEAR(table->headerView(0)->frame().height(), header, 1e-6);
        EXPECT_NEAR(table->contentSize().height, header + rowHeight(0) + rowHeight(1) + footer, 1e-6);
    }
    EXPECT_GT(16 + textHeight(words(50)), 2 * (16 + textHeight("Clothes")) - 16) << "the long header wraps";
}

// A header row as the pack screen draws it: inside a box an arrow, a name that wraps before the status
// shrinks, and a status of several lines at the right edge that hugs its text and is at least 75 wide.
class StatusCell : public TableViewCell {
public:
    using TableViewCell::TableViewCell;
    void init() override {
        TableViewCell::init();
        box = constrained();
        contentView()->addSubview(box);
        box->pinEdgesToSuperview({3, 3, 3, 3});
        auto arrow = constrained();
        name = make<Label>();
        status = make<Label>();
        for (auto& l : {name, status}) {
            l->setTranslatesAutoresizingMaskIntoConstraints(false);
            l->setNumberOfLines(0);
        }
        status->setFont(Font::systemFont(11));
        for (auto& v : std::vector<std::shared_ptr<View>>{arrow, name, status}) box->addSubview(v);
        status->setContentHuggingPriority(1000, LayoutAxis::horizontal);
        name->setCompressionResistancePriority(250, LayoutAxis::horizontal);
        LayoutConstraint::activate({
            arrow->widthAnchor().equalToConstant(22),
            arrow->heightAnchor().equalToConstant(22),
            arrow->centerYAnchor().equalTo(box->centerYAnchor()),
            arrow->leftAnchor().equalTo(box->leftAnchor(), 5),
            name->leftAnchor().equalTo(arrow->rightAnchor(), 5),
            name->widthAnchor().greaterOrEqualToConstant(125),
            status->leftAnchor().equalTo(name->rightAnchor(), 5),
            box->rightAnchor().equalTo(status->rightAnchor(), 5),
            status->widthAnchor().greaterOrEqualToConstant(75),
            name->topAnchor().equalTo(box->topAnchor(), 2),
            box->bottomAnchor().equalTo(name->bottomAnchor(), 2),
            status->topAnchor().equalTo(box->topAnchor(), 2),
            box->bottomAnchor().equalTo(status->bottomAnchor(), 2),
        });
    }
    std::shared_ptr<View> box;
    std::shared_ptr<Label> name, status;
};

class StatusRows : public TableViewDataSource, public TableViewDelegate {
public:
    std::vector<std::pair<std::string, std::string>> texts;
    int numberOfSections(TableView&) override { return 1; }
    int numberOfRows(TableView&, int) override { return int(texts.size()); }
    std::shared_ptr<TableViewCell> cellForRow(TableView& table, const IndexPath& ip) override {
        auto cell = std::static_pointer_cast<StatusCell>(table.dequeueReusableCell("Status", ip));
        cell->name->setText(texts.at(std::size_t(ip.row)).first);
        cell->status->setText(texts.at(std::size_t(ip.row)).second);
        return cell;
    }
    std::optional<double> heightForHeader(TableView&, int) override { return 0.0; }
    std::optional<double> heightForFooter(TableView&, int) override { return 0.0; }
};

// Every status is as wide as its text unwrapped where there is room, as tall as its text wrapped at
// the width it ends up with, and its row as tall as that: nothing is drawn outside the box, also when a
// reused cell showed a text of another width before.
TEST_F(ConstraintLayout, SelfSizingRowsHoldAStatusThatWrapsAtItsFinalWidth) {
    auto rows = std::make_shared<StatusRows>();
    auto table = make<TableView>();
    table->registerCellClass<StatusCell>("Status");
    table->setDataSource(rows);
    table->setDelegate(rows);
    auto root = canvas();
    root->addSubview(table);
    table->pinEdgesToSuperviewSafeArea();
    host.settle();
    const std::vector<std::vector<std::pair<std::string, std::string>>> rounds = {
        {{"City weekend", "2/2 not packed"},
         {"Seed gear", "All items packed\n1.25 kg"},
         {"Wasserdichtes Erste-Hilfe-Set mit Blasenpflastern", "12/12 nicht gepackt\n1,25 kg/12,75 kg"}},
        {{"Big expedition across the Scandinavian highlands",
          "Tüm eşyalar paketlendi ve hazırlandı, yolculuk başlayabilir\n12,5 kg"},
         {"Beach", "2/4"},
         {"Hiking", "3/12 nicht gepackt, 1,25 kg von 12,75 kg, fertig zum Losgehen"}},
        {{"City weekend", "2/2 not packed"}, {"Seed gear", "2/2"}, {"Hiking", "12/12 nicht gepackt\n1,25 kg"}},
    };
    for (std::size_t round = 0; round < rounds.size(); ++round) {
        rows->texts = rounds[round];
        table->reloadData();
        host.settle();
        for (int r = 0; r < int(rows->texts.size()); ++r) {
            SCOPED_TRACE(testing::Message() << "round " << round << " row " << r);
            auto cell = std::static_pointer_cast<StatusCell>(table->cellForRow({0, r}));
            ASSERT_TRUE(cell);
            const Rect status = cell->status->frame();
            const Rect name = cell->name->frame();
            // As wide as its text unwrapped, unless the name needs the room (it gives way down to 125).
            const double room = cell->box->bounds().width() - 5 - 22 - 5 - 125 - 5 - 5;
            EXPECT_NEAR(status.width(), std::max(75.0, std::min(room, cell->status->sizeThatFits({}).width)), 1e-6);
            EXPECT_GE(status.height() + 1e-6, cell->status->sizeThatFits({status.width(), 0}).height)
                << "the status's text fits its label at " << status.width();
            EXPECT_GE(name.height() + 1e-6, cell->name->sizeThatFits({name.width(), 0}).height);
            EXPECT_LE(status.maxY(), cell->box->bounds().height() + 1e-6) << "the status stays in its box";
            EXPECT_NEAR(cell->box->frame().maxY() + 3, table->rectForRow({0, r}).height(), 1e-6);
            EXPECT_NEAR(cell->frame().height(), table->rectForRow({0, r}).height(), 1e-6);
        }
    }
}

TEST_F(ConstraintLayout, FittingSizeOfAHeaderViewFollowsItsContent) {
    auto header = make<View>(Rect{0, 0, 320, 10});
    auto label = make<Label>();
    label->setNumberOfLines(0);
    header->addSubview(label);
    label->pinEdgesToSuperview({8, 20, 8, 20});
    label->setText("Pack");
    double packHeight = label->sizeThatFits({280, 0}).height;
    ASSERT_GT(packHeight, 0);
    Size one = header->systemLayoutSizeFitting({320, 0}, layout_priority::required, layout_priority::fittingSizeLevel);
    label->setText(words(50));
    Size many = header->systemLayoutSizeFitting({320, 0}, layout_priority::required, layout_priority::fittingSizeLevel);
    EXPECT_EQ(one.width, 320);
    EXPECT_NEAR(one.height, 16 + packHeight, 1e-6);
    EXPECT_NEAR(many.height, 16 + label->sizeThatFits({280, 0}).height, 1e-6);
    EXPECT_GT(many.height, 2 * packHeight + 16) << "wraps at the width it is given";
    EXPECT_EQ(header->frame(), (Rect{0, 0, 320, 10})) << "measuring leaves frames alone";
    // Compressed in both directions, the label's one-line width decides.
    label->setText("Pack");
    EXPECT_NEAR(header->systemLayoutSizeFitting({0, 0}).width, 40 + label->sizeThatFits({}).width, 1e-6);
}

// A column of a name and its notes, both of several lines: the view holding it is as tall as both
// texts wrapped at the column's width, whatever width the labels' frames had before.
TEST_F(ConstraintLayout, FittingSizeOfAColumnOfLabelsWrapsThemAtItsWidth) {
    auto row = make<View>(Rect{0, 0, 320, 10});
    auto name = make<Label>();
    auto notes = make<Label>();
    for (auto& l : {name, notes}) l->setNumberOfLines(0);
    name->setText("Wasserdichtes Erste-Hilfe-Set mit Blasenpflastern, Verbandsmaterial und Zeckenzange");
    notes->setFont(Font::systemFont(12));
    notes->setText(words(12) + "\n" + words(3));
    auto column = make<StackView>(std::vector<std::shared_ptr<View>>{name, notes});
    column->setAxis(LayoutAxis::vertical);
    column->setSpacing(2);
    row->addSubview(column);
    column->pinEdgesToSuperview({5, 40, 5, 10});
    for (double width : {320.0, 200.0, 600.0}) {
        SCOPED_TRACE(width);
        const double inner = width - 50;
        const double want = 10 + name->sizeThatFits({inner, 0}).height + 2 + notes->sizeThatFits({inner, 0}).height;
        Size fit =
            row->systemLayoutSizeFitting({width, 0}, layout_priority::required, layout_priority::fittingSizeLevel);
        EXPECT_NEAR(fit.height, want, 1e-6);
    }
    EXPECT_GT(name->sizeThatFits({150, 0}).height, name->sizeThatFits({550, 0}).height) << "the name wraps";
}

// A view whose content size the test sets.
class SizedView : public View {
public:
    Size content{30, 20};
    Size intrinsicContentSize() const override { return content; }
};

// A header measured once, then changed: it must measure as a freshly built header with the same
// change does, whatever the change (a remembered measurement must never outlive what it was made from).
struct MeasuredHeader {
    std::shared_ptr<View> root, strut;
    std::shared_ptr<Label> title;
    std::shared_ptr<SizedView> badge;
    ConstraintPtr titleTop, badgeBottom;
    double width = 320;

    MeasuredHeader() {
        root = make<View>(Rect{0, 0, 320, 10});
        strut = make<View>(Rect{0, 0, 320, 12});  // laid out by its frame
        title = make<Label>();
        title->setNumberOfLines(0);
        title->setText(words(12));
        title->setTranslatesAutoresizingMaskIntoConstraints(false);
        title->setCompressionResistancePriority(500, LayoutAxis::horizontal);  // wraps beside the badge
        badge = make<SizedView>();
        badge->setTranslatesAutoresizingMaskIntoConstraints(false);
        for (auto& v : std::vector<std::shared_ptr<View>>{strut, title, badge}) root->addSubview(v);
        titleTop = title->topAnchor().equalTo(strut->bottomAnchor(), 4);
        badgeBottom = root->bottomAnchor().greaterOrEqual(badge->bottomAnchor(), 4);
        LayoutConstraint::activate({title->leadingAnchor().equalTo(root->layoutMarginsGuide()->leadingAnchor()),
                                    titleTop, root->bottomAnchor().equalTo(title->bottomAnchor(), 8),
                                    badge->leadingAnchor().equalTo(title->trailingAnchor(), 8),
                                    root->layoutMarginsGuide()->trailingAnchor().equalTo(badge->trailingAnchor()),
                                    badge->centerYAnchor().equalTo(title->centerYAnchor())});
    }
    Size measure() {
        return root->systemLayoutSizeFitting({width, 0}, layout_priority::required, layout_priority::fittingSizeLevel);
    }
};

TEST_F(ConstraintLayout, AMeasurementFollowsEveryChangeOfWhatItWasMadeFrom) {
    struct Case {
        std::string what;
        std::function<void(MeasuredHeader&)> prepare, change;
    };
    auto tallBadge = [](MeasuredHeader& h) {
        h.badge->content = {30, 100};
        h.badgeBottom->setActive(true);
    };
    auto nothing = [](MeasuredHeader&) {};
    ConstraintPtr held;  // made by a case's preparation, changed by its change
    std::vector<Case> cases{
        {"the label's text", nothing, [](MeasuredHeader& h) { h.title->setText(words(40)); }},
        {"the label's font", nothing, [](MeasuredHeader& h) { h.title->setFont(Font::systemFont(30)); }},
        {"the label's lines", nothing, [](MeasuredHeader& h) { h.title->setNumberOfLines(1); }},
        {"a constant", nothing, [](MeasuredHeader& h) { h.titleTop->setConstant(20); }},
        {"a priority",
         [&](MeasuredHeader& h) {
             held = h.title->heightAnchor().equalToConstant(200);
             held->setPriority(200);
             held->setActive(true);
         },
         [&](MeasuredHeader&) { held->setPriority(300); }},
        {"a constraint activated",
         [](MeasuredHeader& h) {
             h.badge->content = {30, 100};
         },
         [](MeasuredHeader& h) { h.badgeBottom->setActive(true); }},
        {"a constraint deactivated", tallBadge, [](MeasuredHeader& h) { h.badgeBottom->setActive(false); }},
        {"a content size", tallBadge,
         [](MeasuredHeader& h) {
             h.badge->content = {30, 150};
             h.badge->invalidateIntrinsicContentSize();
         }},
        {"a compression resistance",
         [&](MeasuredHeader& h) {
             tallBadge(h);
             held = h.badge->heightAnchor().lessOrEqualToConstant(50);
             held->setPriority(500);
             held->setActive(true);
         },
         [](MeasuredHeader& h) { h.badge->setCompressionResistancePriority(400, LayoutAxis::vertical); }},
        {"a content hugging",
         [&](MeasuredHeader& h) {
             held = h.badge->heightAnchor().greaterOrEqualToConstant(90);
             held->setPriority(300);
             held->setActive(true);
             h.badgeBottom->setActive(true);
         },
         [](MeasuredHeader& h) { h.badge->setContentHuggingPriority(350, LayoutAxis::vertical); }},
        {"the frame of a view laid out by its frame", nothing,
         [](MeasuredHeader& h) {
             h.strut->setFrame({0, 0, 320, 40});
         }},
        {"a view no longer laid out by its frame", nothing,
         [](MeasuredHeader& h) { h.strut->setTranslatesAutoresizingMaskIntoConstraints(false); }},
        {"the layout margins", nothing,
         [](MeasuredHeader& h) {
             h.root->setLayoutMargins({8, 150, 8, 8});
         }},
        {"a view removed", tallBadge, [](MeasuredHeader& h) { h.badge->removeFromSuperview(); }},
        {"the width aimed at", nothing, [](MeasuredHeader& h) { h.width = 200; }},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        MeasuredHeader measured;
        c.prepare(measured);
        Size before = measured.measure();
        EXPECT_EQ(measured.measure(), before) << "nothing changed";
        c.change(measured);
        Size after = measured.measure();
        MeasuredHeader fresh;
        c.prepare(fresh);
        c.change(fresh);
        EXPECT_EQ(after, fresh.measure());
        EXPECT_NE(after, before) << "the change matters";
        EXPECT_EQ(measured.measure(), after) << "measured again unchanged";
    }
}

TEST_F(ConstraintLayout, PinningToTheSuperviewAndItsSafeArea) {
    auto root = canvas();
    struct Case {
        bool safeArea;
        EdgeInsets insets;
    };
    for (auto c : std::vector<Case>{{false, {}}, {false, {1, 2, 3, 4}}, {true, {}}, {true, {5, 6, 7, 8}}}) {
        SCOPED_TRACE(c.safeArea);
        auto v = make<View>(Rect{1, 1, 1, 1});
        root->addSubview(v);
        auto pins = c.safeArea ? v->pinEdgesToSuperviewSafeArea(c.insets) : v->pinEdgesToSuperview(c.insets);
        ASSERT_EQ(pins.size(), 4u);
        EXPECT_FALSE(v->translatesAutoresizingMaskIntoConstraints());
        host.settle();
        Rect area = c.safeArea ? root->safeAreaLayoutGuide()->layoutFrame() : root->bounds();
        expectRectNear(v->frame(), area.inset(c.insets), "pinned");
        v->removeFromSuperview();
    }
    auto orphan = make<View>();
    EXPECT_TRUE(orphan->pinEdgesToSuperview().empty());
}

TEST_F(ConstraintLayout, ExtendedEdgesDecideWhetherAViewStartsUnderTheBars) {
    struct Case {
        RectEdges edges;
        bool opaque, includeOpaque, startsUnderBar;
    };
    std::vector<Case> cases{{rect_edge::all, false, false, true},
                            {rect_edge::none, false, false, false},
                            {rect_edge::bottom, false, false, false},
                            {rect_edge::all, true, false, false},
                            {rect_edge::all, true, true, true}};
    for (auto c : cases) {
        SCOPED_TRACE(testing::Message() << c.edges << c.opaque << c.includeOpaque);
        Stage stage;
        auto top = stage.screen("top");
        top->setEdgesForExtendedLayout(c.edges);
        top->setExtendedLayoutIncludesOpaqueBars(c.includeOpaque);
        auto nav = make<Nav>(top);
        nav->navigationBar()->setTranslucent(!c.opaque);
        stage.show(nav);
        stage.host.settle();
        Rect bar = nav->navigationBar()->frame();
        Rect f = top->view()->frame();
        if (c.startsUnderBar) {
            EXPECT_EQ(f.y(), 0);
            EXPECT_EQ(top->view()->safeAreaInsets().top, bar.maxY());
        } else {
            EXPECT_EQ(f.y(), bar.maxY());
            EXPECT_EQ(top->view()->safeAreaInsets().top, 0);
            EXPECT_EQ(f.maxY(), nav->view()->bounds().maxY());
        }
    }
}

// The same along the bottom edge, with the toolbar shown.
TEST_F(ConstraintLayout, ExtendedEdgesDecideWhetherAViewEndsUnderTheToolbar) {
    struct Case {
        RectEdges edges;
        bool opaque, includeOpaque, endsUnderToolbar;
    };
    std::vector<Case> cases{{rect_edge::all, false, false, true},
                            {rect_edge::top, false, false, false},
                            {rect_edge::bottom, false, false, true},
                            {rect_edge::all, true, false, false},
                            {rect_edge::all, true, true, true}};
    for (auto c : cases) {
        SCOPED_TRACE(testing::Message() << c.edges << c.opaque << c.includeOpaque);
        Stage stage;
        auto top = stage.screen("top");
        top->setEdgesForExtendedLayout(c.edges);
        top->setExtendedLayoutIncludesOpaqueBars(c.includeOpaque);
        auto nav = make<Nav>(top);
        nav->setToolbarHidden(false);
        nav->toolbar()->setTranslucent(!c.opaque);
        stage.show(nav);
        stage.host.settle();
        Rect bar = nav->toolbar()->frame();
        ASSERT_GT(bar.height(), 0);
        Rect f = top->view()->frame();
        if (c.endsUnderToolbar) {
            EXPECT_EQ(f.maxY(), nav->view()->bounds().maxY());
            EXPECT_EQ(top->view()->safeAreaInsets().bottom, f.maxY() - bar.minY());
        } else {
            EXPECT_EQ(f.maxY(), bar.minY());
            EXPECT_EQ(top->view()->safeAreaInsets().bottom, 0);
        }
    }
}

TEST_F(ConstraintLayout, AToolbarPinnedByItsEdgesTakesItsOwnHeight) {
    auto root = canvas();
    auto bar = make<Toolbar>();
    bar->setTranslatesAutoresizingMaskIntoConstraints(false);
    root->addSubview(bar);
    auto safe = root->safeAreaLayoutGuide();
    LayoutConstraint::activate({bar->leadingAnchor().equalTo(root->leadingAnchor()),
                                bar->trailingAnchor().equalTo(root->trailingAnchor()),
                                bar->bottomAnchor().equalTo(safe->bottomAnchor())});
    host.settle();
    EXPECT_EQ(bar->frame(), (Rect{0, safe->layoutFrame().maxY() - 44, root->bounds().width(), 44}));
}

TEST_F(ConstraintLayout, VisualFormatLaysOutAHeaderChain) {
    auto root = canvas();
    auto box = make<View>(Rect{0, 100, 375, 40});
    root->addSubview(box);
    auto icon = constrained();
    auto name = constrained();
    auto info = constrained();
    for (auto& v : {icon, name, info}) box->addSubview(v);
    std::map<std::string, std::shared_ptr<View>> views{{"icon", icon}, {"name", name}, {"info", info}};
    std::map<std::string, double> metrics{{"gap", 2}};
    std::vector<ConstraintPtr> all;
    for (std::string f : {"V:|-(gap)-[name]-(gap)-|", "V:|-(gap)-[info]-(gap)-|", "V:|-9-[icon(22)]",
                          "H:|-(5)-[icon(==22)]-(5)-[name(>=125)]-(5)-[info(75@750,>=40)]-(5)-|"}) {
        auto made = constraintsWithVisualFormat(f, metrics, views);
        EXPECT_FALSE(made.empty()) << f;
        all.insert(all.end(), made.begin(), made.end());
    }
    LayoutConstraint::activate(all);
    host.settle();
    EXPECT_EQ(icon->frame(), (Rect{5, 9, 22, 22}));
    EXPECT_EQ(info->frame(), (Rect{295, 2, 75, 36}));
    EXPECT_EQ(name->frame(), (Rect{32, 2, 258, 36}));
}

TEST_F(ConstraintLayout, VisualFormatSpacingAndBadFormats) {
    auto root = canvas();
    auto a = constrained();
    auto b = constrained();
    root->addSubview(a);
    root->addSubview(b);
    std::map<std::string, std::shared_ptr<View>> views{{"a", a}, {"b", b}};
    auto made = constraintsWithVisualFormat("|-[a(40)]-[b(==a)][c]", {}, views);
    EXPECT_TRUE(made.empty()) << "unknown view";
    made = constraintsWithVisualFormat("|-[a(40)]-[b(==a)]", {}, views);
    ASSERT_FALSE(made.empty());
    LayoutConstraint::activate(made);
    LayoutConstraint::activate(constraintsWithVisualFormat("V:|[a(10)]", {}, views));
    LayoutConstraint::activate(constraintsWithVisualFormat("V:|[b(a)]", {}, views));
    host.settle();
    EXPECT_EQ(a->frame(), (Rect{20, 0, 40, 10})) << "20 from the superview";
    EXPECT_EQ(b->frame(), (Rect{68, 0, 40, 10})) << "8 between views, as wide as a";
    for (std::string bad :
         {"H:|-(gap)-[a]", "[a]--[b]", "[a", "|-[a]-| ", "-[a]", "[a]-", "[a]|[b]", "[a(>=x)]", "|-(b)-[a]"}) {
        SCOPED_TRACE(bad);
        EXPECT_TRUE(constraintsWithVisualFormat(bad, {}, views).empty());
    }
}

}  // namespace
