// Writes the small valid seeds of the fuzz targets with our own writers, plus a few hand-made edge
// cases. Run once (fuzz_make_seeds <tests/fuzz/corpus>); the results are checked in.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "archive/sync_manager.h"
#include "foundation/language_manager.h"
#include "fuzz_support.h"
#include "model/archive_coding.h"
#include "model/category_dao.h"
#include "model/core_data_helper.h"
#include "model/entry.h"
#include "model/holiday_list_dao.h"
#include "model/kit_category.h"
#include "model/kit_storage_location_dao.h"
#include "platform/coding/encoder.h"
#include "platform/coding/gzip.h"
#include "platform/image/image.h"
#include "platform/runtime/main_queue.h"
#include "platform/runtime/paths.h"
#include "platform/runtime/user_defaults.h"
#include "platform/services/sync/baseline.h"
#include "platform/services/sync/cloud_values.h"
#include "platform/services/sync/journal.h"
#include "platform/services/sync/replica.h"
#include "platform/store/store.h"
#include "platform/text/environment.h"
#include "support/platform/store/test_model.h"
#include "sync_fixture.h"

namespace fs = std::filesystem;
using plat::coding::Bytes;

namespace {

// Set once from the command line in main before the first seed function runs; put and copyFile
// build their destination paths on it.
fs::path g_root;

// Writes one seed as <root>/<target>/<name>. The target's folder is made on demand, and truncation
// lets a second run replace a seed of the same name. Binary mode matters because the seeds hold
// raw bytes and exact line endings that must not be translated.
void put(const std::string& target, const std::string& name, const void* data, std::size_t size) {
    fs::create_directories(g_root / target);
    std::ofstream out(g_root / target / name, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
}
void put(const std::string& target, const std::string& name, const Bytes& b) { put(target, name, b.data(), b.size()); }
// Takes the length from the view, so embedded zero bytes survive only if the caller passed an
// explicit count; a view built from a bare literal ends at its first zero byte.
void put(const std::string& target, const std::string& name, std::string_view s) {
    put(target, name, s.data(), s.size());
}

Bytes gz(const Bytes& b) { return *plat::coding::gzipCompress(b); }

// A node for a small object graph that encodes one field of each kind: string, integer, double,
// bool, date, data, object, set, array and nested value. It doesn't own child or members, so the
// nodes pointed to must outlive the encoding.
struct Record : plat::coding::Codable {
    const Record* child = nullptr;
    std::vector<const plat::coding::Codable*> members;
    static const plat::coding::ArchiveClass& cls() {
        // A function-local static, so the class description is made once and all nodes hand out a
        // reference to the same one.
        static const auto c = plat::coding::ArchiveClass::make("Record", {"Base"});
        return c;
    }
    const plat::coding::ArchiveClass& archiveClass() const override { return cls(); }
    void encodeWithCoder(plat::coding::Encoder& c) const override {
        c.encodeString("name", "Zelt \xC3\xBC");
        // The type inside the optional says which kind of number is meant, so the integer, the
        // double and the bool reach the encoder as three different kinds.
        c.encodeNumber("count", std::optional<std::int64_t>(3));
        c.encodeNumber("weight", std::optional<double>(1.5));
        c.encodeNumber("flag", std::optional<bool>(true));
        c.encodeDate("date", plat::coding::dateFromSecondsSinceReferenceDate(1000.25));
        const std::uint8_t bytes[] = {0, 1, 2, 0xff};
        c.encodeData("data", std::span<const std::uint8_t>(bytes));
        // The same pointer goes out under two keys, and members is likewise written both as a set
        // and as an array, so one object is referred to from several places. In a leaf, child is
        // null, which also exercises the encoding of an absent object.
        c.encodeObject("child", child);
        c.encodeObject("typed", child);
        c.encodeSet("set", members);
        c.encodeArray("array", members);
        c.encodeValue("value",
                      plat::coding::ArchiveValue::dictionary({{"k", plat::coding::ArchiveValue::array({"a", "b"})}}));
    }
};

void codingSeeds() {
    // top points to mid and mid to leaf, while top's members name leaf and mid again. The leaf has
    // a null child and no members, which ends the recursion. No node points back up, so the graph
    // is shared but free of cycles.
    Record leaf, mid, top;
    mid.child = &leaf;
    top.child = &mid;
    top.members = {&leaf, &mid};
    plat::coding::Encoder coder;
    coder.encodeObject("root", &top);
    coder.encodeArray("list", std::vector<const plat::coding::Codable*>{&leaf, &mid});
    coder.encodeValue("value", plat::coding::ArchiveValue::set({plat::coding::Number::fromInteger(7), "x"}));
    Bytes archive = coder.encodedData();
    put("keyed_archive", "records.bplist", archive);
    put("gzip_archive", "records.bplist.gz", gz(archive));
    put("gzip_archive", "text.gz", gz(Bytes{'h', 'e', 'l', 'l', 'o', '\n'}));
    // Compressing nothing still gives a file that isn't empty: a gzip stream has a 10-byte header
    // and an 8-byte trailer around its data.
    put("gzip_archive", "empty.gz", gz(Bytes{}));
}

// A store with one list of two items in a category and a storage location, one packed with amounts.
void listSeeds() {
    // The folder is declared before everything that works in it, so it is destroyed last. The home
    // override goes in ahead of the defaults, the language and the stack, so their set-up runs
    // with the temporary home.
    kitfuzz::TempDir home;
    plat::rt::paths::setHomeOverride(home.path());
    auto& queue = plat::rt::MainQueue::shared();
    queue.bindToCurrentThread();
    queue.setVirtualClock(true);
    plat::rt::UserDefaults::resetForTesting();
    KITLanguageManager::setSharedForTesting(KITLanguage::english);
    KITCoreDataHelper::shared().setupCoreDataStack();
    auto ctx = KITCoreDataHelper::shared().defaultContext();

    auto category = CategoryDAO::createCategory(std::string("Camping"));
    auto location = KITStorageLocationDAO::createStorageLocation("Keller");
    // Captures category and location by reference and gives both to each item, so tent and lamp
    // share one category and one storage location.
    auto makeItem = [&](const char* name, double weight) {
        auto e = ctx->insert<Entry>();
        e->setEnglishName(std::string(name));
        e->setCategory(category);
        e->setStorageLocation(location);
        e->setWeight(weight);
        return e;
    };
    auto tent = makeItem("Tent", 2100);
    auto lamp = makeItem("Lamp", 85.5);
    auto list = HolidayListDAO::createList();
    list->setName(std::string("Zelten"));
    list->setShouldBeSaved(true);
    list->addSelectedEntriesObject(tent);
    list->addSelectedEntriesObject(lamp);
    list->addPackedEntriesObject(lamp);
    // The amount row belongs to the lamp, the item that is also marked as packed: 2 wanted, 1 of
    // them packed.
    auto row = ctx->insert<EntryAmount>();
    row->setEntry(lamp);
    row->setAmount(std::int64_t{2});
    row->setAmountPacked(std::int64_t{1});
    list->addEntryAmountsObject(row);
    // A list with a name but no items, so the archives of several lists below also cover the empty
    // case.
    auto second = HolidayListDAO::createList();
    second->setName(std::string("Leer"));
    second->setShouldBeSaved(true);
    // Saved before the archives and the URI seeds are made, so they describe objects the store
    // already holds.
    KITCoreDataHelper::shared().saveDefaultContextToPersistentStoreAndWait();

    {
        // Each archive gets an encoder of its own, since encodedData returns what was put into
        // that encoder. The archiver writes through the same encoder, so the two can be mixed, as
        // the next block does.
        plat::coding::Encoder coder;
        KITEntityArchiver archiver(coder);
        archiver.encodeObject("list", list);
        put("kit3_archive", "one_list.kit3", coder.encodedData());
    }
    {
        plat::coding::Encoder coder;
        KITEntityArchiver archiver(coder);
        // The count has to agree with the numbered keys that follow: 2 goes with listsData_0 and
        // listsData_1.
        coder.encodeNumber("listsCount", std::optional<std::int64_t>(2));
        archiver.encodeObject("listsData_0", list);
        archiver.encodeObject("listsData_1", second);
        const std::uint8_t jpeg[] = {0xff, 0xd8, 0xff, 0xd9};
        // The key joins a category name and an item name with "_-_", so this picture belongs to
        // the Tent in Camping created above.
        coder.encodeValue("listsImages", plat::coding::ArchiveValue::dictionary(
                                             {{"Camping_-_Tent", Bytes(std::begin(jpeg), std::end(jpeg))}}));
        put("kit3_archive", "all_lists.kitl", gz(coder.encodedData()));
    }
    {
        plat::coding::Encoder coder;
        KITEntityArchiver archiver(coder);
        // Here the lists sit in one array under a single key instead of numbered keys. record()
        // yields raw pointers, so the archiver stays in scope until the array is encoded.
        std::vector<const plat::coding::Codable*> lists = {archiver.record(list), archiver.record(second)};
        coder.encodeArray("listsData", lists);
        put("kit3_archive", "lists_array.kit3", coder.encodedData());
    }
    const std::string prefix = std::string(plat::store::kObjectURIScheme) + "://";
    put("object_uri", "list_full", list->uriRepresentation());
    // A bare key isn't a full URI, but the object_uri target also tries each input with its own
    // store's prefix in front, which turns this into one.
    put("object_uri", "entry_key", std::string("Entry/p1"));
    put("object_uri", "list_key", std::string("HolidayList/p2"));
    put("object_uri", "other_store", prefix + "0F0E-STORE/Category/p1");
    // The path stops right after the entity name, so the key part is empty.
    put("object_uri", "no_key", prefix + "x/Entry/");
    // The number is above the largest signed 64-bit value, 9223372036854775807, so reading it as
    // such an integer would overflow.
    put("object_uri", "big_key", std::string("KITStorageLocation/p99999999999999999999"));

    // Undoes the process-wide set-up so that later seed functions start afresh. The home override
    // is cleared last, so the resets before it still run with the temporary home, and before the
    // folder itself goes.
    KITCoreDataHelper::shared().resetForTesting();
    plat::rt::UserDefaults::resetForTesting();
    KITLanguageManager::setSharedForTesting(std::nullopt);
    plat::rt::paths::setHomeOverride({});
}

// Keeps the source's file name, so two sources of the same name would replace each other within a
// target. Without overwrite_existing, copy_file would throw on a second run.
void copyFile(const fs::path& from, const std::string& target) {
    fs::create_directories(g_root / target);
    fs::copy_file(from, g_root / target / from.filename(), fs::copy_options::overwrite_existing);
}

void imageSeeds(const fs::path& fixtures) {
    // The extension is compared exactly: files ending in .jpeg or .PNG are passed over.
    for (const auto& entry : fs::directory_iterator(fixtures / "image"))
        if (entry.path().extension() == ".png" || entry.path().extension() == ".jpg")
            copyFile(entry.path(), "image_decode");
    plat::image::Bitmap image;
    image.width = 3;
    image.height = 2;
    // Four bytes per pixel, so 3 x 2 pixels need exactly 24 values. The alphas are 255, 128, 0,
    // 255, 255 and 4, covering opaque, half, clear and nearly clear pixels; JPEG has no alpha
    // channel, so there only the colours can remain.
    image.rgba = {255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 0, 9, 9, 9, 255, 200, 100, 50, 255, 1, 2, 3, 4};
    put("image_decode", "rgba_3x2.png", plat::image::encodePNG(image));
    put("image_decode", "rgb_3x2.jpg", plat::image::encodeJPEG(image, 0.5));
}

void textSeeds() {
    // csv: delimiter byte, header flag byte, text
    put("csv", "comma_header", std::string_view(",\1name,weight\r\nZelt,2100\nLampe, 85.5 \n"));
    // The flag byte is zero, so the length must be given: without it the view would end after the
    // delimiter. The text has a byte order mark, a delimiter and doubled quotes inside quotes, a
    // lone carriage return, a line break within a field and a quote in the middle of an unquoted
    // one.
    put("csv", "semicolon_quoted",
        std::string_view(";\0\xEF\xBB\xBF\"a;b\" ; \"say \"\"hi\"\"\"\r\"multi\nline\";27\" screen\n", 47));
    put("csv", "tab_blank_lines", std::string_view("\t\0a\tb\t\n \t \n\nc\n", 15));
    put("csv", "unclosed_quote", std::string_view(",\0a,\"open\nb,c\n", 15));
    // TXT_OK appears twice, told apart only by its context. The header has an empty msgid and
    // TXT_EMPTY an empty msgstr; the po_table target traps on an empty key or value, so the parser
    // must leave both out of its table.
    put("po_table", "entries.po",
        std::string_view(
            "# comment\nmsgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n\n"
            "msgid \"TXT_OK\"\nmsgstr \"OK\"\n\nmsgctxt \"menu\"\nmsgid \"TXT_OK\"\nmsgstr \"Gut\"\n\n"
            "msgid \"TXT_MULTI\"\nmsgstr \"\"\n\"line one\\n\"\n\"tab\\there \\\"q\\\" \\\\\"\n\n"
            "msgid \"TXT_ITEMS\"\nmsgid_plural \"TXT_ITEMS_PL\"\nmsgstr[0] \"%d Teil\"\nmsgstr[1] \"%d Teile\"\n\n"
            "msgid \"TXT_EMPTY\"\nmsgstr \"\"\n"));
    // Holds an unclosed quote, two keywords on one line, a msgstr without a value and a final
    // backslash with nothing after it to escape.
    put("po_table", "broken.po", std::string_view("msgid \"a\nmsgstr \"b\"\nmsgid \"c\" msgstr\nmsgstr \"\\"));
    // text_format: argument mask byte, text
    put("text_format", "plain", std::string_view("\x03%@ wiegt %d g, %% gepackt"));
    put("text_format", "numbered", std::string_view("\x07%2$d von %1$@ (%3$.2f)"));
    put("text_format", "kinds", std::string_view("\xff%i %ld %lli %u %lu %llu %f %.17f %.0f %@"));
    // Mixes numbered and plain arguments and adds an unknown conversion, a very large precision, a
    // position beyond the other arguments and a percent sign at the very end.
    put("text_format", "bad", std::string_view("\x01%1$@ %@ %q %.99f %5$d %"));
    put("string_utils", "uri", std::string_view("kitlistpro://openpacklist?uuid=AB%20CD&x=1#f"));
    // Valid escapes come first, then "%zz", which isn't hexadecimal, then "%E2%82", the first two
    // bytes of a three-byte UTF-8 character.
    put("string_utils", "escapes", std::string_view("Zelt%20und%20Lampe%C3%BC %zz %E2%82"));
    put("string_utils", "html", std::string_view("<a href=\"x\">Tom & Jerry's</a>"));
    // The same four-byte character appears raw and percent-encoded; the final 0xff can't occur in
    // valid UTF-8.
    put("string_utils", "utf8", std::string_view("\xC3\xA4\xF0\x9F\x8E\x92 %F0%9F%8E%92 \xff"));
}

// A file that can't be opened reads as an empty string, not as an error.
std::string readAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The photos file of a list as the app writes it, for the inventory of the list_images target.
void photoSeeds() {
    kitfuzz::TempDir home;
    plat::rt::paths::setHomeOverride(home.path());
    auto& queue = plat::rt::MainQueue::shared();
    queue.bindToCurrentThread();
    queue.setVirtualClock(true);
    plat::rt::UserDefaults::resetForTesting();
    KITLanguageManager::setSharedForTesting(KITLanguage::english);
    // The shared helper may have been used earlier in the process, as listSeeds does, so it is
    // reset before a new stack is set up under this home.
    KITCoreDataHelper::shared().resetForTesting();
    KITCoreDataHelper::shared().setupCoreDataStack();
    auto ctx = KITCoreDataHelper::shared().defaultContext();
    auto lighting = ctx->insert<KITCategory>();
    lighting->setEnglishName(std::string("Lighting"));
    lighting->setGermanName(std::string("Beleuchtung"));
    lighting->setTurkishName(std::string("Aydınlatma"));
    lighting->setIntID(std::int64_t{1});
    auto list = HolidayListDAO::createList();
    list->setName(std::string("Night hike"));
    list->setShouldBeSaved(true);
    const std::uint8_t jpeg[] = {0xff, 0xd8, 0xff, 0xe0, 0, 16, 'J', 'F', 'I', 'F', 0, 0xff, 0xd9};
    // The items get English and German names only, while their category also has a Turkish one, so
    // a Turkish look-up finds a name for the group but none for the item.
    for (const auto& [english, german] : {std::pair{"Torch", "Taschenlampe"}, std::pair{"Head lamp", "Stirnlampe"}}) {
        auto e = ctx->insert<Entry>();
        e->setEnglishName(std::string(english));
        e->setGermanName(std::string(german));
        e->setCategory(lighting);
        e->setImageData(plat::store::Data(Bytes(std::begin(jpeg), std::end(jpeg))));
        list->addSelectedEntriesObject(e);
    }
    KITCoreDataHelper::shared().saveDefaultContextToPersistentStoreAndWait();
    if (auto bytes = KITArchiveSyncManager().listImagesArchiveData(list)) put("list_images", "night_hike.kiti", *bytes);
    // Keys as other writers may have made them: one name, case and accents, a key without its group.
    std::vector<std::pair<plat::coding::ArchiveValue, plat::coding::ArchiveValue>> entries;
    // All five keys carry the same image bytes, so only the key's form differs. "_-_" alone is a
    // separator with nothing on either side, and "Hidden_-_Torch" puts a known item name under
    // another group.
    for (const char* key : {"Kitchen_-_Stove", "KÜCHE_-_köcher--_--Ocak", "Torch", "_-_", "Hidden_-_Torch"})
        entries.emplace_back(plat::coding::ArchiveValue(std::string(key)),
                             plat::coding::ArchiveValue(Bytes(std::begin(jpeg), std::end(jpeg))));
    plat::coding::Encoder coder;
    coder.encodeValue("listImages", plat::coding::ArchiveValue::dictionary(std::move(entries)));
    put("list_images", "other_keys.kiti", gz(coder.encodedData()));

    KITCoreDataHelper::shared().resetForTesting();
    plat::rt::UserDefaults::resetForTesting();
    KITLanguageManager::setSharedForTesting(std::nullopt);
    plat::rt::paths::setHomeOverride({});
}

// A peer's log and baseline as the sync engine writes them, after it merged the store's objects and
// changed some, under the peer id the sync_folder target expects; and kv.json files.
void syncSeeds() {
    using namespace plat::store;
    auto& queue = plat::rt::MainQueue::shared();
    queue.bindToCurrentThread();
    queue.setVirtualClock(true);
    double now = kitfuzz::kSyncNow;
    // The clock reads now by reference, so raising now later moves time for both sides. The clock
    // must be reset before this function returns, or it would refer to a variable that is gone.
    plat::text::Environment::setClock([&now] { return now; });
    kitfuzz::TempDir dir;
    auto model = storetest::makeModel(1, "Test", true);
    // One device's view of the sync. Members are destroyed in reverse order, so the replica goes
    // before the journal and the stack it was built on.
    struct Side {
        std::shared_ptr<Stack> stack;
        std::shared_ptr<plat::sync::Journal> journal;
        std::unique_ptr<plat::sync::Replica> replica;
        fs::path folder;
    };
    // Each side gets its own store and its own sync folder, so nothing passes between the two
    // unless a file is copied over.
    auto open = [&](const std::string& name) {
        Side s;
        s.folder = dir.path() / name / "folder";
        fs::create_directories(s.folder);
        s.stack = Stack::open(dir.path() / name / "Store.sqlite", model);
        s.journal = plat::sync::Journal::install(s.stack, model);
        s.replica = std::make_unique<plat::sync::Replica>(s.stack, s.journal, s.folder);
        return s;
    };
    Side own = open("own"), peer = open("peer");
    kitfuzz::fillSyncStore(own.stack->defaultContext());
    auto first = own.replica->exportChanges();
    if (!first.ok || !first.file) std::abort();
    // Stands in for the shared folder: own's log is placed in the peer's folder under own's device
    // id with its file name kept, which is where the merge below picks it up.
    fs::create_directories(peer.folder / own.journal->deviceId());
    fs::copy_file(*first.file, peer.folder / own.journal->deviceId() / first.file->filename());
    if (!peer.replica->merge().ok) std::abort();

    // Moves the clock on, so the peer's edits happen 100 seconds after the changes it merged.
    now += 100;
    auto ctx = peer.stack->defaultContext();
    // Returns null when no object has the uuid. The calls below use the result directly, so
    // fillSyncStore must have made each of these objects and the merge must have carried them
    // over.
    auto find = [&](const char* entity, const char* uuid) {
        FetchRequest r(entity);
        r.predicate = Key("uuid") == std::string(uuid);
        auto found = ctx->fetch(r);
        return found.empty() ? nullptr : found[0];
    };
    // The edits cover the kinds of change a log can carry: changed values, a to-many link, a
    // to-one link, a deletion, and new objects that refer to each other and to merged ones.
    find("Item", "I1")->setValueForKey("name", Value("Big tent"));
    find("Item", "I1")->setValueForKey("weight", Value(3.25));
    find("List", "L1")->addObjectForKey("items", find("Item", "I3"));
    find("Item", "I3")->setObjectForKey("group", find("Group", "G1"));
    ctx->deleteObject(find("Item", "I2"));
    auto fresh = kitfuzz::insertWithUuid(ctx, "Item", "I4");
    fresh->setValueForKey("name", Value("Lamp"));
    fresh->setValueForKey("photo", Value(Data(Bytes{1, 2, 3})));
    fresh->setObjectForKey("group", find("Group", "G2"));
    auto amount = kitfuzz::insertWithUuid(ctx, "Amount", "R3");
    amount->setValueForKey("amount", Value(4));
    amount->setObjectForKey("item", fresh);
    amount->setObjectForKey("list", find("List", "L2"));
    ctx->saveToPersistentStoreAndWait();
    auto log = peer.replica->exportChanges();
    auto baseline = plat::sync::writeBaseline(*peer.stack, *peer.journal, peer.folder);
    if (!log.ok || !log.file || !baseline.ok) std::abort();

    // The files with the peer's id replaced, without their trailers: the target adds them.
    auto body = [&](const fs::path& file) {
        std::string text = readAll(file);
        // The search resumes at the start of the inserted text, so the loop ends only as long as
        // kPeerDevice doesn't itself contain the journal's id.
        for (std::size_t at = text.find(peer.journal->deviceId()); at != std::string::npos;
             at = text.find(peer.journal->deviceId(), at))
            text.replace(at, peer.journal->deviceId().size(), kitfuzz::kPeerDevice);
        // Drops the last line. Removing the final newline makes rfind stop at the end of the line
        // before: "a\nb\nt\n" becomes "a\nb\nt" and is cut to "a\nb\n". With a single line, rfind
        // gives npos, npos + 1 is 0, and the result is empty.
        text.pop_back();
        return text.substr(0, text.rfind('\n') + 1);
    };
    const std::string logBody = body(*log.file), baselineBody = body(baseline.file);
    // The first byte tells the target how to take the rest. In these four seeds, bit 0 is set for
    // a baseline and clear for a log, and bit 1 is set when the trailer was left off.
    put("sync_folder", "peer_log", std::string(1, '\x02') + logBody);
    put("sync_folder", "peer_log_whole", std::string(1, '\0') + kitfuzz::withTrailer(logBody));
    put("sync_folder", "peer_baseline", std::string(1, '\x03') + baselineBody);
    put("sync_folder", "peer_baseline_whole", std::string(1, '\x01') + kitfuzz::withTrailer(baselineBody));
    put("sync_folder", "own_log_as_peer", std::string(1, '\x02') + body(*first.file));

    for (const std::string& device :
         {std::string(kitfuzz::kPeerDevice), std::string("fedcba9876543210fedcba9876543210")}) {
        plat::sync::FolderKeyValues values(dir.path() / "kv", device);
        values.wrote("iCloudDataStored", plat::rt::PropertyValue(true));
        values.wrote("lastListName", plat::rt::PropertyValue(std::string("Zelten \xC3\xBC")));
        values.wrote("counts", plat::rt::PropertyValue(plat::rt::PropertyValue::Array{1, 2.5, std::string("x")}));
        // Records a key without a value, so the file also covers a removal.
        values.wrote("gone", std::nullopt);
        const bool ownSide = device != kitfuzz::kPeerDevice;
        // The file is read while values is still alive, so this relies on each wrote() call having
        // put its change on disk.
        put("cloud_values", ownSide ? "own_kv.json" : "peer_kv.json",
            std::string(1, ownSide ? '\x01' : '\x00') +
                readAll(dir.path() / "kv" / device / plat::sync::kKeyValueFileName));
    }
    // Both stacks are closed while their folder still exists; dir was declared first and so is
    // removed after both sides are destroyed.
    own.stack->cleanUp();
    peer.stack->cleanUp();
    plat::text::Environment::reset();
    queue.reset();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }
    g_root = argv[1];
    const fs::path fixtures = KITLIST_TEST_FIXTURES;
    codingSeeds();
    listSeeds();
    imageSeeds(fixtures);
    textSeeds();
    photoSeeds();
    syncSeeds();
    copyFile(fixtures / "model" / "plistlib_two_items.kit3", "kit3_archive");
    copyFile(fixtures / "coding" / "plistlib_list.kit3", "kit3_archive");
    copyFile(fixtures / "coding" / "plistlib_list.kit3", "keyed_archive");
    // The bridge folder must stay flat: copy_file throws when it is given a directory.
    for (const auto& entry : fs::directory_iterator(fixtures / "bridge")) copyFile(entry.path(), "bridge_message");
    return 0;
}
