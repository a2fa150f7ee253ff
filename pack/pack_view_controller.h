#pragma once
// The screen of one packing list in pack or plan mode, or, without a list, of the whole inventory as
// a list. Its state, modes, lifecycle and observers (pack_view_controller.cpp), the rows each section
// shows and the moves of group headers (pack_sections.cpp), its scroll positions
// (pack_scrolling.cpp), packing and planning (pack_planning.cpp), its cells, menus, keyboard and
// search (pack_data_source.cpp), its toolbar, filters, sort sheet and mode switch (pack_toolbar.cpp),
// the inventory list's moves, copies and deletions of selected items (pack_multi_select.cpp) and pack
// mode's share sheet (pack_share_sheet.cpp). The table models are pack_table_model.h's.
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base_screens/kit_base_table_view_controller.h"
#include "base_screens/shell_services.h"
#include "base_screens/text_input_cells.h"
#include "editors/category_view_controller.h"
#include "editors/entry_view_controller.h"
#include "editors/items_move_or_copy_view_controller.h"
#include "editors/storage_view_controller.h"
#include "foundation/display_mode.h"
#include "foundation/extension_services.h"
#include "list_details/additional_info_view_controller.h"
#include "list_details/holiday_dates_view_controller.h"
#include "list_details/packlist_image_select_view_controller.h"
#include "list_details/packlist_reminder_view_controller.h"
#include "model/entry.h"
#include "model/holiday_list.h"
#include "pack/filter_mode.h"
#include "pack/pack_groups.h"
#include "pack/pack_screen_state.h"
#include "pack/pack_table_model.h"
#include "pack/visible_rows.h"
#include "platform/ui/bar_items.h"
#include "platform/ui/controls.h"
#include "platform/ui/index_path.h"
#include "platform/ui/presentation.h"
#include "platform/ui/search_bar.h"
#include "platform/ui/text_field.h"

class KITEntryTableViewCell;
class KITPackViewControllerCellConfigurator;
class KITFilterButton;
class KITPackViewControllerCellConfiguratorForEntry;
class KITPackViewControllerCellConfiguratorForHeader;
class KITPackViewControllerCellConfiguratorForPlanEntry;
namespace plat::ui {
class Image;
}

class KITPackViewController : public KITBaseTableViewController,
                              public KITPackListScreen,
                              public plat::ui::SearchBarDelegate,
                              public plat::ui::TextFieldDelegate,
                              public KITEntryViewControllerDelegate,
                              public KITCategoryViewControllerDelegate,
                              public KITStorageViewControllerDelegate,
                              public KITItemsMoveOrCopyViewControllerDelegate,
                              public AddHolidayDatesViewControllerDelegate,
                              public KITPacklistImageSelectViewControllerDelegate,
                              public AdditionalInfoViewControllerDelegate,
                              public KITPacklistReminderViewControllerDelegate,
                              public plat::ui::PopoverPresentationControllerDelegate {
public:
    // What the screen shows and how (mode, filter and search, open and closed groups, the selection:
    // pack_screen_state.h, without the toolkit), and the bookkeeping of taps, search and keyboard that
    // needs it. The rows and menus read it through state(); only the screen's own operations change it,
    // and only through PackScreenState's methods.
    struct State : PackScreenState {
        // The list-name field of plan mode's first section while that row is on screen.
        std::weak_ptr<KITNonResignableTextField> packlistNameTextField;
        plat::ui::EdgeInsets defaultInsets{};
        // True while the search keyboard is being taken down: the hidden field must not bring the search
        // bar back.
        bool removeKeyboardProcedureActive = false;
        // Where the group in lastClickedGroup was tapped open.
        std::optional<plat::ui::IndexPath> indexPathOfLastClickedGroup;
    };
    const State& state() const { return state_; }

    // The list shown; none: the inventory list.
    HolidayListPtr packList() const override { return packList_; }
    void setPackList(HolidayListPtr list) { packList_ = std::move(list); }

    // The mode the list was last shown in (plan mode for a list without one, or with a value that is
    // no list mode), then the table and the navigation item. Runs before the view exists.
    virtual void restoreLastDisplayMode();
    virtual void updateNavigationItem();
    // Rebuilds the table model, the bar tint, the no-results state, and reloads the table view.
    void reloadTableData() override;
    // The snapshot of this screen's state the table models read.
    PackTableInput tableInput() const;
    GroupExpansion groupExpansion() const;

    // Made on first use: the button under the no-results label.
    std::shared_ptr<plat::ui::Button> removeFilterButton();
    std::shared_ptr<plat::ui::BarButtonItem> sortInventoryListButton();
    std::shared_ptr<plat::ui::BarButtonItem> doneButton();
    // Ends the table's editing mode (the group moves of the inventory list); the sort button comes back
    // when the table can be sorted. The table model is not rebuilt.
    virtual void exitTableEditMode();

    // --- Sections, rows and group moves ---
    // Scrolls once to the section above the group last tapped open, when that row still exists.
    void scrollToLastClickedGroup();
    void scrollToRowIfPresent(const plat::ui::IndexPath& indexPath);
    bool canMoveGroupRow(const plat::ui::IndexPath& indexPath);
    void moveGroup(const plat::ui::IndexPath& source, const plat::ui::IndexPath& destination);

    // --- Scroll positions ---
    bool scrollToExpandedGroup();
    virtual bool scrollToGroup(const std::optional<Group>& group);
    void scrollToTop();

    // --- Packing and planning (the list's own; none of these reloads the table) ---
    // The hint that an item is fully packed, once per installation.
    void showFullyPackedHintIfFirst();
    // Packs one more (all: every piece) from a row; the first full pack of the installation shows a hint.
    void packEntryFromCell(const EntryPtr& entry, plat::ui::TableView& table, const plat::ui::IndexPath& indexPath,
                           bool all);
    // Nothing packed of the item any more; broadcast, then saved; the row's circle (when given) empties.
    void unpackEntry(const EntryPtr& entry, const std::shared_ptr<KITEntryTableViewCell>& cell = nullptr);
    // After a pack or an unpack of the item: the rows in view that show it again, in place (its own
    // row, the header of its group, the list header), when the table's rows stay as they are; else the
    // whole table (a pack filter the item now leaves or enters, another mode, an edit under way).
    void reloadRowsOfPackedItem(const EntryPtr& entry);
    // The item row's circle and value label after a pack, in place and animated; nothing while the screen
    // reader runs or when the row is off screen. A missing or zero amount is written back as 1.
    void updateEntryCellCheckmark(plat::ui::TableView& table, const plat::ui::IndexPath& indexPath,
                                  const EntryPtr& entry);
    // Plans the item with one piece unless another planned item of a category not marked duplicated
    // bears its name: then the same-name question is asked (queued behind an open one) and nothing is
    // planned. Neither saves nor broadcasts.
    bool planEntry(const EntryPtr& entry);
    // A plan-mode tap: one more of a planned item, else planEntry; then told and saved (commitListChange).
    void planEntryOrIncreaseAmount(const EntryPtr& entry, plat::ui::TableView& table,
                                   const plat::ui::IndexPath& indexPath);
    // The planned amount; 0 (or less) stores 1; a packed count above the new amount becomes 0.
    void setEntryAmount(const EntryPtr& entry, std::int64_t amount);
    // One more piece planned (a missing amount gives 1), never beyond the integer maximum.
    void increaseEntryAmount(const EntryPtr& entry);
    // Marks or unmarks an item of the inventory list, then rebuilds and retitles.
    void toggleMultiSelectItem(const EntryPtr& entry);
    // Marks the items after those marked already, in their order; neither rebuilds nor retitles.
    void addMultiSelectItems(std::vector<EntryPtr> items);
    // The answer "TXT_YES" to the same-name question: planned with one piece, saved, broadcast, and
    // its group opened and scrolled to.
    void planDuplicateEntry(const EntryPtr& entry);

    // --- Cells, menus, keyboard and search ---
    // Made on first use and kept: the item rows of pack mode and the inventory list, and plan mode's;
    // the header rows; the row menus.
    std::shared_ptr<KITPackViewControllerCellConfiguratorForEntry> cellConfiguratorForEntry();
    std::shared_ptr<KITPackViewControllerCellConfiguratorForPlanEntry> cellConfiguratorForPlanEntry();
    std::shared_ptr<KITPackViewControllerCellConfiguratorForHeader> cellConfiguratorForHeader();
    std::shared_ptr<KITPackViewControllerCellConfigurator> cellConfigurator();
    // The item's photo as the rows show it; none without one.
    static std::shared_ptr<const plat::ui::Image> entryImage(const EntryPtr& entry);
    // The photo picker for the item, as a popover at the right end of its row; a new photo is saved.
    void showEntryImagePicker(const EntryPtr& entry, plat::ui::TableView& table, const plat::ui::IndexPath& indexPath);
    // Presents `controller` as a popover from `item`, or else from `rect` in the table.
    void presentAsPopover(const std::shared_ptr<plat::ui::ViewController>& controller,
                          const std::shared_ptr<plat::ui::BarButtonItem>& item, plat::ui::Rect rect);
    // The item editor: for a new item (no entry) as a form sheet, or, with an index path, as a popover
    // at the right end of that row.
    virtual void showEntryEditor(const EntryPtr& entry, const std::optional<plat::ui::IndexPath>& indexPath);
    // The add button: the editor of a new item.
    virtual void addButtonPressed();
    // The base class's cell, then what the row's class needs (plan mode's list-name row here).
    virtual std::shared_ptr<plat::ui::TableViewCell> configureCellForRow(plat::ui::TableView& table,
                                                                         const plat::ui::IndexPath& indexPath);
    // A new name typed into the list-name row. The lists-changed message goes out also when the
    // screen is gone.
    static void packlistNameChanged(const std::weak_ptr<KITPackViewController>& screen, const std::string& name);
    std::shared_ptr<plat::ui::ContextMenuConfiguration> contextMenuForRow(plat::ui::TableView& table,
                                                                          const plat::ui::IndexPath& indexPath);
    // Made on first use: the search bar in topView, the hidden field that carries topView above the
    // keyboard, and topView itself.
    std::shared_ptr<plat::ui::SearchBar> searchBar();
    std::shared_ptr<plat::ui::TextField> fakeTextField();
    std::shared_ptr<plat::ui::View> topView();
    // Each keystroke: searchString at once, its own reload 0.1 s later.
    void searchTextChanged(const std::string& text);
    // The keyboard's search key: keyboard and search bar go, the table is rebuilt.
    void finishSearchEditing();
    void prepareSearchAccessory(plat::ui::TextField& field);

    // --- Toolbar, filters and search, sort sheet, mode switch (pack_toolbar.cpp) ---
    // Made on first use and kept: the filter button and its item, the flexible space, the add items of
    // compact and regular width.
    std::shared_ptr<KITFilterButton> filterButton();
    std::shared_ptr<plat::ui::BarButtonItem> filterItem();
    std::shared_ptr<plat::ui::BarButtonItem> flexItem();
    std::shared_ptr<plat::ui::BarButtonItem> addBarButtonItem();
    std::shared_ptr<plat::ui::BarButtonItem> addItemBarButtonItem();
    // The filter button's title and width, then the toolbar's items by mode, size class and selection.
    virtual void updateToolbar();
    // The filter sheet of the current mode, at the filter item.
    virtual void onFilterButtonPressed();
    // Sets the filter, remembers it for the list and mode (not a search), and closes the list header.
    void setFilterMode(KITFilterMode mode);
    // The filter remembered for the list in the current mode, when one is stored and valid.
    void restoreLastFilter();
    // Ends a running search, then no filter; the list forgets its filter for the mode.
    virtual void onRemoveFilterPressed();
    // The sheet's search: the filter is kept for later, the keyboard comes up with the search bar.
    void startSearch();
    // The search bar's cancel button: the keyboard goes, the filter before the search comes back.
    void searchBarCancelButtonClicked(plat::ui::SearchBar& bar) override;
    // The multi-selection's cancel item: no item selected any more.
    void onDeselectMultiSelectionItems();
    // Made on first use and kept: pack mode's share item, the selection's delete, move and more items.
    std::shared_ptr<plat::ui::BarButtonItem> actionBarButtonItem();
    std::shared_ptr<plat::ui::BarButtonItem> deleteMultiselectItem();
    std::shared_ptr<plat::ui::BarButtonItem> moveMultiselectItem();
    std::shared_ptr<plat::ui::BarButtonItem> moreMultiselectItem();
    // The inventory list's sort sheet: grouping and order of categories and storage locations.
    virtual void showSortActionSheet();
    // The mode button: fades to the other mode.
    virtual void editButtonPressed();
    // Between the fades: the mode, its filter and open groups, its scroll position.
    void switchDisplayMode(KITDisplayMode mode);
    // The key under which the list's filter of `mode` is remembered.
    std::string lastFilterKey(KITDisplayMode mode) const;
    void traitCollectionDidChange(const plat::ui::TraitCollection& previous) override;

    // --- Moving, copying and deleting selected items (pack_multi_select.cpp) ---
    // Compact width's sheet of move and copy.
    virtual void moreMultiSelectItems();
    // The chooser of the category the selected items are copied into.
    virtual void copyMultiSelectItems();
    // The chooser of a category, or with two or more storage locations first the question whether the
    // category or the location moves.
    virtual void moveMultiSelectItems();
    // Asks, naming the number of items and of the lists that plan them, then deletes.
    virtual void deleteMultiSelectItems();
    // The chooser in a navigation controller as a form sheet, on the first selected item's group.
    void showMoveOrCopyChooser(KITItemsMoveOrCopyMode mode, KITItemsMoveOrCopyProperty property);
    // No group: the chooser stays. Otherwise the items are moved or copied, emptied groups deleted, the
    // selection cleared and the chooser dismissed.
    void itemsMoveOrCopyViewControllerDidChooseGroup(KITItemsMoveOrCopyViewController& controller,
                                                     const plat::store::ObjectPtr& group) override;
    // Items whose name another item of the category carries are left where they are and asked about.
    void moveSelectedItemsToCategory(const KITCategoryPtr& category);
    void moveSelectedItemsToStorageLocation(const KITStorageLocationPtr& location);
    void copySelectedItemsToCategory(const KITCategoryPtr& category);
    // The question to move (or copy) the clashing items under numbered names; it waits while the screen
    // presents something (the leaving chooser) and is dropped once the screen has gone.
    void askRenameQuestion(bool copy, std::vector<EntryPtr> clashes, KITCategoryPtr category);

    // --- Share sheet (pack_share_sheet.cpp) ---
    // Pack mode with a list: the share sheet with the list's text, the list, and its files in tmp/.
    virtual void actionButtonPressed();

    // --- Row taps (pack_row_taps.cpp) ---
    // Where the base class's selection handling leaves a row: headers open and close groups, item rows
    // pack, plan, select or open their item, plan mode's detail rows open their screens.
    virtual void handleRowSelection(const plat::ui::IndexPath& indexPath, const KITDictionary& row);
    virtual void groupHeaderTapped(const KITDictionary& row, const plat::ui::IndexPath& indexPath);
    virtual void itemRowTapped(const KITDictionary& row, const plat::ui::IndexPath& indexPath);
    // A body tap while only the check mark packs: the one-time question, after it the item editor.
    virtual void askCellTapMode(const EntryPtr& entry, const plat::ui::IndexPath& indexPath);
    // The last 60 points of the row, where its popovers point.
    plat::ui::Rect rightEndOfRow(const plat::ui::IndexPath& indexPath);
    void showPackDates(const plat::ui::IndexPath& indexPath);
    void showIconChooser(const plat::ui::IndexPath& indexPath);
    void showNotes(const plat::ui::IndexPath& indexPath);
    void showReminder(const plat::ui::IndexPath& indexPath);

    // --- Group editors and editor results (pack_editor_results.cpp) ---
    void showCategoryEditor(const KITCategoryPtr& category, const plat::ui::IndexPath& indexPath);
    void showStorageLocationEditor(const KITStorageLocationPtr& location, const plat::ui::IndexPath& indexPath);
    // The group an item shows under in the current mode and grouping; none in the inventory list
    // grouped by only items and for an item without that category or location.
    std::optional<Group> groupOfEntry(const EntryPtr& entry) const;

    void entryViewControllerDidSaveEntry(KITEntryViewController& controller, const EntryPtr& entry) override;
    void entryViewControllerDidFinishEditingEntry(KITEntryViewController& controller, const EntryPtr& entry) override;
    void entryViewControllerClose(KITEntryViewController& controller) override;
    void entryViewControllerDidDeleteEntry(KITEntryViewController& controller, const EntryPtr& entry) override;
    void entryViewControllerDidRemoveEntryFromPacklist(KITEntryViewController& controller, const EntryPtr& entry,
                                                       const HolidayListPtr& list) override;
    void categoryViewControllerDidSaveCategory(KITCategoryViewController& controller,
                                               const KITCategoryPtr& category) override;
    void categoryViewControllerDidDeleteCategory(KITCategoryViewController& controller,
                                                 const KITCategoryPtr& category) override;
    void categoryViewControllerShouldClose(KITCategoryViewController& controller) override;
    void storageViewControllerDidSaveStorage(KITStorageViewController& controller, const KITStorageLocationPtr& storage,
                                             bool askUserIfPackingByStorage) override;
    void storageViewControllerDidDeleteStorage(KITStorageViewController& controller,
                                               const KITStorageLocationPtr& storage) override;
    void storageViewControllerShouldClose(KITStorageViewController& controller) override;
    void addHolidayDatesViewControllerDidClose() override;
    void packlistIconSelected(const std::string& iconName) override;
    void packlistImageSelectViewControllerDidClose() override;
    void additionalInfoViewControllerDidClose() override;
    void packlistReminderViewControllerDidClose(KITPacklistReminderViewController& controller) override;
    void presentationControllerDidDismiss(plat::ui::PresentationController& controller) override;
    void popoverPresentationControllerWillRepositionPopoverToRect(plat::ui::PopoverPresentationController& popover,
                                                                  plat::ui::Rect& rect,
                                                                  std::shared_ptr<plat::ui::View>& inView) override;

    // --- Notifications ---
    virtual void onDidBecomeActive();
    virtual void onPacklistDataChanged(const plat::rt::Notification& notification);
    virtual void keyboardWillShow(const plat::rt::Notification& notification);
    virtual void keyboardWillHide(const plat::rt::Notification& notification);

    // --- Screen ---
    bool showsRevealMenu() const override { return !packList_; }
    // A merge that deleted the list closes its screen; otherwise the table shows the merged store and
    // marked items the merge deleted are unmarked.
    void syncMergeDidFinish() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewWillTransitionToSize(plat::ui::Size size, plat::ui::TransitionCoordinator& coordinator) override;
    const char* className() const override { return "KITPackViewController"; }
    ~KITPackViewController() override;

    // --- Data source and delegate ---
    int numberOfRows(plat::ui::TableView& table, int section) override;
    void didSelectRow(plat::ui::TableView& table, const plat::ui::IndexPath& indexPath) override;
    bool canMoveRow(plat::ui::TableView& table, const plat::ui::IndexPath& indexPath) override;
    void moveRow(plat::ui::TableView& table, const plat::ui::IndexPath& from, const plat::ui::IndexPath& to) override;
    void willDisplayCell(plat::ui::TableView& table, plat::ui::TableViewCell& cell,
                         const plat::ui::IndexPath& indexPath) override;
    std::shared_ptr<plat::ui::TableViewCell> cellForRow(plat::ui::TableView& table,
                                                        const plat::ui::IndexPath& indexPath) override;
    std::shared_ptr<plat::ui::ContextMenuConfiguration> contextMenuConfiguration(plat::ui::TableView& table,
                                                                                 const plat::ui::IndexPath& indexPath,
                                                                                 plat::ui::Point point) override;
    void postNewKitlistPacklistImagesReceived() override { reloadTableData(); }

    // --- Search bar and hidden field ---
    void searchBarTextDidBeginEditing(plat::ui::SearchBar& bar) override;
    void searchBarTextDidEndEditing(plat::ui::SearchBar& bar) override;
    void searchBarTextDidChange(plat::ui::SearchBar& bar, const std::string& text) override;
    void searchBarSearchButtonClicked(plat::ui::SearchBar& bar) override;
    bool textFieldShouldBeginEditing(plat::ui::TextField& field) override;
    bool textFieldShouldReturn(plat::ui::TextField& field) override;

private:
    void applyRightButton(KITInventoryRightButton button);
    void applyBarTint(bool packTint);
    void showNoResults(bool label, bool button);
    void renameIfTakenOnLeaving();
    std::shared_ptr<KITPackViewController> me();
    void takeSearchKeyboardDown();
    // planEntry's planning once no question stands in the way.
    void planWithoutQuestion(const EntryPtr& entry);
    // The same-name questions not yet answered, shown one at a time.
    struct DuplicateQuestion {
        std::weak_ptr<Entry> entry;
        std::string message;
    };
    void askDuplicateQuestion(const EntryPtr& entry, std::string message);
    void showNextDuplicateQuestion();
    // Dismisses what the screen presents (an editor or chooser) and rebuilds the table.
    void dismissAndReload();
    // After an item result: the item's group becomes the only open one (closed-by-default only).
    bool openOnlyGroupOf(const EntryPtr& entry);
    // Whether the screen's list is there and not deleted (another window or a merge may delete it).
    bool hasLiveList() const;
    // The selected items not deleted meanwhile, in selection order.
    std::vector<EntryPtr> liveSelection() const;
    // After a chooser's result: the emptied groups go, saved; no selection; rebuilt and retitled.
    void finishMultiSelectChange();

    friend struct KITPackViewControllerTesting;
    State state_;
    HolidayListPtr packList_;
    // The list's shouldBeSaved when the screen took it: a list discarded since stays discarded.
    std::optional<bool> savedWhenOpened_;
    std::vector<std::shared_ptr<void>> visibleObservers_;
    std::shared_ptr<plat::ui::Button> removeFilterButton_;
    std::shared_ptr<plat::ui::BarButtonItem> sortInventoryListButton_, doneButton_;
    std::shared_ptr<KITFilterButton> filterButton_;
    std::shared_ptr<plat::ui::BarButtonItem> filterItem_, flexItem_, addBarButtonItem_, addItemBarButtonItem_;
    std::shared_ptr<plat::ui::BarButtonItem> actionBarButtonItem_, deleteMultiselectItem_, moveMultiselectItem_,
        moreMultiselectItem_;
    std::shared_ptr<plat::ui::SearchBar> searchBar_;
    std::shared_ptr<plat::ui::TextField> fakeTextField_;
    std::shared_ptr<plat::ui::View> topView_;
    std::deque<DuplicateQuestion> duplicateQuestions_;
    std::shared_ptr<KITPackViewControllerCellConfiguratorForEntry> cellConfiguratorForEntry_;
    std::shared_ptr<KITPackViewControllerCellConfiguratorForPlanEntry> cellConfiguratorForPlanEntry_;
    std::shared_ptr<KITPackViewControllerCellConfiguratorForHeader> cellConfiguratorForHeader_;
    std::shared_ptr<KITPackViewControllerCellConfigurator> cellConfigurator_;
    bool duplicateQuestionShown_ = false;
    bool duplicateQuestionRetryScheduled_ = false;
};
