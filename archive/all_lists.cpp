// The all-lists archive (".kitl"): the gzipped keyed archive of every saved list, each under
// "listsData_<i>", their number under "listsCount" and the photos of their items under "listsImages".
// Older writers kept the lists in one array under "listsData".
#include <algorithm>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "archive/archive_files.h"
#include "archive/sync_manager.h"
#include "foundation/calendar_date.h"
#include "foundation/extension_services.h"
#include "foundation/localization.h"
#include "foundation/settings_manager.h"
#include "foundation/text_format.h"
#include "foundation/ui/alerts.h"
#include "model/archive_fields.h"
#include "model/archive_reader.h"
#include "model/archive_writer.h"
#include "model/core_data_helper.h"
#include "model/holiday_list.h"
#include "model/holiday_list_dao.h"
#include "platform/coding/encoder.h"
#include "platform/coding/gzip.h"
#include "platform/runtime/global_queue.h"
#include "platform/runtime/invariant.h"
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

// What the work off the main thread made of the file: a refusal, or the archive opened for the
// import (its container checked: sizes, structure, references).
struct PreparedArchive {
    std::optional<KITFileRefusal> refusal;
    std::string why;  // for the log
    std::shared_ptr<plat::coding::Decoder> decoder;
    // A reader of the same parsed archive, for the check of every record that runs beside the import.
    std::shared_ptr<plat::coding::Decoder> checking;
};

bool isPropertyList(std::span<const std::uint8_t> bytes) {
    static constexpr std::string_view kMagic = "bplist";
    return bytes.size() >= kMagic.size() && std::equal(kMagic.begin(), kMagic.end(), bytes.begin());
}

// Inflates (within the caps, memory bounded by the inflated size) and opens the archive. Any thread.
PreparedArchive prepareArchive(KITSyncManager::Bytes data) {
    PreparedArchive prepared;
    auto refuse = [&prepared](KITFileRefusal why, std::string text) {
        prepared.refusal = why;
        prepared.why = std::move(text);
        prepared.decoder.reset();
        prepared.checking.reset();
        return std::move(prepared);
    };
    const plat::coding::Limits limits = KITArchiveCoding::limits();
    if (data.size() > limits.maxCompressedBytes) return refuse(KITFileRefusal::tooLarge, "compressed file too large");
    std::string error;
    std::optional<plat::coding::Bytes> archive;
    try {
        archive = plat::coding::gzipDecompress(data, limits.maxArchiveBytes, &error);
    } catch (const std::bad_alloc&) {
        error = "out of memory while inflating";
    }
    if (!archive) {
        const bool tooLarge = plat::coding::gzipInflatesBeyond(data, limits.maxArchiveBytes);
        return refuse(tooLarge ? KITFileRefusal::tooLarge : KITFileRefusal::damaged, error);
    }
    KITSyncManager::Bytes().swap(data);
    // The decoder keeps the parsed archive, not the bytes.
    prepared.decoder = std::make_shared<plat::coding::Decoder>(KITArchiveCoding::openArchiveKeepingCaches(*archive));
    // The first read checks every record's class; made here, off the main thread.
    (void)prepared.decoder->containsValueForKey("listsCount");
    if (!prepared.decoder->ok())
        return refuse(isPropertyList(*archive) ? KITFileRefusal::damaged : KITFileRefusal::notListFile,
                      prepared.decoder->error());
    prepared.checking = std::make_shared<plat::coding::Decoder>(KITArchiveCoding::checkingReader(*prepared.decoder));
    return prepared;
}

// One import under way, kept alive by the steps queued on the main queue. While the main thread
// reads the lists into one batch, every record of the file is checked without the store off the
// main thread; the batch is written in one save once both have ended well. A refusal by either, or
// a crash before that save, leaves nothing of the file in the store.
struct ListsImport {
    std::shared_ptr<plat::ui::ViewController> controller;
    std::function<void()> done;
    PreparedArchive prepared;
    std::optional<KITArchiveCoding::ListsArchiveContents> checked;
    std::unique_ptr<KITArchiveReadBatch> batch;
    std::optional<std::int64_t> announced;  // "listsCount"
    std::int64_t count = 0;
    bool olderArray = false;
    bool readAll = false;
    bool ended = false;
    std::size_t skippedPhotos = 0;  // photos that were no pictures
    std::vector<std::shared_ptr<KITRecordCodable>> lists;
    // The lists whose reminder lies ahead, noted as each is read: looking up every list after the
    // save would hold the main thread for all of them at once.
    std::vector<std::string> withReminder;

    std::shared_ptr<plat::ui::View> view() const { return controller ? controller->view() : nullptr; }

    void start(const std::shared_ptr<ListsImport>& self) {
        if (prepared.refusal) {
            APPLOG_ERROR("the all-lists file is refused: {}", prepared.why);
            refuse(*prepared.refusal);
            return;
        }
        plat::coding::Decoder& decoder = *prepared.decoder;
        // A count of another type or beyond any real file is damage (the message would show it).
        announced = KITArchiveFields::integer(decoder, "listsCount", 0, KITArchiveFields::kMaxLists);
        if (!decoder.ok()) {
            APPLOG_ERROR("the all-lists file is refused: {}", decoder.error());
            refuse(KITFileRefusal::damaged);
            return;
        }
        // Only the progress text reads the count: below zero it counts as none.
        count = std::max<std::int64_t>(0, announced.value_or(0));
        if (!decoder.containsValueForKey("listsData_0")) {
            olderArray = decoder.containsValueForKey("listsData");
            if (!olderArray) {
                // An export of no lists still counts them: such a file is sound, it just adds nothing.
                if (announced) {
                    end();
                } else {
                    APPLOG_ERROR("the all-lists file is refused: no lists and no count of lists");
                    refuse(KITFileRefusal::notListFile);
                }
                return;
            }
        }
        KITCodableDecodeHelper::shared().emptyCaches();
        batch = std::make_unique<KITArchiveReadBatch>();
        if (olderArray) {
            // An archive of the older form: every list in one array, read at once.
            auto array = KITArchiveCoding::decodeListArray(decoder, "listsData");
            if (!array) {
                failPartWay(decoder.error());
                return;
            }
            lists = std::move(*array);
            for (const auto& record : lists)
                if (record) noteReminder(*record);
            readAll = true;
            finish(self);
            return;
        }
        readNext(self);
    }

    void readNext(const std::shared_ptr<ListsImport>& self) {
        if (ended) return;
        // The format ends at the first missing index.
        const std::string key = "listsData_" + std::to_string(lists.size());
        if (!prepared.decoder->containsValueForKey(key)) {
            readAll = true;
            finish(self);
            return;
        }
        auto record = KITArchiveCoding::decodeList(*prepared.decoder, key);
        if (!record) {
            failPartWay(prepared.decoder->ok() ? key + " holds no list record" : prepared.decoder->error());
            return;
        }
        noteReminder(*record);
        lists.push_back(std::move(record));
        if (auto v = view(); v && count > 0)
            if (auto display = plat::ui::ProgressDisplay::forView(v))
                display->setText(localizedString("TXT_IMPORTING_LISTS") + " (" + std::to_string(lists.size()) + " / " +
                                 std::to_string(count) + ")");
        plat::rt::MainQueue::shared().after(kPauseBetweenLists, [self] { self->readNext(self); });
    }

    void noteReminder(const KITRecordCodable& record) {
        auto context = batch ? batch->context() : nullptr;
        if (!context || !record.originalUrl()) return;
        if (auto list = context->existingObjectForURI<HolidayList>(*record.originalUrl()))
            if (auto date = list->notificationDate(); date && Dates::isDateLater(*date, Dates::today()))
                withReminder.push_back(*record.originalUrl());
    }

    // The check of the whole file has ended (any time during or after the reading).
    void checkEnded(const std::shared_ptr<ListsImport>& self, KITArchiveCoding::ListsArchiveContents contents) {
        if (ended) return;
        checked = std::move(contents);
        if (checked->damaged) {
            failPartWay(checked->error);
            return;
        }
        if (readAll) finish(self);
    }

    // A record was refused: nothing of the file is kept.
    void failPartWay(const std::string& why) {
        if (ended) return;
        APPLOG_ERROR("the all-lists file is refused: {}", why);
        if (batch) batch->drop();
        refuse(KITFileRefusal::damaged);
    }

    // Both the reading and the check have ended: the photos, the file's order and the one save.
    void finish(const std::shared_ptr<ListsImport>& self) {
        if (ended || !checked) return;  // the check's end comes back here
        if (checked->lists != lists.size()) {
            failPartWay("the check and the import read different lists");
            return;
        }
        ArchiveValue photos = prepared.decoder->decodeValue("listsImages");
        if (prepared.decoder->ok()) KITArchiveSyncManager::applyListImages(photos, batch->context(), &skippedPhotos);
        // The archive's tree is large: it goes away off the main thread.
        plat::rt::dispatchGlobal([decoder = std::exchange(prepared.decoder, nullptr)] { decoder->finishDecoding(); });
        batch->orderListsAsRead(lists);
        // The changes leave for the store file off the main thread; the import ends once written.
        batch->commit([self](bool written) {
            if (!written) {
                // The store told the person; nothing of the file was kept.
                APPLOG_ERROR("saving the imported lists failed");
                self->end();
                return;
            }
            self->announce();
        });
    }

    void announce() {
        for (const std::string& url : withReminder) {
            auto list = HolidayListDAO::findListByObjectURI(url);
            if (!list) continue;
            if (auto date = list->notificationDate(); date && Dates::isDateLater(*date, Dates::today()))
                // After the import, as a task of its own.
                plat::rt::MainQueue::shared().async([list, fireDate = *date] { list->scheduleReminder(fireDate); });
        }
        // The new lists reach the widget, the watch, the search index and the quick actions at once.
        KITWormholeManager::shared()->sendPacklistsChanged();
        KITWormholeManager::shared()->sendMostCurrentPacklistDates();
        KITDataManager::shared()->updateSpotlightIndex();
        plat::rt::MainQueue::shared().async([] { KITDataManager::shared()->updateShortcutItemsOnMainActor(); });
        // The format ends at the first missing index; fewer lists than announced are said.
        if (!olderArray && announced && *announced > static_cast<std::int64_t>(lists.size()))
            showAlert(localizedString("TXT_IMPORT_PACKLISTS"),
                      localizedFormat("TXT_LISTS_PARTLY_IMPORTED",
                                      {FormatArg(static_cast<std::int64_t>(lists.size())), FormatArg(*announced)}),
                      controller);
        KITArchiveSyncManager::tellSkippedPhotos(skippedPhotos, controller);
        end();
    }

    void refuse(KITFileRefusal why) {
        if (auto v = view()) plat::ui::ProgressDisplay::hide(v, true);
        showFileRefusedAlert(why, controller);
        end();
    }

    // The caller hears of the end before the reminders' tasks run.
    void end() {
        ended = true;
        if (auto v = view()) plat::ui::ProgressDisplay::hide(v, true);
        if (auto callback = std::exchange(done, nullptr)) callback();
    }
};

}  // namespace

std::string KITArchiveSyncManager::allListsArchiveName(plat::coding::Date date) {
    KIT_ASSERT_MAIN_THREAD();
    return localizedString("TXT_LISTS") + "_" + timestampText(date) + kAllListsArchiveExtension;
}

std::optional<std::string> KITArchiveSyncManager::exportAllLists() {
    KIT_ASSERT_MAIN_THREAD();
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
    KIT_ASSERT_MAIN_THREAD();
    auto import = std::make_shared<ListsImport>();
    import->controller = std::move(controller);
    import->done = std::move(done);
    if (!plat::coding::isGzip(data)) {
        APPLOG_ERROR("the all-lists file is refused: it is no gzip data");
        plat::rt::MainQueue::shared().async([import] { import->refuse(KITFileRefusal::notListFile); });
        return;
    }
    // Inflating, opening and checking the whole file run off the main thread, under the progress
    // display; the main thread only reads the lists into the store, a list at a time.
    if (auto v = import->view()) plat::ui::ProgressDisplay::show(v, true, localizedString("TXT_IMPORTING_LISTS"));
    plat::rt::dispatchGlobal([import, data = std::move(data)]() mutable {
        auto prepared = std::make_shared<PreparedArchive>(prepareArchive(std::move(data)));
        std::shared_ptr<plat::coding::Decoder> checking = std::exchange(prepared->checking, nullptr);
        plat::rt::MainQueue::shared().postFromAnyThread([import, prepared] {
            import->prepared = std::move(*prepared);
            import->start(import);
        });
        if (!checking) return;
        // Every record checked without the store, while the main thread reads the lists.
        auto contents = std::make_shared<KITArchiveCoding::ListsArchiveContents>(
            KITArchiveCoding::checkListsArchive(std::move(*checking)));
        checking.reset();
        plat::rt::MainQueue::shared().postFromAnyThread(
            [import, contents] { import->checkEnded(import, std::move(*contents)); });
    });
}
