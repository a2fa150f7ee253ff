// A packing list's own behaviour: user content, photos, trimmed name, date range, file base name, copy,
// reminder and share subject; and the icon catalogue the file base name writes positions of.
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "foundation/date_utils.h"
#include "foundation/localization.h"
#include "model/holiday_list_dao.h"
#include "model/list_icons.h"
#include "platform/text/date_formatter.h"
#include "platform/text/environment.h"
#include "platform/text/text.h"
#include "support/foundation/recording_extension_services.h"
#include "support/model/dao_fixture.h"

namespace {

using plat::text::Environment;
using testing_support::InstalledRecordingServices;
using Date = HolidayList::Date;

// The process's tables follow the environment when first used: English texts in this binary.
const bool kEnglishTexts = [] { return setenv("LANGUAGE", "en", 1) == 0; }();

// A wall-clock time in the current zone.
Date at(const std::string& text) {
    // The fixed POSIX locale keeps parsing independent of the en_GB locale the fixture sets. No
    // zone is given to the formatter, so the current zone must be set before this is called: the
    // same text names another instant in Berlin than in New York. A text that does not parse fails
    // the test but does not stop it; the date then falls back to a zero duration.
    plat::text::DateFormatter formatter;
    formatter.setLocale("en_US_POSIX");
    formatter.setDateFormat("yyyy-MM-dd HH:mm");
    auto seconds = formatter.date(text);
    EXPECT_TRUE(seconds.has_value()) << text;
    return Date(std::chrono::duration_cast<Date::duration>(std::chrono::duration<double>(seconds.value_or(0))));
}

// Lets the case tables spell an absent date as nullptr, which clears the field instead of being
// parsed.
std::optional<Date> optAt(const char* text) { return text ? std::optional<Date>(at(text)) : std::nullopt; }

// The shared date formatters keep the locale of their first use: every test here runs in en_GB.
class ListBehaviourTest : public DaoTest {
protected:
    // The locale and zone have to be in place before a test body calls at() or asks a list for
    // date texts. Expected texts such as "1 Jul 2024" rest on this locale.
    void SetUp() override {
        DaoTest::SetUp();
        Environment::setCurrentLocale("en_GB");
        ASSERT_TRUE(Environment::setCurrentTimeZone("Europe/Berlin"));
    }
    // Tests that switch the zone or pin the clock do not restore them themselves; they rely on
    // this reset to keep the change from reaching the next test.
    void TearDown() override {
        Environment::reset();
        DaoTest::TearDown();
    }

    // Inserts into the default context without saving. The name is absent unless given, which is
    // not the same as empty: in a file base name an absent name yields the unnamed text, while ""
    // stays empty.
    HolidayListPtr list(const std::optional<std::string>& name = std::nullopt) {
        auto l = ctx()->insert<HolidayList>();
        l->setName(name);
        return l;
    }
    // A packed item is put in both sets, as packing does not take it off the plan. A test that
    // needs an item which is packed but not planned has to fill the packed set itself. The item is
    // returned so that a photo or an amount row can be attached to it.
    EntryPtr planned(const HolidayListPtr& l, const std::string& name, bool packed = false, bool hidden = false) {
        auto e = item(name);
        e->setHidden(hidden);
        l->addSelectedEntriesObject(e);
        if (packed) l->addPackedEntriesObject(e);
        return e;
    }
    // Links a row to a list and an item without planning the item. Tests use this to build rows
    // that the list must ignore: one for an unplanned item, and one with no item at all when e is
    // null.
    EntryAmountPtr row(const HolidayListPtr& l, const EntryPtr& e, std::optional<std::int64_t> amount,
                       std::optional<std::int64_t> packed) {
        auto a = ctx()->insert<EntryAmount>();
        a->setEntry(e);
        a->setPackList(l);
        a->setAmount(amount);
        a->setAmountPacked(packed);
        return a;
    }
};

// ---- the icon catalogue ----

TEST(ListIcons, TheCatalogueIsPinnedInItsFileNameOrder) {
    // File base names store an icon as its position, for example S69 for "893-airplane". Adding,
    // removing or reordering an entry would make names written earlier point at another icon, so
    // the size and some positions along the catalogue are pinned.
    const auto& names = KITListIcons::names();
    ASSERT_EQ(names.size(), 179u);
    EXPECT_EQ(names[0], "747-tag");
    EXPECT_EQ(names[0], KITListIcons::kDefaultIconName);
    EXPECT_EQ(names[69], "893-airplane");
    EXPECT_EQ(names[72], "909-tags-toolbar");
    EXPECT_EQ(names[178], "1188-fish-toolbar");
    // A position must name one icon only, or the file name could not be read back.
    EXPECT_EQ(std::set<std::string_view>(names.begin(), names.end()).size(), names.size());
    // Checks the round trip for each entry: name to position and position back to name. An empty
    // name would pass the uniqueness check once, so it is ruled out separately.
    for (std::size_t i = 0; i < names.size(); ++i) {
        EXPECT_FALSE(names[i].empty()) << i;
        EXPECT_EQ(KITListIcons::indexOfName(names[i]), i) << names[i];
        EXPECT_EQ(KITListIcons::nameAtIndex(static_cast<std::int64_t>(i)), names[i]);
    }
}

TEST(ListIcons, PositionsOutsideTheCatalogueAndUnknownNamesFallBack) {
    // The last valid position is 178, so 179 is the first one past the end. The 64-bit extremes
    // would expose a lookup that narrows the index or turns a negative one into a large unsigned
    // value before checking its range.
    for (std::int64_t index : {std::int64_t{-1}, std::int64_t{179}, std::int64_t{1000},
                               std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max()}) {
        EXPECT_EQ(KITListIcons::nameAtIndex(index), "747-tag") << index;
    }
    // The lookup is exact: case, a file extension and a leading blank each prevent a match.
    // "893-airplane.png" still gives S69 in a file base name, so the extension has to be removed
    // before this lookup is made.
    for (const char* name : {"", "893-AIRPLANE", "893-airplane.png", " 893-airplane", "my-icon"}) {
        EXPECT_EQ(KITListIcons::indexOfName(name), std::nullopt) << name;
    }
}

// ---- user content, photos, trimmed name, share subject ----

TEST_F(ListBehaviourTest, UserContentIsAnyFieldSetWithAnAbsentIconCountingAsContent) {
    // Each change is applied to a new list that already has the default icon, so expected tells
    // whether that one change counts as content.
    struct Case {
        const char* what;
        std::function<void(const HolidayListPtr&)> change;
        bool expected;
    };
    // Empty strings count as nothing, but a single blank counts as a name. The icon is compared
    // with the default after allowing for a ".png" ending and with case respected, so
    // "747-tag.png" is no content while "747-TAG" is.
    const Case cases[] = {
        {"default icon and nothing else", [](auto&) {}, false},
        {"the default icon as a file name", [](auto& l) { l->setIconName("747-tag.png"); }, false},
        {"an empty name and free text",
         [](auto& l) {
             l->setName("");
             l->setFreeText("");
         },
         false},
        {"a blank name (not trimmed)", [](auto& l) { l->setName(" "); }, true},
        {"a name", [](auto& l) { l->setName("Rome"); }, true},
        {"a start date", [](auto& l) { l->setStartDate(at("2024-07-01 10:00")); }, true},
        {"an end date", [](auto& l) { l->setEndDate(at("2024-07-01 10:00")); }, true},
        {"a planned item", [this](auto& l) { planned(l, "Towel"); }, true},
        {"an absent icon", [](auto& l) { l->setIconName(std::nullopt); }, true},
        {"another icon", [](auto& l) { l->setIconName("893-airplane"); }, true},
        {"the default icon in capitals", [](auto& l) { l->setIconName("747-TAG"); }, true},
        {"a reminder date", [](auto& l) { l->setNotificationDate(at("2024-07-01 10:00")); }, true},
        {"free text", [](auto& l) { l->setFreeText("bring cash"); }, true},
    };
    for (const Case& c : cases) {
        auto l = list();
        // The baseline needs this icon: a list made by list() without one would report content in
        // every case, because an absent icon counts as content.
        l->setIconName("747-tag");
        c.change(l);
        EXPECT_EQ(l->hasUserContent(), c.expected) << c.what;
    }
    // What the list screen creates: the default icon and nothing else, so left untouched it goes.
    HolidayListPtr fresh = HolidayListDAO::createList();
    ASSERT_TRUE(fresh);
    EXPECT_EQ(fresh->iconName(), "747-tag");
    EXPECT_FALSE(fresh->hasUserContent());
}

TEST_F(ListBehaviourTest, ImagesOfPlannedOrPackedItemsHiddenOnesIncluded) {
    // Three bytes are no complete picture, yet they are enough for hasImages(), which asks whether
    // an item has photo data and not whether it can be shown.
    const plat::store::Data photo(std::vector<std::uint8_t>{0xFF, 0xD8, 0xFF});
    auto plain = list("plain");
    planned(plain, "Towel");
    EXPECT_FALSE(plain->hasImages());

    auto viaPlanned = list("planned");
    planned(viaPlanned, "Camera", false, /*hidden=*/true)->setImageData(photo);
    EXPECT_TRUE(viaPlanned->hasImages());

    // This item is in the packed set alone and the camera above in the planned set alone, so
    // looking through just one of the two sets would fail one of these checks.
    auto viaPacked = list("packed only");
    auto e = item("Hat");
    e->setImageData(photo);
    viaPacked->addPackedEntriesObject(e);  // packed, no longer planned
    EXPECT_TRUE(viaPacked->hasImages());
}

TEST_F(ListBehaviourTest, TrimmedNameDropsNonAlphanumericsAtTheEndsOnly) {
    // Letters and digits of any script end the trimming, not just ASCII ones, so the Greek name
    // loses its full stop and nothing else. The blank inside "Trip 2" stays. An absent name and
    // one with no letter or digit both give an empty string.
    const std::pair<std::optional<std::string>, std::string> cases[] = {
        {"...Trip!!", "Trip"},
        {"Trip 2", "Trip 2"},
        {std::nullopt, ""},
        {"  \xF0\x9F\x99\x82 \xC3\x96lbad! ", "\xC3\x96lbad"},  // emoji, blanks; Ö stays
        {"\xCE\x95\xCE\xBB\xCE\xBB\xCE\xAC\xCE\xB4\xCE\xB1.", "\xCE\x95\xCE\xBB\xCE\xBB\xCE\xAC\xCE\xB4\xCE\xB1"},
        {"(2)", "2"},
        {"?!", ""},
    };
    for (const auto& [name, expected] : cases) {
        auto l = list(name);
        EXPECT_EQ(l->trimmedName(), expected) << name.value_or("<none>");
    }
}

TEST_F(ListBehaviourTest, ShareSubjectNamesTheInventoryOnlyForTheExactPseudoListName) {
    const std::string inventory = localizedString("TXT_INVENTORY_LIST");
    const std::string packlist = localizedString("TXT_PACKLIST_SENDTOFRIEND_SUBJECT");
    // If both keys gave the same text, the expectations below could not tell the two subjects
    // apart.
    ASSERT_NE(inventory, packlist);
    EXPECT_EQ(list(std::string(kInventoryListName))->shareSubject(), inventory);
    EXPECT_EQ(list("-=-!inventorylist!-=-")->shareSubject(), packlist);
    EXPECT_EQ(list("Rome")->shareSubject(), packlist);
    EXPECT_EQ(list()->shareSubject(), packlist);

    // As a share-sheet item the list is itself for every activity, with its subject.
    auto rome = list("Rome");
    auto inventoryList = list(std::string(kInventoryListName));
    for (const std::string type : {"plat.activity.mail", "plat.activity.message", "com.example.other"}) {
        EXPECT_EQ(HolidayList::activityViewControllerItemForActivityType(rome, type), rome);
        EXPECT_EQ(HolidayList::activityViewControllerSubjectForActivityType(rome, type), packlist);
        EXPECT_EQ(HolidayList::activityViewControllerSubjectForActivityType(inventoryList, type), inventory);
    }
    EXPECT_EQ(HolidayList::activityViewControllerPlaceholderItem(rome), rome);
}

// ---- date range ----

TEST_F(ListBehaviourTest, DateRangeTextWithAndWithoutDayCount) {
    const std::string to = " " + localizedString("TXT_TO") + " ";
    const std::string day = localizedString("TXT_DAY"), days = localizedString("TXT_DAYS");
    struct Case {
        const char *start, *end;
        bool withCount;
        std::string expected;
    };
    // Days are counted by calendar date, not by elapsed hours. 1 July 10:00 to 3 July 09:00 is 47
    // hours but counts 2, and the two minutes around midnight count 1. The singular word goes with
    // 1, while 0 and -2 take the plural. A reversed range keeps its order and gets a negative
    // count. Without a start date the text is empty, even if there is an end date.
    const Case cases[] = {
        {nullptr, "2024-07-14 10:00", true, ""},
        {"2024-07-01 10:00", nullptr, true, "1 Jul 2024"},
        {"2024-07-01 10:00", "2024-07-14 10:00", false, "1 Jul 2024" + to + "14 Jul 2024"},
        {"2024-07-01 10:00", "2024-07-03 09:00", true, "1 Jul 2024" + to + "3 Jul 2024 (2 " + days + ")"},
        {"2024-07-01 08:00", "2024-07-01 20:00", true, "1 Jul 2024" + to + "1 Jul 2024 (0 " + days + ")"},
        {"2024-07-01 23:59", "2024-07-02 00:01", true, "1 Jul 2024" + to + "2 Jul 2024 (1 " + day + ")"},
        {"2024-07-03 10:00", "2024-07-01 10:00", true, "3 Jul 2024" + to + "1 Jul 2024 (-2 " + days + ")"},
    };
    for (const Case& c : cases) {
        auto l = list("Trip");
        l->setStartDate(optAt(c.start));
        l->setEndDate(optAt(c.end));
        EXPECT_EQ(l->dateRangeText(c.withCount), c.expected)
            << (c.start ? c.start : "-") << " " << (c.end ? c.end : "-");
    }
}

// A day that is 23 or 25 hours long still counts as one day; none of these is a whole number of
// 24-hour spans apart.
TEST_F(ListBehaviourTest, DayCountCountsCalendarDaysAcrossDaylightSavingChanges) {
    struct Case {
        const char* zone;
        const char *start, *end;
        int days;
    };
    // Dividing elapsed time by 24 hours would go wrong in both directions. From 26 October 00:10
    // to 27 October 23:50 in Berlin 48 hours 40 minutes pass, yet the count is 1. From 26 October
    // 23:30 to 28 October 00:30 only 26 hours pass, yet the count is 2.
    const Case cases[] = {
        {"Europe/Berlin", "2024-03-30 23:30", "2024-03-31 00:30", 1},  // spring forward: 23-hour day
        {"Europe/Berlin", "2024-03-30 00:10", "2024-03-31 23:50", 1},
        {"Europe/Berlin", "2024-10-26 00:10", "2024-10-27 23:50", 1},  // fall back: 25-hour day
        {"Europe/Berlin", "2024-10-26 23:30", "2024-10-28 00:30", 2},
        {"America/New_York", "2024-03-09 23:30", "2024-03-10 23:59", 1},
        {"America/New_York", "2024-11-02 00:00", "2024-11-03 23:30", 1},
        {"America/New_York", "2024-11-03 01:30", "2024-11-04 00:15", 1},
    };
    for (const Case& c : cases) {
        // The zone must change before at() runs, since it decides which instants the texts stand
        // for, and it must still be current when dateRangeText() splits the time into days.
        ASSERT_TRUE(Environment::setCurrentTimeZone(c.zone));
        auto l = list("Trip");
        l->setStartDate(at(c.start));
        l->setEndDate(at(c.end));
        std::string text = l->dateRangeText(true);
        std::string expectedEnd =
            " (" + std::to_string(c.days) + " " + localizedString(c.days == 1 ? "TXT_DAY" : "TXT_DAYS") + ")";
        // Only the count at the end is compared here; the dates in front of it are covered by the
        // test above.
        EXPECT_TRUE(text.ends_with(expectedEnd)) << c.zone << " " << c.start << " -> " << c.end << ": " << text;
    }
}

// ---- file base name ----

struct BaseNameCase {
    const char* what;
    std::optional<std::string> name;
    const char *start, *end;
    std::optional<std::string> icon;
    std::string expected;  // "<unnamed>" stands for the unnamed text
};

// The parts are joined by " _ ": the cleaned name, packed and planned counts as "packed-planned",
// D with the start date and, if set, "_" and the end date, then S with the icon's position. The
// date part needs a start date. The icon part is left out for an absent, default or unknown icon.
TEST_F(ListBehaviourTest, FileBaseNameTable) {
    const std::string unnamed = localizedString("TXT_UNNAMED_PACKLIST");
    // Trimming at the ends has to come before the separator is escaped: " _ " becomes "%20_%20",
    // which starts with a percent sign, one of the trimmed characters. Blanks at the ends are
    // kept. A slash at an end is trimmed but an inner one becomes a hyphen, while a colon becomes
    // a hyphen anywhere. The string with NUL passes its length of 8 because it would otherwise end
    // after "x"; its two-byte C1 control turns into a single hyphen.
    const BaseNameCase cases[] = {
        {"quotes and question mark trimmed", "\"Beach\"?", nullptr, nullptr, std::nullopt, "Beach _ 0-0"},
        {"a plain underscore stays", "a_b", nullptr, nullptr, std::nullopt, "a_b _ 0-0"},
        {"the separator is escaped", "a _ b", nullptr, nullptr, std::nullopt, "a%20_%20b _ 0-0"},
        {"the separator alone", " _ ", nullptr, nullptr, std::nullopt, "%20_%20 _ 0-0"},
        {"no name", std::nullopt, nullptr, nullptr, std::nullopt, "<unnamed> _ 0-0"},
        {"an empty name stays empty", "", nullptr, nullptr, std::nullopt, " _ 0-0"},
        {"a slash alone is trimmed away", "/", nullptr, nullptr, std::nullopt, " _ 0-0"},
        {"a colon alone", ":", nullptr, nullptr, std::nullopt, "- _ 0-0"},
        {"nine characters trimmed at both ends", "/\\?%*|\"<>x<>\"|*%?\\/", nullptr, nullptr, std::nullopt, "x _ 0-0"},
        {"inner ones stay, inner slash and colon become hyphens", "a?b*c\\d:e/f", nullptr, nullptr, std::nullopt,
         "a?b*c\\d-e-f _ 0-0"},
        {"tab and line break", "a\tb\nc\r", nullptr, nullptr, std::nullopt, "a-b-c- _ 0-0"},
        {"NUL, DEL and a C1 control", std::string("x\0y\x7Fz\xC2\x85!", 8), nullptr, nullptr, std::nullopt,
         "x-y-z-! _ 0-0"},
        {"other letters untouched", "T\xC3\xBCr \xF0\x9F\x99\x82 \xC2\xA0ok", nullptr, nullptr, std::nullopt,
         "T\xC3\xBCr \xF0\x9F\x99\x82 \xC2\xA0ok _ 0-0"},
        {"start date only", "Rome", "2024-07-01 00:30", nullptr, std::nullopt, "Rome _ 0-0 _ D2024-07-01"},
        {"end date only: no date part", "Rome", nullptr, "2024-07-14 10:00", std::nullopt, "Rome _ 0-0"},
        {"default icon", "Rome", nullptr, nullptr, "747-tag", "Rome _ 0-0"},
        {"default icon as file", "Rome", nullptr, nullptr, "747-tag.png", "Rome _ 0-0"},
        {"icon as file", "Rome", nullptr, nullptr, "893-airplane.png", "Rome _ 0-0 _ S69"},
        {"last icon", "Rome", nullptr, nullptr, "1188-fish-toolbar", "Rome _ 0-0 _ S178"},
        {"icon outside the catalogue", "Rome", nullptr, nullptr, "my-icon", "Rome _ 0-0"},
        {"icon in other case", "Rome", nullptr, nullptr, "893-Airplane", "Rome _ 0-0"},
        {"every part", "Rome", "2024-07-01 10:00", "2024-07-14 10:00", "1029-fish-toolbar",
         "Rome _ 0-0 _ D2024-07-01_2024-07-14 _ S127"},
    };
    for (const BaseNameCase& c : cases) {
        auto l = list(c.name);
        l->setStartDate(optAt(c.start));
        l->setEndDate(optAt(c.end));
        l->setIconName(c.icon);
        std::string expected = c.expected;
        // The unnamed text is localized and not known when the table is written, so the marker, 9
        // characters long, is replaced by it here.
        if (expected.starts_with("<unnamed>")) expected = unnamed + expected.substr(9);
        EXPECT_EQ(l->listFileBaseName(), expected) << c.what;
    }
}

// Combines all parts: the colon and the inner slash become hyphens with the blanks around them
// kept, one of three planned items is packed, and the icon stands at position 69.
TEST_F(ListBehaviourTest, FileBaseNameOfTheWorkedExample) {
    auto l = list("Summer: Italy / Rome");
    planned(l, "Towel");
    planned(l, "Hat", /*packed=*/true);
    planned(l, "Map");
    l->setStartDate(at("2024-07-01 09:00"));
    l->setEndDate(at("2024-07-14 18:00"));
    l->setIconName("893-airplane");
    EXPECT_EQ(l->listFileBaseName(), "Summer- Italy - Rome _ 1-3 _ D2024-07-01_2024-07-14 _ S69");
}

TEST_F(ListBehaviourTest, FileBaseNameCountsVisiblePlannedItemsByTheirAmountRows) {
    // The planned total is 3 + 1 + 1 + 0 = 5 and the packed total 1 + 1 + 0 + 0 = 2, for shirt,
    // hat, map and towel. A row takes precedence over the packed mark: the towel is packed, but
    // its row has no numbers, so it adds nothing to either total.
    auto l = list("Count");
    row(l, planned(l, "Shirt"), 3, 1);                                         // row: 3 and 1
    planned(l, "Socks", /*packed=*/false, /*hidden=*/true);                    // hidden: nothing
    planned(l, "Hat", /*packed=*/true);                                        // no row, packed: 1 and 1
    planned(l, "Map");                                                         // no row: 1 and 0
    row(l, planned(l, "Towel", /*packed=*/true), std::nullopt, std::nullopt);  // absent numbers count 0
    row(l, item("Unplanned"), 5, 5);                           // a row of an item the list does not plan
    row(l, planned(l, "Shoe", false, /*hidden=*/true), 4, 4);  // hidden with a row: nothing
    EXPECT_EQ(l->listFileBaseName(), "Count _ 2-5");

    // Amounts from archives may be anything; the sum must not wrap around.
    auto big = list("Big");
    // The planned sum, the largest 64-bit value plus 7, stays at that largest value. The packed
    // sum is 1 - 3 = -2 and is written as it is, so the first hyphen in "-2-" is a minus sign.
    row(big, planned(big, "A"), std::numeric_limits<std::int64_t>::max(), 1);
    row(big, planned(big, "B"), 7, -3);
    EXPECT_EQ(big->listFileBaseName(), "Big _ -2-" + std::to_string(std::numeric_limits<std::int64_t>::max()));
}

// The longest file made from a base name: base name, "_", a seconds text of up to 24 characters and
// "-images.kiti".
std::size_t longestFileName(const std::string& baseName) { return baseName.size() + 1 + 24 + 12; }

TEST_F(ListBehaviourTest, ALongNameIsCutAtACharacterBoundarySoEveryFileNameFits) {
    // 300 bytes: "ü" is two bytes, so a cut at an odd byte would split one.
    std::string longName;
    for (int i = 0; i < 150; ++i) longName += "\xC3\xBC";
    // The cast gives both list elements the same type, without which the loop's initializer list
    // could not be deduced. The two runs leave different room for the name, one odd and one even
    // number of bytes.
    for (const char* start : {static_cast<const char*>(nullptr), "2024-07-01 10:00"}) {
        auto l = list(longName);
        planned(l, "Towel");
        l->setStartDate(optAt(start));
        l->setEndDate(optAt(start ? "2024-07-14 10:00" : nullptr));
        l->setIconName("1188-fish-toolbar");
        // The parts after the name must survive whole; only the name gives way. Without dates they
        // take 13 bytes, leaving 255 - 37 - 13 = 205 for the name, so the cut falls back to 204
        // bytes, or 102 characters. With dates they take 38, leaving 180 bytes, or exactly 90
        // characters.
        const std::string rest = std::string(" _ 0-1") + (start ? " _ D2024-07-01_2024-07-14" : "") + " _ S178";

        std::string base = l->listFileBaseName();
        EXPECT_LE(longestFileName(base), 255u) << base.size();
        EXPECT_TRUE(plat::text::isValidUtf8(base));
        // This has to stop the test on failure, because the subtraction in the next line relies on
        // the base name being at least as long as the rest.
        ASSERT_TRUE(base.ends_with(rest)) << base;
        std::string namePart = base.substr(0, base.size() - rest.size());
        EXPECT_TRUE(longName.starts_with(namePart));
        // As much of the name as fits: one more character would not.
        EXPECT_GT(longestFileName(base) + 2, 255u) << namePart.size();
    }

    // A name that fits is left whole, and the cut never leaves one of the trimmed characters at the end.
    auto fits = list(std::string(100, 'a'));
    EXPECT_EQ(fits->listFileBaseName(), std::string(100, 'a') + " _ 0-0");
    // That is 255 - 37 - 6 = 212 bytes, where 37 is what longestFileName() adds to the base name.
    const std::size_t room = 255 - 37 - std::string(" _ 0-0").size();  // bytes the name part may use
    // With 211 letters in front, the question mark is byte 212 and the last one to fit. The cut
    // exposes it at the end, so trimming has to happen again after cutting, leaving 211 letters.
    auto exposed = list(std::string(room - 1, 'a') + "?" + std::string(50, 'b'));
    EXPECT_EQ(exposed->listFileBaseName(), std::string(room - 1, 'a') + " _ 0-0");
}

// ---- copy ----

class CopyListTest : public ListBehaviourTest {
protected:
    // A saved list with everything a copy leaves behind or takes along.
    HolidayListPtr source() {
        // The values differ from what a copy should get, so anything carried over by mistake shows
        // up: display mode 0 against 1, set dates, free text and packed items. The three items
        // cover a row with numbers, a row with absent numbers and no row at all.
        auto l = list("Italy");
        l->setShouldBeSaved(true);
        l->setUuid("SOURCE-UUID");
        l->setIconName("893-airplane");
        l->setStartDate(at("2024-07-01 10:00"));
        l->setEndDate(at("2024-07-14 10:00"));
        l->setNotificationDate(at("2024-06-30 18:00"));
        l->setFreeText("cash");
        l->setLastDisplayMode(0);
        shirt = planned(l, "Shirt", /*packed=*/true);
        hat = planned(l, "Hat");
        map = planned(l, "Map", /*packed=*/true);
        row(l, shirt, 3, 2);
        row(l, hat, std::nullopt, std::nullopt);
        row(l, nullptr, 4, 4);  // a row without an item is skipped
        return l;
    }
    static std::vector<std::string> entryNames(const std::vector<EntryPtr>& entries) { return englishNames(entries); }
    // Amount and packed amount of each row, by item name.
    static std::map<std::string, std::pair<std::int64_t, std::int64_t>> rows(const HolidayListPtr& l) {
        // Absent numbers appear as -99, so they cannot pass for a real 0. Rows are keyed by item
        // name, so a second row for the same item would replace the first; the copy test counts
        // row UUIDs to notice that.
        std::map<std::string, std::pair<std::int64_t, std::int64_t>> out;
        for (const auto& a : l->entryAmounts()) {
            std::string name = a->entry() ? a->entry()->englishName().value_or("") : "<no item>";
            out[name] = {a->amount().value_or(-99), a->amountPacked().value_or(-99)};
        }
        return out;
    }
    EntryPtr shirt, hat, map;
};

TEST_F(CopyListTest, ACopyIsSavedUnpackedUndatedAndNumberedWithAmountsByFlag) {
    auto original = source();
    // Saving first leaves the context without pending changes, so those found at the end of the
    // test come from copying.
    ASSERT_TRUE(helper().saveDefaultContextToPersistentStoreAndWait());
    for (bool keepAmounts : {false, true}) {
        HolidayListPtr copy = HolidayList::copyList(original, ctx(), keepAmounts);
        // The context sees the first copy, saved or not, so the second one counts on.
        ASSERT_TRUE(copy);
        EXPECT_EQ(copy->context(), ctx());
        EXPECT_EQ(copy->shouldBeSaved(), true);
        EXPECT_EQ(copy->name(), keepAmounts ? "Italy (3)" : "Italy (2)");
        EXPECT_EQ(copy->iconName(), "893-airplane");
        EXPECT_TRUE(copy->uuid() && *copy->uuid() != "SOURCE-UUID");
        EXPECT_EQ(entryNames(copy->selectedEntries()), (std::vector<std::string>{"Hat", "Map", "Shirt"}));
        EXPECT_EQ(copy->packedEntriesCount(), 0u);
        EXPECT_EQ(copy->startDate(), std::nullopt);
        EXPECT_EQ(copy->endDate(), std::nullopt);
        EXPECT_EQ(copy->notificationDate(), std::nullopt);
        EXPECT_EQ(copy->freeText(), std::nullopt);
        EXPECT_EQ(copy->lastDisplayMode(), 1);
        // The copy gets a lower sort order than its source.
        EXPECT_LT(copy->sortOrder().value_or(0), original->sortOrder().value_or(0));
        using Rows = std::map<std::string, std::pair<std::int64_t, std::int64_t>>;
        // Packed amounts start at 0 either way. The shirt keeps its 3 only when asked to, and the
        // hat's absent amount becomes 1 even then. The map gets no row because its source has
        // none, and the row without an item is dropped.
        const Rows expectedRows =
            keepAmounts ? Rows{{"Hat", {1, 0}}, {"Shirt", {3, 0}}} : Rows{{"Hat", {1, 0}}, {"Shirt", {1, 0}}};
        EXPECT_EQ(rows(copy), expectedRows);
        std::set<std::string> uuids;
        for (const auto& a : copy->entryAmounts()) {
            EXPECT_TRUE(a->packList() && a->packList()->isSameObject(*copy));
            uuids.insert(a->uuid().value_or(""));
        }
        // Two distinct, non-empty UUIDs for two rows: they neither share one nor bring in an extra
        // row hidden by the map above.
        EXPECT_EQ(uuids.size(), 2u);
        EXPECT_FALSE(uuids.contains(""));
        // The source is left as it was.
        EXPECT_EQ(original->packedEntriesCount(), 2u);
        EXPECT_EQ(rows(original).at("Shirt"), (std::pair<std::int64_t, std::int64_t>{3, 2}));
    }
    // Nothing is saved by copying.
    EXPECT_TRUE(ctx()->hasChanges());
}

TEST_F(CopyListTest, AnUnnamedSourceGivesAnUnnamedCopy) {
    auto original = list();
    original->setShouldBeSaved(true);
    planned(original, "Towel");
    ASSERT_TRUE(helper().saveDefaultContextToPersistentStoreAndWait());
    // A null context makes the copy land in the default context. With no name there is nothing to
    // number, so the copy's name stays absent instead of becoming " (2)".
    HolidayListPtr copy = HolidayList::copyList(original, nullptr, true);
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->context(), ctx());
    EXPECT_EQ(copy->name(), std::nullopt);
    EXPECT_EQ(copy->selectedEntriesCount(), 1u);
}

// Everything the copy makes lives in the context it was given, never partly in the default context.
TEST_F(CopyListTest, InAChildContextEverythingIsCreatedThereAndReachesTheStoreOnItsSave) {
    auto original = source();
    ASSERT_TRUE(helper().saveDefaultContextToPersistentStoreAndWait());
    // Made after the save, so the store does not hold it and the child context cannot find it. The
    // copy is expected to leave out both this item and its row.
    auto unsavedItem = planned(original, "Unsaved");  // pending in the default context only
    row(original, unsavedItem, 2, 0);

    plat::store::ContextPtr child = helper().newChildContextOfRootSavingContext();
    const std::size_t listsBefore = all<HolidayList>().size();
    const std::size_t rowsBefore = all<EntryAmount>().size();
    HolidayListPtr copy = HolidayList::copyList(original, child, true);
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->context(), child);
    // Items are not copied but looked up again in the child context; linking the default context's
    // objects would mix two contexts in one list.
    for (const auto& e : copy->selectedEntries()) EXPECT_EQ(e->context(), child);
    for (const auto& a : copy->entryAmounts()) {
        EXPECT_EQ(a->context(), child);
        EXPECT_EQ(a->entry()->context(), child);
    }
    EXPECT_EQ(entryNames(copy->selectedEntries()), (std::vector<std::string>{"Hat", "Map", "Shirt"}));
    using Rows = std::map<std::string, std::pair<std::int64_t, std::int64_t>>;
    EXPECT_EQ(rows(copy), (Rows{{"Hat", {1, 0}}, {"Shirt", {3, 0}}}));
    // The default context has not been touched.
    EXPECT_EQ(all<HolidayList>().size(), listsBefore);
    EXPECT_EQ(all<EntryAmount>().size(), rowsBefore);

    std::string error;
    ASSERT_TRUE(child->saveToPersistentStoreAndWait(&error)) << error;
    // The lookup returns the default context's own object, which shows that the child's save went
    // through the store and became visible there.
    HolidayListPtr seen = HolidayListDAO::findListByUuid(copy->uuid());
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->context(), ctx());
    EXPECT_EQ(seen->name(), "Italy (2)");
    EXPECT_EQ(rows(seen), (Rows{{"Hat", {1, 0}}, {"Shirt", {3, 0}}}));
}

// ---- reminder ----

class ReminderTest : public ListBehaviourTest {
protected:
    // As a fixture member it is created before SetUp() and destroyed after TearDown(), with a new
    // one for each test, so recorded calls do not carry over.
    InstalledRecordingServices services;
};

TEST_F(ReminderTest, SchedulingReplacesTheListsReminderThroughTheNotificationManager) {
    // Pins the clock a little over two days before the reminder is due, so the result does not
    // depend on the day the test runs.
    Environment::setNow(std::chrono::duration<double>(at("2024-06-28 12:00").time_since_epoch()).count());
    auto l = list("Rome");
    l->setUuid("U-1");
    l->setStartDate(at("2024-07-01 10:00"));
    l->setEndDate(at("2024-07-14 10:00"));
    l->setLastEditDate(at("2024-06-20 09:00"));
    const Date fire = at("2024-06-30 18:00");

    for (bool granted : {true, false}) {  // a denied reminder is handed over all the same
        // Clears the call log but not the sent notifications, so calls are compared per run while
        // sent() holds both at the end.
        services.log->clear();
        services.notifications->authorization = granted;
        l->scheduleReminder(fire);
        // Removal has to come before sending: both use the list's UUID as identifier, so the other
        // order would delete the reminder just scheduled.
        EXPECT_EQ(services.calls(),
                  (std::vector<std::string>{"removePendingNotificationRequestsWithIdentifiers(U-1)",
                                            "checkUserNotificationAuthorization(YES)", "sendLocalNotification"}));
    }
    auto sent = services.notifications->sent();
    ASSERT_EQ(sent.size(), 2u);
    const auto& s = sent.back();
    EXPECT_EQ(s.title, localizedFormat("TXT_PACKLIST_NOTIFICATION_TEXT", {"Rome"}));
    // The body is the first line of the list's date texts, built without a reminder date. The
    // later check for "1 Jul 2024" makes sure this line is the date range, which comparing two
    // results of the same function would not show.
    std::vector<std::string> lines = KITSharedDateUtils::packlistDateTexts(
        l->startDate(), l->endDate(), std::nullopt, l->lastEditDate(), std::nullopt, true, false, false);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(s.body, lines.front());
    EXPECT_TRUE(s.body->starts_with("1 Jul 2024")) << *s.body;
    EXPECT_EQ(s.identifier, "U-1");
    EXPECT_EQ(s.attachmentData, std::nullopt);
    ASSERT_TRUE(s.userInfo);
    // The payload carries the list's store URI under "id", not its UUID, and nothing else. The
    // cast throws if the value is held as anything but a std::string.
    ASSERT_EQ(s.userInfo->size(), 1u);
    EXPECT_EQ(std::any_cast<std::string>(s.userInfo->at("id")), l->uriRepresentation());
    EXPECT_EQ(s.fireDate, fire);
}

TEST_F(ReminderTest, AListWithoutUuidGetsOneAndItsReminderGoesUnderIt) {
    // Under the shared default identifier two such lists would replace each other's reminder.
    for (std::optional<std::string> missing : {std::optional<std::string>(), std::optional<std::string>("")}) {
        services.log->clear();
        auto l = list();
        l->setUuid(missing);
        l->scheduleReminder(at("2024-06-30 18:00"));
        // The new UUID is written back to the list, so a later reminder for the same list can find
        // and replace this one.
        ASSERT_TRUE(l->uuid());
        ASSERT_FALSE(l->uuid()->empty());
        EXPECT_EQ(services.calls(),
                  (std::vector<std::string>{"removePendingNotificationRequestsWithIdentifiers(" + *l->uuid() + ")",
                                            "checkUserNotificationAuthorization(YES)", "sendLocalNotification"}));
        auto sent = services.notifications->sent();
        ASSERT_FALSE(sent.empty());
        EXPECT_EQ(sent.back().title,
                  localizedFormat("TXT_PACKLIST_NOTIFICATION_TEXT", {localizedString("TXT_UNNAMED_PACKLIST")}));
        // With neither start nor end date there is no date line, so the body is absent and not an
        // empty text.
        EXPECT_EQ(sent.back().body, std::nullopt);
        EXPECT_EQ(sent.back().identifier, l->uuid());
    }
    // Both runs are still recorded here, as only the log was cleared; their identifiers must
    // differ for the two reminders to exist side by side.
    auto sent = services.notifications->sent();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_NE(sent[0].identifier, sent[1].identifier);
}

}  // namespace
