#pragma once
// The preview of a list's row on the lists screens: a small read-only table of the list's name and
// icon, its trip dates, its notes and its reminder, with the preview actions Open and Copy, which go
// through the application's delegate. KITInstallListPreview() makes it the table screens' preview.
#include <memory>
#include <vector>

#include "base_screens/kit_base_table_view_controller.h"
#include "base_screens/list_preview.h"
#include "model/holiday_list.h"

class KITPacklistPeekViewController : public KITBaseTableViewController, public KITListPreview {
public:
    static constexpr const char* kRowCellClass = "KITPacklistInfoTableViewCell";
    static constexpr const char* kDatesIcon = "728-clock";
    static constexpr const char* kNotesIcon = "724-info";
    static constexpr const char* kReminderIcon = "756-bell";

    // The preview of `list` at the preview size; none without a list.
    static std::shared_ptr<KITPacklistPeekViewController> make(const HolidayListPtr& list);

    HolidayListPtr packList() const override { return packList_; }

    // One section: name, dates (with a start date), notes (whenever set), reminder (with a date).
    void reloadTableData() override;
    // Open and Copy, made on the first request and kept.
    std::vector<std::shared_ptr<plat::ui::PreviewAction>> previewActionItems() override;
    const char* className() const override { return "KITPacklistPeekViewController"; }

private:
    HolidayListPtr packList_;
    std::vector<std::shared_ptr<plat::ui::PreviewAction>> previewItems_;
    bool previewItemsMade_ = false;
};

// Installs the preview of list rows into the table screens (start-up).
void KITInstallListPreview();
