// The photos archive of a list (".kiti"): the gzipped keyed archive of one dictionary under
// "listImages", from image key (the category's names, "_-_", the item's names) to the photo's bytes.
// Photos travel by names, so restoring them gives photos to the receiving inventory's items of the
// same names in categories of the same names.
#include <map>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <utility>
#include <vector>

#include "archive/archive_files.h"
#include "archive/sync_manager.h"
#include "foundation/localization.h"
#include "foundation/ui/alerts.h"
#include "model/archive_reader.h"
#include "model/core_data_helper.h"
#include "model/entry.h"
#include "model/kit_category.h"
#include "platform/coding/decoder.h"
#include "platform/coding/encoder.h"
#include "platform/coding/gzip.h"
#include "platform/image/image.h"
#include "platform/runtime/invariant.h"
#include "platform/runtime/log.h"
#include "platform/store/context.h"
#include "platform/store/predicate.h"
#include "platform/text/text.h"

namespace fs = std::filesystem;
using plat::coding::ArchiveValue;

namespace {

constexpr std::string_view kGroupSeparator = "_-_";
constexpr std::string_view kNameSeparator = "--_--";

// Every piece between separators, empty ones included: "a_-_" is "a" and "".
std::vector<std::string> split(std::string_view text, std::string_view separator) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    for (std::size_t at = text.find(separator); at != std::string_view::npos; at = text.find(separator, start)) {
        pieces.emplace_back(text.substr(start, at - start));
        start = at + separator.size();
    }
    pieces.emplace_back(text.substr(start));
    return pieces;
}

// The categories and items a photo may go to, filed once per restore by the names the look-ups
// compare (case and diacritics folded), so that a photo costs no fetch. Each look-up answers what a
// fetch with limit 1 in the store's order answers:
//   category, per name: saved, englishName, else germanName, else turkishName ==[cd] the name;
//   item, per name: saved, visible, in a visible category of that intID, englishName ==[cd] the name;
//     else saved, in a category of that intID, germanName ==[cd]; else the same with turkishName.
class PhotoTargets {
public:
    explicit PhotoTargets(const plat::store::ContextPtr& context) {
        using plat::store::Key;
        plat::store::FetchRequest categories(KITCategory::kEntityName);
        categories.predicate = Key("shouldBeSaved") == 1;
        std::string error;
        for (const auto& c : context->fetchAs<KITCategory>(categories, &error)) {
            file(categoriesByName_[0], c->englishName(), c);
            file(categoriesByName_[1], c->germanName(), c);
            file(categoriesByName_[2], c->turkishName(), c);
        }
        if (!error.empty()) APPLOG_ERROR("error fetching the result: {}", error);

        plat::store::FetchRequest items(Entry::kEntityName);
        items.predicate = Key("shouldBeSaved") == 1;
        error.clear();
        for (const auto& e : context->fetchAs<Entry>(items, &error)) {
            KITCategoryPtr c = e->category();
            std::optional<std::int64_t> number = c ? c->intID() : std::nullopt;
            if (!number) continue;
            // "hidden == 0" holds only for a flag that is there and off.
            if (e->hidden() == std::optional<bool>(false) && c->hidden() == std::optional<bool>(false))
                file(itemsByName_[0], e->englishName(), *number, e);
            file(itemsByName_[1], e->germanName(), *number, e);
            file(itemsByName_[2], e->turkishName(), *number, e);
        }
        if (!error.empty()) APPLOG_ERROR("error fetching the result: {}", error);
    }

    KITCategoryPtr category(const std::vector<std::string>& names) const {
        for (const std::string& name : names) {
            const std::string folded = plat::text::foldForComparison(name);
            for (const auto& byName : categoriesByName_)
                if (auto found = byName.find(folded); found != byName.end()) return found->second;
        }
        return nullptr;
    }

    EntryPtr item(const std::vector<std::string>& names, std::int64_t categoryIntID) const {
        for (const std::string& name : names) {
            const std::pair<std::string, std::int64_t> key{plat::text::foldForComparison(name), categoryIntID};
            for (const auto& byName : itemsByName_)
                if (auto found = byName.find(key); found != byName.end()) return found->second;
        }
        return nullptr;
    }

private:
    // The first object of each name wins, as the first row of a fetch would.
    static void file(std::unordered_map<std::string, KITCategoryPtr>& map, const std::optional<std::string>& name,
                     const KITCategoryPtr& c) {
        if (name) map.try_emplace(plat::text::foldForComparison(*name), c);
    }
    static void file(std::map<std::pair<std::string, std::int64_t>, EntryPtr>& map,
                     const std::optional<std::string>& name, std::int64_t number, const EntryPtr& e) {
        if (name) map.try_emplace({plat::text::foldForComparison(*name), number}, e);
    }

    // English, German, Turkish.
    std::unordered_map<std::string, KITCategoryPtr> categoriesByName_[3];
    std::map<std::pair<std::string, std::int64_t>, EntryPtr> itemsByName_[3];
};

// "{key (n bytes), ...}": the photos themselves stay out of the log.
std::string describe(const std::vector<std::pair<ArchiveValue, ArchiveValue>>& entries) {
    std::string text = "{";
    for (const auto& [key, value] : entries) {
        if (text.size() > 1) text += ", ";
        text += *key.string() + " (" + std::to_string(value.data()->size()) + " bytes)";
    }
    return text + "}";
}

// Whether the bytes decode as a PNG or JPEG picture.
bool isPicture(const std::vector<std::uint8_t>& bytes) {
    std::string why;
    if (plat::image::decode(bytes, &why)) return true;
    APPLOG_DEBUG("photo refused: {}", why);
    return false;
}

}  // namespace

std::string KITArchiveSyncManager::imageKey(const Entry& entry, const KITCategory& category) {
    KIT_ASSERT_MAIN_THREAD();
    return category.allNames() + std::string(kGroupSeparator) + entry.allNames();
}

std::map<std::string, KITSyncManager::Bytes> KITArchiveSyncManager::listImagesDictionary(const HolidayList& list) {
    KIT_ASSERT_MAIN_THREAD();
    std::map<std::string, Bytes> photos;
    auto collect = [&photos](const std::vector<EntryPtr>& entries) {
        for (const EntryPtr& entry : entries) {
            if (!entry) continue;
            std::optional<plat::store::Data> photo = entry->imageData();
            KITCategoryPtr category = entry->category();
            if (!photo || !category) continue;
            photos[imageKey(*entry, *category)] = photo->bytes();
        }
    };
    collect(list.selectedEntries());
    collect(list.packedEntries());
    return photos;
}

std::optional<KITSyncManager::Bytes> KITArchiveSyncManager::listImagesArchiveData(const HolidayListPtr& list) {
    KIT_ASSERT_MAIN_THREAD();
    if (!list) return std::nullopt;
    std::map<std::string, Bytes> photos = listImagesDictionary(*list);
    if (photos.empty()) return std::nullopt;
    std::vector<std::pair<ArchiveValue, ArchiveValue>> entries;
    entries.reserve(photos.size());
    for (auto& [key, bytes] : photos) entries.emplace_back(ArchiveValue(key), ArchiveValue(std::move(bytes)));
    plat::coding::Encoder coder;
    coder.encodeValue("listImages", ArchiveValue::dictionary(std::move(entries)));
    const plat::coding::Bytes archive = coder.encodedData();
    if (archive.empty()) {
        APPLOG_ERROR("the photos archive of {} could not be made: {}", list->uuid().value_or(""), coder.error());
        return std::nullopt;
    }
    std::string error;
    std::optional<Bytes> compressed = plat::coding::gzipCompress(archive, &error);
    if (!compressed)
        APPLOG_ERROR("the photos archive of {} could not be compressed: {}", list->uuid().value_or(""), error);
    return compressed;
}

std::optional<std::string> KITArchiveSyncManager::writeListImagesArchive(const HolidayListPtr& list,
                                                                         const std::string& path) {
    KIT_ASSERT_MAIN_THREAD();
    if (!list || path.empty()) return std::nullopt;
    const fs::path target(path);
    // The path holds this list's photos or nothing afterwards; a folder there is the user's and stays.
    if (KITArchiveFiles::isFolder(target)) {
        APPLOG_ERROR("Error removing packlist at path: {} is a folder", path);
        return std::nullopt;
    }
    if (KITArchiveFiles::isTaken(target)) {
        std::error_code ec;
        if (!fs::remove(target, ec)) APPLOG_ERROR("Error removing packlist at path: {}", ec.message());
    }
    std::optional<Bytes> data = listImagesArchiveData(list);
    if (!data) return std::nullopt;
    if (!KITArchiveFiles::write(target, *data)) {
        APPLOG_ERROR("Error writing packlist images at path: {}", path);
        return std::nullopt;
    }
    return path;
}

std::optional<std::size_t> KITArchiveSyncManager::applyListImages(const ArchiveValue& photos,
                                                                  plat::store::ContextPtr context,
                                                                  std::size_t* skipped) {
    KIT_ASSERT_MAIN_THREAD();
    if (skipped) *skipped = 0;
    const auto* entries = photos.type() == ArchiveValue::Type::Dictionary ? photos.entries() : nullptr;
    if (!entries) return std::nullopt;
    for (const auto& [key, value] : *entries)
        if (!key.string() || !value.data()) return std::nullopt;
    APPLOG_DEBUG("dataDict: {}", describe(*entries));

    std::optional<PhotoTargets> targets;
    std::size_t given = 0;
    for (const auto& [key, value] : *entries) {
        std::vector<std::string> groups = split(*key.string(), kGroupSeparator);
        if (groups.size() != 2) continue;
        if (!targets) targets.emplace(context ? context : KITCoreDataHelper::shared().defaultContext());
        KITCategoryPtr category = targets->category(split(groups[0], kNameSeparator));
        if (!category || !category->intID()) continue;
        EntryPtr entry = targets->item(split(groups[1], kNameSeparator), *category->intID());
        if (!entry) continue;
        // Bytes that are no picture would take the place of the item's photo.
        if (!isPicture(*value.data())) {
            APPLOG_ERROR("the photo {} is no PNG or JPEG picture: skipped", *key.string());
            if (skipped) ++*skipped;
            continue;
        }
        // The item's cached picture follows the new bytes on its next read.
        entry->setImageData(plat::store::Data(*value.data()));
        ++given;
    }
    return given;
}

std::size_t KITArchiveSyncManager::restoreListImages(std::span<const std::uint8_t> bytes) {
    KIT_ASSERT_MAIN_THREAD();
    std::optional<ArchiveValue> photos = readListImages(bytes);
    return photos ? restoreReadListImages(*photos) : 0;
}

std::size_t KITArchiveSyncManager::restoreReadListImages(const ArchiveValue& photos) {
    KIT_ASSERT_MAIN_THREAD();
    std::size_t skipped = 0;
    std::optional<std::size_t> given = applyListImages(photos, nullptr, &skipped);
    if (!given) return 0;
    if (*given > 0 && !KITCoreDataHelper::shared().saveDefaultContextToPersistentStoreAndWait())
        APPLOG_ERROR("saving the restored photos failed");
    tellSkippedPhotos(skipped);
    return *given;
}

void KITArchiveSyncManager::tellSkippedPhotos(std::size_t skipped,
                                              std::shared_ptr<plat::ui::ViewController> presenter) {
    KIT_ASSERT_MAIN_THREAD();
    if (skipped == 0) return;
    showAlert(localizedString("TXT_IMPORT_PACKLIST_IMAGES"),
              localizedFormat("TXT_PHOTOS_SKIPPED", {FormatArg(static_cast<std::int64_t>(skipped))}),
              std::move(presenter));
}
