// The search index on a real file in a temporary folder: what typed text finds (and that it is never
// query syntax), replacing and deleting items, the worker that runs the calls, reopening, and a
// damaged file made anew.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <sqlite3.h>

#include "platform/services/search/searchable_index.h"
#include "support/platform/runtime/temp_home.h"
#include "support/platform/store/full_disk.h"

namespace {

using namespace plat::services;
namespace fs = std::filesystem;

SearchableItem item(const std::string& id, const std::string& title, const std::string& description = "",
                    const std::string& domain = "app.test.lists") {
    return {id, domain, {kContentTypeContent, title, description}};
}

// Keeps the order of the hits, for tests of the ranking; idSet drops it where only the found items
// matter.
std::vector<std::string> ids(const std::vector<SearchHit>& hits) {
    std::vector<std::string> out;
    for (const auto& h : hits) out.push_back(h.identifier);
    return out;
}

std::set<std::string> idSet(const std::vector<SearchHit>& hits) {
    auto v = ids(hits);
    return {v.begin(), v.end()};
}

class SearchableIndexTest : public ::testing::Test {
protected:
    fs::path file() const { return home.path() / "library" / SearchableIndex::kFileName; }

    // Indexes and waits; the completion's error.
    static std::optional<SearchIndexError> indexNow(SearchableIndex& index, std::vector<SearchableItem> items) {
        // Starts as an error, so a completion that never runs reads as a failure and not as
        // success.
        std::optional<SearchIndexError> error{SearchIndexError{-1, "no completion"}};
        index.indexItems(std::move(items), [&](const std::optional<SearchIndexError>& e) { error = e; });
        // The completion writes to the local error from the worker, so the wait must end before
        // the function returns it.
        index.waitUntilIdle();
        return error;
    }

    TempHome home;
};

TEST_F(SearchableIndexTest, TypedTextFindsWordStartsIgnoringCaseAndDiacriticsAndIsNeverQuerySyntax) {
    SearchableIndex index(file());
    ASSERT_FALSE(indexNow(index, {
                                     item("ski", "Skiurlaub", "10.02.2027 - 17.02.2027 (in 420 days)"),
                                     item("sun", "Sün und Strand", "Created on 01.03.2026"),
                                     item("city", "Städtetrip Berlin", "Last edited on 02.03.2026"),
                                     item("rock", "Rock AND Roll \"live\"", ""),
                                     item("lake", "Near the lake", "Berlin"),
                                 }));

    // 2500 times "ski " makes 10000 characters; the cut to 200 leaves fifty whole words, all
    // satisfied by one item.
    const std::string tenThousand = [] {
        std::string s;
        while (s.size() < 10000) s += "ski ";
        return s;
    }();
    // The cut leaves "ski " and 196 x's, and since every word is required the second one rules out
    // the item.
    const std::string longNonsense = "ski " + std::string(10000, 'x');
    // Typed text is split at white space, and each piece must begin at a word of the title or
    // description. Punctuation inside a piece only separates: "NEAR(" finds the lake through the
    // word near, while "NEAR(ski" looks for near followed by ski and finds nothing. The case with
    // a zero byte gives its length, 8, since the literal would otherwise end at that byte; it
    // reads as ski and rock, which no item has together.
    struct Case {
        std::string typed;
        std::set<std::string> found;
    } cases[] = {
        {"ski", {"ski"}},
        {"SKI", {"ski"}},
        {"sun", {"sun"}},  // ü read as u
        {"SÜN", {"sun"}},
        {"stadte", {"city"}},       // ä read as a
        {"urlaub", {}},             // only the start of a word
        {"2027", {"ski"}},          // the description counts too
        {"städte berl", {"city"}},  // every word required ...
        {"ski berlin", {}},         // ... in the same item
        {"  sün\tstr ", {"sun"}},
        {"berlin", {"city", "lake"}},
        {"\"", {}},
        {"\"live", {"rock"}},
        {"\"ski\"", {"ski"}},
        {"*", {}},
        {"ski*", {"ski"}},
        {"AND", {"rock"}},  // a word, not an operator
        {"rock AND", {"rock"}},
        {"NEAR(", {"lake"}},
        {"NEAR(ski", {}},
        {"-", {}},
        {"-ski", {"ski"}},
        {":", {}},
        {"title:ski", {}},  // no column filter: the phrase "title ski" is in no item
        {"ski :", {"ski"}},
        {"(", {}},
        {"^ski", {"ski"}},
        {"", {}},
        {"   ", {}},
        {tenThousand, {"ski"}},  // cut to 200 characters, all "ski"
        {longNonsense, {}},
        {std::string("ski\0rock", 8), {}},
        {"\xff\xfe", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(idSet(index.search(c.typed, 20)), c.found) << "typed: " << c.typed;
}

TEST_F(SearchableIndexTest, HitsComeBestFirstWithTheirTextsAndAtMostTheLimit) {
    SearchableIndex index(file());
    ASSERT_FALSE(indexNow(index, {
                                     item("desc", "Weekend", "Trip to Berlin"),
                                     item("title", "Berlin", "Created on 01.03.2026\nLast edited on 02.03.2026"),
                                 }));
    // Both items hold the word and "desc" was indexed first, so the expected order is not the
    // order of indexing.
    auto hits = index.search("berlin", 20);
    ASSERT_EQ(ids(hits), (std::vector<std::string>{"title", "desc"})) << "a word of the title ranks first";
    EXPECT_EQ(hits[0].title, "Berlin");
    EXPECT_EQ(hits[0].description, "Created on 01.03.2026\nLast edited on 02.03.2026");
    EXPECT_EQ(index.search("berlin", 1).size(), 1u);
    EXPECT_TRUE(index.search("berlin", 0).empty());

    std::vector<SearchableItem> many;
    for (int i = 0; i < 30; ++i) many.push_back(item("t" + std::to_string(i), "Trip " + std::to_string(i)));
    ASSERT_FALSE(indexNow(index, many));
    // Thirty new trips and the description "Trip to Berlin" make 31 matches, so the limit decides.
    EXPECT_EQ(index.search("trip", 20).size(), 20u);
}

TEST_F(SearchableIndexTest, MatchExpressionQuotesEveryWordAndCutsAtTwoHundredCharacters) {
    // Holds 199 letters, one short of the cut. With ü as the 200th character the text kept is 201
    // bytes long, which shows that characters are counted and not bytes; with a space there, the b
    // falls behind the cut and the space adds no word.
    const std::string twoHundredAs(199, 'a');
    // Each word becomes a quoted phrase with its inner quotes doubled and a star behind it for a
    // word start, so a"b gives "a""b"*. Inside quotes the search syntax has no operators, and
    // phrases side by side must all match.
    struct Case {
        std::string typed, expression;
    } cases[] = {
        {"ski", "\"ski\"*"},
        {"a\"b", "\"a\"\"b\"*"},
        {"  two   words ", "\"two\"* \"words\"*"},
        {"x\ty\u3000z\u00a0w", "\"x\"* \"y\"* \"z\"* \"w\"*"},
        {std::string("a\0b", 3), "\"a\"* \"b\"*"},
        {"", ""},
        {" \n\t ", ""},
        {"\xff", "\"\xEF\xBF\xBD\"*"},  // a broken byte becomes the replacement character
        // The 200th character is the ü (two bytes); the b after it is cut.
        {twoHundredAs + "\u00fcb", "\"" + twoHundredAs + "\u00fc\"*"},
        {twoHundredAs + " b", "\"" + twoHundredAs + "\"*"},
    };
    for (const auto& c : cases) EXPECT_EQ(SearchableIndex::matchExpression(c.typed), c.expression) << c.typed;
}

TEST_F(SearchableIndexTest, IndexingAnIdentifierAgainReplacesItAndDeletingTakesOnlyTheNamedDomains) {
    SearchableIndex index(file());
    // y shares the word alpha with x but lies in another domain, so the searches below show that
    // neither the replacement nor the deletions reach it.
    ASSERT_FALSE(indexNow(index, {item("x", "Alpha"), item("y", "Alpha two", "", "app.test.other")}));
    ASSERT_FALSE(indexNow(index, {item("x", "Beta")}));
    EXPECT_EQ(ids(index.search("alpha", 20)), (std::vector<std::string>{"y"}));
    EXPECT_EQ(ids(index.search("beta", 20)), (std::vector<std::string>{"x"}));
    // The same identifier twice in one call: the later one stays.
    ASSERT_FALSE(indexNow(index, {item("z", "Gamma"), item("z", "Delta")}));
    EXPECT_TRUE(index.search("gamma", 20).empty());
    EXPECT_EQ(ids(index.search("delta", 20)), (std::vector<std::string>{"z"}));

    // Preset as in indexNow, so EXPECT_FALSE also proves that the completion ran.
    std::optional<SearchIndexError> error{SearchIndexError{-1, "no completion"}};
    index.deleteItems({"app.test.lists", "app.test.nothing"}, [&](const auto& e) { error = e; });
    index.waitUntilIdle();
    EXPECT_FALSE(error);
    EXPECT_TRUE(index.search("beta", 20).empty());
    EXPECT_TRUE(index.search("delta", 20).empty());
    EXPECT_FALSE(index.contains("x"));
    EXPECT_TRUE(index.contains("y"));
    EXPECT_EQ(ids(index.search("alpha", 20)), (std::vector<std::string>{"y"}));

    // A rebuild: the domain emptied, then indexed again, one item unchanged, one changed, one gone.
    ASSERT_FALSE(indexNow(index, {item("p", "Packing"), item("q", "Quarry"), item("r", "Rafting")}));
    index.deleteItems({"app.test.lists"});
    index.waitUntilIdle();
    EXPECT_TRUE(index.search("packing", 20).empty()) << "deleted items are gone at once";
    // Only q's new text may answer afterwards: a leftover of its deleted text would show under
    // quarry, and r is not indexed again.
    ASSERT_FALSE(indexNow(index, {item("p", "Packing"), item("q", "Quest")}));
    EXPECT_EQ(ids(index.search("packing", 20)), (std::vector<std::string>{"p"}));
    EXPECT_EQ(ids(index.search("quest", 20)), (std::vector<std::string>{"q"}));
    EXPECT_TRUE(index.search("quarry", 20).empty());
    EXPECT_TRUE(index.search("rafting", 20).empty());
    EXPECT_FALSE(index.contains("r"));
    EXPECT_EQ(ids(index.search("alpha", 20)), (std::vector<std::string>{"y"})) << "the other domain kept its item";
}

TEST_F(SearchableIndexTest, CallsRunInOrderOnOneWorkerThatIsNotTheCallersAndSearchesSeeEarlierCalls) {
    SearchableIndex index(file());
    std::mutex m;
    std::vector<std::string> order;
    std::set<std::thread::id> threads;
    auto record = [&](const char* what) {
        // what is captured by copy because the parameter is gone once record returns; the
        // references reach the test's locals, which outlive the queued calls as the test waits for
        // them.
        return [&, what](const std::optional<SearchIndexError>& e) {
            EXPECT_FALSE(e) << what;
            EXPECT_TRUE(index.isWorkerThread());
            std::lock_guard lock(m);
            order.push_back(what);
            threads.insert(std::this_thread::get_id());
        };
    };
    index.deleteItems({"app.test.lists"}, record("delete"));
    index.indexItems({item("a", "Packing")}, record("index"));
    // Asked from another thread without waiting: the search queues behind the indexing.
    std::vector<SearchHit> seen;
    // search blocks its caller until the queue reaches it, so after the join the hits are there,
    // although nobody waited for the indexing.
    std::thread asker([&] { seen = index.search("pack", 20); });
    asker.join();
    EXPECT_EQ(ids(seen), (std::vector<std::string>{"a"}));
    index.indexItems({}, record("empty"));
    index.waitUntilIdle();
    EXPECT_EQ(order, (std::vector<std::string>{"delete", "index", "empty"}));
    ASSERT_EQ(threads.size(), 1u);
    EXPECT_NE(*threads.begin(), std::this_thread::get_id());
    EXPECT_FALSE(index.isWorkerThread());
}

TEST_F(SearchableIndexTest, ItemsSurviveReopeningAndAnIndexReleasedByItsOwnCompletionCloses) {
    {
        SearchableIndex index(file());
        index.indexItems({item("a", "Skiurlaub")});
        // Closing runs what was queued first.
    }
    auto reopened = std::make_shared<SearchableIndex>(file());
    EXPECT_EQ(ids(reopened->search("ski", 20)), (std::vector<std::string>{"a"}));

    // The last reference goes with a completion, on the worker itself: the worker is held up until the
    // caller has let go, so only the queued call still holds the index.
    auto held = std::move(reopened);
    std::promise<void> release, indexed;
    std::shared_future<void> released = release.get_future().share();
    // Blocks the worker until release is set. Without it the second completion could finish and
    // drop its copy before held.reset(), and the last owner would then be this thread and not the
    // worker.
    held->indexItems({}, [released](const auto&) { released.wait(); });
    held->indexItems({item("b", "Beach")}, [keep = held, &indexed](const auto&) { indexed.set_value(); });
    held.reset();
    release.set_value();
    // set_value runs inside the completion, so the item is stored before the third index looks for
    // it.
    indexed.get_future().wait();
    SearchableIndex third(file());
    EXPECT_EQ(ids(third.search("beach", 20)), (std::vector<std::string>{"b"}));
    EXPECT_EQ(ids(third.search("ski", 20)), (std::vector<std::string>{"a"}));
}

TEST_F(SearchableIndexTest, ADamagedFileIsSetAsideAndANewOneServes) {
    auto writeGarbage = [](const fs::path& f) { std::ofstream(f, std::ios::binary) << std::string(4096, '\x5a'); };
    // A sound SQLite file with a table of another shape: it opens as a database, so it is the
    // layout that must get it rejected.
    auto writeForeignDatabase = [](const fs::path& f) {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(f.c_str(), &db), SQLITE_OK);
        ASSERT_EQ(
            sqlite3_exec(db, "CREATE TABLE items(x INTEGER); INSERT INTO items VALUES(7);", nullptr, nullptr, nullptr),
            SQLITE_OK);
        sqlite3_close(db);
    };
    auto writeTruncatedIndex = [this](const fs::path& f) {
        {
            // Leaving this scope runs the queued indexing and closes the file, so the bytes read
            // below are the finished index.
            SearchableIndex index(f);
            std::vector<SearchableItem> items;
            for (int i = 0; i < 300; ++i)
                items.push_back(item("i" + std::to_string(i), "Trip number " + std::to_string(i)));
            index.indexItems(items);
        }
        std::string bytes;
        {
            std::ifstream in(f, std::ios::binary);
            bytes.assign(std::istreambuf_iterator<char>(in), {});
        }
        ASSERT_GT(bytes.size(), 8192u);
        // Keep the header, scribble over the pages behind it.
        for (std::size_t i = 4096; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 31);
        std::ofstream(f, std::ios::binary | std::ios::trunc) << bytes;
    };
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> damage;
    } cases[] = {
        {"garbage", writeGarbage}, {"another layout", writeForeignDatabase}, {"scribbled pages", writeTruncatedIndex}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears the file set aside by the case before, which would otherwise satisfy the check
        // for the .damaged file below.
        fs::remove_all(file().parent_path());
        fs::create_directories(file().parent_path());
        c.damage(file());
        {
            SearchableIndex index(file());
            EXPECT_TRUE(index.search("trip", 20).empty());
            EXPECT_FALSE(indexNow(index, {item("a", "Skiurlaub")}));
            EXPECT_EQ(ids(index.search("ski", 20)), (std::vector<std::string>{"a"}));
        }
        fs::path aside = file();
        aside += ".damaged";
        EXPECT_TRUE(fs::exists(aside)) << "the damaged file is kept aside";
        // The first index is closed by now, so this hit must come from the new file on disk.
        SearchableIndex again(file());
        EXPECT_EQ(ids(again.search("ski", 20)), (std::vector<std::string>{"a"})) << "the new file is sound";
    }
}

TEST_F(SearchableIndexTest, AFileThatCannotBeMadeReportsAnErrorToEveryCallAndFindsNothing) {
    // The library folder's place is taken by a plain file.
    fs::create_directories(home.path());
    std::ofstream(home.path() / "library") << "not a folder";
    SearchableIndex index(file());
    auto error = indexNow(index, {item("a", "Skiurlaub")});
    ASSERT_TRUE(error);
    EXPECT_NE(error->code, 0);
    EXPECT_NE(error->description().find("SearchIndexError"), std::string::npos);
    // Starts empty, so an error afterwards shows that the completion ran and was given one.
    std::optional<SearchIndexError> deleteError;
    index.deleteItems({"app.test.lists"}, [&](const auto& e) { deleteError = e; });
    index.waitUntilIdle();
    EXPECT_TRUE(deleteError);
    EXPECT_TRUE(index.search("ski", 20).empty());
    EXPECT_FALSE(index.contains("a"));
    EXPECT_FALSE(fs::exists(home.path() / "library.damaged")) << "nothing is set aside for a file that never opened";
}

TEST_F(SearchableIndexTest, AFullDiskAtTheFirstCallFailsTheCallsUntilThereIsRoomAndThenTheIndexServes) {
    // Declared before the index, so it is destroyed after it, and set full before the index is
    // constructed, so that even making the file meets the full disk.
    testing_support::FullDisk disk;
    disk.setFull(true);
    SearchableIndex index(file());
    auto error = indexNow(index, {item("a", "Skiurlaub")});
    ASSERT_TRUE(error);
    // SQLite keeps the primary result code in the low byte of an extended one, so the mask accepts
    // SQLITE_FULL in either form.
    EXPECT_EQ(error->code & 0xff, SQLITE_FULL) << error->description();
    EXPECT_TRUE(index.search("ski", 20).empty());
    // Confirms that writes were really refused, so the error above is not from some other cause.
    EXPECT_GT(disk.refusedWrites(), 0);
    disk.setFull(false);
    EXPECT_FALSE(indexNow(index, {item("a", "Skiurlaub")})) << "the same index opens once there is room";
    EXPECT_EQ(ids(index.search("ski", 20)), (std::vector<std::string>{"a"}));
    EXPECT_FALSE(fs::exists(file().string() + ".damaged")) << "a full disk is no damage";
}

}  // namespace
