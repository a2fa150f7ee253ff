/*
 * Takes a CSV file from the offer alert to a preview of its items. Once the person agrees,
 * readAndParse works on a background queue and returns to the main thread with either the items or
 * the reason for a refusal. parseAndPresent joins the same path with text already in memory.
 * Parsing goes in layers: parseItems splits the text into rows, itemFromFields makes an item of a
 * row, and parseWeight checks the weight cell. The offer and the preview are both shown through
 * presentOnTopMost, which waits while another screen is coming or going.
 */
#include "archive/csv_import_manager.h"

#include <charconv>
#include <cmath>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "archive/import_csv_view_controller.h"
#include "base_screens/base_navigation_controller.h"
#include "foundation/localization.h"
#include "foundation/ui/alerts.h"
#include "foundation/ui/scene_root.h"
#include "platform/runtime/global_queue.h"
#include "platform/runtime/invariant.h"
#include "platform/runtime/log.h"
#include "platform/runtime/main_queue.h"
#include "platform/runtime/uuid.h"
#include "platform/text/csv_reader.h"
#include "platform/text/text.h"
#include "platform/text/text_file.h"
#include "platform/ui/alert_controller.h"
#include "platform/ui/progress_display.h"
#include "platform/ui/view_controller.h"

namespace {

// The mutex guards `installed`, the manager that shared() hands out and install() replaces.
struct CsvSlot {
    std::mutex mutex;
    std::shared_ptr<CsvImportManager> installed;
};
CsvSlot& csvSlot() {
    // Allocated once and not freed, so the slot still exists for code that runs while statics are
    // destroyed at exit.
    static auto* s = new CsvSlot();
    return *s;
}

// ASCII digits only, whatever the locale. Unlike std::isdigit, it is also defined for negative
// char values.
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Digits from `at` on; how many.
std::size_t digitsAt(std::string_view text, std::size_t at) {
    // A start at or past the end gives 0, so parseWeight may ask for the digits after a final "."
    // without a test of its own.
    std::size_t n = 0;
    while (at + n < text.size() && isDigit(text[at + n])) ++n;
    return n;
}

}  // namespace

// Makes a default manager on first use. The reference is not an owner: do not keep it across
// install(), which drops the slot's hold on the old manager.
CsvImportManager& CsvImportManager::shared() {
    KIT_ASSERT_MAIN_THREAD();
    auto& s = csvSlot();
    std::lock_guard lock(s.mutex);
    if (!s.installed) s.installed = std::make_shared<CsvImportManager>();
    return *s.installed;
}

// Installing null empties the slot, and the next shared() makes a fresh manager.
void CsvImportManager::install(std::shared_ptr<CsvImportManager> manager) {
    KIT_ASSERT_MAIN_THREAD();
    auto& s = csvSlot();
    std::lock_guard lock(s.mutex);
    s.installed = std::move(manager);
}

void CsvImportManager::offerImport(const std::string& path) {
    KIT_ASSERT_MAIN_THREAD();
    if (path.empty()) return;
    auto alert =
        plat::ui::AlertController::create(localizedString("TXT_IMPORT_FROM_CSV"),
                                          localizedString("TXT_CSV_FILE_RECEIVED_INFO"), plat::ui::AlertStyle::alert);
    alert->addAction(
        plat::ui::AlertAction::create(localizedString("TXT_CANCEL"), plat::ui::AlertActionStyle::cancel, nullptr));
    // The action runs long after this method has returned, so it holds a copy of the path and asks
    // for shared() only when tapped.
    alert->addAction(plat::ui::AlertAction::create(localizedString("TXT_IMPORT"),
                                                   plat::ui::AlertActionStyle::defaultStyle,
                                                   [path](plat::ui::AlertAction&) { shared().readAndParse(path); }));
    presentOnTopMost(alert);
}

void CsvImportManager::readAndParse(const std::string& path) {
    KIT_ASSERT_MAIN_THREAD();
    // Reading and parsing a large file takes seconds: that runs off the main thread under the
    // activity display, and the main thread only shows the result.
    auto root = firstSceneRootViewController();
    // Without a root view the import still runs, only without the activity display.
    std::shared_ptr<plat::ui::View> view = root ? root->view() : nullptr;
    if (view) plat::ui::ProgressDisplay::show(view, true, "");
    // The view is captured so that hide reaches the same view as show, even if the root changes
    // meanwhile.
    plat::rt::dispatchGlobal([path, view] {
        // Held by pointer so that the posted closure, whose captures are const, can still move the
        // items out instead of copying them.
        auto read = std::make_shared<ReadOutcome>(readAndParseFile(path));
        plat::rt::MainQueue::shared().postFromAnyThread([read, view] {
            if (view) plat::ui::ProgressDisplay::hide(view, true);
            if (!read->items) {
                showFileRefusedAlert(read->refusal);
                return;
            }
            presentPreview(std::move(*read->items));
        });
    });
}

// Touches no screen, as it runs off the main thread; a failure is returned as a refusal for the
// caller to show.
CsvImportManager::ReadOutcome CsvImportManager::readAndParseFile(const std::string& path) {
    const plat::text::TextFileResult read = plat::text::readTextFileDetectingEncoding(path, kMaxFileBytes);
    if (!read.ok()) {
        APPLOG_ERROR("error {}", *read.error);
        std::error_code ec;
        // symlink_status does not follow links, so a link counts as unreadable, just like a
        // missing file or a folder.
        const bool regular = std::filesystem::is_regular_file(std::filesystem::symlink_status(path, ec));
        if (!regular) return {std::nullopt, KITFileRefusal::unreadable};
        // On failure file_size returns the largest value, which would pass as too large; the test
        // of `ec` after it rules that out.
        if (std::filesystem::file_size(path, ec) > kMaxFileBytes && !ec)
            return {std::nullopt, KITFileRefusal::tooLarge};
        return {std::nullopt, KITFileRefusal::notItemTable};
    }
    APPLOG_DEBUG("csv file read as {}", plat::text::textEncodingName(read.encoding));
    KITFileRefusal refusal = KITFileRefusal::notItemTable;
    std::optional<std::vector<CsvItemImport>> items = parseItems(read.text, &refusal);
    if (!items) return {std::nullopt, refusal};
    // The refusal is only a filler here, as callers look at it only when there are no items.
    return {std::move(items), KITFileRefusal::notItemTable};
}

// Text that does not parse is dropped without an alert, unlike a file taken through readAndParse.
void CsvImportManager::parseAndPresent(std::string_view text) {
    KIT_ASSERT_MAIN_THREAD();
    std::optional<std::vector<CsvItemImport>> items = parseItems(text);
    if (!items) return;
    presentPreview(std::move(*items));
}

void CsvImportManager::presentPreview(std::vector<CsvItemImport> items) {
    auto preview = plat::ui::make<ImportCsvViewController>(std::move(items));
    presentOnTopMost(plat::ui::make<BaseNavigationController>(preview));
}

// Gives nothing only when neither delimiter reads or a cell is too long. A readable text without a
// single usable row gives an empty list, which counts as success.
std::optional<std::vector<CsvItemImport>> CsvImportManager::parseItems(std::string_view text, KITFileRefusal* refusal) {
    if (refusal) *refusal = KITFileRefusal::notItemTable;
    plat::text::CsvResult csv = plat::text::readCsv(text, {.delimiter = ','});
    if (!csv.ok()) {
        APPLOG_ERROR("error: {}", csv.error->description);
        // Only a failure leads to ";": a ";" file that "," accepts gives one field per row, dropped below.
        csv = plat::text::readCsv(text, {.delimiter = ';'});
        if (!csv.ok()) {
            APPLOG_ERROR("error: {}", csv.error->description);
            return std::nullopt;
        }
    }
    std::vector<CsvItemImport> items;
    items.reserve(csv.rows.size());
    for (std::size_t row = 0; row < csv.rows.size(); ++row) {
        const std::vector<std::string>& fields = csv.rows[row];
        // Only the five columns that itemFromFields reads are measured. The first three have the
        // name limit, weight and note the note limit. One cell over its limit refuses the whole
        // text, even in a row that would have been dropped.
        for (std::size_t i = 0; i < fields.size() && i < 5; ++i) {
            if (fields[i].size() <= (i < 3 ? kMaxNameBytes : kMaxNoteBytes)) continue;
            APPLOG_ERROR("error: cell {} of row {} holds {} bytes, more than any item table", i + 1, row + 1,
                         fields[i].size());
            if (refusal) *refusal = KITFileRefusal::cellTooLong;
            return std::nullopt;
        }
        if (auto item = itemFromFields(fields)) items.push_back(std::move(*item));
    }
    return items;
}

// A row needs two fields and a name that is not blank: {"Tent"} is dropped, while {"Tent", ""} is
// kept with an empty category. Later columns may be absent.
std::optional<CsvItemImport> CsvImportManager::itemFromFields(const std::vector<std::string>& fields) {
    if (fields.size() < 2) return std::nullopt;
    CsvItemImport item;
    item.name = plat::text::trimWhitespaceAndNewlines(fields[0]);
    if (item.name.empty()) return std::nullopt;
    item.category = plat::text::trimWhitespaceAndNewlines(fields[1]);
    if (fields.size() > 2) item.storageLocation = plat::text::trimWhitespaceAndNewlines(fields[2]);
    // A cell that is no plain number, such as "1.5 kg", leaves the item without a weight but keeps
    // the row.
    if (fields.size() > 3) item.weight = parseWeight(fields[3]);
    if (fields.size() > 4) item.note = plat::text::trimWhitespaceAndNewlines(fields[4]);
    // Made anew for each row, so two identical rows remain two separate items.
    item.id = plat::rt::makeUUIDString();
    return item;
}

// Accepts a sign, digits with an optional "." and an exponent, and nothing after them. "-1.5e2"
// gives -150; "1,5", "0x10", "inf" and "12kg" give nothing.
std::optional<double> CsvImportManager::parseWeight(std::string_view cell) {
    const std::string trimmed = plat::text::trimWhitespaceAndNewlines(cell);
    std::string_view s = trimmed;
    // The grammar is checked here, so nothing but plain decimals reaches the conversion.
    std::size_t at = 0;
    bool negative = false;
    // The sign is taken off here because from_chars does not accept a leading "+"; a "-" is put
    // back at the return.
    if (at < s.size() && (s[at] == '+' || s[at] == '-')) negative = s[at++] == '-';
    const std::size_t start = at;
    const std::size_t whole = digitsAt(s, at);
    at += whole;
    std::size_t fraction = 0;
    if (at < s.size() && s[at] == '.') {
        fraction = digitsAt(s, at + 1);
        at += 1 + fraction;
    }
    // One digit on either side of the point is enough: ".5" and "5." pass, "." alone does not.
    if (whole + fraction == 0) return std::nullopt;
    if (at < s.size() && (s[at] == 'e' || s[at] == 'E')) {
        std::size_t e = at + 1;
        if (e < s.size() && (s[e] == '+' || s[e] == '-')) ++e;
        const std::size_t exponent = digitsAt(s, e);
        // "1e" is refused here; from_chars would read the 1 and stop before the "e".
        if (exponent == 0) return std::nullopt;
        at = e + exponent;
    }
    if (at != s.size()) return std::nullopt;
    std::string_view number = s.substr(start);
    double value = 0;
    auto [end, error] =
        std::from_chars(number.data(), number.data() + number.size(), value, std::chars_format::general);
    // Catches what the grammar lets through but a double cannot hold, such as "1e999".
    if (error != std::errc() || end != number.data() + number.size() || !std::isfinite(value)) return std::nullopt;
    return negative ? -value : value;
}

// Follows the chain of presented screens to its end, including one that is just being dismissed.
// Null when there is no root.
std::shared_ptr<plat::ui::ViewController> CsvImportManager::topMostPresentedViewController() {
    KIT_ASSERT_MAIN_THREAD();
    auto top = firstSceneRootViewController();
    while (top) {
        auto next = top->presentedViewController();
        if (!next) break;
        top = next;
    }
    return top;
}

void CsvImportManager::presentOnTopMost(const std::shared_ptr<plat::ui::ViewController>& controller) {
    KIT_ASSERT_MAIN_THREAD();
    auto top = firstSceneRootViewController();
    // With no root there is nothing to present on, and the controller is let go without a retry.
    if (!top) return;
    for (auto next = top->presentedViewController(); next; next = top->presentedViewController()) {
        // A screen in transition is no place to present from. The retry starts again at the root,
        // since the chain may have changed by then, and the closure keeps the controller alive
        // until it runs.
        if (next->isBeingDismissed() || next->isBeingPresented()) {
            plat::rt::MainQueue::shared().after(kPresentRetryDelay, [controller] { presentOnTopMost(controller); });
            return;
        }
        top = next;
    }
    top->present(controller, true);
}
