// The header rows of the pack screen: arrow, title, status line and the rename hook.
#include "pack/header_row_configurator.h"

#include <utility>

#include "editors/kit_utils_editing.h"
#include "foundation/localization.h"
#include "foundation/settings_manager.h"
#include "model/shared_utils.h"
#include "pack/category_header_cell.h"
#include "pack/pack_row_keys.h"
#include "pack/pack_view_controller.h"
#include "pack/visible_rows.h"
#include "platform/runtime/log.h"
#include "platform/text/text.h"
#include "platform/ui/application.h"
#include "platform/ui/font.h"
#include "platform/ui/image.h"
#include "platform/ui/table_view.h"

namespace {

std::string dashed(const char* key, const std::string& name) { return localizedString(key) + " - " + name; }

std::vector<plat::store::ObjectPtr> statusObjects(const std::vector<Group>& groups) {
    std::vector<plat::store::ObjectPtr> objects;
    for (const Group& g : groups)
        if (auto object = g.object()) objects.push_back(std::move(object));
    return objects;
}

// How many of the selected items belong to the group (all of them for the all-items group).
std::size_t selectedInGroup(const std::vector<EntryPtr>& selected, const Group& group) {
    std::size_t count = 0;
    for (const EntryPtr& e : selected) {
        if (!e) continue;
        switch (group.kind()) {
            case Group::Kind::category: count += e->category() == group.category(); break;
            case Group::Kind::storageLocation: count += e->storageLocation() == group.storageLocation(); break;
            case Group::Kind::allItems: ++count; break;
            case Group::Kind::listHeader: break;
        }
    }
    return count;
}

}  // namespace

void KITPackViewControllerCellConfiguratorForHeader::configureCell(
    plat::ui::TableView&, const std::shared_ptr<KITCategoryHeaderTableCell>& cell, const plat::ui::IndexPath&,
    const KITDictionary& row) {
    auto screen = packViewController.lock();
    if (!screen || !cell) return;
    std::optional<Group> group;
    if (const Group* g = row.get<Group>(ZRBaseTableViewKeyGroup)) group = *g;
    // A groups value of another type counts as absent.
    const auto* groups = row.get<std::vector<Group>>(ZRBaseTableViewKeyGroups);

    const bool collapsed = !isHeaderOpen(group ? &*group : nullptr, groups != nullptr, screen->groupExpansion());
    const auto symbols = plat::ui::SymbolConfiguration::forTextStyle(plat::ui::TextStyle::body);
    cell->expandCollapseImageView()->setImage(
        plat::ui::Image::systemNamed(collapsed ? "arrow.right.circle" : "arrow.down.circle", symbols));

    cell->setRightButtons({});
    cell->setLeftButtons({});
    cell->setAccessibilityCustomActions({});

    configureTitle(*cell, group, collapsed, *screen);
    cell->expandCollapseImageView()->setAccessibilityIdentifier(cell->categoryLabel()->accessibilityIdentifier() +
                                                                (collapsed ? "_collapsed" : "_expanded"));

    std::vector<Group> statusGroups;
    if (groups)
        statusGroups = *groups;
    else if (group)
        statusGroups.push_back(*group);
    configureStatus(*cell, statusGroups, *screen);
    configureInlineRename(cell, group, *screen);

    cell->setAccessibilityTraits(cell->categoryLabel()->accessibilityTraits() | plat::ui::accessibility_trait::header |
                                 plat::ui::accessibility_trait::button);
    cell->setNeedsUpdateConstraints();
    cell->updateConstraintsIfNeeded();
}

void KITPackViewControllerCellConfiguratorForHeader::configureTitle(KITCategoryHeaderTableCell& cell,
                                                                    const std::optional<Group>& group, bool collapsed,
                                                                    KITPackViewController& screen) {
    auto label = cell.categoryLabel();
    if (!group) {
        // The list header: the list or the inventory, in semibold.
        std::string text, accessibility, identifier;
        switch (screen.displayMode) {
            case KITDisplayMode::pack: {
                auto list = screen.packList();
                const std::string name = list ? list->name().value_or("") : "";
                text = name.empty() ? localizedString("TXT_UNNAMED_PACKLIST") : name;
                accessibility = dashed("TXT_PACKLIST", text);
                identifier = "packlist_pack_header";
                break;
            }
            case KITDisplayMode::plan:
                text = accessibility = localizedString("TXT_PACKLIST");
                identifier = "packlist_plan_header";
                break;
            case KITDisplayMode::inventoryList:
                text = accessibility = localizedString("TXT_INVENTORY_LIST");
                identifier = "inventorylist_header";
                break;
        }
        label->setText(text);
        label->setAccessibilityLabel(accessibility);
        label->setAccessibilityIdentifier(identifier);
        // Scaled once from the style's size at the default text size, so it follows the user's text size.
        const plat::ui::Font semibold = plat::ui::Font::systemFont(
            plat::ui::Font::baseSize(plat::ui::TextStyle::subheadline), plat::ui::FontWeight::semibold);
        label->setFont(plat::ui::FontMetrics(plat::ui::TextStyle::subheadline).scaledFont(semibold));
        cell.setAccessibilityHint(localizedString(collapsed ? "TXT_TAP_FOR_MORE_INFO" : "TXT_TAP_FOR_CLOSING_INFO"));
        return;
    }

    // A reused cell may have shown the list header: its hint and font go.
    cell.setAccessibilityHint(std::string());
    label->setFont(plat::ui::Font::preferredFont(plat::ui::TextStyle::subheadline));
    const char* kindKey = nullptr;
    switch (group->kind()) {
        case Group::Kind::category: {
            auto category = group->category();
            const auto name = category->localizedName();
            label->setText(name);
            label->setAccessibilityLabel(dashed("TXT_CATEGORY", name.value_or("")));
            label->setAccessibilityIdentifier("cat_" + category->fallbackName().value_or(""));
            kindKey = "TXT_CATEGORY";
            break;
        }
        case Group::Kind::storageLocation: {
            auto location = group->storageLocation();
            label->setText(location->name());
            label->setAccessibilityLabel(dashed("TXT_STORAGELOCATION", location->name().value_or("")));
            label->setAccessibilityIdentifier(location->identifier());
            kindKey = "TXT_STORAGELOCATION";
            break;
        }
        case Group::Kind::allItems:
            label->setText(localizedString("TXT_ALL_ITEMS"));
            label->setAccessibilityLabel(localizedString("TXT_ALL_ITEMS"));
            label->setAccessibilityIdentifier("all_items");
            break;
        case Group::Kind::listHeader: return;
    }

    if (screen.multiSelectItems.empty()) return;
    const std::size_t count = selectedInGroup(screen.multiSelectItems, *group);
    if (count == 0) return;
    const bool voiceOver = plat::ui::Application::shared().isVoiceOverRunning();
    const std::string text = label->text() + " (" + std::to_string(count) + " " +
                             localizedString(voiceOver ? "TXT_SELECTED" : "TXT_SELECTED_SHORT") + ")";
    label->setText(text);
    if (kindKey) label->setAccessibilityLabel(dashed(kindKey, text));
}

void KITPackViewControllerCellConfiguratorForHeader::configureStatus(KITCategoryHeaderTableCell& cell,
                                                                     const std::vector<Group>& groups,
                                                                     KITPackViewController& screen) {
    auto info = cell.infoLabel();
    info->setText(std::string());
    info->setAccessibilityLabel(std::string());
    info->setNumberOfLines(0);
    cell.selectAllButton()->setHidden(true);
    cell.selectAllButtonTappedBlock = nullptr;
    // With a selection the inventory list shows no status: that place is the select-all button's.
    if (screen.displayMode == KITDisplayMode::inventoryList && !screen.multiSelectItems.empty()) return;
    if (!screen.searchString || screen.searchString->empty()) {
        const auto objects = statusObjects(groups);
        info->setText(KITSharedUtils::groupStatusText(objects, {}, screen.packList(), screen.displayMode, std::nullopt,
                                                      std::nullopt, false, true));
        if (plat::ui::Application::shared().isVoiceOverRunning())
            info->setAccessibilityLabel(KITSharedUtils::groupStatusText(
                objects, {}, screen.packList(), screen.displayMode, std::nullopt, std::nullopt, true, true));
    }
    if (screen.displayMode == KITDisplayMode::inventoryList) info->setNumberOfLines(1);
}

void KITPackViewControllerCellConfiguratorForHeader::configureInlineRename(
    const std::shared_ptr<KITCategoryHeaderTableCell>& cell, const std::optional<Group>& group,
    KITPackViewController& screen) {
    cell->categoryLabel()->setHidden(false);
    cell->categoryTextField()->setHidden(true);
    cell->categoryNameChangedBlock = nullptr;
    // The all-items group has no name of its own to rename.
    if (screen.displayMode != KITDisplayMode::inventoryList || !screen.multiSelectItems.empty() || !group ||
        group->kind() == Group::Kind::allItems)
        return;
    std::weak_ptr<KITPackViewController> weakScreen =
        std::static_pointer_cast<KITPackViewController>(screen.shared_from_this());
    std::weak_ptr<KITCategoryHeaderTableCell> weakCell = cell;
    const Group g = *group;
    cell->categoryNameChangedBlock = [weakScreen, weakCell, g](const std::string& name) {
        if (auto self = weakScreen.lock()) renameGroup(name, g, self, weakCell);
    };
}

void renameGroup(const std::string& name, const Group& group, const std::shared_ptr<KITPackViewController>& screen,
                 const std::weak_ptr<KITCategoryHeaderTableCell>& weakCell) {
    APPLOG_DEBUG("group name changed to {}", name);
    auto cell = weakCell.lock();
    bool accepted = false;
    if (auto category = group.category()) {
        if (category->isDeleted()) return;
        accepted = KITUtils::renameCategory(name, category, screen);
        if (cell) {
            cell->categoryLabel()->setAccessibilityIdentifier("cat_" + category->fallbackName().value_or(""));
            cell->categoryLabel()->setAccessibilityLabel(dashed("TXT_CATEGORY", name));
        }
    } else if (auto location = group.storageLocation()) {
        if (location->isDeleted()) return;
        accepted = KITUtils::renameStorageLocation(name, location, screen);
        if (cell) {
            cell->categoryLabel()->setAccessibilityIdentifier(location->identifier());
            cell->categoryLabel()->setAccessibilityLabel(dashed("TXT_STORAGELOCATION", name));
        }
    } else {
        return;
    }
    if (!accepted || !cell) return;
    cell->categoryLabel()->setHidden(false);
    cell->categoryTextField()->setHidden(true);
    cell->categoryLabel()->setText(name);
}
