#pragma once
// The table screen of packing lists: one row per list with its icon, name, date lines and pack
// progress. The lists overview and the screens that let the user pick lists derive from it; five
// hooks decide what a subclass offers (all off here: a plain list whose rows open the list).
// Screens that list exported files instead of saved lists reuse the row filling with rows that carry
// a KITJsonPackList. Main thread only.
#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base_screens/kit_base_table_view_controller.h"
#include "model/holiday_list.h"
#include "model/kit_category.h"
#include "model/list_file_metadata.h"
#include "model/shared_utils.h"
#include "platform/runtime/main_queue.h"

// Row keys of rows that stand for a list file: its metadata, and whether item photos come with it.
inline constexpr const char* ZRBaseTableViewKeyJSONPackList = "ZRBaseTableViewKeyJSONPackList";
inline constexpr const char* ZRBaseTableViewKeyPackListImportImagesAvailable =
    "ZRBaseTableViewKeyPackListImportImagesAvailable";

class KITPacklistsBaseViewController : public KITBaseTableViewController {
public:
    static constexpr const char* kRowCellClass = "KITPacklistMultiLineTableViewCell";
    static constexpr const char* kCopyActionIdentifier = "__Copy__";
    static constexpr const char* kDeleteActionIdentifier = "__Delete__";
    // The accessory icon of a file row whose item photos come with it, and its size.
    static constexpr const char* kPhotosIconName = "822-photo-2";
    static constexpr double kPhotosIconSize = 22;
    // From this many lists on, the footer tells the count.
    static constexpr std::size_t kFooterMinimumCount = 11;
    // Seconds from appearing to the scroll request, and from the request to the scroll.
    static constexpr double kScrollRequestDelay = 0.05;
    static constexpr double kScrollDelay = 0.1;
    // Seconds from a move or a deletion to the reload that shows it settled.
    static constexpr double kAfterChangeDelay = 0.3;

    // The lists in the order shown.
    std::vector<HolidayListPtr> packLists;
    // Each list's pack-progress line by the URI of its object; emptied at every reload.
    std::map<std::string, std::string> listToPackedTextCache;
    // The visible categories: the groups the progress lines count.
    std::vector<KITCategoryPtr> allCategories;
    // The list last opened from this screen; the screen scrolls back to it when shown again.
    HolidayListPtr lastOpenedPacklist;
    // The number of lists at the end of the previous reload.
    std::size_t oldPacklistsCount = 0;

    // --- Hooks ---
    virtual bool showsSortButton() const { return false; }
    virtual bool allowsDeleting() const { return false; }
    virtual bool allowsCopying() const { return false; }
    virtual bool showsDisclosureIndicator() const { return false; }
    virtual bool showsCancelButton() const { return false; }

    // Opens the list in a new pack screen pushed on this screen's navigation controller; none: nothing.
    virtual void openPackList(const HolidayListPtr& list);
    // Scrolls the table to the list's row a moment later (no row: nothing) and forgets the last list.
    virtual void scrollToPacklist(const HolidayListPtr& list);
    // The Copy action: a saved copy with the planned amounts, announced, then opened.
    virtual void copyPackList(const HolidayListPtr& list);
    // The cancel button's action; nothing here.
    virtual void onCancel() {}

    // --- Order and deletion (only where the hooks allow them) ---
    // Made on first use: "Sort" shows the sort sheet; the system Done item leaves the editing mode.
    std::shared_ptr<plat::ui::BarButtonItem> sortButton();
    std::shared_ptr<plat::ui::BarButtonItem> doneButton();
    // Leaves the editing mode; the sort button comes back from two lists on.
    virtual void exitTableEditMode();
    // The sheet of the four orders, the current one checked.
    virtual void showSortActionSheet();
    // Stores the order (1 name, 2 start date, 3 last change), announces it and reloads.
    void applySortMode(int mode);
    // Stores the own order and, with lists shown, lets the rows be dragged until Done.
    void enterCustomOrderMode();
    // A row dragged from `from` to `to`: the moved list gets a place in the own order between its new
    // neighbours, stored at once. Rows without a list, or lists not shown, do nothing.
    void moveList(const plat::ui::IndexPath& from, const plat::ui::IndexPath& to);
    // Asks whether to delete the list; the swiped row's index path, none from the context menu.
    virtual void confirmDeleteList(const HolidayListPtr& list, std::optional<plat::ui::IndexPath> indexPath);
    // Backs the list up, discards it and takes it off the screen: a swiped row goes at once, a row of
    // the context menu with the reload a moment later. A list not shown does nothing.
    void deleteList(const HolidayListPtr& list, std::optional<plat::ui::IndexPath> indexPath);
    // The second stage of a deletion: the announcements and the reload.
    void finishListDeletion();

    // The row of a list as reloadTableData builds it, with the hooks' answers read once by the caller.
    struct RowOptions {
        bool disclosureIndicator = false;
        bool copying = false;
        bool deleting = false;
        friend bool operator==(const RowOptions&, const RowOptions&) = default;
    };
    KITDictionaryRef makeListRow(const HolidayListPtr& list, const RowOptions& options);
    // The row's context menu: copy and delete as the options allow; none when neither is allowed.
    std::shared_ptr<plat::ui::Menu> makeListMenu(const HolidayListPtr& list, const RowOptions& options);
    // Calls off the pending scroll request for the list (none: nothing).
    void cancelScrollRequest(const HolidayListPtr& list);
    // Whether a scroll request for the list waits (tests).
    bool hasPendingScrollRequest(const HolidayListPtr& list) const;

    // --- Screen ---
    void reloadTableData() override;
    void postNewKitlistLinkReceived() override { reloadTableData(); }
    // Another device's changes are merged: a list deleted or renamed there must not stay shown here.
    void syncMergeDidFinish() override { reloadTableData(); }
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillTransitionToSize(plat::ui::Size size, plat::ui::TransitionCoordinator& coordinator) override;
    std::shared_ptr<plat::ui::TableViewCell> cellForRow(plat::ui::TableView& table,
                                                        const plat::ui::IndexPath& indexPath) override;
    bool canEditRow(plat::ui::TableView&, const plat::ui::IndexPath&) override { return true; }
    bool canMoveRow(plat::ui::TableView&, const plat::ui::IndexPath&) override { return true; }
    plat::ui::EditingStyle editingStyleForRow(plat::ui::TableView& table, const plat::ui::IndexPath&) override;
    bool shouldIndentWhileEditing(plat::ui::TableView&, const plat::ui::IndexPath&) override { return false; }
    void moveRow(plat::ui::TableView&, const plat::ui::IndexPath& from, const plat::ui::IndexPath& to) override {
        moveList(from, to);
    }
    void commitEditing(plat::ui::TableView&, plat::ui::EditingStyle style,
                       const plat::ui::IndexPath& indexPath) override;
    const char* className() const override { return "KITPacklistsBaseViewController"; }

protected:
    // The progress line of a saved list: from the cache, else computed and cached.
    std::string packedText(const HolidayListPtr& list);
    // Delayed work of this screen; nothing of it runs once the screen is gone.
    plat::rt::DelayedTaskGroup delayed_;

private:
    // A list's row as the last reload built it, with what it was built from: a reload keeps the rows of
    // lists whose name, options and texts did not change.
    struct BuiltRow {
        HolidayListPtr list;
        std::optional<std::string> name;
        RowOptions options;
        KITDictionaryRef row;
    };
    std::map<const HolidayList*, BuiltRow> builtRows_;
    std::string builtRowsTexts_;

    std::weak_ptr<KITPacklistsBaseViewController> weakSelf();
    // The list that the row at the index path carries; none: nullptr.
    HolidayListPtr listAt(const plat::ui::IndexPath& indexPath) const;
    void fillListCell(plat::ui::TableViewCell& cell, const KITDictionary& row);

    std::shared_ptr<plat::ui::BarButtonItem> sortButton_, doneButton_;
};
