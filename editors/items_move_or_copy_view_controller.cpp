/*
 * Runs a two-row table: an explanation, then a one-column wheel of categories or storage
 * locations. moveOrCopyProperty decides which of two arrays is read, counted, titled and searched,
 * while moveOrCopyMode affects only the wording here; both must be set before the view loads. Each
 * appearance reads the groups, reloads the wheel and then selects the starting row, and a store
 * merge repeats this around the group the wheel was on. Save turns the wheel's row back into an
 * object of the array and hands that to the delegate.
 */
#include "editors/items_move_or_copy_view_controller.h"

#include <optional>
#include <string>
#include <utility>

#include "base_screens/content_cells.h"
#include "editors/category_picker_cell.h"
#include "foundation/localization.h"
#include "foundation/settings_manager.h"
#include "model/kit_storage_location_dao.h"
#include "platform/ui/bar_items.h"
#include "platform/ui/layout.h"

using plat::ui::LayoutConstraint;

KITItemsMoveOrCopyViewController::KITItemsMoveOrCopyViewController() {
    setPreferredContentSize({kPreferredWidth, kPreferredHeight});
}

std::shared_ptr<plat::ui::PickerView> KITItemsMoveOrCopyViewController::picker() {
    if (picker_) return picker_;
    // picker_ is assigned before the data source and delegate are set, so a callback that asks for
    // picker() during the setup gets this wheel instead of building a second one.
    picker_ = plat::ui::make<plat::ui::PickerView>();
    auto self = std::static_pointer_cast<KITItemsMoveOrCopyViewController>(selfController());
    picker_->setDataSource(self);
    picker_->setDelegate(self);
    return picker_;
}

void KITItemsMoveOrCopyViewController::viewDidLoad() {
    KITBaseTableViewController::viewDidLoad();
    setModalInPresentation(true);
    tableView()->setScrollEnabled(false);
    // The navigation item holds the buttons and the buttons hold their handlers, so a shared
    // pointer captured there would let the controller keep itself alive.
    std::weak_ptr<KITItemsMoveOrCopyViewController> weakSelf =
        std::static_pointer_cast<KITItemsMoveOrCopyViewController>(selfController());
    navigationItem()->setLeftBarButtonItem(plat::ui::BarButtonItem::withTitle(
        localizedString("TXT_CANCEL"), plat::ui::BarButtonItemStyle::plain, [weakSelf](plat::ui::BarButtonItem&) {
            if (auto s = weakSelf.lock()) s->onCancel();
        }));
    navigationItem()->setRightBarButtonItem(plat::ui::BarButtonItem::withSystemItem(
        plat::ui::BarButtonSystemItem::save, [weakSelf](plat::ui::BarButtonItem&) {
            if (auto s = weakSelf.lock()) s->onDone();
        }));
    setTitle(localizedString(moveOrCopyMode == KITItemsMoveOrCopyMode::copy ? "TXT_COPY" : "TXT_MOVE"));
}

void KITItemsMoveOrCopyViewController::viewWillAppear(bool animated) {
    KITBaseTableViewController::viewWillAppear(animated);
    readGroups();
    // The wheel counts its rows anew before it is moved to the group.
    picker()->reloadAllComponents();
    preselect();
}

// Fills only the array that moveOrCopyProperty selects; the other keeps its old content. The
// picker callbacks read the arrays directly, so a caller has to reload the wheel afterwards.
void KITItemsMoveOrCopyViewController::readGroups() {
    if (moveOrCopyProperty == KITItemsMoveOrCopyProperty::category) {
        categoryArray = KITCategoryPickerTableViewCell::visibleCategoriesInPickerOrder();
    } else {
        // Mode 1 lists the locations by name; every other value takes the order of the plain
        // fetch.
        storageArray = SettingsManager::shared().storageLocationSortingMode() == 1
                           ? KITStorageLocationDAO::fetchStorageLocationsByName()
                           : KITStorageLocationDAO::fetchStorageLocations();
    }
}

void KITItemsMoveOrCopyViewController::syncMergeDidFinish() {
    const int row = picker()->selectedRow(0);
    // The object is taken from the old array before readGroups replaces it, because a row number
    // does not survive a merge. With Attic, Garage and Shed and the wheel on row 1, a merged-in
    // Basement ahead of Garage moves Garage to row 2, where preselect finds it by identity.
    plat::store::ObjectPtr onWheel;
    if (moveOrCopyProperty == KITItemsMoveOrCopyProperty::category) {
        if (row >= 0 && static_cast<std::size_t>(row) < categoryArray.size()) onWheel = categoryArray[row];
    } else if (row >= 0 && static_cast<std::size_t>(row) < storageArray.size()) {
        onWheel = storageArray[row];
    }
    readGroups();
    picker()->reloadAllComponents();
    if (onWheel && !onWheel->isDeleted()) {
        // preselect looks only at groupToPreselect, so the wheel's group stands in for it during
        // the call and the opener's choice is put back afterwards. If the group is not deleted but
        // no longer listed, preselect selects nothing.
        const auto kept = std::exchange(groupToPreselect, onWheel);
        preselect();
        groupToPreselect = kept;
    } else {
        // As a fresh chooser starts: on its group to preselect, else at the top.
        if (picker()->numberOfRows(0) > 0) picker()->selectRow(0, 0, false);
        preselect();
    }
}

// An index found here is directly a wheel row, since numberOfRows and titleForRow use the same
// array in the same order. A group of the other kind fails the cast and leaves the wheel alone.
void KITItemsMoveOrCopyViewController::preselect() {
    if (!groupToPreselect) return;
    auto same = [this](const plat::store::ObjectPtr& object) {
        return object && object->isSameObject(*groupToPreselect);
    };
    if (moveOrCopyProperty == KITItemsMoveOrCopyProperty::category) {
        if (!std::dynamic_pointer_cast<KITCategory>(groupToPreselect)) return;
        for (std::size_t i = 0; i < categoryArray.size(); ++i) {
            if (same(categoryArray[i])) {
                picker()->selectRow(static_cast<int>(i), 0, false);
                return;
            }
        }
    } else {
        if (!std::dynamic_pointer_cast<KITStorageLocation>(groupToPreselect)) return;
        for (std::size_t i = 0; i < storageArray.size(); ++i) {
            if (same(storageArray[i])) {
                picker()->selectRow(static_cast<int>(i), 0, false);
                return;
            }
        }
    }
}

void KITItemsMoveOrCopyViewController::reloadTableData() {
    tableSections.clear();
    auto section = KITMakeSection();
    auto explanation = KITDictionary::make();
    explanation->set(ZRBaseTableViewKeyRowClass, "KITMultiLineLabelTableViewCell");
    explanation->set(kCellRowKey, 0);
    explanation->set(ZRBaseTableViewKeyRowUnselectable, true);
    // Copying to a storage location has no text: the key stays null and the explanation row gets
    // no title.
    const char* key = nullptr;
    if (moveOrCopyProperty == KITItemsMoveOrCopyProperty::category)
        key = moveOrCopyMode == KITItemsMoveOrCopyMode::copy ? "TXT_SELECT_CATEGORY_TO_COPY"
                                                             : "TXT_SELECT_CATEGORY_TO_MOVE";
    else if (moveOrCopyMode == KITItemsMoveOrCopyMode::move)
        key = "TXT_SELECT_STORAGE_LOCATION_TO_MOVE";
    if (key) explanation->set(ZRBaseTableViewKeyRowTitle, localizedString(key));
    section->addRow(explanation);
    auto wheel = KITDictionary::make();
    // This row carries no class or title; the value 1 is what cellForRow recognises it by when it
    // puts the wheel in.
    wheel->set(kCellRowKey, 1);
    section->addRow(wheel);
    tableSections.push_back(section);
    tableView()->reloadData();
}

std::shared_ptr<plat::ui::TableViewCell> KITItemsMoveOrCopyViewController::cellForRow(
    plat::ui::TableView& table, const plat::ui::IndexPath& indexPath) {
    auto cell = KITBaseTableViewController::cellForRow(table, indexPath);
    auto row = rowDictionaryForIndexPath(indexPath);
    if (row && row->integer(kCellRowKey) == 1) {
        auto wheel = picker();
        auto content = cell->contentView();
        // There is one wheel but the table may supply another cell for its row, so the wheel moves
        // to whichever cell is current. When it already sits in this one, skipping the block
        // avoids adding its constraints twice.
        if (wheel->superview() != content) {
            wheel->removeFromSuperview();
            content->addSubview(wheel);
            wheel->setTranslatesAutoresizingMaskIntoConstraints(false);
            LayoutConstraint::activate({wheel->topAnchor().equalTo(content->topAnchor()),
                                        wheel->leadingAnchor().equalTo(content->leadingAnchor()),
                                        wheel->trailingAnchor().equalTo(content->trailingAnchor()),
                                        wheel->bottomAnchor().equalTo(content->bottomAnchor()),
                                        wheel->heightAnchor().equalToConstant(kPickerHeight)});
        }
    }
    return cell;
}

int KITItemsMoveOrCopyViewController::numberOfRows(plat::ui::PickerView&, int) {
    return static_cast<int>(moveOrCopyProperty == KITItemsMoveOrCopyProperty::category ? categoryArray.size()
                                                                                       : storageArray.size());
}

std::optional<std::string> KITItemsMoveOrCopyViewController::titleForRow(plat::ui::PickerView&, int row, int) {
    if (row < 0) return std::nullopt;
    const auto index = static_cast<std::size_t>(row);
    if (moveOrCopyProperty == KITItemsMoveOrCopyProperty::category) {
        if (index >= categoryArray.size() || !categoryArray[index]) return std::nullopt;
        return categoryArray[index]->localizedName();
    }
    if (index >= storageArray.size() || !storageArray[index]) return std::nullopt;
    return storageArray[index]->name();
}

void KITItemsMoveOrCopyViewController::onCancel() {
    auto d = delegate.lock();
    // The delegate interface has no call for cancelling, so the delegate is used as a view
    // controller; if it is gone or is not one, nothing happens.
    if (auto presenter = std::dynamic_pointer_cast<plat::ui::ViewController>(d)) presenter->dismiss(true);
}

void KITItemsMoveOrCopyViewController::onDone() {
    const int row = picker()->selectedRow(0);
    plat::store::ObjectPtr group;
    // A negative row has to be rejected before the cast, which would turn -1 into a huge index.
    // The size checks cover an empty array, where even row 0 has no group behind it.
    if (row >= 0) {
        const auto index = static_cast<std::size_t>(row);
        if (moveOrCopyProperty == KITItemsMoveOrCopyProperty::category && index < categoryArray.size())
            group = categoryArray[index];
        else if (moveOrCopyProperty == KITItemsMoveOrCopyProperty::storageLocation && index < storageArray.size())
            group = storageArray[index];
    }
    // Nothing to move the items into: the delegate would move them into no group.
    if (!group) {
        onCancel();
        return;
    }
    if (auto d = delegate.lock()) d->itemsMoveOrCopyViewControllerDidChooseGroup(*this, group);
}
