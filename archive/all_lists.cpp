// The all-lists archive (".kitl"): the gzipped keyed archive of every saved list, each under
// "listsData_<i>", their number under "listsCount" and the photos of their items under "listsImages".
// Older writers kept the lists in one array under "listsData".
#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "archive/archive_files.h"
#include "archive/sync_manager.h"
#include "foundation/calendar_date.h"
#include "foundation/extension_services.h"
#include "foundation/localization.h"
#include "foundation/settings_manager.h"
#include "model/archive_reader.h"
#include "model/archive_writer.h"
#include "model/core_data_helper.h"
#include "model/holiday_list_dao.h"
#include "platform/coding/encoder.h"
#include "platform/coding/gzip.h"
#include "platform/runtime/log.h"
#include "platform/runtime/main_queue.h"
#include "platform/runtime/paths.h"
#include "platform/ui/progress_display.h"
#include "platform/ui/view_controller.h"

namespace fs = std::filesystem;
using plat::coding::ArchiveValue;

namespace {

// The pause after each list, so that the progress text draws and touches are served meanwhile.
constexpr double kPauseBetweenLists = 0.1;

// One import under way: what it has read so far, kept alive by the steps queued on the main queue.
struct ListsImport {
    explicit ListsImport(KITSyncManager::Bytes bytes)
        : data(std::move(bytes)), decoder(KITArchiveCoding::openGzippedArchive(data)) {}

    KITSyncManager::Bytes data;
    plat::coding::Decoder decoder;
    std::shared_ptr<plat::ui::ViewController> controller;
    std::function<void()> done;
    std::int64_t count = 0;
    std::vector<std::shared_ptr<KITRecordCodable>> lists;

    std::shared_ptr<plat::ui::View> view() const { return controller ? controller->view() : nullptr; }

    void readNext(const std::shared_ptr<ListsImport>& self) {
        auto record = KITArchiveCoding::decodeList(decoder, "listsData_" + std::to_string(lists.size()));
        if (!record) {
            finish();
            return;
        }
        lists.push_back(std::move(record));
        if (auto v = view(); v && count > 0)
            if (auto display = plat::ui::ProgressDisplay::forView(v))
                display->setText(localizedString("TXT_IMPORTING_LISTS") + " (" + std::to_string(lists.size()) +
                                 " / " + std::to_string(count) + ")");
        plat::rt::MainQueue::shared().after(kPauseBetweenLists, [self] { self->readNext(self); });
    }

    void finish() {
        // An archive of the older form: every list in one array, read at once.
        if (lists.empty())
            if (auto array = KITArchiveCoding::decodeListArray(decoder, "listsData")) lists = std::move(*array);
        if (lists.empty()) {
            decoder.finishDecoding();
            end();
            return;
        }
        for (const auto& record : lists) {
            if (!record || !record->originalUrl()) continue;
            auto list = HolidayListDAO::findListByObjectURI(*record->originalUrl());
            if (!list) continue;
            if (auto date = list->notificationDate(); date && Dates::isDateLater(*date, Dates::today()))
                // After the import, as a task of its own.
                plat::rt::MainQueue::shared().async([list, fireDate = *date] { list->scheduleReminder(fireDate); });
        }
        ArchiveValue photos = decoder.decodeValue("listsImages");
        decoder.finishDecoding();
        if (decoder.ok()) KITArchiveSyncManager::applyListImages(photos);
        if (!KITCoreDataHelper::shared().saveDefaultContextToPersistentStoreAndWait())
            APPLOG_ERROR("saving the imported lists failed");
        // The new lists reach the widget, the watch, the search index and the quick actions at once.
        KITWormholeManager::shared()->sendPacklistsChanged();
        KITDataManager::shared()->updateSpotlightIndex();
        plat::rt::MainQueue::shared().async([] { KITDataManager::shared()->updateShortcutItemsOnMainActor(); });
        end();
    }

    // The caller hears of the end before the reminders' tasks run.
    void end() {
        if (auto v = view()) plat::ui::ProgressDisplay::hide(v, true);
        if (auto callback = std::exchange(done, nullptr)) callback();
    }
};

}  // namespace

std::string KITArchiveSyncManager::allListsArchiveName(plat::coding::Date date) {
    return localizedString("TXT_LISTS") + "_" + timestampText(date) + kAllListsArchiveExtension;
}

std::optional<std::string> KITArchiveSyncManager::exportAllLists() {
    const bool withPhotos = SettingsManager::shared().exportPacklistImagesForSharing();
    const std::vector<HolidayListPtr> lists = HolidayListDAO::fetchAllLists();

    std::map<std::string, Bytes> photos;
    if (withPhotos)
        for (const HolidayListPtr& list : lists)
            for (auto& [key, bytes] : listImagesDictionary(*list)) photos[key] = std::move(bytes);

    plat::coding::Encoder coder;
    KITEntityArchiver archiver(coder);
    coder.encodeInt("listsCount", static_cast<std::int64_t>(lists.size()));
    for (std::size_t i = 0; i < lists.size(); ++i) archiver.encodeObject("listsData_" + std::to_string(i), lists[i]);
    std::vector<std::pair<ArchiveValue, ArchiveValue>> entries;
    entries.reserve(photos.size());
    for (auto& [key, bytes] : photos) entries.emplace_back(ArchiveValue(key), ArchiveValue(std::move(bytes)));
    coder.encodeValue("listsImages", ArchiveValue::dictionary(std::move(entries)));
    const plat::coding::Bytes archive = coder.encodedData();
    if (archive.empty()) {
        APPLOG_ERROR("the all-lists archive could not be made: {}", coder.error());
        return std::nullopt;
    }
    std::string error;
    std::optional<Bytes> compressed = plat::coding::gzipCompress(archive, &error);
    if (!compressed) {
        APPLOG_ERROR("the all-lists archive could not be compressed: {}", error);
        return std::nullopt;
    }
    const fs::path path = plat::rt::paths::tmp() / allListsArchiveName(Dates::today());
    // A file that is not there must never be handed to the share sheet.
    if (!KITArchiveFiles::write(path, *compressed)) {
        APPLOG_ERROR("Error writing the all-lists archive at path: {}", path.string());
        return std::nullopt;
    }
    return path.string();
}

void KITArchiveSyncManager::importListsArchive(Bytes data, std::shared_ptr<plat::ui::ViewController> controller,
                                               std::function<void()> done) {
    // Not gzip, too large once inflated, or no keyed archive: nothing is shown or saved.
    auto endedAtOnce = [&done] {
        if (done) plat::rt::MainQueue::shared().async(std::move(done));
    };
    if (!plat::coding::isGzip(data)) {
        endedAtOnce();
        return;
    }
    auto import = std::make_shared<ListsImport>(std::move(data));
    if (!import->decoder.ok()) {
        endedAtOnce();
        return;
    }
    import->controller = std::move(controller);
    import->done = std::move(done);
    // Only the progress text reads the count: below zero it counts as none.
    import->count = std::max<std::int64_t>(0, import->decoder.decodeInteger("listsCount").value_or(0));
    if (auto v = import->view()) plat::ui::ProgressDisplay::show(v, true, localizedString("TXT_IMPORTING_LISTS"));
    import->readNext(import);
}
