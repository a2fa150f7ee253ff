// Writes the small valid seeds of the fuzz targets with our own writers, plus a few hand-made edge
// cases. Run once (fuzz_make_seeds <tests/fuzz/corpus>); the results are checked in.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/language_manager.h"
#include "fuzz_support.h"
#include "model/archive_coding.h"
#include "model/category_dao.h"
#include "model/core_data_helper.h"
#include "model/holiday_list_dao.h"
#include "model/kit_storage_location_dao.h"
#include "platform/coding/encoder.h"
#include "platform/coding/gzip.h"
#include "platform/image/image.h"
#include "platform/runtime/main_queue.h"
#include "platform/runtime/paths.h"
#include "platform/runtime/user_defaults.h"

namespace fs = std::filesystem;
using plat::coding::Bytes;

namespace {

fs::path g_root;

void put(const std::string& target, const std::string& name, const void* data, std::size_t size) {
    fs::create_directories(g_root / target);
    std::ofstream out(g_root / target / name, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
}
void put(const std::string& target, const std::string& name, const Bytes& b) { put(target, name, b.data(), b.size()); }
void put(const std::string& target, const std::string& name, std::string_view s) {
    put(target, name, s.data(), s.size());
}

Bytes gz(const Bytes& b) { return *plat::coding::gzipCompress(b); }

struct Record : plat::coding::Codable {
    const Record* child = nullptr;
    std::vector<const plat::coding::Codable*> members;
    static const plat::coding::ArchiveClass& cls() {
        static const auto c = plat::coding::ArchiveClass::make("Record", {"Base"});
        return c;
    }
    const plat::coding::ArchiveClass& archiveClass() const override { return cls(); }
    void encodeWithCoder(plat::coding::Encoder& c) const override {
        c.encodeString("name", "Zelt \xC3\xBC");
        c.encodeNumber("count", std::optional<std::int64_t>(3));
        c.encodeNumber("weight", std::optional<double>(1.5));
        c.encodeNumber("flag", std::optional<bool>(true));
        c.encodeDate("date", plat::coding::dateFromSecondsSinceReferenceDate(1000.25));
        const std::uint8_t bytes[] = {0, 1, 2, 0xff};
        c.encodeData("data", std::span<const std::uint8_t>(bytes));
        c.encodeObject("child", child);
        c.encodeObject("typed", child);
        c.encodeSet("set", members);
        c.encodeArray("array", members);
        c.encodeValue("value",
                      plat::coding::ArchiveValue::dictionary({{"k", plat::coding::ArchiveValue::array({"a", "b"})}}));
    }
};

void codingSeeds() {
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
    put("gzip_archive", "empty.gz", gz(Bytes{}));
}

// A store with one list of two items in a category and a storage location, one packed with amounts.
void listSeeds() {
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
    auto row = ctx->insert<EntryAmount>();
    row->setEntry(lamp);
    row->setAmount(std::int64_t{2});
    row->setAmountPacked(std::int64_t{1});
    list->addEntryAmountsObject(row);
    auto second = HolidayListDAO::createList();
    second->setName(std::string("Leer"));
    second->setShouldBeSaved(true);
    KITCoreDataHelper::shared().saveDefaultContextToPersistentStoreAndWait();

    {
        plat::coding::Encoder coder;
        KITEntityArchiver archiver(coder);
        archiver.encodeObject("list", list);
        put("kit3_archive", "one_list.kit3", coder.encodedData());
    }
    {
        plat::coding::Encoder coder;
        KITEntityArchiver archiver(coder);
        coder.encodeNumber("listsCount", std::optional<std::int64_t>(2));
        archiver.encodeObject("listsData_0", list);
        archiver.encodeObject("listsData_1", second);
        const std::uint8_t jpeg[] = {0xff, 0xd8, 0xff, 0xd9};
        coder.encodeValue("listsImages", plat::coding::ArchiveValue::dictionary(
                                             {{"Camping_-_Tent", Bytes(std::begin(jpeg), std::end(jpeg))}}));
        put("kit3_archive", "all_lists.kitl", gz(coder.encodedData()));
    }
    {
        plat::coding::Encoder coder;
        KITEntityArchiver archiver(coder);
        std::vector<const plat::coding::Codable*> lists = {archiver.record(list), archiver.record(second)};
        coder.encodeArray("listsData", lists);
        put("kit3_archive", "lists_array.kit3", coder.encodedData());
    }
    const std::string prefix = std::string(plat::store::kObjectURIScheme) + "://";
    put("object_uri", "list_full", list->uriRepresentation());
    put("object_uri", "entry_key", std::string("Entry/p1"));
    put("object_uri", "list_key", std::string("HolidayList/p2"));
    put("object_uri", "other_store", prefix + "0F0E-STORE/Category/p1");
    put("object_uri", "no_key", prefix + "x/Entry/");
    put("object_uri", "big_key", std::string("KITStorageLocation/p99999999999999999999"));

    KITCoreDataHelper::shared().resetForTesting();
    plat::rt::UserDefaults::resetForTesting();
    KITLanguageManager::setSharedForTesting(std::nullopt);
    plat::rt::paths::setHomeOverride({});
}

void copyFile(const fs::path& from, const std::string& target) {
    fs::create_directories(g_root / target);
    fs::copy_file(from, g_root / target / from.filename(), fs::copy_options::overwrite_existing);
}

void imageSeeds(const fs::path& fixtures) {
    for (const auto& entry : fs::directory_iterator(fixtures / "image"))
        if (entry.path().extension() == ".png" || entry.path().extension() == ".jpg") copyFile(entry.path(), "image_decode");
    plat::image::Bitmap image;
    image.width = 3;
    image.height = 2;
    image.rgba = {255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 0, 9, 9, 9, 255, 200, 100, 50, 255, 1, 2, 3, 4};
    put("image_decode", "rgba_3x2.png", plat::image::encodePNG(image));
    put("image_decode", "rgb_3x2.jpg", plat::image::encodeJPEG(image, 0.5));
}

void textSeeds() {
    // csv: delimiter byte, header flag byte, text
    put("csv", "comma_header", std::string_view(",\1name,weight\r\nZelt,2100\nLampe, 85.5 \n"));
    put("csv", "semicolon_quoted", std::string_view(";\0\xEF\xBB\xBF\"a;b\" ; \"say \"\"hi\"\"\"\r\"multi\nline\";27\" screen\n", 47));
    put("csv", "tab_blank_lines", std::string_view("\t\0a\tb\t\n \t \n\nc\n", 15));
    put("csv", "unclosed_quote", std::string_view(",\0a,\"open\nb,c\n", 15));
    put("po_table", "entries.po",
        std::string_view("# comment\nmsgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n\n"
                         "msgid \"TXT_OK\"\nmsgstr \"OK\"\n\nmsgctxt \"menu\"\nmsgid \"TXT_OK\"\nmsgstr \"Gut\"\n\n"
                         "msgid \"TXT_MULTI\"\nmsgstr \"\"\n\"line one\\n\"\n\"tab\\there \\\"q\\\" \\\\\"\n\n"
                         "msgid \"TXT_ITEMS\"\nmsgid_plural \"TXT_ITEMS_PL\"\nmsgstr[0] \"%d Teil\"\nmsgstr[1] \"%d Teile\"\n\n"
                         "msgid \"TXT_EMPTY\"\nmsgstr \"\"\n"));
    put("po_table", "broken.po", std::string_view("msgid \"a\nmsgstr \"b\"\nmsgid \"c\" msgstr\nmsgstr \"\\"));
    // text_format: argument mask byte, text
    put("text_format", "plain", std::string_view("\x03%@ wiegt %d g, %% gepackt"));
    put("text_format", "numbered", std::string_view("\x07%2$d von %1$@ (%3$.2f)"));
    put("text_format", "kinds", std::string_view("\xff%i %ld %lli %u %lu %llu %f %.17f %.0f %@"));
    put("text_format", "bad", std::string_view("\x01%1$@ %@ %q %.99f %5$d %"));
    put("string_utils", "uri", std::string_view("kitlistpro://openpacklist?uuid=AB%20CD&x=1#f"));
    put("string_utils", "escapes", std::string_view("Zelt%20und%20Lampe%C3%BC %zz %E2%82"));
    put("string_utils", "html", std::string_view("<a href=\"x\">Tom & Jerry's</a>"));
    put("string_utils", "utf8", std::string_view("\xC3\xA4\xF0\x9F\x8E\x92 %F0%9F%8E%92 \xff"));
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
    copyFile(fixtures / "model" / "plistlib_two_items.kit3", "kit3_archive");
    copyFile(fixtures / "coding" / "plistlib_list.kit3", "kit3_archive");
    copyFile(fixtures / "coding" / "plistlib_list.kit3", "keyed_archive");
    for (const auto& entry : fs::directory_iterator(fixtures / "bridge")) copyFile(entry.path(), "bridge_message");
    return 0;
}
