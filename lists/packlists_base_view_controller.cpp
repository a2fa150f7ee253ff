#include "lists/packlists_base_view_controller.h"

#include <functional>
#include <map>
#include <utility>

#include "app/ui/info_cells.h"
#include "foundation/date_utils.h"
#include "foundation/extension_services.h"
#include "foundation/localization.h"
#include "foundation/settings_manager.h"
#include "foundation/ui/color_scheme_manager.h"
#include "model/category_dao.h"
#include "model/core_data_helper.h"
#include "model/holiday_list_dao.h"
#include "pack/pack_view_controller.h"
#include "platform/runtime/log.h"
#include "platform/ui/bar_items.h"
#include "platform/ui/bars.h"
#include "platform/ui/image.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/layout.h"
#include "platform/ui/navigation_controller.h"

using plat::ui::IndexPath;
using plat::ui::TableView;
using plat::ui::TableViewCell;

namespace {

std::string joinLines(std::vector<std::string>::const_iterator from, std::vector<std::string>::const_iterator to) {
    std::string text;
    for (auto it = from; it != to; ++it) {
        if (it != from) text += '\n';
        text += *it;
    }
    return text;
}

// An icon by its asset name as a template image; none for an unknown name. Names are only looked up
// among the app's images, never read as paths. Loading reads and decodes the file, and every reload
// fills the shown rows again, so each icon is loaded once (images do not change).
plat::ui::ImagePtr templateImage(const std::optional<std::string>& name) {
    if (!name || name->empty() || name->find('/') != std::string::npos) return nullptr;
    static std::map<std::string, plat::ui::ImagePtr, std::less<>> icons;
    if (auto it = icons.find(*name); it != icons.end()) return it->second;
    auto image = plat::ui::Image::named(*name);
    if (!image) return nullptr;  // not kept: a later look-up tries the resources again
    image = image->withRenderingMode(plat::ui::ImageRenderingMode::alwaysTemplate);
    icons.emplace(*name, image);
    return image;
}

std::string scrollKey(const HolidayListPtr& list) { return "scrollToPacklist " + list->uriRepresentation(); }

}  // namespace

std::weak_ptr<KITPacklistsBaseViewController> KITPacklistsBaseViewController::weakSelf() {
    return std::static_pointer_cast<KITPacklistsBaseViewController>(selfController());
}

// --- Rows ---

std::shared_ptr<plat::ui::Menu> KITPacklistsBaseViewController::makeListMenu(const HolidayListPtr& list,
                                                                             const RowOptions& options) {
    if (!options.copying && !options.deleting) return nullptr;
    std::vector<plat::ui::MenuElementPtr> children;
    auto weak = weakSelf();
    if (options.copying) {
        children.push_back(plat::ui::MenuAction::create(localizedString("TXT_COPY"), nullptr, kCopyActionIdentifier,
                                                        [weak, list](plat::ui::MenuAction&) {
                                                            if (auto me = weak.lock()) me->copyPackList(list);
                                                        }));
    }
    const auto name = list->name();
    const std::string title = name && !name->empty() ? *name : localizedString("TXT_UNNAMED_PACKLIST");
    return plat::ui::Menu::create(title, nullptr, {}, plat::ui::menu_option::none, std::move(children));
}

KITDictionaryRef KITPacklistsBaseViewController::makeListRow(const HolidayListPtr& list, const RowOptions& options) {
    auto row = KITDictionary::make();
    row->set(ZRBaseTableViewKeyRowClass, kRowCellClass);
    row->set(ZRBaseTableViewKeyPackList, list);
    if (options.disclosureIndicator) row->set(ZRBaseTableViewKeyRowAccessoryDisclosureIndicator, true);
    auto weak = weakSelf();
    row->set(ZRBaseTableViewKeyRowSelectBlock, [weak, list](TableView&, const IndexPath&) {
        if (auto me = weak.lock()) me->openPackList(list);
    });
    if (auto menu = makeListMenu(list, options)) row->set(ZRBaseTableViewKeyRowContextualMenu, menu);
    return row;
}

void KITPacklistsBaseViewController::reloadTableData() {
    tableSections.clear();
    listToPackedTextCache.clear();
    auto section = KITMakeSection();

    packLists = HolidayListDAO::fetchListsInUserOrder();
    if (!packLists.empty()) {
        RowOptions options;
        options.disclosureIndicator = showsDisclosureIndicator();
        options.copying = allowsCopying();
        options.deleting = allowsDeleting();
        // The menus hold looked-up texts, and the table they are looked up in may change.
        std::string texts = localizedString("TXT_COPY") + '\n' + localizedString("TXT_UNNAMED_PACKLIST");
        if (texts != builtRowsTexts_) {
            builtRows_.clear();
            builtRowsTexts_ = std::move(texts);
        }
        std::map<const HolidayList*, BuiltRow> built;
        for (const auto& list : packLists) {
            auto name = list->name();
            auto it = builtRows_.find(list.get());
            KITDictionaryRef row;
            if (it != builtRows_.end() && it->second.list == list && it->second.options == options &&
                it->second.name == name)
                row = it->second.row;
            else
                row = makeListRow(list, options);
            section->addRow(row);
            built.insert_or_assign(list.get(), BuiltRow{list, std::move(name), options, std::move(row)});
        }
        builtRows_ = std::move(built);
    } else {
        builtRows_.clear();
    }
    tableSections.push_back(section);
    if (!packLists.empty()) APPLOG_DEBUG("my lists: {}", packLists.size());

    auto table = tableView();
    table->setHidden(packLists.empty());
    noResultsLabel()->setHidden(!packLists.empty());

    if (packLists.size() >= kFooterMinimumCount) {
        footerText = std::to_string(packLists.size()) + " " + localizedString("TXT_LISTS");
        updateTableFooterView(*footerText);
        if (ColorSchemeManager::shared().colorMode() == KITColorMode::dark)
            headerTextColor = plat::ui::Color::whiteColor();
    } else if (footerText) {
        // A count left from an earlier reload would be wrong now.
        footerText.reset();
        table->setTableFooterView(plat::ui::make<plat::ui::View>());
    }

    if (packLists.size() <= 1) {
        if (showsSortButton()) navigationItem()->setRightBarButtonItem(nullptr);
        table->setEditing(false, true);
    }

    allCategories = CategoryDAO::fetchVisibleCategories();
    sortedEntriesForCategories.clear();
    for (const auto& category : allCategories) sortedEntriesForCategories[category] = category->sortedVisibleEntries();

    table->reloadData();

    if ((oldPacklistsCount == 0 && !packLists.empty()) || (oldPacklistsCount > 0 && packLists.empty())) {
        KITWormholeManager::shared()->sendMostCurrentPacklistDates();
        KITWormholeManager::shared()->sendPacklistsChanged();
    }
    oldPacklistsCount = packLists.size();
}

std::string KITPacklistsBaseViewController::packedText(const HolidayListPtr& list) {
    const std::string key = list->uriRepresentation();
    if (auto it = listToPackedTextCache.find(key); it != listToPackedTextCache.end()) return it->second;
    std::vector<plat::store::ObjectPtr> groups(allCategories.begin(), allCategories.end());
    auto text = KITSharedUtils::groupStatusText(groups, sortedEntriesForCategories, list, KITDisplayMode::pack,
                                                std::nullopt, std::nullopt, false, true);
    listToPackedTextCache.emplace(key, text);
    return text;
}

std::shared_ptr<TableViewCell> KITPacklistsBaseViewController::cellForRow(TableView& table,
                                                                          const IndexPath& indexPath) {
    auto cell = KITBaseTableViewController::cellForRow(table, indexPath);
    auto row = rowDictionaryForIndexPath(indexPath);
    if (row && cell) fillListCell(*cell, *row);
    return cell;
}

void KITPacklistsBaseViewController::fillListCell(TableViewCell& tableCell, const KITDictionary& row) {
    auto* cell = dynamic_cast<KITPacklistMultiLineTableViewCell*>(&tableCell);
    if (!cell) return;

    std::vector<std::string> lines;
    std::optional<std::string> title;
    std::optional<std::string> iconName;
    bool hasStartDate = false;
    auto appendProgress = [&lines](std::string progress) {
        if (!progress.empty()) lines.push_back(std::move(progress));
    };

    if (const auto* held = row.get<HolidayListPtr>(ZRBaseTableViewKeyPackList); held && *held) {
        const auto& list = *held;
        const auto name = list->name();
        title = name && !name->empty() ? *name : localizedString("TXT_UNNAMED_PACKLIST");
        lines = KITSharedDateUtils::packlistDateTexts(list->startDate(), list->endDate(), list->creationDate(),
                                                      list->lastEditDate(), std::nullopt, true, false, false);
        appendProgress(packedText(list));
        iconName = list->iconName();
        hasStartDate = list->startDate().has_value();
    } else if (const auto* file = row.get<KITJsonPackListPtr>(ZRBaseTableViewKeyJSONPackList); file && *file) {
        const auto& meta = **file;
        title = meta.name;
        lines = KITSharedDateUtils::packlistDateTexts(meta.startDate, meta.endDate, meta.creationDate,
                                                      meta.lastEditDate, meta.exportDate, true, false, false);
        appendProgress(KITSharedUtils::groupStatusText(std::nullopt, {}, nullptr, KITDisplayMode::pack, meta.all,
                                                       meta.notYetPacked, false, true));
        iconName = meta.iconName;
        hasStartDate = meta.startDate.has_value();
    }

    auto titleLabel = cell->titleLabel();
    titleLabel->setText(title);
    titleLabel->setAccessibilityLabel(localizedString("TXT_PACKLIST") + " - " + title.value_or(""));

    auto subtitle = cell->subtitleLabel();
    auto subtitle2 = cell->subtitle2Label();
    if (hasStartDate) {
        subtitle->setNumberOfLines(1);
        subtitle->setText(lines.empty() ? std::string() : lines.front());
        subtitle2->setNumberOfLines(0);
        subtitle2->setText(lines.size() > 1 ? joinLines(lines.begin() + 1, lines.end()) : std::string());
    } else {
        subtitle->setNumberOfLines(0);
        subtitle->setText(joinLines(lines.begin(), lines.end()));
        subtitle2->setNumberOfLines(1);
    }

    cell->iconImageView()->setImage(templateImage(iconName));

    if (row.boolean(ZRBaseTableViewKeyPackListImportImagesAvailable).value_or(false)) {
        cell->accessoryIconImageView()->setImage(templateImage(std::string(kPhotosIconName)));
        if (cell->accessoryIconImageViewHeightConstraint)
            cell->accessoryIconImageViewHeightConstraint->setConstant(kPhotosIconSize);
        if (cell->accessoryIconImageViewWidthConstraint)
            cell->accessoryIconImageViewWidthConstraint->setConstant(kPhotosIconSize);
    }
    cell->setNeedsUpdateConstraints();
}

// --- Opening, copying, scrolling back ---

void KITPacklistsBaseViewController::openPackList(const HolidayListPtr& list) {
    if (!list) return;
    auto screen = plat::ui::make<KITPackViewController>();
    screen->setPackList(list);
    screen->restoreLastDisplayMode();
    if (auto navigation = navigationController()) navigation->pushViewController(screen, true);
    doNotReloadOnNextWillAppear = true;
    cancelScrollRequest(lastOpenedPacklist);
    lastOpenedPacklist = list;
}

void KITPacklistsBaseViewController::copyPackList(const HolidayListPtr& list) {
    auto copy = HolidayList::copyList(list, nullptr, true);
    KITCoreDataHelper::shared().saveDefaultContextToPersistentStoreAndWait();
    KITWormholeManager::shared()->sendPacklistsChanged();
    KITDataManager::shared()->updateSpotlightIndex();
    plat::rt::MainQueue::shared().async([] { KITDataManager::shared()->updateShortcutItemsOnMainActor(); });
    reloadTableData();
    openPackList(copy);
}

void KITPacklistsBaseViewController::cancelScrollRequest(const HolidayListPtr& list) {
    if (list) delayed_.cancel(scrollKey(list));
}

bool KITPacklistsBaseViewController::hasPendingScrollRequest(const HolidayListPtr& list) const {
    return list && delayed_.isPending(scrollKey(list));
}

void KITPacklistsBaseViewController::scrollToPacklist(const HolidayListPtr& list) {
    lastOpenedPacklist.reset();
    if (!list) return;
    for (std::size_t s = 0; s < tableSections.size(); ++s) {
        const KITRowArray* rows = tableSections[s] ? tableSections[s]->rows() : nullptr;
        if (!rows) continue;
        for (std::size_t r = 0; r < rows->size(); ++r) {
            const auto* row = std::any_cast<KITDictionaryRef>(&(*rows)[r]);
            const HolidayListPtr* held =
                row && *row ? (*row)->get<HolidayListPtr>(ZRBaseTableViewKeyPackList) : nullptr;
            if (!held || *held != list) continue;
            const IndexPath indexPath{static_cast<int>(s), static_cast<int>(r)};
            auto weak = weakSelf();
            delayed_.schedule("scrollToRow", kScrollDelay, [weak, indexPath] {
                auto me = weak.lock();
                if (!me) return;
                auto table = me->tableView();
                if (indexPath.row < table->numberOfRows(indexPath.section))
                    table->scrollToRow(indexPath, plat::ui::TableScrollPosition::none, false);
            });
            return;
        }
    }
}

// --- Screen ---

void KITPacklistsBaseViewController::viewDidLoad() {
    KITBaseTableViewController::viewDidLoad();
    doNotReloadOnNextWillAppear = true;
    if (auto navigation = navigationController()) navigation->navigationBar()->setAccessibilityIdentifier("navbar");
    if (showsCancelButton()) {
        auto weak = weakSelf();
        auto cancel = [weak](plat::ui::BarButtonItem&) {
            if (auto me = weak.lock()) me->onCancel();
        };
        const std::string text = localizedString("TXT_CANCEL");
        navigationItem()->setRightBarButtonItem(
            text == "Done" ? plat::ui::BarButtonItem::withSystemItem(plat::ui::BarButtonSystemItem::done, cancel)
                           : plat::ui::BarButtonItem::withTitle(text, plat::ui::BarButtonItemStyle::plain, cancel));
    }
    auto label = noResultsLabel();
    label->setText(localizedString("TXT_NO_LISTS_AVAILABLE"));
    label->setAccessibilityIdentifier("no_lists_available");
}

void KITPacklistsBaseViewController::viewWillAppear(bool animated) {
    KITBaseTableViewController::viewWillAppear(animated);
    if (!SettingsManager::shared().initDataRunning && KITCoreDataHelper::shared().storeReady()) reloadTableData();
    if (auto list = lastOpenedPacklist) {
        auto weak = weakSelf();
        delayed_.schedule(scrollKey(list), kScrollRequestDelay, [weak, list] {
            if (auto me = weak.lock()) me->scrollToPacklist(list);
        });
    }
}

void KITPacklistsBaseViewController::viewWillTransitionToSize(plat::ui::Size size,
                                                              plat::ui::TransitionCoordinator& coordinator) {
    KITBaseTableViewController::viewWillTransitionToSize(size, coordinator);
    reloadTableData();
}
