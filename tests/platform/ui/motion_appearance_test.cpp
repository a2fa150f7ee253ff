/*
 * Checks motion effects, appearance defaults and the order of subviews on bare objects, without a
 * window or a running transition. An effect turns a tilt into offsets keyed by property path, and
 * a group adds up what its members give for the same key. The appearance defaults are shared by
 * the whole process and read by views made later, so the test that changes them resets the
 * application before and after.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/ui/appearance.h"
#include "platform/ui/application.h"
#include "platform/ui/motion_effect.h"
#include "platform/ui/switch.h"
#include "platform/ui/table_view.h"
#include "platform/ui/table_view_cell.h"
#include "platform/ui/view.h"

namespace {

using plat::ui::Color;

// ---- motion effects ----

TEST(MotionEffects, InterpolateAlongTheirAxisAndAddUpInAGroup) {
    using plat::ui::InterpolatingMotionEffect;
    using Type = plat::ui::InterpolatingMotionEffectType;
    auto x = std::make_shared<InterpolatingMotionEffect>("center.x", Type::tiltAlongHorizontalAxis);
    x->setMinimumRelativeValue(-10);
    x->setMaximumRelativeValue(20);
    struct Case {
        double tilt, expected;
    };
    // The range -10 to 20 has its middle, 5, at tilt 0, and half a tilt adds half of 15, which
    // gives 12.5. Tilts beyond -1 and 1 are clamped, so 3 gives the same as 1.
    for (auto c : {Case{-1, -10}, Case{0, 5}, Case{1, 20}, Case{0.5, 12.5}, Case{3, 20}, Case{-7, -10}})
        EXPECT_EQ(x->keyPathsAndRelativeValues({c.tilt, 0}).at("center.x"), c.expected) << c.tilt;
    EXPECT_EQ(x->keyPathsAndRelativeValues({0, 1}).at("center.x"), 5) << "the other axis does not move it";

    auto alsoX = std::make_shared<InterpolatingMotionEffect>("center.x", Type::tiltAlongVerticalAxis);
    alsoX->setMinimumRelativeValue(0);
    alsoX->setMaximumRelativeValue(2);
    auto group = std::make_shared<plat::ui::MotionEffectGroup>();
    group->setMotionEffects({x, nullptr, alsoX});
    EXPECT_EQ(group->motionEffects().size(), 2u);
    // Both effects drive the same key at full tilt: 20 from the horizontal one plus 2 from the
    // vertical one. The null entry was left out of the group.
    EXPECT_EQ(group->keyPathsAndRelativeValues({1, 1}).at("center.x"), 22);

    auto view = plat::ui::make<plat::ui::View>();
    view->addMotionEffect(group);
    view->addMotionEffect(nullptr);
    ASSERT_EQ(view->motionEffects().size(), 1u);
    view->removeMotionEffect(group);
    EXPECT_TRUE(view->motionEffects().empty());
}

// ---- appearance defaults ----

TEST(AppearanceDefaults, ApplyToViewsMadeAfterwardsUntilTheApplicationIsReset) {
    plat::ui::Application::shared().reset();
    auto& defaults = plat::ui::appearance::current();
    defaults.switchOnTintColor = Color::red();
    defaults.tableViewSeparatorInset = plat::ui::EdgeInsets{};
    defaults.tableViewCellSeparatorInset = plat::ui::EdgeInsets{1, 2, 3, 4};

    auto toggle = plat::ui::make<plat::ui::Switch>();
    EXPECT_EQ(toggle->onTintColor(), Color::red());
    toggle->setOnTintColor(Color::green());
    EXPECT_EQ(toggle->onTintColor(), Color::green()) << "a value set on the view wins";
    EXPECT_EQ(plat::ui::make<plat::ui::TableView>()->separatorInset(), plat::ui::EdgeInsets{});
    EXPECT_EQ(plat::ui::make<plat::ui::TableViewCell>()->separatorInset(), (plat::ui::EdgeInsets{1, 2, 3, 4}));

    // Without this reset the red tint and the insets would carry over into tests that run later.
    plat::ui::Application::shared().reset();
    EXPECT_EQ(plat::ui::make<plat::ui::Switch>()->onTintColor(), std::nullopt);
    EXPECT_EQ(plat::ui::make<plat::ui::TableView>()->separatorInset(), (plat::ui::EdgeInsets{0, 16, 0, 0}));
}

// ---- reordering subviews ----

TEST(SubviewOrder, AViewPassedStraightFromTheSubviewListMovesItself) {
    auto parent = plat::ui::make<plat::ui::View>();
    auto a = plat::ui::make<plat::ui::View>(), b = plat::ui::make<plat::ui::View>(),
         c = plat::ui::make<plat::ui::View>();
    for (const auto& v : {a, b, c}) parent->addSubview(v);
    // The argument is an element of the very list that the call reorders. If the list is handed
    // out by reference, erasing that element first would change what the argument refers to, so
    // the parent has to hold on to the view before it moves it.
    parent->sendSubviewToBack(parent->subviews()[2]);
    EXPECT_EQ(parent->subviews(), (std::vector<std::shared_ptr<plat::ui::View>>{c, a, b}));
    parent->bringSubviewToFront(parent->subviews()[0]);
    EXPECT_EQ(parent->subviews(), (std::vector<std::shared_ptr<plat::ui::View>>{a, b, c}));
}

}  // namespace
