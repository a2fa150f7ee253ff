#pragma once
// The item editor. Without an item it collects a new item's values in its own fields and creates the
// item only on "Create"; with one it changes the item in place, each value stored as its field is left
// or picked. Category and storage location are picked on wheels that replace the keyboard or created
// on the spot in the pushed category and location editors; the photo comes from the image picker. The
// editor never closes itself: its delegate dismisses it.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base_screens/kit_base_table_view_controller.h"
#include "editors/category_view_controller.h"
#include "editors/storage_view_controller.h"
#include "model/entry.h"
#include "model/holiday_list.h"
#include "model/kit_category.h"
#include "model/kit_storage_location.h"
#include "platform/runtime/notification_center.h"
#include "platform/ui/image.h"
#include "platform/ui/picker_view.h"
#include "platform/ui/presentation.h"

namespace plat::ui {
class BarButtonItem;
class TextField;
}  // namespace plat::ui
class KITDoubleLabelTableViewCell;
class KITEntryViewController;

// Held weakly by the editor. Only the save is required; the others do nothing unless overridden.
class KITEntryViewControllerDelegate {
public:
    virtual ~KITEntryViewControllerDelegate() = default;
    // A new item was created and saved.
    virtual void entryViewControllerDidSaveEntry(KITEntryViewController& controller, const EntryPtr& entry) = 0;
    // Cancel or Close was tapped, or the user discarded a new item.
    virtual void entryViewControllerClose(KITEntryViewController& controller) {}
    // The editor of an item went off screen (not behind a child screen, not after a deletion).
    virtual void entryViewControllerDidFinishEditingEntry(KITEntryViewController& controller, const EntryPtr& entry) {}
    virtual void entryViewControllerDidDeleteEntry(KITEntryViewController& controller, const EntryPtr& entry) {}
    virtual void entryViewControllerDidRemoveEntryFromPacklist(KITEntryViewController& controller,
                                                               const EntryPtr& entry, const HolidayListPtr& list) {}
};

class KITEntryViewController : public KITBaseTableViewController,
                               public KITCategoryViewControllerDelegate,
                               public KITStorageViewControllerDelegate,
                               public plat::ui::PickerViewDataSource,
                               public plat::ui::PickerViewDelegate,
                               public plat::ui::PresentationControllerDelegate {
public:
    // The row key that tells the rows apart: 0 name, 1 weight, 2 notes, 3 category, 4 storage location;
    // the photo row has none.
    static constexpr const char* kCellRowKey = "KITEntryViewControllerCellRow";
    // Row keys of the category and storage-location rows' "plus" button.
    static constexpr const char* kRowAccessoryButtonAccessibilityLabel =
        "ZRBaseTableViewKeyRowAccessoryButtonAccessibilityLabel";
    static constexpr const char* kRowAccessoryButtonTappedBlock = "ZRBaseTableViewKeyRowAccessoryButtonTappedBlock";
    enum RowId : int { kNameRow = 0, kWeightRow = 1, kNotesRow = 2, kCategoryRow = 3, kStorageRow = 4 };

    static constexpr double kPreferredWidth = 580;
    static constexpr double kPreferredHeight = 430;
    static constexpr long kCategoryPickerTag = 1024;
    static constexpr long kStoragePickerTag = 1025;
    static constexpr double kGramsPerOunce = 28.3495231;
    // Main-queue delays: the new item's name field takes focus; the rows follow a tapped wheel row; the
    // storage-location hint waits for the pushed editor; the numbered-name offer waits for a free screen.
    static constexpr double kNameFocusDelay = 0.6;
    static constexpr double kRowReloadDelay = 0.3;
    static constexpr double kStorageHintDelay = 2.0;
    static constexpr double kOfferRetryDelay = 0.3;
    static constexpr double kItemCreatedToastSeconds = 3.0;
    static constexpr double kPhotoSize = 40;
    // Standard user defaults: the category and location last used for an item.
    static constexpr const char* kLastSelectedCategoryKey = "KITSaveEntryLastSelectedCategoryIntId";
    static constexpr const char* kLastSelectedStorageLocationKey = "KITSaveEntryLastSelectedStorageLocationIntId";

    KITEntryViewController();

    // Set by the opener before the editor is shown.
    std::weak_ptr<KITEntryViewControllerDelegate> delegate;
    // None: a new item.
    EntryPtr entry;
    // The list the editor was opened from, if any.
    HolidayListPtr packList;

    // A new item's values. The weight is in the field's unit; -1 is no weight.
    KITCategoryPtr selectedCategory;
    std::optional<std::string> newName;
    double newWeightInGramsOrOunces = -1;
    KITStorageLocationPtr selectedStorage;
    plat::ui::ImagePtr selectedImage;
    // The notes cell's text: a new item's notes, or the item's as last typed.
    std::optional<std::string> notesText;

    bool deleteItemPressed = false;
    // A child screen was pushed; cleared when the editor comes on screen again.
    bool detailScreenOpened = false;
    bool useOunces = false;
    bool viewWasShown = false;
    bool connectedToNotifications = false;

    std::vector<KITCategoryPtr> categoryArray;
    std::vector<KITStorageLocationPtr> storageArray;
    std::shared_ptr<plat::ui::TextField> categoryTextField;
    std::shared_ptr<plat::ui::TextField> storageTextField;

    // Made on first use.
    std::shared_ptr<plat::ui::BarButtonItem> cancelBarButtonItem();
    std::shared_ptr<plat::ui::BarButtonItem> saveBarButtonItem();
    std::shared_ptr<plat::ui::BarButtonItem> deleteBarButtonItem();
    std::shared_ptr<plat::ui::BarButtonItem> removeBarButtonItem();
    std::shared_ptr<plat::ui::PickerView> categoryPicker();
    std::shared_ptr<plat::ui::PickerView> storagePicker();
    std::shared_ptr<KITDoubleLabelTableViewCell> categoryDoubleCell();
    std::shared_ptr<KITDoubleLabelTableViewCell> storageDoubleCell();

    // --- Weights ---
    // A stored weight in grams as the field shows it: as is, or in ounces rounded to two decimals.
    static double displayWeight(double grams, bool ounces);
    // The shortest text that reads back as the value, with ".0" for whole numbers ("150.0", "35.27"),
    // written with the decimal mark of the weights' locale (weightNumberLocale(); "35,27" in German).
    static std::string weightText(double value);
    static std::string weightText(double value, const std::string& localeId);
    // Why a typed weight was refused.
    enum class WeightRefusal { none, notANumber, unclearMarks };
    // The typed text as a number in the field's unit, read as the weights' locale writes numbers: blank
    // space around it is dropped, and what is left must be digits and marks; blank text is 0. A mark
    // where the locale groups digits groups them ("1,234" is 1234 in English, "1.234" in German and
    // Turkish), the locale's decimal mark is the decimal point, and a lone mark that cannot group (not
    // followed by exactly three digits, or after a leading 0) is the decimal point whichever it is, so
    // "1,5" and "1.5" are 1.5 in every language. None for anything else, with the reason in `why`: a
    // sign, a unit, letters or an exponent are no number; two kinds of mark in the other language's
    // order ("1.234,5" in English), or one mark several times where it cannot group, could mean more
    // than one number: nothing of it may be stored.
    static std::optional<double> parseWeightText(const std::string& text, WeightRefusal* why = nullptr);
    static std::optional<double> parseWeightText(const std::string& text, const std::string& localeId,
                                                 WeightRefusal* why = nullptr);

    // --- New item ---
    // The remembered category (else the first in sort order) and location (else the first).
    void applyNewEntryDefaults();
    void updateSaveButton();
    void updateToolbar();
    void updateModalInPresentation();
    // A new item with a name or a photo: child screens and the sheet are blocked.
    bool hasUnsavedNewEntryInput() const;

    // --- Field handlers ---
    void nameDidChange(const std::string& text);
    void nameEditEnded(const std::string& text);
    void weightEditEnded(const std::string& text);
    void notesDidChange(const std::string& text);
    void notesEditEnded(const std::string& text);

    // --- Category and location ---
    void reloadCategoryPicker();
    void reloadStoragePicker();
    // True when the category was taken: a new item's selection, or the item moved into it and saved.
    // An item whose name the category already holds is refused with an alert.
    bool selectCategory(const KITCategoryPtr& category);
    void selectStorageLocation(const KITStorageLocationPtr& location);
    // The "plus" of the category (true) or storage-location row: hints, then pushes a new editor.
    void pushCreateEditor(bool forCategory);
    void showUnusedCategoryHintIfNeeded();
    void showUnusedStorageLocationHintIfNeeded();
    void showImagePicker();
    void applyPickedImage(plat::ui::ImagePtr image);

    // --- Saving a new item ---
    // Ends editing, then checks and saves a new item.
    void performSave();
    void validateAndSaveNewEntry();
    void saveNewEntry();
    // Offers "<name> (n)" for a name the category already holds.
    void offerUniqueEntryName();
    // After a save that keeps the editor open: the fields are ready for the next item.
    void prepareForNextEntry(const EntryPtr& created);
    // The question when a blocked new-item sheet is swiped down.
    void confirmDismissNewEntry();

    // --- Removing and deleting ---
    void onRemoveItemFromCurrentList();
    void onDeleteItem();
    // Asks before taking the item out of the list; the item rows' menu calls it too. With an anchor an
    // action sheet, else an alert. The completion runs only after a removal.
    static void confirmRemoveEntryFromList(const EntryPtr& entry, const HolidayListPtr& list,
                                           const std::shared_ptr<plat::ui::ViewController>& presenter,
                                           const std::shared_ptr<plat::ui::BarButtonItem>& anchor,
                                           std::function<void()> completion);
    // Takes the item out of the list's planned and packed items and resets its first amount row to 1
    // planned, 0 packed; tells the bridge, the search index and the quick actions. Saves nothing.
    static void removeEntryFromList(const HolidayListPtr& list, const EntryPtr& entry,
                                    const std::function<void()>& completion);

    void saveButtonTapped();
    void cancelButtonTapped();
    void keyboardDidShow(const plat::rt::Notification& notification);
    void keyboardWillHide(const plat::rt::Notification& notification);

    // --- Screen ---
    void reloadTableData() override;
    // Another device's changes are merged: a deleted item's editor goes; otherwise the rows and wheels
    // show the store's names again.
    void syncMergeDidFinish() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    std::shared_ptr<plat::ui::TableViewCell> cellForRow(plat::ui::TableView& table,
                                                        const plat::ui::IndexPath& indexPath) override;
    void didSelectRow(plat::ui::TableView& table, const plat::ui::IndexPath& indexPath) override;
    plat::ui::CellStyle cellStyleForCellClass(const std::optional<plat::ui::CellClass>&) override {
        return plat::ui::CellStyle::value1;
    }
    const char* className() const override { return "KITEntryViewController"; }

    // --- Pickers ---
    int numberOfComponents(plat::ui::PickerView&) override { return 1; }
    using KITBaseTableViewController::numberOfRows;
    int numberOfRows(plat::ui::PickerView& picker, int component) override;
    std::optional<std::string> titleForRow(plat::ui::PickerView& picker, int row, int component) override;
    void didSelectRow(plat::ui::PickerView& picker, int row, int component) override;

    // --- Child editors and the sheet ---
    void categoryViewControllerDidSaveCategory(KITCategoryViewController& controller,
                                               const KITCategoryPtr& category) override;
    void storageViewControllerDidSaveStorage(KITStorageViewController& controller, const KITStorageLocationPtr& storage,
                                             bool askUserIfPackingByStorage) override;
    void presentationControllerDidAttemptToDismiss(plat::ui::PresentationController&) override;

private:
    std::shared_ptr<KITEntryViewController> me();
    // What the rows show: the item's values, else the editor's own.
    std::optional<std::string> shownName() const;
    // In the field's unit; -1 without a weight.
    double shownWeight() const;
    KITCategoryPtr shownCategory() const;
    KITStorageLocationPtr shownStorage() const;
    plat::ui::ImagePtr shownImage() const;
    std::shared_ptr<plat::ui::TextField> weightField() const;
    void configureDoubleCell(KITDoubleLabelTableViewCell& cell, const KITDictionary& row, bool forCategory);
    void notifyFinishedEditing();

    std::shared_ptr<plat::ui::BarButtonItem> cancelBarButtonItem_, saveBarButtonItem_, deleteBarButtonItem_,
        removeBarButtonItem_;
    std::shared_ptr<plat::ui::PickerView> categoryPicker_, storagePicker_;
    std::shared_ptr<KITDoubleLabelTableViewCell> categoryDoubleCell_, storageDoubleCell_;
    std::weak_ptr<plat::ui::TextField> nameField_, weightField_;
    // The weight field's text when its editing began: leaving it unchanged writes nothing.
    std::optional<std::string> weightTextAtEditStart_;
};
