// A button's content, title and image insets and its content alignment: the content insets count in the
// fitted and intrinsic sizes, the title and image insets only move their part, and the alignment
// decides where the content sits in a wider button.
#include <gtest/gtest.h>

#include "platform/ui/controls.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "support/platform/ui/ui_test_support.h"

using namespace plat::ui;

namespace {

// A toolbar filter button: its intrinsic size also makes room for its title insets.
class FilterButton : public Button {
public:
    FilterButton() : Button(ButtonType::system) {}
    Size intrinsicContentSize() const override {
        Size s = Button::intrinsicContentSize();
        EdgeInsets t = titleEdgeInsets();
        return {s.width + t.left + t.right, s.height + t.top + t.bottom};
    }
};

std::shared_ptr<FilterButton> filterButton(const std::string& title) {
    auto b = make<FilterButton>();
    b->setImage(Image::blank({24, 24}));
    b->setImageEdgeInsets({0, -8, 0, 0});
    b->setContentEdgeInsets({0, 8, 0, 0});
    b->titleLabel()->setFont(Font::systemFont(17));
    b->setContentHorizontalAlignment(ContentHorizontalAlignment::leading);
    b->setTitle(title);
    return b;
}

}  // namespace

TEST(ButtonInsets, TheFilterButtonIsItsFittedWidthPlus38) {
    for (std::string title : {"All", "Packed items: 12", ""}) {
        SCOPED_TRACE(title);
        auto b = filterButton(title);
        double titleWidth = b->titleLabel()->sizeThatFits({}).width;
        Size fitted = b->sizeThatFits({});
        // Image and title side by side, plus the content's leading inset; the image inset moves only.
        EXPECT_DOUBLE_EQ(fitted.width, (title.empty() ? 0 : titleWidth) + 24 + 8);
        b->sizeToFit();
        Rect f = b->frame();
        b->setFrame({f.origin, {f.width() + 38, f.height()}});
        EXPECT_DOUBLE_EQ(b->frame().width(), fitted.width + 38);
        b->layoutIfNeeded();
        // Leading: the image starts at the content inset moved back by its own inset, the title after it.
        EXPECT_DOUBLE_EQ(b->imageView()->frame().x(), 0);
        EXPECT_DOUBLE_EQ(b->titleLabel()->frame().x(), 8 + 24);
        EXPECT_DOUBLE_EQ(b->imageView()->frame().midY(), b->bounds().midY());
    }
}

TEST(ButtonInsets, ContentInsetsCountInTheSizesAndTitleInsetsOnlyWhereTheSubclassSaysSo) {
    auto b = filterButton("Filter");
    Size base = b->sizeThatFits({});
    Size intrinsic = b->intrinsicContentSize();
    EXPECT_EQ(intrinsic, base);
    struct Case {
        const char* name;
        EdgeInsets content, title;
        Size fitGrowth, intrinsicGrowth;
    };
    const Case cases[] = {
        {"wider content insets", {0, 20, 0, 6}, {}, {18, 0}, {18, 0}},
        {"taller content insets", {5, 8, 7, 0}, {}, {0, 12}, {0, 12}},
        {"title insets", {0, 8, 0, 0}, {2, 10, 3, 4}, {0, 0}, {14, 5}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        b->setContentEdgeInsets(c.content);
        b->setTitleEdgeInsets(c.title);
        Size fit = b->sizeThatFits({});
        Size in = b->intrinsicContentSize();
        EXPECT_DOUBLE_EQ(fit.width - base.width, c.fitGrowth.width);
        EXPECT_DOUBLE_EQ(fit.height - base.height, c.fitGrowth.height);
        EXPECT_DOUBLE_EQ(in.width - base.width, c.intrinsicGrowth.width);
        EXPECT_DOUBLE_EQ(in.height - base.height, c.intrinsicGrowth.height);
    }
}

TEST(ButtonInsets, TheContentAlignmentPlacesImageAndTitleInAWiderButton) {
    const double W = 240, H = 44;
    struct Case {
        const char* name;
        ContentHorizontalAlignment alignment;
        EdgeInsets content, image, title;
        // Expected x of the image and of the title, given the title's width.
        std::function<double(double)> imageX, titleX;
    };
    const Case cases[] = {
        {"leading",
         ContentHorizontalAlignment::leading,
         {0, 8, 0, 0},
         {0, -8, 0, 0},
         {},
         [](double) { return 0.0; },
         [](double) { return 32.0; }},
        {"left with a title inset",
         ContentHorizontalAlignment::left,
         {},
         {},
         {0, 5, 0, 0},
         [](double) { return 0.0; },
         [](double) { return 29.0; }},
        {"trailing",
         ContentHorizontalAlignment::trailing,
         {0, 0, 0, 10},
         {},
         {},
         [=](double tw) { return W - 10 - tw - 24; },
         [=](double tw) { return W - 10 - tw; }},
        {"centre",
         ContentHorizontalAlignment::center,
         {},
         {},
         {},
         [=](double tw) { return (W - 24 - tw) / 2; },
         [=](double tw) { return (W - 24 - tw) / 2 + 24; }},
        {"centre, title moved by half its inset",
         ContentHorizontalAlignment::center,
         {},
         {},
         {0, 6, 0, 0},
         [=](double tw) { return (W - 24 - tw) / 2; },
         [=](double tw) { return (W - 24 - tw) / 2 + 24 + 3; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto b = make<Button>(ButtonType::system);
        b->setImage(Image::blank({24, 24}));
        b->setTitle("Packed");
        b->setFrame({0, 0, W, H});
        b->setContentHorizontalAlignment(c.alignment);
        b->setContentEdgeInsets(c.content);
        b->setImageEdgeInsets(c.image);
        b->setTitleEdgeInsets(c.title);
        b->layoutIfNeeded();
        double tw = b->titleLabel()->frame().width();
        EXPECT_DOUBLE_EQ(b->imageView()->frame().x(), c.imageX(tw));
        EXPECT_DOUBLE_EQ(b->titleLabel()->frame().x(), c.titleX(tw));
        EXPECT_EQ(b->imageRectForCurrentBounds(), b->imageView()->frame());
        EXPECT_EQ(b->titleRectForCurrentBounds(), b->titleLabel()->frame());
    }
}
