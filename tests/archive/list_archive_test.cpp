// List archives: where the writer puts a file, and what reading one gives the store.
#include <sys/stat.h>

#include <functional>
#include <set>

#include "foundation/file_refusal.h"
#include "foundation/mass_formatter.h"
#include "foundation/text_tables.h"
#include "model/kit_category.h"
#include "model/shared_utils.h"
#include "model/sync_services.h"
#include "platform/coding/encoder.h"
#include "support/archive/archive_fixture.h"
#include "support/foundation/log_capture.h"

namespace archivetest {
namespace {

// Checks how one packing list survives being written to a file and read back: the manager writes
// an archive to a path, the bytes are decoded into a new list, and the store is compared before
// and after. The tests build their inventory with trip() and pass bytes to read(), which gives the
// import's result or nothing. amounts() and names() turn store objects into plain maps and sets,
// so two lists can be compared by value. A census() taken on both sides of a read shows what it
// added, or that a refused file added nothing. Reminders go out in runQueue(), after the read has
// returned. Record types further down feed the encoder directly, to build archives in shapes that
// trip() does not give.
class ListArchiveTest : public ArchiveTest {
protected:
    // A trip: a tent planned and packed, two pairs of socks planned with one packed, a stove planned.
    HolidayListPtr trip() {
        auto camping = savedCategory("Camping", 1);
        auto clothes = savedCategory("Clothes", 2);
        auto list = savedList("Alps");
        list->setIconName("1188-fish-toolbar");
        // Thirty days after kNow; the read-back test compares this date with the copy's.
        list->setStartDate(kNow + std::chrono::hours(24 * 30));
        // The last two numbers are the planned and the packed count. The three rows cover all
        // packed (1 of 1), partly packed (1 of 2) and not packed (0 of 1), so a reader that mixes
        // up the two counts gives a different amounts() map.
        plan(list, savedItem("Tent", camping), 1, 1);
        plan(list, savedItem("Socks", clothes), 2, 1);
        plan(list, savedItem("Stove", camping), 1, 0);
        save();
        return list;
    }
    static std::map<std::string, std::pair<std::int64_t, std::int64_t>> amounts(const HolidayListPtr& list) {
        std::map<std::string, std::pair<std::int64_t, std::int64_t>> out;
        for (const auto& row : list->entryAmounts())
            out[row->entry() ? row->entry()->englishName().value_or("?") : "<none>"] = {
                row->amount().value_or(-1), row->amountPacked().value_or(-1)};
        return out;
    }
    // A set drops the order of the entries and also repeats of a name, so it proves which items
    // are there but not how often; tests that care about the number compare counts as well.
    static std::set<std::string> names(const std::vector<EntryPtr>& entries) {
        std::set<std::string> out;
        for (const auto& e : entries) out.insert(e->englishName().value_or("?"));
        return out;
    }
    // The result is carried out of the lambda by reference, and it stays empty when the decoder
    // refuses the bytes. Queued work is left pending, so a test can look at the state between the
    // read and runQueue().
    std::optional<KITPackListImportResult> read(const Bytes& bytes) {
        std::optional<KITPackListImportResult> result;
        printed([&] { result = manager->decodeListArchive(bytes); });
        return result;
    }
};

TEST_F(ListArchiveTest, SecondsTextReadsBackAndAlwaysHasAPoint) {
    // The archive format counts seconds from its own reference date. Building that date from its
    // Unix seconds makes it the zero point, so the first row must read "0.0".
    const Date reference = Date(std::chrono::seconds(plat::coding::kReferenceDateUnixSeconds));
    struct Row {
        Date date;
        const char* text;
    };
    // Whole seconds keep one decimal, while a fraction is written without trailing zeros:
    // 737000000250 ms is 737000000.25, not 737000000.250. A date before the reference takes a
    // minus sign. The text for kNow also ends up in the file names expected by the next test.
    const Row rows[] = {
        {reference, "0.0"},
        {reference + std::chrono::seconds(737000000), "737000000.0"},
        {reference + std::chrono::milliseconds(737000000250), "737000000.25"},
        {reference - std::chrono::seconds(5), "-5.0"},
        {kNow, "737627415.0"},
    };
    for (const Row& row : rows) EXPECT_EQ(KITArchiveSyncManager::secondsText(row.date), row.text);
}

// Where the archive goes: (what is at the path before, overwrite) -> the path written, and what
// became of what was there.
TEST_F(ListArchiveTest, TheWriterNeverLosesWhatWasAtThePath) {
    const HolidayListPtr list = trip();
    // The names expected for a taken path contain this text, so the rows hold only while the
    // writer's clock reads kNow.
    const std::string secs = KITArchiveSyncManager::secondsText(kNow);
    // The folder is deliberately not created here: the first row expects the writer to make it,
    // and the other rows create what they need in their own setup.
    const fs::path folder = documents() / "share";
    const fs::path path = folder / "Alps.kit3";
    const fs::path outside = home.path() / "outside.txt";

    struct Row {
        const char* what;
        std::function<void()> before;
        bool overwrite;
        std::optional<fs::path> written;
        std::function<void()> after;
    };
    // Each row starts from an empty place, so their order does not matter. When the path is taken
    // and may not be replaced, the name gains "_" and the seconds; if that name is taken too, "-2"
    // follows the seconds.
    const Row rows[] = {
        {"a new path in folders not there yet", [] {}, false, path, [] {}},
        {"a taken path keeps its file; the archive goes beside it", [&] { spit(path, "older"); }, false,
         folder / ("Alps_" + secs + ".kit3"),
         [&] {
             // The five bytes of the older file must be unchanged, which shows that the archive
             // went beside it and was not written over it first.
             EXPECT_EQ(slurp(path), Bytes({'o', 'l', 'd', 'e', 'r'}));
         }},
        {"taken twice in one tick",
         [&] {
             spit(path, "older");
             // Takes the first fallback name as well. The clock does not move within the test, so
             // a second write at the same time would get the same seconds, and only the counter
             // can tell the two apart.
             spit(folder / ("Alps_" + secs + ".kit3"), "second");
         },
         false, folder / ("Alps_" + secs + "-2.kit3"),
         [&] { EXPECT_EQ(slurp(folder / ("Alps_" + secs + ".kit3")).size(), 6u); }},
        {"overwrite replaces a file", [&] { spit(path, "older"); }, true, path, [] {}},
        {"overwrite replaces a link, not what it points to",
         [&] {
             // The target lies outside the share folder. If the writer opened the path and
             // followed the link, the archive would land here, and the seven bytes of "keep me"
             // would be gone.
             spit(outside, "keep me");
             fs::create_directories(folder);
             fs::create_symlink(outside, path);
         },
         true, path,
         [&] {
             // The path must now be a regular file of its own: the link was replaced, not written
             // through.
             EXPECT_FALSE(fs::is_symlink(path));
             EXPECT_EQ(slurp(outside).size(), 7u);
         }},
        {"a link that points nowhere counts as taken",
         [&] {
             fs::create_directories(folder);
             // The target does not exist, so a check that follows links, as fs::exists does, would
             // call the path free. The writer has to look at the link itself to see that the name
             // is taken.
             fs::create_symlink(home.path() / "nowhere", path);
         },
         false, folder / ("Alps_" + secs + ".kit3"), [&] { EXPECT_TRUE(fs::is_symlink(path)); }},
        {"a folder at the path is kept, even with overwrite", [&] { spit(path / "inside.txt", "mine"); }, true,
         folder / ("Alps_" + secs + ".kit3"), [&] { EXPECT_EQ(slurp(path / "inside.txt").size(), 4u); }},
        {"a path below a file cannot be written", [&] { spit(folder, "a file"); }, false, std::nullopt, [] {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // remove_all deletes a link without touching its target, and it also removes the plain
        // file that the last row puts in the folder's place. The outside file needs a removal of
        // its own because it is not below the folder.
        fs::remove_all(folder);
        fs::remove_all(outside);
        row.before();
        std::optional<std::string> written = manager->writeListArchive(list, path.string(), row.overwrite);
        // Compares the whole optional, so one line covers both outcomes: the exact path written,
        // or nothing when the archive could not be written.
        ASSERT_EQ(written, row.written ? std::optional<std::string>(row.written->string()) : std::nullopt);
        row.after();
        // The row that cannot be written has no file to preview.
        if (!written) continue;
        // What was written is the list's archive.
        std::optional<KITJsonPackList> preview = KITArchiveCoding::previewList(slurp(*written));
        ASSERT_TRUE(preview);
        EXPECT_EQ(preview->name, "Alps");
    }
}

TEST_F(ListArchiveTest, AListReadBackHasItsItemsAmountsAndDatesAndEachReadIsANewList) {
    const HolidayListPtr list = trip();
    list->setFreeText("Hut booked");
    save();
    // The path is new in this test, so no overwrite is needed and the name stays as given. The
    // result is dereferenced unchecked, so the write has to succeed for the test to go on.
    const Bytes bytes = slurp(*manager->writeListArchive(list, (documents() / "Alps.kit3").string(), false));
    const auto before = census();

    // The same bytes are read twice, into a store that still holds the original list. That shows
    // both that items are matched to existing ones and that a list is not: a third "Alps" appears
    // instead of the first being updated.
    std::optional<KITPackListImportResult> first = read(bytes);
    std::optional<KITPackListImportResult> second = read(bytes);
    ASSERT_TRUE(first && first->packlist && second && second->packlist);
    for (const HolidayListPtr& copy : {first->packlist, second->packlist}) {
        EXPECT_EQ(copy->name(), "Alps");
        EXPECT_EQ(copy->iconName(), "1188-fish-toolbar");
        EXPECT_EQ(copy->startDate(), list->startDate());
        EXPECT_EQ(copy->freeText(), "Hut booked");
        EXPECT_EQ(copy->shouldBeSaved(), true);
        EXPECT_EQ(names(copy->selectedEntries()), (std::set<std::string>{"Tent", "Socks", "Stove"}));
        // Only the tent is ticked as packed. The socks have one of two pieces packed, which is
        // kept in their amount row and does not make the item packed.
        EXPECT_EQ(names(copy->packedEntries()), std::set<std::string>{"Tent"});
        EXPECT_EQ(amounts(copy), amounts(list));
        EXPECT_TRUE(first->entriesWithNewLocalizedNames.empty());
    }
    // Each import gets an identifier of its own. Reminders are sent under the list's uuid, so two
    // copies sharing one could not be told apart there.
    EXPECT_NE(first->packlist->uuid(), second->packlist->uuid());
    // The items were matched, not made again; each read added one list and its amount rows.
    auto after = census();
    EXPECT_EQ(after["items"], before.at("items"));
    EXPECT_EQ(after["lists"], before.at("lists") + 2);
    // Three amount rows for each read, two reads: six more than before, though the number of items
    // stays the same.
    EXPECT_EQ(after["amounts"], before.at("amounts") + 6);
    EXPECT_FALSE(ctx()->hasChanges()) << "saved when the read returns";
}

TEST_F(ListArchiveTest, AFutureReminderIsScheduledOnlyOnceTheQueueRunsAndAPastOneNever) {
    const HolidayListPtr list = trip();
    struct Row {
        const char* what;
        Date reminder;
        std::size_t sent;
    };
    // Offsets from kNow: 24 hours ahead must give one notification, and one hour back must give
    // none. Both rows go through the same steps, so the date alone makes the difference.
    const Row rows[] = {{"tomorrow", kNow + std::chrono::hours(24), 1},
                        {"an hour ago", kNow - std::chrono::hours(1), 0}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        list->setNotificationDate(row.reminder);
        save();
        // Counted anew for each row, because the notification sent for the first row is still in
        // the list when the second one runs.
        const std::size_t before = services.notifications->sent().size();
        std::optional<KITPackListImportResult> result =
            read(slurp(*manager->writeListArchive(list, (documents() / "Alps.kit3").string(), true)));
        ASSERT_TRUE(result && result->packlist);
        EXPECT_EQ(services.notifications->sent().size(), before) << "not within the read";
        // The reminder waits in the queue until here. The count checked just above would already
        // be higher if the read had scheduled it directly.
        runQueue();
        const auto sent = services.notifications->sent();
        ASSERT_EQ(sent.size(), before + row.sent);
        // Without a new notification, the last one sent belongs to an earlier row, so there is
        // nothing to compare.
        if (row.sent == 0) continue;
        EXPECT_EQ(sent.back().fireDate, row.reminder);
        // The notification carries the uuid of the imported list, not of the list that was
        // written.
        EXPECT_EQ(sent.back().identifier, result->packlist->uuid());
    }
}

// The fixture folder comes in as a string literal from the build, so the tests do not depend on
// the directory they are started in.
std::string fixturePath(const char* name) { return std::string(KITLIST_TEST_FIXTURES) + "/model/" + name; }

TEST_F(ListArchiveTest, AnotherWritersArchiveReadsWithItsPendingNameReportedOnce) {
    // Must exist before the read, since the message counted below is logged while the archive is
    // decoded.
    testing_support::LogCapture log;
    std::optional<KITPackListImportResult> result = read(slurp(fixturePath("plistlib_two_items.kit3")));
    ASSERT_TRUE(result && result->packlist);
    EXPECT_EQ(result->packlist->name(), "Alpen 2025");
    ASSERT_EQ(result->entriesWithNewLocalizedNames.size(), 1u);
    EXPECT_EQ(result->entriesWithNewLocalizedNames.front()->englishName(), "Biwaksack");
    // The new name is only held as pending beside the current one: the item is still called
    // "Biwaksack", and "Biwaksack leicht" waits in localizedNameNew.
    EXPECT_EQ(result->entriesWithNewLocalizedNames.front()->localizedNameNew(), "Biwaksack leicht");
    // The pending name changed no item.
    EXPECT_EQ(names(result->packlist->selectedEntries()), (std::set<std::string>{"Stirnlampe", "Biwaksack"}));
    int reported = 0;
    // Compares the whole message text, so rewording the log line brings the count to 0 and fails
    // the test.
    for (const auto& record : log.records()) reported += record.message == "new localized stuff found." ? 1 : 0;
    EXPECT_EQ(reported, 1);
}

// A file from before packed counts were kept: both items ticked packed, their amount rows without a
// packed count. Imported as it is, the list reads as all packed everywhere: each row, the group's
// and the list's status line (the overview's and the watch's too) and the packed weight.
TEST_F(ListArchiveTest, PackedItemsOfAFileWithoutPackedCountsReadAsAllPacked) {
    std::optional<KITPackListImportResult> result = read(slurp(fixturePath("plistlib_packed_without_count.kit3")));
    ASSERT_TRUE(result && result->packlist);
    const HolidayListPtr list = result->packlist;
    EXPECT_EQ(amounts(list), (std::map<std::string, std::pair<std::int64_t, std::int64_t>>{
                                 {"Carbon paddle", {2, -1}}, {"Dry bag", {1, -1}}}));  // -1: no packed count
    // Stops the test unless both items are there, because front() below needs a non-empty list.
    ASSERT_EQ(list->selectedEntriesCount(), 2u);
    for (const auto& item : list->selectedEntries())
        EXPECT_TRUE(KITSharedUtils::isEntryFullyPacked(item, list)) << item->englishName().value_or("?");
    const KITCategoryPtr water = list->selectedEntries().front()->category();
    ASSERT_TRUE(water);
    // Two paddles of 780.5 g and one dry bag of 95 g: 1561 + 95 = 1656 g. The amount multiplies
    // the weight, so a total that counted items instead of pieces would be 875.5.
    const double grams = 2 * 780.5 + 95;
    const auto weights = KITSharedUtils::weightTotals(water, list);
    EXPECT_DOUBLE_EQ(weights.sum, grams);
    // Equal to the full sum although no row has a packed count: the tick on the item has to stand
    // for all its pieces. Treating the missing count as 0 would give 0 g here.
    EXPECT_DOUBLE_EQ(weights.packed, grams);
    const std::vector<plat::store::ObjectPtr> groups{water};
    // The expected wording is taken from the text tables, so the test follows a change of the text
    // and checks only which text is chosen.
    const std::string all = foundation::TextTables::shared().lookup("GUI", "TXT_ALL_ITEMS_PACKED");
    EXPECT_EQ(KITSharedUtils::groupStatusText(groups, {}, list, KITDisplayMode::pack, std::nullopt, std::nullopt, false,
                                              true),
              all + "\n" + weightTextFromGrams(grams));
}

// Records shaped as another device writes them, to build archives the writer never makes.
struct ItemRecord : plat::coding::Codable {
    std::string name;
    explicit ItemRecord(std::string n) : name(std::move(n)) {}
    // The class is a function-local static, so it is made once and the returned reference stays
    // valid after the call. "Entry" is the name under which the archive records the object.
    const plat::coding::ArchiveClass& archiveClass() const override {
        static const auto cls = plat::coding::ArchiveClass::make("Entry", {"NSManagedObject"});
        return cls;
    }
    void encodeWithCoder(plat::coding::Encoder& c) const override {
        c.encodeString("localizedNameKey", name);
        // trip() makes no category of this name, so a read that kept anything of a refused file
        // could show up as an extra category as well as an extra item.
        c.encodeString("categoryLocalizedNameKey", std::string_view("Newly made"));
    }
};
struct AmountRecord : plat::coding::Codable {
    // Points to a record owned by the test, as do the lists in ListRecord; those records have to
    // live until the encoder has written them.
    const plat::coding::Codable* item = nullptr;
    const plat::coding::ArchiveClass& archiveClass() const override {
        static const auto cls = plat::coding::ArchiveClass::make("EntryAmount", {"NSManagedObject"});
        return cls;
    }
    void encodeWithCoder(plat::coding::Encoder& c) const override {
        c.encodeInt("amountKey", 1);
        c.encodeObject("entryKey", item);
    }
};
struct ListRecord : plat::coding::Codable {
    std::vector<const plat::coding::Codable*> items, rows;
    const plat::coding::ArchiveClass& archiveClass() const override {
        static const auto cls = plat::coding::ArchiveClass::make("HolidayList", {"NSManagedObject"});
        return cls;
    }
    void encodeWithCoder(plat::coding::Encoder& c) const override {
        c.encodeString("nameKey", std::string_view("Broken"));
        c.encodeSet("selectedEntriesKey", items);
        c.encodeSet("entryAmountsKey", rows);
    }
};

TEST_F(ListArchiveTest, ArchivesThatAreNoListArchiveReadAsNothingAndKeepNothing) {
    // Gives the store some content, so that the census comparison would notice lost objects as
    // well as added ones.
    trip();
    // Two new items come first; then an amount row whose item is the list it sits in, which a list
    // archive never holds: the read is refused part-way.
    ItemRecord rope("Rope"), helmet("Helmet");
    ListRecord loop;
    AmountRecord back;
    // Closes a circle: the list holds the row, and the row names the list as its item. The
    // reference is of the wrong class as well, since "entryKey" should lead to an Entry and finds
    // a HolidayList.
    back.item = &loop;
    loop.items = {&rope, &helmet};
    loop.rows = {&back};
    plat::coding::Encoder loopCoder;
    loopCoder.encodeObject("list", &loop);
    const Bytes refusedPartWay = loopCoder.encodedData();

    ListRecord fine;
    // A well-formed list record; only the root key "lists" in place of "list" makes this archive
    // one to refuse.
    fine.items = {&rope};
    plat::coding::Encoder otherRoot;
    otherRoot.encodeObject("lists", &fine);

    plat::coding::Encoder itemAtRoot;
    // The reverse case: the right root key, but with an Entry under it, so the reader has to check
    // the class of the root and not just that something is there.
    itemAtRoot.encodeObject("list", &rope);

    struct Row {
        const char* what;
        Bytes bytes;
    };
    const Row rows[] = {
        {"random bytes", Bytes{0x62, 0x70, 0x6c, 0x69, 0x73, 0x74, 0x30, 0x30, 0x01, 0x02, 0x03}},
        {"nothing", Bytes{}},
        {"the list under another root key", otherRoot.encodedData()},
        {"an item under the root key", itemAtRoot.encodedData()},
        {"refused part-way", refusedPartWay},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const auto before = census();
        EXPECT_FALSE(read(row.bytes));
        // Run before the census so that work queued by a refused read would take effect and be
        // counted.
        runQueue();
        EXPECT_EQ(census(), before);
        EXPECT_FALSE(ctx()->hasChanges());
    }
    EXPECT_TRUE(services.notifications->sent().empty());
}

}  // namespace
}  // namespace archivetest

namespace archivetest {
namespace {

// A record of any class, its fields written by `write`: the shapes a hostile file may take.
struct FreeRecord : plat::coding::Codable {
    // The class name is a parameter, so one type can stand for a list, an item or an amount row.
    // Each record therefore keeps its own ArchiveClass as a member, and archiveClass() returns a
    // reference that is valid as long as the record is.
    FreeRecord(const char* className, std::function<void(plat::coding::Encoder&)> fields)
        : cls(plat::coding::ArchiveClass::make(className, {"NSManagedObject"})), write(std::move(fields)) {}
    const plat::coding::ArchiveClass& archiveClass() const override { return cls; }
    void encodeWithCoder(plat::coding::Encoder& c) const override { write(c); }
    plat::coding::ArchiveClass cls;
    // Called when the record is encoded, not when it is constructed. Whatever the function
    // captures by reference must still be alive then.
    std::function<void(plat::coding::Encoder&)> write;
};

// One list "Hike" planning a "Rope" (two pieces, one packed) in a category "Climbing": each case
// spoils one field of one record, with a value of another type or out of range. Such a file is
// refused as a whole: nothing of it is stored (no list, no item, no category, no amount row of no
// list), and the preview the backups screen shows is refused alike. The same records whole import.
TEST_F(ListArchiveTest, AFieldOfTheWrongTypeOrOutOfRangeRefusesTheWholeFile) {
    using Fields = std::function<void(plat::coding::Encoder&)>;
    // Writes no field, so the record it is used for keeps its sound values.
    const Fields none = [](plat::coding::Encoder&) {};
    const std::string longName(5000, 'x');
    struct Case {
        const char* what;
        Fields list, item, amount;
        // The two flags replace the list's whole set of amount rows, which a change to a single
        // record cannot express. They default to false, so most rows leave them out.
        bool listsAmountsAsText = false;
        bool mixedAmounts = false;
    };
    const Case cases[] = {
        {"a list name that is a number", [](auto& c) { c.encodeInt("nameKey", 5); }, none, none},
        {"a list name of 5000 bytes", [&](auto& c) { c.encodeString("nameKey", longName); }, none, none},
        {"a saved flag that is text", [](auto& c) { c.encodeString("shouldBeSavedKey", "yes"); }, none, none},
        {"a start date that is a number", [](auto& c) { c.encodeInt("startDateKey", 3); }, none, none},
        {"a display mode that is text", [](auto& c) { c.encodeString("lastDisplayMode", "pack"); }, none, none},
        {"an item name that is a number", none, [](auto& c) { c.encodeInt("localizedNameKey", 7); }, none},
        {"a category name of 5000 bytes", none, [&](auto& c) { c.encodeString("categoryLocalizedNameKey", longName); },
         none},
        {"a weight that is text", none, [](auto& c) { c.encodeString("weightKey", "heavy"); }, none},
        {"a weight beyond a tonne", none, [](auto& c) { c.encodeDouble("weightKey", 1e12); }, none},
        {"a hidden flag that is a date", none, [](auto& c) { c.encodeDate("hiddenKey", kNow); }, none},
        {"an amount below zero", none, none, [](auto& c) { c.encodeInt("amountKey", -5); }},
        {"packed pieces of 2^62", none, none, [](auto& c) { c.encodeInt("amountPackedKey", std::int64_t{1} << 62); }},
        {"an amount that is text", none, none, [](auto& c) { c.encodeString("amountKey", "two"); }},
        {"the list's amounts as text", none, none, none, true},
        {"the list's amounts mixed with an item", none, none, none, false, true},
        // Last, so the spoilt cases meet no "Rope" and no "Climbing" they could have left.
        {"a sound file (imported)", none, none, none},
    };
    trip();
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // The sound case is recognised by its place, as the last element of the array. A case
        // added after it would be taken for the sound one, so new spoilt cases belong before it.
        const bool sound = &k == &cases[std::size(cases) - 1];
        FreeRecord rope("Entry", [&k](plat::coding::Encoder& c) {
            c.encodeString("localizedNameKey", "Rope");
            c.encodeString("categoryLocalizedNameKey", "Climbing");
            c.encodeDouble("weightKey", 1200);
            // Runs after the sound fields because it often writes one of their keys a second time:
            // in the case beyond a tonne, weightKey is first 1200 and then 1e12.
            k.item(c);
        });
        FreeRecord row("EntryAmount", [&k, &rope](plat::coding::Encoder& c) {
            c.encodeInt("amountKey", 2);
            c.encodeInt("amountPackedKey", 1);
            c.encodeObject("entryKey", &rope);
            k.amount(c);
        });
        FreeRecord list("HolidayList", [&k, &rope, &row](plat::coding::Encoder& c) {
            c.encodeString("nameKey", "Hike");
            c.encodeBool("shouldBeSavedKey", true);
            const plat::coding::Codable* items[] = {&rope};
            c.encodeSet("selectedEntriesKey", items);
            if (k.listsAmountsAsText) {
                c.encodeString("entryAmountsKey", "two ropes");
            } else if (k.mixedAmounts) {
                // A set with one proper amount row and one Entry. The good row must not be enough
                // for the file to be accepted.
                const plat::coding::Codable* rows[] = {&row, &rope};
                c.encodeSet("entryAmountsKey", rows);
            } else {
                const plat::coding::Codable* rows[] = {&row};
                c.encodeSet("entryAmountsKey", rows);
            }
            k.list(c);
        });
        plat::coding::Encoder coder;
        coder.encodeObject("list", &list);
        const Bytes bytes = coder.encodedData();
        // Empty bytes are refused anyway, so without this check a failed encoding would look like
        // a passed case.
        ASSERT_FALSE(bytes.empty());

        const auto before = census();
        std::optional<KITPackListImportResult> result = read(bytes);
        runQueue();
        // The preview is made from the same bytes by a separate call, so it is checked separately:
        // a file that cannot be imported must not be offered as a readable backup.
        std::optional<KITJsonPackList> preview = KITArchiveCoding::previewList(bytes);
        if (sound) {
            ASSERT_TRUE(result && result->packlist);
            EXPECT_EQ(amounts(result->packlist),
                      (std::map<std::string, std::pair<std::int64_t, std::int64_t>>{{"Rope", {2, 1}}}));
            ASSERT_TRUE(preview);
            // Counts pieces, not items: the one "Rope" is planned twice, so the preview says 2.
            EXPECT_EQ(preview->all, 2);
            continue;
        }
        EXPECT_FALSE(result);
        EXPECT_FALSE(preview);
        EXPECT_EQ(census(), before);
        EXPECT_FALSE(ctx()->hasChanges());
        // The person hears that the file is damaged: it is a list file, not another kind.
        EXPECT_EQ(KITSyncManager::refusalOf(bytes), KITFileRefusal::damaged);
    }
    // An archive of another app's records is no list file.
    plat::coding::Encoder other;
    // A valid archive without a list in it gets a different answer from a spoilt list: notListFile
    // here, damaged for the cases above.
    other.encodeInt("somethingElse", 1);
    EXPECT_EQ(KITSyncManager::refusalOf(other.encodedData()), KITFileRefusal::notListFile);
}

}  // namespace
}  // namespace archivetest
