#pragma once
// The long-press menus of the pack screen's rows and the bulk actions behind them. A header row packs,
// unpacks, plans or unplans its whole group, opens the group's editor or (inventory list) renames it in
// place; the list header of pack mode packs the whole list or clears every check mark after asking.
// An item row packs, unpacks, removes or edits its item, or (inventory list) renames it in place,
// edits it or opens a list that plans it; its photo is the preview. A menu is built anew for every
// long press and its actions use what was fetched then; they hold the configurator (and through it the
// screen) weakly and do nothing once it is gone, and skip items or lists deleted meanwhile. The
// confirmations and the group editor opener are shared with the header rows' swipe buttons.
// Main thread only.
#include <memory>
#include <optional>
#include <vector>

#include "base_screens/row_dictionary.h"
#include "foundation/display_mode.h"
#include "model/entry.h"
#include "model/holiday_list.h"
#include "pack/pack_groups.h"
#include "platform/ui/context_menu.h"
#include "platform/ui/index_path.h"

class AccessibilityHelper;
class ImagePreviewViewController;
class KITPackViewController;
namespace plat::ui {
class TableView;
}

class KITPackViewControllerCellConfigurator
    : public std::enable_shared_from_this<KITPackViewControllerCellConfigurator> {
public:
    std::weak_ptr<KITPackViewController> packViewController;
    // Made with the configurator for the same screen; the menus do not use it.
    std::shared_ptr<AccessibilityHelper> accessibilityHelper;

    virtual ~KITPackViewControllerCellConfigurator() = default;
    // The menu of a group header or of pack mode's list header; none without row or screen, or when
    // nothing applies.
    virtual std::shared_ptr<plat::ui::ContextMenuConfiguration> contextMenuForGroupRow(
        plat::ui::TableView& table, const plat::ui::IndexPath& indexPath, const KITDictionary* row);
    // The menu of an item row of pack mode or the inventory list, with the item's photo as preview.
    virtual std::shared_ptr<plat::ui::ContextMenuConfiguration> contextMenuForEntryRow(
        plat::ui::TableView& table, const plat::ui::IndexPath& indexPath, const KITDictionary* row);

    // Every planned one of the items fully packed (the one-time hint at the first); reload 0.3 s later.
    void packAllEntriesInGroup(const std::vector<EntryPtr>& items);
    // The items planned (the same-name question may come instead), told and saved; reload 0.3 s later.
    void planAllEntriesInGroup(const std::vector<EntryPtr>& items);
};

// The group's visible items, planned or not, in name order; none for the all-items group.
std::vector<EntryPtr> visibleEntriesOfGroup(const Group& group);

// The confirmations: alerts without title, the destructive action first, "TXT_CANCEL" last (nothing).
void confirmPackAllEntriesInList(plat::ui::TableView& table, const std::shared_ptr<KITPackViewController>& screen,
                                 const plat::ui::IndexPath& indexPath, const HolidayListPtr& list);
void confirmUnpackAllEntriesInList(const std::shared_ptr<KITPackViewController>& screen, const HolidayListPtr& list);
// Unplans (plan mode, read now) or unpacks the items after asking.
void confirmResetAllEntriesInGroup(const std::vector<EntryPtr>& items,
                                   const std::shared_ptr<KITPackViewController>& screen, const HolidayListPtr& list);
// The category or storage-location editor at the row; nothing for another group.
void showGroupEditor(const Group& group, const plat::ui::IndexPath& indexPath,
                     const std::shared_ptr<KITPackViewController>& screen);

// What the confirmations run. Announcements go out before the save; reload 0.3 s later.
void packAllEntriesInList(const std::shared_ptr<KITPackViewController>& screen, plat::ui::TableView& table,
                          const plat::ui::IndexPath& indexPath, const HolidayListPtr& list);
// Every check mark cleared and saved; reload 0.1 s later.
void unpackAllEntriesInList(const HolidayListPtr& list, const std::shared_ptr<KITPackViewController>& screen);
// Pack mode: nothing packed of the items. Plan mode: the items unplanned, their amount rows kept with
// amount 1 and nothing packed.
void resetAllEntriesInGroup(KITDisplayMode mode, const std::vector<EntryPtr>& items,
                            const std::shared_ptr<KITPackViewController>& screen, const HolidayListPtr& list);

// The item's photo as a menu preview; none without a photo.
std::shared_ptr<ImagePreviewViewController> makeEntryImagePreview(const EntryPtr& entry);
// The preview of an image: 260 points wide for a portrait (height over width above 1.1), else 380,
// as high as the image's ratio gives; an image of width 0 keeps the preview's size unset.
std::shared_ptr<ImagePreviewViewController> makeImagePreviewForMenu(const plat::ui::ImagePtr& image);
