// Finding amount rows: all of them, or one by the object URI a peer echoes back.
#include <string>

#include "model/entry_amount_dao.h"
#include "support/foundation/log_capture.h"
#include "support/model/model_fixture.h"

namespace {

// Covers the two ways to reach amount rows: fetching them all and finding one by its object URI.
// The row() helper inserts a row, sets its amount and ties it to a list, and the tests then
// recognise rows by that amount. Failures are checked by the text they log as well as by the empty
// result, so log capture starts directly before the call under test.
class EntryAmountDAOTest : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        openStore();
    }
    EntryAmountPtr row(const HolidayListPtr& list, std::int64_t amount) {
        auto r = ctx()->insert<EntryAmount>();
        r->setAmount(amount);
        list->addEntryAmountsObject(r);
        return r;
    }
};

TEST_F(EntryAmountDAOTest, AllRowsOfEveryListWhateverTheListsFlag) {
    auto saved = ctx()->insert<HolidayList>();
    saved->setShouldBeSaved(true);
    auto transient = ctx()->insert<HolidayList>();
    row(saved, 1);
    row(saved, 2);
    row(transient, 3);
    ctx()->insert<EntryAmount>()->setAmount(4);  // a row of no list

    std::vector<std::int64_t> amounts;
    for (const auto& r : EntryAmountDAO::fetchAllEntryAmounts()) amounts.push_back(r->amount().value_or(0));
    // Vectors compare element by element, so the order counts too: the rows must come back as 1,
    // 2, 3, 4, in the order they were inserted.
    EXPECT_EQ(amounts, (std::vector<std::int64_t>{1, 2, 3, 4}));

    // After the reset the fetch cannot succeed; it must give an empty vector and log exactly this
    // one line, not throw.
    helper().resetForTesting();
    testing_support::startLogText();
    EXPECT_TRUE(EntryAmountDAO::fetchAllEntryAmounts().empty());
    EXPECT_EQ(testing_support::loggedText(), "SOMETHING WENT WRONG!\n");
}

TEST_F(EntryAmountDAOTest, ObjectURIFindsAnExistingRowOnly) {
    auto list = ctx()->insert<HolidayList>();
    auto kept = row(list, 2);
    auto dropped = row(list, 5);
    ASSERT_TRUE(helper().saveDefaultContextToPersistentStoreAndWait());
    // The URIs are read after the save and before the delete and restart, while the objects are
    // still usable.
    const std::string keptURI = kept->uriRepresentation();
    const std::string droppedURI = dropped->uriRepresentation();
    const std::string listURI = list->uriRepresentation();
    ctx()->deleteObject(dropped);
    restart();

    struct Case {
        std::string uri;
        std::optional<std::int64_t> amount;  // none: nothing found
        bool printsError;
    };
    const Case cases[] = {
        {keptURI, 2, false},
        {droppedURI, std::nullopt, true},
        {listURI, std::nullopt, false},  // another entity
        {"x-kitlist-store://elsewhere/EntryAmount/p1", std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.uri);
        testing_support::startLogText();
        auto found = EntryAmountDAO::findEntryAmountByObjectURI(c.uri);
        std::string out = testing_support::loggedText();
        if (c.amount) {
            ASSERT_NE(found, nullptr);
            EXPECT_EQ(found->amount(), c.amount);
            // ctx() is called anew here, so the row must belong to the context that exists after
            // the restart.
            EXPECT_EQ(found->context(), ctx());
        } else {
            EXPECT_EQ(found, nullptr);
        }
        // Searching backwards from position 0 makes rfind a test for a prefix. A deleted row
        // prints an error, while a URI of another entity or another store misses silently.
        EXPECT_EQ(out.rfind("error: ", 0) == 0, c.printsError) << out;
    }
}

}  // namespace
