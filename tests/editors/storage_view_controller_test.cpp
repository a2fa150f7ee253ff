// The storage-location editor in a navigation controller presented by a screen of the shell, driven
// through the Host as a user types, taps and leaves: what it creates, renames and deletes, and what
// its delegate hears.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base_screens/base_navigation_controller.h"
#include "base_screens/text_input_cells.h"
#include "editors/storage_view_controller.h"
#include "foundation/settings_manager.h"
#include "model/entry_dao.h"
#include "model/kit_storage_location_dao.h"
#include "platform/ui/bar_items.h"
#include "platform/ui/navigation_controller.h"
#include "support/editors/editors_fixture.h"

using editorstest::EditorsTest;

namespace {

class RecordingStorageDelegate : public KITStorageViewControllerDelegate {
public:
    void storageViewControllerDidSaveStorage(KITStorageViewController&, const KITStorageLocationPtr& storage,
                                             bool ask) override {
        events.push_back("saved " + storage->name().value_or("<none>") + (ask ? " ask" : " no-ask"));
    }
    void storageViewControllerDidDeleteStorage(KITStorageViewController&,
                                               const KITStorageLocationPtr& storage) override {
        events.push_back("deleted " + storage->name().value_or("<none>"));
    }
    // An existing location is read from the model and a new one from newName, because a new one
    // has no model object until the editor is left.
    void storageViewControllerShouldClose(KITStorageViewController& c) override {
        // What is stored at that moment tells whether the pending edit came first.
        events.push_back("close " + (c.storageLocation ? c.storageLocation->name().value_or("<none>")
                                                       : c.newName.value_or("<none>")));
    }
    std::vector<std::string> events;
};

// A delegate that only answers the required call.
class MinimalStorageDelegate : public KITStorageViewControllerDelegate {
public:
    // This class can be instantiated with one override because the delete and close calls have
    // bodies in the base. Making either of them pure virtual would stop this file from compiling.
    void storageViewControllerDidSaveStorage(KITStorageViewController&, const KITStorageLocationPtr&, bool) override {
        ++saves;
    }
    int saves = 0;
};

// Stores a default location before the root screen appears, so a test starts with one location and
// savedNames() is not empty. A typical test calls open(), typeName() and leave() in that order;
// editor and nav refer to the sheet opened last.
class StorageEditorTest : public EditorsTest {
protected:
    StorageEditorTest() {
        defaultPlace = KITStorageLocationDAO::createDefaultStorageLocation();
        save();
        showRoot();
    }

    // A null location opens the editor for a new one. The editor gets its properties before it is
    // wrapped and presented, and the transition runs to its end so that cells and bar items can be
    // looked up when this returns.
    std::shared_ptr<KITStorageViewController> open(const KITStorageLocationPtr& location, bool closeButton = false) {
        editor = plat::ui::make<KITStorageViewController>();
        editor->storageLocation = location;
        editor->delegate = delegate;
        editor->addCloseButton = closeButton;
        nav = plat::ui::make<BaseNavigationController>(editor);
        nav->setModalPresentationStyle(plat::ui::ModalPresentationStyle::formSheet);
        root->present(nav, true);
        finishTransitions();
        return editor;
    }
    // The delegate's part: the editor goes away.
    void leave() {
        // A new location is created on leaving, so the transition has to finish before a test
        // looks at the store or the recorded events. nav must have been set by open().
        nav->dismiss(true);
        finishTransitions();
    }
    std::shared_ptr<plat::ui::FloatingLabelTextField> nameField() {
        // Looked up afresh on each call, so a reloaded table does not leave a test with an old
        // field. A missing cell, or one of another type, gives null.
        auto cell = std::dynamic_pointer_cast<KITTextInputTableViewCell>(
            editor->tableView()->cellForRow(plat::ui::IndexPath{0, 0}));
        return cell ? cell->inputTextField() : nullptr;
    }
    // Types the name into the emptied field; `finish` presses return.
    void typeName(const std::string& name, bool finish = true) {
        // An ASSERT in a helper ends the helper but not the test that called it, so after a
        // failure here the test goes on with the name not fully typed.
        auto field = nameField();
        ASSERT_TRUE(field);
        ASSERT_TRUE(stage.host.tap(field));
        const auto length = field->text().size();
        if (length) {
            ASSERT_TRUE(stage.host.deleteBackward(field, static_cast<int>(length)));
        }
        if (!name.empty()) {
            ASSERT_TRUE(stage.host.typeText(field, name));
        }
        if (finish) {
            ASSERT_TRUE(stage.host.pressReturn());
        }
        finishTransitions();
    }
    std::vector<std::string> savedNames() {
        std::vector<std::string> names;
        // The order is the one the fetch returns. Tests compare whole vectors, so a change of sort
        // order fails them even when the same names are stored.
        for (const auto& l : KITStorageLocationDAO::fetchStorageLocationsByName())
            names.push_back(l->name().value_or(""));
        return names;
    }

    KITStorageLocationPtr defaultPlace;
    // One recorder serves the editors a test opens through open(), so events pile up from one to
    // the next until the test clears them.
    std::shared_ptr<RecordingStorageDelegate> delegate = std::make_shared<RecordingStorageDelegate>();
    std::shared_ptr<KITStorageViewController> editor;
    std::shared_ptr<BaseNavigationController> nav;
};

TEST_F(StorageEditorTest, ANewLocationScreenAsksForANameAndOffersNoDeletion) {
    open(nullptr, /*closeButton=*/true);
    EXPECT_EQ(editor->title(), localizedString("TXT_NEW_STORAGELOCATION"));
    EXPECT_EQ(editor->tableView()->separatorStyle(), plat::ui::SeparatorStyle::none);
    EXPECT_EQ(editor->preferredContentSize().width, 580);
    EXPECT_EQ(editor->preferredContentSize().height, 430);
    auto close = editor->navigationItem()->leftBarButtonItem();
    ASSERT_TRUE(close);
    EXPECT_EQ(close->title(), localizedString("TXT_CLOSE"));
    EXPECT_EQ(editor->deleteButton, nullptr);
    EXPECT_TRUE(editor->toolbarItems().empty());

    auto field = nameField();
    ASSERT_TRUE(field);
    EXPECT_EQ(field->text(), "");
    EXPECT_EQ(field->placeholder(), localizedString("TXT_NAME_OF_STORAGELOCATION"));
    EXPECT_EQ(field->accessibilityHint(), localizedString("TXT_CHANGE_NAME_OF_STORAGELOCATION"));
}

TEST_F(StorageEditorTest, AnExistingLocationShowsItsNameAndTheTrashAfterASpace) {
    auto attic = location("Attic");
    save();
    open(attic);
    EXPECT_EQ(editor->title(), localizedString("TXT_STORAGELOCATION"));
    EXPECT_EQ(editor->navigationItem()->leftBarButtonItem(), nullptr);
    EXPECT_EQ(nameField()->text(), "Attic");
    ASSERT_TRUE(editor->deleteButton);
    EXPECT_EQ(editor->deleteButton->systemItem(), plat::ui::BarButtonSystemItem::trash);
    ASSERT_EQ(editor->toolbarItems().size(), 2u);
    EXPECT_EQ(editor->toolbarItems()[0]->systemItem(), plat::ui::BarButtonSystemItem::flexibleSpace);
    EXPECT_EQ(editor->toolbarItems()[1], editor->deleteButton);
}

TEST_F(StorageEditorTest, AMergeShowsARenameAndTakesTheEditorOfADeletedLocationOffItsStack) {
    auto attic = location("Attic");
    save();
    // Pushed over the root, as the item editor pushes it.
    editor = plat::ui::make<KITStorageViewController>();
    editor->storageLocation = attic;
    editor->delegate = delegate;
    // This editor sits on the root's own stack, so nav stays null and leave() cannot be used in
    // this test.
    frontNav->pushViewController(editor, true);
    finishTransitions();
    // The name changes in the model and not through the field, so the field can show it only if
    // the open editor takes the stored name over.
    attic->setName(std::string("Loft"));
    save();
    mergeFinished();
    EXPECT_EQ(nameField()->text(), "Loft");
    ASSERT_EQ(frontNav->topViewController(), editor);
    // The editor is still open for the deleted object. It has to leave the stack by itself, and
    // going away must not bring the location back: the default one is then the sole name stored
    // and no change is pending.
    ctx()->deleteObject(attic);
    save();
    mergeFinished();
    EXPECT_EQ(frontNav->topViewController(), root);
    EXPECT_EQ(savedNames(), std::vector<std::string>{defaultPlace->name().value_or("")});
    EXPECT_FALSE(ctx()->hasChanges());
}

TEST_F(StorageEditorTest, LeavingWithANewNameCreatesItAndSaysWhetherToOfferGroupingByLocation) {
    // The ask flag is expected when two things hold: a single location existed before the new one,
    // and the group mode is 0. The first case meets both, the second breaks the count and the
    // third the mode.
    struct AskCase {
        const char* what;
        bool secondLocation;
        int groupMode;
        std::string expected;
    };
    const std::vector<AskCase> cases = {
        {"only the default location, grouped by category", false, 0, "saved Garage ask"},
        {"two locations before", true, 0, "saved Garage no-ask"},
        {"grouped by location", false, 1, "saved Garage no-ask"},
    };
    for (const auto& c : cases) {
        // The case before has left Garage in the store. Without this cleanup the name would be
        // taken and the number of locations wrong for the next case.
        for (const auto& l : all<KITStorageLocation>())
            if (l != defaultPlace) ctx()->deleteObject(l);
        if (c.secondLocation) location("Attic");
        save();
        SettingsManager::shared().setPackGroupMode(c.groupMode);
        delegate->events.clear();

        open(nullptr);
        typeName("Garage");
        // A typed name keeps the sheet from being swiped away; nothing is stored yet.
        EXPECT_TRUE(editor->isModalInPresentation()) << c.what;
        EXPECT_EQ(KITStorageLocationDAO::findStorageLocationByName("Garage"), nullptr) << c.what;
        leave();
        EXPECT_EQ(delegate->events, std::vector<std::string>{c.expected}) << c.what;
        auto garage = KITStorageLocationDAO::findStorageLocationByName("Garage");
        ASSERT_TRUE(garage) << c.what;
        EXPECT_FALSE(ctx()->hasChanges()) << c.what;
    }
}

TEST_F(StorageEditorTest, ANameInUseInOtherCapitalsIsRefusedOnTheFrontScreenAfterLeaving) {
    location("Attic");
    save();
    const auto before = savedNames();
    open(nullptr);
    typeName("ATTIC");
    leave();
    stage.host.advance(1.0);
    EXPECT_EQ(alertTitle(), localizedString("TXT_INFO"));
    EXPECT_EQ(alertMessage(), localizedString("TXT_STORAGE_WITH_NAME_ALREADY_AVAILABLE_SAVE"));
    // The refusal is on the screen that stays, not on the editor that went.
    EXPECT_EQ(stage.host.visibleAlert()->presentingViewController(), stage.host.keyWindow()->rootViewController());
    dismissAlert();
    EXPECT_TRUE(delegate->events.empty());
    EXPECT_EQ(savedNames(), before);
}

TEST_F(StorageEditorTest, AnEmptyOrBlankNameCreatesNothing) {
    const auto before = savedNames();
    for (const std::string name : {"", "   ", " \t "}) {
        open(nullptr);
        // Blank input counts as no name even though characters were typed: the sheet stays free to
        // be swiped away, and leaving gives neither an alert nor an event.
        typeName(name);
        EXPECT_FALSE(editor->isModalInPresentation()) << "[" << name << "]";
        leave();
        stage.host.advance(1.0);
        EXPECT_EQ(stage.host.visibleAlert(), nullptr) << "[" << name << "]";
        EXPECT_TRUE(delegate->events.empty()) << "[" << name << "]";
        EXPECT_EQ(savedNames(), before) << "[" << name << "]";
    }
}

TEST_F(StorageEditorTest, AnExistingLocationTakesEachFinishedNameThroughTheValidatedRename) {
    auto attic = location("Attic");
    location("Cellar");
    save();
    open(attic);
    typeName("Loft");
    EXPECT_EQ(attic->name(), "Loft");
    EXPECT_FALSE(ctx()->hasChanges());
    // An existing location stores at once, so the sheet may be swiped away again.
    EXPECT_FALSE(editor->isModalInPresentation());

    // "cellar" differs from the stored "Cellar" in capitals alone, which is enough to clash. The
    // model keeps "Loft", the last name accepted.
    typeName("cellar");
    EXPECT_EQ(attic->name(), "Loft");
    EXPECT_EQ(alertMessage(), localizedString("TXT_STORAGE_WITH_NAME_ALREADY_AVAILABLE_RENAME"));
    dismissAlert();

    leave();
    EXPECT_TRUE(delegate->events.empty());
    EXPECT_EQ(savedNames(), (std::vector<std::string>{defaultPlace->name().value_or(""), "Cellar", "Loft"}));
}

TEST_F(StorageEditorTest, CloseDeliversThePendingRenameFirst) {
    auto attic = location("Attic");
    save();
    open(attic, /*closeButton=*/true);
    typeName("Loft", /*finish=*/false);
    // Typing alone does not touch the model. Tapping Close ends the edit and stores the name
    // before the delegate is called, so the recorder reads "Loft" instead of "Attic".
    EXPECT_EQ(attic->name(), "Attic");
    ASSERT_TRUE(stage.host.tapBarItem(localizedString("TXT_CLOSE")));
    finishTransitions();
    EXPECT_EQ(delegate->events, std::vector<std::string>{"close Loft"});
    // The screen waits for its delegate to close it.
    EXPECT_EQ(root->presentedViewController(), nav);

    // A new location's name reaches newName before the delegate hears of the close.
    leave();
    delegate->events.clear();
    open(nullptr, /*closeButton=*/true);
    typeName("Garage", /*finish=*/false);
    ASSERT_TRUE(stage.host.tapBarItem(localizedString("TXT_CLOSE")));
    finishTransitions();
    EXPECT_EQ(delegate->events, std::vector<std::string>{"close Garage"});
    leave();
    // The default location and Loft were there before Garage, which makes two, so the flag is
    // "no-ask". The save is reported on leaving, not on Close.
    EXPECT_EQ(delegate->events, (std::vector<std::string>{"close Garage", "saved Garage no-ask"}));
}

TEST_F(StorageEditorTest, DeletionIsReportedOnlyAfterTheUserConfirmed) {
    auto attic = location("Attic");
    auto cat = category("Tools", 1);
    auto hammer = item("Hammer", cat, attic);
    save();
    open(attic);

    ASSERT_TRUE(stage.host.tapBarItem(editor->deleteButton));
    finishTransitions();
    EXPECT_EQ(alertTitle(), localizedFormat("TXT_REALLY_DELETE_STORAGELOCATION_FORMATTER_ONE", {1}));
    EXPECT_TRUE(delegate->events.empty());
    ASSERT_TRUE(stage.host.chooseAlertAction(localizedString("TXT_CANCEL")));
    finishTransitions();
    EXPECT_TRUE(delegate->events.empty());
    EXPECT_FALSE(attic->isDeleted());

    ASSERT_TRUE(stage.host.tapBarItem(editor->deleteButton));
    finishTransitions();
    ASSERT_TRUE(stage.host.chooseAlertAction(localizedString("TXT_DELETE")));
    finishTransitions();
    EXPECT_EQ(delegate->events, std::vector<std::string>{"deleted Attic"});
    EXPECT_TRUE(attic->isDeleted());
    // Deleting the location takes its item with it, and Tools, left without items, goes too.
    EXPECT_TRUE(hammer->isDeleted());
    EXPECT_TRUE(cat->isDeleted());
    EXPECT_FALSE(ctx()->hasChanges());
}

TEST_F(StorageEditorTest, ADelegateWithOnlyTheRequiredCallIsEnough) {
    auto minimal = std::make_shared<MinimalStorageDelegate>();
    auto attic = location("Attic");
    save();
    open(attic, /*closeButton=*/true);
    // The swap comes after open(), which installs the recorder. Close is tapped first: this
    // delegate does not dismiss the sheet, so the trash button can still be tapped.
    editor->delegate = minimal;
    ASSERT_TRUE(stage.host.tapBarItem(localizedString("TXT_CLOSE")));
    ASSERT_TRUE(stage.host.tapBarItem(editor->deleteButton));
    finishTransitions();
    ASSERT_TRUE(stage.host.chooseAlertAction(localizedString("TXT_DELETE")));
    finishTransitions();
    EXPECT_TRUE(attic->isDeleted());
    EXPECT_EQ(minimal->saves, 0);
}

}  // namespace
