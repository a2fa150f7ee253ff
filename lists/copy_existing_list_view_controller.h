#pragma once
// The chooser of the list that a new list copies: every saved list, in the current order; a tap hands
// the list to the delegate, which makes, saves and opens the copy. Main thread only.
#include <memory>

#include "lists/packlists_base_view_controller.h"

class KITCopyExistingListViewControllerDelegate {
public:
    virtual ~KITCopyExistingListViewControllerDelegate() = default;
    virtual void copyExistingListViewControllerDidChooseList(const HolidayListPtr& list) = 0;
};

class KITCopyExistingListViewController : public KITPacklistsBaseViewController {
public:
    // The presenter; cancel asks it to dismiss the chooser when it is a screen.
    std::weak_ptr<KITCopyExistingListViewControllerDelegate> listCopyDelegate;

    bool showsCancelButton() const override { return true; }
    void onCancel() override;

    void viewDidLoad() override;
    // A row of a list hands that list to the delegate; the row's own open action does not run here.
    void didSelectRow(plat::ui::TableView& table, const plat::ui::IndexPath& indexPath) override;
    const char* className() const override { return "KITCopyExistingListViewController"; }
};
