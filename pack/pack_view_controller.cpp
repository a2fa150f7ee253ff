// The pack screen's state, modes and lifecycle: how it takes a list, what its navigation item shows,
// the one rebuild of its table, the notifications it follows while visible, and what it does when it
// is left.
#include "pack/pack_view_controller.h"

#include <utility>

#include "base_screens/base_navigation_controller.h"
#include "base_screens/leave_screen.h"
#include "foundation/extension_services.h"
#include "foundation/localization.h"
#include "foundation/settings_manager.h"
#include "foundation/ui/alerts.h"
#include "foundation/ui/color_scheme_manager.h"
#include "model/core_data_helper.h"
#include "model/shared_utils.h"
#include "pack/entry_cells.h"
#include "platform/runtime/log.h"
#include "platform/runtime/main_queue.h"
#include "platform/runtime/notification_center.h"
#include "platform/text/environment.h"
#include "platform/ui/application.h"
#include "platform/ui/bars.h"
#include "platform/ui/color_catalog.h"
#include "platform/ui/font.h"
#include "platform/ui/keyboard.h"
#include "platform/ui/label.h"
#include "platform/ui/layout.h"
#include "platform/ui/table_view.h"

namespace {

// Plan mode's and the inventory's bar tint: in dark mode the scheme's darker colour lowered by 0.1,
// otherwise the system background.
plat::ui::Color planTint() {
    auto& schemes = ColorSchemeManager::shared();
    // Only dark mode looks up the scheme's colour; any other mode returns here.
    if (schemes.colorMode() != KITColorMode::dark) return plat::ui::Color::systemBackground();
    auto named = plat::ui::colorNamed(
        ColorSchemeManager::colorAssetName(KITColorMode::dark, ColorSchemeManager::currentColorScheme(), "darker"));
    // The lookup can come back empty, in which case the bar falls back to the system's blue.
    return named ? named->darker(0.1) : plat::ui::Color::systemBlue();
}

}  // namespace

// If this line does not show up after the screen was left, something still holds it, such as a
// handler that captured it strongly.
KITPackViewController::~KITPackViewController() { APPLOG_DEBUG("dealloc KITPackViewController"); }

// The cast is unchecked and relies on selfController returning this very object. Handlers that are
// kept should store the result as a weak pointer, as those in this class do.
std::shared_ptr<KITPackViewController> KITPackViewController::me() {
    return std::static_pointer_cast<KITPackViewController>(selfController());
}

// --- Modes and the navigation item ---

void KITPackViewController::restoreLastDisplayMode() {
    if (packList_) {
        // Remembers whether the list counted as saved when it was opened. renameIfTakenOnLeaving
        // compares this with the value on leaving to notice a list that was discarded in the
        // meantime.
        savedWhenOpened_ = packList_->shouldBeSaved().value_or(false);
        // A list shows pack or plan mode: any other stored value (the inventory mode, a number of no
        // mode, none) opens plan mode, as the inventory mode would show a list without a way back.
        state_.takeList(true, packList_->lastDisplayMode());
    } else {
        // No list means that the screen shows the inventory.
        state_.takeList(false, std::nullopt);
    }
    // The order matters: the filter's key depends on the mode that takeList has just set, and the
    // table needs both.
    restoreLastFilter();
    reloadTableData();
    updateNavigationItem();
}

void KITPackViewController::updateNavigationItem() {
    auto item = navigationItem();
    std::weak_ptr<KITPackViewController> weak = me();
    // Makes the button that leads to the other mode, named after the mode it leads to: in pack
    // mode it reads as plan mode. It is made anew on each call, since title, label and identifier
    // all change with the mode.
    auto switchButton = [&](const char* title, const char* label, const char* identifier) {
        auto button = plat::ui::BarButtonItem::withTitle(localizedString(title), plat::ui::BarButtonItemStyle::plain,
                                                         [weak](plat::ui::BarButtonItem&) {
                                                             if (auto self = weak.lock()) self->editButtonPressed();
                                                         });
        button->setAccessibilityLabel(localizedString(label));
        button->setAccessibilityIdentifier(identifier);
        return button;
    };
    switch (state_.displayMode()) {
        case KITDisplayMode::pack:
            item->setTitle(localizedString("TXT_PACKMODE"));
            item->setRightBarButtonItem(switchButton("TXT_PLANMODE", "TXT_SWITCH_TO_PLANMODE", "switch_to_plan"));
            break;
        case KITDisplayMode::plan:
            item->setTitle(localizedString("TXT_PLANMODE"));
            item->setRightBarButtonItem(switchButton("TXT_PACKMODE", "TXT_SWITCH_TO_PACKMODE", "switch_to_pack"));
            break;
        case KITDisplayMode::inventoryList: {
            // Only the title is set for the inventory list; its right button comes from the
            // table's build through applyRightButton. No marked items gives the list's name, one
            // gives the singular text, and three give the plural text with the number 3.
            const std::size_t count = state_.multiSelectItems().size();
            if (count == 0)
                item->setTitle(localizedString("TXT_INVENTORY_LIST"));
            else if (count == 1)
                item->setTitle(localizedFormat("TXT_ONE_ITEM_SELECTED_FORMATTER", {count}));
            else
                item->setTitle(localizedFormat("TXT_ITEMS_SELECTED_FORMATTER", {count}));
            break;
        }
    }
}

// --- The table ---

PackTableInput KITPackViewController::tableInput() const {
    // Collects everything the table builders need in one value, so a build works from a single
    // snapshot of state and settings.
    PackTableInput in;
    in.displayMode = state_.displayMode();
    in.packList = packList_;
    in.filterMode = state_.filterMode();
    in.searchString = state_.searchString();
    in.hasMultiSelectItems = !state_.multiSelectItems().empty();
    in.allItemsDummy = state_.allItemsDummy();
    in.settings = PackTableSettings::current();
    in.regularWidth = traitCollection().horizontalSizeClass == plat::ui::SizeClass::regular;
    // The accessor is not const, hence the cast. The check for a loaded view must stand first, so
    // that merely asking for the input does not touch the table before the view exists.
    in.tableEditing = isViewLoaded() && const_cast<KITPackViewController*>(this)->tableView()->isEditing();
    // The clock gives seconds with a fraction, which are cut to the resolution of the store's date
    // type.
    in.now = plat::store::Date(std::chrono::duration_cast<plat::store::Date::duration>(
        std::chrono::duration<double>(plat::text::Environment::now())));
    return in;
}

// Combines the screen's own state with the user's setting at the moment of the call, so a changed
// setting takes effect without being copied into the state.
GroupExpansion KITPackViewController::groupExpansion() const {
    return state_.expansion(SettingsManager::shared().packGroupExpansion());
}

void KITPackViewController::syncMergeDidFinish() {
    // A list that the merge removed ends the work here; the rows must not be rebuilt from it.
    if (KITLeaveScreenIfGone(*this, packList_)) return;
    // Marked items another device deleted are no longer counted in the title or offered to an action.
    state_.dropDeletedFromSelection();
    reloadTableData();
    updateNavigationItem();
}

void KITPackViewController::reloadTableData() {
    // Everything here must be harmless before the view loads: the list's screen is filled before it
    // is shown.
    const PackTableInput in = tableInput();
    if (state_.displayMode() == KITDisplayMode::pack) {
        // When the builder returns nothing, the previous sections stay in place.
        if (auto sections = buildPackModeTable(in)) tableSections = std::move(*sections);
    } else {
        PlanOrInventoryTable table = buildPlanOrInventoryTable(in);
        tableSections = std::move(table.sections);
        // A table without a wish for the right button leaves the present one alone, which is
        // different from the value none, which removes it.
        if (table.rightButton) applyRightButton(*table.rightButton);
    }
    applyBarTint(state_.displayMode() == KITDisplayMode::pack);

    // Needs the new sections, so it can only follow the build. The toolbar is updated after it for
    // the same reason: it counts the sections to decide whether the filter button is shown.
    const PackNoResults noResults = state_.afterBuild(tableSections.size());
    showNoResults(noResults.label, noResults.button);
    updateToolbar();

    // The sections, the tint and the toolbar are up to date by now; only the table itself needs a
    // loaded view.
    if (!isViewLoaded()) return;
    if (auto field = state_.packlistNameTextField.lock()) {
        // The list's name keeps its keyboard while its row is made again.
        field->disableResignTextFieldResponder = true;
        tableView()->reloadData();
        // The flag covers the reload alone, so that the field can give up the keyboard as usual
        // afterwards.
        field->disableResignTextFieldResponder = false;
    } else {
        tableView()->reloadData();
    }
}

// Carries out the builder's wish. The sort and done items are the kept ones, and their handlers
// lead into and out of sorting by hand.
void KITPackViewController::applyRightButton(KITInventoryRightButton button) {
    auto item = navigationItem();
    switch (button) {
        case KITInventoryRightButton::none: item->setRightBarButtonItem(nullptr); break;
        case KITInventoryRightButton::sort: item->setRightBarButtonItem(sortInventoryListButton()); break;
        case KITInventoryRightButton::done: item->setRightBarButtonItem(doneButton()); break;
    }
}

void KITPackViewController::applyBarTint(bool packTint) {
    // A screen outside a navigation controller of this type has no bar to tint, so the call then
    // does nothing.
    auto navigation = std::dynamic_pointer_cast<BaseNavigationController>(navigationController());
    if (!navigation) return;
    navigation->setBarTintColor(packTint ? ColorSchemeManager::shared().darkerColor() : planTint());
    navigation->applyBarTintColor();
}

void KITPackViewController::showNoResults(bool label, bool button) {
    // Keeps a rebuild before loading from touching the label and the button. The arguments say
    // what to show, so they are negated below for setHidden.
    if (!isViewLoaded()) return;
    noResultsLabel()->setHidden(!label);
    removeFilterButton()->setHidden(!button);
}

std::shared_ptr<plat::ui::Button> KITPackViewController::removeFilterButton() {
    // Made once and kept, as viewDidLoad places it in the view and showNoResults later shows and
    // hides that same button.
    if (removeFilterButton_) return removeFilterButton_;
    auto button = plat::ui::make<plat::ui::Button>(plat::ui::ButtonType::system);
    button->setTitle(localizedString("TXT_REMOVE_FILTER"));
    button->titleLabel()->setFont(plat::ui::Font::preferredFont(plat::ui::TextStyle::headline));
    button->setBackgroundColor(plat::ui::Color::clear());
    // viewDidLoad positions the button with constraints, and those derived from an autoresizing
    // mask would conflict with them.
    button->setTranslatesAutoresizingMaskIntoConstraints(false);
    button->setHidden(true);
    std::weak_ptr<KITPackViewController> weak = me();
    button->addAction(
        [weak](plat::ui::Control&) {
            if (auto self = weak.lock()) self->onRemoveFilterPressed();
        },
        plat::ui::control_event::touchUpInside);
    removeFilterButton_ = button;
    return button;
}

// Kept after first use, since applyRightButton and exitTableEditMode put it back repeatedly and
// the sort sheet's popover is anchored to it.
std::shared_ptr<plat::ui::BarButtonItem> KITPackViewController::sortInventoryListButton() {
    if (!sortInventoryListButton_) {
        std::weak_ptr<KITPackViewController> weak = me();
        sortInventoryListButton_ = plat::ui::BarButtonItem::withTitle(
            localizedString("TXT_SORT"), plat::ui::BarButtonItemStyle::plain, [weak](plat::ui::BarButtonItem&) {
                if (auto self = weak.lock()) self->showSortActionSheet();
            });
        sortInventoryListButton_->setAccessibilityIdentifier("sort_inventory");
        sortInventoryListButton_->setAccessibilityLabel(localizedString("TXT_SORT_INVENTORYLIST"));
    }
    return sortInventoryListButton_;
}

// Ends the editing that sorting by hand begins. Like the sort button it is made once and holds the
// screen weakly.
std::shared_ptr<plat::ui::BarButtonItem> KITPackViewController::doneButton() {
    if (!doneButton_) {
        std::weak_ptr<KITPackViewController> weak = me();
        doneButton_ = plat::ui::BarButtonItem::withSystemItem(plat::ui::BarButtonSystemItem::done,
                                                              [weak](plat::ui::BarButtonItem&) {
                                                                  if (auto self = weak.lock())
                                                                      self->exitTableEditMode();
                                                              });
    }
    return doneButton_;
}

// --- Lifecycle ---

void KITPackViewController::viewDidLoad() {
    // The item rows are this folder's cells: registered before the first row asks for them.
    KITRegisterPackCellClasses();
    KITBaseTableViewController::viewDidLoad();
    auto item = navigationItem();
    item->setTitle("");
    // This is the back button that a screen pushed on top of this one shows, not the one on this
    // screen.
    item->setBackBarButtonItem(plat::ui::BarButtonItem::withTitle(localizedString("TXT_BACK")));
    // Table views ignore taps on rows while editing unless this is set.
    tableView()->setAllowsSelectionDuringEditing(true);

    // Shown first with the list header open and no group closed; the filter stays.
    state_.showFirstTime(SettingsManager::shared().inventoryListGroupMode());

    // Taken before the screen has shown a keyboard, so it holds the table's own insets.
    state_.defaultInsets = tableView()->contentInset();
    updateNavigationItem();

    // The search bar fills the strip above the keyboard that the hidden field brings up.
    auto strip = topView();
    auto bar = searchBar();
    // The bar must be inside the strip before the constraints are activated, because constraints
    // need views with a common ancestor.
    strip->addSubview(bar);
    plat::ui::LayoutConstraint::activate({
        bar->topAnchor().equalTo(strip->topAnchor()),
        bar->leadingAnchor().equalTo(strip->leadingAnchor()),
        bar->trailingAnchor().equalTo(strip->trailingAnchor()),
        bar->bottomAnchor().equalTo(strip->bottomAnchor()),
    });
    // A field can become first responder only when it is part of the view hierarchy, so the hidden
    // one is added too. startSearch and takeSearchKeyboardDown depend on it.
    view()->addSubview(fakeTextField());
    auto button = removeFilterButton();
    view()->addSubview(button);
    plat::ui::LayoutConstraint::activate({
        button->centerXAnchor().equalTo(view()->centerXAnchor()),
        button->topAnchor().equalTo(noResultsLabel()->bottomAnchor(), 5),
    });
    noResultsLabel()->setText(localizedString("TXT_NO_ITEMS_FOUND_IN_LIST"));
}

void KITPackViewController::viewWillAppear(bool animated) {
    KITBaseTableViewController::viewWillAppear(animated);
    auto& center = plat::rt::NotificationCenter::defaultCenter();
    std::weak_ptr<KITPackViewController> weak = me();
    // Turns a member function into a notification handler that does nothing once the screen is
    // gone. The returned handler copies the weak pointer and the member pointer, because it
    // outlives this method.
    auto on = [weak](void (KITPackViewController::*handler)(const plat::rt::Notification&)) {
        return [weak, handler](const plat::rt::Notification& n) {
            if (auto self = weak.lock()) ((*self).*handler)(n);
        };
    };
    // Starts from an empty list, so that appearing twice without disappearing in between does not
    // leave two sets of observers, with each notification handled twice.
    visibleObservers_.clear();
    visibleObservers_.push_back(
        center.addObserver(plat::ui::keyboard::kWillShowNotification, on(&KITPackViewController::keyboardWillShow)));
    visibleObservers_.push_back(
        center.addObserver(plat::ui::keyboard::kWillHideNotification, on(&KITPackViewController::keyboardWillHide)));
    visibleObservers_.push_back(
        center.addObserver(plat::ui::app_notification::kDidBecomeActive, [weak](const plat::rt::Notification&) {
            if (auto self = weak.lock()) self->onDidBecomeActive();
        }));
    visibleObservers_.push_back(
        center.addObserver(KITPacklistDataChanged, on(&KITPackViewController::onPacklistDataChanged)));
    if (SettingsManager::shared().idleTimerDisabledWhenListIsOpen())
        plat::ui::Application::shared().setIdleTimerDisabled(true);
}

void KITPackViewController::viewWillDisappear(bool animated) {
    // The observers go first, so that the keyboard taken down by endEditing below is no longer
    // reported to this screen.
    visibleObservers_.clear();
    // Reset whatever the setting says now, since it may have been changed while the screen was
    // open.
    plat::ui::Application::shared().setIdleTimerDisabled(false);
    // Typing has to end before the rename below looks at the list's name.
    tableView()->endEditing(true);
    if (packList_) renameIfTakenOnLeaving();
    if (auto navigation = std::dynamic_pointer_cast<BaseNavigationController>(navigationController())) {
        // Gives the bar the plan tint again, so that pack mode's colour does not stay behind for
        // the next screen.
        navigation->setBarTintColor(planTint());
        navigation->applyBarTintColor();
    }
    exitTableEditMode();
    KITBaseTableViewController::viewWillDisappear(animated);
}

void KITPackViewController::renameIfTakenOnLeaving() {
    // A list that another window or a merge removed or discarded meanwhile is not brought back.
    const bool discarded = savedWhenOpened_.value_or(false) && !packList_->shouldBeSaved().value_or(false);
    // Saved on opening and not saved now means discarded. A new list that was not saved on opening
    // does not count as such: it goes on and is marked as saved below.
    if (packList_->isDeleted() || discarded) return;
    auto& store = KITCoreDataHelper::shared();
    packList_->setShouldBeSaved(true);
    store.saveDefaultContextToPersistentStoreAndWait();
    // The list is saved from here on. If the screen is left again later and the mark is gone by
    // then, the check above recognizes the list as discarded.
    savedWhenOpened_ = true;
    const auto oldName = packList_->name();
    // A list without a name has been saved at this point but is not renamed.
    if (!oldName) return;
    const auto unique = KITSharedUtils::uniqueListName(packList_, true);
    // No result means that there is nothing to rename, so no notice goes out and no alert appears.
    if (!unique) return;
    packList_->setName(*unique);
    store.saveDefaultContextToPersistentStoreAndWait();
    // The name changed under the other screens, the widget and the search index: tell them.
    KITWormholeManager::shared()->sendPacklistsChanged();
    KITWormholeManager::shared()->sendMostCurrentPacklistDates();
    KITDataManager::shared()->updateSpotlightIndex();
    plat::rt::MainQueue::shared().async([] { KITDataManager::shared()->updateShortcutItemsOnMainActor(); });
    // The text takes the old name, the new one and the old one again. If "Trip" became "Trip 2",
    // the arguments are "Trip", "Trip 2" and "Trip", in that order.
    showAlert(localizedString("TXT_INFO"),
              localizedFormat("TXT_PACKLIST_RENAMED_FORMATTER", {*oldName, *unique, *oldName}));
}

void KITPackViewController::viewWillTransitionToSize(plat::ui::Size size,
                                                     plat::ui::TransitionCoordinator& coordinator) {
    KITBaseTableViewController::viewWillTransitionToSize(size, coordinator);
    std::weak_ptr<KITPackViewController> weak = me();
    // The table's input includes the width class, so the rows are rebuilt alongside the change of
    // size and not after it.
    coordinator.animateAlongside([weak] {
        if (auto self = weak.lock()) self->reloadTableData();
    });
}

// --- Notifications ---

void KITPackViewController::onDidBecomeActive() {
    // A plain reload would keep the name field's keyboard up, so typing is ended here first when
    // the app becomes active again.
    if (auto field = state_.packlistNameTextField.lock()) field->resignFirstResponder();
    reloadTableData();
}

void KITPackViewController::onPacklistDataChanged(const plat::rt::Notification& notification) {
    // The notification can arrive on any thread, but the table belongs to the main one. The call
    // is repeated there with a copy of the notification, and this thread returns without touching
    // the screen.
    if (!plat::rt::MainQueue::isMainThread()) {
        std::weak_ptr<KITPackViewController> weak = me();
        plat::rt::MainQueue::shared().postFromAnyThread([weak, notification] {
            if (auto self = weak.lock()) self->onPacklistDataChanged(notification);
        });
        return;
    }
    // Only its own list: the inventory list and other lists' screens stay as they are. An object that
    // is no list can never be the screen's list.
    if (packList_ && notification.object && notification.object.get() == static_cast<const void*>(packList_.get()))
        reloadTableData();
}
