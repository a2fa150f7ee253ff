/*
 * Builds the settings screen as a table of row dictionaries and carries out what a tap or a switch
 * asks for. rebuildSections reads the current settings, cloud state and backups into fresh
 * sections; cellForRow then wires the switches by the kind stored in the row. A handler writes the
 * setting or starts the work, and a rebuild, delayed or direct, brings the new state back to the
 * rows, so no row is edited in place. Longer work such as merging, importing and exporting runs
 * through completions or notifications that end in a method here, and the work on the table and
 * the dialogs belongs on the main thread.
 */
#include "settings/settings_view_controller.h"

#include <optional>
#include <string>
#include <utility>

#include "archive/automatic_backups_view_controller.h"
#include "base_screens/base_navigation_controller.h"
#include "base_screens/content_cells.h"
#include "base_screens/pending_url.h"
#include "base_screens/screen_events.h"
#include "base_screens/shell_services.h"
#include "foundation/extension_services.h"
#include "foundation/localization.h"
#include "foundation/settings_manager.h"
#include "foundation/ui/alerts.h"
#include "foundation/ui/color_scheme_manager.h"
#include "foundation/ui/reachability.h"
#include "model/core_data_helper.h"
#include "model/holiday_list_dao.h"
#include "model/settings_migration.h"
#include "model/sync_services.h"
#include "platform/runtime/invariant.h"
#include "platform/runtime/log.h"
#include "platform/runtime/notification_center.h"
#include "platform/runtime/paths.h"
#include "platform/runtime/user_defaults.h"
#include "platform/text/text.h"
#include "platform/ui/application.h"
#include "platform/ui/bars.h"
#include "platform/ui/font.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/presentation.h"
#include "platform/ui/progress_display.h"
#include "platform/ui/switch.h"
#include "platform/ui/table_view.h"
#include "platform/ui/text.h"
#include "platform/ui/url.h"
#include "sharing/dropbox_activities.h"
#include "sharing/dropbox_api2_manager.h"

using plat::ui::IndexPath;
using plat::ui::TableView;

namespace {

constexpr const char* kHeaderCell = "KITSettingsHeaderTableViewCell";

KITDictionaryRef textRow(const std::string& title) {
    auto row = KITDictionary::make();
    row->set(ZRBaseTableViewKeyRowTitle, title);
    return row;
}

KITDictionaryRef headerRow(const std::string& title) {
    auto row = textRow(title);
    row->set(ZRBaseTableViewKeyRowClass, kHeaderCell);
    return row;
}

// The kind is stored as an unsigned and must stay one: cellForRow reads it back with
// get<unsigned>, and a value of another type would leave the switch without its state and its
// handler. The cell class matters just as much, since only a cell of the switch class is
// configured there.
KITDictionaryRef switchRow(const std::string& title, KITSettingsRowKind kind) {
    auto row = textRow(title);
    row->set(ZRBaseTableViewKeyRowClass, KITLabelWithSwitchTableViewCell::kCellClassName);
    row->set(KITSettingsViewControllerCellRow, static_cast<unsigned>(kind));
    return row;
}

// Marks a row that has no switch with a kind, under the same key and in the same unsigned form as
// switchRow uses. Such a row keeps its ordinary cell, so cellForRow passes it by and its select
// block does the work.
void setKind(KITDictionary& row, KITSettingsRowKind kind) {
    row.set(KITSettingsViewControllerCellRow, static_cast<unsigned>(kind));
}

// The row's text in the body font, then a bare line break, then the explanation in the caption font.
void setExplanation(KITDictionary& row, const std::string& title, const std::string& explanation) {
    plat::ui::TextAttributes body;
    body.font = plat::ui::Font::preferredFont(plat::ui::TextStyle::body);
    plat::ui::TextAttributes caption;
    caption.font = plat::ui::Font::preferredFont(plat::ui::TextStyle::caption1);
    plat::ui::AttributedString text(title, body);
    text.append(plat::ui::AttributedString("\n"));
    text.append(plat::ui::AttributedString(explanation, caption));
    // The plain title set by textRow stays in the row beside this text, under its own key.
    row.set(ZRBaseTableViewKeyRowTitleAttributedText, std::move(text));
}

// With no value the key is not set at all, which keeps a missing subtitle apart from an empty one.
void setSubtitle(KITDictionary& row, const std::optional<std::string>& subtitle) {
    if (subtitle) row.set(ZRBaseTableViewKeyRowSubTitle, *subtitle);
}

KITDictionaryRef makeSection(std::vector<KITDictionaryRef> rows) {
    auto section = KITDictionary::make();
    // The array is set before the loop so that a section made from no rows still carries the key
    // with an empty list. The rows are shared pointers, so a caller that keeps one still refers to
    // the same row.
    section->set(ZRBaseTableViewKeySectionRows, KITRowArray{});
    for (auto& row : rows) section->addRow(row);
    return section;
}

}  // namespace

// The cast is unchecked; it relies on selfController() returning this very controller. The shared
// pointer is what weak captures, observers and delegates are made from, as a bare this could not
// tell them whether the screen still lives.
std::shared_ptr<KITSettingsViewController> KITSettingsViewController::me() {
    return std::static_pointer_cast<KITSettingsViewController>(selfController());
}

void KITSettingsViewController::scheduleRebuild() {
    // Held weakly, so a refresh that comes due after the screen has gone does nothing and the
    // waiting task does not keep the screen alive.
    std::weak_ptr<KITSettingsViewController> weak = me();
    // Each change its own refresh: quick changes must not swallow each other's.
    delayed_.schedule("rebuildSections", kRebuildDelay, [weak] {
        if (auto self = weak.lock()) self->rebuildSections();
    });
}

// --- Screen ---

void KITSettingsViewController::viewDidLoad() {
    KIT_ASSERT_MAIN_THREAD();
    KITBaseTableViewController::viewDidLoad();
    navigationItem()->setTitle(localizedString("TXT_SETTINGS"));
}

void KITSettingsViewController::viewWillAppear(bool animated) {
    KIT_ASSERT_MAIN_THREAD();
    // Builds with the duplicates answer of the last appearance; the check below corrects it.
    KITBaseTableViewController::viewWillAppear(animated);
    if (auto navigation = navigationController()) navigation->setToolbarHidden(true, false);
    // Only the flag is reset here, not the table: the rows already built stay until the next
    // rebuild. If another rebuild comes before the check answers, the row for removing duplicates
    // is left out until the answer puts it back.
    hasDuplicates_ = false;
    startDuplicateCheck();
    auto& center = plat::rt::NotificationCenter::defaultCenter();
    // Removed before it is added, so that two appearances without a disappearance between them do
    // not leave two observers and rebuild the table twice for one redirect.
    center.removeObserver(this, KITDropboxHandledUrl);
    screen_events::observe(me(), KITDropboxHandledUrl, &KITSettingsViewController::onDropboxHandledLink);
}

void KITSettingsViewController::viewWillDisappear(bool animated) {
    KIT_ASSERT_MAIN_THREAD();
    // Observed only while the screen shows. A redirect handled in the meantime is not lost to the
    // table, since the next appearance builds the rows from the client's state again.
    plat::rt::NotificationCenter::defaultCenter().removeObserver(this, KITDropboxHandledUrl);
    KITBaseTableViewController::viewWillDisappear(animated);
}

// Asks for duplicates and rebuilds with the answer, whichever it is: a "no" must rebuild too, or a
// row left from an earlier answer would stay on screen. The answer has to arrive on the main
// thread, because rebuildSections asserts it. Used on each appearance and again after a merge.
void KITSettingsViewController::startDuplicateCheck() {
    std::weak_ptr<KITSettingsViewController> weak = me();
    KITCoreDataHelper::shared().checkForDuplicates([weak](bool found) {
        auto self = weak.lock();
        if (!self) return;
        self->hasDuplicates_ = found;
        self->rebuildSections();
    });
}

void KITSettingsViewController::onDropboxHandledLink(const plat::rt::Notification& notification) {
    // A true result means the notification has been passed on to the main thread, where this
    // method runs again; the present call must then leave the table alone.
    if (screen_events::resendOnMain(me(), &KITSettingsViewController::onDropboxHandledLink, notification)) return;
    rebuildSections();
}

// --- Table ---

void KITSettingsViewController::rebuildSections() {
    KIT_ASSERT_MAIN_THREAD();
    // The sections are made from nothing each time, and the order of the calls below is their
    // order on screen. Each builder appends exactly one section, so there are always seven, with
    // the header as row 0 of each. Clearing first is essential, since the builders only append.
    // The reload comes last, when the list is complete again.
    tableSections.clear();
    buildApplicationSection();
    buildListsSection();
    buildGroupingSection();
    buildInventorySection();
    buildItemsSection();
    buildImportExportSection();
    buildBackupSection();
    tableView()->reloadData();
}

// The rows here vary: header, design, colour scheme, iCloud, idle timer and initial import make
// six, and the duplicates row and the free app row can bring them to eight. The idle timer row is
// therefore at index 4 or 5, which is why handlers and switches go by the row's block or kind and
// not by its index.
void KITSettingsViewController::buildApplicationSection() {
    // The select blocks end up in tableSections, which this controller owns. A strong pointer in
    // them would make the controller own itself and it would never be freed; the other builders
    // capture weakly for the same reason.
    std::weak_ptr<KITSettingsViewController> weak = me();
    std::vector<KITDictionaryRef> rows{headerRow(localizedString("TXT_APPLICATION"))};

    auto design = textRow(localizedString("TXT_DESIGN"));
    setSubtitle(*design, ColorSchemeManager::colorModeTitle(ColorSchemeManager::shared().colorMode()));
    design->set(ZRBaseTableViewKeyRowSelectBlock, [weak](TableView&, const IndexPath&) {
        if (auto self = weak.lock()) self->toggleColorMode();
    });
    rows.push_back(design);

    auto scheme = textRow(localizedString("TXT_COLORSCHEME"));
    scheme->set(ZRBaseTableViewKeyRowSubTitle,
                ColorSchemeManager::colorSchemeTitle(ColorSchemeManager::currentColorScheme()));
    scheme->set(ZRBaseTableViewKeyRowAccessoryDisclosureIndicator, true);
    scheme->set(ZRBaseTableViewKeyRowSelectBlock, [weak](TableView&, const IndexPath&) {
        if (auto self = weak.lock()) self->showColorSchemeSelection();
    });
    rows.push_back(scheme);

    rows.push_back(switchRow(localizedString("iCloud"), KITSettingsRowKind::iCloud));

    // Shown only after a check has found something. The flag is false from each appearance until
    // the answer, and again right after a merge.
    if (hasDuplicates_) {
        auto duplicates = textRow(localizedString("TXT_REMOVE_DUPLICATES"));
        duplicates->set(ZRBaseTableViewKeyRowAccessoryDisclosureIndicator, true);
        duplicates->set(ZRBaseTableViewKeyRowSelectBlock, [weak](TableView&, const IndexPath&) {
            if (auto self = weak.lock()) self->removeDuplicates();
        });
        rows.push_back(duplicates);
    }

    rows.push_back(
        switchRow(localizedString("TXT_DISABLE_AUTOLOCK_WHEN_LIST_OPENED"), KITSettingsRowKind::idleTimerDisabled));

    auto initial = textRow(localizedString("TXT_IMPORT_INITIAL_DATABASE"));
    initial->set(ZRBaseTableViewKeyRowNumberOfLines, 0);
    initial->set(ZRBaseTableViewKeyRowSelectBlock, [weak](TableView&, const IndexPath&) {
        if (auto self = weak.lock()) self->askImportInitialDatabase();
    });
    rows.push_back(initial);

    // Asked anew at every rebuild, so the row comes and goes with what the export manager finds.
    if (KITFreeToProExportManager::shared()->canImportFromFreeApp()) {
        auto free = textRow(localizedString("TXT_IMPORT_FROM_FREE_APP"));
        free->set(ZRBaseTableViewKeyRowNumberOfLines, 0);
        free->set(ZRBaseTableViewKeyRowSelectBlock, [weak](TableView&, const IndexPath&) {
            if (auto self = weak.lock()) self->askImportFromFreeApp();
        });
        rows.push_back(free);
    }

    tableSections.push_back(makeSection(std::move(rows)));
}

void KITSettingsViewController::buildListsSection() {
    std::weak_ptr<KITSettingsViewController> weak = me();
    const std::string sectionText = localizedString("TXT_LISTS");
    const SettingsManager& settings = SettingsManager::shared();

    // A 0/1 setting shown by the text of its value and flipped by a tap.
    auto flipRow = [&](const char* titleKey, KITSettingsRowKind kind, int value, const char* oneKey,
                       const char* zeroKey, int (SettingsManager::*getter)() const,
                       void (SettingsManager::*setter)(int)) {
        // The title serves both as the row's text and as the second half of the accessibility
        // label, which names the section first: section "A" and title "B" are read as "A - B". The
        // header is a separate row, so without the prefix the section would not be heard on this
        // one.
        const std::string title = localizedString(titleKey);
        auto row = textRow(title);
        row->set(ZRBaseTableViewKeyRowAccessibilityLabel, sectionText + " - " + title);
        setKind(*row, kind);
        // Only 1 gives the first text; 0 and any other number give the second. The value was read
        // when the row was built, so the text changes only through a rebuild.
        row->set(ZRBaseTableViewKeyRowSubTitle, localizedString(value == 1 ? oneKey : zeroKey));
        // The getter and setter are copied into the block because it runs long after this builder
        // has returned. The tap reads the setting afresh through the getter instead of relying on
        // the value shown, so two quick taps before the rebuild flip it twice and end where they
        // began.
        row->set(ZRBaseTableViewKeyRowSelectBlock, [weak, getter, setter](TableView&, const IndexPath&) {
            if (auto self = weak.lock()) self->toggleSetting(getter, setter);
        });
        return row;
    };

    tableSections.push_back(makeSection({
        headerRow(sectionText),
        flipRow("TXT_CHANGE_AMOUNT", KITSettingsRowKind::settingFlip, settings.packCellTapMode(), "TXT_TAP_WHOLE_ROW",
                "TXT_TAP_CHECKMARK", &SettingsManager::packCellTapMode, &SettingsManager::setPackCellTapMode),
        flipRow("TXT_COUNTING_WHILE_PACKING", KITSettingsRowKind::countingFlip, settings.packItemCountMode(),
                "TXT_PACKED_SETTINGS", "TXT_NOT_PACKED_SETTINGS", &SettingsManager::packItemCountMode,
                &SettingsManager::setPackItemCountMode),
        flipRow("TXT_GROUP_EXPANDING", KITSettingsRowKind::settingFlip, settings.packGroupExpandMode(),
                "TXT_GROUP_EXPANDING_MORE_GROUPS_OPEN", "TXT_GROUP_EXPANDING_ONLY_ONE_GROUP_OPEN",
                &SettingsManager::packGroupExpandMode, &SettingsManager::setPackGroupExpandMode),
    }));
}

void KITSettingsViewController::buildGroupingSection() {
    std::weak_ptr<KITSettingsViewController> weak = me();
    const std::string sectionText = localizedString("TXT_GROUPING");
    const SettingsManager& settings = SettingsManager::shared();
    // Takes a bool because the two settings below are of different types: the plan mode is an
    // enumeration and the pack mode a number, where 1 stands for storage locations. Both rows thus
    // use the same two texts.
    auto groupingText = [](bool storageLocations) {
        return localizedString(storageLocations ? "TXT_STORAGELOCATIONS" : "TXT_CATEGORIES");
    };

    const std::string planTitle = localizedString("TXT_PLAN_GROUP");
    auto plan = textRow(planTitle);
    plan->set(ZRBaseTableViewKeyRowAccessibilityLabel, sectionText + " - " + planTitle);
    setKind(*plan, KITSettingsRowKind::settingFlip);
    plan->set(ZRBaseTableViewKeyRowSubTitle,
              groupingText(settings.planGroupMode() == KITPlanGroupMode::storageLocations));
    // The plan mode is not an int, so it cannot go through toggleSetting like the pack mode below
    // and has a toggle of its own.
    plan->set(ZRBaseTableViewKeyRowSelectBlock, [weak](TableView&, const IndexPath&) {
        if (auto self = weak.lock()) self->togglePlanGroupMode();
    });

    const std::string packTitle = localizedString("TXT_PACK_GROUP");
    auto pack = textRow(packTitle);
    pack->set(ZRBaseTableViewKeyRowAccessibilityLabel, sectionText + " - " + packTitle);
    setKind(*pack, KITSettingsRowKind::settingFlip);
    pack->set(ZRBaseTableViewKeyRowSubTitle, groupingText(settings.packGroupMode() == 1));
    pack->set(ZRBaseTableViewKeyRowSelectBlock, [weak](TableView&, const IndexPath&) {
        if (auto self = weak.lock())
            self->toggleSetting(&SettingsManager::packGroupMode, &SettingsManager::setPackGroupMode);
    });

    tableSections.push_back(makeSection({headerRow(sectionText), plan, pack}));
}

void KITSettingsViewController::buildInventorySection() {
    const std::string title = localizedString("TXT_SHOW_PACKLIST_INFOS");
    auto info = switchRow(title, KITSettingsRowKind::inventoryPacklistInfo);
    // Adds the two-line text to a row that switchRow has already given its title, cell class and
    // kind; the kind is what later ties the switch to its setting.
    setExplanation(*info, title, localizedString("TXT_SHOW_PACKLIST_INFOS_DETAIL"));
    tableSections.push_back(makeSection({headerRow(localizedString("TXT_INVENTORY_LIST")), info}));
}

void KITSettingsViewController::buildItemsSection() {
    const std::string title = localizedString("TXT_KEEP_CREATE_ITEM_SCREEN_OPEN");
    auto keepOpen = switchRow(title, KITSettingsRowKind::keepCreateItemScreenOpen);
    setExplanation(*keepOpen, title, localizedString("TXT_KEEP_CREATE_ITEM_SCREEN_OPEN_INFOTEXT"));
    tableSections.push_back(makeSection({headerRow(plat::text::capitalized(localizedString("TXT_ITEMS"))), keepOpen}));
}

// The number of rows follows the state of the account. Without an app key there are four: the
// header, the image switch and the two exports. With a key but no account the account switch makes
// five. With a linked account the second image switch and the import at the end make seven.
void KITSettingsViewController::buildImportExportSection() {
    std::weak_ptr<KITSettingsViewController> weak = me();
    // Without an app key nothing of the file-hosting service is offered: no account, no import.
    const bool keyed = KITDropboxClient::shared()->canAuthorize();
    // The key is tested first, so the client is not asked for an account when it could not have
    // been given one. It also means that linked implies keyed, on which the rows below rely.
    const bool linked = keyed && KITDropboxClient::shared()->hasAuthorizedClient();
    std::vector<KITDictionaryRef> rows{
        headerRow(localizedString("TXT_IMPORT_EXPORT_SHARING")),
        switchRow(localizedString("TXT_EXPORT_IMAGES_FOR_SHARING"), KITSettingsRowKind::exportImagesForSharing),
    };
    if (keyed) rows.push_back(switchRow(localizedString("TXT_DROPBOX_SETTINGS"), KITSettingsRowKind::dropbox));
    if (linked)
        rows.push_back(
            switchRow(localizedString("TXT_EXPORT_IMAGES_FOR_DROPBOX"), KITSettingsRowKind::exportImagesForDropbox));

    // Chosen once for both export rows, from the setting of the image switch above them. Turning
    // that switch leads to a rebuild, and only that rebuild brings the other text.
    const std::string explanation = localizedString(SettingsManager::shared().exportPacklistImagesForSharing()
                                                        ? "TXT_EXPORT_SUBTITLE_IMAGES_INCLUDED"
                                                        : "TXT_EXPORT_SUBTITLE_IMAGES_NOT_INCLUDED");
    auto exportRow = [&](const char* key, void (KITSettingsViewController::*action)(const IndexPath&)) {
        const std::string title = localizedString(key);
        auto row = textRow(title);
        row->set(ZRBaseTableViewKeyRowClass, KITMultiLineLabelTableViewCell::kCellClassName);
        setExplanation(*row, title, explanation);
        // The action is a member function pointer, copied along with the weak pointer because the
        // surrounding lambda and its references are gone when the tap comes. The index path is
        // handed on since the share sheet needs the row's place to anchor its popover.
        row->set(ZRBaseTableViewKeyRowSelectBlock, [weak, action](TableView&, const IndexPath& path) {
            if (auto self = weak.lock()) ((*self).*action)(path);
        });
        return row;
    };
    rows.push_back(exportRow("TXT_EXPORT_INVENTORY_LIST", &KITSettingsViewController::exportInventoryList));
    rows.push_back(exportRow("TXT_EXPORT_ALL_PACKLISTS", &KITSettingsViewController::exportAllLists));

    if (linked) {
        auto import = textRow(localizedString("TXT_IMPORT_INVENTORY_LIST_FROM_DROPBOX"));
        import->set(ZRBaseTableViewKeyRowSelectBlock, [weak](TableView&, const IndexPath&) {
            if (auto self = weak.lock()) self->askImportInventoryFromDropbox();
    });
    rows.push_back(import);
}
tableSections.push_back(makeSection(std::move(rows)));
}

void KITSettingsViewController::buildBackupSection() {
    std::weak_ptr<KITSettingsViewController> weak = me();
    std::vector<KITDictionaryRef> rows{headerRow(localizedString("TXT_BACKUP_AND_RESTORE"))};

    auto create = textRow(localizedString("TXT_CREATE_BACKUP"));
    create->set(ZRBaseTableViewKeyRowSelectBlock, [weak](TableView&, const IndexPath&) {
        if (auto self = weak.lock()) self->createBackup();
    });
    rows.push_back(create);

    // Offered only when at least one backup folder exists. The folders are looked up at every
    // rebuild, so the row appears after the first backup made from this screen.
    if (!KITSyncManager::shared()->backupFolderPaths().empty()) {
        auto restore = textRow(localizedString("TXT_RESTORE_PACKLISTS"));
        restore->set(ZRBaseTableViewKeyRowAccessoryDisclosureIndicator, true);
        restore->set(ZRBaseTableViewKeyRowSelectBlock, [weak](TableView&, const IndexPath&) {
            if (auto self = weak.lock()) self->showBackupSelection();
        });
        rows.push_back(restore);
    }

    auto automatic = textRow(localizedString("TXT_AUTOMATIC_BACKUPS"));
    automatic->set(ZRBaseTableViewKeyRowAccessoryDisclosureIndicator, true);
    automatic->set(ZRBaseTableViewKeyRowSelectBlock, [weak](TableView&, const IndexPath&) {
        if (auto self = weak.lock()) self->showAutomaticBackups();
    });
    rows.push_back(automatic);

    tableSections.push_back(makeSection(std::move(rows)));
}

std::shared_ptr<plat::ui::TableViewCell> KITSettingsViewController::cellForRow(TableView& table,
                                                                               const IndexPath& indexPath) {
    KIT_ASSERT_MAIN_THREAD();
    // The base class makes the cell from the row dictionary; this method only adds what a switch
    // needs. A cell of another class gives a null cast below and is returned as it came.
    auto cell = KITBaseTableViewController::cellForRow(table, indexPath);
    auto* switchCell = dynamic_cast<KITLabelWithSwitchTableViewCell*>(cell.get());
    auto row = rowDictionaryForIndexPath(indexPath);
    if (switchCell && row) {
        // The bound is checked before the number is turned into an enumeration value, so a kind
        // outside the known range leaves the cell as the base class made it. A row without a kind
        // gives a null pointer and is left alone too.
        if (const unsigned* kind = row->get<unsigned>(KITSettingsViewControllerCellRow);
            kind && *kind <= KITSettingsRowKindMaxRaw)
            configureSwitchCell(*switchCell, *kind);
    }
    return cell;
}

// Sets the switch to the stored state and replaces its handler. Both must happen on every call,
// because a table cell can be reused for another row and would otherwise show or change the
// setting of the row before. The states are set without animation, so that a reload does not look
// like a change.
void KITSettingsViewController::configureSwitchCell(KITLabelWithSwitchTableViewCell& cell, unsigned kind) {
    KIT_ASSERT_MAIN_THREAD();
    std::weak_ptr<KITSettingsViewController> weak = me();
    SettingsManager& settings = SettingsManager::shared();
    auto settingSwitch = [&](bool on, void (SettingsManager::*setter)(bool)) {
        cell.cellSwitch()->setOn(on, false);
        // The setter is captured by value: the outer lambda holds its surroundings by reference
        // and ends with this call, while the handler lives on in the cell.
        cell.switchChangedBlock = [weak, setter](plat::ui::Switch&, bool value) {
            if (auto self = weak.lock()) self->boolSwitchChanged(setter, value);
        };
    };
    switch (static_cast<KITSettingsRowKind>(kind)) {
        case KITSettingsRowKind::iCloud:
            // This state is kept directly in the user defaults, under the same key that
            // iCloudSwitchChanged writes, and not in SettingsManager like its neighbours.
            cell.cellSwitch()->setOn(plat::rt::UserDefaults::standard().boolForKey(kICloudOnKey), false);
            cell.switchChangedBlock = [weak](plat::ui::Switch&, bool value) {
                if (auto self = weak.lock()) self->iCloudSwitchChanged(value);
            };
            break;
        case KITSettingsRowKind::dropbox:
            // Shows whether an account is really linked; there is no stored on/off setting behind
            // it. After a failed or abandoned sign-in the next rebuild therefore puts the switch
            // back to off.
            cell.cellSwitch()->setOn(KITDropboxClient::shared()->hasAuthorizedClient(), false);
            cell.switchChangedBlock = [weak](plat::ui::Switch&, bool value) {
                if (auto self = weak.lock()) self->dropboxSwitchChanged(value);
            };
            break;
        case KITSettingsRowKind::exportImagesForSharing:
            settingSwitch(settings.exportPacklistImagesForSharing(),
                          &SettingsManager::setExportPacklistImagesForSharing);
            break;
        case KITSettingsRowKind::exportImagesForDropbox:
            settingSwitch(settings.exportPacklistImagesForDropbox(),
                          &SettingsManager::setExportPacklistImagesForDropbox);
            break;
        case KITSettingsRowKind::idleTimerDisabled:
            settingSwitch(settings.idleTimerDisabledWhenListIsOpen(),
                          &SettingsManager::setIdleTimerDisabledWhenListIsOpen);
            break;
        case KITSettingsRowKind::inventoryPacklistInfo:
            // The setting is a number, and only 1 counts as on. The handler writes 1 or 0
            // accordingly, so any other stored value would show as off and be replaced at the
            // first change.
            cell.cellSwitch()->setOn(settings.inventoryPacklistInfoMode() == 1, false);
            cell.switchChangedBlock = [weak](plat::ui::Switch&, bool value) {
                if (auto self = weak.lock()) self->inventoryInfoSwitchChanged(value);
            };
            break;
        case KITSettingsRowKind::keepCreateItemScreenOpen:
            settingSwitch(settings.keepViewOpenWhenSavingNewItem(), &SettingsManager::setKeepViewOpenWhenSavingNewItem);
            break;
        // Kinds of rows that have no switch: the flips are worked by their select blocks. They are
        // listed instead of being caught by a default, so that a compiler which warns about
        // unhandled enumeration values can point out a new kind.
        case KITSettingsRowKind::countingFlip:
        case KITSettingsRowKind::settingFlip:
        case KITSettingsRowKind::unusedFour:
        case KITSettingsRowKind::unusedFive: break;
    }
}

// --- Settings ---

void KITSettingsViewController::boolSwitchChanged(void (SettingsManager::*setter)(bool), bool on) {
    KIT_ASSERT_MAIN_THREAD();
    (SettingsManager::shared().*setter)(on);
    // Rebuilds the whole table even though the switch already shows its new state, because other
    // rows may depend on the setting, such as the explanation under both exports.
    scheduleRebuild();
}

void KITSettingsViewController::inventoryInfoSwitchChanged(bool on) {
    KIT_ASSERT_MAIN_THREAD();
    SettingsManager::shared().setInventoryPacklistInfoMode(on ? 1 : 0);
    scheduleRebuild();
}

void KITSettingsViewController::toggleSetting(int (SettingsManager::*getter)() const,
                                              void (SettingsManager::*setter)(int)) {
    // Flips the lowest bit: 0 becomes 1 and 1 becomes 0. It is meant for settings that hold only
    // these two values; a 2 would become 3 and from then on alternate between the two, never
    // reaching 0 or 1.
    KIT_ASSERT_MAIN_THREAD();
    SettingsManager& settings = SettingsManager::shared();
    (settings.*setter)((settings.*getter)() ^ 1);
    scheduleRebuild();
}

void KITSettingsViewController::togglePlanGroupMode() {
    KIT_ASSERT_MAIN_THREAD();
    SettingsManager& settings = SettingsManager::shared();
    // Storage locations lead to categories, and every other value leads to storage locations, so
    // two taps always return to a mode that the row can name.
    settings.setPlanGroupMode(settings.planGroupMode() == KITPlanGroupMode::storageLocations
                                  ? KITPlanGroupMode::categories
                                  : KITPlanGroupMode::storageLocations);
    scheduleRebuild();
}

void KITSettingsViewController::toggleColorMode() {
    KIT_ASSERT_MAIN_THREAD();
    auto& colors = ColorSchemeManager::shared();
    // An undefined mode counts as dark here, so the first tap makes it bright.
    colors.setColorMode(colors.colorMode() == KITColorMode::bright ? KITColorMode::dark : KITColorMode::bright);
    scheduleRebuild();
}

void KITSettingsViewController::showColorSchemeSelection() {
    KIT_ASSERT_MAIN_THREAD();
    auto navigation = navigationController();
    // Without a navigation controller there is nothing to push onto, and the tap has no effect.
    // The choice comes back through didSelectColorScheme.
    if (!navigation) return;
    auto chooser = plat::ui::make<SelectColorSchemeViewController>();
    chooser->delegate = std::static_pointer_cast<SelectColorSchemeViewControllerDelegate>(me());
    navigation->pushViewController(chooser, true);
}

void KITSettingsViewController::didSelectColorScheme(KITColorScheme scheme) {
    KIT_ASSERT_MAIN_THREAD();
    // The scheme is stored before the window's tint is applied, so that the tint is not worked out
    // from the old one. Popping to the root then leaves the chooser together with anything else
    // above the first screen. No rebuild is asked for here.
    ColorSchemeManager::shared().setColorScheme(scheme);
    if (auto app = KITAppDelegateServices::shared()) app->applyWindowTintColor();
    if (auto navigation = navigationController()) navigation->popToRootViewController(true);
}

// --- Cloud ---

void KITSettingsViewController::iCloudSwitchChanged(bool on) {
    KIT_ASSERT_MAIN_THREAD();
    auto& defaults = plat::rt::UserDefaults::standard();
    // The choice is written before any work on the store begins, so the setting already holds
    // whatever the detaching or the availability check may lead to. Off detaches at once; on
    // either waits for the initial data to finish loading or checks availability right away.
    defaults.setBool(on, kICloudOnKey);
    defaults.synchronize();
    auto& helper = KITCoreDataHelper::shared();
    if (!on) {
        helper.detachStoreFromICloud();
    } else if (SettingsManager::shared().initDataRunning) {
        // The check follows the loader's end, once however often the switch went on meanwhile.
        helper.observeSettingsInitializedOnce();
    } else {
        // The callback captures nothing and goes through the shared helper, so the answer is dealt
        // with even if this screen has been left.
        KITCoreDataHelper::checkICloudAvailability(
            [](bool available) { KITCoreDataHelper::shared().handleICloudAvailability(available, true); });
    }
    scheduleRebuild();
}

// --- Duplicates ---

void KITSettingsViewController::removeDuplicates() {
    KIT_ASSERT_MAIN_THREAD();
    plat::ui::ProgressDisplay::show(view(), true);
    // A backup of every list before anything is merged, so a merge the user regrets can be undone:
    // without it nothing is merged.
    if (!KITSyncManager::shared()->backupAllLists()) {
        APPLOG_ERROR("duplicates are not removed: the backup before failed");
        // The early return skips duplicatesRemoved, which hides the progress display on the normal
        // path, so it has to be hidden here before the alert.
        plat::ui::ProgressDisplay::hide(view(), true);
        showAlert(localizedString("TXT_REMOVE_DUPLICATES"), localizedString("TXT_SAFETY_BACKUP_FAILED"), me());
        return;
    }
    // Held strongly on purpose, unlike in the row blocks: the controller must live until the merge
    // reports back, since duplicatesRemoved hides the progress display on its view. The hold ends
    // when the completion is released.
    auto self = me();
    KITCoreDataHelper::shared().removeDuplicates([self] { self->duplicatesRemoved(); });
}

// Must be called on the main thread. The row goes at once, because the flag is cleared before the
// rebuild; the new check then runs on the merged data and brings the row back if something is
// still found twice.
void KITSettingsViewController::duplicatesRemoved() {
    KIT_ASSERT_MAIN_THREAD();
    plat::ui::ProgressDisplay::hide(view(), true);
    hasDuplicates_ = false;
    startDuplicateCheck();
    rebuildSections();
}

// --- Shipped inventory ---

void KITSettingsViewController::askImportInitialDatabase() {
    KIT_ASSERT_MAIN_THREAD();
    // The alert may outlast the screen's other owners, so its action holds the controller weakly
    // and does nothing if it has gone. Nothing is imported before the confirmation; cancelling has
    // an empty handler.
    std::weak_ptr<KITSettingsViewController> weak = me();
    auto alert = KITAlertController::alertControllerWithTitle(localizedString("TXT_IMPORT_INITIAL_DATABASE"),
                                                              localizedString("TXT_IMPORT_INITIAL_DATABASE_INFO"),
                                                              plat::ui::AlertStyle::alert);
    alert->addAction(plat::ui::AlertAction::create(
        localizedString("TXT_IMPORT"), plat::ui::AlertActionStyle::defaultStyle, [weak](plat::ui::AlertAction&) {
            if (auto self = weak.lock()) self->importInitialDatabase();
        }));
    alert->addAction(plat::ui::AlertAction::create(localizedString("TXT_CANCEL"), plat::ui::AlertActionStyle::cancel,
                                                   [](plat::ui::AlertAction&) {}));
    present(alert, true);
}

void KITSettingsViewController::importInitialDatabase() {
    KIT_ASSERT_MAIN_THREAD();
    // One import at a time: a second call while one is awaited would register the observer again
    // and start another load.
    if (awaitingInitialData_) return;
    // Observed before the start, so an end that comes at once is not missed.
    screen_events::observe(me(), KitlistSettingsInitialized, &KITSettingsViewController::onSettingsInitialized);
    SettingsMigration::importInitialDatabase(SettingsManager::shared());
    awaitingInitialData_ = true;
    plat::ui::ProgressDisplay::show(view(), true, localizedString("TXT_INIT_DATA"));
    plat::ui::Application::shared().beginIgnoringInteractionEvents();
}

void KITSettingsViewController::onSettingsInitialized(const plat::rt::Notification& notification) {
    // The loader may post from another thread; the notification is then passed on to the main
    // thread and this call ends without touching the display or the observer.
    if (screen_events::resendOnMain(me(), &KITSettingsViewController::onSettingsInitialized, notification)) return;
    if (awaitingInitialData_) {
        awaitingInitialData_ = false;
        plat::ui::Application::shared().endIgnoringInteractionEvents();
    }
    plat::ui::ProgressDisplay::hide(view(), true);
    // The observer serves a single import and is registered anew by the next one, so later
    // notifications of the same name do not reach this screen.
    plat::rt::NotificationCenter::defaultCenter().removeObserver(this, KitlistSettingsInitialized);
}

// --- File hosting ---

void KITSettingsViewController::dropboxSwitchChanged(bool on) {
    KIT_ASSERT_MAIN_THREAD();
    // A status of 0 is treated as no connection, and this applies to unlinking as well as to
    // linking. The switch has already moved under the finger, so the rebuild is needed to put it
    // back to the true state of the account.
    if (VQCommonUtils::networkReachabilityStatus() == 0) {
        showAlert(std::nullopt, localizedString("TXT_NO_NETWORK_CONNECTION"), me());
        scheduleRebuild();
        return;
    }
    auto client = KITDropboxClient::shared();
    if (on) {
        // With an account already linked, switching on starts no second sign-in and only refreshes
        // the rows.
        if (!client->hasAuthorizedClient()) {
            std::weak_ptr<KITSettingsViewController> weak = me();
            // The redirect's notification rebuilds too; this covers a sign-in that ends without one.
            client->authorize([weak](bool) {
                if (auto self = weak.lock()) self->rebuildSections();
            });
        }
    } else {
        // The delayed rebuild after this drops the rows that need an account, such as the import
        // and the image switch for this service.
        client->unlink();
    }
    scheduleRebuild();
}

void KITSettingsViewController::askImportInventoryFromDropbox() {
    KIT_ASSERT_MAIN_THREAD();
    std::weak_ptr<KITSettingsViewController> weak = me();
    auto alert = KITAlertController::alertControllerWithTitle(localizedString("TXT_IMPORT_FROM_DROPBOX"),
                                                              localizedString("TXT_IMPORT_INVENTORY_LIST_FROM_DROPBOX"),
                                                              plat::ui::AlertStyle::alert);
    alert->addAction(plat::ui::AlertAction::create(localizedString("TXT_YES"), plat::ui::AlertActionStyle::defaultStyle,
                                                   [weak](plat::ui::AlertAction&) {
                                                       if (auto self = weak.lock()) self->importInventoryFromDropbox();
                                                   }));
    alert->addAction(plat::ui::AlertAction::create(localizedString("TXT_CANCEL"), plat::ui::AlertActionStyle::cancel,
                                                   [](plat::ui::AlertAction&) {}));
    present(alert, true);
}

void KITSettingsViewController::importInventoryFromDropbox() {
    KIT_ASSERT_MAIN_THREAD();
    // Shared between the cancel button and the running import, so that a cancel reaches the
    // downloads and the completion can tell a cancelled import from one that found nothing.
    auto transfers = std::make_shared<KITDropboxTransfers>();
    if (auto display = plat::ui::ProgressDisplay::show(view(), true, localizedString("TXT_IMPORT_FROM_DROPBOX"))) {
        // A stalled download must not hold the screen; a list that came in before is still cleaned up.
        std::weak_ptr<KITSettingsViewController> weak = me();
        // The button's block owns the transfers but holds the screen only weakly. It hides the
        // display itself and does not wait for the import to end; the completion hides it again,
        // so both paths leave the screen free.
        display->offerCancel(localizedString("TXT_CANCEL"), [weak, transfers] {
            transfers->cancel();
            if (auto self = weak.lock()) plat::ui::ProgressDisplay::hide(self->view(), true);
        });
    }
    // A strong hold until the import ends, because the completion must remove the pseudo list from
    // the store even if the user has left the screen by then.
    auto self = me();
    KITDropboxAPI2Manager::shared().listPackLists(
        true, [self, transfers](KITDropboxAPI2Manager::Lists lists, KITDropboxAPI2Manager::Error error) {
            // The transfers keep this completion for their cancel: held weakly here, or each would keep the
            // other. Gone by the time it runs, they were not cancelled (a cancel runs it while they live).
            std::weak_ptr<KITDropboxTransfers> kept = transfers;
            KITDropboxAPI2Manager::shared().importInventoryList(
                std::move(lists), std::move(error),
                [self, kept](std::optional<KITPackListImportResult> result, KITDropboxAPI2Manager::Error importError) {
                    const auto live = kept.lock();
                    self->finishInventoryImportFromDropbox(std::move(result), std::move(importError),
                                                           live && live->cancelled());
                },
                transfers);
        });
}

// Ends the import in one of four ways, tested in this order: cancelled, which is silent; a result,
// which is confirmed; an error, which adds no message; and neither, which is reported as not
// found. The cancel comes first because a list may have arrived before it, and then no success may
// be announced. In both cases with a list, that list is deleted and the deletion saved at once.
void KITSettingsViewController::finishInventoryImportFromDropbox(std::optional<KITPackListImportResult> result,
                                                                 std::optional<plat::services::FileHostingError> error,
                                                                 bool cancelled) {
    KIT_ASSERT_MAIN_THREAD();
    plat::ui::ProgressDisplay::hide(view(), true);
    if (cancelled) {
        // The items that came in stay; only the pseudo list goes, and nothing is told.
        if (result && result->packlist) {
            HolidayListDAO::deleteList(result->packlist);
            KITCoreDataHelper::shared().saveDefaultContextToPersistentStoreAndWait();
        }
        return;
    }
    if (result) {
        // The items came in with the pseudo list; the list itself must not outlive a crash.
        if (result->packlist) {
            HolidayListDAO::deleteList(result->packlist);
            KITCoreDataHelper::shared().saveDefaultContextToPersistentStoreAndWait();
        }
        // Reached for any result, even one without a list: there is then nothing to delete, but
        // the import still counts as done.
        showAlert(localizedString("TXT_IMPORT_FROM_DROPBOX"),
                  localizedString("TXT_INVENTORY_LIST_IMPORTED_FROM_DROPBOX"), me());
        return;
    }
    // An error has been shown already; "not found" would be false then.
    if (error) return;
    showAlert(localizedString("TXT_IMPORT_FROM_DROPBOX"), localizedString("TXT_INVENTORY_LIST_NOT_FOUND_IN_DROPBOX"),
              me());
}

// --- Free edition and backups ---

void KITSettingsViewController::askImportFromFreeApp() {
    KIT_ASSERT_MAIN_THREAD();
    auto alert = KITAlertController::alertControllerWithTitle(localizedString("TXT_IMPORT_FROM_FREE_APP"),
                                                              localizedString("TXT_FREETOPRO_INFO"),
                                                              plat::ui::AlertStyle::alert);
    // The action works only through the shared export manager, so unlike the other dialogs here it
    // needs no pointer to this screen.
    alert->addAction(plat::ui::AlertAction::create(
        localizedString("TXT_IMPORT"), plat::ui::AlertActionStyle::defaultStyle,
        [](plat::ui::AlertAction&) { KITFreeToProExportManager::shared()->askForImportFromFreeApp(true); }));
    alert->addAction(plat::ui::AlertAction::create(localizedString("TXT_CANCEL"), plat::ui::AlertActionStyle::cancel,
                                                   [](plat::ui::AlertAction&) {}));
    present(alert, true);
}

void KITSettingsViewController::createBackup() {
    KIT_ASSERT_MAIN_THREAD();
    // The answer decides only the text of the alert. The rebuild below runs in either case, and
    // after a first successful backup it adds the restore row.
    const bool written = KITSyncManager::shared()->backupAllLists();
    showAlert(localizedString("TXT_CREATE_BACKUP"),
              localizedString(written ? "TXT_BACKUP_CREATED" : "TXT_BACKUP_FAILED"), me());
    rebuildSections();
}

void KITSettingsViewController::showBackupSelection() {
    KIT_ASSERT_MAIN_THREAD();
    auto selection = plat::ui::make<KITBackupSelectionViewController>();
    // The selection reports back to this controller, whose cancel method dismisses it.
    selection->delegate = std::static_pointer_cast<KITBackupSelectionViewControllerDelegate>(me());
    // The selection gets a navigation controller of its own because it is presented as a sheet and
    // not pushed, so it cannot use the bar of this screen.
    auto navigation = plat::ui::make<BaseNavigationController>(selection);
    navigation->setModalPresentationStyle(plat::ui::ModalPresentationStyle::formSheet);
    present(navigation, true);
}

void KITSettingsViewController::backupSelectionViewControllerDidCancel() {
    KIT_ASSERT_MAIN_THREAD();
    APPLOG_DEBUG("backupSelectionViewControllerDidCancel");
    // Takes down the sheet that showBackupSelection presented. Nothing was changed, so the table
    // is not rebuilt.
    dismiss(true);
}

void KITSettingsViewController::showAutomaticBackups() {
    KIT_ASSERT_MAIN_THREAD();
    auto navigation = navigationController();
    if (!navigation) return;
    navigation->pushViewController(plat::ui::make<KITAutomaticBackupsViewController>(), true);
}

// --- Exports ---

std::vector<std::shared_ptr<plat::ui::Activity>> KITSettingsViewController::makeInventoryActivities() {
    // Without an app key the list is empty, and the share sheet is shown without an activity of
    // the app's own.
    if (!KITDropboxClient::shared()->canAuthorize()) return {};
    return {makeDropboxInventoryActivity()};
}

// Shared by both exports. The finished callback may be empty; if given, it is told about every
// ending of the sheet, completed or not, and runs even when this controller has gone.
void KITSettingsViewController::presentExportSheet(std::vector<plat::ui::ActivityItem> items,
                                                   std::vector<std::shared_ptr<plat::ui::Activity>> activities,
                                                   const IndexPath& indexPath,
                                                   std::function<void(bool completed)> finished) {
    auto sheet = plat::ui::make<plat::ui::ShareSheetController>(std::move(items), std::move(activities));
    sheet->setExcludedActivityTypes({plat::ui::activity_type::kCopyToPasteboard});
    // Only where the sheet is shown as a popover does it need an anchor; elsewhere the pointer is
    // null and this step is skipped.
    if (auto popover = sheet->popoverPresentationController()) {
        auto table = tableView();
        const plat::ui::Rect row = table->rectForRow(indexPath);
        popover->setSourceView(table);
        // Anchors the popover to the last 60 points of the tapped row. For a row 320 wide and 44
        // high at y 88 the rectangle is x 260, y 88, width 60, height 44. The coordinates are
        // those of the table, which is why the table is the source view.
        popover->setSourceRect(plat::ui::Rect(row.size.width - 60, row.origin.y, 60, row.size.height));
    }
    std::weak_ptr<KITSettingsViewController> weak = me();
    sheet->setCompletion([weak, finished = std::move(finished)](const std::optional<std::string>&, bool completed) {
        // Called before the test for completion, since the inventory export must remove its pseudo
        // list after a cancelled sheet too. Only the rebuild depends on a completed share.
        if (finished) finished(completed);
        if (!completed) return;
        if (auto self = weak.lock()) self->rebuildSections();
    });
    present(sheet, true);
}

void KITSettingsViewController::exportInventoryList(const IndexPath& indexPath) {
    KIT_ASSERT_MAIN_THREAD();
    // A sheet that could not be shown would never remove its pseudo list.
    if (presentedViewController()) return;
    HolidayListPtr inventory = HolidayListDAO::createInventoryList();
    if (!inventory) return;
    // The pseudo list lives in the default context only for the export: the next save would store it.
    auto discard = [inventory] {
        HolidayListDAO::deleteList(inventory);
        KITCoreDataHelper::shared().saveDefaultContextToPersistentStoreAndWait();
    };
    auto activities = makeInventoryActivities();

    std::string folder = plat::rt::paths::tmp().string();
    // The names are joined as plain strings, so the folder must end in a slash: "/tmp" becomes
    // "/tmp/", and a list named "abc" goes to "/tmp/abc.kit3" and its images to
    // "/tmp/abc-images.kiti". An empty folder becomes "/".
    if (folder.empty() || folder.back() != '/') folder += '/';
    const std::string base = inventory->listFileBaseName();
    auto& sync = *KITSyncManager::shared();
    auto archive = sync.writeListArchive(inventory, folder + base + ".kit3", true);
    if (!archive) {
        APPLOG_WARN("the inventory's archive could not be written; nothing is shared");
        // No sheet will follow to do this, so the pseudo list is removed here; otherwise the next
        // save would store it as a real list.
        discard();
        return;
    }
    std::optional<std::string> images;
    // The images are written only if the setting for sharing allows it and the list has some. They
    // go into a second file beside the archive, so the list can be shared without them.
    if (SettingsManager::shared().exportPacklistImagesForSharing() && inventory->hasImages())
        images = sync.writeListImagesArchive(inventory, folder + base + "-images.kiti");

    std::vector<plat::ui::ActivityItem> items;
    items.emplace_back(inventory);
    items.emplace_back(plat::ui::Url::fileUrl(*archive));
    if (images) items.emplace_back(plat::ui::Url::fileUrl(*images));
    // The outcome is ignored: the pseudo list has served its purpose whether the share was
    // completed or cancelled.
    presentExportSheet(std::move(items), std::move(activities), indexPath, [discard](bool) { discard(); });
}

void KITSettingsViewController::exportAllLists(const IndexPath& indexPath) {
    KIT_ASSERT_MAIN_THREAD();
    // Only one sheet at a time: with another screen presented, the files are not even written.
    if (presentedViewController()) return;
    auto path = KITSyncManager::shared()->exportAllLists();
    if (!path) return;
    std::vector<plat::ui::ActivityItem> items;
    items.emplace_back(plat::ui::Url::fileUrl(*path));
    // The export makes no temporary list here, so there is nothing to clean up and the callback is
    // empty. No activities of the app's own are offered for all lists together.
    presentExportSheet(std::move(items), {}, indexPath, nullptr);
}
