// The message set: the watch's requests read into objects of this store (or into nothing), colours,
// and messages written by another implementation.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <set>

#include "bridge/kit_wormhole_message_set.h"
#include "model/holiday_list_dao.h"
#include "platform/coding/property_list.h"
#include "platform/services/passer/message_passer.h"
#include "platform/ui/color.h"
#include "support/model/dao_fixture.h"
#include "support/platform/coding/property_list_text.h"

using plat::coding::ArchiveValue;
using plat::coding::Bytes;
using plat::coding::Number;
using M = KITWormholeMessageSet;

namespace {

// Reads the whole file as raw bytes; binary mode keeps newline translation away from them. A file
// that can't be opened yields empty Bytes and no error, so callers have to check for emptiness
// themselves.
Bytes fixture(const std::string& name) {
    std::ifstream in(std::string(KITLIST_TEST_FIXTURES) + "/bridge/" + name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The checks are EXPECT, not ASSERT, because ASSERT needs a void function. After a missing or
// unreadable fixture the failure is recorded and the caller goes on with a default-constructed
// value.
ArchiveValue readFixture(const std::string& name) {
    Bytes bytes = fixture(name);
    EXPECT_FALSE(bytes.empty()) << name;
    std::string error;
    std::optional<ArchiveValue> v = plat::coding::readPropertyList(bytes, {}, &error);
    EXPECT_TRUE(v.has_value()) << name << ": " << error;
    return v.value_or(ArchiveValue());
}

// Takes pairs of values rather than a map with text keys, so that a row can also build a
// dictionary whose key is a number.
ArchiveValue request(std::vector<std::pair<ArchiveValue, ArchiveValue>> entries) {
    return ArchiveValue::dictionary(std::move(entries));
}

class RequestTest : public DaoTest {
protected:
    // Prepares one object for each way a URI can succeed or fail: a saved list, a list marked as
    // not to be saved, a list that existed and was deleted, and an item.
    void SetUp() override {
        DaoTest::SetUp();
        list = ctx()->insert<HolidayList>();
        list->setName("Zelten");
        list->setShouldBeSaved(true);
        discarded = ctx()->insert<HolidayList>();
        discarded->setName("Weg");
        discarded->setShouldBeSaved(false);
        gone = ctx()->insert<HolidayList>();
        gone->setShouldBeSaved(true);
        entry = item("Zelt");
        entry->setShouldBeSaved(true);
        ASSERT_TRUE(helper().saveDefaultContextToPersistentStoreAndWait());
        // The URI is read while the object is still stored, and the deletion is then saved too.
        // The result is a well-formed URI of this very store that no longer names anything.
        goneUri = gone->uriRepresentation();
        ctx()->deleteObject(gone);
        ASSERT_TRUE(helper().saveDefaultContextToPersistentStoreAndWait());
    }
    // The same URI in another store.
    static std::string otherStore(const std::string& uri) {
        std::string prefix = "x-kitlist-store://";
        std::size_t slash = uri.find('/', prefix.size());
        return prefix + "00000000-1111-2222-3333-444444444444" + uri.substr(slash);
    }
    HolidayListPtr list, discarded, gone;
    EntryPtr entry;
    std::string goneUri;
};

}  // namespace

TEST_F(RequestTest, AListRequestNamesASavedListOfThisStoreOrNothing) {
    const std::string uri = list->uriRepresentation();
    const char* key = M::kPacklistURIRepresentationKey;
    struct Row {
        const char* name;
        ArchiveValue payload;
        bool found;
    };
    // The refused rows differ from the good request in one respect each, so a failing row points
    // at the rule that broke. An unknown text key is tolerated, but a key that is not a text
    // spoils the whole request, even with the right key beside it.
    const Row rows[] = {
        {"the list's URI", request({{key, uri}}), true},
        {"with keys it does not read", request({{"extra", Number::fromInteger(1)}, {key, uri}}), true},
        {"not a dictionary", ArchiveValue::array({uri}), false},
        {"a bare text", ArchiveValue(uri), false},
        {"empty dictionary", request({}), false},
        {"URI key missing", request({{M::kPacklistItemURIRepresentationKey, uri}}), false},
        {"a number under the key", request({{key, Number::fromInteger(1)}}), false},
        {"a key that is not a text", request({{Number::fromInteger(1), uri}, {key, uri}}), false},
        {"unparsable text", request({{key, "not a url"}}), false},
        {"empty text", request({{key, ""}}), false},
        {"bad percent escape", request({{key, uri + "%zz"}}), false},
        {"another store's id", request({{key, otherStore(uri)}}), false},
        {"an item's URI", request({{key, entry->uriRepresentation()}}), false},
        {"a deleted list", request({{key, goneUri}}), false},
        {"a discarded list", request({{key, discarded->uriRepresentation()}}), false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        HolidayListPtr found;
        printed([&] { found = M::requestedList(row.payload); });
        // Compares pointers: the request has to lead to the very object the fixture inserted, not
        // to another one with equal contents.
        EXPECT_EQ(found, row.found ? list : nullptr);
    }
}

// The inventory is a HolidayList with a URI of this store, so neither the form of the URI nor the
// kind of object gives it away. It has to be refused for being the inventory.
TEST_F(RequestTest, TheInventoryPseudoListIsNoList) {
    HolidayListPtr inventory = HolidayListDAO::createInventoryList();
    ASSERT_NE(inventory, nullptr);
    EXPECT_EQ(M::requestedList(request({{M::kPacklistURIRepresentationKey, inventory->uriRepresentation()}})), nullptr);
}

TEST_F(RequestTest, APackItemRequestNeedsBothTheListAndTheItem) {
    const std::string listUri = list->uriRepresentation(), itemUri = entry->uriRepresentation();
    const char* lk = M::kPacklistURIRepresentationKey;
    const char* ik = M::kPacklistItemURIRepresentationKey;
    struct Row {
        const char* name;
        ArchiveValue payload;
        bool found;
    };
    // Each half is tested with the other half intact. The rows with a list's URI as the item, and
    // with the two swapped, use URIs that are good in themselves, so they pass only if the kind of
    // object behind each URI is checked as well.
    const Row rows[] = {
        {"list and item", request({{lk, listUri}, {ik, itemUri}}), true},
        {"item missing", request({{lk, listUri}}), false},
        {"item a number", request({{lk, listUri}, {ik, Number::fromInteger(3)}}), false},
        {"item unparsable", request({{lk, listUri}, {ik, "kein Eintrag"}}), false},
        {"a list's URI as the item", request({{lk, listUri}, {ik, listUri}}), false},
        {"item of another store", request({{lk, listUri}, {ik, otherStore(itemUri)}}), false},
        {"list missing", request({{ik, itemUri}}), false},
        {"list discarded", request({{lk, discarded->uriRepresentation()}, {ik, itemUri}}), false},
        {"the two swapped", request({{lk, itemUri}, {ik, listUri}}), false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::optional<M::PackItemRequest> found;
        printed([&] { found = M::requestedPackItem(row.payload); });
        // ASSERT ends the test at the first row that disagrees. The block below then runs just for
        // rows that expect a request, and compares both members with the fixture's own objects.
        ASSERT_EQ(found.has_value(), row.found);
        if (found) {
            EXPECT_EQ(found->list, list);
            EXPECT_EQ(found->item, entry);
        }
    }
}

// Needs no store, hence TEST without the fixture: the flag is read from the payload alone, and the
// list URI "x:y" is a filler that names no list.
TEST(MessageSet, ShowOnlyUnpackedIsTrueOnlyForTheBooleanTrue) {
    const char* lk = M::kPacklistURIRepresentationKey;
    const char* k = M::kGetPacklistShowOnlyUnpackedKey;
    struct Row {
        const char* name;
        ArchiveValue payload;
        bool expected;
    };
    // A property list keeps Booleans, integers, reals and texts apart, and the reader must not
    // convert between them. The integer 1, the real 1.0 and the text "true" therefore count as
    // false, just like a missing key.
    const Row rows[] = {
        {"missing", request({{lk, "x:y"}}), false},
        {"the text \"true\"", request({{lk, "x:y"}, {k, "true"}}), false},
        {"the integer 1", request({{lk, "x:y"}, {k, Number::fromInteger(1)}}), false},
        {"the real 1.0", request({{lk, "x:y"}, {k, Number::fromReal(1.0)}}), false},
        {"Boolean false", request({{lk, "x:y"}, {k, Number::fromBool(false)}}), false},
        {"Boolean true", request({{lk, "x:y"}, {k, Number::fromBool(true)}}), true},
        {"not a dictionary", ArchiveValue::array({Number::fromBool(true)}), false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(M::requestedShowOnlyUnpacked(row.payload), row.expected);
    }
}

TEST(MessageSet, EveryIdentifierCanTravelAsAFileName) {
    // The passer refuses anything but letters and digits; a typo there would silence a message.
    std::set<std::string> distinct;
    // The set holds std::string, so identifiers are compared by their characters and not by their
    // addresses. If two were equal, the set would end up one smaller than kIdentifiers and the
    // size check below would fail.
    for (const char* identifier : M::kIdentifiers) {
        EXPECT_TRUE(plat::services::MessageFiles::isValidIdentifier(identifier)) << identifier;
        distinct.insert(identifier);
    }
    EXPECT_EQ(distinct.size(), M::kIdentifiers.size());
}

TEST(MessageSet, URLTexts) {
    // The accepted texts mark the edges of the rule: one letter is enough for a scheme, and after
    // the first letter digits, plus, dot and minus may follow, as in "x+y.z-1:/". Neither a host
    // nor a path is required.
    for (const char* good :
         {"x-kitlist-store://ABC/HolidayList/p1", "kitlistpro://openpacklist?a%20b", "a:b", "x+y.z-1:/"})
        EXPECT_TRUE(M::parsesAsURL(good)) << good;
    // Each text breaks one rule: nothing at all, an empty scheme, a scheme starting with a digit,
    // no colon, a space before or after the colon, a percent escape cut short or without hex
    // digits, a control character, a letter outside ASCII, and angle brackets.
    for (const char* bad : {"", ":nothing", "1abc:x", "no scheme", "a b:c", "x:with space", "x:%2", "x:%zz", "x:\x01",
                            "x:Grö", "x:<tag>"})
        EXPECT_FALSE(M::parsesAsURL(bad)) << bad;
}

TEST(MessageSet, ColoursAreFourRealsUnderOneKey) {
    using plat::ui::Color;
    // Turns "no colour" into an empty vector, so one EXPECT_EQ covers both outcomes and prints the
    // numbers on failure. A real colour has four components and can't be mistaken for it.
    auto components = [](const ArchiveValue& v) {
        auto c = M::colorComponents(v);
        return c ? std::vector<double>(c->begin(), c->end()) : std::vector<double>{};
    };
    // The whole numbers 0 and 1 must be written as reals too, which the "r:" marks show. The
    // reader is strict about the kind of each component, as the Boolean case below proves.
    EXPECT_EQ(plist_text::describe(M::colorValue(0, 0.5, 1, 1)), "{s:\"$color\": [r:0, r:0.5, r:1, r:1]}");
    EXPECT_EQ(components(M::colorValue(Color::rgba(0.25, 0.5, 0.75, 0.5))),
              (std::vector<double>{0.25, 0.5, 0.75, 0.5}));
    // A dynamic colour travels as its light value, whatever the current style.
    Color dynamic = Color::dynamic(Color::rgba(1, 0, 0), Color::rgba(0, 0, 1));
    EXPECT_EQ(components(M::colorValue(dynamic)), (std::vector<double>{1, 0, 0, 1}));
    // The writer brings each component into 0 to 1 instead of failing: 2.0 becomes 1, -1.0 becomes
    // 0, NaN becomes 0, and 0.5 stays as it is.
    EXPECT_EQ(components(M::colorValue(2.0, -1.0, std::nan(""), 0.5)), (std::vector<double>{1, 0, 0, 0.5}));

    // What is no colour reads as none.
    EXPECT_EQ(components(ArchiveValue::dictionary(
                  {{"$color", ArchiveValue::array({Number::fromReal(1), Number::fromReal(1)})}})),
              std::vector<double>{});
    // Four components, but the first is a Boolean. One component of the wrong kind makes the whole
    // colour unreadable; true is not taken as 1.
    EXPECT_EQ(components(ArchiveValue::dictionary(
                  {{"$color", ArchiveValue::array({Number::fromBool(true), Number::fromReal(1), Number::fromReal(1),
                                                   Number::fromReal(1)})}})),
              std::vector<double>{});
    // The reader refuses 1.5, whereas the writer above would have clamped it to 1. Code that
    // builds colours by hand must stay in range, or the other side sees no colour.
    EXPECT_EQ(components(ArchiveValue::dictionary(
                  {{"$color", ArchiveValue::array({Number::fromReal(1.5), Number::fromReal(1), Number::fromReal(1),
                                                   Number::fromReal(1)})}})),
              std::vector<double>{});
    EXPECT_EQ(components(ArchiveValue("blue")), std::vector<double>{});
}

// ---- messages of another writer --------------------------------------------------------------

TEST(IndependentMessages, RequestsWrittenByPlistlibReadAsTheScriptWroteThem) {
    ArchiveValue boolRequest = readFixture("details_request_bool.plist");
    ArchiveValue textRequest = readFixture("details_request_text_true.plist");
    ArchiveValue packRequest = readFixture("pack_item_request.plist");

    const std::string listUri = "x-kitlist-store://7D1A3B2C-0000-4000-8000-00000000F1X7/HolidayList/p12";
    // The description names the kind of each value, so this also proves that the flag arrived as a
    // Boolean (b:true) and the URI as a text (s:).
    EXPECT_EQ(plist_text::describe(boolRequest),
              "{s:\"KITWormholeGetPacklistShowOnlyUnpackedKey\": b:true, "
              "s:\"KITWormholePacklistURIRepresentationKey\": s:\"" +
                  listUri + "\"}");
    EXPECT_TRUE(M::requestedShowOnlyUnpacked(boolRequest));
    EXPECT_FALSE(M::requestedShowOnlyUnpacked(textRequest));
    const ArchiveValue* textValue = textRequest.find(M::kGetPacklistShowOnlyUnpackedKey);
    // Two checks in one: find gives null for a missing key, and string() gives null for a value of
    // another kind. Both must hold before the text is dereferenced below.
    ASSERT_TRUE(textValue && textValue->string());
    EXPECT_EQ(*textValue->string(), "true");

    const ArchiveValue* item = packRequest.find(M::kPacklistItemURIRepresentationKey);
    ASSERT_TRUE(item && item->string());
    EXPECT_EQ(*item->string(), "x-kitlist-store://7D1A3B2C-0000-4000-8000-00000000F1X7/Entry/p345");
    EXPECT_TRUE(M::parsesAsURL(*item->string()));
}

TEST(IndependentMessages, SummariesFeedAndDatesWrittenByPlistlibKeepEveryKind) {
    ArchiveValue summaries = readFixture("summary_array.plist");
    ASSERT_TRUE(summaries.items());
    ASSERT_EQ(summaries.items()->size(), 2u);
    const ArchiveValue& first = (*summaries.items())[0];
    EXPECT_EQ(*first.find(M::kPacklistTitleKey)->string(), "Sommerurlaub 🏖️ Çeşme");
    const Number* count = first.find(M::kPacklistSelectedItemsCountKey)->number();
    ASSERT_TRUE(count);
    EXPECT_EQ(count->kind, Number::Kind::Integer);
    EXPECT_EQ(count->integer, 12);
    auto tint = M::colorComponents(*first.find(M::kPacklistTintColorKey));
    ASSERT_TRUE(tint);
    // The doubles are compared exactly, so 0.478 has to arrive without any rounding on the way.
    EXPECT_EQ(*tint, (std::array<double, 4>{0.0, 0.478, 1.0, 1.0}));
    const ArchiveValue& second = (*summaries.items())[1];
    // A list without a name is sent without the title key, not with an empty text. Its count is
    // still present, as 0.
    EXPECT_EQ(second.find(M::kPacklistTitleKey), nullptr);
    EXPECT_EQ(second.find(M::kPacklistSelectedItemsCountKey)->number()->integer, 0);

    ArchiveValue feed = readFixture("feed.plist");
    ASSERT_TRUE(feed.items());
    ASSERT_EQ(feed.items()->size(), 2u);
    EXPECT_EQ(plist_text::describe((*feed.items())[0]),
              "{s:\"color\": s:\"Modern/Green/mainInverted\", s:\"headline\": s:\"Nächste Reise:\", "
              "s:\"packedText\": s:\"3 Von 12 Gepackt\", s:\"packlistname\": s:\"Wandern 🥾\", "
              "s:\"startDate\": s:\"2026-12-24T08:00:00Z\"}");
    // Dates inside the feed travel as texts, and a date that doesn't apply is left out. The next
    // message, in contrast, is a bare date value with no dictionary around it.
    EXPECT_EQ(*(*feed.items())[1].find("editDate")->string(), "2026-12-01T17:30:15Z");
    EXPECT_EQ((*feed.items())[1].find("startDate"), nullptr);

    // 2026-12-14 16:20:00.25 UTC.
    ArchiveValue date = readFixture("sort_mode_changed.plist");
    ASSERT_TRUE(date.date());
    auto micros = std::chrono::duration_cast<std::chrono::microseconds>(date.date()->time_since_epoch()).count();
    // 1797265200 whole seconds since 1970 times 1000000, plus 250000 for the quarter second. A
    // reader that dropped fractions would end in 000000.
    EXPECT_EQ(micros, 1797265200250000);
}

TEST(IndependentMessages, OurWriterStaysByteStableForASummaryArray) {
    // scripts/make_bridge_fixtures.py reads this golden file with plistlib and checks it against
    // the same values, so a fault shared by our writer and our reader still shows there.
    auto summary = [](const char* title, const char* uri, const char* detail, ArchiveValue color, const char* icon,
                      std::int64_t count) {
        // A null title, detail or icon leaves its key out altogether. The second summary below
        // uses this for all three and so ends up with just URI, colour and count.
        std::vector<std::pair<ArchiveValue, ArchiveValue>> e;
        if (title) e.emplace_back(M::kPacklistTitleKey, title);
        e.emplace_back(M::kPacklistURIRepresentationKey, uri);
        if (detail) e.emplace_back(M::kPacklistDetailTextKey, detail);
        e.emplace_back(M::kPacklistTintColorKey, std::move(color));
        if (icon) e.emplace_back(M::kPacklistIconNameKey, icon);
        e.emplace_back(M::kPacklistSelectedItemsCountKey, Number::fromInteger(count));
        return ArchiveValue::dictionary(std::move(e));
    };
    ArchiveValue summaries = ArchiveValue::array({
        summary("Zelten ⛺", "x-kitlist-store://GOLDEN/HolidayList/p1", "1 of 2 packed", M::colorValue(0, 0.5, 1, 1),
                "tent", 2),
        summary(nullptr, "x-kitlist-store://GOLDEN/HolidayList/p2", nullptr, M::colorValue(0.25, 0.75, 0, 1), nullptr,
                0),
    });
    Bytes written = plat::coding::writePropertyList(summaries);
    // Must come before the comparison: a missing golden file reads as empty bytes, and an empty
    // result would then count as equal to it.
    ASSERT_FALSE(written.empty());
    const std::string path = std::string(KITLIST_TEST_FIXTURES) + "/bridge/golden_summary_array.plist";
    if (std::getenv("KITLIST_UPDATE_GOLDEN")) {
        // The stream is a temporary that closes at the end of this statement, so the comparison
        // below reads the complete new file. In such a run that comparison holds by construction
        // and proves nothing about the format.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(written.data()), std::streamsize(written.size()));
    }
    EXPECT_EQ(written, fixture("golden_summary_array.plist"));
    std::optional<ArchiveValue> back = plat::coding::readPropertyList(written);
    ASSERT_TRUE(back);
    // Compares descriptions, which include the kinds, so a value that came back as a real instead
    // of an integer would show here.
    EXPECT_EQ(plist_text::describe(*back), plist_text::describe(summaries));
}
