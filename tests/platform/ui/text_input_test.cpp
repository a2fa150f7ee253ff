// Text fields, text views and search bars driven through the host: UTF-16 edits through the
// delegate, first responder and keyboard, input views that come up with the keyboard, links.
#include <gtest/gtest.h>

#include <functional>

#include "platform/runtime/notification_center.h"
#include "platform/ui/alert_controller.h"
#include "platform/ui/bar_items.h"
#include "platform/ui/bars.h"
#include "platform/ui/floating_label_text_field.h"
#include "platform/ui/floating_label_text_view.h"
#include "platform/ui/keyboard.h"
#include "platform/ui/label.h"
#include "platform/ui/picker_view.h"
#include "platform/ui/search_bar.h"
#include "platform/ui/text_field.h"
#include "platform/ui/text_view.h"
#include "support/platform/ui/table_test_support.h"
#include "support/platform/ui/ui_test_support.h"

using namespace plat::ui;
using namespace uitest;

namespace {

// Prints a range as location+length, the form used by the expectations below. An insertion point
// has length 0, so {4, 0} reads "4+0", and a two-unit emoji starting at 5 reads "5+2".
std::string str(TextRange r) { return std::to_string(r.location) + "+" + std::to_string(r.length); }

// Records the delegate calls and can refuse; a change is reported with the text it would give.
struct FieldDelegate : TextFieldDelegate {
    Lines calls;
    // The defaults accept everything and let return end editing. The flags are read on each call,
    // so a test can flip them between steps on a delegate that is already installed.
    bool allowBegin = true, allowChange = true, resignOnReturn = true, refuseDigits = false;
    bool textFieldShouldBeginEditing(TextField&) override {
        calls.push_back("shouldBegin");
        return allowBegin;
    }
    void textFieldDidBeginEditing(TextField&) override { calls.push_back("didBegin"); }
    bool textFieldShouldChangeCharacters(TextField& f, TextRange range, const std::string& replacement) override {
        // The field still holds the old text while it asks, so the outcome has to be computed
        // here. A range the helper cannot replace gives no value and shows up as "?" in the log.
        auto next = utf16::replacing(f.text(), range, replacement);
        calls.push_back("change " + str(range) + " '" + replacement + "' -> '" + next.value_or("?") + "'");
        // The call was logged above before this decision, so refused changes appear in the log
        // too. With refuseDigits one digit is enough to refuse the whole replacement, which
        // matters if several characters come in one call.
        return allowChange && !(refuseDigits && replacement.find_first_of("0123456789") != std::string::npos);
    }
    void textFieldDidEndEditing(TextField& f) override { calls.push_back("didEnd '" + f.text() + "'"); }
    bool textFieldShouldReturn(TextField& f) override {
        calls.push_back("return");
        // Resigning happens inside the return call, after "return" was logged, so a field that
        // lets go logs "return" first and "didEnd" second.
        if (resignOnReturn) f.resignFirstResponder();
        return true;
    }
};

// A field that may refuse to give up the keyboard.
class StubbornField : public TextField {
public:
    using TextField::TextField;
    bool refuse = false;
    // Read anew whenever the framework asks, so setting refuse in the middle of a test takes
    // effect on the next attempt to move the keyboard.
    bool canResignFirstResponder() const override { return !refuse; }
};

// Gives each test a shown root screen whose view, content, is the parent for the controls under
// test. The root is also what the alert tests present from.
class TextInput : public UiTest {
protected:
    void SetUp() override {
        root = screen("root");
        show(root);
        content = root->view();
    }
    template <class T>
    std::shared_ptr<T> add(Rect frame) {
        // The view is attached and the host settled before it is returned, so a test can tap or
        // type into it straight away.
        auto v = make<T>(frame);
        content->addSubview(v);
        host.settle();
        return v;
    }
    std::shared_ptr<Screen> root;
    std::shared_ptr<View> content;
};

}  // namespace

TEST(Utf16, RangesCountUnitsAndNeverSplitACharacter) {
    // In UTF-16 units a is at 0, the emoji at 1 and 2, the umlaut at 3 and b at 4, so the length
    // is 5 and {5, 0} is the last valid insertion point. {4, 2} would end at 6.
    const std::string text = "a\U0001F600\u00FCb";  // a, an emoji (2 units), a precomposed u-umlaut, b
    struct Case {
        TextRange range;
        std::string replacement;
        std::optional<std::string> result;
    };
    const Case cases[] = {
        {{1, 2}, "x", "ax\u00FCb"},            // the whole emoji
        {{3, 1}, "ue", "a\U0001F600ueb"},      // the umlaut
        {{0, 5}, "", ""},                      // everything
        {{5, 0}, "!", "a\U0001F600\u00FCb!"},  // at the end
        {{2, 1}, "x", std::nullopt},           // the second half of the emoji
        {{1, 1}, "x", std::nullopt},           // the first half
        {{4, 2}, "x", std::nullopt},           // beyond the end
    };
    // An empty optional means the replacement was refused, which is different from the empty
    // string that deleting {0, 5} gives.
    for (const auto& c : cases) EXPECT_EQ(utf16::replacing(text, c.range, c.replacement), c.result) << str(c.range);
    // Units 1 to 3 take in both halves of the emoji and the umlaut.
    EXPECT_EQ(utf16::substring(text, {1, 3}), "\U0001F600\u00FC");
}

TEST(Utf16, ClustersAreWhatOneKeyInserts) {
    // A decomposed u-umlaut, a thumbs-up with skin tone, a family joined by zero-width joiners, a flag.
    const std::string text =
        "u\u0308\U0001F44D\U0001F3FD\U0001F468\u200D\U0001F469\u200D\U0001F467\U0001F1E9\U0001F1EAx";
    std::vector<std::string> texts;
    std::vector<std::string> ranges;
    // Clusters must follow one another without gaps. The lengths are 2 for u with its combining
    // mark, 4 for the thumb and its skin tone, 8 for three two-unit emojis and two joiners, 4 for
    // the two flag letters and 1 for x, so the starts are 0, 2, 6, 14 and 18.
    for (const auto& c : utf16::clusters(text)) {
        texts.push_back(c.text);
        ranges.push_back(str(c.range));
    }
    EXPECT_EQ(texts,
              (std::vector<std::string>{"u\u0308", "\U0001F44D\U0001F3FD", "\U0001F468\u200D\U0001F469\u200D\U0001F467",
                                        "\U0001F1E9\U0001F1EA", "x"}));
    EXPECT_EQ(ranges, (Lines{"0+2", "2+4", "6+8", "14+4", "18+1"}));
    // Position 18 lies just after the flag, so delete there has to take all four of its units. At
    // the start of the text there is nothing before the caret and the result is an empty range,
    // not an error.
    EXPECT_EQ(str(utf16::clusterBefore(text, 18)), "14+4");
    EXPECT_EQ(str(utf16::clusterBefore(text, 0)), "0+0");
}

TEST_F(TextInput, KeyboardEditsOverAnEmojiAndAnUmlautReachShouldChangeInUtf16Units) {
    auto field = add<TextField>({10, 100, 300, 40});
    auto d = std::make_shared<FieldDelegate>();
    field->setDelegate(d);
    int changedEvents = 0;
    field->addAction([&](Control&) { ++changedEvents; }, control_event::editingChanged);
    field->setText("a\U0001F600\u00FC");  // 4 UTF-16 units; set in code: no delegate call, no event
    EXPECT_TRUE(d->calls.empty());

    // The first key makes the field first responder, hence the two begin calls. The caret stands
    // at the end of the 4 units, so x goes in at 4 and the thumb at 5, each as its own change.
    // Later edits in this test log no begin calls because the field keeps the keyboard.
    ASSERT_TRUE(host.typeText(field, "x\U0001F44D"));
    EXPECT_EQ(d->calls, (Lines{"shouldBegin", "didBegin", "change 4+0 'x' -> 'a\U0001F600\u00FCx'",
                               "change 5+0 '\U0001F44D' -> 'a\U0001F600\u00FCx\U0001F44D'"}));
    d->calls.clear();

    // Delete removes the whole emoji, then the x; a paste over the emoji and the umlaut replaces both.
    EXPECT_TRUE(host.deleteBackward(field, 2));
    // The text is back to a, emoji, umlaut here, so {1, 3} covers everything after a. The
    // replacement is also 3 units long and leaves the caret at 1 + 3 = 4.
    EXPECT_TRUE(host.replaceText(field, {1, 3}, "\u00FC\U0001F600"));
    EXPECT_EQ(d->calls, (Lines{"change 5+2 '' -> 'a\U0001F600\u00FCx'", "change 4+1 '' -> 'a\U0001F600\u00FC'",
                               "change 1+3 '\u00FC\U0001F600' -> 'a\u00FC\U0001F600'"}));
    EXPECT_EQ(field->text(), "a\u00FC\U0001F600");
    EXPECT_EQ(str(field->selectedRange()), "4+0");
    // Two typed keys, two deletions and one replacement make five events. Setting the text in code
    // added none.
    EXPECT_EQ(changedEvents, 5);
    d->calls.clear();

    // A range that cuts the emoji in two never reaches the delegate; a refused change keeps the text.
    EXPECT_FALSE(host.replaceText(field, {3, 1}, "x"));
    d->allowChange = false;
    EXPECT_FALSE(host.typeText(field, "yz"));
    // Both keys are offered at 4+0, because a refused change leaves the caret where it was.
    EXPECT_EQ(d->calls, (Lines{"change 4+0 'y' -> 'a\u00FC\U0001F600y'", "change 4+0 'z' -> 'a\u00FC\U0001F600z'"}));
    EXPECT_EQ(field->text(), "a\u00FC\U0001F600");
    EXPECT_EQ(changedEvents, 5);

    // Keys typed quickly arrive together: a refused one leaves out that key only, as on a keyboard.
    d->allowChange = true;
    d->refuseDigits = true;
    // The delegate turns down 1 and 2 and takes x and y, so the text grows by "xy" and the event
    // count goes from 5 to 7. The host returns false when some of the keys were refused, even
    // though others went in.
    EXPECT_FALSE(host.typeText(field, "1x2y"));
    EXPECT_EQ(field->text(), "a\u00FC\U0001F600xy");
    EXPECT_EQ(changedEvents, 7);
}

TEST_F(TextInput, ADecomposedUmlautIsTypedAndDeletedAsOneCharacter) {
    auto field = add<TextField>({10, 100, 300, 40});
    auto d = std::make_shared<FieldDelegate>();
    field->setDelegate(d);
    ASSERT_TRUE(host.typeText(field, "gru\u0308n"));
    EXPECT_EQ(field->text(), "gru\u0308n");
    ASSERT_TRUE(host.deleteBackward(field, 2));
    EXPECT_EQ(field->text(), "gr");
    // The u and its combining mark arrive in one change at 2 and take two units, so n goes in at
    // 4. Deleting takes n with 4+1 and then the whole umlaut with 2+2, leaving no bare u behind.
    EXPECT_EQ(d->calls, (Lines{"shouldBegin", "didBegin", "change 0+0 'g' -> 'g'", "change 1+0 'r' -> 'gr'",
                               "change 2+0 'u\u0308' -> 'gru\u0308'", "change 4+0 'n' -> 'gru\u0308n'",
                               "change 4+1 '' -> 'gru\u0308'", "change 2+2 '' -> 'gr'"}));
}

TEST_F(TextInput, AFieldThatRefusesToResignKeepsItsKeyboard) {
    auto& center = plat::rt::NotificationCenter::defaultCenter();
    Lines posted;
    // Counting show and hide notices catches a keyboard that goes down and comes straight back,
    // which a look at the final state would miss.
    auto t1 = center.addObserver(keyboard::kWillShowNotification, [&](auto&) { posted.push_back("show"); });
    auto t2 = center.addObserver(keyboard::kWillHideNotification, [&](auto&) { posted.push_back("hide"); });

    auto name = add<StubbornField>({10, 100, 300, 40});
    auto other = add<TextField>({10, 200, 300, 40});
    auto d = std::make_shared<FieldDelegate>();
    name->setDelegate(d);
    ASSERT_TRUE(host.tap(name));
    ASSERT_TRUE(name->isFirstResponder());
    EXPECT_EQ(posted, Lines{"show"});

    name->refuse = true;
    // Another field, ending editing, the return key: the field stays first responder, the keyboard up.
    EXPECT_TRUE(host.tap(other));
    EXPECT_FALSE(content->endEditing(false));
    // The delegate hears "return" and asks the field to resign, but the field refuses. That is why
    // the log below ends with "return" and has no "didEnd".
    EXPECT_TRUE(host.pressReturn());
    EXPECT_TRUE(name->isFirstResponder());
    EXPECT_TRUE(name->isEditing());
    EXPECT_FALSE(other->isFirstResponder());
    EXPECT_TRUE(host.keyWindow()->isKeyboardShown());
    EXPECT_EQ(posted, Lines{"show"});
    EXPECT_EQ(d->calls, (Lines{"shouldBegin", "didBegin", "return"}));

    // Once it lets go, the next return ends editing once, and the keyboard goes.
    name->refuse = false;
    // No new tap is needed, as the field never lost the keyboard. The log is cleared afterwards so
    // that the change calls for the four letters do not hide the order of return and end.
    ASSERT_TRUE(host.typeText(name, "Trip"));
    d->calls.clear();
    EXPECT_TRUE(host.pressReturn());
    EXPECT_FALSE(name->isFirstResponder());
    EXPECT_EQ(d->calls, (Lines{"return", "didEnd 'Trip'"}));
    EXPECT_EQ(posted, (Lines{"show", "hide"}));

    // Being taken out of the window ends editing even for a refusing field.
    ASSERT_TRUE(host.tap(name));
    name->refuse = true;
    d->calls.clear();
    // A view outside the window cannot hold the keyboard, so removal does not heed the refusal.
    // The delegate still gets its end call with the text, and the hide notice is posted as after a
    // normal resign.
    name->removeFromSuperview();
    EXPECT_FALSE(name->isEditing());
    EXPECT_EQ(d->calls, (Lines{"didEnd 'Trip'"}));
    EXPECT_EQ(posted, (Lines{"show", "hide", "show", "hide"}));
}

TEST_F(TextInput, ADelegateThatRefusesToBeginKeepsTheFieldIdle) {
    auto field = add<TextField>({10, 100, 300, 40});
    auto d = std::make_shared<FieldDelegate>();
    d->allowBegin = false;
    field->setDelegate(d);
    EXPECT_FALSE(host.typeText(field, "x"));
    EXPECT_FALSE(field->isFirstResponder());
    EXPECT_FALSE(host.keyWindow()->isKeyboardShown());
    // The delegate is asked once and the key is dropped: neither a begin call nor a change follows
    // the refusal.
    EXPECT_EQ(d->calls, Lines{"shouldBegin"});
    field->setEnabled(false);
    d->calls.clear();
    // A disabled field turns the request down before asking its delegate, so the log stays empty.
    EXPECT_FALSE(field->becomeFirstResponder());
    EXPECT_TRUE(d->calls.empty());
}

TEST_F(TextInput, PlaceholderClearButtonAndSelection) {
    auto field = add<TextField>({10, 100, 300, 40});
    field->setClearButtonMode(TextFieldViewMode::whileEditing);
    TextAttributes secondary;
    secondary.foregroundColor = Color::secondaryLabel();
    field->setAttributedPlaceholder(AttributedString("Name", secondary));
    EXPECT_EQ(field->placeholder(), "Name");
    // With no text the placeholder counts as the visible text, while text() itself stays empty.
    // Once the placeholder is removed at the end of this test, an empty field shows nothing.
    EXPECT_EQ(field->visibleText(), "Name");
    EXPECT_FALSE(field->placeholderLabel()->isHidden());

    ASSERT_TRUE(host.typeText(field, "Tent"));
    EXPECT_TRUE(field->placeholderLabel()->isHidden());
    EXPECT_FALSE(field->clearButton()->isHidden());
    field->selectAll();
    EXPECT_EQ(str(field->selectedRange()), "0+4");
    EXPECT_TRUE(field->canPerformAction(EditAction::copy));
    // The first key replaces the selected range 0+4 and the others go in after it, so the result
    // is "Tarp" and not "TentTarp".
    ASSERT_TRUE(host.typeText(field, "Tarp"));  // typing replaces the selection
    EXPECT_EQ(field->text(), "Tarp");

    EXPECT_TRUE(host.tap(field->clearButton()));
    EXPECT_EQ(field->text(), "");
    // The mode is whileEditing, but the button also needs some text to clear, so it goes as soon
    // as the field is empty. Select all is refused for the same reason.
    EXPECT_TRUE(field->clearButton()->isHidden());
    EXPECT_FALSE(field->canPerformAction(EditAction::selectAll));
    field->setPlaceholder(std::nullopt);
    EXPECT_EQ(field->visibleText(), "");
}

TEST_F(TextInput, InputViewsComeUpWithTheKeyboardWhereTapsReachThem) {
    auto field = add<TextField>({10, 100, 300, 40});
    auto picker = make<PickerView>();
    auto toolbar = make<Toolbar>();
    int done = 0;
    // The handler resigns the field itself, so a single tap on Done both counts and takes down the
    // picker together with the toolbar that holds the button.
    auto doneItem = BarButtonItem::withSystemItem(BarButtonSystemItem::done, [&](BarButtonItem&) {
        ++done;
        field->resignFirstResponder();
    });
    toolbar->setItems({BarButtonItem::flexibleSpace(), doneItem});
    field->setInputView(picker);
    field->setInputAccessoryView(toolbar);
    EXPECT_FALSE(picker->isVisibleOnScreen());
    std::vector<Rect> frames;  // the end frames the keyboard notifications carry
    auto& center = plat::rt::NotificationCenter::defaultCenter();
    auto record = [&](const plat::rt::Notification& n) {
        frames.push_back(*n.info<Rect>(keyboard::kFrameEndUserInfoKey));
    };
    auto t1 = center.addObserver(keyboard::kWillShowNotification, record);
    auto t2 = center.addObserver(keyboard::kWillHideNotification, record);

    ASSERT_TRUE(host.tap(field));
    EXPECT_TRUE(picker->isVisibleOnScreen());
    EXPECT_TRUE(toolbar->isVisibleOnScreen());
    Rect window = host.keyWindow()->bounds();
    // Converting to no view gives window coordinates, so views with different parents can be
    // compared. The toolbar must sit directly on the picker, and the picker must reach the bottom
    // of the window.
    EXPECT_DOUBLE_EQ(toolbar->convertRectTo(toolbar->bounds(), nullptr).maxY(),
                     picker->convertRectTo(picker->bounds(), nullptr).minY());
    EXPECT_DOUBLE_EQ(picker->convertRectTo(picker->bounds(), nullptr).maxY(), window.height());

    // The keyboard's frame is the picker's with the toolbar above it.
    ASSERT_EQ(frames.size(), 1u);
    // The reported frame has to include the accessory: 336 for the picker plus 44 for the toolbar
    // is 380, so the top lies 380 above the window's bottom. Content that moves out of the
    // keyboard's way by this frame would otherwise end up under the toolbar.
    EXPECT_EQ(frames[0], (Rect{0, window.height() - 336 - 44, window.width(), 336 + 44}));

    EXPECT_TRUE(host.tapBarItem("Done"));
    EXPECT_EQ(done, 1);
    ASSERT_EQ(frames.size(), 2u);
    // The end frame on hiding keeps its full size of 380 and starts at the window's bottom edge,
    // so it overlaps nothing.
    EXPECT_EQ(frames[1], (Rect{0, window.height(), window.width(), 336 + 44}));
    EXPECT_FALSE(field->isFirstResponder());
    EXPECT_FALSE(picker->isVisibleOnScreen());
    EXPECT_FALSE(toolbar->isVisibleOnScreen());
}

TEST_F(TextInput, AResponderInsideTheAccessoryKeepsItUp) {
    // A hidden field brings up a search bar above the keyboard; the keyboard observer hands the first
    // responder on to that bar, whose field lives in the accessory.
    auto hidden = add<TextField>({0, 0, 1, 1});
    hidden->setHidden(true);
    auto holder = make<View>(Rect{0, 0, 390, 56});
    auto search = make<SearchBar>(Rect{0, 0, 390, 56});
    holder->addSubview(search);
    hidden->setInputAccessoryView(holder);
    auto token = plat::rt::NotificationCenter::defaultCenter().addObserver(keyboard::kWillShowNotification, [&](auto&) {
        // The check on the hidden field stops the hand-over from repeating: once the search field
        // has taken over, a further show notice finds the hidden field no longer first responder
        // and does nothing.
        if (hidden->isFirstResponder() && hidden->inputAccessoryView()) search->becomeFirstResponder();
    });

    ASSERT_TRUE(hidden->becomeFirstResponder());
    host.settle();
    // The accessory belongs to the hidden field, which has just lost first responder status. It
    // must stay up all the same, because the new responder lives inside it.
    EXPECT_TRUE(search->searchTextField()->isFirstResponder());
    EXPECT_TRUE(search->isVisibleOnScreen());
    EXPECT_TRUE(host.typeText(search, "sock"));
    EXPECT_EQ(search->text(), "sock");

    // Resigning from inside the accessory takes the whole keyboard down. It does not fall back to
    // the hidden field that brought it up.
    EXPECT_TRUE(search->resignFirstResponder());
    EXPECT_FALSE(search->isVisibleOnScreen());
    EXPECT_FALSE(host.keyWindow()->isKeyboardShown());
}

// Tells of the end of editing, as an editor that refuses what was typed by an alert.
struct EndDelegate : TextFieldDelegate {
    // Runs in the middle of the change of first responder, so a test can present an alert at that
    // very moment. When empty, the end of editing passes without effect.
    std::function<void()> ended;
    void textFieldDidEndEditing(TextField&) override {
        if (ended) ended();
    }
};

TEST_F(TextInput, AnAlertTakesTheKeyboardAwayAndGivesItBackWhenItGoes) {
    // The alert comes over the field that has the keyboard, or while the person moves from a field whose
    // text the alert refuses to the next one: either way its buttons lie free of the keyboard's bar,
    // keys reach no field under it, and the field the person was in (or went to) has the keyboard once
    // the alert is gone.
    for (const bool fromEndOfEditing : {false, true}) {
        SCOPED_TRACE(fromEndOfEditing ? "alert from the end of editing" : "alert over the keyboard");
        auto weight = add<TextField>({10, 100, 300, 40});
        auto notes = add<TextView>({10, 200, 300, 100});
        auto bar = make<Toolbar>();
        bar->setFrame({0, 0, 390, 44});
        // The bar belongs to the text view alone, so whether it has a window tells whether the
        // text view's keyboard is up.
        notes->setInputAccessoryView(bar);
        auto alert = AlertController::create("Info", std::string("Type a number."), AlertStyle::alert);
        alert->addAction(AlertAction::create("OK", AlertActionStyle::defaultStyle, nullptr));
        auto d = std::make_shared<EndDelegate>();
        weight->setDelegate(d);
        if (fromEndOfEditing) {
            d->ended = [&] { root->present(alert, true); };
            ASSERT_TRUE(host.tap(weight));
            ASSERT_TRUE(host.typeText(weight, "-1"));
            // The tap makes the first field end editing, and its delegate presents the alert
            // before the move to the text view is complete. The text view is still the one that
            // must get the keyboard afterwards.
            host.tap(notes);
        } else {
            ASSERT_TRUE(host.tap(notes));
            ASSERT_TRUE(bar->window());
            root->present(alert, true);
        }
        // The presentation is animated, so time has to pass before the alert and the state of the
        // keyboard are checked.
        host.advance(1);
        ASSERT_EQ(host.visibleAlert(), alert);
        EXPECT_EQ(host.keyWindow()->firstResponder(), nullptr);
        EXPECT_FALSE(host.keyWindow()->isKeyboardShown());
        EXPECT_EQ(bar->window(), nullptr) << "the keyboard's bar stays over the alert";
        // Typing normally makes a field first responder by itself, as in the tests above. Under an
        // alert it must fail, and the checks below make sure that it neither changed a text nor
        // left a responder behind.
        EXPECT_FALSE(host.typeText(notes, "x"));
        EXPECT_FALSE(host.typeText(weight, "x"));
        EXPECT_EQ(notes->text(), "");
        EXPECT_EQ(weight->text(), fromEndOfEditing ? "-1" : "");
        EXPECT_EQ(host.keyWindow()->firstResponder(), nullptr);

        // Cleared so that a later end of editing cannot present the alert again.
        d->ended = nullptr;
        ASSERT_TRUE(host.chooseAlertAction("OK"));
        host.advance(1);
        EXPECT_EQ(host.visibleAlert(), nullptr);
        EXPECT_TRUE(notes->isFirstResponder());
        EXPECT_TRUE(host.keyWindow()->isKeyboardShown());
        EXPECT_TRUE(bar->window());
        EXPECT_TRUE(host.typeText(notes, "ok"));
        EXPECT_EQ(notes->text(), "ok");
        // Both fields are cleared away so that the second pass starts with no keyboard and with
        // nothing else at the same frames.
        ASSERT_TRUE(notes->resignFirstResponder());
        weight->removeFromSuperview();
        notes->removeFromSuperview();
    }
}

TEST_F(TextInput, AnAlertGivesTheKeyboardBackToTheFieldThatBroughtUpTheSearchBarAboveIt) {
    // The search bar lives in the keyboard's accessory, brought up by a hidden field: it goes with the
    // keyboard while the alert shows, and comes back with the keyboard after.
    auto hidden = add<TextField>({0, 0, 1, 1});
    hidden->setHidden(true);
    auto holder = make<View>(Rect{0, 0, 390, 56});
    auto search = make<SearchBar>(Rect{0, 0, 390, 56});
    holder->addSubview(search);
    hidden->setInputAccessoryView(holder);
    auto token = plat::rt::NotificationCenter::defaultCenter().addObserver(keyboard::kWillShowNotification, [&](auto&) {
        if (hidden->isFirstResponder() && hidden->inputAccessoryView()) search->becomeFirstResponder();
    });
    ASSERT_TRUE(hidden->becomeFirstResponder());
    host.settle();
    ASSERT_TRUE(host.typeText(search, "su"));

    auto alert = AlertController::create("Note", std::nullopt, AlertStyle::alert);
    alert->addAction(AlertAction::create("OK", AlertActionStyle::defaultStyle, nullptr));
    root->present(alert, true);
    host.advance(1);
    EXPECT_FALSE(search->isVisibleOnScreen());
    EXPECT_FALSE(host.keyWindow()->isKeyboardShown());
    // This n must be lost and not kept for later: the text ends as "sun", from "su" and the n
    // typed once the alert has gone.
    EXPECT_FALSE(host.typeText(search, "n"));

    ASSERT_TRUE(host.chooseAlertAction("OK"));
    host.advance(1);
    // The search field, not the hidden one, must end up with the keyboard, so that typing goes on
    // where it stopped.
    EXPECT_TRUE(search->searchTextField()->isFirstResponder());
    EXPECT_TRUE(search->isVisibleOnScreen());
    EXPECT_TRUE(host.typeText(search, "n"));
    EXPECT_EQ(search->text(), "sun");
}

TEST_F(TextInput, SearchBarReportsEditsSearchAndCancel) {
    struct Log : SearchBarDelegate {
        Lines calls;
        void searchBarTextDidBeginEditing(SearchBar&) override { calls.push_back("begin"); }
        void searchBarTextDidEndEditing(SearchBar&) override { calls.push_back("end"); }
        void searchBarTextDidChange(SearchBar&, const std::string& t) override { calls.push_back("text " + t); }
        void searchBarSearchButtonClicked(SearchBar& b) override {
            calls.push_back("search");
            // Resigning here puts "end" straight after "search". The cancel button is tapped after
            // that, so it has to work while the bar is no longer being edited.
            b.resignFirstResponder();
        }
        void searchBarCancelButtonClicked(SearchBar&) override { calls.push_back("cancel"); }
    };
    auto bar = add<SearchBar>({0, 100, 390, 56});
    auto log = std::make_shared<Log>();
    bar->setDelegate(log);
    bar->setShowsCancelButton(true);
    bar->setText("set in code");  // tells the delegate nothing
    bar->setText("");
    host.settle();
    ASSERT_TRUE(host.typeText(bar, "ab"));
    EXPECT_TRUE(host.deleteBackward(bar));
    EXPECT_TRUE(host.pressReturn());
    EXPECT_TRUE(host.tap(bar->cancelButton()));
    // Each key and the deletion report the whole new text, not the part that changed. Cancel adds
    // no second "end", since editing was already over.
    EXPECT_EQ(log->calls, (Lines{"begin", "text a", "text ab", "text a", "search", "end", "cancel"}));
}

TEST_F(TextInput, FloatingTitleShowsThePlaceholderOnceThereIsText) {
    auto field = add<FloatingLabelTextField>({10, 100, 300, 52});
    field->setPlaceholder("Weight");
    field->setPlaceholderYOffset(-5);
    field->setFloatingTitleYOffset(5);
    field->setFloatingTitleColor(Color::secondaryLabel());
    EXPECT_FALSE(field->isFloatingTitleShown());
    ASSERT_TRUE(host.typeText(field, "3"));
    EXPECT_TRUE(field->isFloatingTitleShown());
    EXPECT_EQ(field->floatingTitleLabel()->text(), "Weight");
    // While editing, the title takes the field's tint colour. The colour set above applies once
    // the field has resigned.
    EXPECT_EQ(field->floatingTitleLabel()->textColor(), field->tintColor());  // active while editing
    field->resignFirstResponder();
    EXPECT_EQ(field->floatingTitleLabel()->textColor(), Color::secondaryLabel());
    host.settle();
    EXPECT_DOUBLE_EQ(field->floatingTitleLabel()->frame().y(), 5);
    // The text's line starts below the title and the caret stays within the field.
    EXPECT_GE(field->textTop(), field->floatingTitleLabel()->frame().maxY());
    // Position 1 is just after the typed 3. The caret has to move down with the text, or it would
    // be drawn across the title.
    const Rect caret = field->caretRectForPosition(1);
    EXPECT_GE(caret.minY(), field->floatingTitleLabel()->frame().maxY());
    EXPECT_LE(caret.maxY(), field->bounds().height());
    // The title takes its words from the placeholder, so it disappears with it although the field
    // still holds text, and the line of text goes back to the top.
    field->setPlaceholder(std::nullopt);
    EXPECT_FALSE(field->isFloatingTitleShown());
    EXPECT_EQ(field->textTop(), 0);

    auto notes = add<FloatingLabelTextView>({10, 200, 300, 100});
    // The first string is shown in the empty view, the second is the title used once there is
    // text.
    notes->setPlaceholder("Notes", "Your notes");
    EXPECT_EQ(notes->visibleText(), "Notes");
    EXPECT_FALSE(notes->placeholderLabel()->isHidden());
    notes->setText("Bring socks");
    EXPECT_TRUE(notes->placeholderLabel()->isHidden());
    EXPECT_EQ(notes->floatingTitleLabel()->text(), "Your notes");
    EXPECT_TRUE(notes->isFloatingTitleShown());
    // The text starts below the title, and moves back up once the title goes.
    notes->setFloatingTitleYOffset(5);
    host.settle();
    // Kept from the state with a title, so that the last check can show that the inset shrinks
    // when the title goes.
    const double top = notes->textContainerInset().top;
    EXPECT_GE(top, notes->floatingTitleLabel()->frame().maxY());
    notes->setText("");
    EXPECT_FALSE(notes->isFloatingTitleShown());
    EXPECT_LT(notes->textContainerInset().top, top);
}

TEST_F(TextInput, TextViewEditsThroughItsDelegateAndReturnBreaksTheLine) {
    struct Log : TextViewDelegate {
        Lines calls;
        void textViewDidBeginEditing(TextView&) override { calls.push_back("begin"); }
        bool textViewShouldChangeText(TextView&, TextRange r, const std::string& s) override {
            calls.push_back("change " + str(r) + " '" + s + "'");
            // The refused key is logged as a change but has no "did" after it, which is how the
            // expected calls tell refusal from acceptance.
            return s != "!";
        }
        void textViewDidChange(TextView& v) override { calls.push_back("did '" + v.text() + "'"); }
        void textViewDidEndEditing(TextView&) override { calls.push_back("end"); }
    };
    auto view = add<TextView>({10, 100, 300, 200});
    auto log = std::make_shared<Log>();
    view->setDelegate(log);
    ASSERT_TRUE(host.typeText(view, "\u00E9"));
    // In a text view return is an ordinary edit: the line break is offered to the delegate as a
    // change at 1+0 and can be refused like any key. The next key is therefore offered at 2+0.
    EXPECT_TRUE(host.pressReturn());
    EXPECT_FALSE(host.typeText(view, "!"));
    view->resignFirstResponder();
    EXPECT_EQ(log->calls, (Lines{"begin", "change 0+0 '\u00E9'", "did '\u00E9'", "change 1+0 '\n'", "did '\u00E9\n'",
                                 "change 2+0 '!'", "end"}));

    // Not editable: no keyboard, no editing.
    view->setEditable(false);
    EXPECT_FALSE(host.typeText(view, "x"));
    EXPECT_FALSE(host.keyWindow()->isKeyboardShown());
}

TEST_F(TextInput, LinksInAReadOnlyTextViewOpenUnlessTheDelegateRefuses) {
    struct Links : TextViewDelegate {
        Lines asked;
        bool allow = true;
        bool textViewShouldInteractWithUrl(TextView&, const Url& url, TextRange r) override {
            asked.push_back(url.absoluteString() + " " + str(r));
            return allow;
        }
    };
    auto view = add<TextView>({10, 100, 300, 200});
    view->setEditable(false);
    view->setDataDetectorTypes(data_detector::link);
    // The capital umlaut counts as one unit, so the first link starts at 10 and, being 23 long,
    // ends at 33. Seven more units of ", oder " put the second at 40. The comma and the full stop
    // after the links are not part of them.
    view->setText("\u00DCber uns: https://example.org/kit, oder www.example.com.");
    auto delegate = std::make_shared<Links>();
    view->setDelegate(delegate);

    auto links = view->links();
    ASSERT_EQ(links.size(), 2u);
    EXPECT_EQ(links[0].text, "https://example.org/kit");
    EXPECT_EQ(str(links[0].range), "10+23");
    EXPECT_EQ(links[1].url.absoluteString(), "http://www.example.com");

    EXPECT_TRUE(host.tapLink(view, "www.example.com"));
    delegate->allow = false;
    // The result says that the link was there to tap, not that it opened: the delegate is asked
    // and refuses, so the list of opened urls stays at one. A link that is not in the text gives
    // false and the delegate is not asked.
    EXPECT_TRUE(host.tapLink(view, "https://example.org/kit"));
    EXPECT_FALSE(host.tapLink(view, "https://elsewhere.org"));
    EXPECT_EQ(delegate->asked, (Lines{"http://www.example.com 40+15", "https://example.org/kit 10+23"}));
    ASSERT_EQ(host.app().openedUrls().size(), 1u);
    EXPECT_EQ(host.app().openedUrls()[0].absoluteString(), "http://www.example.com");

    // Editable text views detect nothing.
    view->setEditable(true);
    EXPECT_TRUE(view->links().empty());
}

namespace {
class NameFieldInTable : public TableTest {};
}  // namespace

TEST_F(NameFieldInTable, AReloadWhileTheNameIsEditedKeepsTheKeyboardOnTheField) {
    auto m = RowModel::withRows(5);
    std::shared_ptr<StubbornField> field;
    auto d = std::make_shared<FieldDelegate>();
    m->configure = [&](TableViewCell& cell, const IndexPath& ip) {
        // The field is made once, the first time row 0 is configured. Without the second check the
        // reload would build a new field and the one being edited would be replaced.
        if (ip.row != 0 || field) return;
        field = make<StubbornField>(Rect{40, 4, 300, 36});
        field->setDelegate(d);
        cell.contentView()->addSubview(field);
    };
    showRows(m);
    ASSERT_TRUE(host.typeText(field, "Alps"));

    // As the pack screen does: the field refuses to let go while the table reloads.
    field->refuse = true;
    table->reloadData();
    // The refusal lasts for the reload alone. If it stayed on, the return key below could not end
    // editing.
    field->refuse = false;
    host.settle();
    EXPECT_TRUE(field->isFirstResponder());
    EXPECT_TRUE(host.keyWindow()->isKeyboardShown());

    // The key presses go on after "Alps", which shows that the reload kept the text and the caret
    // as well as the keyboard.
    ASSERT_TRUE(host.typeText(field, " 25"));
    EXPECT_TRUE(host.pressReturn());
    EXPECT_EQ(std::count(d->calls.begin(), d->calls.end(), "didEnd 'Alps 25'"), 1);
    // The first count checks that editing ended with the full text. This one checks that there was
    // no other end, such as one with "Alps" during the reload, which would have reported a
    // half-typed name.
    EXPECT_EQ(std::count_if(d->calls.begin(), d->calls.end(), [](auto& c) { return c.rfind("didEnd", 0) == 0; }), 1);
    EXPECT_FALSE(host.keyWindow()->isKeyboardShown());
}
