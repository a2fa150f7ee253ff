#pragma once
// Reading list archives into the store: the decoding classes of list, item and amount records, the
// caches and indexes they share over one archive read, and the opening of archives.
//
// Main thread: open the archive through KITArchiveCoding, which empties the decode caches and maps
// the archived class names onto the decoding classes, then decode the list records. A read (one
// decodeList or decodeListArray, or a list record decoded straight from the decoder) works in a
// context of its own: when it ends with the decoder still sound, everything it made or changed is
// saved to the store at once; when the decoder refused the archive part-way, nothing of it is kept.
//
//   plat::coding::Decoder decoder = KITArchiveCoding::openArchive(bytes);
//   std::shared_ptr<KITRecordCodable> decoded = KITArchiveCoding::decodeList(decoder, "list");
//   HolidayListPtr list = decoded ? HolidayListDAO::findListByObjectURI(*decoded->originalUrl()) : nullptr;
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model/entry.h"
#include "model/kit_category.h"
#include "model/kit_storage_location.h"
#include "model/list_file_metadata.h"
#include "platform/coding/coding.h"
#include "platform/coding/decoder.h"
#include "platform/store/context.h"

// What a list, item or amount record was read into: the object-ID URI of the store object, absent
// when nothing was found or created. Made only by decoding, one kind per decoding class
// ("HolidayListCodable", "EntryCodable", "EntryAmountCodable"); writes nothing when archived.
class KITRecordCodable : public plat::coding::Codable {
public:
    enum class Kind { list, entry, entryAmount };
    struct Key;  // only the decoder makes these
    KITRecordCodable(const Key&, Kind kind, std::optional<std::string> url)
        : kind_(kind), originalUrl_(std::move(url)) {}
    Kind kind() const { return kind_; }
    const std::optional<std::string>& originalUrl() const { return originalUrl_; }
    // The decoding class of the kind.
    static const plat::coding::ArchiveClass& codableClass(Kind kind);
    const plat::coding::ArchiveClass& archiveClass() const override { return codableClass(kind_); }
    void encodeWithCoder(plat::coding::Encoder&) const override {}

    // A list record: creates the list with its planned and packed items and its amount rows; saved
    // with the read.
    static plat::coding::ObjectPtr listInitWithCoder(plat::coding::Decoder& coder);
    // An item record: finds the item in the reader's inventory or creates it (with its category and
    // storage location), and takes the archived flags, weight and notes.
    static plat::coding::ObjectPtr entryInitWithCoder(plat::coding::Decoder& coder);
    // An amount record: creates the amount row of the decoded item, without list.
    static plat::coding::ObjectPtr entryAmountInitWithCoder(plat::coding::Decoder& coder);

private:
    static std::optional<std::string> readList(plat::coding::Decoder& coder);
    Kind kind_;
    std::optional<std::string> originalUrl_;
};

// initWithCoder: of the entities themselves. Lists, items, amount rows and categories are never
// made from an archive; a storage-location record finds or creates the location by its name (an
// empty name does nothing) and still gives no object. Nothing is saved here.
struct KITEntityDecoding {
    static plat::coding::ObjectPtr categoryInitWithCoder(plat::coding::Decoder& coder);
    static plat::coding::ObjectPtr storageLocationInitWithCoder(plat::coding::Decoder& coder);
};

// The objects the item decoder found or created, so that the items of one category or location do
// not fetch it again. Emptied when an archive is opened for reading; an object deleted since it was
// remembered is never handed out. Main thread only.
class KITCodableDecodeHelper {
public:
    static KITCodableDecodeHelper& shared();
    ~KITCodableDecodeHelper();

    std::map<std::string, KITCategoryPtr, std::less<>> visibleCatForName;
    std::map<std::int64_t, KITCategoryPtr> shippedCatForIntId;
    std::map<std::string, KITStorageLocationPtr, std::less<>> storageLocationIncludingDefaultLocationForName;
    // Key: item name, "___" and the category's intID in decimal.
    std::map<std::string, EntryPtr, std::less<>> visibleEntryForNameAndCatIntId;
    std::map<std::string, EntryPtr, std::less<>> visibleEntryForName;

    // The reader's items filed by the names and flags the item decoder's look-ups test, made from one
    // fetch when an archive's first item record needs it, so that a record costs no walk over every
    // item. Internal to the item decoder.
    struct ItemIndex;
    ItemIndex& itemIndex();
    // The reader's categories and storage locations filed the same way for the group look-ups, with
    // the highest intID and sortOrder of each, which new groups count up from.
    struct GroupIndex;
    GroupIndex& groupIndex();

    void emptyCaches();

private:
    KITCodableDecodeHelper();
    std::unique_ptr<ItemIndex> itemIndex_;
    std::unique_ptr<GroupIndex> groupIndex_;
};

// Opening archives for reading lists into the store.
class KITArchiveCoding {
public:
    // The archived class names and the decoding classes that read them.
    static constexpr const char* kListClassName = "HolidayList";
    static constexpr const char* kEntryClassName = "Entry";
    static constexpr const char* kEntryAmountClassName = "EntryAmount";
    static constexpr const char* kCategoryClassName = "KITCategory";
    static constexpr const char* kStorageLocationClassName = "KITStorageLocation";

    // The decoding classes, and the two entities that read their own records.
    static plat::coding::ClassRegistry decodingClasses();
    // What list archives may hold: the default caps, and no record that refers back to a record it
    // sits in (no writer of list records makes one).
    static plat::coding::Limits limits();

    // Empties the decode caches and opens the archive with the decoding classes in place of
    // "HolidayList", "Entry" and "EntryAmount". Check ok() before decoding.
    static plat::coding::Decoder openArchive(std::span<const std::uint8_t> bytes);
    // The same for a gzip-compressed archive.
    static plat::coding::Decoder openGzippedArchive(std::span<const std::uint8_t> gzipped);

    // The list record under `key` read into the store and saved; none when the key holds no list
    // record or the archive was refused (the store then is as it was).
    static std::shared_ptr<KITRecordCodable> decodeList(plat::coding::Decoder& decoder, std::string_view key);
    // An array of list records under `key`, each read into the store, all saved together; none when
    // the key holds something else or the archive was refused (nothing of it is kept).
    static std::optional<std::vector<std::shared_ptr<KITRecordCodable>>> decodeListArray(plat::coding::Decoder& decoder,
                                                                                         std::string_view key);

    // The same, for a thread other than the main thread: the decode caches are left alone (empty
    // them on the main thread before the first read). The decoding functions still run on the main
    // thread only.
    static plat::coding::Decoder openArchiveKeepingCaches(std::span<const std::uint8_t> bytes);

    // A reader for checkListsArchive of the archive `opened` holds: it shares the parsed archive, so
    // the check may run on another thread while `opened` reads the lists into the store. Made on the
    // thread that uses `opened`, before it reads on.
    static plat::coding::Decoder checkingReader(const plat::coding::Decoder& opened);
    // What an all-lists archive holds, checked without the store by its checking reader (any
    // thread): the list records
    // under "listsData_<i>" from 0 up to the first missing index, or, when index 0 is missing, the
    // array under "listsData". A key that is there but holds no list record the importer reads, or
    // an archive refused part-way, makes it damaged.
    struct ListsArchiveContents {
        bool damaged = false;
        std::string error;                  // why, for the log
        std::optional<std::int64_t> count;  // "listsCount" as written
        std::size_t lists = 0;
        bool olderArray = false;
    };
    static ListsArchiveContents checkListsArchive(plat::coding::Decoder reader);

    // What the list archive in `bytes` says of its list, read without the store (nothing is found,
    // made or saved): name, icon, the creation, last-edit, start and end dates, and the pieces
    // planned and not yet packed, counted as the list's file name counts them. None when the root key
    // "list" holds no list record or the archive is refused, within the same limits as a read.
    static std::optional<KITJsonPackList> previewList(std::span<const std::uint8_t> bytes);
    // The name of the list record under "list" in the archive `opened` holds, read by a reader of its
    // own that shares the parsed archive (any thread; nothing else of the record is read, nothing of
    // the store touched). None when the key holds no list record or its name is no text.
    static std::optional<std::string> archivedListName(const plat::coding::Decoder& opened);
};

// Several list reads kept or dropped together: while a batch is open the reads inside it save
// nothing; commit() writes everything they made in one save, drop() (or the end of the batch
// without commit) forgets it, so the store never holds part of it. Main thread; one at a time.
class KITArchiveReadBatch {
public:
    KITArchiveReadBatch();
    ~KITArchiveReadBatch();
    KITArchiveReadBatch(const KITArchiveReadBatch&) = delete;
    KITArchiveReadBatch& operator=(const KITArchiveReadBatch&) = delete;

    // The context the reads make their objects in (changes made here are written with them).
    plat::store::ContextPtr context() const;
    // Gives the lists of `records` (in this order) the sort orders that show the first one on top.
    void orderListsAsRead(const std::vector<std::shared_ptr<KITRecordCodable>>& records);
    // Writes everything in one save: the changes leave the batch now, the store file is written off
    // the main thread, and `done` runs on the main queue afterwards with whether it was written
    // (when not, nothing of the batch is kept).
    void commit(std::function<void(bool written)> done);
    void drop();

private:
    bool open_ = true;
};
