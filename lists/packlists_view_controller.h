#pragma once
// The lists overview, the app's start screen: every saved list, with sorting, reordering, deleting,
// copying and opening, and the toolbar's new-list menu: an empty list, a copy of a chosen list or a
// merge of marked lists. Each time it is about to appear it removes the saved lists
// that hold nothing worth keeping; it reloads when the store becomes ready and when a list changed
// outside a screen. A list to open or copy that the shell left in autoOpenListUuid or
// autoCopyListUuid is handled once the screen has appeared. Main thread only.
#include <memory>
#include <set>

#include "app/ui/shell_services.h"
#include "lists/copy_existing_list_view_controller.h"
#include "lists/merge_lists_view_controller.h"
#include "lists/packlists_base_view_controller.h"
#include "platform/ui/bar_items.h"

class KITPacklistsViewController : public KITPacklistsBaseViewController,
                                   public KITListsOverviewScreen,
                                   public KITCopyExistingListViewControllerDelegate,
                                   public KITMergeListsViewControllerDelegate {
public:
    // Seconds between two looks whether the new-list sheet has gone.
    static constexpr double kPresentedRetryDelay = 0.1;

    bool showsSortButton() const override { return true; }
    bool allowsDeleting() const override { return true; }
    bool allowsCopying() const override { return true; }
    bool showsDisclosureIndicator() const override { return true; }
    bool showsRevealMenu() const override { return true; }

    // Made on first use: the flexible space, the plus button (compact width) and the titled button
    // (regular width); both buttons show the new-list menu.
    std::shared_ptr<plat::ui::BarButtonItem> flexItem();
    std::shared_ptr<plat::ui::BarButtonItem> addItem();
    std::shared_ptr<plat::ui::BarButtonItem> newListItem();
    // The new-list button of the current width class.
    std::shared_ptr<plat::ui::BarButtonItem> currentNewListItem();
    virtual void updateToolbarItems();

    // Opens the saved list named by autoOpenListUuid; clears it in every case.
    virtual void openAutoList();
    // Copies the saved list named by autoCopyListUuid, announces and opens the copy; clears the request.
    void openCopyList() override;
    // The new-list menu, anchored at the toolbar's new-list button.
    virtual void addButtonPressed();
    // Once nothing is presented any more (the menu may still be going away): a new, unsaved list, opened.
    virtual void createEmptyList();
    // Once the menu has gone: the copy chooser or the merge screen as a form sheet, this screen its delegate.
    virtual void showCopyExistingListScreen();
    virtual void showMergeListsScreen();
    // The chosen list's copy with its amounts, saved and announced; the sheet closes and the copy opens.
    // Without a copy the sheet stays.
    void copyExistingListViewControllerDidChooseList(const HolidayListPtr& list) override;
    // The sheet closes and the merged list opens.
    void mergeListsViewControllerDidMergeLists(const HolidayListPtr& list) override;
    // The pending uuid requests: open, then copy.
    virtual void continueStartChecks();
    // Deletes the saved lists without user content that no pack screen shows; saves and reloads only
    // when one went.
    virtual void cleanUpEmptyLists();

    void openPackList(const HolidayListPtr& list) override { KITPacklistsBaseViewController::openPackList(list); }

    virtual void onCoreDataStoreReady(const plat::rt::Notification& notification);
    virtual void onPacklistDataChanged(const plat::rt::Notification& notification);

    // --- Screen ---
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void traitCollectionDidChange(const plat::ui::TraitCollection& previous) override;
    const char* className() const override { return "KITPacklistsViewController"; }

private:
    std::shared_ptr<KITPacklistsViewController> me();
    // The lists that the pack screens in this screen's window show.
    std::set<const HolidayList*> listsShownInPackScreens();
    void announceListsChanged();
    // Presents the screen in a navigation controller as a form sheet.
    void presentAsFormSheet(const std::shared_ptr<plat::ui::ViewController>& screen);
    // A form sheet over a regular width leaves the table visible without a new appearance: it reloads
    // before the sheet closes so the new list is there at once.
    void reloadBehindFormSheet();
    // Closes the sheet, then opens the list.
    void dismissAndOpen(const HolidayListPtr& list);

    std::shared_ptr<plat::ui::BarButtonItem> flexItem_, addItem_, newListItem_;
};
