// The text input cells in a row-dictionary screen, driven through the Host as a user types: what the
// change and end callbacks report, the list-name field that keeps its keyboard across a reload, reuse,
// the caret-less value field and the double-label cell's title, value and accessory button.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base_screens/small_views.h"
#include "base_screens/text_input_cells.h"
#include "platform/ui/cell_registry.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "support/base_screens/cell_test_support.h"

using celltest::CellTest;
using plat::ui::IndexPath;
using plat::ui::TableViewCell;
using plat::ui::TextRange;

namespace {

// Both looks of a colour, so dynamic colours compare by what they show.
std::string inputLook(const std::optional<plat::ui::Color>& c) {
    // An absent colour becomes "none", so a missing attribute fails the comparison with a readable
    // value. A set colour yields two hex values joined by a slash, light first, so two colours
    // that differ in dark mode alone still compare unequal.
    if (!c) return "none";
    return c->resolved(plat::ui::UserInterfaceStyle::light).hex() + "/" +
           c->resolved(plat::ui::UserInterfaceStyle::dark).hex();
}

// Reports are kept as lists in arrival order, not as a last value, so a duplicate or extra
// callback fails the comparison. The callbacks capture the object by reference, so it has to
// outlive the editing that fires them.
struct Reported {
    std::vector<std::string> changes;
    std::vector<std::string> ends;
    int starts = 0;
};

// A user's edit after the field was tapped with `initial` in it.
enum class Edit { type, deleteLast, replace, none };

// One row drives both the single-line and the multi-line cell. The expected changes are the
// untrimmed texts in order, and stay empty when there is no edit. The end text is a single value
// because ending must report exactly once, even for an unchanged or empty field.
struct TextCase {
    const char* what;
    std::string initial;
    Edit edit;
    std::string text;  // typed or pasted
    // Start and length count UTF-16 units, not bytes or characters. In the case that pastes after
    // an emoji, the emoji takes units 0 and 1, so {2, 1} selects the "z" behind it.
    TextRange range;   // for replace
    std::vector<std::string> changes;
    std::string ended;
};

const std::vector<TextCase>& textCases() {
    // Changes keep the text as typed and the end drops blanks, tabs and line breaks at both ends,
    // so "ab" plus a blank gives the change "ab " and the end "ab". Replacing {1, 1} of "abc" with
    // "XY" gives "aXYc". A new row has to hold for both kinds of cell, since the two tests loop
    // over the same table.
    static const std::vector<TextCase> cases = {
        {"third character after two", "ab", Edit::type, "c", {}, {"abc"}, "abc"},
        {"delete the last of two", "ab", Edit::deleteLast, "", {}, {"a"}, "a"},
        {"paste two over the middle of three", "abc", Edit::replace, "XY", {1, 1}, {"aXYc"}, "aXYc"},
        {"emoji after text", "ab", Edit::type, "\xF0\x9F\x98\x80", {}, {"ab\xF0\x9F\x98\x80"}, "ab\xF0\x9F\x98\x80"},
        {"paste after an emoji (UTF-16 range)",
         "\xF0\x9F\x98\x80z",
         Edit::replace,
         "Q",
         {2, 1},
         {"\xF0\x9F\x98\x80Q"},
         "\xF0\x9F\x98\x80Q"},
        {"combining mark kept as typed", "caf", Edit::type, "e\xCC\x81", {}, {"cafe\xCC\x81"}, "cafe\xCC\x81"},
        {"trailing blank only in the change", "ab", Edit::type, " ", {}, {"ab "}, "ab"},
        {"blanks around", "  Tent  ", Edit::none, "", {}, {}, "Tent"},
        {"line breaks and tabs around", "\n\tTent\n", Edit::none, "", {}, {}, "Tent"},
        {"only blanks", "   ", Edit::none, "", {}, {}, ""},
        {"unchanged", "Tent", Edit::none, "", {}, {}, "Tent"},
        {"cleared field", "", Edit::none, "", {}, {}, ""},
        {"right-to-left text",
         "\xD7\x90\xD7\x91",
         Edit::type,
         "\xD7\x92",
         {},
         {"\xD7\x90\xD7\x91\xD7\x92"},
         "\xD7\x90\xD7\x91\xD7\x92"},
    };
    return cases;
}

class TextInputCellsTest : public CellTest {
protected:
    // Taps the input, makes the edit and ends editing the way the cell's user does.
    void runEdit(const std::shared_ptr<plat::ui::View>& input, const TextCase& c, bool multiLine) {
        // A failing ASSERT returns from this helper, not from the test that called it. The caller
        // then goes on to its own expectations, which is why the messages carry the case's name.
        auto& host = stage.host;
        ASSERT_TRUE(host.tap(input)) << c.what;
        switch (c.edit) {
            case Edit::type: ASSERT_TRUE(host.typeText(input, c.text)) << c.what; break;
            case Edit::deleteLast: ASSERT_TRUE(host.deleteBackward(input)) << c.what; break;
            case Edit::replace: ASSERT_TRUE(host.replaceText(input, c.range, c.text)) << c.what; break;
            case Edit::none: break;
        }
        // Return ends editing in the single-line field, but in the multi-line view it inserts a
        // line break, so that cell has to be ended through its toolbar's Done item.
        if (multiLine)
            ASSERT_TRUE(host.tapBarItem("Done")) << c.what;
        else
            ASSERT_TRUE(host.pressReturn()) << c.what;
        // Both ways of ending must also give up the keyboard; a report alone would not show that
        // editing is over.
        EXPECT_FALSE(input->isFirstResponder()) << c.what;
    }
};

TEST_F(TextInputCellsTest, SingleLineReportsTheFutureTextOnChangeAndTheTrimmedTextAtTheEnd) {
    for (const auto& c : textCases()) {
        // A fresh record for each case keeps the counts and lists independent of the cases before
        // it.
        Reported reported;
        showRows({"KITTextInputTableViewCell"}, [&](TableViewCell& cell, const IndexPath&) {
            auto& input = dynamic_cast<KITTextInputTableViewCell&>(cell);
            // This puts in the starting text without a user's edit. The rows with Edit::none
            // expect an empty change list, so setting text from code must not show up as a change.
            input.inputTextField()->setText(c.initial);
            input.textFieldEditStartedBlock = [&] { ++reported.starts; };
            input.textFieldDidChangeTextBlock = [&](const std::string& t) { reported.changes.push_back(t); };
            input.textFieldEditEndedBlock = [&](const std::string& t) { reported.ends.push_back(t); };
        });
        auto cell = cellAt<KITTextInputTableViewCell>(0);
        ASSERT_TRUE(cell);
        runEdit(cell->inputTextField(), c, false);
        EXPECT_EQ(reported.starts, 1) << c.what;
        EXPECT_EQ(reported.changes, c.changes) << c.what;
        // Comparing with a one-element list checks the trimmed text and the number of end reports
        // together. A field holding only blanks still has to report once, with an empty string.
        EXPECT_EQ(reported.ends, std::vector<std::string>{c.ended}) << c.what;
        // The field itself shows the untrimmed text the change reported.
        if (!c.changes.empty()) {
            EXPECT_EQ(cell->inputTextField()->text(), c.changes.back()) << c.what;
        }
    }
}

TEST_F(TextInputCellsTest, MultiLineReportsTheSameAndEndsWithItsDoneItem) {
    for (const auto& c : textCases()) {
        Reported reported;
        showRows({"KITTextViewInputTableViewCell"}, [&](TableViewCell& cell, const IndexPath&) {
            auto& input = dynamic_cast<KITTextViewInputTableViewCell&>(cell);
            // The starting text goes into a text view here, yet the callbacks have the same names
            // and meaning as in the single-line cell, so the expected values carry over unchanged.
            input.inputTextView()->setText(c.initial);
            input.textFieldEditStartedBlock = [&] { ++reported.starts; };
            input.textFieldDidChangeTextBlock = [&](const std::string& t) { reported.changes.push_back(t); };
            input.textFieldEditEndedBlock = [&](const std::string& t) { reported.ends.push_back(t); };
        });
        auto cell = cellAt<KITTextViewInputTableViewCell>(0);
        ASSERT_TRUE(cell);
        // Passing true makes the helper finish with Done. With Return, the text would gain a line
        // break and an extra change report.
        runEdit(cell->inputTextView(), c, true);
        EXPECT_EQ(reported.starts, 1) << c.what;
        EXPECT_EQ(reported.changes, c.changes) << c.what;
        EXPECT_EQ(reported.ends, std::vector<std::string>{c.ended}) << c.what;
    }
}

TEST_F(TextInputCellsTest, ReturnInTheMultiLineCellIsALineBreakNotTheEnd) {
    Reported reported;
    showRows({"KITTextViewInputTableViewCell"}, [&](TableViewCell& cell, const IndexPath&) {
        auto& input = dynamic_cast<KITTextViewInputTableViewCell&>(cell);
        input.inputTextView()->setText("Socks");
        input.textFieldDidChangeTextBlock = [&](const std::string& t) { reported.changes.push_back(t); };
        input.textFieldEditEndedBlock = [&](const std::string& t) { reported.ends.push_back(t); };
    });
    auto view = cellAt<KITTextViewInputTableViewCell>(0)->inputTextView();
    ASSERT_TRUE(stage.host.tap(view));
    ASSERT_TRUE(stage.host.pressReturn());
    EXPECT_TRUE(view->isFirstResponder());
    // The line break arrives as an ordinary change, untrimmed, while the view stays first
    // responder and nothing is reported as ended. Done then trims "Socks\n" and reports "Socks".
    EXPECT_EQ(reported.changes, std::vector<std::string>{"Socks\n"});
    EXPECT_TRUE(reported.ends.empty());
    ASSERT_TRUE(stage.host.tapBarItem("Done"));
    EXPECT_EQ(reported.ends, std::vector<std::string>{"Socks"});
}

TEST_F(TextInputCellsTest, DoneItemHoldsTheCellWeakly) {
    auto cell = plat::ui::make<KITTextViewInputTableViewCell>(plat::ui::CellStyle::defaultStyle, "x");
    auto toolbar = cell->inputTextView()->inputAccessoryView();
    ASSERT_TRUE(toolbar);
    // The local toolbar pointer outlives the reset below. If its Done item held the cell strongly,
    // the cell would stay alive through the toolbar and the weak pointer would not expire.
    std::weak_ptr<KITTextViewInputTableViewCell> weak = cell;
    cell.reset();
    EXPECT_TRUE(weak.expired());
}

TEST_F(TextInputCellsTest, ARangeOutsideTheTextOrInsideACharacterIsClampedToWholeCharacters) {
    // Between "a" and "b" the emoji occupies units 1 and 2, "b" is unit 3 and the text ends at 4.
    // A range edge at 2 therefore falls inside the character.
    const std::string emoji = "\xF0\x9F\x98\x80";  // two UTF-16 units
    struct Case {
        std::string text;
        TextRange range;
        std::string replacement;
        std::string expected;
    };
    // Start and length are limited to the text before use: {5, 0} appends to "abc" and {2, 9}
    // replaces just "c". The SIZE_MAX rows guard against adding start and length first, as 1 +
    // SIZE_MAX wraps to 0. With the emoji, {2, 0} moves back to 1 and stays empty, so nothing is
    // removed, while {2, 2} runs from inside the pair to the end at 4 and takes "b" along. The
    // split literal keeps "b" from being read as another hex digit of the escape.
    const std::vector<Case> cases = {
        {"abc", {5, 0}, "X", "abcX"},
        {"abc", {2, 9}, "X", "abX"},
        {"abc", {SIZE_MAX, 2}, "X", "abcX"},
        {"abc", {1, SIZE_MAX}, "", "a"},
        {"a" + emoji + "b", {2, 0}, "X", "aX" + emoji + "b"},  // start inside the pair moves back
        {"a" + emoji + "b", {1, 1}, "X", "aXb"},               // end inside the pair moves past it
        {"a" + emoji + "b", {2, 2}, "", "a"},                  // both inside: the character goes
        {"", {3, 3}, "X", "X"},
        {"a\xFF"
         "b",
         {1, 1},
         "X",
         "aXb"},  // an ill-formed byte counts as one unit
    };
    for (const auto& c : cases) EXPECT_EQ(KITTextByReplacing(c.text, c.range, c.replacement), c.expected) << c.text;

    // The delegate call with such a range reports the clamped text and still allows the change.
    auto cell = plat::ui::make<KITTextInputTableViewCell>(plat::ui::CellStyle::defaultStyle, "x");
    std::vector<std::string> changes;
    cell->textFieldDidChangeTextBlock = [&](const std::string& t) { changes.push_back(t); };
    cell->inputTextField()->setText("a" + emoji);
    // The delegate method is called directly, without a host or an edit. The text has 3 units, so
    // {2, 40} starts at 1 after moving back and ends at 3, which leaves "aZ". The result true lets
    // the field carry out the change itself.
    EXPECT_TRUE(cell->textFieldShouldChangeCharacters(*cell->inputTextField(), {2, 40}, "Z"));
    EXPECT_EQ(changes, std::vector<std::string>{"aZ"});
}

TEST_F(TextInputCellsTest, UnsetCallbacksAreSkipped) {
    // The set-up assigns no callback to the three cells, so typing and ending below run through
    // the paths where there is nothing to call.
    showRows({"KITTextInputTableViewCell", "KITTextViewInputTableViewCell", "KITPacklistNameInputTableViewCell"},
             [](TableViewCell&, const IndexPath&) {});
    auto& host = stage.host;
    auto field = cellAt<KITTextInputTableViewCell>(0)->inputTextField();
    ASSERT_TRUE(host.typeText(field, "Hat"));
    ASSERT_TRUE(host.pressReturn());
    // The edit must reach the field even with no one listening; skipping the callback must not
    // reject the typed text.
    EXPECT_EQ(field->text(), "Hat");
    auto view = cellAt<KITTextViewInputTableViewCell>(1)->inputTextView();
    ASSERT_TRUE(host.typeText(view, "Hat"));
    ASSERT_TRUE(host.tapBarItem("Done"));
    EXPECT_EQ(view->text(), "Hat");
    auto name = cellAt<KITPacklistNameInputTableViewCell>(2)->inputTextField();
    ASSERT_TRUE(host.typeText(name, "Trip"));
    ASSERT_TRUE(host.pressReturn());
    EXPECT_FALSE(name->isFirstResponder());
}

TEST_F(TextInputCellsTest, NameFieldKeepsItsKeyboardWhileTheFlagIsSetAndReportsOnceCleared) {
    std::vector<std::string> names;
    showRows({"KITPacklistNameInputTableViewCell", "KITTextInputTableViewCell"},
             [&](TableViewCell& cell, const IndexPath& ip) {
                 if (ip.row != 0) return;
                 auto& name = dynamic_cast<KITPacklistNameInputTableViewCell&>(cell);
                 // Reloading runs this set-up again on the cell being edited. Without the early
                 // return, setText would put "Summer" back over what the user had typed.
                 if (name.inputTextField()->isFirstResponder()) return;  // the screen leaves an edited name alone
                 name.inputTextField()->setText("Summer");
                 name.nameChangedBlock = [&](const std::string& t) { names.push_back(t); };
             });
    auto& host = stage.host;
    auto cell = cellAt<KITPacklistNameInputTableViewCell>(0);
    auto field = cell->inputTextField();
    // Typing goes after the existing text, so the field holds "Summer trip " with a trailing
    // blank. The final report drops that blank and keeps the inner one.
    ASSERT_TRUE(host.typeText(field, " trip "));

    // While the flag is set the field refuses to give up first responder, so Return neither hides
    // the keyboard nor reports a name.
    field->disableResignTextFieldResponder = true;
    ASSERT_TRUE(host.pressReturn());
    EXPECT_TRUE(field->isFirstResponder());
    EXPECT_TRUE(names.empty());

    // The pack screen's reload: the flag is set around it.
    screen->tableView()->reloadData();
    // The reload has to settle before the flag is cleared; a resign request arriving after that
    // would end editing and report the name too early.
    host.settle();
    field->disableResignTextFieldResponder = false;
    EXPECT_TRUE(field->isFirstResponder());
    // The reload must hand back the very same cell. Otherwise the field pointer held here would
    // belong to a cell no longer in the row, and the remaining checks would say nothing about the
    // visible one.
    EXPECT_EQ(cellAt<KITPacklistNameInputTableViewCell>(0), cell);
    EXPECT_TRUE(names.empty());

    ASSERT_TRUE(host.pressReturn());
    EXPECT_FALSE(field->isFirstResponder());
    // A single entry shows that the refused Return and the reload left no delayed report behind;
    // the name arrives once, when editing really ends.
    EXPECT_EQ(names, std::vector<std::string>{"Summer trip"});
}

TEST_F(TextInputCellsTest, NameFieldSetUpAndLayout) {
    showRows({"KITPacklistNameInputTableViewCell"}, [](TableViewCell& cell, const IndexPath&) {
        dynamic_cast<KITPacklistNameInputTableViewCell&>(cell).setInputTextFieldPlaceholder("List name");
    });
    auto cell = cellAt<KITPacklistNameInputTableViewCell>(0);
    auto field = cell->inputTextField();
    EXPECT_EQ(field->placeholder(), "List name");
    // The fatal check comes first because the next statement dereferences the optional
    // placeholder.
    ASSERT_TRUE(field->attributedPlaceholder());
    EXPECT_EQ(inputLook(field->attributedPlaceholder()->attributesAt(0).foregroundColor),
              inputLook(plat::ui::Color::secondaryLabel()));
    EXPECT_EQ(field->clearButtonMode(), plat::ui::TextFieldViewMode::always);
    EXPECT_EQ(field->borderStyle(), plat::ui::TextBorderStyle::roundedRect);
    EXPECT_FALSE(field->disableResignTextFieldResponder);
    auto image = cell->infoImageView();
    const auto margins = cell->contentView()->layoutMargins();
    // The row is laid out from left to right as margin, 22-point image, 12-point gap, then the
    // field up to the right margin. With a left margin of 16, the field would start at 16 + 22 +
    // 12 = 50.
    EXPECT_DOUBLE_EQ(image->frame().x(), margins.left);
    EXPECT_DOUBLE_EQ(image->frame().width(), 22);
    EXPECT_DOUBLE_EQ(field->frame().x(), image->frame().maxX() + 12);
    EXPECT_DOUBLE_EQ(field->frame().maxX(), cell->contentView()->bounds().width() - margins.right);
}

TEST_F(TextInputCellsTest, ReuseResetsWhatEachCellClassResets) {
    // The three classes reset different things on reuse. The single-line cell drops its keyboard
    // type and callbacks, the multi-line cell drops its callbacks but keeps the keyboard, and the
    // list-name cell keeps both. A screen that reuses the latter two must set what they keep, or
    // the previous row's settings carry on.
    struct Case {
        std::string cellClass;
        plat::ui::KeyboardType keyboardAfterReuse;
        bool oldCallbacksFire;
    };
    const std::vector<Case> cases = {
        {"KITTextInputTableViewCell", plat::ui::KeyboardType::defaultType, false},
        {"KITTextViewInputTableViewCell", plat::ui::KeyboardType::decimalPad, false},
        {"KITPacklistNameInputTableViewCell", plat::ui::KeyboardType::decimalPad, true},
    };
    for (const auto& c : cases) {
        int oldCalls = 0;
        // The decimal pad differs from the default keyboard, so a value left over can be told from
        // a reset one.
        auto setUp = [&](TableViewCell& cell, const IndexPath&) {
            if (auto* input = dynamic_cast<KITTextInputTableViewCell*>(&cell)) {
                input->inputTextField()->setKeyboardType(plat::ui::KeyboardType::decimalPad);
                input->textFieldEditStartedBlock = [&] { ++oldCalls; };
                input->textFieldDidChangeTextBlock = [&](const std::string&) { ++oldCalls; };
                input->textFieldEditEndedBlock = [&](const std::string&) { ++oldCalls; };
            } else if (auto* view = dynamic_cast<KITTextViewInputTableViewCell*>(&cell)) {
                view->inputTextView()->setKeyboardType(plat::ui::KeyboardType::decimalPad);
                view->textFieldEditStartedBlock = [&] { ++oldCalls; };
                view->textFieldDidChangeTextBlock = [&](const std::string&) { ++oldCalls; };
                view->textFieldEditEndedBlock = [&](const std::string&) { ++oldCalls; };
            } else if (auto* name = dynamic_cast<KITPacklistNameInputTableViewCell*>(&cell)) {
                name->inputTextField()->setKeyboardType(plat::ui::KeyboardType::decimalPad);
                name->nameChangedBlock = [&](const std::string&) { ++oldCalls; };
            }
        };
        showRows({c.cellClass}, setUp);
        auto first = cellAt<TableViewCell>(0);
        reload([](TableViewCell&, const IndexPath&) {});  // another row takes the cell, its screen sets nothing
        auto cell = cellAt<TableViewCell>(0);
        // A new cell would have neither the old keyboard nor the old callbacks, so the checks
        // below prove something about reuse only when this is the same object.
        ASSERT_EQ(cell, first) << c.cellClass << ": the cell was not reused";

        std::shared_ptr<plat::ui::View> input;
        plat::ui::KeyboardType keyboard{};
        if (auto t = std::dynamic_pointer_cast<KITTextInputTableViewCell>(cell)) {
            input = t->inputTextField();
            keyboard = t->inputTextField()->keyboardType();
        } else if (auto v = std::dynamic_pointer_cast<KITTextViewInputTableViewCell>(cell)) {
            input = v->inputTextView();
            keyboard = v->inputTextView()->keyboardType();
        } else if (auto n = std::dynamic_pointer_cast<KITPacklistNameInputTableViewCell>(cell)) {
            input = n->inputTextField();
            keyboard = n->inputTextField()->keyboardType();
        }
        EXPECT_EQ(keyboard, c.keyboardAfterReuse) << c.cellClass;
        ASSERT_TRUE(stage.host.typeText(input, "7"));
        // The list-name cell reports when editing ends, not while typing, so its old callback can
        // fire only after the field resigns.
        input->resignFirstResponder();
        stage.host.settle();
        // The test asks whether any old callback fired, not how often, because the classes have
        // different numbers of callbacks.
        EXPECT_EQ(oldCalls > 0, c.oldCallbacksFire) << c.cellClass << " " << oldCalls;
    }
}

TEST_F(TextInputCellsTest, TextInputSetUp) {
    showRows({"KITTextInputTableViewCell", "KITTextViewInputTableViewCell", "KITDoubleLabelTableViewCell"},
             [](TableViewCell& cell, const IndexPath&) {
                 // The double-label cell matches neither cast and is left with its own defaults,
                 // which the last checks of this test read.
                 if (auto* t = dynamic_cast<KITTextInputTableViewCell*>(&cell)) t->setInputTextFieldPlaceholder("Name");
                 if (auto* v = dynamic_cast<KITTextViewInputTableViewCell*>(&cell)) v->setPlaceholder("Notes");
             });
    auto single = cellAt<KITTextInputTableViewCell>(0);
    auto multi = cellAt<KITTextViewInputTableViewCell>(1);
    auto twin = cellAt<KITDoubleLabelTableViewCell>(2);
    const auto secondary = plat::ui::Color::secondaryLabel();

    auto field = single->inputTextField();
    EXPECT_EQ(field->placeholder(), "Name");
    EXPECT_EQ(inputLook(field->attributedPlaceholder()->attributesAt(0).foregroundColor), inputLook(secondary));
    EXPECT_EQ(field->clearButtonMode(), plat::ui::TextFieldViewMode::always);
    EXPECT_DOUBLE_EQ(field->placeholderYOffset(), -5);
    EXPECT_DOUBLE_EQ(field->floatingTitleYOffset(), 5);
    EXPECT_EQ(inputLook(field->floatingTitleColor()), inputLook(secondary));
    EXPECT_DOUBLE_EQ(field->frame().height(), 52);
    // The 52-point field leaves 10 points of the 62-point content height free, so changing either
    // height alone breaks the fit.
    EXPECT_DOUBLE_EQ(single->contentView()->bounds().height(), 62);
    EXPECT_EQ(single->selectionStyle(), plat::ui::CellSelectionStyle::none);

    auto view = multi->inputTextView();
    EXPECT_EQ(view->placeholder(), "Notes");
    // One setPlaceholder call supplies both the placeholder and the floating title of the text
    // view.
    EXPECT_EQ(view->floatingTitle(), "Notes");
    EXPECT_EQ(inputLook(view->placeholderLabel()->attributedText()->attributesAt(0).foregroundColor),
              inputLook(secondary));
    EXPECT_DOUBLE_EQ(multi->surroundingView()->frame().height(), 100);
    EXPECT_DOUBLE_EQ(multi->surroundingView()->layer().cornerRadius, 5);
    EXPECT_DOUBLE_EQ(view->frame().x(), 8);
    EXPECT_DOUBLE_EQ(view->frame().y(), 2);

    auto value = twin->inputTextField();
    EXPECT_FALSE(value->isAccessibilityElement());
    EXPECT_EQ(value->clearButtonMode(), plat::ui::TextFieldViewMode::never);
    EXPECT_EQ(twin->selectionStyle(), plat::ui::CellSelectionStyle::defaultStyle);
    auto button = twin->accessoryButton();
    EXPECT_DOUBLE_EQ(button->frame().width(), 22);
    // The button keeps 10 points to the right edge. In a content view 320 wide it would span 288
    // to 310, which leaves room for taps just right of it.
    EXPECT_DOUBLE_EQ(button->frame().maxX(), twin->contentView()->bounds().width() - 10);
}

TEST_F(TextInputCellsTest, NoCursorFieldHasNoCaretSelectionOrClipboardButShowsItsValue) {
    showRows({"KITDoubleLabelTableViewCell"}, [](TableViewCell& cell, const IndexPath&) {
        auto& twin = dynamic_cast<KITDoubleLabelTableViewCell&>(cell);
        twin.setSmallLabelText("Category");
        twin.setBigLabelText("Clothing");
    });
    auto field = cellAt<KITDoubleLabelTableViewCell>(0)->inputTextField();
    EXPECT_EQ(field->text(), "Clothing");
    EXPECT_FALSE(stage.host.findViewsWithText("Clothing").empty());
    EXPECT_EQ(field->caretRectForPosition(3), plat::ui::Rect{});
    EXPECT_TRUE(field->selectionRectsForRange({0, 4}).empty());
    ASSERT_TRUE(stage.host.tap(field));
    // Selecting the text first means that copy is refused because of the field's own rule, not for
    // want of a selection. Cut and delete are still offered.
    field->selectAll();
    using plat::ui::EditAction;
    struct Case {
        EditAction action;
        bool offered;
    };
    for (auto [action, offered] :
         {Case{EditAction::copy, false}, Case{EditAction::selectAll, false}, Case{EditAction::paste, false},
          Case{EditAction::cut, true}, Case{EditAction::deleteText, true}})
        EXPECT_EQ(field->canPerformAction(action), offered) << static_cast<int>(action);
}

TEST_F(TextInputCellsTest, DoubleLabelTitleAndValueFollowTheirTexts) {
    showRows({"KITDoubleLabelTableViewCell"}, [](TableViewCell&, const IndexPath&) {});
    auto cell = cellAt<KITDoubleLabelTableViewCell>(0);
    auto field = cell->inputTextField();
    // The texts are set after the row is on screen, so this covers updating a visible cell and not
    // just its first set-up.
    cell->setSmallLabelText("Storage location");
    cell->setBigLabelText("Cellar");
    stage.host.settle();
    EXPECT_EQ(field->placeholder(), "Storage location");
    EXPECT_EQ(inputLook(field->attributedPlaceholder()->attributesAt(0).foregroundColor),
              inputLook(plat::ui::Color::secondaryLabel()));
    // The small label serves as placeholder and as floating title; the title shows here because
    // the field also has a value.
    EXPECT_TRUE(field->isFloatingTitleShown());
    EXPECT_EQ(field->floatingTitleLabel()->text(), "Storage location");

    cell->setSmallLabelText(std::nullopt);
    cell->setBigLabelText(std::nullopt);
    stage.host.settle();
    // Clearing with nullopt removes the placeholder altogether instead of leaving an empty one.
    // The field reads "" while bigLabelText reports no value, so the two must not be treated as
    // the same.
    EXPECT_FALSE(field->attributedPlaceholder());
    EXPECT_FALSE(field->isFloatingTitleShown());
    EXPECT_EQ(field->text(), "");
    EXPECT_FALSE(cell->bigLabelText());
}

TEST_F(TextInputCellsTest, AccessoryButtonTakesTapsAroundItAndTheDoneActionEndsEditing) {
    int taps = 0;
    showRows({"KITDoubleLabelTableViewCell"}, [&](TableViewCell& cell, const IndexPath&) {
        auto& twin = dynamic_cast<KITDoubleLabelTableViewCell&>(cell);
        twin.setBigLabelText("Cellar");
        twin.accessoryButtonTappedBlock = [&] { ++taps; };
    });
    auto cell = cellAt<KITDoubleLabelTableViewCell>(0);
    auto button = cell->accessoryButton();
    struct Case {
        const char* where;
        plat::ui::Point local;  // in the 22 x 22 button
        bool fires;
    };
    // Points are relative to the button's corner: x = 31 is 9 points past its right edge at 22,
    // and negative values lie left of or above it. Taps 20 points left still count and 30 points
    // left do not. The missing tap has to stay last, because the check after the loop expects the
    // field to hold first responder from it.
    const std::vector<Case> cases = {
        {"centre", {11, 11}, true},  {"20 left", {-20, 11}, true},  {"9 right", {31, 11}, true},
        {"9 above", {11, -9}, true}, {"30 left", {-30, 11}, false},
    };
    for (const auto& c : cases) {
        // The counter runs on through all cases, so each one compares against its value just
        // before the tap.
        const int before = taps;
        stage.host.tapAt(button->convertPointTo(c.local, nullptr));
        EXPECT_EQ(taps - before, c.fires ? 1 : 0) << c.where;
    }
    // The tap 30 points left landed on the value field.
    EXPECT_TRUE(cell->inputTextField()->isFirstResponder());
    // The Done action is called directly, and it has to end editing that a tap on the value field
    // began.
    cell->onDoneButton();
    EXPECT_FALSE(cell->inputTextField()->isFirstResponder());
    cell->accessoryButtonTappedBlock = nullptr;
    EXPECT_TRUE(stage.host.tap(button));  // an unset callback is skipped
}

TEST_F(TextInputCellsTest, CellClassesAreRegisteredUnderTheirPlainNames) {
    for (const char* name : {"KITTextInputTableViewCell", "KITPacklistNameInputTableViewCell",
                             "KITTextViewInputTableViewCell", "KITDoubleLabelTableViewCell"}) {
        // Creation goes by string, as with the class names that the rows above pass to showRows,
        // so renaming a class without its registration shows up here as a null cell.
        auto cell = plat::ui::CellRegistry::shared().create(name, plat::ui::CellStyle::defaultStyle, name);
        ASSERT_TRUE(cell) << name;
        // STREQ compares the characters; comparing the two C strings with EXPECT_EQ would compare
        // their addresses.
        EXPECT_STREQ(cell->className(), name);
    }
}

}  // namespace
