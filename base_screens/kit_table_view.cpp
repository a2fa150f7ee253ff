/*
 * Recolours a table and its cells as the colour scheme changes, and also the table with its tint
 * and the cells with light and dark mode. Both classes subscribe to the scheme notification during
 * init, move to the main thread if it came from elsewhere, and then repaint through
 * updateSeparatorColor or updateColors. A cell gets its first colours in setupCell.
 */
#include "base_screens/kit_table_view.h"

#include "base_screens/content_cells.h"
#include "base_screens/control_cells.h"
#include "base_screens/info_cells.h"
#include "base_screens/screen_colors.h"
#include "base_screens/screen_events.h"
#include "base_screens/text_input_cells.h"
#include "foundation/ui/color_scheme_manager.h"
#include "platform/runtime/notification_center.h"
#include "platform/ui/cell_registry.h"
#include "platform/ui/label.h"

using plat::ui::Color;

// --- KITTableView ---

KITTableView::KITTableView(const plat::ui::Rect& frame, plat::ui::TableViewStyle style) : TableView(frame, style) {}

KITTableView::~KITTableView() { plat::rt::NotificationCenter::defaultCenter().removeObserver(this); }

// Subscribes here and not in the constructor, because observe takes an owning pointer to the
// table. No separator colour is set yet; that waits for a notification, a tint change or a direct
// call of updateSeparatorColor.
void KITTableView::init() {
    TableView::init();
    screen_events::observe(std::static_pointer_cast<KITTableView>(self()), KitlistColorSchemeDidChange,
                           &KITTableView::onUIAppearanceDidChange);
}

void KITTableView::updateSeparatorColor() {
    auto& manager = ColorSchemeManager::shared();
    setSeparatorColor(ColorSchemeManager::assetColorOrBlue(
        ColorSchemeManager::colorAssetName(manager.colorMode(), manager.storedColorScheme(), "main")));
}

void KITTableView::onUIAppearanceDidChange(const plat::rt::Notification& notification) {
    // Posted from another thread, the change is taken on the main thread, where the table is drawn.
    if (screen_events::resendOnMain(std::static_pointer_cast<KITTableView>(self()),
                                    &KITTableView::onUIAppearanceDidChange, notification))
        return;
    updateSeparatorColor();
}

// Overwrites the scheme's colour: whichever of the tint change and the scheme notification came
// last decides the separators.
void KITTableView::tintColorDidChange() {
    TableView::tintColorDidChange();
    setSeparatorColor(tintColor());
}

// --- KITTableViewCell ---

KITTableViewCell::~KITTableViewCell() { plat::rt::NotificationCenter::defaultCenter().removeObserver(this); }

void KITTableViewCell::init() {
    TableViewCell::init();
    setupCell();
}

void KITTableViewCell::setupCell() {
    // Made before updateColors runs, which skips the highlight colour while this view is null.
    highlightedImageView = plat::ui::make<plat::ui::View>();
    setSeparatorInset({});
    setSelectedBackgroundView(highlightedImageView);
    updateColors();
    // A second set-up (a subclass calling it again) must not register twice.
    plat::rt::NotificationCenter::defaultCenter().removeObserver(this, KitlistColorSchemeDidChange);
    // The member is virtual, so a subclass's override receives the notification.
    screen_events::observe(std::static_pointer_cast<KITTableViewCell>(self()), KitlistColorSchemeDidChange,
                           &KITTableViewCell::onColorSchemeChanged);
}

void KITTableViewCell::onColorSchemeChanged(const plat::rt::Notification& notification) {
    // True means the call was queued for the main thread and this run must stop; the queued run
    // gets false and goes on to the colours.
    if (screen_events::resendOnMain(std::static_pointer_cast<KITTableViewCell>(self()),
                                    &KITTableViewCell::onColorSchemeChanged, notification))
        return;
    updateColors();
}

void KITTableViewCell::updateColors() {
    setBackgroundColor(screen_colors::isDarkMode() ? Color::systemBackground().withAlpha(0.9) : Color::clear());
    textLabel()->setTextColor(Color::label());
    // Asked first, since a cell may have no detail label.
    if (hasDetailTextLabel()) detailTextLabel()->setTextColor(Color::secondaryLabel());
    if (highlightedImageView) highlightedImageView->setBackgroundColor(ColorSchemeManager::shared().brighterColor());
}

void KITTableViewCell::prepareForReuse() {
    TableViewCell::prepareForReuse();
    setAccessoryView(nullptr);
}

void KITTableViewCell::traitCollectionDidChange(const plat::ui::TraitCollection& previous) {
    TableViewCell::traitCollectionDidChange(previous);
    // Other trait changes, such as a new size class, leave the colours alone.
    if (traitCollection().hasDifferentColorAppearance(previous)) updateColors();
}

void KITTableViewCell::registerCellClasses() {
    plat::ui::CellRegistry::shared().registerClass<KITTableViewCell>("KITTableViewCell");
    registerConfiguratorCellClasses();
    KITRegisterTextInputCellClasses();
    KITRegisterInfoCellClasses();
    KITRegisterControlCellClasses();
}
