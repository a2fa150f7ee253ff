// The list document: a whole small list against a golden file, the grouping and sorting rules, the
// skipped groups, escaping, and that rendering leaves the list as it was.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/date_utils.h"
#include "model/entry_amount.h"
#include "model/kit_storage_location.h"
#include "model/shared_utils.h"
#include "pack/entry_row_configurators.h"
#include "platform/text/environment.h"
#include "sharing/list_document.h"
#include "support/pack/pack_screen_fixture.h"

namespace {

using pack_test::PackScreenTest;

std::string readFixture(const std::string& name) {
    std::ifstream in(std::string(KITLIST_TEST_FIXTURES) + "/sharing/" + name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    // One row a line for the reader; a line feed of the document itself is written "{LF}".
    std::string text;
    for (char c : s.str())
        if (c != '\n') text += c;
    for (auto at = text.find("{LF}"); at != std::string::npos; at = text.find("{LF}", at + 1))
        text.replace(at, 4, "\n");
    return text;
}

std::string replaced(std::string text, const std::string& what, const std::string& with) {
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
    return text;
}

Dates::Date at(std::int64_t seconds) { return Dates::Date(std::chrono::seconds(seconds)); }

constexpr const char* kOpen = "<html><head></head><body>";
constexpr const char* kTable = "<table style=\"border: 4px solid #000000; border-collapse:collapse; \">";
constexpr const char* kClose = "</table></body></html>";

std::string header10(const std::string& name, const char* span) {
    return std::string("<tr><td colspan=\"") + span +
           "\" style=\"padding: 10px; border: 2px solid #000000; text-align: center;\"><b>" + name + "</b></td></tr>";
}
std::string row40(const std::string& check, const std::string& name) {
    return "<tr><td style=\"width: 40px; text-align:center; padding: 6px; border: 1px dashed #000000;\">" + check +
           "</td><td style=\"padding: 6px; border: 1px dashed #000000;\">" + name + "</td></tr>";
}

class ListDocumentTest : public PackScreenTest {
protected:
    ListDocumentTest() {
        plat::text::Environment::setCurrentLocale("en_GB");
        plat::text::Environment::setNow(1'780'000'000);
        SettingsManager::resetSharedForTesting();
    }
    ~ListDocumentTest() override {
        SettingsManager::resetSharedForTesting();
        plat::text::Environment::reset();
    }

    KITStorageLocationPtr place(const std::optional<std::string>& name, std::int64_t sortOrder) {
        auto l = ctx()->insert<KITStorageLocation>();
        l->setName(name);
        l->setSortOrder(sortOrder);
        return l;
    }
    EntryPtr thing(const std::string& name, const KITCategoryPtr& c, double grams = 0,
                   const KITStorageLocationPtr& at = nullptr) {
        auto e = item(name, c);
        if (grams > 0) e->setWeight(grams);
        e->setStorageLocation(at);
        return e;
    }
    // Plans the item; `packed` puts it among the packed items; an amount row only when `amount` is set.
    static std::shared_ptr<EntryAmount> plan(const HolidayListPtr& l, const EntryPtr& e, bool packed,
                                             std::optional<std::int64_t> amount = std::nullopt,
                                             std::optional<std::int64_t> amountPacked = std::nullopt) {
        l->addSelectedEntriesObject(e);
        if (packed) l->addPackedEntriesObject(e);
        if (!amount) return nullptr;
        auto row = ctx()->insert<EntryAmount>();
        row->setEntry(e);
        row->setAmount(*amount);
        row->setAmountPacked(amountPacked);
        l->addEntryAmountsObject(row);
        return row;
    }
    static std::string stamp(Dates::Date d) { return KITDateUtils::string(KITDateUtils::mediumDateTimeFormatter(), d); }
};

// A small list with every kind of row: packed and unpacked amounts, a repaired-looking packed amount, no
// amount row, notes, weights and a weightless group, a category name and a list name to escape, free text
// with a line feed and a quote, an item without category; the dates placed where the formatters put them.
TEST_F(ListDocumentTest, ASmallListRendersAsTheGoldenDocument) {
    auto trip = list("Trip <Alps> & \"more\"");
    trip->setStartDate(at(1'780'000'000));
    trip->setEndDate(at(1'780'000'000 + 3 * 86'400));
    trip->setCreationDate(at(1'779'000'000));
    trip->setLastEditDate(at(1'779'500'000));
    trip->setFreeText("a&b\nc \"q\"");
    auto clothes = cat("Clothes", 0);
    auto tools = cat("Tools & <Gear>", 1);
    auto papers = cat("Papers", 2);
    plan(trip, thing("Socks", clothes, 50), true, 3, 3);
    plan(trip, thing("Shirt", clothes, 200), false, 2, 0);
    auto hat = thing("Hat <b>", clothes);
    hat->setNotes("wool & cotton\nwarm");
    plan(trip, hat, false);
    plan(trip, thing("Knife", tools), true);
    auto rope = plan(trip, thing("Rope", tools, 100), true, 3, 0);
    plan(trip, thing("Passport", papers), true, 1, 0);
    plan(trip, thing("Loose", nullptr, 1000), true);
    save();
    SettingsManager::shared().setCategorySortingMode(0);

    std::string expected = readFixture("list_document.html");
    expected = replaced(expected, "{RANGE}", trip->dateRangeText(true));
    expected = replaced(expected, "{CREATED}", stamp(*trip->creationDate()));
    expected = replaced(expected, "{EDITED}", stamp(*trip->lastEditDate()));
    EXPECT_EQ(KITUtils::htmlForPackList(trip, false), expected);
    // Printing reads only: the inconsistent packed amount stays as stored and nothing waits to be saved.
    EXPECT_EQ(rope->amountPacked(), 0);
    EXPECT_FALSE(ctx()->hasChanges());
}

// Lists reduced to one feature each, written out in full from the templates.
TEST_F(ListDocumentTest, ListsWithoutDatesWeightsOrItems) {
    auto empty = list("Empty");
    auto dated = list("Dated");
    dated->setCreationDate(at(1'779'000'000));
    auto plain = list("Plain");
    auto c = cat("Bags", 0);
    plan(plain, thing("Bag", c), false, 3, 0);
    plan(plain, thing("Tent", c), true, 3, 3);
    auto unnamed = list("x");
    unnamed->setName(std::nullopt);
    save();

    struct Case {
        const char* name;
        HolidayListPtr list;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"no items, no dates", empty,
         std::string(kOpen) + "<h3 style=\"text-align: center\">Empty</h3><p></p>" + kTable + kClose},
        {"only a creation date", dated,
         std::string(kOpen) + "<h3 style=\"text-align: center\">Dated</h3><p>Created on " + stamp(at(1'779'000'000)) +
             "<br /></p>" + kTable + kClose},
        {"no weights", plain,
         std::string(kOpen) + "<h3 style=\"text-align: center\">Plain</h3><p></p>" + kTable + header10("Bags", "2") +
             row40(" ", "3\xC3\x97&nbsp;Bag") + row40("<b>&#x2713;</b>", "3\xC3\x97&nbsp;Tent") + kClose},
        {"no name", unnamed, std::string(kOpen) + "<h3 style=\"text-align: center\"></h3><p></p>" + kTable + kClose},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(KITUtils::htmlForPackList(c.list, false), c.expected);
    }
}

// The group order follows the sorting mode; equal names and equal sort orders come in one fixed order.
TEST_F(ListDocumentTest, GroupsAndItemsInTheirOrder) {
    auto trip = list("Trip");
    auto tools = cat("Tools", 0);
    auto shoes = cat("shoes", 1);
    auto second = cat("Aprons", 1);  // same sort order as "shoes"
    plan(trip, thing("hammer", tools), false);
    plan(trip, thing("Boots", shoes), false);
    plan(trip, thing("apron", second), false);
    auto a = thing("Same", tools);
    auto b = thing("Same", tools);
    b->setNotes("second");
    a->setNotes("first");
    plan(trip, b, false);
    plan(trip, a, false);
    plan(trip, thing("Axe", tools), false);
    save();

    auto order = [&](bool byLocation = false) {
        std::string html = KITUtils::htmlForPackList(trip, byLocation), out;
        for (auto at = html.find("<b>"); at != std::string::npos; at = html.find("<b>", at + 1))
            out += html.substr(at + 3, html.find("</b>", at) - at - 3) + "|";
        return out;
    };
    const bool aFirst = a->uriRepresentation() < b->uriRepresentation();
    // Mode 0: sort order, ties by the object (fixed, whichever the set yields first).
    SettingsManager::shared().setCategorySortingMode(0);
    const std::string byOrder = order();
    EXPECT_TRUE(byOrder.starts_with("Tools|")) << byOrder;
    EXPECT_EQ(byOrder, order());
    // Mode 1: case is ignored, so "shoes" comes before "Tools".
    SettingsManager::shared().setCategorySortingMode(1);
    EXPECT_EQ(order(), "Aprons|shoes|Tools|");

    // Items by name ignoring case; the two of one name always in the same order.
    std::string html = KITUtils::htmlForPackList(trip, false);
    auto axe = html.find("Axe"), hammer = html.find("hammer"), first = html.find("first"), later = html.find("second");
    EXPECT_LT(axe, hammer);
    EXPECT_EQ(first < later, aFirst);
    EXPECT_GT(std::min(first, later), hammer);
}

// By storage location: a location without a name is left out but weighs in the total; an empty name
// shows an empty heading; items without a category are listed here when they have a location.
TEST_F(ListDocumentTest, StorageLocationsSkipTheNamelessButCountTheirWeight) {
    auto trip = list("Trip");
    auto home = place("Home", 0);
    auto nameless = place(std::nullopt, 1);
    auto blank = place("", 2);
    plan(trip, thing("Loose", nullptr, 0, home), false);
    plan(trip, thing("Anvil", nullptr, 2000, nameless), false);
    plan(trip, thing("Cup", nullptr, 0, blank), false);
    save();

    const std::string html = KITUtils::htmlForPackList(trip, true);
    EXPECT_NE(html.find("<p>Weight: 2 kg</p>"), std::string::npos) << html;
    EXPECT_EQ(html.find("Anvil"), std::string::npos);
    EXPECT_NE(html.find(header10("Home", "3")), std::string::npos) << html;
    EXPECT_NE(html.find(header10("", "3")), std::string::npos) << html;
    EXPECT_LT(html.find("Loose"), html.find("Cup"));
    // By category none of them shows: they have none.
    EXPECT_EQ(KITUtils::htmlForPackList(trip, false).find("Loose"), std::string::npos);
}

}  // namespace
