// The pack screen's toolbar and its sheets: the filter button and the items beside it, the filter
// sheet with the filters each list remembers per mode, the search's start and end, the inventory
// list's sort sheet, and the fade between pack and plan mode.
#include <functional>
#include <string>
#include <utility>

#include "foundation/localization.h"
#include "foundation/settings_manager.h"
#include "foundation/ui/alerts.h"
#include "model/core_data_helper.h"
#include "pack/filter_button.h"
#include "pack/pack_view_controller.h"
#include "platform/runtime/log.h"
#include "platform/runtime/user_defaults.h"
#include "platform/text/text.h"
#include "platform/ui/alert_controller.h"
#include "platform/ui/font.h"
#include "platform/ui/image.h"
#include "platform/ui/label.h"
#include "platform/ui/presentation.h"
#include "platform/ui/table_view.h"

namespace {

using plat::ui::BarButtonItem;

// Looks the key up first and capitalizes the text it finds, so the capitals are applied to the
// translated words and not to the key.
std::string capitalizedLabel(const char* key) { return plat::text::capitalized(localizedString(key)); }

// A sheet's choice that is in force carries a blank and a check mark.
std::string marked(std::string title, bool on) {
    if (on) title += " \u2713";
    return title;
}

// The two modes that show a packing list. setFilterMode, restoreLastFilter and
// onRemoveFilterPressed test this before they ask for lastFilterKey, because that method answers
// with the plan key for anything that is not pack mode.
bool isListMode(KITDisplayMode mode) { return mode == KITDisplayMode::pack || mode == KITDisplayMode::plan; }

}  // namespace

// Adds the title insets to the size the base button reports, so the room they take up is part of
// the button. A base width of 100 with insets of 4 on the left and 6 on the right gives 110.
plat::ui::Size KITFilterButton::intrinsicContentSize() const {
    const plat::ui::Size size = Button::intrinsicContentSize();
    const plat::ui::EdgeInsets title = titleEdgeInsets();
    return {size.width + title.left + title.right, size.height + title.top + title.bottom};
}

// The hidden field takes the keyboard and lets it go without its accessory, so the search bar does
// not come back with it.
void KITPackViewController::takeSearchKeyboardDown() {
    // The flag stays up for the whole exchange, so code that runs during the two responder calls
    // can tell it from a real start of typing. It has to be lowered again on the way out.
    state_.removeKeyboardProcedureActive = true;
    auto field = fakeTextField();
    // This has to come before the field becomes first responder, or the keyboard would come up
    // with the accessory still attached.
    field->setInputAccessoryView(nullptr);
    field->becomeFirstResponder();
    field->resignFirstResponder();
    state_.removeKeyboardProcedureActive = false;
}

// --- Bar items ---

std::shared_ptr<KITFilterButton> KITPackViewController::filterButton() {
    // Built on first use and then kept. updateToolbar changes the title and frame of this same
    // object, which filterItem has wrapped in a bar item.
    if (filterButton_) return filterButton_;
    auto button = plat::ui::make<KITFilterButton>(plat::ui::ButtonType::system);
    button->setImage(plat::ui::Image::named("798-filter-toolbar"));
    button->setImageEdgeInsets({0, -8, 0, 0});
    button->setContentEdgeInsets({0, 8, 0, 0});
    button->titleLabel()->setFont(plat::ui::Font::systemFont(17));
    button->setContentHorizontalAlignment(plat::ui::ContentHorizontalAlignment::leading);
    button->setAccessibilityHint(localizedString("TXT_TAP_TO_CHANGE_FILTER"));
    button->setAccessibilityIdentifier("toolbar_filter");
    // The screen owns the button and the button owns its action, so the action may hold the screen
    // only weakly. A strong pointer here would close a cycle and the screen would never be
    // destroyed.
    std::weak_ptr<KITPackViewController> weak = me();
    button->addAction(
        [weak](plat::ui::Control&) {
            if (auto self = weak.lock()) self->onFilterButtonPressed();
        },
        plat::ui::control_event::touchUpInside);
    filterButton_ = button;
    return button;
}

// Wraps the one kept button, so a new title needs no new bar item. The item also serves as the
// anchor of the filter sheet's popover.
std::shared_ptr<BarButtonItem> KITPackViewController::filterItem() {
    if (!filterItem_) filterItem_ = BarButtonItem::withCustomView(filterButton());
    return filterItem_;
}

// One spacer is enough, because either arrangement that updateToolbar builds holds it exactly
// once.
std::shared_ptr<BarButtonItem> KITPackViewController::flexItem() {
    if (!flexItem_) flexItem_ = BarButtonItem::flexibleSpace();
    return flexItem_;
}

// The compact form of the add item, a plus sign. It and the titled addItemBarButtonItem both end
// in addButtonPressed; updateToolbar shows one or the other by the width of the screen.
std::shared_ptr<BarButtonItem> KITPackViewController::addBarButtonItem() {
    if (addBarButtonItem_) return addBarButtonItem_;
    std::weak_ptr<KITPackViewController> weak = me();
    addBarButtonItem_ = BarButtonItem::withSystemItem(plat::ui::BarButtonSystemItem::add, [weak](BarButtonItem&) {
        if (auto self = weak.lock()) self->addButtonPressed();
    });
    addBarButtonItem_->setAccessibilityHint(localizedString("TXT_CREATE_NEW_ITEM"));
    addBarButtonItem_->setAccessibilityIdentifier("toolbar_add");
    return addBarButtonItem_;
}

// The form for regular width, where there is room for a title. A change to what adding does
// belongs in addButtonPressed, so that both forms follow it.
std::shared_ptr<BarButtonItem> KITPackViewController::addItemBarButtonItem() {
    if (addItemBarButtonItem_) return addItemBarButtonItem_;
    std::weak_ptr<KITPackViewController> weak = me();
    addItemBarButtonItem_ = BarButtonItem::withTitle(localizedString("TXT_NEW_ITEM"),
                                                     plat::ui::BarButtonItemStyle::plain, [weak](BarButtonItem&) {
                                                         if (auto self = weak.lock()) self->addButtonPressed();
                                                     });
    addItemBarButtonItem_->setAccessibilityIdentifier("toolbar_new_item");
    return addItemBarButtonItem_;
}

// Takes the place of the add item in pack mode; the other modes do not show it.
std::shared_ptr<BarButtonItem> KITPackViewController::actionBarButtonItem() {
    if (actionBarButtonItem_) return actionBarButtonItem_;
    std::weak_ptr<KITPackViewController> weak = me();
    actionBarButtonItem_ = BarButtonItem::withSystemItem(plat::ui::BarButtonSystemItem::action, [weak](BarButtonItem&) {
        if (auto self = weak.lock()) self->actionButtonPressed();
    });
    actionBarButtonItem_->setAccessibilityIdentifier("toolbar_share");
    return actionBarButtonItem_;
}

namespace {

// A plain item of the selection's actions, calling `action` on the screen while it lives.
std::shared_ptr<BarButtonItem> selectionItem(const std::weak_ptr<KITPackViewController>& weak, const char* key,
                                             const char* identifier, void (KITPackViewController::*action)()) {
    // The handler keeps its own copies of the weak pointer and the member pointer, since it runs
    // long after this call has returned. The key and the identifier are needed only while the item
    // is made.
    auto item = BarButtonItem::withTitle(localizedString(key), plat::ui::BarButtonItemStyle::plain,
                                         [weak, action](BarButtonItem&) {
                                             if (auto self = weak.lock()) ((*self).*action)();
                                         });
    item->setAccessibilityIdentifier(identifier);
    return item;
}

}  // namespace

// The shared pointer from me() turns into a weak one as it is passed, so the kept item does not
// keep the screen alive. The move and more items below work the same way.
std::shared_ptr<BarButtonItem> KITPackViewController::deleteMultiselectItem() {
    if (!deleteMultiselectItem_)
        deleteMultiselectItem_ = selectionItem(me(), "TXT_DELETE", "toolbar_delete_selection",
                                               &KITPackViewController::deleteMultiSelectItems);
    return deleteMultiselectItem_;
}

// Shown in regular width only; compact width offers moreMultiselectItem instead.
std::shared_ptr<BarButtonItem> KITPackViewController::moveMultiselectItem() {
    if (!moveMultiselectItem_)
        moveMultiselectItem_ =
            selectionItem(me(), "TXT_MOVE", "toolbar_move_selection", &KITPackViewController::moveMultiSelectItems);
    return moveMultiselectItem_;
}

// Stands in compact width for the move and copy items, which regular width shows side by side.
std::shared_ptr<BarButtonItem> KITPackViewController::moreMultiselectItem() {
    if (!moreMultiselectItem_)
        moreMultiselectItem_ =
            selectionItem(me(), "TXT_MORE", "toolbar_more_selection", &KITPackViewController::moreMultiSelectItems);
    return moreMultiselectItem_;
}

// --- The toolbar ---

void KITPackViewController::updateToolbar() {
    // The width class decides two things below: how long the filter's title may be, and which add
    // or selection items are used.
    const bool regular = traitCollection().horizontalSizeClass == plat::ui::SizeClass::regular;
    // Builds the title of a filter in force. If the texts were "filter" and "packed", regular
    // width shows "Filter: Packed" and compact width just "packed", or "Packed" when the second
    // argument is true.
    auto filtered = [&](const char* key, bool capitalizeInCompact) {
        if (regular) return capitalizedLabel("TXT_FILTER") + ": " + capitalizedLabel(key);
        return capitalizeInCompact ? capitalizedLabel(key) : localizedString(key);
    };
    std::string title;
    switch (state_.filterMode()) {
        // Without a filter the text stands alone at either width, with no prefix.
        case KITFilterMode::all: title = localizedString("TXT_NO_FILTER"); break;
        case KITFilterMode::selected: title = filtered("TXT_PLANNED", false); break;
        case KITFilterMode::notSelected: title = filtered("TXT_NOT_PLANNED", false); break;
        case KITFilterMode::packed: title = filtered("TXT_PACKED", false); break;
        case KITFilterMode::unPacked: title = filtered("TXT_NOT_PACKED_FILTER", false); break;
        case KITFilterMode::noWeight: title = filtered("TXT_NO_WEIGHT", true); break;
        case KITFilterMode::search:
            title = capitalizedLabel("TXT_SEARCH");
            // The search text is optional and may be empty while nothing is typed yet, so both are
            // checked before it is appended. Searching for "sock" adds ": sock" to the word for
            // search.
            if (state_.searchString() && !state_.searchString()->empty()) title += ": " + *state_.searchString();
            break;
    }
    auto button = filterButton();
    button->setTitle(title);
    // The fitted size depends on the title, so this must follow setTitle. It also starts the frame
    // afresh each time: a fitted width of 90 becomes 128 below on every update, where widening the
    // previous frame would make the button grow with each call.
    button->sizeToFit();
    plat::ui::Rect frame = button->frame();
    frame.size.width += 38;
    button->setFrame(frame);

    // The usual arrangement is collected first; a selection in the inventory list replaces it
    // further down.
    plat::ui::BarButtonItems items;
    // With the list header alone and no filter there is nothing to filter.
    if (tableSections.size() > 1 || state_.filterMode() != KITFilterMode::all) items.push_back(filterItem());
    items.push_back(flexItem());
    // Pack mode offers sharing on the right, while plan mode and the inventory list offer adding
    // an item.
    if (state_.displayMode() == KITDisplayMode::pack)
        items.push_back(actionBarButtonItem());
    else
        items.push_back(regular ? addItemBarButtonItem() : addBarButtonItem());
    // Both conditions are needed: marked items change the toolbar only while the inventory list is
    // the mode on show.
    if (state_.displayMode() == KITDisplayMode::inventoryList && !state_.multiSelectItems().empty()) {
        // The cancel and copy items are made anew each time.
        std::weak_ptr<KITPackViewController> weak = me();
        auto cancel = BarButtonItem::withTitle(localizedString("TXT_CANCEL"), plat::ui::BarButtonItemStyle::plain,
                                               [weak](BarButtonItem&) {
                                                   if (auto self = weak.lock()) self->onDeselectMultiSelectionItems();
                                               });
        cancel->setAccessibilityIdentifier("toolbar_cancel_selection");
        // The assignment throws away everything collected above, so the filter and add items are
        // gone for as long as something is marked.
        items = {cancel, flexItem(), deleteMultiselectItem()};
        // Regular width has room for move and copy as items of their own. Compact width puts the
        // single more item in their place.
        if (regular) {
            auto copy = BarButtonItem::withTitle(localizedString("TXT_COPY"), plat::ui::BarButtonItemStyle::plain,
                                                 [weak](BarButtonItem&) {
                                                     if (auto self = weak.lock()) self->copyMultiSelectItems();
                                                 });
            copy->setAccessibilityIdentifier("toolbar_copy_selection");
            items.push_back(moveMultiselectItem());
            items.push_back(copy);
        } else {
            items.push_back(moreMultiselectItem());
        }
    }
    // Not animated, because reloadTableData comes through here on each rebuild of the table.
    setToolbarItems(std::move(items), false);
}

// The titles and the choice of items depend on the width class, which can change while the table's
// content stays the same, so the toolbar is rebuilt here on its own.
void KITPackViewController::traitCollectionDidChange(const plat::ui::TraitCollection& previous) {
    KITBaseTableViewController::traitCollectionDidChange(previous);
    updateToolbar();
}

void KITPackViewController::onDeselectMultiSelectionItems() {
    // The selection must be empty before the reload, which reads it for the rows and again in
    // updateToolbar to bring the usual items back. The title with the count is not part of a
    // reload, hence the separate call at the end.
    state_.clearSelection();
    reloadTableData();
    updateNavigationItem();
}

// --- Filters ---

std::string KITPackViewController::lastFilterKey(KITDisplayMode mode) const {
    // Each list has one key per mode: a list with the uuid "A1" uses KITLastFilter_pack_A1 and
    // KITLastFilter_plan_A1. Any mode but pack gets the plan prefix, so callers must rule out the
    // inventory list first.
    const std::string prefix = mode == KITDisplayMode::pack ? "KITLastFilter_pack_" : "KITLastFilter_plan_";
    // With no list or no uuid the key is just the prefix.
    return prefix + (packList_ ? packList_->uuid().value_or("") : "");
}

void KITPackViewController::onFilterButtonPressed() {
    // The field is held weakly and may already be gone. If it is still there, it gives up the
    // keyboard before the sheet comes up.
    if (auto field = state_.packlistNameTextField.lock()) field->resignFirstResponder();
    auto sheet = KITAlertController::alertControllerWithTitle(localizedString("TXT_SET_FILTER"), std::nullopt,
                                                              plat::ui::AlertStyle::actionSheet);
    std::weak_ptr<KITPackViewController> weak = me();
    // Adds one choice to the sheet. The effect receives the screen as an argument instead of
    // capturing it, so a choice cannot keep the screen alive, and it does not run once the screen
    // is gone.
    auto add = [&](std::string title, std::function<void(KITPackViewController&)> effect) {
        sheet->addAction(plat::ui::AlertAction::create(std::move(title), plat::ui::AlertActionStyle::defaultStyle,
                                                       [weak, effect](plat::ui::AlertAction&) {
                                                           if (auto self = weak.lock()) effect(*self);
                                                       }));
    };
    // Adds one filter choice, with its mark settled as the sheet is built. On a tap the mode is
    // set first, because the reload reads it from the state, and the scroll comes last, because it
    // needs the rebuilt rows.
    auto apply = [&](std::string title, KITFilterMode mode) {
        add(marked(std::move(title), state_.filterMode() == mode), [mode](KITPackViewController& self) {
            self.setFilterMode(mode);
            self.searchBar()->setText("");
            self.reloadTableData();
            self.scrollToExpandedGroup();
        });
    };
    apply(localizedString("TXT_NO_FILTER"), KITFilterMode::all);
    // Packed and not packed are offered in pack mode, planned and not planned in plan mode. The
    // inventory list gets neither pair, only the choices common to all modes.
    if (state_.displayMode() == KITDisplayMode::pack) {
        apply(capitalizedLabel("TXT_PACKED"), KITFilterMode::packed);
        apply(localizedString("TXT_NOT_PACKED_FILTER"), KITFilterMode::unPacked);
    } else if (state_.displayMode() == KITDisplayMode::plan) {
        apply(capitalizedLabel("TXT_PLANNED"), KITFilterMode::selected);
        apply(capitalizedLabel("TXT_NOT_PLANNED"), KITFilterMode::notSelected);
    }
    apply(localizedString("TXT_NO_WEIGHT"), KITFilterMode::noWeight);
    if (state_.displayMode() == KITDisplayMode::inventoryList) {
        // A switch of what the rows show, not a filter: never marked, the filter stays.
        const bool shown = SettingsManager::shared().inventoryPacklistInfoMode() == 1;
        // The value read when the sheet was built decides both the title and the effect, so a tap
        // does what its title said: with mode 1 the title offers to hide the infos and the tap
        // stores 0.
        add(localizedString(shown ? "TXT_HIDE_PACKLIST_INFOS" : "TXT_SHOW_PACKLIST_INFOS"),
            [shown](KITPackViewController& self) {
                SettingsManager::shared().setInventoryPacklistInfoMode(shown ? 0 : 1);
                self.reloadTableData();
            });
    }
    // Search does not go through apply, since it also has to bring up the keyboard; startSearch
    // sets the mode itself.
    add(marked(localizedString("TXT_SEARCH"), state_.filterMode() == KITFilterMode::search),
        [](KITPackViewController& self) { self.startSearch(); });
    sheet->addAction(
        plat::ui::AlertAction::create(localizedString("TXT_CANCEL"), plat::ui::AlertActionStyle::cancel, nullptr));
    // In regular width (a pad) the sheet is a popover at the bar item.
    if (auto popover = sheet->popoverPresentationController()) popover->setBarButtonItem(filterItem());
    present(sheet, true);
}

void KITPackViewController::setFilterMode(KITFilterMode mode) {
    state_.setFilter(mode);
    // A search is never remembered, so the filter stored before it is still there for
    // restoreLastFilter when the search ends. The inventory list remembers nothing, as the key
    // belongs to a list.
    if (isListMode(state_.displayMode()) && packList_ && mode != KITFilterMode::search) {
        auto& defaults = plat::rt::UserDefaults::standard();
        // The enumerator's number is what lands in the defaults, so giving the filter modes other
        // numbers would change the meaning of values already stored.
        defaults.setInteger(static_cast<int>(mode), lastFilterKey(state_.displayMode()));
        defaults.synchronize();
    }
}

void KITPackViewController::restoreLastFilter() {
    if (!isListMode(state_.displayMode()) || !packList_) return;
    const auto stored = plat::rt::UserDefaults::standard().objectForKey(lastFilterKey(state_.displayMode()));
    // Nothing stored means that the filter now in force stays, not that it is reset to all.
    if (!stored) return;
    const auto* number = std::get_if<std::int64_t>(&stored->value);
    // A stored value that is not an integer is handed on as no number. If no mode comes back, the
    // filter is again left as it is.
    const std::optional<KITFilterMode> mode =
        PackScreenState::choosableFilter(number ? std::optional<std::int64_t>(*number) : std::nullopt);
    if (!mode) return;
    // Pack mode writes the filter back under its key; plan mode only takes it.
    if (state_.displayMode() == KITDisplayMode::pack)
        setFilterMode(*mode);
    else
        state_.setFilter(*mode);
}

void KITPackViewController::onRemoveFilterPressed() {
    // Ending the search comes first because it calls restoreLastFilter, which can bring a
    // remembered filter back. With packed remembered, the search gives way to packed, and
    // removeFilter and the removal of the key then clear that too. In the other order packed would
    // be in force again.
    if (state_.filterMode() == KITFilterMode::search) searchBarCancelButtonClicked(*searchBar());
    state_.removeFilter();
    if (isListMode(state_.displayMode()) && packList_) {
        auto& defaults = plat::rt::UserDefaults::standard();
        // The key is deleted rather than set to the value for all, so restoreLastFilter finds
        // nothing the next time.
        defaults.removeObjectForKey(lastFilterKey(state_.displayMode()));
        defaults.synchronize();
    }
    searchBar()->setText("");
    reloadTableData();
}

// --- Search ---

void KITPackViewController::startSearch() {
    // Changes the state directly and not through setFilterMode, which would make no difference to
    // the defaults. It must precede the reload, which builds the rows from the state.
    state_.startSearch();
    searchBar()->setText("");
    reloadTableData();
    scrollToExpandedGroup();
    // The keyboard comes with the search bar above it, which then takes the typing.
    fakeTextField()->becomeFirstResponder();
}

void KITPackViewController::searchBarCancelButtonClicked(plat::ui::SearchBar& bar) {
    // The search has to end before restoreLastFilter, so that a remembered filter is the last to
    // be set and is not overwritten.
    state_.endSearch();
    bar.resignFirstResponder();
    takeSearchKeyboardDown();
    searchBar()->setText("");
    restoreLastFilter();
    // Comes last, so the table is built once, with the final filter, and not in between.
    reloadTableData();
}

// --- Sort sheet ---

void KITPackViewController::showSortActionSheet() {
    auto& settings = SettingsManager::shared();
    auto sheet = KITAlertController::alertControllerWithTitle(localizedString("TXT_SORT_INVENTORYLIST"), std::nullopt,
                                                              plat::ui::AlertStyle::actionSheet);
    std::weak_ptr<KITPackViewController> weak = me();
    // Custom (0) or alphabetical (1) order of one kind of group, which also becomes the grouping.
    auto sortBy = [weak](KITInventoryListGroupMode kind, int order) {
        // The screen may have gone while the sheet was open; then neither its state nor the
        // settings are touched.
        auto self = weak.lock();
        if (!self) return;
        auto& settings = SettingsManager::shared();
        self->state_.regroupInventory(kind);
        if (kind == KITInventoryListGroupMode::categories)
            settings.setCategorySortingMode(order);
        else
            settings.setStorageLocationSortingMode(order);
        // The order and the grouping must both be stored before the reload, because tableInput
        // reads the current settings afresh.
        settings.setInventoryListGroupMode(kind);
        self->reloadTableData();
        // A custom order is arranged by hand, so the table goes straight into editing with a done
        // button. This follows the reload, which may set the right button itself through
        // applyRightButton. A table that is already editing is left alone.
        if (order == 0 && self->isViewLoaded() && !self->tableView()->isEditing()) {
            self->navigationItem()->setRightBarButtonItem(self->doneButton());
            self->tableView()->setEditing(true, true);
        }
    };
    auto add = [&](const char* key, bool on, std::function<void()> effect) {
        sheet->addAction(plat::ui::AlertAction::create(marked(localizedString(key), on),
                                                       plat::ui::AlertActionStyle::defaultStyle,
                                                       [effect](plat::ui::AlertAction&) { effect(); }));
    };
    // Each kind of group keeps its own order, so two entries can be marked together whatever the
    // grouping is: 0 for categories and 1 for locations marks the custom category entry and the
    // alphabetical location entry.
    const int categories = settings.categorySortingMode();
    const int locations = settings.storageLocationSortingMode();
    add("TXT_CATEGORY_CUSTOM", categories == 0, [sortBy] { sortBy(KITInventoryListGroupMode::categories, 0); });
    add("TXT_CATEGORY_ALPHABETICALLY", categories == 1, [sortBy] { sortBy(KITInventoryListGroupMode::categories, 1); });
    add("TXT_STORAGELOCATION_CUSTOM", locations == 0,
        [sortBy] { sortBy(KITInventoryListGroupMode::storageLocations, 0); });
    add("TXT_STORAGELOCATION_ALPHABETICALLY", locations == 1,
        [sortBy] { sortBy(KITInventoryListGroupMode::storageLocations, 1); });
    add("TXT_ONLY_ITEMS", settings.inventoryListGroupMode() == KITInventoryListGroupMode::onlyItems, [weak] {
        auto self = weak.lock();
        if (!self) return;
        // Only the grouping changes here. The stored orders of categories and locations stay and
        // apply again when one of them is chosen.
        self->state_.regroupInventory(KITInventoryListGroupMode::onlyItems);
        SettingsManager::shared().setInventoryListGroupMode(KITInventoryListGroupMode::onlyItems);
        self->reloadTableData();
    });
    sheet->addAction(
        plat::ui::AlertAction::create(localizedString("TXT_CANCEL"), plat::ui::AlertActionStyle::cancel, nullptr));
    if (auto popover = sheet->popoverPresentationController()) popover->setBarButtonItem(sortInventoryListButton());
    present(sheet, true);
}

void KITPackViewController::exitTableEditMode() {
    // Makes the call harmless when nothing is being edited, which viewWillDisappear relies on: it
    // calls this each time the screen is left.
    if (!isViewLoaded() || !tableView()->isEditing()) return;
    // The sort button returns only for an unfiltered table that has sections; otherwise the done
    // button is removed and nothing takes its place.
    const bool nothingToSort = tableSections.empty() || state_.filterMode() != KITFilterMode::all;
    navigationItem()->setRightBarButtonItem(nothingToSort ? nullptr : sortInventoryListButton());
    tableView()->setEditing(false, true);
}

// --- The mode switch ---

void KITPackViewController::editButtonPressed() {
    // The inventory list has no mode button.
    if (!packList_) return;
    // Pack goes to plan, and anything else goes to pack.
    const KITDisplayMode target =
        state_.displayMode() == KITDisplayMode::pack ? KITDisplayMode::plan : KITDisplayMode::pack;
    if (auto field = state_.packlistNameTextField.lock()) field->resignFirstResponder();
    std::weak_ptr<KITPackViewController> weak = me();
    // The rows are exchanged only when the fade-out has ended, so the change itself is not seen.
    // The completion ignores its flag, so a fade that was cut short still leads to the switch,
    // which also makes the table visible again.
    plat::ui::View::animate(
        0.2, 0,
        [weak] {
            if (auto self = weak.lock(); self && self->isViewLoaded()) self->tableView()->setAlpha(0);
        },
        [weak, target](bool) {
            if (auto self = weak.lock()) self->switchDisplayMode(target);
        });
}

void KITPackViewController::switchDisplayMode(KITDisplayMode mode) {
    // The state's switch first: the save may tell the screen to reload.
    const bool searching = state_.switchMode(mode, SettingsManager::shared().packGroupExpansion());
    // Kept with the list, so restoreLastDisplayMode opens it in this mode the next time.
    if (packList_) packList_->setLastDisplayMode(static_cast<std::int64_t>(mode));
    KITCoreDataHelper::shared().saveDefaultContextToPersistentStoreAndWait();

    // Must follow the state's switch, since the key is made from the mode now in force.
    restoreLastFilter();
    // When the new mode has no remembered filter to put in its place, a search that is still in
    // force keeps its text and its keyboard.
    if (searching && state_.filterMode() != KITFilterMode::search) {
        // The new mode's remembered filter replaced the search and its text: its keyboard must not
        // stay.
        searchBar()->resignFirstResponder();
        takeSearchKeyboardDown();
        searchBar()->setText("");
    }

    // Any typing in a row ends before the rows are rebuilt.
    if (isViewLoaded()) tableView()->endEditing(true);
    reloadTableData();

    // With no group to scroll to, the state goes back to the list header. That changes what the
    // table shows after it was built, so it has to be built a second time before scrolling to the
    // top.
    if (!scrollToExpandedGroup()) {
        state_.fallBackToListHeader();
        reloadTableData();
        scrollToTop();
    }
    updateNavigationItem();

    std::weak_ptr<KITPackViewController> weak = me();
    // The counterpart of the fade-out in editButtonPressed. Every path through this method must
    // reach it, or the table would stay invisible at alpha 0.
    plat::ui::View::animate(0.2, 0, [weak] {
        if (auto self = weak.lock(); self && self->isViewLoaded()) self->tableView()->setAlpha(1);
    });
}
