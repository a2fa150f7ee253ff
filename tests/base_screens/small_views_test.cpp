// The views with enlarged touch areas: which points hit them (borders included), that a hidden,
// transparent or non-interactive view takes none, a tap beside a button through the host, and the
// progress circle's value-label colour and accessibility.
#include <gtest/gtest.h>

#include "base_screens/small_views.h"
#include "platform/ui/label.h"
#include "platform/ui/view_controller.h"
#include "support/platform/ui/ui_test_support.h"

using plat::ui::Color;
using plat::ui::make;
using plat::ui::Point;

namespace {

// The origin is away from zero on purpose: a hit test that confused the parent's coordinates with
// the view's own would miss the points below.
const plat::ui::Rect kFrame{100, 100, 40, 30};

struct Probe {
    const char* what;
    Point point;  // in the view's own coordinates (bounds 40 x 30)
    bool hits;
};

// A hit must return the view itself, so a subview answering in its place fails. A miss must return
// nothing at all, not merely some other view.
void expectHits(plat::ui::View& view, const std::vector<Probe>& probes) {
    for (const auto& p : probes) {
        SCOPED_TRACE(p.what);
        auto hit = view.hitTest(p.point);
        EXPECT_EQ(hit.get() == &view, p.hits);
        if (!p.hits) {
            EXPECT_FALSE(hit);
        }
    }
}

// In all the tables the left and top borders belong to the area while the right and bottom ones do
// not, as with a half-open rectangle. Points 0.1 to either side of a border pin down where it
// lies.
TEST(EnlargedHitAreas, EachViewReachesAsFarAsItsTableSays) {
    // The 40 x 30 bounds grow by 5 on the left, 35 on the right and 10 above and below, so x runs
    // from -5 up to but not including 75, and y from -10 up to 40.
    auto circle = make<KITCircularProgressView>(kFrame);
    expectHits(*circle, {
                            {"30 right", {70, 15}, true},
                            {"just inside the right reach", {74.9, 15}, true},
                            {"on the right border", {75, 15}, false},
                            {"on the left border", {-5, 15}, true},
                            {"10 left", {-10, 15}, false},
                            {"on the top border", {20, -10}, true},
                            {"above the top border", {20, -10.1}, false},
                            {"on the bottom border", {20, 40}, false},
                            {"just above the bottom border", {20, 39.9}, true},
                        });

    // Here the larger reach is on the left: 25 there and 10 on the other sides, so x runs from -25
    // up to but not including 50.
    auto button = make<KITIncreasedHitTestButton>();
    button->setFrame(kFrame);
    expectHits(*button, {
                            {"20 left", {-20, 15}, true},
                            {"on the left border", {-25, 15}, true},
                            {"beyond the left border", {-25.1, 15}, false},
                            {"20 right", {60, 15}, false},
                            {"on the right border", {50, 15}, false},
                            {"just inside the right reach", {49.9, 15}, true},
                            {"exactly 10 above", {20, -10}, true},
                            {"on the bottom border", {20, 40}, false},
                            {"the centre", {20, 15}, true},
                        });

    auto configurable = make<IncreasedHitButton>();
    configurable->setFrame(kFrame);
    EXPECT_EQ(configurable->expandEdges, (plat::ui::EdgeInsets{10, 10, 10, 10}));
    expectHits(*configurable, {
                                  {"10 left", {-10, 15}, true},
                                  {"beyond 10 left", {-10.1, 15}, false},
                                  {"on the right border", {50, 15}, false},
                                  {"just inside the right reach", {49.9, 15}, true},
                                  {"on the top border", {20, -10}, true},
                                  {"on the bottom border", {20, 40}, false},
                              });
    // The insets are in the order top, left, bottom, right. Four different values show up swapped
    // edges: left ends at -2, top at -1, right at 40 + 4 = 44 and bottom at 30 + 3 = 33.
    configurable->expandEdges = {1, 2, 3, 4};
    expectHits(*configurable, {
                                  {"on the left border", {-2, 15}, true},
                                  {"beyond the left border", {-2.1, 15}, false},
                                  {"on the top border", {20, -1}, true},
                                  {"inside right and bottom", {43.9, 32.9}, true},
                                  {"on the right border", {44, 15}, false},
                                  {"on the bottom border", {20, 33}, false},
                              });
    // With zero insets the area is exactly the bounds, still without the right and bottom edges.
    configurable->expandEdges = {};
    expectHits(*configurable, {
                                  {"the origin", {0, 0}, true},
                                  {"left of the bounds", {-0.1, 0}, false},
                                  {"the bounds' right edge", {40, 15}, false},
                                  {"the far corner inside", {39.9, 29.9}, true},
                              });
}

TEST(EnlargedHitAreas, HiddenTransparentAndNonInteractiveViewsTakeNoTouch) {
    std::vector<std::shared_ptr<plat::ui::View>> views = {
        make<KITCircularProgressView>(kFrame), make<KITIncreasedHitTestButton>(), make<IncreasedHitButton>()};
    struct State {
        const char* what;
        std::function<void(plat::ui::View&)> apply;
    };
    // An alpha of 0.01 is listed beside 0 because such a faint view already counts as transparent
    // for touches.
    const std::vector<State> states = {
        {"hidden", [](plat::ui::View& v) { v.setHidden(true); }},
        {"alpha 0", [](plat::ui::View& v) { v.setAlpha(0); }},
        {"alpha 0.01", [](plat::ui::View& v) { v.setAlpha(0.01); }},
        {"interaction off", [](plat::ui::View& v) { v.setUserInteractionEnabled(false); }},
    };
    for (auto& view : views) {
        for (const auto& state : states) {
            SCOPED_TRACE(std::string(view->className()) + " " + state.what);
            // Every property a state may have changed is put back first, so each state is tested
            // alone on the same view.
            view->setFrame(kFrame);
            view->setHidden(false);
            view->setAlpha(1);
            view->setUserInteractionEnabled(true);
            // This proves that the point hits before the state is applied. Without it the misses
            // below could have another cause.
            ASSERT_EQ(view->hitTest({20, 15}), view);
            state.apply(*view);
            EXPECT_FALSE(view->hitTest({20, 15}));
            // x = -4 is outside the bounds but within the left reach of all three views (5, 25 and
            // 10), so the enlarged area must respect the state as well.
            EXPECT_FALSE(view->hitTest({-4, 15}));
        }
    }
}

class SmallViewsOnScreen : public uitest::UiTest {};

TEST_F(SmallViewsOnScreen, ATapBesideTheButtonReachesIt) {
    auto screen = make<plat::ui::ViewController>();
    show(screen);
    auto button = make<KITIncreasedHitTestButton>();
    button->setFrame(kFrame);
    int taps = 0;
    button->addAction([&taps](plat::ui::Control&) { ++taps; }, plat::ui::control_event::touchUpInside);
    screen->view()->addSubview(button);
    host.settle();

    // The tap goes through the host, so the button's origin is first converted out of its own
    // coordinates. The offsets below are then the same ones as in the hit tables.
    const Point origin = button->convertPointTo({0, 0}, nullptr);
    // 20 to the left lies within the button's left reach of 25, although it is outside the visible
    // frame.
    EXPECT_TRUE(host.tapAt({origin.x - 20, origin.y + 15}));
    EXPECT_EQ(taps, 1);
    // 60 is past the right limit of 50, so the count must stay at 1.
    host.tapAt({origin.x + 60, origin.y + 15});
    EXPECT_EQ(taps, 1);
    button->setHidden(true);
    // The same point that worked before, now with the button hidden.
    host.tapAt({origin.x - 20, origin.y + 15});
    EXPECT_EQ(taps, 1);
}

TEST(CircularProgress, TheValueLabelKeepsItsColourAcrossTintChangesAndTheCircleIsSilent) {
    auto circle = make<KITCircularProgressView>(kFrame);
    EXPECT_TRUE(circle->isAccessibilityDisabled());
    EXPECT_FALSE(circle->isAccessibilityElement());
    EXPECT_FALSE(circle->defaultValueLabelTextColor);

    // Without a colour of its own the component's tint handling decides.
    circle->setTintColor(Color::green());
    EXPECT_EQ(circle->valueLabel()->textColor(), Color::green());

    // The setter also remembers the colour in defaultValueLabelTextColor, and that remembered
    // value is what keeps the label orange through the next tint change.
    circle->setValueLabelTextColor(Color::orange());
    EXPECT_EQ(circle->valueLabel()->textColor(), Color::orange());
    circle->setTintColor(Color::red());
    EXPECT_EQ(circle->valueLabel()->textColor(), Color::orange());
    EXPECT_EQ(circle->layer().borderColor, Color::red()) << "the ring still takes the tint";
    EXPECT_EQ(circle->defaultValueLabelTextColor, Color::orange());
}

}  // namespace
