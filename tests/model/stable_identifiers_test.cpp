// Stable identifiers of the five entities and the time-stamp formatter behind the list form.
#include <chrono>
#include <functional>
#include <regex>
#include <string>

#include "model/timestamp_date_formatter.h"
#include "platform/text/environment.h"
#include "support/model/model_fixture.h"

namespace {

using plat::text::Environment;

// Checks the shape only: regex_match needs the whole string to fit, with upper-case hex digits. A
// derived text such as cat-Kleidung or a UUID in lower case fails. The static regex is built once,
// on the first call.
bool isNewUUID(const std::string& s) {
    static const std::regex form("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}");
    return std::regex_match(s, form);
}

// Goes through a double duration, since the constants are doubles; duration_cast cuts off whatever
// is finer than the tick of Date.
plat::store::Date at(double secondsSince1970) {
    return plat::store::Date(
        std::chrono::duration_cast<plat::store::Date::duration>(std::chrono::duration<double>(secondsSince1970)));
}

constexpr double k20240501_070507Z = 1714547107;  // 09:05:07 in Berlin
constexpr double k20240501_080000Z = 1714550400;  // 10:00:00 in Berlin

// List identifiers contain local times, so the fixture fixes the zone to Berlin after the store is
// open. Without that the expected texts would depend on the machine running the tests.
class StableIdentifiersTest : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        openStore();
        // A fatal failure in SetUp keeps the test body from running, so no test goes on in the
        // wrong zone.
        ASSERT_TRUE(Environment::setCurrentTimeZone("Europe/Berlin"));
    }
    void TearDown() override {
        // The zone is set through static calls and does not end with the fixture object, so it has
        // to be put back for the tests that follow.
        Environment::reset();
        ModelTest::TearDown();
    }
    // Passes both names on as given, so a test can tell a missing name (nullopt) from an empty
    // one. No uuid is set, which leaves the identifier to be derived from the names.
    KITCategoryPtr category(std::optional<std::string> de, std::optional<std::string> en = std::nullopt) {
        auto k = ctx()->insert<KITCategory>();
        k->setGermanName(de);
        k->setEnglishName(en);
        return k;
    }
    // A null category is allowed and gives an item without one. The English name comes last, after
    // the category.
    EntryPtr item(std::optional<std::string> de, const KITCategoryPtr& in,
                  std::optional<std::string> en = std::nullopt) {
        auto e = ctx()->insert<Entry>();
        e->setGermanName(de);
        e->setEnglishName(en);
        e->setCategory(in);
        return e;
    }
};

}  // namespace

TEST_F(StableIdentifiersTest, NameBasedFormsOfCategoriesItemsAndLocations) {
    auto kleidung = category("Kleidung");
    auto clothes = category("", "Clothes");
    auto randomCategory = category("Werkzeug");
    // This uuid has no cat- prefix, so it offers no category part for an item's identifier; the
    // Hammer row below therefore expects a new UUID.
    randomCategory->setUuid("6F1C3A52-6E0B-4C53-9B8B-2A1D0E4F7A10");
    auto bare = category("cat-");  // its own name starts like the prefix
    // Here the prefix is present but nothing follows it. The item must get a new UUID and not a
    // text with an empty category part.
    bare->setUuid("cat-");

    struct Case {
        const char* what;
        // A function and not a finished string, so each row's objects are inserted only when the
        // loop reaches it. The lambdas capture the locals by reference and are called while those
        // still exist.
        std::function<std::string()> id;
        std::string expected;  // "" means a new UUID
    };
    const Case cases[] = {
        {"category by German name", [&] { return kleidung->stableIdentifier(); }, "cat-Kleidung"},
        {"category by fallback name", [&] { return clothes->stableIdentifier(); }, "cat-Clothes"},
        {"category without names", [&] { return category(std::nullopt)->stableIdentifier(); }, ""},
        {"item in it", [&] { return item("Hose", kleidung)->stableIdentifier(); }, "item-Hose-Kleidung"},
        {"item named in English only", [&] { return item(std::nullopt, kleidung, "Towel")->stableIdentifier(); },
         "item-Towel-Kleidung"},
        {"German name before English", [&] { return item("Handtuch", clothes, "Towel")->stableIdentifier(); },
         "item-Handtuch-Clothes"},
        {"item in a category whose uuid is no cat- form",
         [&] { return item("Hammer", randomCategory)->stableIdentifier(); }, ""},
        {"item in a category whose uuid is bare cat-", [&] { return item("Hose", bare)->stableIdentifier(); }, ""},
        {"item without category", [&] { return item("Hose", nullptr)->stableIdentifier(); }, ""},
        {"item without name", [&] { return item("", kleidung)->stableIdentifier(); }, ""},
        {"location by name",
         [&] {
             auto l = ctx()->insert<KITStorageLocation>();
             l->setName("Keller");
             return l->stableIdentifier();
         },
         "storage-Keller"},
        {"location with a blank name",
         [&] {
             auto l = ctx()->insert<KITStorageLocation>();
             // Only an empty name counts as missing. A space is kept untrimmed, hence the expected
             // text ending in a space.
             l->setName(" ");
             return l->stableIdentifier();
         },
         "storage- "},
        {"default location, whatever its name",
         [&] {
             auto l = ctx()->insert<KITStorageLocation>();
             l->setName("(Kein Lagerort)");
             // With the flag set, the fixed key takes the place of the name, so a translated name
             // cannot change the identifier.
             l->setDefaultStorageLocation(true);
             return l->stableIdentifier();
         },
         "storage-TXT_NO_STORAGELOCATION_PARENTHESES"},
        {"default location without a name",
         [&] {
             auto l = ctx()->insert<KITStorageLocation>();
             // The flag alone is not enough: without a name even the default location gets a new
             // UUID.
             l->setDefaultStorageLocation(true);
             return l->stableIdentifier();
         },
         ""},
    };
    for (const auto& c : cases) {
        std::string id = c.id();
        // A new UUID cannot be predicted, so such rows are checked for their form; the others are
        // compared exactly.
        if (c.expected.empty())
            EXPECT_TRUE(isNewUUID(id)) << c.what << ": " << id;
        else
            EXPECT_EQ(id, c.expected) << c.what;
    }
    // Asking changes nothing.
    EXPECT_EQ(kleidung->uuid(), std::nullopt);
}

TEST_F(StableIdentifiersTest, ListsAreNamedByTheirDatesInTheDevicesZone) {
    auto list = ctx()->insert<HolidayList>();
    EXPECT_TRUE(isNewUUID(list->stableIdentifier()));
    list->setLastEditDate(at(k20240501_080000Z));
    EXPECT_TRUE(isNewUUID(list->stableIdentifier())) << "an edit date alone is not enough";
    // The creation date comes first in the text, then the edit date. In Berlin, two hours ahead of
    // UTC in May, 07:05:07Z becomes 090507 and 08:00:00Z becomes 100000.
    list->setCreationDate(at(k20240501_070507Z));
    EXPECT_EQ(list->stableIdentifier(), "list-2024-05-01-090507-2024-05-01-100000");
    // Without an edit date the second half is dropped together with its hyphen.
    list->setLastEditDate(std::nullopt);
    EXPECT_EQ(list->stableIdentifier(), "list-2024-05-01-090507");
    // The same list is asked again after the zone change, so a zone remembered from the earlier
    // calls would show up here. New York is four hours behind UTC in May: 07:05:07Z becomes
    // 030507.
    ASSERT_TRUE(Environment::setCurrentTimeZone("America/New_York"));
    EXPECT_EQ(list->stableIdentifier(), "list-2024-05-01-030507");
}

TEST_F(StableIdentifiersTest, AmountRowsJoinTheItemIdentifierAndTheListUuid) {
    auto hose = item("Hose", category("Kleidung"));
    auto list = ctx()->insert<HolidayList>();
    // The list has no dates, so L-1 can reach the row's identifier only through the stored uuid.
    list->setUuid("L-1");
    auto row = ctx()->insert<EntryAmount>();
    EXPECT_TRUE(isNewUUID(row->stableIdentifier()));
    row->setEntry(hose);
    EXPECT_TRUE(isNewUUID(row->stableIdentifier())) << "no list yet";
    row->setPackList(list);
    EXPECT_EQ(row->stableIdentifier(), "amount-item-Hose-Kleidung-L-1");
    // An empty uuid counts as none; the row then gets a new UUID and not a text ending in a
    // hyphen.
    list->setUuid("");
    EXPECT_TRUE(isNewUUID(row->stableIdentifier())) << "the list has no uuid";
}

TEST_F(StableIdentifiersTest, ASetUuidWinsAndAnEmptyOneCountsAsNone) {
    auto k = category("Kleidung");
    // A set uuid is returned as it stands, with no demand on its form, and goes before the name.
    k->setUuid("any text");
    EXPECT_EQ(k->stableIdentifier(), "any text");
    k->setUuid("");
    EXPECT_EQ(k->stableIdentifier(), "cat-Kleidung");
    auto list = ctx()->insert<HolidayList>();
    // This list has neither a usable uuid nor a creation date, so only a new UUID remains.
    list->setUuid("");
    EXPECT_TRUE(isNewUUID(list->stableIdentifier()));
}

TEST_F(StableIdentifiersTest, NewUUIDsDifferOnEveryCall) {
    auto list = ctx()->insert<HolidayList>();
    // The result is not kept in the object. A caller that needs a lasting identifier has to store
    // it with setUuid, as the next test does.
    std::string a = list->stableIdentifier(), b = list->stableIdentifier();
    EXPECT_TRUE(isNewUUID(a));
    EXPECT_NE(a, b);
}

// Two objects with one uuid would be merged into one by the synchronisation: a derived text that
// another object of the entity already carries gives way to a new UUID.
TEST_F(StableIdentifiersTest, ADerivedTextAlreadyTakenGivesANewUUID) {
    auto kleidung = category("Kleidung");
    // Only a stored uuid occupies a text. Asking for the identifier without storing it would leave
    // cat-Kleidung free and the rows below would fail.
    kleidung->setUuid(kleidung->stableIdentifier());
    ASSERT_EQ(kleidung->uuid(), "cat-Kleidung");
    auto hose = item("Hose", kleidung);
    hose->setUuid(hose->stableIdentifier());
    auto list = ctx()->insert<HolidayList>();
    list->setCreationDate(at(k20240501_070507Z));
    list->setUuid(list->stableIdentifier());
    auto keller = ctx()->insert<KITStorageLocation>();
    keller->setName("Keller");
    keller->setUuid(keller->stableIdentifier());
    // The holders are now in the store, while the objects made in the table are merely pending in
    // the context.
    ASSERT_TRUE(ctx()->saveToPersistentStoreAndWait());

    struct Case {
        const char* what;
        std::function<std::string()> id;
    };
    const Case cases[] = {
        {"category", [&] { return category("Kleidung")->stableIdentifier(); }},
        {"item", [&] { return item("Hose", kleidung)->stableIdentifier(); }},
        {"list",
         [&] {
             // The same creation date and no edit date again derive list-2024-05-01-090507, which
             // the saved list already carries.
             auto l = ctx()->insert<HolidayList>();
             l->setCreationDate(at(k20240501_070507Z));
             return l->stableIdentifier();
         }},
        {"location",
         [&] {
             auto l = ctx()->insert<KITStorageLocation>();
             l->setName("Keller");
             return l->stableIdentifier();
         }},
    };
    for (const auto& c : cases) EXPECT_TRUE(isNewUUID(c.id())) << c.what;

    // Once the holder is gone (here: deleted, not yet saved) the text is free again.
    ctx()->deleteObject(keller);
    // The Keller location made in the table is still in the context, but it has no uuid and so
    // blocks nothing.
    auto again = ctx()->insert<KITStorageLocation>();
    again->setName("Keller");
    EXPECT_EQ(again->stableIdentifier(), "storage-Keller");
    // Another entity's uuid does not count.
    auto k = category("Keller");
    // The category holds exactly the text the location will derive. The location still gets it,
    // because the check looks at its own entity only.
    k->setUuid("storage-Keller2");
    auto other = ctx()->insert<KITStorageLocation>();
    other->setName("Keller2");
    EXPECT_EQ(other->stableIdentifier(), "storage-Keller2");
}

// Runs without the fixture, so it sets locale and zone itself and resets both at the end. All rows
// format the same instant, 07:05:07Z; only the zone may change the result, as with Kolkata, five
// and a half hours ahead: 12:35:07.
TEST(TimestampDateFormatter, WritesGregorianWesternDigitsAndTheCurrentZoneWhateverTheLocale) {
    struct Case {
        const char* locale;
        const char* zone;
        const char* expected;
    };
    const Case cases[] = {
        {"en_US", "UTC", "2024-05-01-070507"},
        {"de_DE", "Europe/Berlin", "2024-05-01-090507"},
        {"th_TH", "Asia/Bangkok", "2024-05-01-140507"},         // Buddhist calendar by default
        {"ar_EG", "Africa/Johannesburg", "2024-05-01-090507"},  // Arabic-Indic digits by default
        {"fa_IR", "Asia/Kolkata", "2024-05-01-123507"},         // Persian calendar and digits
        {"ja_JP@calendar=japanese", "Asia/Tokyo", "2024-05-01-160507"},
        {"en_US", "America/Los_Angeles", "2024-05-01-000507"},  // 24-hour clock, no AM/PM
    };
    for (const auto& c : cases) {
        Environment::setCurrentLocale(c.locale);
        ASSERT_TRUE(Environment::setCurrentTimeZone(c.zone)) << c.zone;
        EXPECT_EQ(makeTimestampDateFormatter().string(k20240501_070507Z), c.expected) << c.locale;
        // The list's formatter is fetched anew after each switch and must follow the current zone
        // just like a freshly made one.
        EXPECT_EQ(HolidayList::stableIdentifierDateFormatter().string(k20240501_070507Z), c.expected) << c.locale;
    }
    Environment::reset();
}
