// The shipped-inventory loader: the full import of a fresh store, the update imports of older
// installations with their renumbering, the repair steps by settings version, the Turkish names, and
// its done notification in every outcome.
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <thread>
#include <tuple>

#include "foundation/settings_manager.h"
#include "model/kitlist_pro_data_initializer.h"
#include "platform/runtime/bundle.h"
#include "platform/runtime/notification_center.h"
#include "platform/runtime/operation_queue.h"
#include "platform/store/predicate.h"
#include "platform/text/csv_reader.h"
#include "platform/text/text.h"
#include "support/foundation/log_capture.h"
#include "support/model/dao_fixture.h"

namespace {

// The tests index the parsed rows by these eight columns: 0 is the item number, 1 and 2 its German
// and English names, 3 to 5 the category's names and number, 6 and 7 the Turkish names. A row with
// another number of fields is not imported.
constexpr const char* kHeader =
    "intID;germanName;englishName;categoryGermanName;categoryEnglishName;categoryIntID;turkishName;"
    "categoryTurkishName\n";
// The uuid of the location that items are expected to be moved to. The tests know the location by
// this value rather than by its name.
constexpr const char* kDefaultLocationUuid = "storage-TXT_NO_STORAGELOCATION_PARENTHESES";

// What a run of the loader announced.
struct LoaderRun {
    // The number of posts seen by the time the operation had finished; runLoader checks that it
    // does not grow afterwards.
    int posts = 0;
    bool postedWithLoader = false;
    bool postedOffMainThread = false;
    std::shared_ptr<KitlistProDataInitializer> loader;
};

// Runs the loader as a real operation against a real store. A test stores objects as an older
// installation would have them, points the resources at its own data.csv, runs a loader for a
// settings version and then looks at the objects. The resources folder and the shared settings are
// process-wide, so both are put back after each test.
class LoaderTest : public DaoTest {
protected:
    void SetUp() override {
        DaoTest::SetUp();
        SettingsManager::resetSharedForTesting();
    }
    void TearDown() override {
        plat::rt::bundle::setResourcesOverride({});
        SettingsManager::resetSharedForTesting();
        DaoTest::TearDown();
    }

    // Points the resources at a folder of this test holding `text` as "data.csv" (none: no file).
    void useDataFile(const std::optional<std::string>& text) {
        std::filesystem::path dir = home.path() / "resources";
        std::filesystem::create_directories(dir);
        // Removed first so that a call without text really leaves a folder without the file, even
        // if an earlier call in the same test wrote one.
        std::filesystem::remove(dir / "data.csv");
        if (text) std::ofstream(dir / "data.csv", std::ios::binary) << *text;
        // The override is set even when there is no file. Otherwise the loader would read the
        // shipped data.csv instead of finding none.
        plat::rt::bundle::setResourcesOverride(dir);
    }

    // Runs a loader on an operation queue the way the settings store does: observer first, then the
    // queue. The notification is counted before the main queue gets a turn, so it never depends on it.
    LoaderRun runLoader(enKitlistSettingsVersion version) {
        LoaderRun run;
        run.loader = std::make_shared<KitlistProDataInitializer>(version);
        // The observer runs on the thread that posts, so what it writes is atomic. The values are
        // copied to the plain fields of run only after the operation has finished.
        std::atomic<int> posts{0};
        std::atomic<bool> withLoader{false}, offMain{false};
        auto token = plat::rt::NotificationCenter::defaultCenter().addObserver(
            KitlistDataInitialized, [&](const plat::rt::Notification& n) {
                ++posts;
                // Compares identity: the notification has to carry this very loader as its object,
                // not merely some loader.
                withLoader = n.object == run.loader;
                offMain = !plat::rt::MainQueue::isMainThread();
            });
        plat::rt::OperationQueue queue;
        queue.addOperation(run.loader);
        queue.waitUntilAllOperationsAreFinished();
        // Copied before the main queue runs. A notification posted through the main queue would
        // therefore show up as a difference in the check below, not as a valid first post.
        run.posts = posts;
        run.postedWithLoader = withLoader;
        run.postedOffMainThread = offMain;
        // Lets work that the loader left for the main thread run now, so the test sees its effects
        // when this function returns.
        plat::rt::MainQueue::shared().runUntilIdle();
        // The observer refers to local variables of this function, so the token is given up before
        // they go.
        token.reset();
        EXPECT_EQ(posts, run.posts) << "posted again after the operation had finished";
        return run;
    }

    // This flag marks a full import as done. With it set, a fresh-install run doesn't import
    // again, so tests set it to choose between the two.
    bool dataFilled() { return SettingsManager::shared().localDefaults.boolForKey(kDataFilledKey); }
    void setDataFilled(bool value) { SettingsManager::shared().localDefaults.setBool(value, kDataFilledKey); }

    // Saved objects as they stood before the loader ran (in the default context, written to the file).
    KITCategoryPtr storedCategory(const std::string& germanName, std::optional<std::int64_t> intID,
                                  std::optional<bool> shipped) {
        auto c = ctx()->insert<KITCategory>();
        c->setGermanName(germanName);
        // The suffix makes the stored name differ from any name in the test files, so a test can
        // tell whether the loader kept the category's name or overwrote it.
        c->setEnglishName(germanName + " (en)");
        c->setIntID(intID);
        c->setShipped(shipped);
        return c;
    }
    EntryPtr storedItem(const std::string& germanName, const KITCategoryPtr& category,
                        std::optional<std::int64_t> intID, std::optional<bool> shipped) {
        // The item gets no uuid, no location and no English or Turkish name, so whatever a test
        // finds there later was put there by the loader or by the test itself.
        auto e = ctx()->insert<Entry>();
        e->setGermanName(germanName);
        e->setCategory(category);
        e->setIntID(intID);
        e->setShipped(shipped);
        return e;
    }
    // The loader works in a context of its own, so it meets these objects only once they are
    // saved. A fatal failure here ends this helper but not the test that called it.
    void saveStore() { ASSERT_TRUE(helper().saveDefaultContextToPersistentStoreAndWait()); }

    // Gives the first match or null. German names are unique only within a category, so a test
    // that uses this must not store the same name twice.
    EntryPtr itemNamed(const std::string& germanName) {
        for (const auto& e : all<Entry>())
            if (e->germanName() == germanName) return e;
        return nullptr;
    }
    KITCategoryPtr categoryNamed(const std::string& germanName) {
        for (const auto& c : all<KITCategory>())
            if (c->germanName() == germanName) return c;
        return nullptr;
    }
    // intID of every item (or category) by German name.
    template <class T>
    std::map<std::string, std::optional<std::int64_t>> numbers() {
        // Objects of the same German name share one key and the last one wins. So a comparison
        // with this map does not reveal duplicates of a name; tests for those count the objects.
        std::map<std::string, std::optional<std::int64_t>> out;
        for (const auto& o : all<T>()) out[o->germanName().value_or("<none>")] = o->intID();
        return out;
    }
};

TEST_F(LoaderTest, AFreshInstallationImportsEveryRowOfTheShippedFileAndKeepsItAcrossARestart) {
    std::string text;
    // No override is set here, so this is the shipped file. The test parses it itself and uses the
    // rows as the expected result.
    ASSERT_TRUE(plat::rt::paths::readFile(plat::rt::bundle::resourcesDir() / "data.csv", text));
    auto csv = plat::text::readCsv(text, {.delimiter = ';', .firstLineIsHeader = true});
    ASSERT_TRUE(csv.ok());

    LoaderRun run = runLoader(KITS_FRESH_INSTALL);
    EXPECT_EQ(run.posts, 1);
    EXPECT_TRUE(dataFilled());

    // Everything below is read after reopening the store, so it checks what reached the file, not
    // what the loader's context held in memory.
    restart();
    auto items = all<Entry>();
    auto categories = all<KITCategory>();
    ASSERT_EQ(items.size(), csv.rows.size());
    // The fixed counts guard the shipped file itself: comparing only with the parsed rows would
    // also pass if rows were lost from the file.
    ASSERT_EQ(items.size(), 688u);
    ASSERT_EQ(categories.size(), 28u);

    std::map<std::int64_t, EntryPtr> byNumber;
    std::set<std::string> uuids;
    for (const auto& e : items) {
        ASSERT_TRUE(e->intID());
        // emplace reports false when the number is already there, so this catches two items with
        // one number while the map is being built.
        EXPECT_TRUE(byNumber.emplace(*e->intID(), e).second) << "number " << *e->intID() << " twice";
        EXPECT_EQ(e->shipped(), true);
        EXPECT_EQ(e->shouldBeSaved(), true);
        EXPECT_EQ(e->hidden(), false);
        ASSERT_NE(e->storageLocation(), nullptr);
        EXPECT_EQ(e->storageLocation()->uuid(), kDefaultLocationUuid);
        // The uuid is made of the German names of item and category. Two rows that agree in both
        // would get the same uuid, so this also checks the file for such pairs.
        EXPECT_TRUE(uuids.insert(e->uuid().value_or("")).second) << "uuid " << e->uuid().value_or("") << " twice";
    }
    // Every row, in all three languages, under its own number and category.
    for (const auto& row : csv.rows) {
        std::int64_t number = std::stoll(row[0]);
        // The subscript below would insert a null item for an unknown number, so the row's number
        // must be known to be present first.
        ASSERT_TRUE(byNumber.count(number)) << "row " << number << " not imported";
        const EntryPtr& e = byNumber[number];
        EXPECT_EQ(std::make_tuple(*e->germanName(), *e->englishName(), *e->turkishName()),
                  std::make_tuple(row[1], row[2], row[6]));
        EXPECT_EQ(e->uuid(), "item-" + row[1] + "-" + row[3]);
        const KITCategoryPtr c = e->category();
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(std::make_tuple(*c->germanName(), *c->englishName(), *c->turkishName(), *c->intID()),
                  std::make_tuple(row[3], row[4], row[7], std::stoll(row[5])));
        EXPECT_EQ(c->uuid(), "cat-" + row[3]);
        EXPECT_EQ(c->shipped(), true);
    }
    EXPECT_EQ(byNumber.begin()->first, 1);
    // 688 different numbers with 1 as the lowest and 688 as the highest leave no room for a gap.
    EXPECT_EQ(byNumber.rbegin()->first, 688);

    // The categories are ordered by their names in the content language (English here).
    std::sort(categories.begin(), categories.end(),
              [](const auto& a, const auto& b) { return a->sortOrder() < b->sortOrder(); });
    for (std::size_t i = 0; i < categories.size(); ++i) {
        // The order has to be numbered from 0 without gaps, so after sorting each category's value
        // equals its index, 0 to 27.
        EXPECT_EQ(categories[i]->sortOrder(), static_cast<std::int64_t>(i));
        if (i > 0) {
            std::string a = plat::text::lowercased(*categories[i - 1]->englishName());
            std::string b = plat::text::lowercased(*categories[i]->englishName());
            // Strictly less, after lower-casing: two categories whose English names differ only in
            // case would fail here.
            EXPECT_LT(a, b);
        }
    }
}

TEST_F(LoaderTest, TheFullImportSkipsMalformedRowsAndFindsEarlierRowsByName) {
    // Each row tests one rule and a comment beside it names it. A bad row is skipped by itself and
    // the rows after it are still read, which is why good rows stand at the very end.
    useDataFile(std::string(kHeader) +
                "1;Socken;Socks;Kleidung;Clothing;1;Çorap;Giyim\n"
                "2;Socken;Socks again;Kleidung;Clothing;1;Çorap;Giyim\n"        // same name, same category
                "3;SOCKEN;Socks upper;Kleidung;Clothing;1;;\n"                  // names match ignoring case
                "4;Socken;Socks;Schuhe;Shoes;2;Çorap;Ayakkabı\n"                // same name, other category
                "5;Hemd;Shirt;Kleidung;Clothes (second spelling);1;Gömlek;X\n"  // category from the first row
                ";Leer;Empty;Kleidung;Clothing;1;;\n"                           // no item number
                "x7;Hut;Hat;Kleidung;Clothing;1;;\n"                            // item number not a number
                "0;Null;Zero;Kleidung;Clothing;1;;\n"                           // below the first number
                "-3;Minus;Minus;Kleidung;Clothing;1;;\n"                        // below the first number
                "8;Mütze;Cap;Kleidung;Clothing;eins;;\n"                        // category number not a number
                "9;Schal;Scarf;Kleidung;Clothing;1;Atkı\n"                      // 7 fields
                "10;Jacke;Jacket;Kleidung;Clothing;1;Ceket;Giyim;mehr\n"        // 9 fields
                "99999999999999999999;Riesig;Huge;Kleidung;Clothing;1;;\n"      // does not fit
                " 11 ;\tGürtel ;Belt;Kleidung;Clothing; 1 ;Kemer;Giyim\n"       // blanks around fields
                "+12;Hose;Trousers;Kleidung;Clothing;+1;Pantolon;Giyim\n");     // signed numbers
    LoaderRun run = runLoader(KITS_FRESH_INSTALL);
    EXPECT_EQ(run.posts, 1);

    // Items with equal values would fall together in the set, so the entry count of 4 checked
    // further down is what rules out a doubled row in "Kleidung".
    std::set<std::tuple<std::int64_t, std::string, std::string, std::string>> imported;
    for (const auto& e : all<Entry>())
        imported.emplace(e->intID().value_or(-1), e->germanName().value_or(""), e->englishName().value_or(""),
                         e->category() ? e->category()->germanName().value_or("") : "<none>");
    using Row = std::tuple<std::int64_t, std::string, std::string, std::string>;
    EXPECT_EQ(imported, (std::set<Row>{{1, "Socken", "Socks", "Kleidung"},
                                       {4, "Socken", "Socks", "Schuhe"},
                                       {5, "Hemd", "Shirt", "Kleidung"},
                                       {11, "Gürtel", "Belt", "Kleidung"},
                                       {12, "Hose", "Trousers", "Kleidung"}}));
    ASSERT_EQ(all<KITCategory>().size(), 2u);
    // Row 5 spells the same category differently and gives it another Turkish name. The category
    // found by its German name keeps what row 1 gave it.
    EXPECT_EQ(categoryNamed("Kleidung")->englishName(), "Clothing");
    EXPECT_EQ(categoryNamed("Kleidung")->turkishName(), "Giyim");
    EXPECT_EQ(categoryNamed("Kleidung")->entriesCount(), 4u);
    EXPECT_TRUE(dataFilled());
}

TEST_F(LoaderTest, TheFullImportAgainLeavesShippedObjectsAndAdoptsTheUsersByName) {
    // The settings screen's import after "datafilled" was reset: what is there is matched by name.
    auto clothing = storedCategory("Kleidung", 1, true);
    auto shoes = storedCategory("Schuhe", 7, false);  // the user's, named like a shipped one
    auto socks = storedItem("Socken", clothing, 1, true);
    // Differs from the file's "Socks", so an import that wrote over shipped items would be
    // noticed.
    socks->setEnglishName("My socks");
    auto sandals = storedItem("Sandalen", shoes, 40, std::nullopt);
    saveStore();
    useDataFile(std::string(kHeader) +
                "1;Socken;Socks;Kleidung;Clothing;1;Çorap;Giyim\n"
                "2;Sandalen;Sandals;Schuhe;Shoes;2;Sandalet;Ayakkabı\n"
                "3;Stiefel;Boots;Schuhe;Shoes;2;Bot;Ayakkabı\n");
    runLoader(KITS_FRESH_INSTALL);

    EXPECT_EQ(socks->englishName(), "My socks") << "a shipped item is left as it is";
    // The file's number replaces the user's 7, and for the item 2 replaces 40. The names stay: the
    // English name is still the stored one, not "Shoes".
    EXPECT_EQ(shoes->intID(), 2);
    EXPECT_EQ(shoes->shipped(), true);
    EXPECT_EQ(shoes->englishName(), "Schuhe (en)");
    EXPECT_EQ(sandals->intID(), 2);
    EXPECT_EQ(sandals->shipped(), true);
    EXPECT_EQ((numbers<Entry>()),
              (std::map<std::string, std::optional<std::int64_t>>{{"Socken", 1}, {"Sandalen", 2}, {"Stiefel", 3}}));
    // "Schuhe" was found, not made a second time, so the new item "Stiefel" joins the category
    // that was already there.
    EXPECT_EQ(all<KITCategory>().size(), 2u);
}

TEST_F(LoaderTest, AnUpdateFromVersion2InsertsRowsFrom503AndMovesTheSavedNumbersUp) {
    auto clothing = storedCategory("Kleidung", 1, true);
    auto mine = storedCategory("Meins", 2, false);
    // The stored numbers 503 and 504 mean other items than in the new file, where 503 is "Schal".
    // So numbers alone can't match old items with new rows.
    storedItem("Jacke", clothing, 503, true);  // shipped by the old file as 503 and 504
    storedItem("Mütze", clothing, 504, true);
    auto own = storedItem("Mein Ding", mine, 505, false);  // the user's, numbered after them
    saveStore();
    useDataFile(std::string(kHeader) +
                "10;Socken;Socks;Kleidung;Clothing;1;Çorap;Giyim\n"  // an old row: not imported again
                "503;Schal;Scarf;Kleidung;Clothing;1;Atkı;Giyim\n"   // new: takes 503
                "504;Jacke;Jacket;Kleidung;Clothing;1;Ceket;Giyim\n"
                "505;Mütze;Cap;Kleidung;Clothing;1;Bere;Giyim\n"
                "506;Handschuhe;Gloves;Kleidung;Clothing;1;Eldiven;Giyim\n");
    LoaderRun run = runLoader(KITS_V1_1_0);
    EXPECT_EQ(run.posts, 1);

    // "Schal" takes 503 and pushes the three stored items up to 504, 505 and 506. "Jacke" and
    // "Mütze" now have the numbers of their rows. "Handschuhe" then takes 506 and pushes "Mein
    // Ding" on to 507. "Socken" is absent because its row number is below 503.
    EXPECT_EQ((numbers<Entry>()),
              (std::map<std::string, std::optional<std::int64_t>>{
                  {"Schal", 503}, {"Jacke", 504}, {"Mütze", 505}, {"Handschuhe", 506}, {"Mein Ding", 507}}));
    EXPECT_EQ(own->shipped(), false);
    // The Turkish names follow the numbers of the current file.
    EXPECT_EQ(itemNamed("Jacke")->turkishName(), "Ceket");
    EXPECT_EQ(itemNamed("Mütze")->turkishName(), "Bere");
    EXPECT_FALSE(dataFilled()) << "an update is not the full import";
}

TEST_F(LoaderTest, AnUpdateAdoptsAUserCategoryAndItemOfAShippedNameAfterMakingRoom) {
    auto clothing = storedCategory("Kleidung", 1, true);
    auto sport = storedCategory("Sport", 2, false);  // the user's; the new file ships "Sport" as 2
    auto mine = storedCategory("Meins", 3, false);
    // A category without a number must go through the renumbering without being given one.
    storedCategory("Ohne Nummer", std::nullopt, false);
    storedItem("Jacke", clothing, 503, true);
    auto ball = storedItem("Ball", sport, 504, false);  // the user's; the new file ships it as 504
    auto own = storedItem("Mein Ding", mine, 505, false);
    saveStore();
    useDataFile(std::string(kHeader) +
                "503;Jacke;Jacket;Kleidung;Clothing;1;Ceket;Giyim\n"
                "504;Ball;Ball;Sport;Sports;2;Top;Spor\n"
                "505;Zelt;Tent;Camping;Camping;3;Çadır;Kamp\n");
    runLoader(KITS_V1_1_0);

    // Making room for "Sport" at 2 moves the stored "Sport" to 3 and "Meins" to 4, and then
    // "Sport" is adopted and set to 2. "Camping" at 3 moves "Meins" once more, to 5. Number 4
    // stays free.
    EXPECT_EQ((numbers<KITCategory>()),
              (std::map<std::string, std::optional<std::int64_t>>{
                  {"Kleidung", 1}, {"Sport", 2}, {"Camping", 3}, {"Meins", 5}, {"Ohne Nummer", std::nullopt}}));
    EXPECT_EQ(sport->shipped(), true);
    EXPECT_EQ(sport->englishName(), "Sport (en)") << "an adopted category keeps its names";
    EXPECT_EQ(sport->turkishName(), "Spor") << "the Turkish step names it";
    EXPECT_EQ(mine->shipped(), false);
    EXPECT_EQ(categoryNamed("Camping")->uuid(), "cat-Camping");
    // The same happens to the items: room for 504 moves "Ball" to 505 and "Mein Ding" to 506, and
    // "Ball" is adopted back to 504. "Zelt" at 505 then moves "Mein Ding" to 507.
    EXPECT_EQ((numbers<Entry>()), (std::map<std::string, std::optional<std::int64_t>>{
                                      {"Jacke", 503}, {"Ball", 504}, {"Zelt", 505}, {"Mein Ding", 507}}));
    EXPECT_EQ(ball->shipped(), true);
    EXPECT_EQ(ball->uuid(), "item-Ball-Sport") << "identities are given to objects without one";
    // The category changed its number twice, but items hold on to the category object and not to
    // its number, so the link is unaffected.
    EXPECT_TRUE(own->category()->isSameObject(*mine));
}

// Which steps a stored version runs. Store before: a shipped category and item with old Turkish
// names, an unordered category, the item at a location of the user's and without uuid.
struct VersionCase {
    enKitlistSettingsVersion version;
    bool dataFilledBefore;
    bool imports, ordersCategories, movesToDefaultLocation, assignsUuids, updatesTurkish;
};

// GoogleTest finds this by the type's namespace, so it has to stay beside VersionCase. It makes a
// failure name the version instead of dumping bytes.
void PrintTo(const VersionCase& c, std::ostream* os) {
    *os << "version " << static_cast<int>(c.version) << (c.dataFilledBefore ? ", datafilled YES" : "");
}

class LoaderVersionTest : public LoaderTest, public ::testing::WithParamInterface<VersionCase> {};

TEST_P(LoaderVersionTest, RunsTheStepsOfItsVersion) {
    const VersionCase& c = GetParam();
    setDataFilled(c.dataFilledBefore);
    // Each stored value differs from what its step would write: orders 7 and 3 against 0 and 1,
    // "alt" against the file's Turkish names, "Koffer" against the default location. A step that
    // did not run therefore leaves visible traces.
    auto clothing = storedCategory("Kleidung", 1, true);
    clothing->setEnglishName("Clothing");
    clothing->setSortOrder(7);
    clothing->setTurkishName("alt");
    auto other = storedCategory("Anderes", 2, true);
    other->setEnglishName("Other");
    other->setSortOrder(3);
    auto socks = storedItem("Socken", clothing, 1, true);
    socks->setTurkishName("alt");
    auto suitcase = location("Koffer");
    socks->setStorageLocation(suitcase);
    saveStore();
    // "Socken" is already stored, so only the row numbered 700 can show that an import took place.
    // It uses the stored category and so adds none that would disturb the expected order.
    useDataFile(std::string(kHeader) +
                "1;Socken;Socks;Kleidung;Clothing;1;Çorap;Giyim\n"
                "700;Neu;New;Kleidung;Clothing;1;Yeni;Giyim\n");
    LoaderRun run = runLoader(c.version);
    EXPECT_EQ(run.posts, 1);

    EXPECT_EQ(itemNamed("Neu") != nullptr, c.imports);
    // By English name "Clothing" comes before "Other", so ordering turns 7 and 3 into 0 and 1,
    // which also swaps the two.
    EXPECT_EQ(clothing->sortOrder() == 0 && other->sortOrder() == 1, c.ordersCategories);
    ASSERT_NE(socks->storageLocation(), nullptr);
    EXPECT_EQ(!socks->storageLocation()->isSameObject(*suitcase), c.movesToDefaultLocation);
    if (c.movesToDefaultLocation) {
        EXPECT_EQ(socks->storageLocation()->uuid(), kDefaultLocationUuid);
    }
    EXPECT_EQ(socks->uuid() == "item-Socken-Kleidung", c.assignsUuids);
    EXPECT_EQ(suitcase->uuid() == "storage-Koffer", c.assignsUuids);
    EXPECT_EQ(socks->turkishName() == "Çorap" && clothing->turkishName() == "Giyim", c.updatesTurkish);
    // Only the full import, that of the versions up to KITS_V1_0_0, sets the flag. An update
    // import leaves it as it was, and a flag set before stays set.
    EXPECT_EQ(dataFilled(), c.dataFilledBefore || (c.version <= KITS_V1_0_0 && c.imports));
}

// Read downwards, the steps end one after the other: ordering after KITS_V2_0_6, the default
// location after KITS_V3_0_0, uuids after KITS_V3_2_0 and the Turkish names after KITS_V3_2_5. The
// Turkish step also begins only with KITS_V1_1_0, since the versions before it take the full
// import.
INSTANTIATE_TEST_SUITE_P(Versions, LoaderVersionTest,
                         ::testing::Values(
                             // version, datafilled before: imports, orders categories, default location, uuids, Turkish
                             VersionCase{KITS_FRESH_INSTALL, false, true, true, true, true, false},
                             VersionCase{KITS_FRESH_INSTALL, true, false, true, true, true, false},
                             VersionCase{KITS_V1_0_0, false, true, true, true, true, false},
                             VersionCase{KITS_V1_1_0, false, true, true, true, true, true},
                             VersionCase{KITS_V1_3_5, false, false, true, true, true, true},
                             VersionCase{KITS_V1_7_0, false, true, true, true, true, true},
                             VersionCase{KITS_V2_0_6, false, false, true, true, true, true},
                             VersionCase{KITS_V2_0_9, false, false, false, true, true, true},
                             VersionCase{KITS_V3_0_0, false, false, false, true, true, true},
                             VersionCase{KITS_V3_2_0, false, false, false, false, true, true},
                             VersionCase{KITS_V3_2_5, false, false, false, false, false, true},
                             VersionCase{KITS_V3_3_0, false, false, false, false, false, false},
                             VersionCase{KITS_V3_6_1, false, false, false, false, false, false}),
                         [](const ::testing::TestParamInfo<VersionCase>& info) {
                             // Test names must be unique and may hold only letters, digits and
                             // underscores. The fresh install appears twice in the table, so the
                             // suffix is needed to keep its two names apart.
                             return "v" + std::to_string(static_cast<int>(info.param.version)) +
                                    (info.param.dataFilledBefore ? "_filled" : "");
                         });

TEST_F(LoaderTest, TheTurkishUpdateNamesOnlyShippedObjectsByTheirNumbers) {
    auto clothing = storedCategory("Kleidung", 1, true);
    // The user's category and item have the number 2, and the file has a row with that number and
    // the same names. So only the shipped flag can keep them from being named.
    auto userCategory = storedCategory("Eigene", 2, false);
    auto socks = storedItem("Socken", clothing, 1, true);
    auto userItem = storedItem("Meine Socken", userCategory, 2, false);
    auto hat = storedItem("Hut", clothing, 3, true);
    hat->setTurkishName("Şapka");
    auto zero = storedItem("Null", clothing, 0, true);
    saveStore();
    useDataFile(std::string(kHeader) +
                "1;Socken;Socks;Kleidung;Clothing;1;Çorap;Giyim\n"
                "2;Meine Socken;My socks;Eigene;Own;2;Benim;Kendi\n"  // not shipped: left alone
                "3;Hut;Hat;Kleidung;Clothing;1;;Başka\n"              // no Turkish item name; category done
                "x;Null;Zero;Kleidung;Clothing;1;Sıfır;Giyim\n"       // no number: the item numbered 0
                "4;Fehlt;Missing;Kleidung;Clothing;1;Yok;Giyim\n");   // no such item
    // For this version the Turkish step is the only one that runs, so nothing else can have caused
    // the changes checked below.
    runLoader(KITS_V3_2_5);

    // The third row also belongs to category 1 but calls it "Başka". The category was named by the
    // first row, so the later name is not used.
    EXPECT_EQ(clothing->turkishName(), "Giyim") << "the first row of a category names it";
    EXPECT_EQ(userCategory->turkishName(), std::nullopt);
    EXPECT_EQ(socks->turkishName(), "Çorap");
    EXPECT_EQ(userItem->turkishName(), std::nullopt);
    // An empty field in the file means that there is no name to give, and the name already stored
    // is kept.
    EXPECT_EQ(hat->turkishName(), "Şapka");
    EXPECT_EQ(zero->turkishName(), "Sıfır");
    EXPECT_EQ(all<Entry>().size(), 4u) << "the Turkish step creates nothing";

    // Any mode but 2 changes nothing.
    KitlistProDataInitializer loader;
    // This loader is never put on a queue, so the test gives it the context that it works in and
    // calls the step directly.
    loader.context = helper().newChildContextOfRootSavingContext();
    // Puts an outdated name back after the run above, so that mode 2 has something to change
    // again. It is saved so that the loader's context can see it.
    socks->setTurkishName("alt");
    saveStore();
    for (int mode : {0, 1, 3}) {
        loader.updateTurkishNames("data.csv", mode);
        EXPECT_FALSE(loader.context->hasChanges()) << "mode " << mode;
    }
    loader.updateTurkishNames("data.csv", 2);
    EXPECT_TRUE(loader.context->hasChanges());
}

TEST_F(LoaderTest, TheDoneNotificationComesOnceFromTheLoadersThreadWhateverHappens) {
    struct Case {
        const char* what;
        // Run after the store is open and empty, so it can replace the data file or, in the last
        // case, close the store again.
        std::function<void()> arrange;
        bool usableContext;
        const char* printed;  // start of what the run logs as going wrong
    };
    const std::string brokenQuote = std::string(kHeader) + "1;\"Socken;Socks;Kleidung;Clothing;1;Çorap;Giyim\n";
    const std::vector<Case> cases = {
        {"a readable data.csv", [&] { useDataFile(std::string(kHeader) + "1;Socken;Socks;Kleidung;C;1;Ç;G\n"); }, true,
         ""},
        {"no data.csv", [&] { useDataFile(std::nullopt); }, true, ""},
        {"a data.csv the reader rejects", [&] { useDataFile(brokenQuote); }, true, "error: line 2"},
        {"a data.csv that is not UTF-8", [&] { useDataFile(std::string(kHeader) + "1;Socken\xff;S;K;C;1;T;T\n"); },
         true, ""},
        {"the store is not open", [&] { helper().resetForTesting(); }, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Opened for each case because a case may leave the store unusable, and clearing it needs
        // an open one.
        openStore();
        clearStore();
        // A successful case sets the flag, and with it set the next fresh-install run would import
        // nothing and prove nothing.
        setDataFilled(false);
        c.arrange();
        testing_support::startLogText();
        LoaderRun run = runLoader(KITS_FRESH_INSTALL);
        // What went wrong, not the loader's notes on its steps.
        std::string out = testing_support::loggedText(spdlog::level::warn);
        // An empty expectation is the start of any text, so for those cases only the notification,
        // the context and the stored items are checked, not the log.
        EXPECT_TRUE(out.starts_with(c.printed)) << out;
        EXPECT_EQ(run.posts, 1);
        EXPECT_TRUE(run.postedWithLoader);
        EXPECT_TRUE(run.postedOffMainThread);
        // Without an open store the loader gets no context. It still has to post its notification,
        // since whoever waits for it would otherwise wait for ever.
        EXPECT_EQ(run.loader->context != nullptr, c.usableContext);
        bool imported = std::string(c.what) == "a readable data.csv";
        EXPECT_EQ(dataFilled(), imported) << "only a full import that was saved counts as filled";
        if (c.usableContext) {
            // A failed import must leave no items at all, not just some of the rows. This is asked
            // only where the store is open to be queried.
            EXPECT_EQ(all<Entry>().empty(), !imported);
        }
        // Ends the case's own data folder, so that the case with no data file arrangement of its
        // own does not read the files of the one before.
        plat::rt::bundle::setResourcesOverride({});
    }
}

// A full disk for this thread's process while `action` runs: every write to a regular file fails.
void withFullDisk(const std::function<void()>& action) {
    // A file size limit of 0 makes writes to regular files fail. The limit belongs to the whole
    // process, so it also reaches the loader's thread, though it is set on this one.
    struct rlimit before {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    // Writing beyond the limit raises SIGXFSZ, which ends the process by default. With the signal
    // ignored first, the write returns an error instead and the store can report a failed save.
    auto oldHandler = signal(SIGXFSZ, SIG_IGN);
    struct rlimit full = before;
    // Only the soft limit is lowered. A process without privileges can't raise its hard limit
    // again, so lowering that one would make the change permanent.
    full.rlim_cur = 0;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &full), 0);
    action();
    // The limit is lifted before the handler comes back. The other way round, a write in between
    // could still raise the signal with its default action.
    setrlimit(RLIMIT_FSIZE, &before);
    signal(SIGXFSZ, oldHandler);
}

TEST_F(LoaderTest, DataFilledIsRecordedOnlyAfterTheImportReachedTheStoreFile) {
    useDataFile(std::string(kHeader) +
                "1;Socken;Socks;Kleidung;Clothing;1;Çorap;Giyim\n"
                "2;Hemd;Shirt;Kleidung;Clothing;1;Gömlek;Giyim\n");
    LoaderRun failed;
    withFullDisk([&] { failed = runLoader(KITS_FRESH_INSTALL); });
    // A failed save is no reason to stay silent: the one notification is still due, and the flag
    // tells whether the import counts.
    EXPECT_EQ(failed.posts, 1) << "announced although the save failed";
    EXPECT_FALSE(dataFilled());

    // The next run (the settings screen's import) finds "datafilled" still NO and imports; now the
    // file takes it.
    LoaderRun again = runLoader(KITS_FRESH_INSTALL);
    EXPECT_EQ(again.posts, 1);
    EXPECT_TRUE(dataFilled());
    helper().resetForTesting();  // no save of the default context: what is in the file is the loader's
    openStore();
    // Exactly the two rows, each with its number, read from the reopened file. So the flag and the
    // stored items agree after the second run.
    EXPECT_EQ((numbers<Entry>()), (std::map<std::string, std::optional<std::int64_t>>{{"Socken", 1}, {"Hemd", 2}}));
}

}  // namespace
