/*
 * Builds a table cell in fixed steps, draws its bottom line and repaints it when the colour
 * scheme, the light or dark appearance or its superview changes. init() runs setupCell(), which
 * calls the subclass's steps and registers for text-size changes. The first move into a superview
 * adds the separator, if wanted, and registers for scheme changes. All later repainting goes
 * through updateAppearance(), while text-size changes go through updateFonts() only.
 */
#include "base_screens/base_table_view_cell.h"

#include "base_screens/screen_colors.h"
#include "base_screens/screen_events.h"
#include "foundation/ui/color_scheme_manager.h"
#include "platform/runtime/log.h"
#include "platform/runtime/notification_center.h"
#include "platform/ui/application.h"
#include "platform/ui/label.h"

using plat::ui::Color;

// The asset is picked for the mode and scheme at the time of the call, which is why
// updateAppearance() asks again after a change.
Color baseTableSchemeColor(const char* assetName) {
    auto& manager = ColorSchemeManager::shared();
    return ColorSchemeManager::assetColorOrBlue(
        ColorSchemeManager::colorAssetName(manager.colorMode(), manager.storedColorScheme(), assetName));
}

// Drops both registrations, for text size and for colour scheme, by the cell's address.
BaseTableViewCell::~BaseTableViewCell() { plat::rt::NotificationCenter::defaultCenter().removeObserver(this); }

void BaseTableViewCell::init() {
    TableViewCell::init();
    setupCell();
}

void BaseTableViewCell::setupCell() {
    contentView()->setBackgroundColor(Color::clear());
    // The highlight view has no colour yet; updateAppearance() gives it one when the cell enters a
    // superview.
    setSelectedBackgroundView(highlightedImageView);
    setBackgroundView(nullptr);
    setSeparatorInset({});
    screen_events::observe(std::static_pointer_cast<BaseTableViewCell>(self()),
                           plat::ui::app_notification::kContentSizeCategoryDidChange,
                           &BaseTableViewCell::onSizeCategoryDidChangeNotification);
    // Fonts need the views to exist, and the layout comes last. updateFonts() runs again at each
    // text-size change, so an override must bear repeated calls and should not add views.
    configureViews();
    updateFonts();
    setupLayout();
}

void BaseTableViewCell::onSizeCategoryDidChangeNotification(const plat::rt::Notification& notification) {
    if (screen_events::resendOnMain(std::static_pointer_cast<BaseTableViewCell>(self()),
                                    &BaseTableViewCell::onSizeCategoryDidChangeNotification, notification))
        return;
    updateFonts();
}

// Each call adds another view and overwrites the members, so go through showBottomSeparator(),
// which makes the line only when it is missing.
void BaseTableViewCell::addBottomSeparator() {
    auto separator = plat::ui::make<plat::ui::View>();
    bottomSeparatorView = separator;
    separator->setTranslatesAutoresizingMaskIntoConstraints(false);
    separator->setBackgroundColor(baseTableSchemeColor("main"));
    addSubview(separator);
    const double scale = plat::ui::Application::shared().environment().screenScale;
    // One device pixel in points: a scale of 3 gives 1/3, a scale of 2 gives 0.5, and a scale of 1
    // or less gives 1.
    const double thickness = scale > 1 ? 1 / scale : 1;
    // Both side constraints start at the cell's edges and are kept in members, so they can still
    // be reached after activation.
    bottomSeparatorLeadingConstraint = separator->leadingAnchor().equalTo(leadingAnchor(), 0);
    bottomSeparatorTrailingConstraint = separator->trailingAnchor().equalTo(trailingAnchor(), 0);
    plat::ui::LayoutConstraint::activate({separator->bottomAnchor().equalTo(bottomAnchor()),
                                          separator->heightAnchor().equalToConstant(thickness),
                                          bottomSeparatorLeadingConstraint, bottomSeparatorTrailingConstraint});
}

void BaseTableViewCell::showBottomSeparator() {
    if (!bottomSeparatorView) addBottomSeparator();
    // Subviews added since the last call would otherwise cover the line.
    bringSubviewToFront(bottomSeparatorView);
}

void BaseTableViewCell::willMoveToSuperview(const std::shared_ptr<plat::ui::View>& newSuperview) {
    TableViewCell::willMoveToSuperview(newSuperview);
    // No new superview means the cell is being taken out. Only the flag falls; the scheme
    // registration stays, so the cell keeps repainting while it waits for reuse.
    if (!newSuperview) {
        isConnectedToAppearanceNotifications = false;
        return;
    }
    if (shouldAddBottomSeparator) showBottomSeparator();
    if (!isConnectedToAppearanceNotifications) {
        isConnectedToAppearanceNotifications = true;
        // Once for the cell's life: a cell moved in and out of tables must not react once per move.
        if (!observesColorScheme_) {
            observesColorScheme_ = true;
            screen_events::observe(std::static_pointer_cast<BaseTableViewCell>(self()), KitlistColorSchemeDidChange,
                                   &BaseTableViewCell::onUIAppearanceDidChange);
        }
    }
    // Runs at every move into a superview, and after the separator step, so that a new line gets
    // its colour too.
    updateAppearance();
}

void BaseTableViewCell::updateAppearance() {
    setBackgroundColor(screen_colors::isDarkMode() ? Color::systemBackground().withAlpha(0.9) : Color::clear());
    textLabel()->setTextColor(Color::label());
    if (hasDetailTextLabel()) detailTextLabel()->setTextColor(Color::secondaryLabel());
    highlightedImageView->setBackgroundColor(ColorSchemeManager::shared().brighterColor());
    // The line is missing until it is first shown, and stays so when shouldAddBottomSeparator is
    // false and nothing else asks for it.
    if (bottomSeparatorView) bottomSeparatorView->setBackgroundColor(baseTableSchemeColor("main"));
}

void BaseTableViewCell::onUIAppearanceDidChange(const plat::rt::Notification& notification) {
    if (screen_events::resendOnMain(std::static_pointer_cast<BaseTableViewCell>(self()),
                                    &BaseTableViewCell::onUIAppearanceDidChange, notification))
        return;
    updateAppearance();
}

void BaseTableViewCell::traitCollectionDidChange(const plat::ui::TraitCollection& previous) {
    TableViewCell::traitCollectionDidChange(previous);
    // Trait changes that leave the colours alone, such as a new text size, need no repaint.
    if (traitCollection().hasDifferentColorAppearance(previous)) updateAppearance();
}

void BaseTableViewCell::tintColorDidChange() {
    TableViewCell::tintColorDidChange();
    // The toolkit never dims tints, so the adjustment mode is always the automatic one (0).
    APPLOG_DEBUG("Tint color did change. tintAdjustmentMode = {} / tintColor: {}", 0, tintColor().hex());
}
