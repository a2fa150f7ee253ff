// Identities for folder sync: every object gets a uuid of its own before anything leaves the
// device, and the store records changes from the moment it opens, with iCloud on or off.
#include <chrono>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "model/sync_identity.h"
#include "platform/text/environment.h"
#include "support/model/model_fixture.h"

namespace {

using plat::text::Environment;

// Accepts upper-case hex in groups of 8-4-4-4-12 and nothing around it, so a derived identifier
// such as "cat-Zelt" never passes for a new UUID.
bool isNewUUID(const std::string& s) {
    static const std::regex form("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}");
    return std::regex_match(s, form);
}

// Goes through a duration of doubles and cuts to the store date's own tick.
plat::store::Date at(double secondsSince1970) {
    return plat::store::Date(
        std::chrono::duration_cast<plat::store::Date::duration>(std::chrono::duration<double>(secondsSince1970)));
}

class SyncIdentityTest : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        // Set before the store opens, so these tests see what it does with iCloud off from the
        // first moment.
        plat::rt::UserDefaults::standard().setBool(false, "iCloudOn");
        openStore();
        // Derived list identifiers contain local times, so the expected texts hold only in a fixed
        // time zone.
        ASSERT_TRUE(Environment::setCurrentTimeZone("Europe/Berlin"));
    }
    void TearDown() override {
        // The time zone is set for the whole process; without the reset, later tests would run in
        // Berlin time.
        Environment::reset();
        ModelTest::TearDown();
    }
    // Inserts without saving. Without a uuid argument the category is left for the fill to name.
    KITCategoryPtr category(const std::string& de, std::optional<std::string> uuid = std::nullopt) {
        auto k = ctx()->insert<KITCategory>();
        k->setGermanName(de);
        k->setUuid(uuid);
        return k;
    }
    // The category matters for the identity: an item without a uuid takes its name and its
    // category's, as in "item-Hose-Kleidung".
    EntryPtr item(const std::string& de, const KITCategoryPtr& c, std::optional<std::string> uuid = std::nullopt) {
        auto e = ctx()->insert<Entry>();
        e->setGermanName(de);
        e->setCategory(c);
        e->setUuid(uuid);
        return e;
    }
    void fill() {
        std::string error;
        // A failed assertion here ends only this helper; the test goes on with its own checks.
        ASSERT_TRUE(fillMissingSyncIdentities(ctx(), &error)) << error;
    }
};

TEST_F(SyncIdentityTest, AListWithoutUuidTakesItsStableIdentifierOnce) {
    struct Case {
        const char* name;
        std::optional<std::string> uuid;
        std::string expected;  // empty: a new UUID
    };
    const std::vector<Case> cases = {
        {"absent", std::nullopt, "list-2024-05-01-090507-2024-05-01-100000"},
        {"empty", std::string(), "list-2024-05-01-090507-2024-05-01-100000"},
        {"set", std::string("KEEP-ME"), "KEEP-ME"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto list = ctx()->insert<HolidayList>();
        // 1714547107 is 07:05:07 UTC on 1 May 2024, 09:05:07 in Berlin's summer time, hence
        // "090507"; the edit date below is 08:00:00 UTC, hence "100000".
        list->setCreationDate(at(1714547107));
        list->setLastEditDate(at(1714550400));
        list->setUuid(c.uuid);
        list->fillMissingUuid();
        EXPECT_EQ(list->uuid(), c.expected);
        // Filled once: a second call (the reminder manager's, or the next export's) keeps it.
        list->fillMissingUuid();
        EXPECT_EQ(list->uuid(), c.expected);
        // The next case uses the same dates, so this list is taken away before it starts.
        ctx()->deleteObject(list);
    }
}

TEST_F(SyncIdentityTest, TheFillGivesEveryObjectAnIdentityOfItsOwnAndSaves) {
    auto clothes = category("Kleidung");
    auto taken = category("Technik", std::string("cat-Zelt"));
    auto tent = category("Zelt");  // its derived identifier is another category's uuid
    auto trousers = item("Hose", clothes);
    // Three items share one uuid, so that more than one of them has to be given a new one.
    auto first = item("Jacke", clothes, std::string("SHARED"));
    auto second = item("Schal", clothes, std::string("SHARED"));
    auto third = item("Mütze", clothes, std::string("SHARED"));
    auto list = ctx()->insert<HolidayList>();
    // Only the creation date is set, so the identifier expected below has one date part instead of
    // two.
    list->setCreationDate(at(1714547107));
    auto row = ctx()->insert<EntryAmount>();
    row->setEntry(trousers);
    row->setPackList(list);
    ASSERT_TRUE(helper().saveDefaultContextToPersistentStoreAndWait());
    // Which item may keep "SHARED" is decided by the lowest key, so the expectations below rest on
    // this order.
    ASSERT_LT(first->objectID().key, second->objectID().key);
    ASSERT_LT(second->objectID().key, third->objectID().key);

    fill();
    EXPECT_EQ(clothes->uuid(), "cat-Kleidung");
    EXPECT_EQ(taken->uuid(), "cat-Zelt");
    ASSERT_TRUE(tent->uuid());
    EXPECT_TRUE(isNewUUID(*tent->uuid())) << *tent->uuid();
    EXPECT_EQ(trousers->uuid(), "item-Hose-Kleidung");
    EXPECT_EQ(first->uuid(), "SHARED") << "the lowest key keeps the shared uuid";
    ASSERT_TRUE(second->uuid() && third->uuid());
    EXPECT_TRUE(isNewUUID(*second->uuid()));
    EXPECT_TRUE(isNewUUID(*third->uuid()));
    // Each duplicate needs a UUID of its own; one new UUID for both would only move the clash.
    EXPECT_NE(second->uuid(), third->uuid());
    EXPECT_EQ(list->uuid(), "list-2024-05-01-090507");
    // The row's identifier is "amount-" followed by the item's and the list's identifiers, so it
    // depends on both.
    EXPECT_EQ(row->uuid(), "amount-item-Hose-Kleidung-list-2024-05-01-090507");
    EXPECT_FALSE(ctx()->hasChanges()) << "saved";

    // Saved, and a second fill finds nothing to do.
    restart();
    // Checks the items as read after the restart, not the objects the fill changed in memory.
    for (const auto& e : all<Entry>()) EXPECT_TRUE(e->uuid() && !e->uuid()->empty());
    fill();
    EXPECT_FALSE(ctx()->hasChanges());
}

TEST_F(SyncIdentityTest, WithICloudOffSavesAreStampedAndTheExportCarriesFilledIdentities) {
    ASSERT_FALSE(plat::rt::UserDefaults::standard().boolForKey("iCloudOn"));
    auto journal = helper().syncJournal();
    ASSERT_TRUE(journal);
    auto clothes = category("Kleidung", std::string("cat-Kleidung"));
    ASSERT_TRUE(helper().saveDefaultContextToPersistentStoreAndWait());
    auto reg = journal->registerOf(KITCategory::kEntityName, "cat-Kleidung");
    ASSERT_TRUE(reg);
    // The object's existence and its attribute carry the same clock, the journal's last stamp,
    // because one save wrote both.
    EXPECT_EQ(reg->existence.clock, journal->lastStamp());
    EXPECT_EQ(reg->attributes["germanName"].clock, journal->lastStamp());

    // Renamed before it is deleted, so the register has to show the newer name as its last value,
    // not the first one.
    clothes->setGermanName("Bekleidung");
    ASSERT_TRUE(helper().saveDefaultContextToPersistentStoreAndWait());
    ctx()->deleteObject(clothes);
    ASSERT_TRUE(helper().saveDefaultContextToPersistentStoreAndWait());
    // The register outlives the object: it is still found after the deletion, marked as deleted.
    reg = journal->registerOf(KITCategory::kEntityName, "cat-Kleidung");
    ASSERT_TRUE(reg);
    EXPECT_TRUE(reg->deleted);
    EXPECT_EQ(reg->lastValues["germanName"], plat::store::Value("Bekleidung"));

    // Neither object has a uuid here, so the identifiers in the exported file must have been
    // filled in on the way.
    item("Hose", category("Zelt"));
    ASSERT_TRUE(helper().saveDefaultContextToPersistentStoreAndWait());
    auto replica = helper().makeSyncReplica(home.path() / "Sync");
    ASSERT_TRUE(replica);
    auto result = replica->exportChanges();
    ASSERT_TRUE(result.ok) << result.error;
    ASSERT_TRUE(result.file);
    std::ifstream in(*result.file);
    std::string line;
    std::set<std::string> uuids;
    while (std::getline(in, line)) {
        auto j = nlohmann::json::parse(line);
        // Lines without a uuid are passed over, and an object that appears on several lines counts
        // once.
        if (j.contains("uuid")) uuids.insert(j["uuid"].get<std::string>());
    }
    // The deleted category is expected as well: other devices learn of a deletion only if it is
    // exported.
    EXPECT_EQ(uuids, (std::set<std::string>{"cat-Kleidung", "cat-Zelt", "item-Hose-Zelt"}));
}

}  // namespace
