/*
 * Provides the slot that holds the sync manager, a default manager that does nothing, and the
 * reading of list, photo and all-lists files. An archive is opened and checked first, which may
 * happen on a background thread, and decoded into the store only on the main thread. When a file
 * is turned down, refusalOf looks at its bytes again to name the reason. readListFileOffMainThread
 * ties these steps together, passing one work record from thread to thread; keepImportedList then
 * settles whether the list it delivered stays.
 */
#include "model/sync_services.h"

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <new>
#include <string_view>

#include "foundation/calendar_date.h"
#include "foundation/service_slot.h"
#include "model/archive_reader.h"
#include "model/core_data_helper.h"
#include "model/entry.h"
#include "model/holiday_list.h"
#include "model/holiday_list_dao.h"
#include "platform/coding/decoder.h"
#include "platform/coding/gzip.h"
#include "platform/runtime/global_queue.h"
#include "platform/runtime/invariant.h"
#include "platform/runtime/log.h"
#include "platform/runtime/main_queue.h"

namespace {

// Stands in until a manager is installed; its other answers come from the KITSyncManager bodies
// below.
class NoSyncManager final : public KITSyncManager {
public:
    bool backupAllLists() override { return false; }
    bool backupList(const std::shared_ptr<HolidayList>&) override { return false; }
};

// Leaked on purpose: the manager may still be asked for while static objects are torn down at exit.
KITServiceSlot<KITSyncManager>& slot() {
    static auto* s = new KITServiceSlot<KITSyncManager>("KITSyncManager", std::make_shared<NoSyncManager>());
    return *s;
}

}  // namespace

std::shared_ptr<KITSyncManager> KITSyncManager::shared() { return slot().get(); }
bool KITSyncManager::installed() { return slot().installed(); }
void KITSyncManager::install(std::shared_ptr<KITSyncManager> manager) { slot().set(std::move(manager)); }

// What the do-nothing manager answers: no backups, no files, no photos.
std::vector<std::string> KITSyncManager::backupFolderPaths() { return {}; }
std::vector<KITBackupListEntry> KITSyncManager::loadBackupLists(const std::string&) { return {}; }
std::shared_ptr<HolidayList> KITSyncManager::restoreBackupList(const KITBackupListEntry&) { return nullptr; }
bool KITSyncManager::deleteBackup(const std::string&) { return false; }
std::optional<std::string> KITSyncManager::writeListArchive(const std::shared_ptr<HolidayList>&, const std::string&,
                                                            bool) {
    return std::nullopt;
}
std::optional<KITSyncManager::Bytes> KITSyncManager::listArchiveData(const std::shared_ptr<HolidayList>&) {
    return std::nullopt;
}
std::optional<KITSyncManager::Bytes> KITSyncManager::listImagesArchiveData(const std::shared_ptr<HolidayList>&) {
    return std::nullopt;
}
std::optional<std::string> KITSyncManager::writeListImagesArchive(const std::shared_ptr<HolidayList>&,
                                                                  const std::string&) {
    return std::nullopt;
}
std::size_t KITSyncManager::restoreListImages(std::span<const std::uint8_t>) { return 0; }
std::size_t KITSyncManager::restoreReadListImages(const plat::coding::ArchiveValue&) { return 0; }
std::optional<std::string> KITSyncManager::exportAllLists() { return std::nullopt; }
// The callback is queued, so a caller on the main thread sees its own call return before `done`
// runs, as with an import that takes time.
void KITSyncManager::importListsArchive(Bytes, std::shared_ptr<plat::ui::ViewController>, std::function<void()> done) {
    if (done) plat::rt::MainQueue::shared().async(std::move(done));
}

// Names the reason for a refusal and decodes no list. The order of the tests decides the answer:
// container kind, then size, then whether the archive opens, then what it holds. Even a sound list
// file gets a refusal here (damaged), so call it only after a read has failed.
KITFileRefusal KITSyncManager::refusalOf(std::span<const std::uint8_t> bytes) {
    const plat::coding::Limits limits = KITArchiveCoding::limits();
    // A keyed archive that opens is sound as a container. One that carries a list, the photos or the
    // lists of this app was refused for what they hold (a value of the wrong type, a field over its
    // cap): damaged. Any other holds no list.
    auto propertyListRefusal = [&limits](std::span<const std::uint8_t> b) {
        static constexpr std::string_view kMagic = "bplist";
        // The size is compared first because std::equal would read past the end of input shorter
        // than the magic.
        if (b.size() < kMagic.size() || !std::equal(kMagic.begin(), kMagic.end(), b.begin()))
            return KITFileRefusal::notListFile;
        if (b.size() > limits.maxArchiveBytes) return KITFileRefusal::tooLarge;
        // Opened without emptying the shared decode caches, as readListFileOffMainThread runs this
        // on a background thread while the main thread may be decoding.
        plat::coding::Decoder decoder = KITArchiveCoding::openArchiveKeepingCaches(b);
        if (!decoder.ok()) return KITFileRefusal::damaged;
        for (std::string_view key : {"list", "listImages", "listsCount"})
            if (decoder.containsValueForKey(key)) return KITFileRefusal::damaged;
        return KITFileRefusal::notListFile;
    };
    if (!plat::coding::isGzip(bytes)) return propertyListRefusal(bytes);
    // The inflated size is tested before inflating, so a small file that expands past the cap is
    // reported as too large; a failure of the capped gzipDecompress below can then be read as
    // damage.
    if (bytes.size() > limits.maxCompressedBytes || plat::coding::gzipInflatesBeyond(bytes, limits.maxArchiveBytes))
        return KITFileRefusal::tooLarge;
    std::optional<Bytes> inflated = plat::coding::gzipDecompress(bytes, limits.maxArchiveBytes);
    if (!inflated) return KITFileRefusal::damaged;
    return propertyListRefusal(*inflated);
}

// Accepts only a gzip archive whose "listImages" is a dictionary from strings to data. One entry
// of another kind refuses the whole file, so callers need not check entries again; an empty
// dictionary passes.
std::optional<plat::coding::ArchiveValue> KITSyncManager::readListImages(std::span<const std::uint8_t> bytes) {
    if (!plat::coding::isGzip(bytes)) return std::nullopt;
    plat::coding::Decoder decoder = plat::coding::Decoder::fromGzipData(bytes, {}, KITArchiveCoding::limits());
    plat::coding::ArchiveValue photos = decoder.decodeValue("listImages");
    if (!decoder.ok()) {
        APPLOG_DEBUG("photos archive refused: {}", decoder.error());
        return std::nullopt;
    }
    decoder.finishDecoding();
    const auto* entries = photos.type() == plat::coding::ArchiveValue::Type::Dictionary ? photos.entries() : nullptr;
    if (!entries) return std::nullopt;
    for (const auto& [key, value] : *entries)
        if (!key.string() || !value.data()) return std::nullopt;
    return photos;
}

// No value means the photos can be read. The tests mirror those of readListImages and must stay in
// step with them, or a file could be refused there without a reason here.
std::optional<KITFileRefusal> KITSyncManager::listImagesRefusal(std::span<const std::uint8_t> bytes) {
    if (!plat::coding::isGzip(bytes)) return refusalOf(bytes);
    plat::coding::Decoder decoder = plat::coding::Decoder::fromGzipData(bytes, {}, KITArchiveCoding::limits());
    const plat::coding::ArchiveValue photos = decoder.decodeValue("listImages");
    // The decoder's failure does not say which kind of refusal applies, so refusalOf works it out
    // from the bytes.
    if (!decoder.ok()) return refusalOf(bytes);
    const auto* entries = photos.type() == plat::coding::ArchiveValue::Type::Dictionary ? photos.entries() : nullptr;
    if (!entries) return KITFileRefusal::notListFile;
    for (const auto& [key, value] : *entries)
        if (!key.string() || !value.data()) return KITFileRefusal::notListFile;
    return std::nullopt;
}

// No value means the file can be imported. Every list in it is checked without being stored, so a
// damaged file is turned down before an import starts.
std::optional<KITFileRefusal> KITSyncManager::listsArchiveRefusal(std::span<const std::uint8_t> bytes) {
    if (!plat::coding::isGzip(bytes)) return refusalOf(bytes);
    const plat::coding::Limits limits = KITArchiveCoding::limits();
    if (bytes.size() > limits.maxCompressedBytes || plat::coding::gzipInflatesBeyond(bytes, limits.maxArchiveBytes))
        return KITFileRefusal::tooLarge;
    std::optional<Bytes> inflated;
    // A file within the size cap can still need more memory than the device has; that counts as
    // too large and does not end the app.
    try {
        inflated = plat::coding::gzipDecompress(bytes, limits.maxArchiveBytes);
    } catch (const std::bad_alloc&) {
        return KITFileRefusal::tooLarge;
    }
    if (!inflated) return KITFileRefusal::damaged;
    // The lookup that follows is made for its effect on ok(), and its answer is dropped: a failure
    // of that first read shows up in the test after it.
    plat::coding::Decoder opened = KITArchiveCoding::openArchiveKeepingCaches(*inflated);
    (void)opened.containsValueForKey("listsCount");
    if (!opened.ok()) return refusalOf(*inflated);
    const KITArchiveCoding::ListsArchiveContents contents =
        KITArchiveCoding::checkListsArchive(KITArchiveCoding::checkingReader(opened));
    if (contents.damaged) {
        APPLOG_DEBUG("all-lists file refused: {}", contents.error);
        return KITFileRefusal::damaged;
    }
    // Neither a count nor a list: another keyed archive (a list's photos, a single list) by this name.
    if (!contents.count && contents.lists == 0) return KITFileRefusal::notListFile;
    return std::nullopt;
}

// The one-call form for a caller already on the main thread; opening and decoding both happen
// here, so a big file holds that thread up.
std::optional<KITPackListImportResult> KITSyncManager::decodeListArchive(std::span<const std::uint8_t> bytes) {
    KIT_ASSERT_MAIN_THREAD();
    auto decoder = KITArchiveCoding::openArchive(bytes);
    if (!decoder.ok()) return std::nullopt;
    return decodeOpenedListArchive(decoder);
}

// Returns null when the archive does not open. The decoder is shared so that it can travel from
// the background thread to the main thread, where decodeOpenedListArchive uses it.
std::shared_ptr<plat::coding::Decoder> KITSyncManager::openListArchive(std::span<const std::uint8_t> bytes) const {
    auto decoder = std::make_shared<plat::coding::Decoder>(KITArchiveCoding::openArchiveKeepingCaches(bytes));
    // The first read checks every record's class: done here, off the main thread.
    (void)decoder->containsValueForKey("list");
    if (!decoder->ok()) return nullptr;
    return decoder;
}

// Decodes the list into the store and answers with the object found there under the decoded list's
// original URL. Without a URL, or with one that finds nothing, there is no result, although
// decoding may already have changed the store's objects.
std::optional<KITPackListImportResult> KITSyncManager::decodeOpenedListArchive(plat::coding::Decoder& decoder) {
    KIT_ASSERT_MAIN_THREAD();
    // openListArchive left the shared caches as they were, so they are emptied here, on the main
    // thread, before this archive's objects are decoded.
    KITCodableDecodeHelper::shared().emptyCaches();
    auto decoded = KITArchiveCoding::decodeList(decoder, "list");
    if (!decoded) return std::nullopt;
    decoder.finishDecoding();
    if (!decoded->originalUrl() || decoded->originalUrl()->empty()) return std::nullopt;
    auto list = HolidayListDAO::findListByObjectURI(*decoded->originalUrl());
    if (!list) return std::nullopt;

    // Only a date later than today is scheduled, so importing an old list sets no reminder for the
    // past. The task holds the list itself, which keeps it alive until it runs.
    if (auto date = list->notificationDate(); date && Dates::isDateLater(*date, Dates::today())) {
        // After the caller's work on the list, as a task of its own.
        plat::rt::MainQueue::shared().async([list, fireDate = *date] { list->scheduleReminder(fireDate); });
    }
    KITPackListImportResult result{list, {}};
    // Items whose new localized name is absent or empty are passed over; the others go back to the
    // caller along with the list.
    for (const auto& entry : list->selectedEntries())
        if (entry->localizedNameNew() && !entry->localizedNameNew()->empty())
            result.entriesWithNewLocalizedNames.push_back(entry);
    if (!result.entriesWithNewLocalizedNames.empty()) APPLOG_DEBUG("new localized stuff found.");
    return result;
}

// Reads and opens the file in the background, puts the question, if there is one, on the main
// thread, and decodes there. `done` also runs on the main thread, with a result or with a refusal;
// it is not called when the question stays unanswered. `ask` may be empty, `read` and `done` may
// not.
void KITSyncManager::readListFileOffMainThread(ListFileRead read, ListFileDone done, ListFileAsk ask) {
    KIT_ASSERT_MAIN_THREAD();
    // Passed from one task to the next, so no two threads use it at once and it needs no lock.
    struct Work {
        std::optional<Bytes> data;
        std::shared_ptr<plat::coding::Decoder> decoder;
        // Holds from the start, so a read that returns no data and sets no reason of its own still
        // ends in a refusal that can be shown.
        KITFileRefusal refusal = KITFileRefusal::unreadable;
        bool inventory = false;
    };
    // The captures move on to the next step each time: nothing the caller gave (screens, views) is
    // let go off the main thread.
    plat::rt::dispatchGlobal([manager = shared(), read = std::move(read), done = std::move(done), ask = std::move(ask),
                              work = std::make_shared<Work>()]() mutable {
        work->data = read(work->refusal);
        read = nullptr;
        if (work->data) {
            work->decoder = manager->openListArchive(*work->data);
            // Before a question every field is checked as the read into the store checks it, so a
            // file it would refuse is refused at once.
            if (work->decoder && ask) {
                // Needed only before a question: without one the import follows at once and
                // refuses a bad file itself.
                plat::coding::Decoder check = KITArchiveCoding::checkingReader(*work->decoder);
                const bool list = check.decodeObjectOfClasses("list", {KITArchiveCoding::kListClassName}) != nullptr;
                if (!check.ok() || !list) {
                    APPLOG_DEBUG("list file refused before its question: {}", check.ok() ? "no list" : check.error());
                    // Dropping the decoder sends this case down the same path as an archive that
                    // did not open: the next step finds the reason and the main thread reports it.
                    work->decoder.reset();
                }
            }
            // Done here because naming the reason may inflate the file again, which would hold up
            // the main thread. Without data the reason left by `read` stands.
            if (!work->decoder) work->refusal = refusalOf(*work->data);
            // The list inside says what the file is, not the file's name.
            if (work->decoder)
                work->inventory = KITArchiveCoding::archivedListName(*work->decoder) ==
                                  std::optional<std::string>(kInventoryListName);
        }
        plat::rt::MainQueue::shared().postFromAnyThread([manager = std::move(manager), done = std::move(done),
                                                         ask = std::move(ask), work = std::move(work)]() mutable {
            // Covers both a file that gave no data and an archive that was refused; in neither
            // case is the question put.
            if (!work->decoder) {
                done(std::nullopt, work->refusal);
                return;
            }
            // Reads the opened archive into the store, once; a question that is never answered lets
            // the archive go with its answers.
            auto intoStore = [manager = std::move(manager), done = std::move(done), work]() mutable {
                // The decoder is released after the first run, so a second answer to the question
                // ends here, before it touches the moved-out callbacks.
                if (!work->decoder) return;
                // Comparing the counter before and after tells a failed save from a bad archive: 3
                // before and 4 after means not saved, 3 and 3 means the file itself was refused.
                const std::uint64_t failedBefore = KITCoreDataHelper::failedImportSaves();
                auto result = manager->decodeOpenedListArchive(*work->decoder);
                work->decoder.reset();
                if (result && result->packlist) {
                    // With a result present the refusal has no meaning; it is whatever the reading
                    // left there.
                    done(std::move(result), work->refusal);
                    return;
                }
                if (KITCoreDataHelper::failedImportSaves() != failedBefore) {
                    done(std::nullopt, KITFileRefusal::notSaved);
                    return;
                }
                // The bytes were kept for this: finding the reason may mean inflating and opening
                // them again, so it goes to the background, and the answer comes back through the
                // main queue.
                plat::rt::dispatchGlobal([done = std::move(done), work = std::move(work)]() mutable {
                    work->refusal = refusalOf(*work->data);
                    plat::rt::MainQueue::shared().postFromAnyThread(
                        [done = std::move(done), work = std::move(work)] { done(std::nullopt, work->refusal); });
                });
            };
            if (!ask) {
                intoStore();
                return;
            }
            // Every copy of the answer callback points to this one object, so they share its state
            // and the import runs at most once.
            auto once = std::make_shared<decltype(intoStore)>(std::move(intoStore));
            const bool inventory = work->inventory;
            // The caller's display draws before the store work holds the main thread.
            ask(inventory, [once] { plat::rt::MainQueue::shared().async([once] { (*once)(); }); });
        });
    });
}

// The inventory list only carries data into the app and is deleted after import; any other list is
// marked to be kept. The answer says whether the list stays, not how the save went.
bool KITSyncManager::keepImportedList(const std::shared_ptr<HolidayList>& list) {
    if (!list) return false;
    auto& store = KITCoreDataHelper::shared();
    // A list without a name does not equal the constant and is kept like an ordinary one.
    const bool pseudoList = list->name() == std::optional<std::string>(kInventoryListName);
    list->setShouldBeSaved(!pseudoList);
    if (pseudoList) {
        if (auto context = list->context()) context->deleteObject(list);
    }
    // Runs in both cases, as the deletion has to reach the store just as a kept list does.
    store.saveDefaultContextToPersistentStoreAndWait();
    return !pseudoList;
}
