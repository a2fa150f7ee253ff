/*
 * Builds the rows of the colour-scheme chooser and passes a tap on to the delegate. The table is
 * made afresh on each reload from the manager's current mode and scheme, so the tick and the icon
 * colours follow the stored choice, not the last tap.
 */
#include "base_screens/select_color_scheme_view_controller.h"

#include <string>

#include "base_screens/title_cells.h"
#include "foundation/localization.h"
#include "platform/ui/bar_items.h"
#include "platform/ui/image.h"

namespace {
const std::string& screenTitle() {
    // Looked up once, on first use, and kept for the rest of the process.
    static const std::string text = localizedString("TXT_COLORSCHEME");
    return text;
}
}  // namespace

void SelectColorSchemeViewController::viewDidLoad() {
    BaseTableViewController::viewDidLoad();
    navigationItem()->setTitle(screenTitle());
}

void SelectColorSchemeViewController::reloadTableData() {
    baseSections.clear();
    auto& manager = ColorSchemeManager::shared();
    const KITColorMode mode = manager.colorMode();
    const KITColorScheme current = ColorSchemeManager::currentColorScheme();
    auto icon = plat::ui::Image::named(kIconName);
    // A template image is drawn in the tint colour alone, which lets one icon serve all the rows
    // with different colours.
    if (icon) icon = icon->withRenderingMode(plat::ui::ImageRenderingMode::alwaysTemplate);
    // The controller owns the rows and the rows own their handlers, so a strong reference here
    // would form a cycle.
    std::weak_ptr<SelectColorSchemeViewController> weakSelf =
        std::static_pointer_cast<SelectColorSchemeViewController>(selfController());

    BaseTableViewSection section;
    for (KITColorScheme scheme : schemes) {
        auto data = TitleSubtitleTableViewCellData::initWithTitle(ColorSchemeManager::colorSchemeTitle(scheme));
        data.image = icon;
        // Each row shows its own scheme's colour, so the user sees what they pick.
        data.imageTintColor =
            ColorSchemeManager::assetColorOrBlue(ColorSchemeManager::colorAssetName(mode, scheme, "main"));
        BaseTableViewRowSettings settings;
        settings.selectable = true;
        settings.addCheckmarkImage = scheme == current;
        settings.selectionHandler = [weakSelf, scheme](plat::ui::TableView*, std::optional<plat::ui::IndexPath>) {
            auto self = weakSelf.lock();
            if (!self) return;
            if (auto d = self->delegate.lock()) d->didSelectColorScheme(scheme);
        };
        section.rowConfigurators.push_back(makeConfigurator<TitleSubtitleTableViewCell>(data, std::move(settings)));
    }
    baseSections.push_back(section);
    auto table = tableView();
    // The table needs a class for every reuse identifier before reloadData() makes it ask for
    // cells.
    for (const auto& row : baseSections.back().rowConfigurators)
        table->registerCellClass(row->cellClass(), row->reuseIdentifier());
    table->reloadData();
}
