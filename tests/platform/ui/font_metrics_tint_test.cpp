// Fonts scaled by a text style's metrics follow the user's text size like that style, without scaling
// twice; the tint adjustment mode is inherited, dims the tint and tells the views it reaches.
#include <gtest/gtest.h>

#include "platform/ui/font.h"
#include "platform/ui/label.h"
#include "support/platform/ui/ui_test_support.h"

using namespace plat::ui;
using namespace uitest;

TEST(FontMetrics, AScaledFontGrowsLikeItsTextStyleAndKeepsItsWeight) {
    const ContentSizeCategory categories[] = {ContentSizeCategory::extraSmall, ContentSizeCategory::large,
                                              ContentSizeCategory::extraExtraExtraLarge,
                                              ContentSizeCategory::accessibilityExtraExtraExtraLarge};
    const TextStyle styles[] = {TextStyle::subheadline, TextStyle::body, TextStyle::caption1};
    for (auto style : styles) {
        for (auto category : categories) {
            SCOPED_TRACE(std::to_string(int(style)) + "/" + std::to_string(int(category)));
            FontMetrics metrics(style);
            // Starting from the style's own base size is what makes the result comparable with the
            // preferred font. The weight is set apart to show that only the size is scaled.
            Font f = metrics.scaledFont(Font::systemFont(Font::baseSize(style), FontWeight::semibold), category);
            EXPECT_DOUBLE_EQ(f.pointSize(), Font::preferredFont(style, category).pointSize());
            EXPECT_EQ(f.weight(), FontWeight::semibold);
            EXPECT_EQ(f.scalingTextStyle(), style);
            // Scaling a scaled font again starts from its default size.
            EXPECT_DOUBLE_EQ(metrics.scaledFont(f, category).pointSize(), f.pointSize());
            // A bare number is multiplied by the factor with no rounding to whole points.
            EXPECT_DOUBLE_EQ(metrics.scaledValue(10, category), 10 * metrics.scaleFactor(category));
        }
    }
    FontMetrics sub(TextStyle::subheadline);
    // The 20 is an upper limit: at this category 15 points would grow beyond it, so the result
    // stops exactly there.
    Font capped = sub.scaledFont(Font::systemFont(15), 20, ContentSizeCategory::accessibilityExtraExtraExtraLarge);
    EXPECT_DOUBLE_EQ(capped.pointSize(), 20);
    // A size set by hand stops following.
    EXPECT_FALSE(capped.withSize(12).scalingTextStyle().has_value());
}

TEST(FontMetrics, ALabelWithAScaledFontFollowsTheTextSize) {
    Stage stage;
    auto root = stage.screen("root");
    stage.show(root);
    auto label = make<Label>();
    // The label follows the text size only with this switched on; the font must also carry its
    // text style, which `scaledFont` gives it.
    label->setAdjustsFontForContentSizeCategory(true);
    label->setFont(FontMetrics(TextStyle::subheadline).scaledFont(Font::systemFont(15, FontWeight::semibold)));
    root->view()->addSubview(label);
    EXPECT_DOUBLE_EQ(label->font().pointSize(), 15);
    // The size goes up, then down, then back to large. Were each change applied to the current
    // size instead of the original 15, the steps would pile up and the last comparison would fail.
    for (auto category :
         {ContentSizeCategory::extraExtraExtraLarge, ContentSizeCategory::small, ContentSizeCategory::large}) {
        stage.host.setContentSizeCategory(category);
        EXPECT_DOUBLE_EQ(label->font().pointSize(), Font::preferredFont(TextStyle::subheadline, category).pointSize());
        EXPECT_EQ(label->font().weight(), FontWeight::semibold);
    }
}

namespace {
class TintWatcher : public View {
public:
    explicit TintWatcher(std::string name, std::shared_ptr<Log> log) : name_(std::move(name)), log_(std::move(log)) {}
    // Logs the mode in effect, not the view's own setting, so a view left on automatic shows what
    // it inherits.
    void tintColorDidChange() override { log_->add(name_ + " " + std::to_string(int(tintAdjustmentMode()))); }

private:
    std::string name_;
    std::shared_ptr<Log> log_;
};
}  // namespace

TEST(TintAdjustment, TheModeIsInheritedDimsTheTintAndTellsTheViewsItReaches) {
    auto log = std::make_shared<Log>();
    auto top = make<TintWatcher>("top", log);
    auto child = make<TintWatcher>("child", log);
    auto own = make<TintWatcher>("own", log);
    auto grandchild = make<TintWatcher>("grandchild", log);
    top->addSubview(child);
    top->addSubview(own);
    own->addSubview(grandchild);
    top->setTintColor(Color::red());
    // A mode of its own shields `own`, and `grandchild` below it, from what is later set on `top`.
    own->setTintAdjustmentMode(TintAdjustmentMode::normal);
    // Empties the log of whatever the setup caused, so that the next `take` holds only the effects
    // of the change under test.
    log->take();

    EXPECT_EQ(child->tintAdjustmentMode(), TintAdjustmentMode::normal);  // automatic at the top reads normal
    EXPECT_EQ(child->ownTintAdjustmentMode(), TintAdjustmentMode::automatic);
    top->setTintAdjustmentMode(TintAdjustmentMode::dimmed);
    // The mode is logged as a number: automatic 0, normal 1, dimmed 2.
    EXPECT_EQ(log->take(), (Lines{"top 2", "child 2"}));
    // Dimming replaces the inherited red with grey for as long as the mode lasts; the red itself
    // stays set on `top` and returns at the end.
    EXPECT_EQ(child->tintColor(), Color::systemGray());
    EXPECT_EQ(grandchild->tintColor(), Color::red());  // below a view that keeps its own mode
    top->setTintAdjustmentMode(TintAdjustmentMode::dimmed);
    EXPECT_TRUE(log->take().empty());  // no change, no call

    // Giving up its own mode exposes `own` to the dimmed `top`, so its mode in effect goes from 1
    // to 2. The parent is told before its child.
    own->setTintAdjustmentMode(TintAdjustmentMode::automatic);
    EXPECT_EQ(log->take(), (Lines{"own 2", "grandchild 2"}));
    top->setTintAdjustmentMode(TintAdjustmentMode::automatic);
    EXPECT_EQ(grandchild->tintColor(), Color::red());
    // Now all four views inherit again and go from dimmed to normal, which makes one line each;
    // only the number is checked, not the order.
    EXPECT_EQ(log->take().size(), 4u);
}
