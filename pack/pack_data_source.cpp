// The pack screen's cells, context menus, keyboard insets and search bar: what it adds to the table
// screen's data source and delegate.
#include <algorithm>
#include <utility>

#include "base_screens/base_navigation_controller.h"
#include "editors/entry_image_picker.h"
#include "foundation/extension_services.h"
#include "foundation/localization.h"
#include "foundation/ui/accessibility_helper.h"
#include "foundation/ui/color_scheme_manager.h"
#include "model/list_packing.h"
#include "pack/category_header_cell.h"
#include "pack/entry_cells.h"
#include "pack/entry_row_configurators.h"
#include "pack/header_row_configurator.h"
#include "pack/pack_row_keys.h"
#include "pack/pack_view_controller.h"
#include "pack/row_context_menus.h"
#include "platform/runtime/log.h"
#include "platform/runtime/main_queue.h"
#include "platform/ui/bars.h"
#include "platform/ui/color_catalog.h"
#include "platform/ui/image.h"
#include "platform/ui/image_view.h"
#include "platform/ui/keyboard.h"
#include "platform/ui/label.h"
#include "platform/ui/layout.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/presentation.h"
#include "platform/ui/table_view.h"
#include "platform/ui/text.h"

using plat::ui::IndexPath;

namespace {

// A colour of the current scheme in the current mode; system blue when the catalogue lacks it.
plat::ui::Color schemeColor(KITColorMode mode, const char* name) {
    auto color =
        plat::ui::colorNamed(ColorSchemeManager::colorAssetName(mode, ColorSchemeManager::currentColorScheme(), name));
    return color ? *color : plat::ui::Color::systemBlue();
}

}  // namespace

// --- Cells ---

std::shared_ptr<plat::ui::TableViewCell> KITPackViewController::cellForRow(plat::ui::TableView& table,
                                                                           const IndexPath& indexPath) {
    // Cell building sits in configureCellForRow, which works in two steps: the base class supplies
    // the cell for the row, then the cell's own class decides who fills it in.
    return configureCellForRow(table, indexPath);
}

std::shared_ptr<plat::ui::TableViewCell> KITPackViewController::configureCellForRow(plat::ui::TableView& table,
                                                                                    const IndexPath& indexPath) {
    auto cell = KITBaseTableViewController::cellForRow(table, indexPath);
    auto row = rowDictionaryForIndexPath(indexPath);
    // Without a row dictionary there is nothing to fill in from, so the cell goes back as the base
    // class left it. A cell of a class not named below does too.
    if (!row) return cell;

    if (auto entryCell = std::dynamic_pointer_cast<KITEntryTableViewCell>(cell)) {
        cellConfiguratorForEntry()->configureCell(table, entryCell, indexPath, *row);
    } else if (auto planCell = std::dynamic_pointer_cast<KITPlanEntryTableViewCell>(cell)) {
        cellConfiguratorForPlanEntry()->configureCell(table, planCell, indexPath, *row);
    } else if (auto headerCell = std::dynamic_pointer_cast<KITCategoryHeaderTableCell>(cell)) {
        cellConfiguratorForHeader()->configureCell(table, headerCell, indexPath, *row);
    } else if (auto nameCell = std::dynamic_pointer_cast<KITPacklistNameInputTableViewCell>(cell)) {
        auto field = nameCell->inputTextField();
        // The field is recorded again each time the name row is configured, so the state points at
        // the field of the cell configured last, not at that of an earlier one.
        state_.packlistNameTextField = field;
        plat::ui::ImagePtr icon;
        if (const std::string* name = row->string(ZRBaseTableViewKeyRowIcon))
            if (auto image = plat::ui::Image::named(*name))
                icon = image->withRenderingMode(plat::ui::ImageRenderingMode::alwaysTemplate);
        // Set even when icon is null, which happens when the row names no icon or no image has
        // that name. A cell that showed an icon before then loses it.
        nameCell->infoImageView()->setImage(icon);
        // While the name is being typed the field keeps what was typed: a reload must not put the stored
        // name back under the person's fingers.
        if (!field->isFirstResponder()) field->setText(packList_ ? packList_->name().value_or("") : "");
        nameCell->setInputTextFieldPlaceholder(localizedString("TXT_PACKLIST_NAME"));
        std::weak_ptr<KITPackViewController> weak = me();
        // The block lives in a cell of this screen's own table, so it captures the screen weakly.
        // A strong capture could keep the screen alive through its own cell.
        nameCell->nameChangedBlock = [weak](const std::string& name) { packlistNameChanged(weak, name); };
        // The cell's standard label and image are emptied because the name and icon appear in its
        // input field and info image instead. Text or an image set earlier would show next to
        // them.
        nameCell->textLabel()->setText(std::nullopt);
        nameCell->imageView()->setImage(nullptr);
    }
    return cell;
}

// Made at the first request and kept, so the item rows share one configurator and one
// accessibility helper. The member is assigned last, after both have been given the screen.
std::shared_ptr<KITPackViewControllerCellConfiguratorForEntry> KITPackViewController::cellConfiguratorForEntry() {
    if (cellConfiguratorForEntry_) return cellConfiguratorForEntry_;
    auto configurator = std::make_shared<KITPackViewControllerCellConfiguratorForEntry>();
    configurator->packViewController = me();
    configurator->accessibilityHelper = std::make_shared<AccessibilityHelper>();
    configurator->accessibilityHelper->viewController = me();
    cellConfiguratorForEntry_ = configurator;
    return configurator;
}

std::shared_ptr<KITPackViewControllerCellConfiguratorForPlanEntry>
KITPackViewController::cellConfiguratorForPlanEntry() {
    if (cellConfiguratorForPlanEntry_) return cellConfiguratorForPlanEntry_;
    auto configurator = std::make_shared<KITPackViewControllerCellConfiguratorForPlanEntry>();
    configurator->packViewController = me();
    configurator->accessibilityHelper = std::make_shared<AccessibilityHelper>();
    configurator->accessibilityHelper->viewController = me();
    cellConfiguratorForPlanEntry_ = configurator;
    return configurator;
}

// The screen owns this configurator and the configurator refers back through a weak pointer, so
// the two do not keep each other alive. Its methods have to lock that pointer before using the
// screen.
std::shared_ptr<KITPackViewControllerCellConfiguratorForHeader> KITPackViewController::cellConfiguratorForHeader() {
    if (cellConfiguratorForHeader_) return cellConfiguratorForHeader_;
    auto configurator = std::make_shared<KITPackViewControllerCellConfiguratorForHeader>();
    configurator->packViewController = me();
    configurator->accessibilityHelper = std::make_shared<AccessibilityHelper>();
    configurator->accessibilityHelper->viewController = me();
    cellConfiguratorForHeader_ = configurator;
    return configurator;
}

// Unlike the three configurators above, this one fills no cell in configureCellForRow.
// contextMenuForRow asks it for the menus of both the group rows and the item rows.
std::shared_ptr<KITPackViewControllerCellConfigurator> KITPackViewController::cellConfigurator() {
    if (cellConfigurator_) return cellConfigurator_;
    auto configurator = std::make_shared<KITPackViewControllerCellConfigurator>();
    configurator->packViewController = me();
    configurator->accessibilityHelper = std::make_shared<AccessibilityHelper>();
    configurator->accessibilityHelper->viewController = me();
    cellConfigurator_ = configurator;
    return configurator;
}

plat::ui::ImagePtr KITPackViewController::entryImage(const EntryPtr& entry) {
    return entry ? entryImageForDisplay(*entry) : nullptr;
}

void KITPackViewController::showEntryImagePicker(const EntryPtr& entry, plat::ui::TableView& table,
                                                 const IndexPath& indexPath) {
    std::weak_ptr<KITPackViewController> weak = me();
    // The picker can outlast this screen, so its callback holds the screen weakly and does nothing
    // once the screen is gone.
    auto picker = makeEntryImagePicker(entry, [weak] {
        if (auto self = weak.lock()) self->reloadTableData();
    });
    const plat::ui::Rect row = table.rectForRow(indexPath);
    // With no bar button given, the popover points at a strip 60 points wide at the right end of
    // the row. For a row starting at the left edge and 320 wide, the strip runs from 260 to 320,
    // at the row's full height.
    presentAsPopover(picker, nullptr, {row.width() - 60, row.y(), 60, row.height()});
    picker->addCloseButton = true;
    picker->navigationItem()->setLeftBarButtonItem(picker->closeButton());
}

// Wraps the controller in a navigation controller and shows it as a popover. A given bar button is
// the anchor and rect is then ignored; without one, rect is used and has to be in the table's
// coordinates.
void KITPackViewController::presentAsPopover(const std::shared_ptr<plat::ui::ViewController>& controller,
                                             const std::shared_ptr<plat::ui::BarButtonItem>& item,
                                             plat::ui::Rect rect) {
    // Ends typing in the table before the popover takes over, by force, so a field cannot refuse.
    // The check avoids loading the view only to end an edit that cannot exist.
    if (isViewLoaded()) tableView()->endEditing(true);
    auto navigation = plat::ui::make<BaseNavigationController>(controller);
    navigation->setModalPresentationStyle(plat::ui::ModalPresentationStyle::popover);
    // Asked for only after the popover style is set, since the popover controller belongs to that
    // style. Delegate and anchor have to be in place before present shows the popover.
    if (auto popover = navigation->popoverPresentationController()) {
        // The screen answers the user's dismissals and moves the anchor on rotation.
        popover->setDelegate(std::static_pointer_cast<plat::ui::PopoverPresentationControllerDelegate>(me()));
        if (item) {
            popover->setBarButtonItem(item);
            popover->setPermittedArrowDirections(plat::ui::popover_arrow::down);
        } else {
            popover->setSourceView(tableView());
            popover->setSourceRect(rect);
            popover->setPermittedArrowDirections(plat::ui::popover_arrow::right);
        }
    }
    present(navigation, true);
}

void KITPackViewController::packlistNameChanged(const std::weak_ptr<KITPackViewController>& screen,
                                                const std::string& name) {
    auto self = screen.lock();
    // Stored as typed: the name is data, never a format.
    const bool withList = self && self->hasLiveList();
    // withList is true only if the screen was locked and its list is live, so self may be used
    // without another check inside these branches. The lock also keeps the screen alive until the
    // broadcast is done.
    if (withList) {
        self->packList_->setName(name);
        markListEditedAndSave(self->packList_);
    }
    // Sent even when the screen or its list is gone. It comes after the save, so a receiver that
    // reads the stored lists in answer finds the new name.
    KITWormholeManager::shared()->sendPacklistsChanged();
    if (withList) broadcastPacklistChange(self->packList_);
}

// --- Context menus ---

std::shared_ptr<plat::ui::ContextMenuConfiguration> KITPackViewController::contextMenuConfiguration(
    plat::ui::TableView& table, const IndexPath& indexPath, plat::ui::Point) {
    return contextMenuForRow(table, indexPath);
}

std::shared_ptr<plat::ui::ContextMenuConfiguration> KITPackViewController::contextMenuForRow(
    plat::ui::TableView& table, const IndexPath& indexPath) {
    auto row = rowDictionaryForIndexPath(indexPath);
    if (!row) return nullptr;
    // Plan rows and every other row have no menu.
    const std::string* rowClass = row->string(ZRBaseTableViewKeyRowClass);
    // The menu is chosen by the class name in the row dictionary, not by the cell on screen, so no
    // cell is needed. A row that names no class gets no menu.
    if (!rowClass) return nullptr;
    if (*rowClass == kCategoryHeaderCellClass)
        return cellConfigurator()->contextMenuForGroupRow(table, indexPath, &*row);
    if (*rowClass == kEntryCellClass) return cellConfigurator()->contextMenuForEntryRow(table, indexPath, &*row);
    return nullptr;
}

// --- Search bar and the hidden field that carries it ---

std::shared_ptr<plat::ui::View> KITPackViewController::topView() {
    // The strip is made once, 44 points high and as wide as the view at that moment. It is the
    // accessory view of the hidden field, so it rides above the keyboard.
    if (topView_) return topView_;
    auto strip = plat::ui::make<plat::ui::View>();
    strip->setFrame({0, 0, view()->frame().width(), 44});
    strip->setBackgroundColor(plat::ui::Color::clear());
    topView_ = strip;
    return strip;
}

std::shared_ptr<plat::ui::SearchBar> KITPackViewController::searchBar() {
    if (searchBar_) return searchBar_;
    auto bar = plat::ui::make<plat::ui::SearchBar>();
    // Autoresizing is turned off, so the bar gets its place from layout constraints, which whoever
    // puts it into a view has to add.
    bar->setTranslatesAutoresizingMaskIntoConstraints(false);
    bar->setDelegate(std::static_pointer_cast<plat::ui::SearchBarDelegate>(me()));
    bar->setPlaceholder(localizedString("TXT_SEARCH"));
    // Mode and scheme colours are read once, when the bar is made, and stay with the kept bar. In
    // dark mode the background is the scheme's "darker" colour taken down by a further 0.1.
    const KITColorMode mode = ColorSchemeManager::shared().colorMode();
    bar->setTintColor(schemeColor(mode, "main"));
    bar->setBarTintColor(mode == KITColorMode::dark ? schemeColor(mode, "darker").darker(0.1)
                                                    : schemeColor(mode, "brighter"));
    searchBar_ = bar;
    return bar;
}

// This field exists to call up the keyboard, not to be seen: it is one point in size and hidden.
// Its accessory strip comes up with the keyboard, and keyboardWillShow then hands the typing to
// the search bar.
std::shared_ptr<plat::ui::TextField> KITPackViewController::fakeTextField() {
    if (fakeTextField_) return fakeTextField_;
    auto field = plat::ui::make<plat::ui::TextField>(plat::ui::Rect{0, 0, 1, 1});
    field->setBackgroundColor(plat::ui::Color::clear());
    field->setHidden(true);
    field->setDelegate(std::static_pointer_cast<plat::ui::TextFieldDelegate>(me()));
    field->setInputAccessoryView(topView());
    fakeTextField_ = field;
    return field;
}

void KITPackViewController::searchBarTextDidBeginEditing(plat::ui::SearchBar& bar) {
    bar.setShowsCancelButton(true, true);
}

void KITPackViewController::searchBarTextDidEndEditing(plat::ui::SearchBar& bar) {
    bar.setShowsCancelButton(false, true);
}

void KITPackViewController::searchBarTextDidChange(plat::ui::SearchBar&, const std::string& text) {
    searchTextChanged(text);
}

void KITPackViewController::searchBarSearchButtonClicked(plat::ui::SearchBar&) { finishSearchEditing(); }

bool KITPackViewController::textFieldShouldBeginEditing(plat::ui::TextField& field) {
    // Runs before the field gets the keyboard, so the accessory view is settled by the time the
    // keyboard appears.
    prepareSearchAccessory(field);
    return true;
}

bool KITPackViewController::textFieldShouldReturn(plat::ui::TextField& field) {
    APPLOG_DEBUG("textFieldShouldReturn");
    field.resignFirstResponder();
    return true;
}

void KITPackViewController::searchTextChanged(const std::string& text) {
    // The text is stored at once, but the reload comes 0.1 s later and is handed no text, so it
    // works from the state as it is then. If "a" is followed by "b" after 0.05 s, the reload for
    // "a" already finds "ab".
    state_.setSearchText(text);
    // Every keystroke has its own reload; none is cancelled.
    std::weak_ptr<KITPackViewController> weak = me();
    plat::rt::MainQueue::shared().after(0.1, [weak] {
        if (auto self = weak.lock()) self->reloadTableData();
    });
}

void KITPackViewController::finishSearchEditing() {
    searchBar()->resignFirstResponder();
    // The hidden field takes the keyboard and lets it go without its accessory, so the search bar
    // does not come back with it.
    state_.removeKeyboardProcedureActive = true;
    auto field = fakeTextField();
    field->setInputAccessoryView(nullptr);
    // Taking the keyboard calls textFieldShouldBeginEditing, which would normally put the strip
    // back. The flag set above stops that, so it has to be true before this line.
    field->becomeFirstResponder();
    field->resignFirstResponder();
    // Cleared only after the hidden field has let the keyboard go. The next time the field begins
    // editing, prepareSearchAccessory gives it the strip again, which was removed here.
    state_.removeKeyboardProcedureActive = false;
    reloadTableData();
}

void KITPackViewController::prepareSearchAccessory(plat::ui::TextField& field) {
    // Reads the member instead of calling fakeTextField(), so that the check does not create the
    // field. Any other text field that has this screen as its delegate keeps its own accessory
    // view.
    if (fakeTextField_ && &field == fakeTextField_.get() && !state_.removeKeyboardProcedureActive)
        field.setInputAccessoryView(topView());
    APPLOG_DEBUG("textFieldShouldBeginEditing");
}

// --- Keyboard ---

void KITPackViewController::keyboardWillShow(const plat::rt::Notification& notification) {
    // The keyboard came for the hidden field: the search bar above it takes the typing.
    if (fakeTextField_ && fakeTextField_->isFirstResponder() && fakeTextField_->inputAccessoryView())
        searchBar()->becomeFirstResponder();
    const auto* frame = notification.info<plat::ui::Rect>(plat::ui::keyboard::kFrameEndUserInfoKey);
    // Without an end frame the height is unknown, and without a loaded view there is no table, so
    // the insets stay as they are.
    if (!frame || !isViewLoaded()) return;
    double toolbar = 0;
    if (auto navigation = navigationController()) toolbar = navigation->toolbar()->frame().height();
    auto table = tableView();
    plat::ui::EdgeInsets insets = table->contentInset();
    // The smaller side is taken as the keyboard's height, so a frame with its sides swapped gives
    // the same result: 1024 by 300 and 300 by 1024 both give 300. With a toolbar of 44 the bottom
    // inset becomes 256. The other three insets keep their current values.
    insets.bottom = std::min(frame->height(), frame->width()) - toolbar;
    table->setContentInset(insets);
    table->setScrollIndicatorInsets(insets);
}

void KITPackViewController::keyboardWillHide(const plat::rt::Notification&) {
    if (!isViewLoaded()) return;
    // Puts back all four insets, not just the bottom one that keyboardWillShow changed, so
    // defaultInsets has to hold the table's full resting insets by then.
    tableView()->setContentInset(state_.defaultInsets);
    tableView()->setScrollIndicatorInsets(state_.defaultInsets);
}
