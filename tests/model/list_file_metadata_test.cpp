// What a list file's name says of its list: the ".kit3" base names the app writes (read back as
// written), hand-made and copied names, and the JSON object of the older ".kit" names.
#include "model/list_file_metadata.h"

#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "foundation/localization.h"
#include "model/entry_amount.h"
#include "model/holiday_list_dao.h"
#include "model/list_icons.h"
#include "platform/text/encoding.h"
#include "platform/text/environment.h"
#include "support/model/dao_fixture.h"

namespace {

using Date = KITJsonPackList::Date;
using nlohmann::json;

// The count is seconds since the Unix epoch in UTC, so a constant built with it means the same
// instant whatever time zone a test sets.
Date at(std::int64_t seconds) { return Date(std::chrono::seconds(seconds)); }
// Expected icon names are looked up by position in the catalogue, so a renamed icon does not break
// the cases that go through here. The index is not checked here and has to lie inside the
// catalogue; 178 is the highest the cases use.
std::string icon(std::size_t index) { return std::string(KITListIcons::names()[index]); }

// Midnight of 1 and 14 July 2024 in Berlin (summer time, two hours ahead of UTC).
const Date kJuly1 = at(1719784800);
// Thirteen days of 86400 s after kJuly1, as no clock change falls between them.
const Date kJuly14 = at(1720908000);
// The date handed in beside a file name or an object. A file name passes it on as the export date;
// a legacy object uses it only when its own export date is missing or unreadable.
const Date kListed = at(1700000000);

// Pins the time zone for the tests that read dates. A name such as "D2024-07-01" holds a day and
// no zone, so the instant it stands for depends on the zone set at the moment of reading.
class ListFileMetadataTest : public DaoTest {
protected:
    void SetUp() override {
        DaoTest::SetUp();
        // Without this the expected midnights would not match: read in UTC, 1 July begins 7200 s
        // later than kJuly1.
        plat::text::Environment::setCurrentTimeZone("Europe/Berlin");
        plat::text::Environment::setCurrentLocale("de_DE");
    }
    void TearDown() override {
        // The zone and locale are set through static calls and outlive the fixture object, so they
        // are put back here, in the reverse order of SetUp, before the base class tears down.
        plat::text::Environment::reset();
        DaoTest::TearDown();
    }
};

struct BaseNameCase {
    const char* fileName;
    const char* name;
    // The number after the dash in the second component, or 0 when it has no value.
    std::int64_t all;
    std::int64_t notYetPacked;
    std::string iconName;
    std::optional<Date> start;
    std::optional<Date> end;
};

// Components are split at " _ ". The first is the name and the second the counts, both by
// position; those after them are told apart by their leading letter, D or S, and may come in
// either order. That is why "X _  _ 1-2" has no counts: its second component is empty, and "1-2"
// in third place is not read as counts.
TEST_F(ListFileMetadataTest, BaseNamesReadTheirComponents) {
    const BaseNameCase cases[] = {
        {"Summer _ 3-10 _ D2024-07-01_2024-07-14 _ S12.kit3", "Summer", 10, 7, icon(12), kJuly1, kJuly14},
        // A copy the file service numbered: the counter is cut from every component.
        {"Summer _ 3-10 _ D2024-07-01 (1).kit3", "Summer", 10, 7, "747-tag", kJuly1, std::nullopt},
        {"Summer _ 3-10 (2).kit3", "Summer", 10, 7, "747-tag", std::nullopt, std::nullopt},
        {"Summer _ 3-10 _ S12 (1) _ D2024-07-01.kit3", "Summer", 10, 7, icon(12), kJuly1, std::nullopt},
        // The name is taken as written: no un-escaping.
        {"A%20_%20B _ 0-2.kit3", "A%20_%20B", 2, 2, "747-tag", std::nullopt, std::nullopt},
        {"X _ abc-4.kit3", "X", 4, 4, "747-tag", std::nullopt, std::nullopt},
        {"X _ 7.kit3", "X", 0, 0, "747-tag", std::nullopt, std::nullopt},
        {"X _ +2-5.kit3", "X", 5, 3, "747-tag", std::nullopt, std::nullopt},
        {"X _ 1-2-9.kit3", "X", 2, 1, "747-tag", std::nullopt, std::nullopt},
        // A count beyond 64 bits, or with blanks, has no value.
        {"X _ 0-99999999999999999999.kit3", "X", 0, 0, "747-tag", std::nullopt, std::nullopt},
        {"X _ 1- 5.kit3", "X", 0, -1, "747-tag", std::nullopt, std::nullopt},
        {"X _ 0-9223372036854775807.kit3", "X", std::numeric_limits<std::int64_t>::max(),
         std::numeric_limits<std::int64_t>::max(), "747-tag", std::nullopt, std::nullopt},
        // Icons: positions inside the catalogue only; the later of two wins; no value leaves the icon.
        {"X _ 0-1 _ S179.kit3", "X", 1, 1, "747-tag", std::nullopt, std::nullopt},
        {"X _ 0-1 _ S178.kit3", "X", 1, 1, icon(178), std::nullopt, std::nullopt},
        {"X _ 0-1 _ S0.kit3", "X", 1, 1, "747-tag", std::nullopt, std::nullopt},
        {"X _ 0-1 _ S-3.kit3", "X", 1, 1, "747-tag", std::nullopt, std::nullopt},
        {"X _ 0-1 _ S3 _ S7.kit3", "X", 1, 1, icon(7), std::nullopt, std::nullopt},
        {"X _ 0-1 _ S7 _ Sx3 _ S 4.kit3", "X", 1, 1, icon(7), std::nullopt, std::nullopt},
        // Dates: start and end independent, the later component wins, unknown components are ignored.
        {"X _ 0-1 _ D_2024-07-14.kit3", "X", 1, 1, "747-tag", std::nullopt, kJuly14},
        {"X _ 0-1 _ D2024-13-01_2024-07-14.kit3", "X", 1, 1, "747-tag", std::nullopt, kJuly14},
        {"X _ 0-1 _ D2024-07-14 _ D2024-07-01 _ Q9.kit3", "X", 1, 1, "747-tag", kJuly1, std::nullopt},
        // A list without a name keeps its empty name.
        {" _ 0-3.kit3", "", 3, 3, "747-tag", std::nullopt, std::nullopt},
        {"X _  _ 1-2.kit3", "X", 0, 0, "747-tag", std::nullopt, std::nullopt},
        // Not the grammar: the whole base name is the name.
        {"notes.kit3", "notes", 0, 0, "747-tag", std::nullopt, std::nullopt},
        {"notes.KIT3", "notes.KIT3", 0, 0, "747-tag", std::nullopt, std::nullopt},
    };
    for (const BaseNameCase& c : cases) {
        SCOPED_TRACE(c.fileName);
        KITJsonPackList record = KITJsonPackList::fromFileName(c.fileName, kListed);
        std::string fileName = c.fileName;
        // Works out the expected base name apart from the code under test. The suffix is 5
        // characters long and matched with its case, so "notes.KIT3" keeps its ending. A copy
        // counter such as " (1)" stays in this base name although the parsed components lose it.
        std::string base = fileName.ends_with(".kit3") ? fileName.substr(0, fileName.size() - 5) : fileName;
        EXPECT_EQ(record.fileNameWithoutExtension, base);
        EXPECT_EQ(record.name, c.name);
        // Only the legacy objects fill this field; a name read from a file name leaves it empty,
        // even when it was found by the grammar.
        EXPECT_EQ(record.originalImportName, std::nullopt);
        EXPECT_EQ(record.iconName, c.iconName);
        EXPECT_EQ(record.startDate, c.start);
        EXPECT_EQ(record.endDate, c.end);
        EXPECT_EQ(record.exportDate, kListed);
        // The name has no component for a creation date, and the date handed in is not used in its
        // place.
        EXPECT_EQ(record.creationDate, std::nullopt);
        EXPECT_EQ(record.all, c.all);
        EXPECT_EQ(record.notYetPacked, c.notYetPacked);
    }
}

// A round trip through the writer and the reader. It holds for the counts, the days and the icon,
// but not for every character of the name or for the time of day, so the expectations below differ
// from what is set here.
TEST_F(ListFileMetadataTest, TheBaseNameAListIsWrittenUnderReadsBackAsTheList) {
    auto list = HolidayListDAO::createList();
    // The colon and the slash each come back as a dash while the blank after the colon stays,
    // hence "Trip- Rome-Naples" below.
    list->setName("Trip: Rome/Naples");
    list->setShouldBeSaved(true);
    // Set to 15:00 on the first day. The name carries only the day, so reading gives midnight,
    // kJuly1, and the 15 hours are lost; the end date loses its 9 hours in the same way.
    list->setStartDate(kJuly1 + std::chrono::hours(15));
    list->setEndDate(kJuly14 + std::chrono::hours(9));
    list->setIconName(icon(42));
    auto c = category("Clothes", 1);
    // Amounts of 4 and 2 make a total of 6 pieces, and 1 and 2 packed make 3, so 6 - 3 = 3 are
    // left to pack. The counts are of pieces, not of items, of which there are two.
    for (auto [name, amount, packed] : {std::tuple{"Shirt", 4, 1}, std::tuple{"Hat", 2, 2}}) {
        auto e = item(name, c);
        list->addSelectedEntriesObject(e);
        auto row = ctx()->insert<EntryAmount>();
        row->setEntry(e);
        row->setAmount(amount);
        row->setAmountPacked(packed);
        list->addEntryAmountsObject(row);
    }

    std::string base = list->listFileBaseName();
    // listFileBaseName returns the name without its extension, so the extension is added before
    // reading. No date is handed in, which leaves the export date empty at the end.
    KITJsonPackList record = KITJsonPackList::fromFileName(base + ".kit3", std::nullopt);
    EXPECT_EQ(record.fileNameWithoutExtension, base);
    EXPECT_EQ(record.name, "Trip- Rome-Naples");
    EXPECT_EQ(record.all, 6);
    EXPECT_EQ(record.notYetPacked, 3);
    EXPECT_EQ(record.startDate, kJuly1);
    EXPECT_EQ(record.endDate, kJuly14);
    EXPECT_EQ(record.iconName, icon(42));
    EXPECT_EQ(record.exportDate, std::nullopt);
}

// The whole text has to be a number: one stray character, a blank or a second sign leaves no value
// instead of a value read up to that point. Leading zeros do not change the base, so "007" is 7,
// and digits outside ASCII do not count. The negative range reaches one further than the positive
// one, so a reader that negates a positive result would lose the smallest value.
TEST(ListFileIntegerValue, OnlyASignAndDigitsWithin64BitsHaveAValue) {
    const std::pair<const char*, std::optional<std::int64_t>> cases[] = {
        {"0", 0},
        {"+17", 17},
        {"-17", -17},
        {"007", 7},
        {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
        {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
        {"9223372036854775808", std::nullopt},
        {"-9223372036854775809", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {" 1", std::nullopt},
        {"1 ", std::nullopt},
        {"1.0", std::nullopt},
        {"0x1A", std::nullopt},
        {"+-1", std::nullopt},
        {"١", std::nullopt},
    };
    for (const auto& [text, value] : cases) EXPECT_EQ(KITJsonPackList::integerValue(text), value) << text;
}

struct LegacyCase {
    const char* what;
    // In nlohmann's brace syntax a list of pairs that each start with a string becomes an object.
    // The case that needs a real array therefore has to build it with json::array.
    json object;
    std::optional<std::string> name;
    std::optional<std::string> originalImportName;
    std::optional<std::string> iconName;
    // Falls back to the date handed in when "exd" is missing or unreadable; the creation date
    // below has no such fallback and stays empty.
    std::optional<Date> exportDate;
    std::optional<Date> creationDate;
    std::int64_t all;
    // Read from its own key "nyp" and not derived from the total, unlike in a file name. A total
    // of 2 without "nyp" gives 0 here, and "-3" is kept beside a total of 0.
    std::int64_t notYetPacked;
};

// Each key counts only if its value is a JSON string, so the number 10 under "all" reads as 0
// while "10" reads as 10. The exception is "b64", whose presence alone matters: true, null and "1"
// all ask for decoding.
TEST_F(ListFileMetadataTest, LegacyObjectsReadTextValuesOnly) {
    // 2024-07-01 10:30:00 and 2024-07-02 10:30:00 in Berlin.
    const Date created = at(1719822600), exported = at(1719822600 + 86400);
    // Looked up the same way the name is expected to be, so the cases do not depend on the wording
    // of the translation.
    const std::string unnamed = localizedString("TXT_UNNAMED_PACKLIST");
    const std::string encoded = plat::text::base64Encode("Straße");
    const LegacyCase cases[] = {
        {"every key",
         {{"n", "Trip"},
          {"in", "23-umbrella"},
          {"cd", "240701103000"},
          {"exd", "240702103000"},
          {"all", "10"},
          {"nyp", "4"}},
         "Trip",
         "Trip",
         "23-umbrella",
         exported,
         created,
         10,
         4},
        {"numbers are no text",
         {{"n", "Trip"}, {"all", 10}, {"nyp", 4.0}, {"in", 3}, {"cd", 240701103000}},
         "Trip",
         "Trip",
         "747-tag",
         kListed,
         std::nullopt,
         0,
         0},
        {"counts without a value",
         {{"n", "Trip"}, {"all", "10x"}, {"nyp", "-3"}},
         "Trip",
         "Trip",
         "747-tag",
         kListed,
         std::nullopt,
         0,
         -3},
        {"base64 name",
         {{"n", encoded}, {"b64", true}},
         "Straße",
         std::nullopt,
         "747-tag",
         kListed,
         std::nullopt,
         0,
         0},
        {"base64 marker of any value",
         {{"n", encoded}, {"b64", nullptr}},
         "Straße",
         std::nullopt,
         "747-tag",
         kListed,
         std::nullopt,
         0,
         0},
        {"broken base64",
         {{"n", "no base64!"}, {"b64", "1"}},
         "no base64!",
         std::nullopt,
         "747-tag",
         kListed,
         std::nullopt,
         0,
         0},
        {"base64 that is no UTF-8",
         {{"n", "/w=="}, {"b64", "1"}},
         "/w==",
         std::nullopt,
         "747-tag",
         kListed,
         std::nullopt,
         0,
         0},
        {"no name", {{"all", "2"}}, unnamed, std::nullopt, "747-tag", kListed, std::nullopt, 2, 0},
        {"empty name", {{"n", ""}}, unnamed, std::nullopt, "747-tag", kListed, std::nullopt, 0, 0},
        {"name no text", {{"n", 7}}, unnamed, std::nullopt, "747-tag", kListed, std::nullopt, 0, 0},
        {"unreadable dates",
         {{"n", "T"}, {"cd", "991301000000"}, {"exd", "991301000000"}},
         "T",
         "T",
         "747-tag",
         kListed,
         std::nullopt,
         0,
         0},
        {"not an object", json::array({"n", "T"}), unnamed, std::nullopt, "747-tag", kListed, std::nullopt, 0, 0},
    };
    for (const LegacyCase& c : cases) {
        SCOPED_TRACE(c.what);
        KITJsonPackList record = KITJsonPackList::fromDictionary(c.object, kListed);
        EXPECT_EQ(record.name, c.name);
        EXPECT_EQ(record.originalImportName, c.originalImportName);
        EXPECT_EQ(record.iconName, c.iconName);
        EXPECT_EQ(record.exportDate, c.exportDate);
        EXPECT_EQ(record.creationDate, c.creationDate);
        EXPECT_EQ(record.all, c.all);
        EXPECT_EQ(record.notYetPacked, c.notYetPacked);
        // An object carries no file name, so this field is empty for every case.
        EXPECT_EQ(record.fileNameWithoutExtension, std::nullopt);
    }
}

TEST_F(ListFileMetadataTest, LegacyDatesReadInTheCurrentZoneAndExportFallsBackToTheGivenDate) {
    // The texts are two digits each of year, month, day, hour, minute and second: "240701103000"
    // is 1 July 2024, 10:30:00, in whichever zone is current.
    json object = {{"n", "T"}, {"led", "240701103000"}, {"sd", "240701000000"}, {"ed", "240714000000"}};
    KITJsonPackList record = KITJsonPackList::fromDictionary(object, std::nullopt);
    EXPECT_EQ(record.lastEditDate, at(1719822600));
    EXPECT_EQ(record.startDate, kJuly1);
    EXPECT_EQ(record.endDate, kJuly14);
    // With neither an "exd" key nor a date handed in there is nothing to fall back to.
    EXPECT_EQ(record.exportDate, std::nullopt);

    // The same object is read again after the zone changes, so a zone remembered from the first
    // reading would fail here. Midnight in UTC comes two hours after midnight in Berlin. TearDown
    // puts the zone back.
    plat::text::Environment::setCurrentTimeZone("UTC");
    EXPECT_EQ(KITJsonPackList::fromDictionary(object, std::nullopt).startDate, kJuly1 + std::chrono::hours(2));
}

TEST(ListFileDescription, NamesTheListAndItsExportInstantInUtc) {
    KITJsonPackList record;
    // A missing name or date prints as empty text between the quotes.
    EXPECT_EQ(record.description(), "<KITJsonPackList name='' exportDate=''>");
    record.name = "Trip";
    record.exportDate = at(1719822600);
    // The instant is 10:30 in Berlin but prints as 08:30 with offset +0000. This test runs without
    // the fixture and sets no zone, so the text must not depend on one.
    EXPECT_EQ(record.description(), "<KITJsonPackList name='Trip' exportDate='2024-07-01 08:30:00 +0000'>");
}

}  // namespace
