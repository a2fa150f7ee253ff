#pragma once
// The table view and the base cell of the older screen family. Both carry the colour scheme: the
// table's separators take the scheme's "main" colour (or the table's tint when that changes), the
// cell keeps its background, labels and highlight in step with the scheme and light or dark mode.
// Both observe "KitlistColorSchemeDidChange" for their whole life; the centre holds them weakly.
#include <memory>

#include "platform/ui/table_view.h"
#include "platform/ui/table_view_cell.h"

namespace plat::rt {
struct Notification;
}

class KITTableView : public plat::ui::TableView {
public:
    explicit KITTableView(const plat::ui::Rect& frame = {},
                          plat::ui::TableViewStyle style = plat::ui::TableViewStyle::plain);
    ~KITTableView() override;
    void init() override;

    // The scheme's "main" colour for the current mode; plain blue when the colour table lacks it.
    virtual void updateSeparatorColor();
    // The colour-scheme notification; posted on the main thread.
    void onUIAppearanceDidChange(const plat::rt::Notification& notification);
    // The separators take the new tint.
    void tintColorDidChange() override;
    const char* className() const override { return "KITTableView"; }
};

class KITTableViewCell : public plat::ui::TableViewCell {
public:
    using plat::ui::TableViewCell::TableViewCell;
    ~KITTableViewCell() override;
    // Runs setupCell() once the cell exists, so that a subclass's version runs.
    void init() override;

    // The selected background; its colour is the scheme's highlight.
    std::shared_ptr<plat::ui::View> highlightedImageView;

    // Subclasses build their views in an override that runs this one first. This one already runs
    // updateColors(), before the subclass's own views exist.
    virtual void setupCell();
    // Off the main thread it queues itself on the main queue and returns.
    virtual void onColorSchemeChanged(const plat::rt::Notification& notification);
    // Background (system background at 0.9 in dark mode, else clear), standard label colours and the
    // highlight. Overrides must cope with their own views not being made yet.
    virtual void updateColors();

    // The accessory view is removed, so a row never inherits an earlier row's accessory.
    void prepareForReuse() override;
    void traitCollectionDidChange(const plat::ui::TraitCollection& previous) override;
    const char* className() const override { return "KITTableViewCell"; }

    // Registers this folder's cell classes in the shared registry under their plain names.
    static void registerCellClasses();
};
