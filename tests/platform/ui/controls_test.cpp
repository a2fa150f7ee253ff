// Controls and target-action, bar items reached through the host, navigation bars, images, URLs.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/runtime/bundle.h"
#include "platform/ui/action.h"
#include "platform/ui/bars.h"
#include "platform/ui/controls.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/url.h"
#include "support/platform/ui/ui_test_support.h"

using namespace plat::ui;
using namespace uitest;

namespace {
// The method takes a `Control&` because that is the signature `addTarget` is given here. The plain
// count lets a test tell a call run twice from one run once.
struct Target {
    int toggles = 0;
    void toggle(Control&) { ++toggles; }
};
}  // namespace

TEST(Control, TargetActionsRunForTheirEventsWhileTheTargetLives) {
    auto control = make<Control>(Rect{0, 0, 44, 44});
    auto target = std::make_shared<Target>();
    Lines log;
    control->addTarget(target, "toggle", &Target::toggle, control_event::touchUpInside);
    control->addAction([&](Control&) { log.push_back("down"); }, control_event::touchDown);
    control->addAction([&](Control&) { log.push_back("value"); }, control_event::valueChanged);

    // The point {1, 1} lies inside the 44 by 44 frame. One tap sends touchDown and touchUpInside
    // but not valueChanged, so the log holds "down" alone.
    EXPECT_TRUE(control->handleTap({1, 1}));
    EXPECT_EQ(target->toggles, 1);
    EXPECT_EQ(log, Lines{"down"});
    // Actions are looked up by event and raw target pointer and come back under the name given at
    // registration. The same name is what `removeTarget` matches on further down.
    EXPECT_EQ(control->actionNames(control_event::touchUpInside, target.get()), Lines{"toggle"});

    // Adding the same target and action again does not run it twice.
    control->addTarget(target, "toggle", &Target::toggle, control_event::touchUpInside);
    // `sendActions` runs the actions for the event without a touch. The count goes from 1 to 2; a
    // second registration of the same pair would have made it 3.
    control->sendActions(control_event::touchUpInside);
    EXPECT_EQ(target->toggles, 2);

    // Removal by target and name, for one event.
    control->removeTarget(target.get(), "toggle", control_event::touchUpInside);
    control->sendActions(control_event::touchUpInside);
    EXPECT_EQ(target->toggles, 2);
    EXPECT_FALSE(control->hasActions(control_event::touchUpInside));

    // A target that is gone is not called.
    control->addTarget(target, "toggle", &Target::toggle, control_event::touchUpInside);
    // This drops the only strong reference. The control must hold its target weakly, since
    // `hasActions` then stops reporting the entry although nobody removed it.
    target.reset();
    control->sendActions(control_event::touchUpInside);
    EXPECT_FALSE(control->hasActions(control_event::touchUpInside));

    // A disabled control refuses the whole tap: the touchDown action does not run either, which is
    // why the log still has its single "down" from the first tap.
    control->setEnabled(false);
    EXPECT_FALSE(control->handleTap({1, 1}));
    EXPECT_EQ(log, Lines{"down"});
    EXPECT_EQ(control->state(), control_state::disabled);
}

TEST(Button, TitlesAndColoursFallBackToTheNormalState) {
    auto b = make<Button>(ButtonType::system);
    b->setTitle("Skip");
    b->setTitle("Skipping", control_state::highlighted);
    b->setTitleColor(Color::red(), control_state::disabled);
    // Three views of the same fallback: the current title, the label that shows it, and a query
    // for the selected state, which has no title of its own.
    EXPECT_EQ(b->currentTitle(), "Skip");
    EXPECT_EQ(b->titleLabel()->text(), "Skip");
    EXPECT_EQ(b->title(control_state::selected), "Skip");
    b->setHighlighted(true);
    EXPECT_EQ(b->currentTitle(), "Skipping");
    b->setHighlighted(false);
    // No normal colour was set, so there is nothing to fall back to and a system button uses its
    // tint. A custom button ends at white instead, as checked below.
    EXPECT_EQ(b->currentTitleColor(), b->tintColor());
    b->setEnabled(false);
    EXPECT_EQ(b->currentTitleColor(), Color::red());
    // Each property falls back separately: disabled has its own colour, red, but no title, so the
    // text still comes from the normal state.
    EXPECT_EQ(b->visibleText(), "Skip");
    EXPECT_EQ(make<Button>(ButtonType::custom)->currentTitleColor(), Color::whiteColor());
    // The button is still disabled here. Clearing the normal title leaves that state without a
    // fallback, and the result is an empty string; the highlighted title is not borrowed.
    b->setTitle(std::nullopt);
    EXPECT_EQ(b->currentTitle(), "");
}

namespace {
// Puts a root screen inside a navigation controller that is on show, so that the host can find
// items in its bars. Tests change the items of `root` afterwards and expect the bars to follow.
class BarScreen : public UiTest {
protected:
    void SetUp() override {
        root = screen("Root");
        nav = make<Nav>(root);
        show(nav);
    }
    std::shared_ptr<Screen> root;
    std::shared_ptr<Nav> nav;
};
}  // namespace

TEST_F(BarScreen, BarItemsAreTappedByIdentifierTitleOrLabel) {
    // The handlers append to this list by reference, so the final comparison checks both which
    // items ran and in what order.
    Lines taps;
    auto menu =
        BarButtonItem::withTitle("Menu", BarButtonItemStyle::plain, [&](BarButtonItem&) { taps.push_back("menu"); });
    menu->setAccessibilityIdentifier("menu");
    auto add = BarButtonItem::withSystemItem(BarButtonSystemItem::add, [&](BarButtonItem&) { taps.push_back("add"); });
    auto done =
        BarButtonItem::withSystemItem(BarButtonSystemItem::done, [&](BarButtonItem&) { taps.push_back("done"); });
    root->navigationItem()->setLeftBarButtonItem(menu);
    root->navigationItem()->setRightBarButtonItem(done);
    root->setToolbarItems({BarButtonItem::flexibleSpace(), add});

    // The lower-case "menu" can only match the identifier, because the title is "Menu". "Done" was
    // never set as text here; it comes with the system item.
    EXPECT_TRUE(host.tapBarItem("menu"));
    EXPECT_TRUE(host.tapBarItem("Done"));
    EXPECT_FALSE(host.tapBarItem("Add"));  // the toolbar is hidden
    // Items of a hidden toolbar cannot be reached, so it has to be shown first. The refused tap
    // before this added nothing to `taps`, hence three entries and not four.
    nav->setToolbarHidden(false);
    EXPECT_TRUE(host.tapBarItem("Add"));
    EXPECT_EQ(taps, (Lines{"menu", "done", "add"}));

    // A disabled item gives the same false as a name that matches nothing, so the result alone
    // does not tell the two apart.
    add->setEnabled(false);
    EXPECT_FALSE(host.tapBarItem("Add"));
    EXPECT_FALSE(host.tapBarItem("Nothing"));
    // With no text to display, "Add" was found through the accessibility label. That label need
    // not follow the enumerator's name: trash answers to "Delete".
    EXPECT_EQ(add->displayTitle(), "");
    EXPECT_EQ(add->accessibilityLabel(), "Add");
    EXPECT_EQ(BarButtonItem::withSystemItem(BarButtonSystemItem::trash)->accessibilityLabel(), "Delete");
}

namespace {
struct Owner {
    int taps = 0;
    void onItem(BarButtonItem&) { ++taps; }
};
}  // namespace

TEST(BarButtonItem, ActionsBoundWeaklyStopWithTheirTarget) {
    auto owner = std::make_shared<Owner>();
    // `weakly` binds the object and its member function into a handler without owning the object,
    // so the item may outlive its owner.
    auto item = BarButtonItem::withTitle("Close", BarButtonItemStyle::plain, weakly(owner, &Owner::onItem));
    EXPECT_TRUE(item->trigger());
    EXPECT_EQ(owner->taps, 1);
    // The weak pointer only observes. Once `owner` is reset it can be expired only if the item's
    // handler holds no strong reference.
    std::weak_ptr<Owner> gone = owner;
    owner.reset();
    EXPECT_TRUE(gone.expired());   // the item does not keep its target alive
    EXPECT_TRUE(item->trigger());  // runs, and does nothing
    // The result tells whether there was an action to run, not whether it had an effect: an item
    // whose target is gone still gives true, a spacer without an action gives false.
    EXPECT_FALSE(BarButtonItem::flexibleSpace()->trigger());
}

TEST_F(BarScreen, ToolbarShowsTheTopScreensItems) {
    auto itemA = BarButtonItem::withTitle("A");
    auto itemB = BarButtonItem::withTitle("B");
    root->setToolbarItems({itemA});
    // The toolbar takes the top screen's items even while it is hidden, so they are already in
    // place when it is shown.
    EXPECT_EQ(nav->toolbar()->items(), BarButtonItems{itemA});
    EXPECT_TRUE(nav->isToolbarHidden());
    auto next = screen("Next");
    next->setToolbarItems({itemB});
    nav->pushViewController(next, false);
    // The toolbar is read only after the host has settled, both after the push and after the pop,
    // so that work they leave pending is done.
    host.settle();
    EXPECT_EQ(nav->toolbar()->items(), BarButtonItems{itemB});
    nav->popViewController(false);
    host.settle();
    EXPECT_EQ(nav->toolbar()->items(), BarButtonItems{itemA});
}

TEST_F(BarScreen, BackButtonPopsUnlessHiddenOrReplaced) {
    auto next = screen("Next");
    nav->pushViewController(next, false);
    host.settle();
    // The bar follows the controller stack: the pushed screen supplies the top item, and the one
    // below it supplies the back item.
    EXPECT_EQ(nav->navigationBar()->topItem(), next->navigationItem());
    EXPECT_EQ(nav->navigationBar()->backItem(), root->navigationItem());

    next->navigationItem()->setLeftBarButtonItem(BarButtonItem::withTitle("Close"));
    EXPECT_FALSE(host.tapBack());
    // Two conditions are told apart here. Supplementing lets the back button stand beside the left
    // item, but hiding it still wins; the back tap works only once the hiding is undone.
    next->navigationItem()->setLeftItemsSupplementBackButton(true);
    next->navigationItem()->setHidesBackButton(true);
    EXPECT_FALSE(host.tapBack());
    next->navigationItem()->setHidesBackButton(false);
    EXPECT_TRUE(host.tapBack());
    // The host's time is moved on before the stack is read, so that the pop can finish.
    host.advance(1);
    EXPECT_EQ(nav->topViewController(), root);
    EXPECT_FALSE(host.tapBack());  // nothing below the root
}

TEST_F(BarScreen, CustomViewsOfBarItemsAreTappable) {
    int taps = 0;
    auto button = make<Button>();
    button->setFrame({0, 0, 44, 30});
    button->addAction([&](Control&) { ++taps; }, control_event::touchUpInside);
    auto item = BarButtonItem::withCustomView(button);
    item->setAccessibilityIdentifier("custom");
    root->navigationItem()->setRightBarButtonItem(item);
    // Setting the item places its custom view in the navigation bar at once, with no settling in
    // between.
    EXPECT_EQ(button->superview(), nav->navigationBar());
    // The tap is addressed to the item by its identifier, but what runs is the touchUpInside
    // action of the button inside it.
    EXPECT_TRUE(host.tapBarItem("custom"));
    EXPECT_EQ(taps, 1);
}

TEST_F(BarScreen, OrientationsComeFromTheRoot) {
    class PortraitOnly : public ViewController {
    public:
        InterfaceOrientationMask supportedInterfaceOrientations() const override { return orientation::portrait; }
    };
    auto portraitNav = make<Nav>(make<PortraitOnly>());
    // A plain controller goes on top so that the root and the top screen differ; portrait can then
    // only have come from the root.
    portraitNav->pushViewController(make<ViewController>(), false);
    EXPECT_EQ(portraitNav->supportedInterfaceOrientations(), orientation::portrait);
    // With no controllers there is no root to ask, and the navigation controller answers with a
    // default of its own.
    EXPECT_EQ(make<Nav>()->supportedInterfaceOrientations(), orientation::allButUpsideDown);
    EXPECT_EQ(host.app().supportedInterfaceOrientations(), orientation::allButUpsideDown);
}

TEST(BarAppearance, ConfiguringResetsBackgroundAndShadowButKeepsTitleAttributes) {
    BarAppearance a;
    EXPECT_EQ(a.background, BarBackground::defaultBackground);
    // Both colours are set before configuring: white must survive each call below, while red must
    // be replaced by the first one.
    a.titleTextAttributes.foregroundColor = Color::whiteColor();
    a.backgroundColor = Color::red();
    a.configureWithTransparentBackground();
    EXPECT_EQ(a.background, BarBackground::transparent);
    EXPECT_EQ(a.shadowColor, Color::clear());
    EXPECT_EQ(a.backgroundColor, Color::clear());
    EXPECT_EQ(a.titleTextAttributes.foregroundColor, Color::whiteColor());
    a.configureWithOpaqueBackground();
    EXPECT_EQ(a.background, BarBackground::opaque);
    EXPECT_EQ(a.shadowColor, BarAppearance::defaultShadowColor());
    a.configureWithDefaultBackground();
    // Comparing whole values checks more than the single fields above: after the earlier
    // transparent and opaque setups, the result must equal a new appearance that differs only in
    // its title colour.
    EXPECT_EQ(a, [] {
        BarAppearance fresh;
        fresh.titleTextAttributes.foregroundColor = Color::whiteColor();
        return fresh;
    }());
}

namespace {
// Enough of a file for its header to give the size.
std::string pngHeader(unsigned w, unsigned h) {
    std::string b("\x89PNG\r\n\x1a\n", 8);
    // The explicit length is needed because the text starts with zero bytes; built from the bare
    // literal, the string would be empty.
    b += std::string("\0\0\0\x0dIHDR", 8);
    // Writes the width and then the height as four bytes each, highest first. For 320, which is
    // 0x140, the bytes are 00 00 01 40.
    for (unsigned v : {w, h})
        for (int shift = 24; shift >= 0; shift -= 8) b += static_cast<char>((v >> shift) & 0xFF);
    b += std::string(5, '\0');
    return b;
}
std::string jpegHeader(unsigned w, unsigned h) {
    std::string b("\xFF\xD8\xFF\xE0\x00\x06JF\x00\x00", 10);
    b += std::string("\xFF\xC0\x00\x0B\x08", 5);
    // The height comes before the width here, the reverse of the PNG helper, in two bytes each:
    // 266 is 01 0A and 560 is 02 30. Sizes above 65535 do not fit.
    b += static_cast<char>(h >> 8);
    b += static_cast<char>(h & 0xFF);
    b += static_cast<char>(w >> 8);
    b += static_cast<char>(w & 0xFF);
    b += std::string("\x01\x01\x11\x00", 4);
    return b;
}

class Images : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes running side by side from writing into, or deleting,
        // each other's files.
        dir = std::filesystem::temp_directory_path() / ("ui_images_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir / "images");
        // Each stream is a temporary that closes at the end of its statement, so the files are
        // complete before any lookup reads them.
        std::ofstream(dir / "images" / "bg.png", std::ios::binary) << pngHeader(320, 480);
        std::ofstream(dir / "images" / "help_1_en.jpg", std::ios::binary) << jpegHeader(560, 266);
        std::ofstream(dir / "images" / "broken.png", std::ios::binary) << "not an image";
        plat::rt::bundle::setResourcesOverride(dir);
    }
    void TearDown() override {
        // The override outlasts the fixture unless it is cleared, and it goes first so that
        // lookups do not point at a deleted directory.
        plat::rt::bundle::setResourcesOverride({});
        std::filesystem::remove_all(dir);
    }
    std::filesystem::path dir;
};
}  // namespace

TEST_F(Images, NamedImagesComeFromTheResourcesOrNotAtAll) {
    // Names carry neither folder nor extension; the lookup finds the PNG and the JPEG under
    // "images" alike.
    auto bg = Image::named("bg");
    ASSERT_TRUE(bg);
    EXPECT_EQ(bg->size(), (Size{320, 480}));
    EXPECT_EQ(bg->name(), "bg");
    auto jpeg = Image::named("help_1_en");
    ASSERT_TRUE(jpeg);
    EXPECT_EQ(jpeg->size(), (Size{560, 266}));
    // Three ways to get null: no such file, a file whose bytes are not an image, and a name with a
    // path in it, even though that path leads back to the folder holding "bg".
    EXPECT_FALSE(Image::named("vintagebg"));
    EXPECT_FALSE(Image::named("broken"));
    EXPECT_FALSE(Image::named("../images/bg"));
    // Each lookup is its own object: equality is identity.
    EXPECT_NE(Image::named("bg"), Image::named("bg"));
}

TEST(Image, TemplatesSymbolsAndData) {
    auto symbol = Image::systemNamed("chevron.right", SymbolConfiguration::forTextStyle(TextStyle::body));
    ASSERT_TRUE(symbol);
    EXPECT_TRUE(symbol->isSymbol());
    EXPECT_TRUE(symbol->isTemplate());
    EXPECT_EQ(symbol->symbolConfiguration()->textStyle, TextStyle::body);
    EXPECT_FALSE(Image::systemNamed("no.such.symbol"));

    auto photo = Image::fromData(pngHeader(2000, 1000), 2);
    ASSERT_TRUE(photo);
    // The size is in points: 2000 by 1000 pixels at scale 2 give 1000 by 500.
    EXPECT_EQ(photo->size(), (Size{1000, 500}));
    EXPECT_FALSE(photo->isTemplate());
    // This yields a second image over the same data and leaves `photo` as it was; the view below
    // relies on that when it goes back to `photo` and expects no tint.
    auto tinted = photo->withRenderingMode(ImageRenderingMode::alwaysTemplate);
    EXPECT_TRUE(tinted->isTemplate());
    EXPECT_EQ(tinted->data(), photo->data());
    EXPECT_FALSE(Image::fromData("GIF89a"));
    EXPECT_FALSE(Image::fromData(""));

    auto view = make<ImageView>(tinted);
    EXPECT_EQ(view->frame().size, (Size{1000, 500}));
    view->setTintColor(Color::orange());
    EXPECT_EQ(view->drawnTint(), Color::orange());
    view->setImage(photo);
    EXPECT_FALSE(view->drawnTint());
    EXPECT_FALSE(view->isUserInteractionEnabled());
    view->startAnimating();
    EXPECT_FALSE(view->isAnimating());  // nothing to animate
    // Setting the frames does not start the animation retroactively: the earlier start had no
    // effect, so it is called again.
    view->setAnimationImages({photo, tinted});
    view->startAnimating();
    EXPECT_TRUE(view->isAnimating());
}

// A system button draws its picture in its tint unless the picture is made original; a custom button
// (an item's photo) draws it as it is. A black glyph on a system button in a dark scheme is invisible
// otherwise.
TEST(Image, SystemButtonsDrawAutomaticPicturesInTheirTint) {
    auto photo = Image::fromData(pngHeader(40, 40));
    ASSERT_TRUE(photo);
    struct Case {
        ButtonType type;
        ImageRenderingMode mode;
        bool tinted;
    };
    const Case cases[] = {
        {ButtonType::system, ImageRenderingMode::automatic, true},
        {ButtonType::system, ImageRenderingMode::alwaysTemplate, true},
        {ButtonType::system, ImageRenderingMode::alwaysOriginal, false},
        {ButtonType::custom, ImageRenderingMode::automatic, false},
        {ButtonType::custom, ImageRenderingMode::alwaysTemplate, true},
    };
    for (const auto& c : cases) {
        // Packs both values into one number for the failure message, so type 1 with mode 2 would
        // read 12.
        SCOPED_TRACE(static_cast<int>(c.type) * 10 + static_cast<int>(c.mode));
        // A new button for each case keeps the picture and tint of one case out of the next.
        auto button = make<Button>(c.type);
        button->setTintColor(Color::orange());
        button->setImage(photo->withRenderingMode(c.mode));
        if (c.tinted)
            EXPECT_EQ(button->imageView()->drawnTint(), Color::orange());
        else
            EXPECT_FALSE(button->imageView()->drawnTint());
    }
}

TEST(Url, ParsesSchemesAndFilePaths) {
    // The first text has no colon to end a scheme, the second has nothing before it; both give
    // null.
    EXPECT_FALSE(Url::fromString("no scheme here"));
    EXPECT_FALSE(Url::fromString(":empty"));
    auto link = Url::fromString("kitlistpro://importFromFree");
    ASSERT_TRUE(link);
    EXPECT_EQ(link->scheme(), "kitlistpro");
    EXPECT_FALSE(link->isFileUrl());
    auto file = Url::fileUrl("/tmp/My List.kit3");
    EXPECT_EQ(file.absoluteString(), "file:///tmp/My%20List.kit3");
    EXPECT_TRUE(file.isFileUrl());
    EXPECT_EQ(file.path(), "/tmp/My List.kit3");
    // The path is returned decoded and without the query. An encoded slash therefore looks like a
    // separator, and the original text cannot be rebuilt from the path.
    EXPECT_EQ(Url::fromString("https://example.com/a%2Fb?q=1")->path(), "/a/b");
}
