#include "archive/import_csv_view_controller.h"

#include <malloc.h>

#include <algorithm>
#include <utility>

#include "archive/csv_import_index.h"
#include "base_screens/title_cells.h"
#include "foundation/localization.h"
#include "foundation/ui/color_scheme_manager.h"
#include "model/core_data_helper.h"
#include "platform/runtime/global_queue.h"
#include "platform/runtime/log.h"
#include "platform/runtime/main_queue.h"
#include "platform/text/number_format.h"
#include "platform/ui/bar_items.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/progress_display.h"
#include "platform/ui/table_view.h"

namespace {

void noteNotSaved(const std::string& error) {
    APPLOG_ERROR("error: the imported items could not be saved: {}", error);
    // What could not be written must not be written later with something else.
    KITCoreDataHelper::shared().rootSavingContext()->rollback();
    KITCoreDataHelper::reportFailedImportSave(error);
}

}  // namespace

ImportCsvViewController::ImportCsvViewController(std::vector<CsvItemImport> items) : importedItems(std::move(items)) {}

// The rows of a large file and what the import made of them go with the sheet, but the C library
// keeps freed memory for later allocations unless told: after a 100,000-row import hundreds of
// megabytes stayed resident. Once the sheet is gone (its rows are freed after this body runs), the
// main queue gives the free memory back to the system.
ImportCsvViewController::~ImportCsvViewController() {
    plat::rt::MainQueue::shared().postFromAnyThread([] { malloc_trim(0); });
}

std::string ImportCsvViewController::subtitleFor(const CsvItemImport& item) {
    std::string text = localizedString("TXT_CATEGORY") + ": " + item.category;
    if (item.storageLocation && !item.storageLocation->empty())
        text += "\n" + localizedString("TXT_STORAGELOCATION") + ": " + *item.storageLocation;
    // Whole grams, rounded half to even.
    if (item.weight)
        text += "\n" + localizedString("TXT_WEIGHT") + ": " + plat::text::formatDecimal(*item.weight, 0, 0);
    if (item.note && !item.note->empty()) text += "\n" + localizedString("TXT_NOTE") + ": " + *item.note;
    return text;
}

bool ImportCsvViewController::isExcluded(const std::string& id) const {
    return std::find(excludedUuids.begin(), excludedUuids.end(), id) != excludedUuids.end();
}

void ImportCsvViewController::viewDidLoad() {
    BaseTableViewController::viewDidLoad();
    navigationItem()->setTitle(localizedString("TXT_IMPORT"));
    // Swiping the sheet away would leave it unclear whether anything was imported.
    setModalInPresentation(true);
    headerText = localizedString(kHeaderKey);
    const bool anyWeight =
        std::any_of(importedItems.begin(), importedItems.end(), [](const CsvItemImport& i) { return i.weight; });
    if (anyWeight) headerText += "\n" + localizedString(kWeightHintKey);
    if (ColorSchemeManager::shared().colorMode() == KITColorMode::dark) headerTextColor = plat::ui::Color::whiteColor();

    std::weak_ptr<ImportCsvViewController> weak = std::static_pointer_cast<ImportCsvViewController>(selfController());
    navigationItem()->setLeftBarButtonItem(plat::ui::BarButtonItem::withSystemItem(
        plat::ui::BarButtonSystemItem::cancel, [weak](plat::ui::BarButtonItem&) {
            if (auto me = weak.lock()) me->onCloseButtonTapped();
        }));
    navigationItem()->setRightBarButtonItem(plat::ui::BarButtonItem::withTitle(
        localizedString("TXT_IMPORT"), plat::ui::BarButtonItemStyle::done, [weak](plat::ui::BarButtonItem&) {
            if (auto me = weak.lock()) me->onImportButtonTapped();
        }));
}

void ImportCsvViewController::reloadTableData() {
    baseSections.clear();
    std::weak_ptr<ImportCsvViewController> weak = std::static_pointer_cast<ImportCsvViewController>(selfController());
    BaseTableViewSection section;
    for (const CsvItemImport& item : importedItems) {
        TitleSubtitleTableViewCellData data;
        // A name that is a "GUI" key shows that key's text; it is stored as typed.
        data.title = localizedString(item.name);
        data.subtitle = subtitleFor(item);
        // One line per detail: the row grows to show each of them.
        data.subtitleNumberOfLines = 0;
        BaseTableViewRowSettings settings;
        settings.selectable = true;
        settings.addCheckmarkImage = !isExcluded(item.id);
        settings.selectionHandler = [weak, id = item.id](plat::ui::TableView*, std::optional<plat::ui::IndexPath>) {
            if (auto me = weak.lock()) me->toggleExclusion(id);
        };
        section.rowConfigurators.push_back(makeConfigurator<TitleSubtitleTableViewCell>(data, std::move(settings)));
    }
    baseSections.push_back(std::move(section));

    auto table = tableView();
    for (const auto& row : baseSections.back().rowConfigurators)
        table->registerCellClass(row->cellClass(), row->reuseIdentifier());
    table->reloadData();
}

void ImportCsvViewController::toggleExclusion(const std::string& id) {
    auto it = std::find(excludedUuids.begin(), excludedUuids.end(), id);
    if (it != excludedUuids.end())
        excludedUuids.erase(it);
    else
        excludedUuids.push_back(id);
    std::weak_ptr<ImportCsvViewController> weak = std::static_pointer_cast<ImportCsvViewController>(selfController());
    delayed_.schedule("reload", kReloadDelay, [weak] {
        if (auto me = weak.lock()) me->reloadTableData();
    });
}

void ImportCsvViewController::onCloseButtonTapped() {
    if (auto listener = delegate.lock()) {
        listener->importCsvViewControllerDidClose(*this);
        return;
    }
    dismiss(true);
}

void ImportCsvViewController::onImportButtonTapped() { startImport(); }

void ImportCsvViewController::importRows(const std::vector<CsvItemImport>& items,
                                         const std::unordered_set<std::string>& excluded,
                                         const plat::store::ContextPtr& context) {
    CsvImportIndex index(context);
    index.expectRows(items.size());
    for (const CsvItemImport& item : items) {
        if (excluded.contains(item.id)) continue;
        // An empty cell names no category: the row is shown but never lands in a nameless one.
        if (item.category.empty()) continue;
        KITCategoryPtr category = index.visibleCategory(item.category);
        if (!category) category = index.createCategory(item.category);
        if (!category) continue;
        // Existing items stay exactly as they are, also those this import made a row earlier.
        if (index.visibleEntry(item.name, category->intID().value_or(0))) continue;
        EntryPtr entry = index.createEntry(item.name, category);
        if (!entry) continue;
        if (item.storageLocation && !item.storageLocation->empty()) {
            KITStorageLocationPtr location = index.location(*item.storageLocation);
            if (!location) location = index.createLocation(*item.storageLocation);
            if (location) entry->setStorageLocation(location);
        }
        if (item.weight) entry->setWeight(item.weight);
        if (item.note && !item.note->empty()) entry->setNotes(item.note);
    }
}

std::unordered_set<std::string> ImportCsvViewController::excludedSet() const {
    return {excludedUuids.begin(), excludedUuids.end()};
}

plat::store::ContextPtr ImportCsvViewController::importContext() {
    KITCoreDataHelper& store = KITCoreDataHelper::shared();
    // The import used to take along what the main context held unsaved, and it sees it: that
    // leaves first (at once, the write follows on the store's queue).
    if (auto main = store.defaultContext(); main && main->hasChanges()) store.saveDefaultContextToPersistentStore({});
    // The rows become objects of a context of their own, which no screen reads until it is saved.
    return store.newChildContextOfRootSavingContext();
}

void ImportCsvViewController::importItems() {
    plat::store::ContextPtr context = importContext();
    importRows(importedItems, excludedSet(), context);
    std::string error;
    if (context->hasChanges() && !context->saveToPersistentStoreAndWait(&error)) noteNotSaved(error);
    dismiss(true);
}

void ImportCsvViewController::startImport() {
    if (importing_) return;
    importing_ = true;
    // Over the whole sheet: its buttons and rows wait while the import runs; the page stays alive.
    auto nav = navigationController();
    cover_ = nav ? nav->view() : view();
    plat::ui::ProgressDisplay::show(cover_, true, "");
    plat::store::ContextPtr context = importContext();
    // Finding what to make among thousands of rows and making it takes seconds: off the main thread.
    // The rows never change; the exclusions are copied, as the sheet keeps taking taps.
    auto self = std::static_pointer_cast<ImportCsvViewController>(selfController());
    std::weak_ptr<ImportCsvViewController> weak = self;
    plat::rt::dispatchGlobal([self, weak, context, excluded = excludedSet()]() mutable {
        importRows(self->importedItems, excluded, context);
        // The screen is let go on the main thread, never here.
        auto release = [self = std::move(self)] {};
        if (!context->hasChanges()) {
            plat::rt::MainQueue::shared().postFromAnyThread([weak, release = std::move(release)] {
                if (auto me = weak.lock()) me->endImport(true, "");
            });
            return;
        }
        // The changes leave for the store file from here; the sheet closes once they are written.
        context->saveToPersistentStore([weak](bool written, const std::string& error) {
            if (auto me = weak.lock())
                me->endImport(written, error);
            else if (!written)
                noteNotSaved(error);
        });
        plat::rt::MainQueue::shared().postFromAnyThread(std::move(release));
    });
}

void ImportCsvViewController::endImport(bool written, const std::string& error) {
    if (!written) noteNotSaved(error);
    if (auto cover = std::exchange(cover_, nullptr)) plat::ui::ProgressDisplay::hide(cover, true);
    importing_ = false;
    dismiss(true);
}
