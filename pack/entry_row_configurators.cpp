// The item rows of pack mode and the inventory list, and the planned-item rows of plan mode.
#include "pack/entry_row_configurators.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "base_screens/base_table_view_cell.h"
#include "editors/kit_utils_editing.h"
#include "foundation/localization.h"
#include "foundation/mass_formatter.h"
#include "foundation/settings_manager.h"
#include "foundation/ui/accessibility_helper.h"
#include "foundation/ui/alerts.h"
#include "model/entry_amount.h"
#include "model/item_label.h"
#include "model/list_packing.h"
#include "model/packed_counts.h"
#include "model/shared_utils.h"
#include "pack/entry_cells.h"
#include "pack/live_rows.h"
#include "pack/pack_row_keys.h"
#include "pack/pack_view_controller.h"
#include "platform/runtime/invariant.h"
#include "platform/runtime/log.h"
#include "platform/runtime/main_queue.h"
#include "platform/runtime/user_defaults.h"
#include "platform/text/text.h"
#include "platform/ui/alert_controller.h"
#include "platform/ui/color_catalog.h"
#include "platform/ui/font.h"
#include "platform/ui/image.h"
#include "platform/ui/table_view.h"

using plat::ui::Color;
using plat::ui::IndexPath;

namespace {

constexpr const char* kCheckMark = "\u2713";
// A pack, a tap or a plan change waits for the longer delay before its reload; only the unpack
// action uses the shorter one. The configure methods set the circle's progress without animation,
// so a reload that came at once would cut off an animated change started by the same action.
constexpr double kUnpackReloadDelay = 0.1;
constexpr double kPackReloadDelay = 0.3;

std::optional<Color> swipeColor(const char* name) { return plat::ui::colorNamed(name); }

// Rebuilds the whole table after the delay. The task holds the screen weakly, so it doesn't keep a
// closed screen alive and does nothing if the screen is gone by then. The planned-item rows use
// this; pack and unpack use the narrower reload below.
void reloadLater(const std::weak_ptr<KITPackViewController>& screen, double delay) {
    plat::rt::MainQueue::shared().after(delay, [screen] {
        if (auto self = screen.lock()) self->reloadTableData();
    });
}

// A pack or unpack changes the item's rows only: no rebuild of the whole table.
void reloadRowsOfItemLater(const std::weak_ptr<KITPackViewController>& screen, const EntryPtr& entry, double delay) {
    plat::rt::MainQueue::shared().after(delay, [screen, entry] {
        if (auto self = screen.lock()) self->reloadRowsOfPackedItem(entry);
    });
}

// Gives the blocks stored in cells a weak reference to their table, so that a cell never keeps its
// own table alive. The table must already be owned by a shared_ptr, because shared_from_this
// throws otherwise.
std::weak_ptr<plat::ui::TableView> weakTable(plat::ui::TableView& table) {
    return std::static_pointer_cast<plat::ui::TableView>(table.shared_from_this());
}

// Builds the weight label from the weight of a single piece, never the total: 1500 grams with
// amount 3 formats 1.5 kilograms and puts "3×" in front. Amounts of 0 and 1 get no prefix.
std::string weightText(const EntryPtr& entry, std::int64_t amount) {
    const double grams = entry->weight().value_or(0);
    // Written as a negated comparison so that a missing, zero, negative or NaN weight all end
    // here. Callers take the empty string as "show no weight".
    if (!(grams > 0)) return {};
    const std::string weight = KITSharedUtils::massFormatter().stringFromKilograms(grams / 1000.0);
    if (amount > 1) return std::to_string(amount) + "\u00D7 " + weight;
    return weight;
}

// The swipe button that opens the item editor; every swipe button of the rows closes the buttons.
std::shared_ptr<plat::ui::SwipeButton> editButton(const std::weak_ptr<KITPackViewController>& screen,
                                                  const EntryPtr& entry, const IndexPath& indexPath) {
    // The button keeps the entry and index path of the moment the row was configured. The item can
    // be deleted while its row is still on screen, so the handler asks alive() at the time of the
    // tap.
    return plat::ui::SwipeButton::withTitle(localizedString("TXT_EDIT_SHORT"), swipeColor("packGrayColor"),
                                            [screen, entry, indexPath](plat::ui::TableViewCell&) {
                                                if (auto self = screen.lock())
                                                    if (alive(entry)) self->showEntryEditor(entry, indexPath);
                                                return true;
                                            });
}

// Sets up one side of a row so that a long swipe acts on the button at index 0. The order of a
// button list therefore matters: the first button is the one that expands.
void expandFirstButton(plat::ui::SwipeExpansionSettings& expansion, plat::ui::SwipeSettings& settings) {
    expansion.buttonIndex = 0;
    expansion.threshold = 2.0;
    expansion.fillOnTrigger = true;
    settings.transition = plat::ui::SwipeTransition::drag;
}

void setProgressAnimatedFromZero(KITCircularProgressView& circle) {
    // The jump back to zero comes first and without animation. A circle that is already full, as
    // when an amount goes from 2 to 3, would otherwise have no distance left to animate.
    circle.setProgress(0, false);
    circle.setProgress(1.0, true);
}

}  // namespace

// Item name shared by the pack rows and the plan rows. A null entry or one without a localized
// name gives an empty name, and the place text is joined on only if the row dictionary carries
// that key.
std::string entryNameWithAppendedText(const EntryPtr& entry, const KITDictionary& row) {
    KIT_ASSERT_MAIN_THREAD();
    std::string name = entry ? entry->localizedName().value_or("") : "";
    if (const std::string* appended = row.string(ZRBaseTableViewKeyRowAppendedTextToItemText); appended)
        return itemLabelWithPlace(name, *appended);
    return name;
}

// Turns the row's "uuid, separator, list name" strings into a bulleted caption with one list per
// line. Two elements that end in "Beach" and "Ski" become "• Beach", a line break, then "• Ski".
// Returns nullopt instead of an empty string, so callers need just one test to know whether there
// is a caption.
std::optional<std::string> listsWithThisItemCaptionText(const KITDictionary& row) {
    KIT_ASSERT_MAIN_THREAD();
    const auto* elements = row.get<std::vector<std::string>>(ZRBaseTableViewKeyRowListsWithThisItem);
    if (!elements || elements->empty()) return std::nullopt;
    const std::string_view separator = kListsWithThisItemSeparator;
    std::string caption;
    bool first = true;
    for (const std::string& element : *elements) {
        // Uuids never contain the separator; a list's name may.
        const std::size_t at = element.find(separator);
        // The search finds the first separator, so a list name that contains the separator is kept
        // whole. An element without one is left out.
        if (at == std::string::npos) continue;
        if (!first) caption += "\n";
        caption += "\u2022 " + element.substr(at + separator.size());
        // Cleared only when a line has really been added. Skipped elements therefore leave no
        // blank line at the start, and a flag that is still set after the loop means that nothing
        // was usable.
        first = false;
    }
    if (first) return std::nullopt;
    return caption;
}

// --- KITPackViewControllerCellConfiguratorForEntry ---

void KITPackViewControllerCellConfiguratorForEntry::configureCell(plat::ui::TableView& table,
                                                                  const std::shared_ptr<KITEntryTableViewCell>& cell,
                                                                  const IndexPath& indexPath,
                                                                  const KITDictionary& row) {
    // Fills one row from its dictionary. Cells are reused, so the steps below must also undo what
    // an earlier item left behind, not just set what this item needs. The steps lock the screen
    // again themselves because they are separate methods.
    KIT_ASSERT_MAIN_THREAD();
    auto screen = packViewController.lock();
    const EntryPtr* found = row.get<EntryPtr>(ZRBaseTableViewKeyEntry);
    // Two levels can be empty: the key may be missing from the dictionary, and the pointer stored
    // under it may be null. In either case the cell is left as it was.
    if (!screen || !cell || !found || !*found) return;
    // A copy of the pointer, since the blocks installed below outlive the reference into the row
    // dictionary.
    const EntryPtr entry = *found;
    cell->setEntry(entry);
    // The text first: the circle and the select button build their accessibility labels from it.
    configureItemText(*cell, entry, row);
    configureImageButton(cell, entry, table, indexPath);
    configureWeightLabel(*cell, entry);
    configureCheckmark(*cell, entry);
    configureMultiSelectButton(*cell, entry);
    configureSwipeButtons(cell, entry, table, indexPath);
    configureTapMode(cell, entry, table, indexPath);
    configureInlineRename(cell, entry);
    // Runs for each row that is configured, so the method has to return quickly once the hint has
    // been dealt with.
    showCountModeHintIfNeeded();
    // The constraint pass is forced here, after text, image and hidden flags are final, so the
    // layout is worked out from this item's content.
    cell->setNeedsUpdateConstraints();
    cell->updateConstraintsIfNeeded();
}

void KITPackViewControllerCellConfiguratorForEntry::configureItemText(KITEntryTableViewCell& cell,
                                                                      const EntryPtr& entry, const KITDictionary& row) {
    // There are three outcomes. Without a caption only the name is set. With a caption and notes,
    // the caption goes below the notes in the notes label. With a caption but no notes, it goes
    // below the name inside the item label.
    KIT_ASSERT_MAIN_THREAD();
    auto screen = packViewController.lock();
    if (!screen) return;
    std::string name = entryNameWithAppendedText(entry, row);
    const HolidayListPtr list = screen->packList();
    // In mode 1 the circle shows the number packed, so the planned amount has to appear in the
    // name: amount 3 gives "3×" before the name, while amount 1 adds nothing. In the other mode
    // the circle itself starts from the planned amount.
    if (list && SettingsManager::shared().packItemCountMode() == 1) {
        if (auto amountRow = KITSharedUtils::amountRowOf(entry, list)) {
            const std::int64_t amount = amountRow->amount().value_or(0);
            if (amount >= 2) name = std::to_string(amount) + "\u00D7 " + name;
        }
    }
    const std::optional<std::string> caption = listsWithThisItemCaptionText(row);
    if (!caption) {
        cell.entryLabel()->setText(name);
        return;
    }
    plat::ui::TextAttributes captionStyle;
    captionStyle.font = plat::ui::Font::preferredFont(plat::ui::TextStyle::caption2);
    captionStyle.foregroundColor = Color::secondaryLabel();
    const plat::ui::AttributedString captionText(*caption, captionStyle);
    const std::string notes = entry->notes().value_or("");
    if (!notes.empty()) {
        cell.entryLabel()->setText(name);
        plat::ui::TextAttributes notesStyle;
        notesStyle.font = plat::ui::Font::preferredFont(plat::ui::TextStyle::caption1);
        notesStyle.foregroundColor = Color::secondaryLabel();
        plat::ui::AttributedString text(notes + "\n", notesStyle);
        text.append(captionText);
        cell.notesLabel()->setAttributedText(text);
    } else {
        // The combined text carries its own font for each part, so the name is given the body font
        // explicitly beside the smaller caption.
        plat::ui::TextAttributes nameStyle;
        nameStyle.font = plat::ui::Font::preferredFont(plat::ui::TextStyle::body);
        plat::ui::AttributedString text(name + "\n", nameStyle);
        text.append(captionText);
        cell.entryLabel()->setAttributedText(text);
    }
}

void KITPackViewControllerCellConfiguratorForEntry::configureImageButton(
    const std::shared_ptr<KITEntryTableViewCell>& cell, const EntryPtr& entry, plat::ui::TableView& table,
    const IndexPath& indexPath) {
    KIT_ASSERT_MAIN_THREAD();
    auto screen = packViewController.lock();
    if (!screen) return;
    auto image = KITPackViewController::entryImage(entry);
    // Without a photo the button keeps the empty image of reuse and the column collapses.
    if (!image) return;
    cell->imageButton()->setImage(image, plat::ui::control_state::normal);
    std::weak_ptr<KITPackViewController> weak = screen;
    std::weak_ptr<plat::ui::TableView> weakTableView = weakTable(table);
    // Runs long after configuration, so it holds the screen and table weakly and checks that the
    // item still exists before it opens the picker.
    cell->imageButtonTappedBlock = [weak, weakTableView, entry, indexPath] {
        auto self = weak.lock();
        auto tableView = weakTableView.lock();
        if (self && tableView && alive(entry)) self->showEntryImagePicker(entry, *tableView, indexPath);
    };
}

void KITPackViewControllerCellConfiguratorForEntry::configureWeightLabel(KITEntryTableViewCell& cell,
                                                                         const EntryPtr& entry) {
    KIT_ASSERT_MAIN_THREAD();
    auto screen = packViewController.lock();
    if (!screen) return;
    // An item without an amount row keeps 0 here, which weightText shows as the plain weight of
    // one piece.
    std::int64_t amount = 0;
    if (auto row = KITSharedUtils::amountRowOf(entry, screen->packList())) amount = row->amount().value_or(0);
    const std::string text = weightText(entry, amount);
    // The label is written even if there is no weight: nullopt clears the text that a reused cell
    // still holds from another item.
    cell.weightLabel()->setText(text.empty() ? std::nullopt : std::optional<std::string>(text));
}

void KITPackViewControllerCellConfiguratorForEntry::configureCheckmark(KITEntryTableViewCell& cell,
                                                                       const EntryPtr& entry) {
    // Draws the pack state from the planned amount and the packed amount. The count mode decides
    // whether an unfinished circle shows what is packed (mode 1) or what is left. Inventory rows
    // have no pack state, so there the circle is hidden and nothing else is touched.
    KIT_ASSERT_MAIN_THREAD();
    auto screen = packViewController.lock();
    if (!screen) return;
    const bool inventory = screen->state().displayMode() == KITDisplayMode::inventoryList;
    cell.setCheckmarkViewHidden(inventory);
    if (inventory) return;
    auto circle = cell.checkmarkView();
    auto value = circle->valueLabel();
    // Puts back the normal size first, because the check mark further down uses a larger font and
    // the cell may have shown it for an earlier item.
    value->setFont(plat::ui::Font::systemFont(17));

    const HolidayListPtr list = screen->packList();
    const bool countUp = SettingsManager::shared().packItemCountMode() == 1;
    const bool full = KITSharedUtils::isEntryFullyPacked(entry, list);
    // The row can be missing, for instance if no amount is stored for the item. Both numbers are
    // then 0, and the branches below test the row itself to tell this apart from a stored zero.
    const auto row = KITSharedUtils::amountRowOf(entry, list);
    const std::int64_t a = row ? row->amount().value_or(0) : 0;
    const std::int64_t b = row ? row->amountPacked().value_or(0) : 0;

    const Color main = baseTableSchemeColor("main");
    // A filled disc is used only for an unfinished item that counts down. Counting up, and any
    // fully packed item, gets the clear circle with a thin border, which also tells a finished
    // count-down row from an open one although both show a number.
    if (!full && !countUp) {
        circle->setBackgroundColor(main);
        circle->setTintColor(baseTableSchemeColor("darker"));
        cell.setCheckmarkValueLabelTextColor(Color::whiteColor());
        circle->setLineWidth(3);
        circle->setBorderWidth(0);
    } else {
        circle->setBackgroundColor(Color::clear());
        circle->setTintColor(main);
        cell.setCheckmarkValueLabelTextColor(main);
        circle->setLineWidth(2);
        circle->setBorderWidth(1);
    }

    std::string status;
    // A fully packed item shows a check mark when counting up. When counting down it shows the
    // planned amount, or "1" if there is no amount row.
    if (full) {
        circle->setProgress(1.0, false);
        if (countUp) {
            value->setFont(plat::ui::Font::systemFont(21));
            value->setText(std::string(kCheckMark));
        } else {
            value->setText(row ? std::to_string(a) : std::string("1"));
        }
        status = localizedString("TXT_ALL_ITEMS_PACKED");
    } else if (row) {
        // The test for a planned amount below 1 avoids a division by zero. Otherwise the share is
        // taken in floating point: 1 packed piece of 4 gives 0.25, where integer division would
        // give 0.
        const double progress = a < 1 ? 0.0 : static_cast<double>(packedWithinPlan(a, b)) / static_cast<double>(a);
        circle->setProgress(progress, false);
        std::string text;
        const std::int64_t packed = packedWithinPlan(a, b);
        const std::int64_t left = leftToPack(a, b);
        // With 5 planned and none packed, counting up leaves the circle blank and counting down
        // shows "5". Once 2 are packed, with 3 left, they show "2" and "3".
        if (b < 1)
            text = countUp ? "" : std::to_string(a);
        else
            text = countUp ? std::to_string(packed) : std::to_string(left);
        value->setText(text);
        // A single piece has no partial state worth reading out, so its status has no numbers.
        // With 5 planned and 3 left, the count-down status begins with "3/5".
        if (a == 1)
            status = localizedString("TXT_NOT_PACKED_FILTER");
        else if (countUp)
            status = std::to_string(packed) + " " + localizedString("TXT_PACKED");
        else
            status = std::to_string(left) + "/" + std::to_string(a) + " " + localizedString("TXT_NOT_PACKED_FILTER");
    } else {
        // Without an amount row the item is treated as one unpacked piece: "1" when counting down,
        // blank when counting up.
        circle->setProgress(0, false);
        value->setText(countUp ? std::string() : std::string("1"));
        status = localizedString("TXT_NOT_PACKED_FILTER");
    }
    auto label = cell.entryLabel();
    // Pack rows and inventory rows share this one accessibility label. This method returns early
    // for inventory rows and configureMultiSelectButton returns early for the others, so the two
    // never overwrite each other.
    label->setAccessibilityLabel(label->text() + " - " + status);
}

void KITPackViewControllerCellConfiguratorForEntry::configureMultiSelectButton(KITEntryTableViewCell& cell,
                                                                               const EntryPtr& entry) {
    KIT_ASSERT_MAIN_THREAD();
    auto screen = packViewController.lock();
    if (!screen) return;
    auto button = cell.multiSelectButton();
    const bool inventory = screen->state().displayMode() == KITDisplayMode::inventoryList;
    // The opposite of the circle's visibility: an inventory row shows the select button, other
    // rows show the circle.
    button->setHidden(!inventory);
    if (!inventory) return;
    const bool selected = screen->state().isSelected(entry);
    auto label = cell.entryLabel();
    if (selected) {
        button->setImage(plat::ui::Image::systemNamed(
                             "checkmark", plat::ui::SymbolConfiguration::forTextStyle(plat::ui::TextStyle::body)),
                         plat::ui::control_state::normal);
        label->setAccessibilityLabel(label->text() + " - " + localizedString("TXT_SELECTED"));
    } else {
        // Both the image and the label must be cleared, or a cell reused from a selected row would
        // look and read as selected.
        button->setImage(nullptr, plat::ui::control_state::normal);
        label->setAccessibilityLabel(std::nullopt);
    }
    std::weak_ptr<KITPackViewController> weak = screen;
    // Only reports the tap to the screen. The look of the button is decided from the screen's
    // selection the next time the row is configured.
    cell.multiSelectButtonTappedBlock = [weak, entry] {
        if (auto self = weak.lock())
            if (alive(entry)) self->toggleMultiSelectItem(entry);
    };
}

// Offers editing on the right and, in pack mode only, a single pack or unpack button on the left.
// Each swipe action is also added as an accessibility custom action, so it can be reached without
// the gesture.
void KITPackViewControllerCellConfiguratorForEntry::configureSwipeButtons(
    const std::shared_ptr<KITEntryTableViewCell>& cell, const EntryPtr& entry, plat::ui::TableView& table,
    const IndexPath& indexPath) {
    KIT_ASSERT_MAIN_THREAD();
    auto screen = packViewController.lock();
    if (!screen) return;
    // Everything is emptied before any early return, so a row that gets no buttons doesn't keep
    // those of the item it showed before. Custom actions are added one by one and would pile up on
    // reuse without this.
    cell->setRightButtons({});
    cell->setLeftButtons({});
    cell->setAccessibilityCustomActions({});
    std::weak_ptr<KITPackViewController> weak = screen;
    std::weak_ptr<KITEntryTableViewCell> weakCell = cell;

    const bool inventory = screen->state().displayMode() == KITDisplayMode::inventoryList;
    // In the inventory the edit action disappears as soon as something is selected, so swiping
    // doesn't get in the way of selecting several items. In the other modes the selection plays no
    // part.
    if (!inventory || screen->state().multiSelectItems().empty()) {
        cell->setRightButtons({editButton(weak, entry, indexPath)});
        // The helper is optional; without it the swipe buttons still work and only the custom
        // actions are left out.
        if (accessibilityHelper)
            accessibilityHelper->addCustomAction(cell, localizedString("TXT_EDIT_ITEM"), [weak, entry, indexPath] {
                if (auto self = weak.lock())
                    if (alive(entry)) self->showEntryEditor(entry, indexPath);
            });
    }
    expandFirstButton(cell->rightExpansion(), cell->rightSwipeSettings());
    if (screen->state().displayMode() != KITDisplayMode::pack) return;

    // Holds the cell weakly because the cell owns the button that owns this block; a strong
    // reference would form a cycle. If the cell is gone, neither the unpack nor the reload takes
    // place.
    auto unpack = [weak, weakCell, entry] {
        auto row = weakCell.lock();
        if (!row) return;
        if (auto self = weak.lock()) self->unpackEntry(entry, row);
        reloadRowsOfItemLater(weak, entry, kUnpackReloadDelay);
    };
    std::weak_ptr<plat::ui::TableView> weakTableView = weakTable(table);
    // Makes the same call as the tap block in configureTapMode except for the last argument, which
    // is true here and false there. If the original table is gone, the screen's current table is
    // used instead.
    auto packAll = [weak, weakTableView, entry, indexPath] {
        if (auto self = weak.lock()) {
            auto tableView = weakTableView.lock();
            if (!tableView) tableView = self->tableView();
            if (tableView) self->packEntryFromCell(entry, *tableView, indexPath, true);
        }
        reloadRowsOfItemLater(weak, entry, kPackReloadDelay);
    };
    std::shared_ptr<plat::ui::SwipeButton> left;
    // Decided when the row is configured: a partly packed item still gets the pack button, and
    // only a fully packed one gets the unpack button. The delayed reload after each action is what
    // brings the matching button back.
    if (KITSharedUtils::isEntryFullyPacked(entry, screen->packList())) {
        left = plat::ui::SwipeButton::withTitle(plat::text::capitalized(localizedString("TXT_NONE")),
                                                swipeColor("packOrangeColor"), [unpack](plat::ui::TableViewCell&) {
                                                    unpack();
                                                    return true;
                                                });
        if (accessibilityHelper) accessibilityHelper->addCustomAction(cell, localizedString("TXT_UNPACK_ITEM"), unpack);
    } else {
        left = plat::ui::SwipeButton::withTitle(plat::text::capitalized(localizedString("TXT_ALL")),
                                                swipeColor("packGreenColor"), [packAll](plat::ui::TableViewCell&) {
                                                    packAll();
                                                    return true;
                                                });
        if (accessibilityHelper)
            accessibilityHelper->addCustomAction(cell, localizedString("TXT_PACK_ALL_IN_ITEM"), packAll);
    }
    cell->setLeftButtons({left});
    expandFirstButton(cell->leftExpansion(), cell->leftSwipeSettings());
}

void KITPackViewControllerCellConfiguratorForEntry::configureTapMode(const std::shared_ptr<KITEntryTableViewCell>& cell,
                                                                     const EntryPtr& entry, plat::ui::TableView& table,
                                                                     const IndexPath& indexPath) {
    KIT_ASSERT_MAIN_THREAD();
    auto screen = packViewController.lock();
    if (!screen) return;
    // Tap mode 1 turns off packing by tap on the circle, and inventory rows never pack. The old
    // block is cleared as well as the tap, since a reused cell may still hold one for another
    // item.
    if (SettingsManager::shared().packCellTapMode() == 1 ||
        screen->state().displayMode() == KITDisplayMode::inventoryList) {
        cell->setTapEnabled(false);
        cell->checkmarkTappedBlock = nullptr;
        return;
    }
    // With taps on, the tap packs the item, so the row shows no selection highlight.
    cell->setSelectionStyle(plat::ui::CellSelectionStyle::none);
    cell->setTapEnabled(true);
    std::weak_ptr<KITPackViewController> weak = screen;
    std::weak_ptr<plat::ui::TableView> weakTableView = weakTable(table);
    // Packs through the screen and then reloads the item's rows after the delay. Entry and index
    // path are those of the last configuration.
    cell->checkmarkTappedBlock = [weak, weakTableView, entry, indexPath] {
        if (auto self = weak.lock()) {
            auto tableView = weakTableView.lock();
            if (!tableView) tableView = self->tableView();
            if (tableView) self->packEntryFromCell(entry, *tableView, indexPath, false);
        }
        reloadRowsOfItemLater(weak, entry, kPackReloadDelay);
    };
}

void KITPackViewControllerCellConfiguratorForEntry::configureInlineRename(
    const std::shared_ptr<KITEntryTableViewCell>& cell, const EntryPtr& entry) {
    KIT_ASSERT_MAIN_THREAD();
    auto screen = packViewController.lock();
    if (!screen) return;
    // Closes a rename field that was open when the cell was last used, before the mode is looked
    // at, so it can't carry over to another item.
    cell->hideEntryNameTextField();
    // Renaming in place exists only in the inventory list and only while nothing is selected. In
    // all other cases the old block is dropped so that it can't rename the item shown before.
    if (screen->state().displayMode() != KITDisplayMode::inventoryList || !screen->state().multiSelectItems().empty()) {
        cell->entryNameChangedBlock = nullptr;
        return;
    }
    std::weak_ptr<KITPackViewController> weak = screen;
    std::weak_ptr<KITEntryTableViewCell> weakCell = cell;
    cell->entryNameChangedBlock = [weak, weakCell, entry](const std::string& name) {
        APPLOG_DEBUG("item name changed to {}", name);
        auto self = weak.lock();
        if (!self || !alive(entry)) return;
        // If the rename is refused, the method stops here: the text field stays open and the cell
        // isn't refreshed. On success the field is closed first and the entry is then set again on
        // the cell.
        if (!KITUtils::renameEntry(name, entry, self)) return;
        if (auto row = weakCell.lock()) {
            row->hideEntryNameTextField();
            row->setEntry(entry);
        }
    };
}

// Asks once whether packing should count up or down. It does nothing in the inventory, when the
// mode is no longer 0, or when the hint has been shown before. These cheap tests come first
// because each configured row calls this method.
void KITPackViewControllerCellConfiguratorForEntry::showCountModeHintIfNeeded() {
    KIT_ASSERT_MAIN_THREAD();
    auto screen = packViewController.lock();
    if (!screen || screen->state().displayMode() == KITDisplayMode::inventoryList) return;
    if (SettingsManager::shared().packItemCountMode() != 0) return;
    auto& defaults = plat::rt::UserDefaults::standard();
    if (defaults.boolForKey(kPackCountModeHintShownKey)) return;
    // Only a screen that can show it now marks the hint as shown; otherwise a later row tries again.
    if (screen->presentedViewController() || !screen->isViewLoaded() || !screen->view()->window()) return;
    // Nor does a screen on its way out: its question would stay over the screen that comes back.
    if (screen->appearState() == plat::ui::AppearState::disappearing || screen->isMovingFromParent()) return;
    // A field with the keyboard keeps it (a search typed as the first rows come): the hint comes once
    // the typing is done.
    std::weak_ptr<KITPackViewController> later = screen;
    // While a field is being edited the call returns true and the block runs later. It captures
    // just the weak screen and fetches the configurator from it, not through this. It drops the
    // finished wait and starts again from the top, since the mode or the screen's state may have
    // changed meanwhile.
    const bool waits = waitsForKeyboard(screen, countModeHintWait_, [later] {
        auto self = later.lock();
        if (!self) return;
        auto configurator = self->cellConfiguratorForEntry();
        configurator->countModeHintWait_.reset();
        configurator->showCountModeHintIfNeeded();
    });
    if (waits) return;
    auto alert = KITAlertController::alertControllerWithTitle(
        localizedString("TXT_HINT"), localizedString("TXT_PACKITEMCOUNTMODE_CHOOSE_HINT"), plat::ui::AlertStyle::alert);
    std::weak_ptr<KITPackViewController> weak = screen;
    // The item text and the circle both depend on the count mode, so the whole table is rebuilt
    // after the change.
    alert->addAction(plat::ui::AlertAction::create(localizedString("TXT_PACKITEMCOUNTMODE_CHOOSE_HINT_COUNTUP"),
                                                   plat::ui::AlertActionStyle::defaultStyle,
                                                   [weak](plat::ui::AlertAction&) {
                                                       SettingsManager::shared().setPackItemCountMode(1);
                                                       if (auto self = weak.lock()) self->reloadTableData();
                                                   }));
    // Counting down is mode 0, which is already set, so this answer has nothing to store. Only the
    // saved flag keeps the question from coming back.
    alert->addAction(plat::ui::AlertAction::create(localizedString("TXT_PACKITEMCOUNTMODE_CHOOSE_HINT_COUNTDOWN"),
                                                   plat::ui::AlertActionStyle::cancel, [](plat::ui::AlertAction&) {}));
    screen->present(alert, true);
    // Presenting can fail, so the flag is written only if this alert is really the one on screen.
    // It is stored before the person answers, which means the hint counts as shown even if no
    // choice is made.
    if (screen->presentedViewController() != alert) return;
    defaults.setBool(true, kPackCountModeHintShownKey);
    defaults.synchronize();
}

// --- KITPackViewControllerCellConfiguratorForPlanEntry ---

void KITPackViewControllerCellConfiguratorForPlanEntry::configureCell(
    plat::ui::TableView& table, const std::shared_ptr<KITPlanEntryTableViewCell>& cell, const IndexPath& indexPath,
    const KITDictionary& row) {
    // Fills a row of plan mode. The text has to come before the amount, because configureAmount
    // builds the accessibility label from the name already in the item label.
    KIT_ASSERT_MAIN_THREAD();
    const EntryPtr* found = row.get<EntryPtr>(ZRBaseTableViewKeyEntry);
    if (!cell || !found || !*found) return;
    const EntryPtr entry = *found;
    configureItemText(*cell, entry, row);
    configureImageButton(cell, entry, table, indexPath);
    configureWeightLabel(*cell, entry);
    configureAmount(cell, entry, indexPath);
    configureSwipeButtons(cell, entry, indexPath);
    configureTapMode(cell, entry, table, indexPath);
    cell->setNeedsUpdateConstraints();
    cell->updateConstraintsIfNeeded();
}

void KITPackViewControllerCellConfiguratorForPlanEntry::configureItemText(KITPlanEntryTableViewCell& cell,
                                                                          const EntryPtr& entry,
                                                                          const KITDictionary& row) {
    // Simpler than the pack rows: no amount prefix and no caption of other lists, as the amount
    // stands in the circle. The notes are passed on even if absent, which clears those of a reused
    // cell.
    KIT_ASSERT_MAIN_THREAD();
    cell.entryLabel()->setText(entryNameWithAppendedText(entry, row));
    cell.notesLabel()->setText(entry->notes());
}

void KITPackViewControllerCellConfiguratorForPlanEntry::configureImageButton(
    const std::shared_ptr<KITPlanEntryTableViewCell>& cell, const EntryPtr& entry, plat::ui::TableView& table,
    const IndexPath& indexPath) {
    KIT_ASSERT_MAIN_THREAD();
    auto screen = packViewController.lock();
    auto image = KITPackViewController::entryImage(entry);
    // This row keeps its blocks across reuse: an earlier item's photo must not open here.
    if (!image) cell->imageButtonTappedBlock = nullptr;
    if (!image || !screen) return;
    cell->imageButton()->setImage(image, plat::ui::control_state::normal);
    std::weak_ptr<KITPackViewController> weak = screen;
    std::weak_ptr<plat::ui::TableView> weakTableView = weakTable(table);
    // As in the pack rows, the item is checked at the time of the tap, since it may have been
    // deleted after the row was built.
    cell->imageButtonTappedBlock = [weak, weakTableView, entry, indexPath] {
        auto self = weak.lock();
        auto tableView = weakTableView.lock();
        if (self && tableView && alive(entry)) self->showEntryImagePicker(entry, *tableView, indexPath);
    };
}

void KITPackViewControllerCellConfiguratorForPlanEntry::configureWeightLabel(KITPlanEntryTableViewCell& cell,
                                                                             const EntryPtr& entry) {
    KIT_ASSERT_MAIN_THREAD();
    auto screen = packViewController.lock();
    if (!screen) return;
    // Stays 0 for an item that isn't planned, so its row shows the weight of one piece. A 250 gram
    // item planned 4 times gets the prefix "4×" before the same weight.
    std::int64_t amount = 0;
    const HolidayListPtr list = screen->packList();
    if (list && list->selectedEntriesContains(entry))
        if (auto row = KITSharedUtils::amountRowOf(entry, list)) amount = row->amount().value_or(0);
    const std::string text = weightText(entry, amount);
    cell.weightLabel()->setText(text.empty() ? std::nullopt : std::optional<std::string>(text));
}

void KITPackViewControllerCellConfiguratorForPlanEntry::configureAmount(
    const std::shared_ptr<KITPlanEntryTableViewCell>& cell, const EntryPtr& entry, const IndexPath& indexPath) {
    // Shows the planned amount and installs the blocks for editing it. The circle is only full or
    // empty here: a planned item fills it whatever the amount, and an unplanned one leaves it
    // empty with no number.
    KIT_ASSERT_MAIN_THREAD();
    auto screen = packViewController.lock();
    if (!screen) return;
    const HolidayListPtr list = screen->packList();
    const bool planned = list && list->selectedEntriesContains(entry);
    auto circle = cell->checkmarkView();
    auto label = cell->entryLabel();
    // Kept by the change block below as the value to compare with. 0 stands for "not planned" and
    // can't be confused with a planned item, whose amount is raised to at least 1.
    std::int64_t oldAmount = 0;
    if (planned) {
        // A planned item has at least one piece: the table's build repaired a row that said less.
        std::int64_t amount = 1;
        if (auto row = KITSharedUtils::amountRowOf(entry, list))
            amount = std::max<std::int64_t>(row->amount().value_or(0), 1);
        circle->setProgress(1.0, false);
        circle->valueLabel()->setText(std::to_string(amount));
        cell->amountEditTextField()->setText(std::to_string(amount));
        label->setAccessibilityLabel(label->text() + " - " + std::to_string(amount) + " " +
                                     localizedString("TXT_PLANNED"));
        oldAmount = amount;
    } else {
        circle->setProgress(0, false);
        circle->valueLabel()->setText(std::string());
        cell->amountEditTextField()->setText("");
        label->setAccessibilityLabel(label->text() + " - " + localizedString("TXT_NOT_PLANNED"));
    }

    std::weak_ptr<KITPackViewController> weak = screen;
    std::weak_ptr<KITPlanEntryTableViewCell> weakCell = cell;
    // The index path dates from configuration and the table may have shrunk since. The section is
    // checked before its rows are counted, and the row before scrolling, because a path outside
    // the table must not reach either call.
    cell->longPressBlock = [weak, indexPath] {
        auto self = weak.lock();
        if (!self) return;
        auto table = self->tableView();
        if (!table || indexPath.section >= table->numberOfSections()) return;
        if (indexPath.row < table->numberOfRows(indexPath.section))
            table->scrollToRow(indexPath, plat::ui::TableScrollPosition::middle, false);
    };
    // Turns the typed value into a plan change. With an old amount of 2, typing 5 plans 5 pieces,
    // typing 0 or emptying the field takes the item out of the list, and typing 2 changes nothing.
    cell->amountChangedBlock = [weak, weakCell, entry, list, oldAmount](std::int64_t typed) {
        APPLOG_DEBUG("new amount: {}", typed);
        // Text that is no plain count keeps the amount, and the person is told why; an emptied field
        // means none.
        if (typed == kAmountNotANumber) {
            // Puts the former amount back in the field, or leaves it empty if the item wasn't
            // planned, so that the row again agrees with the list.
            if (auto row = weakCell.lock())
                row->amountEditTextField()->setText(oldAmount > 0 ? std::to_string(oldAmount) : std::string());
            if (auto self = weak.lock())
                showAlert(localizedString("TXT_INFO"), localizedString("TXT_AMOUNT_NOT_A_NUMBER"), self);
            return;
        }
        std::int64_t number = typed;
        if (typed == kAmountNotFound) {
            // An empty field on an unplanned item is its normal state, so there is nothing to
            // remove and nothing to save.
            if (oldAmount == 0) return;
            number = 0;
        }
        // Leaving the field without a change ends here, with no save, no broadcast and no reload.
        if (number == oldAmount) return;
        // Item and list are held since configuration, and either may have been deleted while the
        // field was open.
        if (!alive(entry) || !alive(list)) return;
        auto self = weak.lock();
        auto row = weakCell.lock();
        if (number > 0) {
            // Without the screen the typed amount is dropped.
            if (self) planEntryWithAmount(entry, list, number, ListChangeFollowUp::broadcastThenSave);
            if (row) {
                // The visible row is updated at once by hand, because the reload that would do so
                // comes only after the delay.
                setProgressAnimatedFromZero(*row->checkmarkView());
                row->checkmarkView()->valueLabel()->setText(std::to_string(number));
                row->amountEditTextField()->setText(std::to_string(number));
            }
        } else {
            // Without the screen the change stays in the context, untold.
            takeEntryOutOfList(entry, list, self ? ListChangeFollowUp::broadcastThenSave : ListChangeFollowUp::nothing);
            if (row) {
                row->checkmarkView()->setProgress(0, true);
                row->checkmarkView()->valueLabel()->setText(std::string());
                row->amountEditTextField()->setText("");
            }
        }
        // Besides refreshing the table, the reload configures the row again, which gives the block
        // a new old amount to compare with.
        reloadLater(weak, kPackReloadDelay);
    };
}

void KITPackViewControllerCellConfiguratorForPlanEntry::configureSwipeButtons(
    const std::shared_ptr<KITPlanEntryTableViewCell>& cell, const EntryPtr& entry, const IndexPath& indexPath) {
    KIT_ASSERT_MAIN_THREAD();
    auto screen = packViewController.lock();
    if (!screen) return;
    // Cleared before the actions are added, so a reused cell doesn't offer those of another item
    // next to its own.
    cell->setAccessibilityCustomActions({});
    std::weak_ptr<KITPackViewController> weak = screen;
    cell->setRightButtons({editButton(weak, entry, indexPath)});
    if (accessibilityHelper)
        accessibilityHelper->addCustomAction(cell, localizedString("TXT_EDIT_ITEM"), [weak, entry, indexPath] {
            if (auto self = weak.lock())
                if (alive(entry)) self->showEntryEditor(entry, indexPath);
        });
    expandFirstButton(cell->rightExpansion(), cell->rightSwipeSettings());

    cell->setLeftButtons({});
    const HolidayListPtr list = screen->packList();
    // An item that isn't planned has nothing to take back, so its left side stays empty.
    if (!list || !list->selectedEntriesContains(entry)) return;
    std::weak_ptr<KITPlanEntryTableViewCell> weakCell = cell;
    // Shared by the swipe button and the accessibility action. It removes the item through the
    // same call as an emptied amount field, then animates the circle to empty; the number inside
    // it is cleared by the delayed reload.
    auto unplan = [weak, weakCell, entry, list] {
        if (!alive(entry) || !alive(list)) return;
        takeEntryOutOfList(entry, list, ListChangeFollowUp::broadcastThenSave);
        if (auto row = weakCell.lock()) row->checkmarkView()->setProgress(0, true);
        reloadLater(weak, kPackReloadDelay);
    };
    auto button = plat::ui::SwipeButton::withTitle(localizedString("TXT_BACK_TO_0"), swipeColor("packOrangeColor"),
                                                   [unplan](plat::ui::TableViewCell&) {
                                                       unplan();
                                                       return true;
                                                   });
    // The title may wrap onto a second line because the button's width is fixed on the next line
    // and doesn't grow with a longer translation.
    button->titleLabel()->setNumberOfLines(2);
    button->setButtonWidth(90);
    cell->setLeftButtons({button});
    if (accessibilityHelper) accessibilityHelper->addCustomAction(cell, localizedString("TXT_UNPLAN_ITEM"), unplan);
    expandFirstButton(cell->leftExpansion(), cell->leftSwipeSettings());
}

void KITPackViewControllerCellConfiguratorForPlanEntry::configureTapMode(
    const std::shared_ptr<KITPlanEntryTableViewCell>& cell, const EntryPtr& entry, plat::ui::TableView& table,
    const IndexPath& indexPath) {
    KIT_ASSERT_MAIN_THREAD();
    auto screen = packViewController.lock();
    if (!screen) return;
    // Here the setting alone decides, without the test for the inventory list that the pack rows
    // make. The block is cleared too, as a reused cell could still hold one.
    if (SettingsManager::shared().packCellTapMode() == 1) {
        cell->setTapEnabled(false);
        cell->checkmarkTappedBlock = nullptr;
        return;
    }
    cell->setSelectionStyle(plat::ui::CellSelectionStyle::none);
    cell->setTapEnabled(true);
    std::weak_ptr<KITPackViewController> weak = screen;
    std::weak_ptr<plat::ui::TableView> weakTableView = weakTable(table);
    // Each tap plans the item or raises its amount, then tells the rest of the app about the list,
    // then reloads the table. The table falls back to the screen's current one if the original is
    // gone.
    cell->checkmarkTappedBlock = [weak, weakTableView, entry, indexPath] {
        if (auto self = weak.lock()) {
            auto tableView = weakTableView.lock();
            if (!tableView) tableView = self->tableView();
            if (tableView) self->planEntryOrIncreaseAmount(entry, *tableView, indexPath);
        }
        // The list is fetched from the screen after the amount step, not captured at
        // configuration, so the broadcast concerns the list the screen shows now. It is skipped if
        // that list no longer exists.
        if (auto self = weak.lock())
            if (auto list = self->packList(); alive(list)) broadcastPacklistChange(list);
        reloadLater(weak, kPackReloadDelay);
    };
}
