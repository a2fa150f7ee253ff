// The item editor's screen: what a new item starts with, the rows and their hints, the weight field in
// grams and ounces, the create button and the sheet's blocking, the toolbar, the wheels, the create
// editors with their hints and question, the photo row and the keyboard insets.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "base_screens/small_views.h"
#include "editors/category_view_controller.h"
#include "editors/image_picker_view_controller.h"
#include "editors/storage_view_controller.h"
#include "entry_editor_fixture.h"
#include "foundation/localization.h"
#include "foundation/mass_formatter.h"
#include "foundation/settings_manager.h"
#include "model/category_dao.h"
#include "model/kit_storage_location_dao.h"
#include "photo_test_support.h"
#include "platform/runtime/notification_center.h"
#include "platform/text/number_format.h"
#include "platform/ui/image_view.h"
#include "platform/ui/keyboard.h"
#include "platform/ui/picker_view.h"
#include "platform/ui/window.h"

using entryeditortest::EntryEditorTest;

namespace {

std::vector<std::string> pickerTitles(plat::ui::PickerView& picker) {
    std::vector<std::string> titles;
    for (int i = 0; i < picker.numberOfRows(0); ++i) titles.push_back(picker.titleForRow(i, 0).value_or("<none>"));
    return titles;
}

// A plain non-negative number in the field's unit, with "," or "." as its decimal separator (the German
// comma as the English point); a sign, a unit or anything else is refused, never half read.
TEST(EntryWeightText, ParsesPlainNumbersAndRefusesSignsAndUnits) {
    struct Case {
        const char* typed;
        std::optional<double> value;
    };
    // The two outcomes must not be confused: blank text is 0, a valid answer, while nullopt is a
    // refusal. The whole text has to be a plain number, so "1.5 kg" does not pass as 1.5, and
    // "1e3" and "inf", which a general parser such as strtod accepts, are refused too.
    const std::vector<Case> cases = {
        {" 1,5", 1.5},
        {"1.5", 1.5},
        {"250", 250},
        {" 2 ", 2},
        {",5", 0.5},
        {"0", 0},
        {"", 0},
        {" \t", 0},
        {"-1", std::nullopt},
        {"-3", std::nullopt},
        {"+2", std::nullopt},
        {"1,2 kg", std::nullopt},
        {"1.5 kg", std::nullopt},
        {"2 lb 3 oz", std::nullopt},
        {"g 12.25 oz", std::nullopt},
        {"1.234,5", std::nullopt},
        {"letters", std::nullopt},
        {"1 5", std::nullopt},
        {"1e3", std::nullopt},
        {".", std::nullopt},
        {"inf", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(KITEntryViewController::parseWeightText(c.typed), c.value) << c.typed;
}

// A weight typed as the person's language writes numbers: a mark where the language groups digits
// groups them, its decimal mark is the decimal point, and a lone mark that groups nothing is the decimal
// point in every language ("1,5" and "1.5" stay 1.5). Marks in the other language's order are refused
// as unclear, never read as some other number.
TEST(EntryWeightText, ReadsGroupingAndDecimalMarksAsTheLanguageWritesThem) {
    using Why = KITEntryViewController::WeightRefusal;
    // One expected value for each of the three languages, so a row shows at a glance where the
    // same text means different numbers; nullopt is a refusal in that language.
    struct Case {
        const char* typed;
        std::optional<double> en, de, tr;
    };
    // "1,234" is 1234 in English, where the comma groups three digits, and 1.234 in German, where
    // it is the decimal mark. "0,234" stays 0.234 even in English, since no group follows a
    // leading 0, and "1234,5" is 1234.5 everywhere because its comma groups nothing. "12,345,678"
    // is refused in German: a decimal mark cannot occur twice.
    const std::vector<Case> cases = {
        {"1,234", 1234, 1.234, 1.234},
        {"1.234", 1.234, 1234, 1234},
        {"1,5", 1.5, 1.5, 1.5},
        {"1.5", 1.5, 1.5, 1.5},
        {"1.234,5", std::nullopt, 1234.5, 1234.5},
        {"1,234.5", 1234.5, std::nullopt, std::nullopt},
        {" 2 ", 2, 2, 2},
        {"0,234", 0.234, 0.234, 0.234},
        {"12,345,678", 12345678, std::nullopt, std::nullopt},
        {"1.2.3", std::nullopt, std::nullopt, std::nullopt},
        {"1234,5", 1234.5, 1234.5, 1234.5},
        {"-1,5", std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        for (const auto& [locale, expected] :
             {std::pair{"en_US", c.en}, std::pair{"de_DE", c.de}, std::pair{"tr_TR", c.tr}}) {
            Why why = Why::none;
            const auto value = KITEntryViewController::parseWeightText(c.typed, locale, &why);
            EXPECT_EQ(value, expected) << c.typed << " in " << locale;
            // An accepted text must leave the reason at none. The reasons for refused texts are
            // checked one by one in the table that follows.
            if (expected) {
                EXPECT_EQ(why, Why::none) << c.typed << " in " << locale;
            }
        }
    }
    // Why a text is refused: two kinds of mark, or one mark several times, could mean more than one
    // number; a sign or a letter is no number at all.
    const std::vector<std::tuple<const char*, const char*, Why>> refusals = {
        {"1.234,5", "en_US", Why::unclearMarks}, {"1,234.5", "de_DE", Why::unclearMarks},
        {"1.2.3", "tr_TR", Why::unclearMarks},   {"-2", "de_DE", Why::notANumber},
        {"2 kg", "en_US", Why::notANumber},      {".", "en_US", Why::notANumber},
    };
    // The reason decides which message the person sees in the editor, so a wrong reason is an
    // error even when the text is rightly refused.
    for (const auto& [typed, locale, reason] : refusals) {
        Why why = Why::none;
        EXPECT_EQ(KITEntryViewController::parseWeightText(typed, locale, &why), std::nullopt) << typed;
        EXPECT_EQ(why, reason) << typed << " in " << locale;
    }
    // The field shows a weight with its language's decimal mark, and reads it back as it was.
    for (const char* locale : {"en_US", "de_DE", "tr_TR"}) {
        // These values are chosen for the risk of being misread. 1.234 in German must be shown as
        // "1,234", because "1.234" would come back as 1234, and 1234.5 must survive although its
        // digits could be grouped.
        for (double value : {1.234, 1234.5, 250.0, 35.27}) {
            const std::string shown = KITEntryViewController::weightText(value, locale);
            EXPECT_EQ(KITEntryViewController::parseWeightText(shown, locale), value) << shown << " in " << locale;
        }
    }
    // The text has at least one decimal, so a whole 250 becomes "250.0", with the mark of the
    // given language.
    EXPECT_EQ(KITEntryViewController::weightText(1.5, "de_DE"), "1,5");
    EXPECT_EQ(KITEntryViewController::weightText(250, "en_US"), "250.0");
}

TEST(EntryWeightText, ShowsGramsAsStoredAndOuncesRoundedToTwoDecimals) {
    struct Case {
        double grams;
        bool ounces;
        const char* shown;
    };
    // Grams keep all their decimals, as 12.345 shows, while ounces are rounded to two: 1000 /
    // 28.3495231 = 35.27396 becomes 35.27. Rounding is for display only, which is why the saving
    // tests check that a shown value is not stored back untouched.
    const std::vector<Case> cases = {
        {1000, true, "35.27"},
        {1000, false, "1000.0"},
        {150, false, "150.0"},
        {283.495231, true, "10.0"},
        {0.5, false, "0.5"},
        {12.345, false, "12.345"},
        // 0.005 oz is exactly half a hundredth: away from zero
        {0.005 * KITEntryViewController::kGramsPerOunce, true, "0.01"},
    };
    // displayWeight() does the conversion and the rounding, weightText() only the writing. Called
    // without a locale, weightText() uses a point as its decimal mark.
    for (const auto& c : cases)
        EXPECT_EQ(KITEntryViewController::weightText(KITEntryViewController::displayWeight(c.grams, c.ounces)), c.shown)
            << c.grams << (c.ounces ? " oz" : " g");
}

// The remembered numbers are looked up among the categories and locations that exist now. A number
// that matches nothing, or a value of another type, must lead to the first one and not to an
// editor without a selection.
TEST_F(EntryEditorTest, ANewItemStartsWithTheRememberedCategoryAndLocationElseTheFirst) {
    struct Case {
        const char* what;
        bool withStore;
        std::optional<plat::rt::PropertyValue> rememberedCategory, rememberedPlace;
        const char* category;
        const char* place;
    };
    const std::vector<Case> cases = {
        {"remembered", true, plat::rt::PropertyValue(std::int64_t{3}), plat::rt::PropertyValue(std::int64_t{22}),
         "Clothes", "Garage"},
        {"remembered but gone", true, plat::rt::PropertyValue(std::int64_t{99}),
         plat::rt::PropertyValue(std::int64_t{99}), "Toiletries", "Attic"},
        {"not a number", true, plat::rt::PropertyValue("3"), plat::rt::PropertyValue("22"), "Toiletries", "Attic"},
        {"nothing remembered", true, std::nullopt, std::nullopt, "Toiletries", "Attic"},
        {"empty store", false, plat::rt::PropertyValue(std::int64_t{3}), std::nullopt, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        emptyStore();
        // The defaults are not part of the store, so emptying the store leaves them. Without these
        // removals the cases with nothing remembered would start with the values of the round
        // before.
        standard().removeObjectForKey(KITEntryViewController::kLastSelectedCategoryKey);
        standard().removeObjectForKey(KITEntryViewController::kLastSelectedStorageLocationKey);
        if (c.withStore) {
            // Sort order puts Toiletries first although Clothes comes first by name.
            category("Toiletries", 1);
            category("Clothes", 3);
            category("Hidden", 4, /*hidden=*/true);
            place("Attic", 21);
            place("Garage", 22);
            // In mode 1 the wheel lists Clothes before Toiletries, as the test of the category
            // wheel shows. The fallback expected here is still Toiletries, number 1, so the
            // default is not simply the wheel's first row.
            SettingsManager::shared().setCategorySortingMode(1);
            save();
        }
        if (c.rememberedCategory)
            standard().setObject(*c.rememberedCategory, KITEntryViewController::kLastSelectedCategoryKey);
        if (c.rememberedPlace)
            standard().setObject(*c.rememberedPlace, KITEntryViewController::kLastSelectedStorageLocationKey);
        open(nullptr);
        if (c.category) {
            ASSERT_TRUE(editor->selectedCategory);
            EXPECT_EQ(editor->selectedCategory->localizedName(), c.category);
            EXPECT_EQ(editor->categoryTextField->text(), c.category);
        } else {
            // With an empty store the category stays null even though a number is remembered; a
            // category is not made up, unlike the location checked next.
            EXPECT_FALSE(editor->selectedCategory);
        }
        ASSERT_TRUE(editor->selectedStorage);  // there is always a location
        if (c.place) {
            EXPECT_EQ(editor->selectedStorage->name(), c.place);
        }
        closeEditor();
    }
}

// The empty state of the screen, which later tests change step by step. Create starts disabled
// because the name is empty, although a category is preselected.
TEST_F(EntryEditorTest, ANewItemShowsEmptyFieldsCancelCreateAndNoToolbar) {
    category("Clothes", 1);
    place("Attic", 1);
    save();
    open(nullptr);
    EXPECT_EQ(editor->title(), localizedString("TXT_NEW_ITEM"));
    EXPECT_EQ(editor->preferredContentSize().width, 580);
    EXPECT_EQ(editor->tableView()->separatorStyle(), plat::ui::SeparatorStyle::none);
    auto cancel = editor->navigationItem()->leftBarButtonItem();
    ASSERT_TRUE(cancel);
    EXPECT_EQ(cancel->systemItem(), plat::ui::BarButtonSystemItem::cancel);
    auto create = editor->navigationItem()->rightBarButtonItem();
    ASSERT_TRUE(create);
    EXPECT_EQ(create->title(), localizedString("TXT_CREATE"));
    EXPECT_FALSE(create->isEnabled());
    EXPECT_TRUE(nav->isToolbarHidden());

    ASSERT_EQ(editor->tableView()->numberOfRows(0), 6);
    // Rows 0 to 4 carry their own index under kCellRowKey, while the photo row carries none and is
    // known here by its title. Code that looks up a row by this key must expect it to be missing.
    for (int id = 0; id <= 4; ++id) EXPECT_EQ(rowAt(id)->integer(KITEntryViewController::kCellRowKey), id);
    EXPECT_FALSE(rowAt(5)->integer(KITEntryViewController::kCellRowKey));
    EXPECT_EQ(*rowAt(5)->string(ZRBaseTableViewKeyRowTitle), localizedString("TXT_ADD_PHOTO"));

    EXPECT_EQ(nameField()->text(), "");
    EXPECT_EQ(nameField()->placeholder(), localizedString("TXT_NAME_OF_ITEM"));
    EXPECT_EQ(weightField()->placeholder(), localizedString("TXT_WEIGHT_IN_GRAMS"));
    EXPECT_EQ(weightField()->keyboardType(), plat::ui::KeyboardType::numbersAndPunctuation);
    // Hints without values carry no suffix.
    EXPECT_EQ(nameField()->accessibilityHint(), localizedString("TXT_CHANGE_NAME_OF_ITEM"));
    EXPECT_EQ(weightField()->accessibilityHint(), localizedString("TXT_CHANGE_WEIGHT_OF_ITEM"));
    EXPECT_EQ(notesView()->accessibilityHint(), localizedString("TXT_ADD_NOTES_HINT"));

    // The name field takes the keyboard by itself a moment after the editor opened.
    stage.host.advance(KITEntryViewController::kNameFocusDelay);
    EXPECT_TRUE(nameField()->isFirstResponder());
}

// An existing item is shown with its stored values, a Close button on the left and nothing on the
// right, because its changes are saved as they are made. Unlike a new item, it does not take the
// keyboard by itself.
TEST_F(EntryEditorTest, AnItemShowsItsValuesWithHintsAndTheKeptCategoryAndLocationCells) {
    auto clothes = category("Clothes", 1);
    auto attic = place("Attic", 1);
    auto sock = item("Sock", clothes, attic);
    sock->setWeight(1000.0);
    sock->setNotes("wool");
    save();
    open(sock);
    // The word of "1 item", begun upper case as a title.
    ASSERT_EQ(localizedString("TXT_ITEM"), "item");
    EXPECT_EQ(editor->title(), "Item");
    EXPECT_EQ(editor->navigationItem()->leftBarButtonItem()->title(), localizedString("TXT_CLOSE"));
    EXPECT_FALSE(editor->navigationItem()->rightBarButtonItem());
    EXPECT_EQ(nameField()->text(), "Sock");
    // The region's decimal mark (German here), as the field reads it back.
    EXPECT_EQ(weightField()->text(), "1000,0");
    EXPECT_EQ(notesView()->text(), "wool");
    EXPECT_FALSE(nameField()->isFirstResponder());
    // The current value is appended to the hint, so someone who hears only the hint also learns
    // what is set now. With an empty field the suffix is left out, as the test of a new item
    // shows.
    EXPECT_EQ(nameField()->accessibilityHint(), localizedString("TXT_CHANGE_NAME_OF_ITEM") + ". Aktueller Name: Sock");
    EXPECT_EQ(weightField()->accessibilityHint(),
              localizedString("TXT_CHANGE_WEIGHT_OF_ITEM") + ". Aktuelles Gewicht: 1000,0");

    auto categoryCell = cellAt<KITDoubleLabelTableViewCell>(3);
    auto placeCell = cellAt<KITDoubleLabelTableViewCell>(4);
    ASSERT_TRUE(categoryCell && placeCell);
    // The table must show the very cells the editor keeps. Other code reaches the wheels and the
    // accessory buttons through these kept cells, and would act on cells that are not on screen if
    // the table had built others.
    EXPECT_EQ(categoryCell, editor->categoryDoubleCell());
    EXPECT_EQ(placeCell, editor->storageDoubleCell());
    EXPECT_EQ(categoryCell->bigLabelText(), "Clothes");
    EXPECT_EQ(categoryCell->smallLabelText(), localizedString("TXT_CATEGORY"));
    EXPECT_EQ(placeCell->bigLabelText(), "Attic");
    EXPECT_EQ(categoryCell->accessibilityHint(),
              localizedString("TXT_CHANGE_CATEGORY_OF_ITEM") + ". Aktuelle Kategorie: Clothes");
    EXPECT_EQ(placeCell->accessibilityHint(),
              localizedString("TXT_CHANGE_STORAGELOCATION_OF_ITEM") + ". Aktueller Lagerort: Attic");
    EXPECT_EQ(categoryCell->accessoryButton()->accessibilityLabel(), localizedString("TXT_CREATE_NEW_CATEGORY"));
    // Each wheel is the input view of a text field inside its cell, so it comes up in place of a
    // keyboard when that field begins editing.
    EXPECT_EQ(categoryCell->inputTextField()->inputView(), editor->categoryPicker());
    EXPECT_EQ(placeCell->inputTextField()->inputView(), editor->storagePicker());
    EXPECT_TRUE(categoryCell->inputTextField()->inputAccessoryView());

    // The same item in ounces.
    closeEditor();
    useLocale("en_US");
    // Opened anew after the change of region, with the same 1000 g in the store: unit,
    // placeholder, decimal mark and hint all change while the item does not.
    open(sock);
    EXPECT_TRUE(editor->useOunces);
    EXPECT_EQ(weightField()->text(), "35.27");
    EXPECT_EQ(weightField()->accessibilityHint(),
              localizedString("TXT_CHANGE_WEIGHT_OF_ITEM") + ". Aktuelles Gewicht: 35.27");
    EXPECT_EQ(weightField()->placeholder(), localizedString("TXT_WEIGHT_IN_OUNCES"));
}

// A weight of 0 or an emptied field is no weight; a sign, a unit or other text is refused with its
// message, marks that could mean more than one number with theirs, and the weight typed before stays,
// shown again in the field with the language's decimal mark. The numbers are read as the region writes
// them: English texts in Germany write "1.234,5", in the United States "1,234.5".
TEST_F(EntryEditorTest, ANewItemTakesTypedWeightsInTheFieldsUnitAndRefusesWhatIsNoPlainNumber) {
    category("Clothes", 1);
    save();
    enum Refusal { none, notANumber, unclear };
    // What is expected after one entry: the value the editor holds in the field's unit, with -1
    // for no weight, the text then in the field, and which message came up.
    struct Case {
        const char* typed;
        double kept;
        const char* fieldAfter;
        Refusal refused;
    };
    struct Region {
        const char* locale;
        std::vector<Case> cases;
        const char* shownAfterReload;
    };
    // The order within a region matters, since all its entries go into one editor and a refusal
    // falls back on the value before it. In Germany "1,234.5" is refused, so 1234.5 from the entry
    // before stays and shows as "1234,5". After "0" there is no weight, so "abc" leaves the field
    // empty. An accepted text stays as typed, even with its leading blank.
    const std::vector<Region> regions = {
        {"de_DE",
         {{" 1,5", 1.5, " 1,5", none},
          {"1.234,5", 1234.5, "1.234,5", none},
          {"1,234.5", 1234.5, "1234,5", unclear},
          {"-2", 1234.5, "1234,5", notANumber},
          {"1,2 kg", 1234.5, "1234,5", notANumber},
          {"0", -1, "", none},
          {"abc", -1, "", notANumber},
          {"250", 250, "250", none}},
         "250,0"},
        {"en_US",
         {{" 1,5", 1.5, " 1,5", none},
          {"1.234,5", 1.5, "1.5", unclear},
          {"1,234", 1234, "1,234", none},
          {"-2", 1234, "1234.0", notANumber},
          {"0", -1, "", none},
          {"250", 250, "250", none}},
         "250.0"},
    };
    for (const Region& region : regions) {
        SCOPED_TRACE(region.locale);
        useLocale(region.locale);
        open(nullptr);
        // The message about unclear marks contains an example in the person's own notation, for
        // instance "1234,5" in Germany, so the expected text needs the mark of the current region.
        const std::string decimal = plat::text::numberMarks(weightNumberLocale()).decimal;
        for (const auto& c : region.cases) {
            typeWeight(c.typed);
            finishTransitions();
            EXPECT_DOUBLE_EQ(editor->newWeightInGramsOrOunces, c.kept) << c.typed;
            EXPECT_EQ(weightField()->text(), c.fieldAfter) << c.typed;
            // Left without a value for an accepted entry. Compared with alertMessage(), it then
            // checks that no alert is up.
            std::optional<std::string> words;
            if (c.refused == notANumber)
                words = localizedString(editor->useOunces ? "TXT_WEIGHT_NOT_A_NUMBER_OUNCES"
                                                          : "TXT_WEIGHT_NOT_A_NUMBER_GRAMS");
            else if (c.refused == unclear)
                words = localizedFormat("TXT_WEIGHT_MARKS_UNCLEAR",
                                        {std::string(c.typed), decimal, "1234" + decimal + "5"});
            EXPECT_EQ(alertMessage(), words) << c.typed;
            if (words) dismissAlert();
        }
        // Rebuilt rows show the kept value in the field's unit.
        editor->reloadTableData();
        // The last entry was "250", and only the rebuilt row shows it with a decimal. Here the
        // text comes from the kept number, not from what was typed.
        EXPECT_EQ(weightField()->text(), region.shownAfterReload);
        closeEditor();
    }
}

// Two separate rules meet here. Create needs both a name and a category, while the sheet blocks as
// soon as there is a name or a photo to lose. A name without a category therefore blocks the swipe
// although it cannot be created.
TEST_F(EntryEditorTest, CreateNeedsANameAndACategoryAndTheSheetBlocksOnlyForANameOrAPhoto) {
    struct Case {
        const char* what;
        bool withCategory;
        std::string name;
        bool clearAfter;
        std::string notes;
        bool createEnabled;
        bool blocked;
    };
    const std::vector<Case> cases = {
        {"name and category", true, "Sock", false, "", true, true},
        {"name without category", false, "Sock", false, "", false, true},
        {"cleared name", true, "Sock", true, "", false, false},
        {"notes only", true, "", false, "wool", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        emptyStore();
        if (c.withCategory) category("Clothes", 1);
        save();
        open(nullptr);
        if (!c.name.empty()) typeName(c.name);
        // Typing a name and emptying it again must lead back to the first state, so neither rule
        // may remember that there once was a name.
        if (c.clearAfter) typeName("");
        if (!c.notes.empty()) typeInto(notesView(), "", c.notes);
        EXPECT_EQ(editor->saveBarButtonItem()->isEnabled(), c.createEnabled);
        EXPECT_EQ(editor->isModalInPresentation(), c.blocked);
        // A swipe on an unblocked sheet closes it without a question.
        if (!c.blocked) {
            ASSERT_TRUE(stage.host.swipeDownSheet());
            finishTransitions();
            EXPECT_FALSE(root->presentedViewController());
        } else {
            closeEditor();
        }
    }
}

TEST_F(EntryEditorTest, TheCreateButtonFollowsTheTypingBeforeTheFieldIsLeft) {
    category("Clothes", 1);
    save();
    open(nullptr);
    // finish=false leaves the field in editing, so this sees the button react to the keystroke
    // itself and not to the end of editing.
    typeName("S", /*finish=*/false);
    EXPECT_TRUE(editor->saveBarButtonItem()->isEnabled());
    // Editing blocks the sheet in either mode.
    EXPECT_TRUE(editor->isModalInPresentation());
    ASSERT_TRUE(stage.host.deleteBackward(nameField()));
    EXPECT_FALSE(editor->saveBarButtonItem()->isEnabled());
}

// The photo comes back from a pushed screen. detailScreenOpened is set while that screen is up and
// cleared on return, and the editor then holds the picture in selectedImage, as there is no item
// yet to store it in.
TEST_F(EntryEditorTest, APhotoChosenForANewItemShowsInItsRowAndBlocksTheSheet) {
    category("Clothes", 1);
    save();
    // Sets the mode used last to the photo library, so that the picker goes to the library, where
    // the host can hand it a picture.
    standard().setBool(true, kLastUsedPhotoModeWasPhotoLibraryKey);
    open(nullptr);
    ASSERT_TRUE(stage.host.tapRow(editor->tableView(), plat::ui::IndexPath{0, 5}));
    stage.host.advance(1);
    auto picker = std::dynamic_pointer_cast<ImagePickerViewController>(nav->topViewController());
    ASSERT_TRUE(picker);
    EXPECT_TRUE(editor->detailScreenOpened);
    // The picker opens the photo library by itself for an editor without a photo.
    ASSERT_TRUE(stage.host.pickPhoto(phototest::fixtureImage("photo_16x12.png")));
    stage.host.advance(1);
    ASSERT_TRUE(stage.host.tapBack());
    finishTransitions();
    EXPECT_FALSE(editor->detailScreenOpened);
    ASSERT_TRUE(editor->selectedImage);
    EXPECT_TRUE(editor->isModalInPresentation());
    EXPECT_EQ(*rowAt(5)->string(ZRBaseTableViewKeyRowTitle), localizedString("TXT_PHOTO"));
    auto cell = editor->tableView()->cellForRow(plat::ui::IndexPath{0, 5});
    auto photo = std::dynamic_pointer_cast<plat::ui::ImageView>(cell->accessoryView());
    ASSERT_TRUE(photo);
    EXPECT_EQ(photo->frame().size.width, 40);
    EXPECT_EQ(photo->contentMode(), plat::ui::ContentMode::scaleAspectFit);
    // Nothing was stored and no category or location was deleted behind the picker.
    EXPECT_TRUE(EntryDAO::fetchVisibleEntries().empty());
    // Clothes holds no item, so the clean-up that runs on closing would have deleted it. That it
    // is still there shows that going to the picker was not taken for a closing.
    EXPECT_EQ(CategoryDAO::fetchVisibleCategories().size(), 1u);
}

// The editor can be opened with a list for an item that is not planned on it. Having a list is
// therefore not enough: the button appears only when the item is one of that list's items.
TEST_F(EntryEditorTest, TheToolbarOffersRemovalOnlyForAnItemPlannedInTheEditorsList) {
    auto clothes = category("Clothes", 1);
    auto sock = item("Sock", clothes);
    auto trip = list("Trip", 1);
    auto other = list("Other", 2);
    plan(trip, sock, 2, 0);
    save();
    struct Case {
        const char* what;
        HolidayListPtr list;
        bool remove;
    };
    const std::vector<Case> cases = {
        {"planned in the list", trip, true}, {"not planned there", other, false}, {"no list", nullptr, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        open(sock, c.list);
        EXPECT_FALSE(nav->isToolbarHidden());
        auto items = editor->toolbarItems();
        ASSERT_EQ(items.size(), c.remove ? 3u : 2u);
        if (c.remove) {
            EXPECT_EQ(items[0], editor->removeBarButtonItem());
            EXPECT_EQ(items[0]->title(), localizedString("TXT_REMOVE_FROM_CURRENT_LIST"));
        }
        // Counted from the end, because the optional button comes first: the flexible space is at
        // index 1 of three items or 0 of two, and the trash button follows it.
        EXPECT_EQ(items[items.size() - 2]->systemItem(), plat::ui::BarButtonSystemItem::flexibleSpace);
        EXPECT_EQ(items.back()->systemItem(), plat::ui::BarButtonSystemItem::trash);
        closeEditor();
    }
}

// Mode 0 follows the categories' numbers and mode 1 their names, so Toiletries, number 1, is at
// row 0 in one and row 1 in the other. The selected row must move with the order, or the wheel
// would open on the wrong category. The hidden Bags is in neither list.
TEST_F(EntryEditorTest, TheCategoryWheelFollowsTheSortingSettingAndSelectsTheCurrentCategory) {
    auto toiletries = category("Toiletries", 1);
    item("Sock", category("Clothes", 2));
    category("Bags", 3, /*hidden=*/true);
    auto brush = item("Brush", toiletries);
    save();
    for (int mode : {0, 1}) {
        SCOPED_TRACE(mode);
        SettingsManager::shared().setCategorySortingMode(mode);
        open(brush);
        auto picker = editor->categoryPicker();
        // Each wheel has a tag of its own, by which the two can be told apart.
        EXPECT_EQ(picker->tag(), 1024);
        EXPECT_EQ(editor->storagePicker()->tag(), 1025);
        const std::vector<std::string> expected = mode == 1 ? std::vector<std::string>{"Clothes", "Toiletries"}
                                                            : std::vector<std::string>{"Toiletries", "Clothes"};
        EXPECT_EQ(pickerTitles(*picker), expected);
        EXPECT_EQ(picker->selectedRow(0), mode == 1 ? 1 : 0);
        closeEditor();
    }
}

// An existing item is written the moment a wheel settles on another row, without leaving the
// field. The row that is already current must do nothing at all, otherwise opening a wheel and
// touching it would cause a save and change what is remembered.
TEST_F(EntryEditorTest, PickingTheCurrentRowWritesNothingAndAnotherCategoryMovesTheItem) {
    auto toiletries = category("Toiletries", 1);
    auto clothes = category("Clothes", 2);
    auto attic = place("Attic", 11);
    auto garage = place("Garage", 12);
    auto brush = item("Brush", toiletries, attic);
    save();
    open(brush);
    auto categoryField = editor->categoryTextField;
    ASSERT_TRUE(stage.host.tap(categoryField));
    ASSERT_TRUE(stage.host.pickRow(editor->categoryPicker(), 0));
    EXPECT_FALSE(ctx()->hasChanges());
    // The remembered category is meant for the next new item, so it changes only when a different
    // category is really picked.
    EXPECT_FALSE(standard().hasObjectForKey(KITEntryViewController::kLastSelectedCategoryKey));

    ASSERT_TRUE(stage.host.pickRow(editor->categoryPicker(), 1));
    EXPECT_EQ(brush->category(), clothes);
    EXPECT_EQ(categoryField->text(), "Clothes");
    EXPECT_FALSE(ctx()->hasChanges());  // saved at once
    // The number of Clothes is stored, not its row, which depends on the sorting and on which
    // categories exist.
    EXPECT_EQ(standard().integerForKey(KITEntryViewController::kLastSelectedCategoryKey), 2);

    ASSERT_TRUE(stage.host.tap(editor->storageTextField));
    ASSERT_TRUE(stage.host.pickRow(editor->storagePicker(), 1));
    EXPECT_EQ(brush->storageLocation(), garage);
    EXPECT_EQ(editor->storageTextField->text(), "Garage");
    EXPECT_FALSE(ctx()->hasChanges());
    EXPECT_EQ(standard().integerForKey(KITEntryViewController::kLastSelectedStorageLocationKey), 12);
}

// The test plays the other device by changing the same context and saving before it signals the
// end of the merge. The editor has to reread names and wheel rows then, because it keeps its cells
// and fields between updates.
TEST_F(EntryEditorTest, AMergeShowsTheItemsNewNamesAndClosesTheEditorOfADeletedItem) {
    auto clothes = category("Clothes", 1);
    auto sock = item("Sock", clothes, place("Attic", 11));
    save();
    open(sock);
    // Another device renamed the item and its category, and added a category.
    sock->setEnglishName("Stocking");
    clothes->setEnglishName("Garments");
    category("Bags", 2);
    save();
    mergeFinished();
    EXPECT_EQ(nameField()->text(), "Stocking");
    EXPECT_EQ(cellAt<KITDoubleLabelTableViewCell>(3)->bigLabelText(), "Garments");
    // One category before the merge and two after it: the wheel's rows must be fetched again, not
    // just repainted.
    EXPECT_EQ(editor->categoryPicker()->numberOfRows(0), 2);
    // Then deleted the item: the editor goes and tells no one of an edit.
    ctx()->deleteObject(sock);
    save();
    mergeFinished();
    // An editor whose item is gone has nothing left to edit. It closes without the "finished"
    // event that an ordinary closing sends, as that would hand the delegate a deleted item.
    EXPECT_EQ(root->presentedViewController(), nullptr);
    EXPECT_TRUE(delegate->events.empty());
    EXPECT_TRUE(all<Entry>().empty());
}

// The photo screen lies on top of the editor in the same navigation stack. It has to survive a
// merge that only changes the item, but go together with the editor when the item is deleted.
TEST_F(EntryEditorTest, AMergeThatDeletesTheItemClosesItsPhotoScreenAndTheEditorUnderIt) {
    auto clothes = category("Clothes", 1);
    auto sock = item("Sock", clothes, place("Attic", 11));
    save();
    standard().setBool(true, kLastUsedPhotoModeWasPhotoLibraryKey);
    open(sock);
    ASSERT_TRUE(stage.host.tapRow(editor->tableView(), plat::ui::IndexPath{0, 5}));
    stage.host.advance(1);
    auto picker = std::dynamic_pointer_cast<ImagePickerViewController>(nav->topViewController());
    ASSERT_TRUE(picker);
    ASSERT_TRUE(stage.host.pickPhoto(phototest::fixtureImage("photo_16x12.png")));
    stage.host.advance(1);
    // Held for the comparison after the first merge, which must leave exactly this picture in
    // place and not load the stored one again.
    const auto picked = picker->imageView()->image();
    ASSERT_TRUE(picked);
    // A merge that changes the item leaves the person's new photo on the screen; the editor under it
    // shows the new name.
    sock->setEnglishName("Stocking");
    save();
    mergeFinished();
    EXPECT_EQ(nav->topViewController(), picker);
    EXPECT_EQ(picker->imageView()->image(), picked);
    EXPECT_EQ(nameField()->text(), "Stocking");
    // Another device deleted the item: both screens go, and no one hears of an edit.
    ctx()->deleteObject(sock);
    save();
    mergeFinished();
    // The whole sheet has to leave the screen with its animation before the presented controller
    // can be checked.
    finishTransitions();
    EXPECT_EQ(root->presentedViewController(), nullptr);
    EXPECT_TRUE(delegate->events.empty());
    EXPECT_TRUE(all<Entry>().empty());
}

// A new item has no stored object of its own, only pointers to what is selected. When the chosen
// category is deleted elsewhere, that pointer must be dropped, or Create would put the item into a
// deleted category.
TEST_F(EntryEditorTest, AMergeThatDeletesANewItemsChosenCategoryLeavesNoneChosen) {
    auto toiletries = category("Toiletries", 1);
    category("Clothes", 2);
    save();
    // Fixes the order of the wheel, so that row 0 is Toiletries.
    SettingsManager::shared().setCategorySortingMode(0);
    open(nullptr);
    typeName("Towel");
    ASSERT_TRUE(stage.host.tap(editor->categoryTextField));
    ASSERT_TRUE(stage.host.pickRow(editor->categoryPicker(), 0));
    editor->tableView()->endEditing(true);
    finishTransitions();
    ASSERT_EQ(editor->selectedCategory, toiletries);
    ctx()->deleteObject(toiletries);
    save();
    mergeFinished();
    // The selection becomes empty and does not jump to Clothes, the one category left, so the
    // person has to choose again.
    EXPECT_EQ(editor->selectedCategory, nullptr);
    EXPECT_EQ(nameField()->text(), "Towel") << "what the person typed stays";
    EXPECT_EQ(editor->categoryPicker()->numberOfRows(0), 1);
    EXPECT_EQ(root->presentedViewController(), nav);
}

// The check for a namesake applies to moving an item as well as to naming it: "SOCK" in Clothes
// blocks "Sock", since capitals do not count. In Bags the namesake is hidden, so the move goes
// through.
TEST_F(EntryEditorTest, AnItemIsNotMovedIntoACategoryThatShowsItsNameButMayJoinAHiddenNamesake) {
    auto toiletries = category("Toiletries", 1);
    auto clothes = category("Clothes", 2);
    auto bags = category("Bags", 3);
    auto sock = item("Sock", toiletries);
    item("SOCK", clothes);
    item("Sock", bags, nullptr, /*hidden=*/true);
    save();
    // With mode 0 the rows follow the numbers: Toiletries 0, Clothes 1, Bags 2. By name, Bags
    // would be first and the picks below would hit other categories.
    SettingsManager::shared().setCategorySortingMode(0);
    open(sock);
    auto categoryField = editor->categoryTextField;
    ASSERT_TRUE(stage.host.tap(categoryField));
    ASSERT_TRUE(stage.host.pickRow(editor->categoryPicker(), 1));  // Clothes
    finishTransitions();
    EXPECT_EQ(alertTitle(), localizedString("TXT_INFO"));
    EXPECT_EQ(alertMessage(), localizedString("TXT_ITEM_WITH_NAME_IN_NEW_CAT_ALREADY_AVAILABLE"));
    dismissAlert();
    EXPECT_EQ(sock->category(), toiletries);
    // The wheel already stands on Clothes when the move is refused, so the field has to be set
    // back to the category the item still has. A refused choice is not remembered either.
    EXPECT_EQ(categoryField->text(), "Toiletries");
    EXPECT_FALSE(standard().hasObjectForKey(KITEntryViewController::kLastSelectedCategoryKey));

    ASSERT_TRUE(stage.host.tap(categoryField));
    ASSERT_TRUE(stage.host.pickRow(editor->categoryPicker(), 2));  // Bags
    EXPECT_FALSE(stage.host.visibleAlert());
    EXPECT_EQ(sock->category(), bags);
    EXPECT_EQ(categoryField->text(), "Bags");
    EXPECT_EQ(standard().integerForKey(KITEntryViewController::kLastSelectedCategoryKey), 3);
}

// For a new item the wheels change nothing outside the editor. Both defaults stay unset here; the
// saving tests show them written once Create is tapped.
TEST_F(EntryEditorTest, ANewItemsWheelsChangeOnlyTheEditorsSelection) {
    category("Toiletries", 1);
    auto clothes = category("Clothes", 2);
    place("Attic", 11);
    auto garage = place("Garage", 12);
    save();
    open(nullptr);
    ASSERT_TRUE(stage.host.tap(editor->categoryTextField));
    ASSERT_TRUE(stage.host.pickRow(editor->categoryPicker(), 1));
    ASSERT_TRUE(stage.host.tap(editor->storageTextField));
    ASSERT_TRUE(stage.host.pickRow(editor->storagePicker(), 1));
    EXPECT_EQ(editor->selectedCategory, clothes);
    EXPECT_EQ(editor->selectedStorage, garage);
    EXPECT_EQ(editor->categoryTextField->text(), "Clothes");
    EXPECT_FALSE(standard().hasObjectForKey(KITEntryViewController::kLastSelectedCategoryKey));
    EXPECT_FALSE(standard().hasObjectForKey(KITEntryViewController::kLastSelectedStorageLocationKey));
}

// The rebuild is delayed: the row object is still the same after 0.2 seconds and another one after
// 0.4. Whoever holds on to a row across this moment has an outdated one.
TEST_F(EntryEditorTest, TappingTheCategoryRowRebuildsTheRowsAShortWhileLater) {
    auto clothes = category("Clothes", 1);
    auto sock = item("Sock", clothes);
    save();
    open(sock);
    auto before = rowAt(0);
    ASSERT_TRUE(stage.host.tapRow(editor->tableView(), plat::ui::IndexPath{0, 3}));
    stage.host.advance(0.2);
    EXPECT_EQ(rowAt(0), before);
    stage.host.advance(0.2);
    EXPECT_NE(rowAt(0), before);
}

// Brush is the only item in Toiletries, so moving it away would leave that category empty, and an
// empty category is deleted when the editor closes. The hint says so first, and the category
// editor is on screen once it is dismissed.
TEST_F(EntryEditorTest, AnItemAloneInItsCategoryHearsTheHintBeforeTheCategoryEditorAndMovesIntoTheNewOne) {
    auto toiletries = category("Toiletries", 1);
    auto attic = place("Attic", 11);
    auto brush = item("Brush", toiletries, attic);
    item("Sock", category("Clothes", 2), attic);
    save();
    open(brush);
    ASSERT_TRUE(stage.host.tap(editor->categoryDoubleCell()->accessoryButton()));
    EXPECT_EQ(alertTitle(), localizedString("TXT_HINT"));
    finishTransitions();
    EXPECT_EQ(alertMessage(), localizedString("TXT_EMTPY_CATEGORY_WILL_BE_DELETED"));
    dismissAlert();
    auto categoryEditor = std::dynamic_pointer_cast<KITCategoryViewController>(nav->topViewController());
    ASSERT_TRUE(categoryEditor);
    // The pushed editor has no category yet, so a name typed there creates one and does not rename
    // Toiletries.
    EXPECT_FALSE(categoryEditor->category);
    EXPECT_TRUE(editor->detailScreenOpened);

    auto nameCell = std::dynamic_pointer_cast<KITTextInputTableViewCell>(
        categoryEditor->tableView()->cellForRow(plat::ui::IndexPath{0, 0}));
    typeInto(nameCell->inputTextField(), "", "Bathroom");
    // Going back is what finishes the category editor: the category is created, the item is moved
    // into it and the result is saved, all before the item editor shows again.
    ASSERT_TRUE(stage.host.tapBack());
    finishTransitions();
    ASSERT_TRUE(brush->category());
    EXPECT_EQ(brush->category()->localizedName(), "Bathroom");
    EXPECT_FALSE(ctx()->hasChanges());
    // Back on screen: the rows show the new category, and the emptied one is still there.
    EXPECT_EQ(editor->categoryDoubleCell()->bigLabelText(), "Bathroom");
    // Returning from a child screen is not a closing, so the emptied category stays for now and
    // the person can still move the item back.
    EXPECT_FALSE(toiletries->isDeleted());
    EXPECT_TRUE(delegate->events.empty());
}

TEST_F(EntryEditorTest, ANewCategoryCreatedForANewItemIsOnlyPreselected) {
    category("Clothes", 1);
    auto attic = place("Attic", 11);
    // Gives Clothes an item, so that no category is empty and no hint gets in the way of the
    // category editor.
    item("Sock", CategoryDAO::fetchVisibleCategories().front(), attic);
    save();
    open(nullptr);
    ASSERT_TRUE(stage.host.tap(editor->categoryDoubleCell()->accessoryButton()));
    finishTransitions();
    EXPECT_FALSE(stage.host.visibleAlert());  // no empty category, and a new item counts nothing else
    auto categoryEditor = std::dynamic_pointer_cast<KITCategoryViewController>(nav->topViewController());
    ASSERT_TRUE(categoryEditor);
    auto nameCell = std::dynamic_pointer_cast<KITTextInputTableViewCell>(
        categoryEditor->tableView()->cellForRow(plat::ui::IndexPath{0, 0}));
    typeInto(nameCell->inputTextField(), "", "Bathroom");
    ASSERT_TRUE(stage.host.tapBack());
    finishTransitions();
    ASSERT_TRUE(editor->selectedCategory);
    EXPECT_EQ(editor->selectedCategory->localizedName(), "Bathroom");
    // Only Sock is in the store. The new category became the editor's selection, and the item
    // itself still waits for Create.
    EXPECT_EQ(EntryDAO::fetchVisibleEntries().size(), 1u);
}

// A name that differs from a category's only in case is that category's: the category editor pushed
// from the item editor refuses it and says why over the item editor, which keeps its category.
TEST_F(EntryEditorTest, ACategoryNameInUseTypedInTheItemEditorsCategoryEditorIsRefusedAloud) {
    auto camping = category("Camping", 1);
    auto attic = place("Attic", 11);
    auto lamp = item("Lamp", camping, attic);
    // A second item in Camping keeps Lamp from being alone there, so the hint about an emptied
    // category does not come up before the category editor.
    item("Tent", camping, attic);
    save();
    open(lamp);
    ASSERT_TRUE(stage.host.tap(editor->categoryDoubleCell()->accessoryButton()));
    finishTransitions();
    auto categoryEditor = std::dynamic_pointer_cast<KITCategoryViewController>(nav->topViewController());
    ASSERT_TRUE(categoryEditor);
    auto nameCell = std::dynamic_pointer_cast<KITTextInputTableViewCell>(
        categoryEditor->tableView()->cellForRow(plat::ui::IndexPath{0, 0}));
    typeInto(nameCell->inputTextField(), "", "camping");
    ASSERT_TRUE(stage.host.tapBack());
    finishTransitions();
    stage.host.advance(1.0);
    EXPECT_EQ(alertMessage(), localizedString("TXT_CAT_WITH_NAME_ALREADY_AVAILABLE_SAVE"));
    // The category editor has been popped by the time the message comes, so it has to be presented
    // by the navigation controller that is still on screen.
    EXPECT_EQ(stage.host.visibleAlert()->presentingViewController(), nav);
    dismissAlert();
    EXPECT_EQ(lamp->category(), camping);
    EXPECT_EQ(CategoryDAO::fetchVisibleCategories().size(), 1u);
    EXPECT_EQ(nav->topViewController(), editor);
}

TEST_F(EntryEditorTest, TheLocationHintComesTwoSecondsAfterTheLocationEditorOpens) {
    auto clothes = category("Clothes", 1);
    auto attic = place("Attic", 11);
    auto sock = item("Sock", clothes, attic);
    item("Shirt", clothes, place("Garage", 12));
    save();
    open(sock);
    ASSERT_TRUE(stage.host.tap(editor->storageDoubleCell()->accessoryButton()));
    stage.host.advance(1.9);
    EXPECT_FALSE(stage.host.visibleAlert());
    ASSERT_TRUE(std::dynamic_pointer_cast<KITStorageViewController>(nav->topViewController()));
    stage.host.advance(0.2);
    EXPECT_EQ(alertTitle(), localizedString("TXT_HINT"));
    EXPECT_EQ(alertMessage(), localizedString("TXT_EMTPY_STORAGELOCATION_WILL_BE_DELETED"));
    EXPECT_EQ(nav->presentedViewController(), stage.host.visibleAlert());
}

// The question comes when the first location beside the default one is created while packing is
// grouped by category. The store therefore starts with the default location alone, and the group
// mode is 0.
TEST_F(EntryEditorTest, TheFirstLocationWhileGroupedByCategoryAsksHowToGroup) {
    for (bool byStorage : {true, false}) {
        SCOPED_TRACE(byStorage);
        emptyStore();
        auto clothes = category("Clothes", 1);
        KITStorageLocationDAO::createDefaultStorageLocation();
        auto sock = item("Sock", clothes, KITStorageLocationDAO::fetchStorageLocations().front());
        save();
        // Set again in every round, because the first one switches to grouping by location, and
        // the question would then not be due.
        SettingsManager::shared().setPackGroupMode(0);
        open(sock);
        ASSERT_TRUE(stage.host.tap(editor->storageDoubleCell()->accessoryButton()));
        finishTransitions();
        auto placeEditor = std::dynamic_pointer_cast<KITStorageViewController>(nav->topViewController());
        ASSERT_TRUE(placeEditor);
        auto nameCell = std::dynamic_pointer_cast<KITTextInputTableViewCell>(
            placeEditor->tableView()->cellForRow(plat::ui::IndexPath{0, 0}));
        typeInto(nameCell->inputTextField(), "", "Cellar");
        ASSERT_TRUE(stage.host.tapBack());
        finishTransitions();
        ASSERT_TRUE(sock->storageLocation());
        EXPECT_EQ(sock->storageLocation()->name(), "Cellar");
        EXPECT_EQ(alertTitle(), localizedString("TXT_STORAGELOCATION"));
        EXPECT_EQ(alertMessage(), localizedString("TXT_FIRST_STORAGE_LOCATION_SAVED"));
        auto alert = stage.host.visibleAlert();
        ASSERT_EQ(alert->actions().size(), 2u);
        // Staying with the category is the second action and has the cancel style, so declining
        // leaves the mode at 0.
        EXPECT_EQ(alert->actions()[1]->style(), plat::ui::AlertActionStyle::cancel);
        ASSERT_TRUE(stage.host.chooseAlertAction(
            localizedString(byStorage ? "TXT_FIRST_STORAGE_LOCATION_SAVED_PACK_BY_STORAGE"
                                      : "TXT_FIRST_STORAGE_LOCATION_SAVED_PACK_BY_CATEGORY")));
        finishTransitions();
        EXPECT_EQ(SettingsManager::shared().packGroupMode(), byStorage ? 1 : 0);
        closeEditor();
    }
}

TEST_F(EntryEditorTest, TheKeyboardInsetCoversOnlyWhatTheKeyboardHidesOfTheEditor) {
    stage.host.setEnvironment(plat::ui::Environment::pad());
    finishTransitions();
    category("Clothes", 1);
    save();
    open(nullptr);
    auto window = editor->view()->window();
    ASSERT_TRUE(window);
    const auto inWindow = editor->view()->convertRectTo(editor->view()->bounds(), window.get());
    // The gap between the lower edge of the sheet and that of the window. A keyboard has to rise
    // past this gap before it covers any part of the editor.
    const double below = window->bounds().maxY() - inWindow.maxY();
    ASSERT_GT(below, 0);  // the form sheet ends above the window's bottom
    auto post = [](double height) {
        plat::rt::NotificationCenter::defaultCenter().post(
            plat::ui::keyboard::kDidShowNotification, nullptr,
            {{plat::ui::keyboard::kFrameEndUserInfoKey, plat::ui::Rect{0, 0, 1024, height}}});
    };
    auto table = editor->tableView();
    // A keyboard 120 points higher than the gap hides 120 points of the table, and just that
    // becomes the inset. Using the full height would leave a blank strip as high as the gap. Half
    // the gap does not reach the sheet, and the inset is 0, not negative.
    post(below + 120);
    EXPECT_DOUBLE_EQ(table->contentInset().bottom, 120);
    EXPECT_DOUBLE_EQ(table->scrollIndicatorInsets().bottom, 120);
    post(below / 2);
    EXPECT_DOUBLE_EQ(table->contentInset().bottom, 0);
    // Brings the inset to 50 first. It was 0 from the step before, so without this the check after
    // hiding would pass even if the notification were ignored.
    post(below + 50);
    plat::rt::NotificationCenter::defaultCenter().post(plat::ui::keyboard::kWillHideNotification, nullptr, {});
    EXPECT_DOUBLE_EQ(table->contentInset().bottom, 0);
    EXPECT_DOUBLE_EQ(table->scrollIndicatorInsets().bottom, 0);
    // Once the editor is gone it no longer listens.
    closeEditor();
    // The table is still held here although its editor is closed, so a listener left behind would
    // show as an inset of 120.
    post(below + 120);
    EXPECT_DOUBLE_EQ(table->contentInset().bottom, 0);
}

}  // namespace
