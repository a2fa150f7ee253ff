// Where a presented controller's view goes: sheets, popovers and alerts placed in the window by the
// size class, the safe area, the preferred size and the popover's anchor.
#include <gtest/gtest.h>

#include "platform/ui/transition_internal.h"

using namespace plat::ui;

namespace {

// Insets run top, left, bottom, right, so the phone loses 47 at the top and 34 at the bottom.
const Rect kPhoneFrame{0, 0, 390, 844};
const EdgeInsets kPhoneSafe{47, 0, 34, 0};
const Rect kPadFrame{0, 0, 820, 1180};
const EdgeInsets kPadSafe{24, 0, 20, 0};

// `regularWidth` keeps its default here, and the table below expects the compact layouts for it.
PresentationGeometry phone(PresentationKind kind) {
    PresentationGeometry g;
    g.kind = kind;
    g.window = kPhoneFrame;
    g.safeArea = kPhoneSafe;
    return g;
}

PresentationGeometry pad(PresentationKind kind) {
    PresentationGeometry g;
    g.kind = kind;
    g.window = kPadFrame;
    g.safeArea = kPadSafe;
    g.regularWidth = true;
    return g;
}

// An empty preferred size leads to the 320 by 480 seen in the expected frames.
PresentationGeometry popover(Rect anchor, Size preferred = {}, PopoverArrowDirections permitted = popover_arrow::any) {
    PresentationGeometry g = pad(PresentationKind::popover);
    g.anchor = anchor;
    g.preferred = preferred;
    g.permittedArrows = permitted;
    return g;
}

// Takes the geometry by value, so a table row can adjust one field in place without touching the
// base it started from.
template <class F>
PresentationGeometry with(PresentationGeometry g, F change) {
    change(g);
    return g;
}

}  // namespace

TEST(PresentedFrame, EachKindIsPlacedByWindowTraitsPreferredSizeAndAnchor) {
    using K = PresentationKind;
    namespace arrow = popover_arrow;
    struct Case {
        const char* name;
        PresentationGeometry geometry;
        Rect frame;
        // Rows that are not popovers leave this out and so also check that no arrow direction is
        // reported.
        PopoverArrowDirections arrow = arrow::unknown;
    };
    // Regular page sheets start 20 below the safe area and reach the window's bottom: 24 + 20 =
    // 44, 1180 - 44 = 1136. Popovers centre on the anchor and are then pushed inside: 120 - 160 =
    // -40 becomes 0. With only the left arrow permitted, x would be 740, but 820 - 300 = 520 is
    // the limit, so the popover covers its anchor. Alerts centre on the whole window, not the safe
    // area: 354.5 + 67.5 = 422, half of 844. The action sheet keeps 8 from the sides and the
    // bottom inset: 844 - 34 - 8 = 802 = 652 + 150.
    const Case cases[] = {
        {"full screen covers the window", phone(K::fullScreen), kPhoneFrame},
        {"over full screen covers the window", pad(K::overFullScreen), kPadFrame},
        {"current context takes the presenter's view",
         with(phone(K::currentContext),
              [](auto& g) {
                  g.context = {10, 100, 200, 300};
              }),
         {10, 100, 200, 300}},
        {"compact page sheet: full width below the safe area", phone(K::pageSheet), {0, 57, 390, 787}},
        {"regular page sheet: centred, at most 704 wide", pad(K::pageSheet), {58, 44, 704, 1136}},
        {"regular page sheet in a narrow window takes its width",
         with(pad(K::pageSheet),
              [](auto& g) {
                  // Narrower than 704, so the sheet takes all 600 and x falls to 0, while the top
                  // stays at 44 and the height is 900 - 44 = 856.
                  g.window = {0, 0, 600, 900};
              }),
         {0, 44, 600, 856}},
        {"compact form sheet is a page sheet", phone(K::formSheet), {0, 57, 390, 787}},
        {"regular form sheet without a preferred size: 540 by 620, centred", pad(K::formSheet), {140, 280, 540, 620}},
        {"regular form sheet of its preferred size",
         with(pad(K::formSheet),
              [](auto& g) {
                  // Centred in the window: (820 - 400) / 2 = 210 and (1180 - 300) / 2 = 440.
                  g.preferred = {400, 300};
              }),
         {210, 440, 400, 300}},
        {"a preferred size with one side 0 is none",
         with(pad(K::formSheet),
              [](auto& g) {
                  // The width of 400 is dropped along with the missing height; the two are not
                  // filled in separately.
                  g.preferred = {400, 0};
              }),
         {140, 280, 540, 620}},
        {"popover below its anchor, pushed inside the window",
         popover({100, 100, 40, 40}),
         {0, 140, 320, 480},
         arrow::up},
        {"popover above an anchor with no room below", popover({400, 1000, 40, 40}), {260, 520, 320, 480}, arrow::down},
        {"popover left of its anchor when only the sides are permitted",
         popover({700, 500, 40, 40}, {300, 200}, arrow::left | arrow::right),
         {400, 420, 300, 200},
         arrow::right},
        {"popover on the only permitted side though it lacks room, kept inside the window",
         popover({700, 500, 40, 40}, {300, 200}, arrow::left),
         {520, 420, 300, 200},
         arrow::left},
        {"popover with no permitted side may use any",
         popover({100, 100, 40, 40}, {}, 0),
         {0, 140, 320, 480},
         arrow::up},
        {"alert 270 wide, as high as its content, centred",
         with(phone(K::alert), [](auto& g) { g.contentHeight = [](double w) { return w / 2; }; }),
         {60, 354.5, 270, 135}},
        {"alert without content height", phone(K::alert), {60, 322, 270, 200}},
        {"action sheet across the width above the bottom safe area",
         with(phone(K::actionSheet), [](auto& g) { g.contentHeight = [](double w) { return w - 224; }; }),
         {8, 652, 374, 150}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PresentedFrame placed = presentedFrame(c.geometry);
        // Frames are compared exactly, and the parts are streamed so that a failure shows where
        // the view went.
        EXPECT_EQ(placed.frame, c.frame) << placed.frame.x() << ", " << placed.frame.y() << ", " << placed.frame.width()
                                         << ", " << placed.frame.height();
        EXPECT_EQ(placed.arrow, c.arrow);
    }
}
