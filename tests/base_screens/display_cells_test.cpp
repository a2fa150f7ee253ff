// The information, multi-purpose, multi-line and settings-header cells and the date-picker and
// segmented-control cells in a row-dictionary screen: where their constraints put icons, titles and
// subtitles, what reuse clears, the header's colours per highlight and selection, and the controls'
// callbacks through the Host.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base_screens/control_cells.h"
#include "base_screens/info_cells.h"
#include "platform/runtime/bundle.h"
#include "platform/ui/cell_registry.h"
#include "platform/ui/color_catalog.h"
#include "platform/ui/image.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "support/base_screens/cell_test_support.h"
#include "support/foundation/log_capture.h"

using celltest::CellTest;
using plat::ui::Color;
using plat::ui::IndexPath;
using plat::ui::TableViewCell;

namespace {

// Blank images have a size but no content, which is all the layout checks need. The default width
// of 22 is the width the info cell's image view is expected to take, and accessory icons pass
// their own size, such as 7 by 14.
plat::ui::ImagePtr icon(double width = 22, double height = 22) { return plat::ui::Image::blank({width, height}); }

// A missing colour becomes the text "none", so comparing it with a hex value fails as an ordinary
// mismatch instead of dereferencing an empty optional.
std::string hexOf(const std::optional<Color>& c) { return c ? c->hex() : "none"; }
// Resolves the colour in light and in dark style and joins both hex values. Two colours therefore
// count as equal only when they match in both styles; a single hex could hide a difference in the
// other one.
std::string look(const Color& c) {
    return c.resolved(plat::ui::UserInterfaceStyle::light).hex() + "/" +
           c.resolved(plat::ui::UserInterfaceStyle::dark).hex();
}

using DisplayCellsTest = CellTest;

// The label's position follows from the image view's width. With an icon the view runs from 10 to
// 32 and the label starts 10 further on, at 42. Without one the view shrinks to 5, ends at 15, and
// the label starts right there with no extra gap.
TEST_F(DisplayCellsTest, InfoCellPlacesItsTextByWhetherItHasAnIcon) {
    struct Case {
        const char* what;
        bool image;
        double imageWidth, labelX;
    };
    const std::vector<Case> cases = {{"with icon", true, 22, 42}, {"without icon", false, 5, 15}};
    for (const auto& c : cases) {
        showRows({"KITPacklistInfoTableViewCell"}, [&](TableViewCell& cell, const IndexPath&) {
            auto& info = dynamic_cast<KITPacklistInfoTableViewCell&>(cell);
            info.infoLabel()->setText("Leaves in 3 days");
            if (c.image) info.infoImageView()->setImage(icon());
        });
        auto cell = cellAt<KITPacklistInfoTableViewCell>(0);
        ASSERT_TRUE(cell) << c.what;
        EXPECT_DOUBLE_EQ(cell->infoImageView()->frame().x(), 10) << c.what;
        EXPECT_DOUBLE_EQ(cell->infoImageView()->frame().width(), c.imageWidth) << c.what;
        EXPECT_DOUBLE_EQ(cell->infoLabel()->frame().x(), c.labelX) << c.what;
        EXPECT_DOUBLE_EQ(cell->frame().height(), 44) << c.what;
    }
}

// The configure closure captures withImage and text by reference, so changing them and reloading
// with the same closure gives the row new content. The steps go from icon to no icon and back,
// which shows that the constraints are switched in both directions and not just set up once.
TEST_F(DisplayCellsTest, InfoCellFollowsItsImageOnReuseAndGrowsWithLongText) {
    bool withImage = true;
    std::string text = "Notes";
    showRows({"KITPacklistInfoTableViewCell"}, [&](TableViewCell& cell, const IndexPath&) {
        auto& info = dynamic_cast<KITPacklistInfoTableViewCell&>(cell);
        info.infoLabel()->setText(text);
        info.infoImageView()->setImage(withImage ? icon() : nullptr);
    });
    auto cell = cellAt<KITPacklistInfoTableViewCell>(0);
    EXPECT_DOUBLE_EQ(cell->infoLabel()->frame().x(), 42);
    withImage = false;
    text.clear();
    // Forty copies of a 21-character phrase make 840 characters, far more than one line holds, so
    // the row has to grow past its usual height of 44.
    for (int i = 0; i < 40; ++i) text += "a long line of notes ";
    reload(screen->configure);
    // The reload must hand back the same cell object. With a fresh cell the checks below would
    // pass without showing anything about reuse.
    ASSERT_EQ(cellAt<KITPacklistInfoTableViewCell>(0), cell);
    EXPECT_DOUBLE_EQ(cell->infoLabel()->frame().x(), 15);
    EXPECT_GT(cell->frame().height(), 44);
    withImage = true;
    reload(screen->configure);
    EXPECT_DOUBLE_EQ(cell->infoLabel()->frame().x(), 42);
}

// Both cells are built directly, without a screen. The row title label must be the very same
// object as the cell's own label, so text written through one name shows up under the other. The
// header cell has no row image view, so code that fills rows has to cope with a null one.
TEST_F(DisplayCellsTest, InfoCellTakesTheRowTitleAndIconFromItsRowDictionary) {
    auto cell = plat::ui::make<KITPacklistInfoTableViewCell>(plat::ui::CellStyle::defaultStyle, "x");
    EXPECT_EQ(cell->rowTitleLabel(), cell->infoLabel());
    EXPECT_EQ(cell->rowImageView(), cell->infoImageView());
    auto header = plat::ui::make<KITSettingsHeaderTableViewCell>(plat::ui::CellStyle::defaultStyle, "x");
    EXPECT_EQ(header->rowTitleLabel(), header->headerLabel());
    EXPECT_FALSE(header->rowImageView());
}

struct MultiCase {
    const char* what;
    bool icon;
    std::optional<double> accessoryWidth;  // none: no accessory icon
    std::optional<std::string> subtitle;   // none: no text at all
    // 32 without an icon and 44 with one; the accessory and the subtitle don't move it.
    double titleX;
    double trailingRoom;  // from the content's trailing edge to the end of the title area
    // Space between the title's bottom edge and the subtitle's top. It is 2 even when no subtitle
    // was ever set, and drops to 0 only for a subtitle that is set but empty.
    double subtitleGap;
};

// Each case changes the icon, accessory or subtitle and checks all three distances, so an unwanted
// side effect of one on another shows up. The room after the title area is 5 without an accessory,
// otherwise the accessory's width plus 15: a width of 22 gives 37, and a width of 7 gives 22.
TEST_F(DisplayCellsTest, MultiPurposeConstraintsFollowIconAccessoryAndSubtitle) {
    const std::vector<MultiCase> cases = {
        {"plain", false, std::nullopt, std::nullopt, 32, 5, 2},
        {"icon", true, std::nullopt, std::nullopt, 44, 5, 2},
        {"accessory of 22", false, 22, std::string("3 items"), 32, 37, 2},
        {"accessory at its default width", true, 7, std::string("3 items"), 44, 22, 2},
        {"empty subtitle", false, std::nullopt, std::string(""), 32, 5, 0},
    };
    for (const auto& c : cases) {
        showRows({"KITMultiPurposeTableViewCell"}, [&](TableViewCell& cell, const IndexPath&) {
            auto& multi = dynamic_cast<KITMultiPurposeTableViewCell&>(cell);
            multi.titleLabel()->setText("Summer");
            if (c.subtitle) multi.subtitleLabel()->setText(*c.subtitle);
            if (c.icon) multi.iconImageView()->setImage(icon());
            if (c.accessoryWidth) {
                multi.accessoryIconImageView()->setImage(icon(*c.accessoryWidth, 14));
                // The width goes into the constraint as well as into the image, because the
                // expected trailing room is worked out from this width.
                multi.accessoryIconImageViewWidthConstraint->setConstant(*c.accessoryWidth);
            }
            // Requested after the texts and images are in place, so the constraint pass sees the
            // row's final content.
            multi.setNeedsUpdateConstraints();
        });
        auto cell = cellAt<KITMultiPurposeTableViewCell>(0);
        ASSERT_TRUE(cell) << c.what;
        const double width = cell->contentView()->bounds().width();
        EXPECT_DOUBLE_EQ(cell->titleLabel()->frame().x(), c.titleX) << c.what;
        EXPECT_DOUBLE_EQ(width - cell->titleSurroundingView()->frame().maxX(), c.trailingRoom) << c.what;
        // The gap is the difference of two laid-out edges, so it is compared with a small
        // tolerance rather than exactly.
        EXPECT_NEAR(cell->subtitleLabel()->frame().y() - cell->titleLabel()->frame().maxY(), c.subtitleGap, 1e-6)
            << c.what;
        EXPECT_GE(cell->frame().height(), 44) << c.what;
    }
}

// With the constraint gone there is no width to read, yet the title area must still leave room for
// the accessory icon. Counting it as 7 wide gives 7 + 15 = 22, the same room as in the
// default-width case of the table above.
TEST_F(DisplayCellsTest, MultiPurposeAccessoryIconWithoutItsWidthConstraintCountsAsSeven) {
    showRows({"KITMultiPurposeTableViewCell"}, [](TableViewCell& cell, const IndexPath&) {
        auto& multi = dynamic_cast<KITMultiPurposeTableViewCell&>(cell);
        multi.titleLabel()->setText("Winter");
        multi.accessoryIconImageView()->setImage(icon(7, 14));
    });
    auto cell = cellAt<KITMultiPurposeTableViewCell>(0);
    // Deactivated before the pointer is dropped, since afterwards the constraint can no longer be
    // reached through the cell and could stay in force in the layout.
    cell->accessoryIconImageViewWidthConstraint->setActive(false);
    cell->accessoryIconImageViewWidthConstraint = nullptr;
    cell->setNeedsUpdateConstraints();
    // Runs the pending constraint and layout pass; the frames read below would otherwise still be
    // the old ones.
    stage.host.settle();
    EXPECT_DOUBLE_EQ(cell->contentView()->bounds().width() - cell->titleSurroundingView()->frame().maxX(), 22);
}

// Runs once without a second subtitle and once with one, and expects the same relations both
// times: the second label starts where the first ends, shares its left edge and leaves 8 below it.
// An absent text must not upset the bottom spacing.
TEST_F(DisplayCellsTest, MultiLineCellPutsItsSecondSubtitleRightUnderTheFirst) {
    for (std::optional<std::string> second : {std::optional<std::string>{}, std::optional<std::string>("Packed 4/9")}) {
        showRows({"KITPacklistMultiLineTableViewCell"}, [&](TableViewCell& cell, const IndexPath&) {
            auto& multi = dynamic_cast<KITPacklistMultiLineTableViewCell&>(cell);
            multi.titleLabel()->setText("Summer");
            multi.subtitleLabel()->setText("In 3 days");
            multi.subtitle2Label()->setText(second);
        });
        auto cell = cellAt<KITPacklistMultiLineTableViewCell>(0);
        ASSERT_TRUE(cell);
        // Zero lines means no limit, so the first subtitle may wrap and push the second one down.
        EXPECT_EQ(cell->subtitleLabel()->numberOfLines(), 0);
        EXPECT_NEAR(cell->subtitle2Label()->frame().y(), cell->subtitleLabel()->frame().maxY(), 1e-6);
        EXPECT_DOUBLE_EQ(cell->subtitle2Label()->frame().x(), cell->subtitleLabel()->frame().x());
        EXPECT_DOUBLE_EQ(cell->titleSurroundingView()->bounds().height() - cell->subtitle2Label()->frame().maxY(), 8);
        EXPECT_DOUBLE_EQ(cell->subtitle2Label()->minimumScaleFactor(), 0.8);
    }
}

// The row is first filled completely, then reloaded with a configure step that does nothing.
// Whatever is still there afterwards got through reuse, so a cell that forgot to clear something
// would show the previous row's content.
TEST_F(DisplayCellsTest, ReuseClearsTitlesSubtitlesAndIcons) {
    for (const char* cls : {"KITMultiPurposeTableViewCell", "KITPacklistMultiLineTableViewCell"}) {
        showRows({cls}, [](TableViewCell& cell, const IndexPath&) {
            // This cast has to succeed for both class names, so the multi-line cell must stay a
            // subclass of the multi-purpose one. A failed reference cast throws.
            auto& multi = dynamic_cast<KITMultiPurposeTableViewCell&>(cell);
            multi.titleLabel()->setText("Summer");
            multi.subtitleLabel()->setText("In 3 days");
            multi.iconImageView()->setImage(icon());
            multi.accessoryIconImageView()->setImage(icon(7, 14));
            multi.titleLabelColor = Color::red();
            multi.updateColors();
            if (auto* lines = dynamic_cast<KITPacklistMultiLineTableViewCell*>(&cell))
                lines->subtitle2Label()->setText("Packed 4/9");
        });
        auto cell = cellAt<KITMultiPurposeTableViewCell>(0);
        reload([](TableViewCell&, const IndexPath&) {});
        ASSERT_EQ(cellAt<KITMultiPurposeTableViewCell>(0), cell) << cls;
        EXPECT_FALSE(cell->titleLabel()->attributedText()) << cls;
        EXPECT_FALSE(cell->subtitleLabel()->attributedText()) << cls;
        EXPECT_FALSE(cell->iconImageView()->image()) << cls;
        EXPECT_FALSE(cell->accessoryIconImageView()->image()) << cls;
        // The title colour is the exception: reuse clears texts and images but keeps a colour that
        // was set, so a row that wants another colour must set it itself.
        EXPECT_EQ(hexOf(cell->titleLabelColor), Color::red().hex()) << cls;
        // 32 is the title's place without an icon. The constraints must therefore have followed
        // the cleared image, as the icon would have put the title at 44.
        EXPECT_DOUBLE_EQ(cell->titleLabel()->frame().x(), 32) << cls;
        if (auto lines = std::dynamic_pointer_cast<KITPacklistMultiLineTableViewCell>(cell)) {
            EXPECT_FALSE(lines->subtitle2Label()->attributedText());
        }
    }
}

// The configure step sets nothing, so the first three checks see the cell's default colours. They
// are compared in both light and dark style, because label colours differ between the two.
TEST_F(DisplayCellsTest, MultiPurposeColoursTitleBySetColourAndSubtitlesSecondary) {
    showRows({"KITPacklistMultiLineTableViewCell"}, [](TableViewCell&, const IndexPath&) {});
    auto cell = cellAt<KITPacklistMultiLineTableViewCell>(0);
    EXPECT_EQ(look(cell->titleLabel()->textColor()), look(Color::label()));
    EXPECT_EQ(look(cell->subtitleLabel()->textColor()), look(Color::secondaryLabel()));
    EXPECT_EQ(look(cell->subtitle2Label()->textColor()), look(Color::secondaryLabel()));
    cell->titleLabelColor = Color::orange();
    // The test applies the new title colour through this call after setting the field, as the
    // reuse test does too.
    cell->updateColors();
    EXPECT_EQ(cell->titleLabel()->textColor().hex(), Color::orange().hex());
}

class SettingsHeaderTest : public CellTest {
protected:
    // The border and text colour after each step, as hex and label-colour names.
    struct Shown {
        // Hex of the box's border colour, or "none" when the layer has no border colour.
        std::string border;
        // "label" or "secondary" when the text matches that system colour in both styles,
        // otherwise its light and dark hex values, so a failure prints the colour that was really
        // there.
        std::string text;
        friend bool operator==(const Shown&, const Shown&) = default;
        friend std::ostream& operator<<(std::ostream& os, const Shown& s) { return os << s.border << " " << s.text; }
    };
    // Reduces the cell to the two things that change when it is pressed. The text colour is
    // matched by its resolved look, so it doesn't matter how the colour object was made.
    Shown shown(KITSettingsHeaderTableViewCell& cell) {
        const auto& text = cell.headerLabel()->textColor();
        return {hexOf(cell.surroundingView()->layer().borderColor), look(text) == look(Color::label()) ? "label"
                                                                    : look(text) == look(Color::secondaryLabel())
                                                                        ? "secondary"
                                                                        : look(text)};
    }
    // Plays short sequences of highlight and selection changes and checks the final look. The last
    // call decides, not the combination of both states: select followed by unhighlight ends in the
    // normal look although the cell is still selected, and highlight followed by deselect does so
    // although it is still highlighted.
    void checkSequences(const std::string& mainHex, const std::string& pressedHex) {
        enum Step { highlight, unhighlight, select, deselect };
        struct Case {
            const char* what;
            std::vector<Step> steps;
            bool pressed;
        };
        const std::vector<Case> cases = {
            {"highlighted", {highlight}, true},
            {"selected", {select}, true},
            {"selected, then unhighlighted", {select, unhighlight}, false},
            {"highlighted, then deselected", {highlight, deselect}, false},
            {"unhighlighted, then selected", {unhighlight, select}, true},
        };
        for (const auto& c : cases) {
            showRows({"KITSettingsHeaderTableViewCell"}, [](TableViewCell& cell, const IndexPath&) {
                dynamic_cast<KITSettingsHeaderTableViewCell&>(cell).headerLabel()->setText("Packing");
            });
            auto cell = cellAt<KITSettingsHeaderTableViewCell>(0);
            ASSERT_TRUE(cell);
            // Every case must start from the normal look; otherwise a pressed look left over from
            // the previous case could pass for the result of this one.
            EXPECT_EQ(shown(*cell), (Shown{mainHex, "label"})) << c.what << " at first";
            for (Step s : c.steps) {
                // One call per step, with the flag telling on from off. The second argument turns
                // animation off, so the colours can be read right after the call.
                if (s == highlight || s == unhighlight) cell->setHighlighted(s == highlight, false);
                if (s == select || s == deselect) cell->setSelected(s == select, false);
            }
            EXPECT_EQ(shown(*cell), (c.pressed ? Shown{pressedHex, "secondary"} : Shown{mainHex, "label"})) << c.what;
        }
    }
};

TEST_F(SettingsHeaderTest, HighlightAndSelectionRecolourTheBoxLastChangeWins) {
    auto& manager = ColorSchemeManager::shared();
    // Builds the asset name from the current mode and the stored scheme, so the expected colours
    // come from the scheme in force and not from fixed hex values.
    auto named = [&](const char* name) {
        return plat::ui::colorNamed(
            ColorSchemeManager::colorAssetName(manager.colorMode(), manager.storedColorScheme(), name));
    };
    // Both must exist before they are dereferenced below. The case where they are missing has its
    // own test.
    ASSERT_TRUE(named("main"));
    ASSERT_TRUE(named("brighter"));
    checkSequences(named("main")->hex(), named("brighter")->darker(0.2).hex());
}

// Points the resources at a folder whose colour catalogue is an empty object, so no named colour
// is found and the cell has to fall back to blue, and to blue darkened by 0.2 when pressed.
TEST_F(SettingsHeaderTest, MissingColoursArePlainBlueAndDarkerBlueWhenPressed) {
    auto dir = home.path() / "resources";
    std::filesystem::create_directories(dir);
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the override makes it visible.
    std::ofstream(dir / "colors.json") << "{}";
    plat::rt::bundle::setResourcesOverride(dir);
    checkSequences(Color::blue().hex(), Color::blue().darker(0.2).hex());
    // The override is not tied to this test object and would carry over into later tests. A fatal
    // assertion inside checkSequences returns only from that helper, so this line is still
    // reached.
    plat::rt::bundle::setResourcesOverride({});
}

// A tint change repaints the box in its normal colours without looking at the selection: the cell
// is still selected when the last look is compared.
TEST_F(SettingsHeaderTest, TintChangeShowsTheNormalBoxAgain) {
    showRows({"KITSettingsHeaderTableViewCell"}, [](TableViewCell&, const IndexPath&) {});
    auto cell = cellAt<KITSettingsHeaderTableViewCell>(0);
    const auto normal = shown(*cell);
    cell->setSelected(true, false);
    // Makes sure the selection really changed the look, as the comparison after the tint change
    // would otherwise prove nothing.
    EXPECT_NE(shown(*cell), normal);
    cell->setTintColor(Color::green());
    EXPECT_EQ(shown(*cell), normal);
    EXPECT_EQ(cell->surroundingView()->backgroundColor()->hex(), ColorSchemeManager::shared().backgroundColor().hex());
    EXPECT_DOUBLE_EQ(cell->surroundingView()->layer().borderWidth, 1);
    EXPECT_DOUBLE_EQ(cell->surroundingView()->layer().cornerRadius, 5);
}

// The preset and the user's choice take separate paths: writing the preset moves the picker
// silently, while a date picked through the Host reaches dateChangedBlock.
TEST_F(DisplayCellsTest, DatePickerShowsThePresetAndReportsTheUsersDate) {
    std::vector<double> reported;
    std::optional<double> preset = 1'800'000'000;
    showRows({"KITDatePickerTableViewCell"}, [&](TableViewCell& cell, const IndexPath&) {
        auto& row = dynamic_cast<KITDatePickerTableViewCell&>(cell);
        row.setPreselectedDate(preset);
        row.dateChangedBlock = [&](double date) { reported.push_back(date); };
    });
    auto cell = cellAt<KITDatePickerTableViewCell>(0);
    auto picker = cell->datePicker();
    EXPECT_DOUBLE_EQ(picker->date(), 1'800'000'000);
    EXPECT_FALSE(picker->wasLastSetAnimated());
    EXPECT_EQ(picker->backgroundColor()->hex(), ColorSchemeManager::shared().secondaryBackgroundColor().hex());
    EXPECT_DOUBLE_EQ(picker->frame().y(), 10);

    preset = std::nullopt;  // writing none keeps the date on screen
    reload(screen->configure);
    EXPECT_DOUBLE_EQ(picker->date(), 1'800'000'000);
    EXPECT_DOUBLE_EQ(*cell->preselectedDate(), 1'800'000'000) << "reuse keeps the preset";

    // Picks the date as a user would. The list then holds this one date, so neither the first
    // preset nor the reload was reported as a change.
    ASSERT_TRUE(stage.host.pickDate(picker, 1'900'000'000));
    EXPECT_EQ(reported, std::vector<double>{1'900'000'000});
}

// The titles are captured by reference, so each reload passes the current list to the same row.
// The test first checks how the segments follow that list, then that a user's pick is logged and
// reported.
TEST_F(DisplayCellsTest, SegmentedControlRebuildsItsSegmentsAndReportsOnceWithTheNewIndex) {
    std::optional<std::vector<std::string>> titles = std::vector<std::string>{"Date", "Days before", "None"};
    std::vector<int> reported;
    showRows({"KITSegmentedControlTableViewCell"}, [&](TableViewCell& cell, const IndexPath&) {
        auto& row = dynamic_cast<KITSegmentedControlTableViewCell&>(cell);
        row.setSegmentTitles(titles);
        row.valueChangedBlock = [&](plat::ui::SegmentedControl& control) {
            reported.push_back(control.selectedSegmentIndex());
        };
    });
    auto cell = cellAt<KITSegmentedControlTableViewCell>(0);
    auto control = cell->segmentedControl();
    auto segments = [&] {
        std::vector<std::string> out;
        // A segment without a title reads as "?", so it stays visible in a failed comparison.
        for (int i = 0; i < control->numberOfSegments(); ++i) out.push_back(control->titleForSegment(i).value_or("?"));
        return out;
    };
    EXPECT_EQ(segments(), (std::vector<std::string>{"Date", "Days before", "None"}));

    struct Case {
        std::optional<std::vector<std::string>> titles;
        std::vector<std::string> shown;
    };
    // The order matters, since each case starts from the segments the previous one left. No list
    // at all keeps "Absolute" and "Relative", an empty list removes them, and the last case fills
    // the control again from zero segments.
    const std::vector<Case> cases = {
        {std::vector<std::string>{"Absolute", "Relative"}, {"Absolute", "Relative"}},
        {std::nullopt, {"Absolute", "Relative"}},
        {std::vector<std::string>{}, {}},
        {std::vector<std::string>{"Absolute", "Relative"}, {"Absolute", "Relative"}},
    };
    for (const auto& c : cases) {
        titles = c.titles;
        reload(screen->configure);
        EXPECT_EQ(segments(), c.shown);
    }

    // Starts at segment 0 so that picking segment 1 is a real change.
    control->setSelectedSegmentIndex(0);
    // Capturing starts just before the pick, so the text compared below holds nothing from the
    // earlier reloads.
    testing_support::startLogText();
    ASSERT_TRUE(stage.host.pickSegment(control, 1));
    const std::string printed = testing_support::loggedText();
    EXPECT_EQ(printed, "\"segment changed to 1\"\n");
    // A single entry, although every reload assigned the block again: handlers must not pile up on
    // reuse, and setting the index from code must not report.
    EXPECT_EQ(reported, std::vector<int>{1});
    EXPECT_DOUBLE_EQ(control->frame().y(), 10);
}

// The screens in these tests ask for their cells by class name as text, so a cell that is not
// registered under exactly this name could not be created for a row.
TEST_F(DisplayCellsTest, CellClassesAreRegisteredUnderTheirPlainNames) {
    for (const char* name :
         {"KITPacklistInfoTableViewCell", "KITMultiPurposeTableViewCell", "KITPacklistMultiLineTableViewCell",
          "KITSettingsHeaderTableViewCell", "KITDatePickerTableViewCell", "KITSegmentedControlTableViewCell"}) {
        auto cell = plat::ui::CellRegistry::shared().create(name, plat::ui::CellStyle::defaultStyle, name);
        ASSERT_TRUE(cell) << name;
        EXPECT_STREQ(cell->className(), name);
    }
}

}  // namespace
