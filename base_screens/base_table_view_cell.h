#pragma once
// The base cell of the configurator tables: transparent on the table, a selection highlight in the
// colour scheme, its own one-pixel bottom separator (those tables draw none), colours that follow the
// scheme and light or dark mode, and a fixed order in which subclasses build their views:
// configureViews(), updateFonts(), setupLayout(), once at creation; updateFonts() again at every
// text-size change.
#include <memory>

#include "platform/ui/layout.h"
#include "platform/ui/table_view_cell.h"

namespace plat::rt {
struct Notification;
}

class BaseTableViewCell : public plat::ui::TableViewCell {
public:
    using plat::ui::TableViewCell::TableViewCell;
    ~BaseTableViewCell() override;
    // Runs setupCell() once the cell exists, so that a subclass's steps run.
    void init() override;

    const double defaultSeparatorLeftInset = 0;
    const double defaultSeparatorRightInset = 0;
    std::shared_ptr<plat::ui::LayoutConstraint> bottomSeparatorLeadingConstraint;
    std::shared_ptr<plat::ui::LayoutConstraint> bottomSeparatorTrailingConstraint;
    // Set while the cell is in a superview (the colour-scheme registration itself lasts for its life).
    bool isConnectedToAppearanceNotifications = false;
    const std::shared_ptr<plat::ui::View> highlightedImageView = plat::ui::make<plat::ui::View>();
    bool shouldAddBottomSeparator = true;
    std::shared_ptr<plat::ui::View> bottomSeparatorView;

    virtual void setupCell();
    virtual void configureViews() {}
    virtual void setupLayout() {}
    virtual void updateFonts() {}
    virtual void addBottomSeparator();
    // Background (system background at 0.9 in dark mode, else clear), standard label colours, the
    // highlight and the separator. Overrides call this first.
    virtual void updateAppearance();
    // Off the main thread they queue themselves on the main queue and return.
    virtual void onUIAppearanceDidChange(const plat::rt::Notification& notification);
    virtual void onSizeCategoryDidChangeNotification(const plat::rt::Notification& notification);

    void willMoveToSuperview(const std::shared_ptr<plat::ui::View>& newSuperview) override;
    void tintColorDidChange() override;
    void traitCollectionDidChange(const plat::ui::TraitCollection& previous) override;
    const char* className() const override { return "BaseTableViewCell"; }

protected:
    // The separator to the front, made first when missing: the rule of view data that asks for it.
    void showBottomSeparator();

private:
    bool observesColorScheme_ = false;
};

// The scheme colour of that asset name for the current mode and scheme; plain blue when missing.
plat::ui::Color baseTableSchemeColor(const char* assetName);
