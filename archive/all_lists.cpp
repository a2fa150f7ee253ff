// The all-lists archive (".kitl"): the gzipped keyed archive of every saved list, each under
// "listsData_<i>", their number under "listsCount" and the photos of their items under "listsImages".
// Older writers kept the lists in one array under "listsData".
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <new>
#include <optional>
#include <span>
#include <string_view>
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
#include "foundation/text_format.h"
#include "foundation/ui/alerts.h"
#include "model/archive_reader.h"
#include "model/archive_writer.h"
#include "model/core_data_helper.h"
#include "model/holiday_list_dao.h"
#include "platform/coding/encoder.h"
#include "platform/coding/gzip.h"
#include "platform/runtime/global_queue.h"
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

// What the work off the main thread made of the file: a refusal, or the archive checked and opened.
struct PreparedArchive {
    std::optional<KITFileRefusal> refusal;
    std::string why;  // for the log
    KITArchiveCoding::ListsArchiveContents contents;
    std::optional<plat::coding::Decoder> decoder;
};

bool isPropertyList(std::span<const std::uint8_t> bytes) {
    static constexpr std::string_view kMagic = "bplist";
    return bytes.size() >= kMagic.size() && std::equal(kMagic.begin(), kMagic.end(), bytes.begin());
}

// Inflates (within the caps, memory bounded by the inflated size), checks every list record without
// the store and opens the archive for the import. Any thread.
PreparedArchive prepareArchive(KITSyncManager::Bytes data) {
    auto T0 = std::chrono::steady_clock::now(); struct P { std::chrono::steady_clock::time_point t; ~P(){ std::fprintf(stderr, "TIMING prepare %.1f ms\n", std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now()-t).count()); } } timingP{T0};
    PreparedArchive prepared;
    auto refuse = [&prepared](KITFileRefusal why, std::string text) {
        prepared.refusal = why;
        prepared.why = std::move(text);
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
    std::fprintf(stderr, "TIMING inflated %.1f ms (%zu bytes)\n", std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now()-T0).count(), archive->size());
    prepared.contents = KITArchiveCoding::checkListsArchive(*archive);
    std::fprintf(stderr, "TIMING checked %.1f ms\n", std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now()-T0).count());
    if (prepared.contents.damaged)
        return refuse(isPropertyList(*archive) ? KITFileRefusal::damaged : KITFileRefusal::notListFile,
                      prepared.contents.error);
    // An export of no lists still counts them: such a file is sound, it just adds nothing.
    if (prepared.contents.lists == 0) {
        if (!prepared.contents.count) return refuse(KITFileRefusal::notListFile, "no lists and no count of lists");
        return prepared;
    }
    prepared.decoder.emplace(KITArchiveCoding::openArchiveKeepingCaches(*archive));
    std::fprintf(stderr, "TIMING opened %.1f ms\n", std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now()-T0).count());
    (void)prepared.decoder->decodeInteger("listsCount");
    std::fprintf(stderr, "TIMING firstread %.1f ms\n", std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now()-T0).count());
    if (!prepared.decoder->ok()) return refuse(KITFileRefusal::damaged, prepared.decoder->error());
    return prepared;
}

// One import under way, kept alive by the steps queued on the main queue. The lists are read into
// one batch that is written in one save at the end: a refusal or a crash before it leaves nothing.
struct ListsImport {
    std::shared_ptr<plat::ui::ViewController> controller;
    std::function<void()> done;
    PreparedArchive prepared;
    std::unique_ptr<KITArchiveReadBatch> batch;
    std::int64_t count = 0;
    std::vector<std::shared_ptr<KITRecordCodable>> lists;

    std::shared_ptr<plat::ui::View> view() const { return controller ? controller->view() : nullptr; }

    void start(const std::shared_ptr<ListsImport>& self) {
        if (prepared.refusal) {
            APPLOG_ERROR("the all-lists file is refused: {}", prepared.why);
            refuse(*prepared.refusal);
            return;
        }
        if (!prepared.decoder) {
            // Sound, but without lists: nothing is saved.
            end();
            return;
        }
        // Only the progress text reads the count: below zero it counts as none.
        count = std::max<std::int64_t>(0, prepared.contents.count.value_or(0));
        KITCodableDecodeHelper::shared().emptyCaches();
        batch = std::make_unique<KITArchiveReadBatch>();
        if (prepared.contents.olderArray) {
            // An archive of the older form: every list in one array, read at once.
            auto array = KITArchiveCoding::decodeListArray(*prepared.decoder, "listsData");
            if (!array) {
                failPartWay();
                return;
            }
            lists = std::move(*array);
            finish(self);
            return;
        }
        readNext(self);
    }

    void readNext(const std::shared_ptr<ListsImport>& self) {
        auto T0 = std::chrono::steady_clock::now(); struct P { std::chrono::steady_clock::time_point t; ~P(){ double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now()-t).count(); if (ms > 10) std::fprintf(stderr, "TIMING readNext %.1f ms\n", ms); } } timingP{T0};
        if (lists.size() == prepared.contents.lists) {
            finish(self);
            return;
        }
        auto record = KITArchiveCoding::decodeList(*prepared.decoder, "listsData_" + std::to_string(lists.size()));
        if (!record) {
            failPartWay();
            return;
        }
        lists.push_back(std::move(record));
        if (auto v = view(); v && count > 0)
            if (auto display = plat::ui::ProgressDisplay::forView(v))
                display->setText(localizedString("TXT_IMPORTING_LISTS") + " (" + std::to_string(lists.size()) +
                                 " / " + std::to_string(count) + ")");
        plat::rt::MainQueue::shared().after(kPauseBetweenLists, [self] { self->readNext(self); });
    }

    // The check passed but the store's read refused a record: nothing of the file is kept.
    void failPartWay() {
        APPLOG_ERROR("the all-lists file was refused while its lists were read: {}",
                     prepared.decoder ? prepared.decoder->error() : std::string());
        batch->drop();
        refuse(KITFileRefusal::damaged);
    }

    void finish(const std::shared_ptr<ListsImport>& self) {
        auto T = [](const char* w, auto& t0) { auto n = std::chrono::steady_clock::now(); std::fprintf(stderr, "TIMING %s %.1f ms\n", w, std::chrono::duration<double, std::milli>(n-t0).count()); t0 = n; };
        auto t0 = std::chrono::steady_clock::now();
        plat::coding::Decoder& decoder = *prepared.decoder;
        ArchiveValue photos = decoder.decodeValue("listsImages");
        decoder.finishDecoding();
        T("photosdecode", t0);
        if (decoder.ok()) KITArchiveSyncManager::applyListImages(photos, batch->context());
        T("photos", t0);
        batch->orderListsAsRead(lists);
        T("order", t0);
        // The store file is written off the main thread; the import ends once it is.
        batch->commit([self](bool written) {
            if (!written) {
                APPLOG_ERROR("saving the imported lists failed");
                self->end();
                return;
            }
            auto t1 = std::chrono::steady_clock::now();
            self->announce();
            auto T2 = [](const char* w, auto& t0) { auto n = std::chrono::steady_clock::now(); std::fprintf(stderr, "TIMING %s %.1f ms\n", w, std::chrono::duration<double, std::milli>(n-t0).count()); t0 = n; };
            T2("announce", t1);
        });
        T("commit", t0);
    }

    void announce() {
        for (const auto& record : lists) {
            if (!record || !record->originalUrl()) continue;
            auto list = HolidayListDAO::findListByObjectURI(*record->originalUrl());
            if (!list) continue;
            if (auto date = list->notificationDate(); date && Dates::isDateLater(*date, Dates::today()))
                // After the import, as a task of its own.
                plat::rt::MainQueue::shared().async([list, fireDate = *date] { list->scheduleReminder(fireDate); });
        }
        // The new lists reach the widget, the watch, the search index and the quick actions at once.
        KITWormholeManager::shared()->sendPacklistsChanged();
        KITDataManager::shared()->updateSpotlightIndex();
        plat::rt::MainQueue::shared().async([] { KITDataManager::shared()->updateShortcutItemsOnMainActor(); });
        // The format ends at the first missing index; fewer lists than announced are said.
        if (!prepared.contents.olderArray && prepared.contents.count &&
            *prepared.contents.count > static_cast<std::int64_t>(lists.size()))
            showAlert(localizedString("TXT_IMPORT_PACKLISTS"),
                      localizedFormat("TXT_LISTS_PARTLY_IMPORTED",
                                      {FormatArg(static_cast<std::int64_t>(lists.size())),
                                       FormatArg(*prepared.contents.count)}),
                      controller);
        end();
    }

    void refuse(KITFileRefusal why) {
        if (auto v = view()) plat::ui::ProgressDisplay::hide(v, true);
        showFileRefusedAlert(why, controller);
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
    auto import = std::make_shared<ListsImport>();
    import->controller = std::move(controller);
    import->done = std::move(done);
    if (!plat::coding::isGzip(data)) {
        APPLOG_ERROR("the all-lists file is refused: it is no gzip data");
        plat::rt::MainQueue::shared().async([import] { import->refuse(KITFileRefusal::notListFile); });
        return;
    }
    // Inflating and checking the whole file is the long part: it runs off the main thread, under
    // the progress display, and the main thread only reads the checked lists into the store.
    if (auto v = import->view()) plat::ui::ProgressDisplay::show(v, true, localizedString("TXT_IMPORTING_LISTS"));
    plat::rt::dispatchGlobal([import, data = std::move(data)]() mutable {
        PreparedArchive prepared = prepareArchive(std::move(data));
        plat::rt::MainQueue::shared().postFromAnyThread(
            [import, prepared = std::make_shared<PreparedArchive>(std::move(prepared))]() mutable {
                import->prepared = std::move(*prepared);
                import->start(import);
            });
    });
}
