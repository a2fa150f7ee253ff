#pragma once
// The screen that merges lists: the user marks two or more saved lists; the new list is a copy of the
// first one marked (one piece of each of its items, nothing packed) with the planned items of the
// others added, named "merged". The marked lists stay as they are. Main thread only.
#include <memory>
#include <vector>

#include "base_screens/info_cells.h"
#include "lists/packlists_base_view_controller.h"

class KITMergeListsViewControllerDelegate {
public:
    virtual ~KITMergeListsViewControllerDelegate() = default;
    // The merged list, already saved and announced.
    virtual void mergeListsViewControllerDidMergeLists(const HolidayListPtr& list) = 0;
};

class KITMergeListsViewController : public KITPacklistsBaseViewController {
public:
    // Seconds from a tap to the reload that redraws the checkmarks.
    static constexpr double kMarkReloadDelay = 0.3;

    // The presenter; cancel asks it to dismiss the screen when it is a screen.
    std::weak_ptr<KITMergeListsViewControllerDelegate> listMergeDelegate;
    // The marked lists in the order they were marked; the first is the base of the merge.
    std::vector<HolidayListPtr> markedLists;
    // The toolbar: the merge button between two flexible spaces; the button is made anew at each update.
    std::shared_ptr<plat::ui::BarButtonItem> mergeItem, flexItemLeft, flexItemRight;

    bool showsCancelButton() const override { return true; }
    void onCancel() override;

    virtual void setupToolbarItems();
    // A new merge button titled with the count, enabled from two marks, and the toolbar with it.
    virtual void updateMergeItem();
    // From two marks: the merged list, saved and announced, then handed to the delegate.
    virtual void mergeMarkedLists();
    // A checkmark on the row of a marked list, none on any other.
    virtual void configureMarkAccessory(KITPacklistMultiLineTableViewCell& cell, const HolidayListPtr& list);
    // Marks an unmarked list, unmarks a marked one; the other marks keep their order.
    virtual void toggleMarkedList(const HolidayListPtr& list);

    // Another device's changes are merged: a marked list it deleted is no longer marked, and the rows
    // show the lists as they are now.
    void syncMergeDidFinish() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    std::shared_ptr<plat::ui::TableViewCell> cellForRow(plat::ui::TableView& table,
                                                        const plat::ui::IndexPath& indexPath) override;
    // A row of a list marks or unmarks it; the row's own open action does not run here.
    void didSelectRow(plat::ui::TableView& table, const plat::ui::IndexPath& indexPath) override;
    const char* className() const override { return "KITMergeListsViewController"; }

private:
    std::weak_ptr<KITMergeListsViewController> weakMe();
};
