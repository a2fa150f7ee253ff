#pragma once
// Cells that show a row's title and icon in views of their own, instead of the standard text label and
// image view, implement this; the table screen's cell builder then fills those views.
#include <memory>

namespace plat::ui {
class Label;
class ImageView;
}  // namespace plat::ui

class KITRowContentCell {
public:
    virtual ~KITRowContentCell() = default;
    // The label that takes the row's title and accessibility texts; none: the row's title, its
    // accessibility texts and its check-mark or chevron accessory are not applied.
    virtual std::shared_ptr<plat::ui::Label> rowTitleLabel() = 0;
    // The view that takes the row's icon; none: no icon.
    virtual std::shared_ptr<plat::ui::ImageView> rowImageView() = 0;
    // The row's switch value, for cells with a switch (not animated).
    virtual void applyRowSwitchOn(bool on) {}
};
