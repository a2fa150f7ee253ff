/*
 * Shows the icon catalogue as a grid and reports the user's choice to a delegate. viewDidLoad
 * builds the grid and the Close button; from then on the grid asks this screen for its cells and
 * tells it about taps. The index of an item is its place in KITListIcons, and the name found there
 * serves as image name, as accessibility text and as the value handed over. The screen keeps no
 * record of a tap.
 */
#include "list_details/packlist_image_select_view_controller.h"

#include "foundation/localization.h"
#include "foundation/ui/color_scheme_manager.h"
#include "model/list_icons.h"
#include "platform/ui/bar_items.h"
#include "platform/ui/color_catalog.h"
#include "platform/ui/image.h"
#include "platform/ui/image_view.h"
#include "platform/ui/layout.h"

using plat::ui::Color;

namespace {

bool darkMode() { return ColorSchemeManager::shared().colorMode() == KITColorMode::dark; }

}  // namespace

std::shared_ptr<plat::ui::CollectionView> KITPacklistImageSelectViewController::collectionView() {
    if (collectionView_) return collectionView_;
    auto grid = plat::ui::make<plat::ui::CollectionView>(view()->bounds(),
                                                         std::make_shared<plat::ui::CollectionViewFlowLayout>());
    // The grid calls back into this object for its contents and its taps, so the screen must
    // already be held by a shared pointer when the grid is first asked for.
    auto me = std::static_pointer_cast<KITPacklistImageSelectViewController>(selfController());
    grid->setDataSource(me);
    grid->setDelegate(me);
    grid->setBackgroundColor(Color::clear());
    grid->setTranslatesAutoresizingMaskIntoConstraints(false);
    collectionView_ = grid;
    return collectionView_;
}

void KITPacklistImageSelectViewController::viewDidLoad() {
    BaseViewController::viewDidLoad();
    setupCollectionView();
    setupNavigationItem();
}

void KITPacklistImageSelectViewController::setupCollectionView() {
    auto root = view();
    auto grid = collectionView();
    root->addSubview(grid);
    auto safe = root->safeAreaLayoutGuide();
    // Top and bottom reach the view's edges, so icons can scroll beneath the bars, while the sides
    // stop at the safe area and keep the outer columns clear of a display cutout.
    plat::ui::LayoutConstraint::activate(
        {grid->topAnchor().equalTo(root->topAnchor()), grid->bottomAnchor().equalTo(root->bottomAnchor()),
         grid->leadingAnchor().equalTo(safe->leadingAnchor()), grid->trailingAnchor().equalTo(safe->trailingAnchor())});
    // The class has to be registered under the same identifier that cellForItem dequeues with,
    // before the grid asks for its first cell.
    grid->registerCellClass<plat::ui::CollectionViewCell>(cellIdentifier);
}

void KITPacklistImageSelectViewController::setupNavigationItem() {
    navigationItem()->setTitle(localizedString("TXT_PACKLIST_ICON"));
    // The button's handler lives as long as the screen's navigation item, so it holds the screen
    // weakly to avoid a cycle.
    std::weak_ptr<KITPacklistImageSelectViewController> weak =
        std::static_pointer_cast<KITPacklistImageSelectViewController>(selfController());
    auto close = plat::ui::BarButtonItem::withTitle(localizedString("TXT_CLOSE"), plat::ui::BarButtonItemStyle::plain,
                                                    [weak](plat::ui::BarButtonItem&) {
                                                        if (auto me = weak.lock()) me->onClose();
                                                    });
    close->setAccessibilityIdentifier("close");
    navigationItem()->setLeftBarButtonItem(close);
}

void KITPacklistImageSelectViewController::onClose() {
    // The locked pointer keeps the delegate alive for both calls below, which also keeps the raw
    // presenter pointer valid. The notice follows the request directly and does not wait for the
    // dismissal animation.
    auto target = delegate.lock();
    if (!target) return;
    if (auto* presenter = dynamic_cast<plat::ui::ViewController*>(target.get())) presenter->dismiss(true);
    target->packlistImageSelectViewControllerDidClose();
}

int KITPacklistImageSelectViewController::numberOfItems(plat::ui::CollectionView&, int section) {
    return section == 0 ? static_cast<int>(KITListIcons::kCount) : 0;
}

std::shared_ptr<plat::ui::CollectionViewCell> KITPacklistImageSelectViewController::cellForItem(
    plat::ui::CollectionView& grid, const plat::ui::IndexPath& indexPath) {
    auto cell = grid.dequeueReusableCell(cellIdentifier, indexPath);
    auto& schemes = ColorSchemeManager::shared();
    const bool dark = darkMode();
    cell->setBackgroundColor(dark ? Color::systemBackground() : schemes.backgroundColor());
    auto selected = plat::ui::make<plat::ui::View>();
    // The dark shade comes from the colour scheme in use; if the catalogue has no such colour,
    // system blue takes its place, so a selected cell still stands out.
    selected->setBackgroundColor(
        dark ? plat::ui::colorNamed(ColorSchemeManager::colorAssetName(
                                        KITColorMode::dark, ColorSchemeManager::currentColorScheme(), "darker"))
                   .value_or(Color::systemBlue())
             : Color::secondarySystemBackground());
    cell->setSelectedBackgroundView(selected);

    auto content = cell->contentView();
    // A reused cell already has its image view, found here by its tag. Without this lookup each
    // reuse would stack another view on top of the old one.
    auto imageView = std::dynamic_pointer_cast<plat::ui::ImageView>(content->viewWithTag(kImageViewTag));
    if (!imageView) {
        imageView = plat::ui::make<plat::ui::ImageView>();
        imageView->setFrame(content->bounds());
        // With all four margins flexible and a fixed size, the image view stays centred when the
        // cell is resized.
        imageView->setAutoresizingMask(
            plat::ui::autoresizing::flexibleLeftMargin | plat::ui::autoresizing::flexibleRightMargin |
            plat::ui::autoresizing::flexibleTopMargin | plat::ui::autoresizing::flexibleBottomMargin);
        imageView->setContentMode(plat::ui::ContentMode::center);
        imageView->setTintColor(schemes.mainColor());
        imageView->setTag(kImageViewTag);
        content->addSubview(imageView);
    }
    const std::string name(KITListIcons::nameAtIndex(indexPath.item()));
    auto image = plat::ui::Image::named(name);
    // Template rendering ignores the image's own colours and draws its shape in the tint colour
    // set above. A name without an image sets null, which clears the icon of a reused cell.
    imageView->setImage(image ? image->withRenderingMode(plat::ui::ImageRenderingMode::alwaysTemplate) : nullptr);
    imageView->setAccessibilityLabel(name);
    cell->setAccessibilityIdentifier("icon-" + name);
    // Set for each cell, to false as well, so a reused cell does not keep the mark of its former
    // icon. Without a preselected name no cell is marked here.
    cell->setSelected(preselectedIconName && *preselectedIconName == name);
    return cell;
}

void KITPacklistImageSelectViewController::didSelectItem(plat::ui::CollectionView&,
                                                         const plat::ui::IndexPath& indexPath) {
    // Guards the catalogue lookup below against an index outside the list of icons.
    if (indexPath.item() < 0 || indexPath.item() >= static_cast<int>(KITListIcons::kCount)) return;
    if (auto target = delegate.lock())
        target->packlistIconSelected(std::string(KITListIcons::nameAtIndex(indexPath.item())));
}
