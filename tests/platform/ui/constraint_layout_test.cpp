// Constraint layout in the window's layout pass: views laid out by constraints get frames from the
// solver, views that translate their masks stay where their owners put them.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/ui/controls.h"
#include "platform/ui/label.h"
#include "platform/ui/stack_view.h"
#include "platform/ui/switch.h"
#include "table_test_support.h"
#include "ui_test_support.h"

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
         [](View& root) { return root.safeAreaLayoutGuide()->layoutFrame().inset({8, 12, 8, 12}); }},
        {"edges pinned to the layout margins",
         [](View& root, View& child) {
             root.setLayoutMargins({10, 20, 30, 40});
             auto m = root.layoutMarginsGuide();
             LayoutConstraint::activate(
                 {child.topAnchor().equalTo(m->topAnchor()), child.leadingAnchor().equalTo(m->leadingAnchor()),
                  child.trailingAnchor().equalTo(m->trailingAnchor()),
                  child.bottomAnchor().equalTo(m->bottomAnchor())});
         },
         [](View& root) { return root.layoutMarginsGuide()->layoutFrame(); }},
        {"centred with a fixed size",
         [](View& root, View& child) {
             LayoutConstraint::activate(
                 {child.centerXAnchor().equalTo(root.centerXAnchor()),
                  child.centerYAnchor().equalTo(root.centerYAnchor()), child.widthAnchor().equalToConstant(100),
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
         [](View&) { return Rect{30, 20, 300, 150}; }},
        {"a minimum height at 750 gives way to a shorter required row",
         [](View& root, View& child) {
             auto minimum = child.heightAnchor().greaterOrEqualToConstant(60);
             minimum->setPriority(750);
             LayoutConstraint::activate({child.topAnchor().equalTo(root.topAnchor()),
                                         child.leftAnchor().equalTo(root.leftAnchor()),
                                         child.widthAnchor().equalToConstant(50),
                                         child.heightAnchor().lessOrEqualToConstant(44), minimum});
         },
         [](View&) { return Rect{0, 0, 50, 44}; }},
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
         [](View&) { return Rect{0, 0, 50, 60}; }},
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
    LayoutConstraint::activate({fixed->widthAnchor().equalToConstant(300),
                                follower->topAnchor().equalTo(fixed->bottomAnchor(), 5),
                                follower->leadingAnchor().equalTo(fixed->leadingAnchor()),
                                follower->widthAnchor().equalTo(fixed->widthAnchor()),
                                follower->heightAnchor().equalToConstant(10)});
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
    LayoutConstraint::activate({icon->leadingAnchor().equalTo(box->leadingAnchor(), 5),
                                icon->widthAnchor().equalToConstant(22), icon->heightAnchor().equalToConstant(22),
                                icon->topAnchor().equalTo(box->topAnchor(), 9),
                                name->leadingAnchor().equalTo(icon->trailingAnchor(), 5),
                                name->widthAnchor().greaterOrEqualToConstant(125),
                                info->leadingAnchor().equalTo(name->trailingAnchor(), 5),
                                box->trailingAnchor().equalTo(info->trailingAnchor(), 5),
                                name->topAnchor().equalTo(box->topAnchor(), 2),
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

}  // namespace
