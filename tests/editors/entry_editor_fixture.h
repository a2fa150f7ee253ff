/*
 * Drives the item editor through simulated taps, keystrokes and time, and logs what the editor
 * reports back. A test calls open() first: it fills in the editor, presents it and leaves it in
 * the members that the cell lookups and typing helpers read. Typing goes through the stage's host
 * to the field found in the table, and the editor's answers arrive as text lines in the delegate's
 * event list. The delegate only records, so the sheet goes away in a test when closeEditor() is
 * called. The locale is process-wide state, set on construction and reset on destruction.
 */
#pragma once
// The item editor in a navigation controller shown as a form sheet by a screen of the shell (the sheet's
// presentation controller reports to the editor, as the pack screen sets it up), over a store of
// numbered categories and locations, with a recording delegate and a chosen locale (German: grams,
// US English: ounces).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base_screens/base_navigation_controller.h"
#include "base_screens/text_input_cells.h"
#include "editors/entry_view_controller.h"
#include "model/entry_dao.h"
#include "platform/runtime/user_defaults.h"
#include "platform/text/environment.h"
#include "platform/ui/bar_items.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/presentation.h"
#include "support/editors/editors_fixture.h"

namespace entryeditortest {

class RecordingEntryDelegate : public KITEntryViewControllerDelegate {
public:
    void entryViewControllerDidSaveEntry(KITEntryViewController&, const EntryPtr& entry) override {
        // Keeps the item itself besides its name, so a test can look at the object that was handed
        // over.
        saved.push_back(entry);
        events.push_back("saved " + entry->localizedName().value_or("<none>"));
    }
    void entryViewControllerClose(KITEntryViewController&) override { events.push_back("close"); }
    void entryViewControllerDidFinishEditingEntry(KITEntryViewController&, const EntryPtr& entry) override {
        events.push_back("finished " + entry->localizedName().value_or("<none>"));
    }
    void entryViewControllerDidDeleteEntry(KITEntryViewController&, const EntryPtr& entry) override {
        events.push_back("deleted " + entry->localizedName().value_or("<none>"));
    }
    void entryViewControllerDidRemoveEntryFromPacklist(KITEntryViewController&, const EntryPtr& entry,
                                                       const HolidayListPtr& list) override {
        events.push_back("removed " + entry->localizedName().value_or("<none>") + " from " +
                         list->name().value_or("<none>"));
    }
    std::vector<EntryPtr> saved;
    std::vector<std::string> events;
};

class EntryEditorTest : public editorstest::EditorsTest {
protected:
    EntryEditorTest() {
        // Set before the root screen is shown, so that nothing on screen is built under another
        // locale. A test wanting ounces calls useLocale() again before open().
        useLocale("de_DE");
        showRoot();
    }
    // The locale would otherwise stay in force for whichever test runs next in the process.
    ~EntryEditorTest() override { plat::text::Environment::reset(); }

    // Deletes every stored object, for tables of cases that each need their own store.
    void emptyStore() {
        for (const auto& o : all<EntryAmount>()) ctx()->deleteObject(o);
        for (const auto& o : all<Entry>()) ctx()->deleteObject(o);
        for (const auto& o : all<HolidayList>()) ctx()->deleteObject(o);
        for (const auto& o : all<KITCategory>()) ctx()->deleteObject(o);
        for (const auto& o : all<KITStorageLocation>()) ctx()->deleteObject(o);
        // The deletions above are pending in the context until this one save writes them all.
        save();
    }

    static void useLocale(const char* locale) { plat::text::Environment::setCurrentLocale(locale); }

    // One number serves as both ID and sort order, so place("Keller", 3) sorts after a place
    // numbered 2.
    static KITStorageLocationPtr place(const std::string& name, std::int64_t intID) {
        auto l = location(name);
        l->setIntID(intID);
        l->setSortOrder(intID);
        return l;
    }

    // A null entry opens the editor for a new item; a null list means that no packing list is
    // involved. The inputs are set before the editor is wrapped and presented, so they are there
    // when its view loads.
    std::shared_ptr<KITEntryViewController> open(const EntryPtr& entry, const HolidayListPtr& list = nullptr) {
        editor = plat::ui::make<KITEntryViewController>();
        editor->delegate = delegate;
        editor->entry = entry;
        editor->packList = list;
        nav = plat::ui::make<BaseNavigationController>(editor);
        nav->setModalPresentationStyle(plat::ui::ModalPresentationStyle::formSheet);
        // Has to follow the choice of style and come before present(), so the editor already hears
        // from the sheet's presentation controller when the sheet appears.
        nav->presentationController()->setDelegate(editor);
        root->present(nav, true);
        finishTransitions();
        // A new item's name field takes the keyboard by itself; let it, before the test types.
        if (!entry) stage.host.advance(KITEntryViewController::kNameFocusDelay);
        return editor;
    }
    // The delegate's part: the editor goes away.
    void closeEditor() {
        // The members keep pointing to the dismissed editor until the next open() replaces them,
        // so a test can still inspect it.
        nav->dismiss(true);
        finishTransitions();
    }

    // Looks in section 0 only. Gives null both when the row has no cell and when its cell is of
    // another type, so callers check before use.
    template <class Cell>
    std::shared_ptr<Cell> cellAt(int row) {
        return std::dynamic_pointer_cast<Cell>(editor->tableView()->cellForRow(plat::ui::IndexPath{0, row}));
    }
    std::shared_ptr<plat::ui::FloatingLabelTextField> nameField() {
        auto cell = cellAt<KITTextInputTableViewCell>(0);
        return cell ? cell->inputTextField() : nullptr;
    }
    std::shared_ptr<plat::ui::FloatingLabelTextField> weightField() {
        auto cell = cellAt<KITTextInputTableViewCell>(1);
        return cell ? cell->inputTextField() : nullptr;
    }
    std::shared_ptr<plat::ui::FloatingLabelTextView> notesView() {
        auto cell = cellAt<KITTextViewInputTableViewCell>(2);
        return cell ? cell->inputTextView() : nullptr;
    }
    KITDictionaryRef rowAt(int row) { return editor->rowDictionaryForIndexPath(plat::ui::IndexPath{0, row}); }

    // Replaces the input's text as a user does; `finish` leaves the field.
    void typeInto(const std::shared_ptr<plat::ui::View>& input, const std::string& current, const std::string& text,
                  bool finish = true) {
        // A failed ASSERT leaves only this function, not the test that called it.
        ASSERT_TRUE(input);
        ASSERT_TRUE(stage.host.tap(input));
        // Deleting first makes it a replacement: with "Zelt" as current and "Tent" as text, four
        // deletions come before the typing. An empty text just clears the field.
        if (!current.empty()) {
            ASSERT_TRUE(stage.host.deleteBackward(input, static_cast<int>(current.size())));
        }
        if (!text.empty()) {
            ASSERT_TRUE(stage.host.typeText(input, text));
        }
        // Ends editing for whichever field in the table has the keyboard. With finish false the
        // field stays active, so a test can look at the state in the middle of an edit.
        if (finish) editor->tableView()->endEditing(true);
        finishTransitions();
    }
    void typeName(const std::string& text, bool finish = true) {
        auto field = nameField();
        ASSERT_TRUE(field);
        // Passes the field's present text as the part to delete, so the caller needn't know what
        // was there.
        typeInto(field, field->text(), text, finish);
    }
    void typeWeight(const std::string& text, bool finish = true) {
        auto field = weightField();
        ASSERT_TRUE(field);
        typeInto(field, field->text(), text, finish);
    }

    static plat::rt::UserDefaults& standard() { return plat::rt::UserDefaults::standard(); }

    // Shared by every open() in a test, so events from several editors add up in one list.
    std::shared_ptr<RecordingEntryDelegate> delegate = std::make_shared<RecordingEntryDelegate>();
    // Both are null until open() runs, and the helpers above use them unchecked.
    std::shared_ptr<KITEntryViewController> editor;
    std::shared_ptr<BaseNavigationController> nav;
};

}  // namespace entryeditortest
