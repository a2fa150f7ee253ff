// Creating storage locations and finding or creating the default one.
#include <limits>

#include "foundation/language_manager.h"
#include "foundation/localization.h"
#include "model/kit_storage_location_dao.h"
#include "support/foundation/log_capture.h"
#include "support/model/model_fixture.h"

namespace {

// Built from the localization key and not from the translated name, so the uuid does not depend on
// the language.
constexpr const char* kDefaultUuid = "storage-TXT_NO_STORAGELOCATION_PARENTHESES";

// Tests here may override the content language, so TearDown removes the override before the base
// class cleans up.
class StorageLocationsTest : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        openStore();
    }
    void TearDown() override {
        KITLanguageManager::setSharedForTesting(std::nullopt);
        ModelTest::TearDown();
    }
    // Goes round the DAO: only the two numbers are set, while name, uuid and flags stay untouched.
    // This allows missing, low or extreme numbers that the DAO would not hand out itself.
    KITStorageLocationPtr raw(std::optional<std::int64_t> intID, std::optional<std::int64_t> sortOrder) {
        auto l = ctx()->insert<KITStorageLocation>();
        l->setIntID(intID);
        l->setSortOrder(sortOrder);
        return l;
    }
};

}  // namespace

TEST_F(StorageLocationsTest, TheFirstDefaultLocationOfAnEmptyStore) {
    EXPECT_EQ(KITStorageLocationDAO::fetchDefaultStorageLocation(), nullptr);
    auto location = KITStorageLocationDAO::createDefaultStorageLocation();
    ASSERT_NE(location, nullptr);
    EXPECT_EQ(location->uuid(), kDefaultUuid);
    // With no locations the highest value counts as 0, so the first number is 0 + 1 = 1.
    EXPECT_EQ(location->intID(), 1);
    EXPECT_EQ(location->sortOrder(), 1);
    EXPECT_EQ(location->defaultStorageLocation(), true);
    EXPECT_EQ(location->shouldBeSaved(), true);
    EXPECT_EQ(location->duplicated(), std::nullopt);
    EXPECT_EQ(location->name(), localizedString("TXT_NO_STORAGELOCATION_PARENTHESES"));
    // The check above would also pass if both sides were the bare key; this one rules that out.
    EXPECT_NE(location->name(), "TXT_NO_STORAGELOCATION_PARENTHESES") << "the GUI table lacks the key";
    EXPECT_TRUE(location->isInserted()) << "created pending, never saved";
    EXPECT_TRUE(ctx()->hasChanges());
    auto found = KITStorageLocationDAO::fetchDefaultStorageLocation();
    ASSERT_NE(found, nullptr);
    // The look-up has to find the pending object itself, before any save, and not merely one with
    // equal values.
    EXPECT_TRUE(found->isSameObject(*location));
}

TEST_F(StorageLocationsTest, TheDefaultUuidIsTheSameInEveryContentLanguage) {
    for (KITLanguage language : {KITLanguage::german, KITLanguage::turkish, KITLanguage::english}) {
        KITLanguageManager::setSharedForTesting(language);
        auto location = KITStorageLocationDAO::createDefaultStorageLocation();
        ASSERT_NE(location, nullptr);
        EXPECT_EQ(location->uuid(), kDefaultUuid);
        // Frees the uuid for the next round. If the location stayed, the next one would find the
        // text taken and get a new UUID.
        ctx()->deleteObject(location);
    }
}

TEST_F(StorageLocationsTest, ADeletedDefaultLocationComesBackWithTheSameUuid) {
    auto first = KITStorageLocationDAO::createDefaultStorageLocation();
    // Saving first makes the delete below a pending delete of a stored object, not just the
    // undoing of an insert.
    ASSERT_TRUE(helper().saveDefaultContextToPersistentStoreAndWait());
    ctx()->deleteObject(first);
    EXPECT_EQ(KITStorageLocationDAO::fetchDefaultStorageLocation(), nullptr) << "a pending delete is seen";
    auto second = KITStorageLocationDAO::createDefaultStorageLocation();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->uuid(), kDefaultUuid);
    // Writes the delete and the new insert in one save, although both objects carry the same uuid.
    // After the restart exactly one location may be left.
    ASSERT_TRUE(helper().saveDefaultContextToPersistentStoreAndWait());
    restart();
    auto found = KITStorageLocationDAO::fetchDefaultStorageLocation();
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->uuid(), kDefaultUuid);
    EXPECT_EQ(all<KITStorageLocation>().size(), 1u);
}

// Nothing keeps a second default location from being made; it must not share the first one's uuid.
TEST_F(StorageLocationsTest, ASecondDefaultLocationInOneStoreGetsItsOwnUuid) {
    auto first = KITStorageLocationDAO::createDefaultStorageLocation();
    // The flag hides the first location from the default look-up, but its uuid still counts as
    // taken.
    first->setShouldBeSaved(false);  // the look-up no longer finds it
    auto second = KITStorageLocationDAO::createDefaultStorageLocation();
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second->uuid(), kDefaultUuid);
    // 36 characters are the length of a UUID in text form: 32 hex digits and four hyphens.
    EXPECT_EQ(second->uuid()->size(), 36u);
    EXPECT_EQ(second->defaultStorageLocation(), true);
}

// What counts is the shouldBeSaved flag, not whether the object has reached the store: the
// location found at the end is itself still pending. The other two each miss one condition, the
// default flag or shouldBeSaved.
TEST_F(StorageLocationsTest, TheDefaultLookUpTakesOnlySavedDefaultLocations) {
    auto plain = KITStorageLocationDAO::createStorageLocation("Keller");
    auto unsaved = raw(1, 1);
    unsaved->setDefaultStorageLocation(true);
    unsaved->setShouldBeSaved(false);
    EXPECT_EQ(KITStorageLocationDAO::fetchDefaultStorageLocation(), nullptr);
    auto real = KITStorageLocationDAO::createDefaultStorageLocation();
    auto found = KITStorageLocationDAO::fetchDefaultStorageLocation();
    ASSERT_NE(found, nullptr);
    EXPECT_TRUE(found->isSameObject(*real));
}

TEST_F(StorageLocationsTest, NewLocationsTakeTheNextNumbersOverEveryLocationTheContextSees) {
    auto saved = raw(5, 2);
    ASSERT_TRUE(helper().saveDefaultContextToPersistentStoreAndWait());
    // The two maxima lie in different objects: 5 for intID in the saved one, 9 for sortOrder here.
    // Each key is searched separately, so the next location gets 6 and 10.
    auto transient = raw(3, 9);
    // Objects not meant to be saved still count for the numbers, unlike in the default look-up.
    transient->setShouldBeSaved(false);
    raw(std::nullopt, std::nullopt);  // numbers missing: no effect
    EXPECT_EQ(KITStorageLocationDAO::highestValue("intID"), 5);
    EXPECT_EQ(KITStorageLocationDAO::highestValue("sortOrder"), 9);
    auto location = KITStorageLocationDAO::createStorageLocation("Dachboden");
    ASSERT_NE(location, nullptr);
    EXPECT_EQ(location->intID(), 6);
    EXPECT_EQ(location->sortOrder(), 10);
    EXPECT_EQ(location->name(), "Dachboden");
    EXPECT_EQ(location->shouldBeSaved(), true);
    // The flag is left unset for ordinary locations, not set to false; code reading it has to
    // expect nullopt.
    EXPECT_EQ(location->defaultStorageLocation(), std::nullopt);
    EXPECT_EQ(location->uuid()->size(), 36u) << "a new UUID, not storage-Dachboden: " << *location->uuid();
    // The location just made is still unsaved but already counts, so the numbers go on to 7 and
    // 11.
    auto next = KITStorageLocationDAO::createStorageLocation("Garage");
    EXPECT_EQ(next->intID(), 7);
    EXPECT_EQ(next->sortOrder(), 11);
    EXPECT_NE(next->uuid(), location->uuid());
}

TEST_F(StorageLocationsTest, NamesAreTakenAsGivenAndAnEmptyNameIsRefused) {
    auto blank = KITStorageLocationDAO::createStorageLocation(" ");
    ASSERT_NE(blank, nullptr);
    EXPECT_EQ(blank->name(), " ");
    testing_support::startLogText();
    EXPECT_EQ(KITStorageLocationDAO::createStorageLocation(""), nullptr);
    // The captured text is dropped: the test asks for the null result and not for any wording.
    testing_support::loggedText();
    // Only the blank one exists, so the refused call has left no half-made object in the context.
    EXPECT_EQ(all<KITStorageLocation>().size(), 1u);
}

TEST_F(StorageLocationsTest, NumbersAtTheTopOfTheRangeDoNotWrapAround) {
    // Adding 1 to the largest int64 would be signed overflow, which is undefined in C++. The
    // number stays at the maximum instead, so at the top of the range two locations can share it.
    raw(std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::max());
    auto location = KITStorageLocationDAO::createStorageLocation("Keller");
    ASSERT_NE(location, nullptr);
    EXPECT_EQ(location->intID(), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(location->sortOrder(), std::numeric_limits<std::int64_t>::max());
}

TEST_F(StorageLocationsTest, FailingFetchesAreReportedAndGiveTheDefaults) {
    testing_support::startLogText();
    // An unknown key gives 0, the same value as an empty store; only the log tells the two apart.
    EXPECT_EQ(KITStorageLocationDAO::highestValue("noSuchKey"), 0);
    std::string out = testing_support::loggedText();
    // rfind with position 0 can match only at the very start, so this tests for a prefix.
    EXPECT_EQ(out.rfind("error fetching the results: ", 0), 0u) << out;

    helper().cleanUp();  // the context can no longer fetch or create
    testing_support::startLogText();
    EXPECT_EQ(KITStorageLocationDAO::fetchDefaultStorageLocation(), nullptr);
    out = testing_support::loggedText();
    EXPECT_EQ(out.rfind("error fetching the result: ", 0), 0u) << out;
    testing_support::startLogText();
    EXPECT_EQ(KITStorageLocationDAO::createDefaultStorageLocation(), nullptr);
    testing_support::loggedText();
}

TEST_F(StorageLocationsTest, AnotherContextIsUsedWhenGiven) {
    auto child = helper().newChildContextOfRootSavingContext();
    plat::store::ContextPtr created;
    // The call waits for the block to finish, so created can be captured by reference and read
    // right after it.
    child->performAndWait([&] {
        auto location = KITStorageLocationDAO::createDefaultStorageLocation(child);
        // A failed ASSERT leaves only the lambda. In that case created stays null and the
        // comparison with child below fails too.
        ASSERT_NE(location, nullptr);
        EXPECT_EQ(location->uuid(), kDefaultUuid);
        created = location->context();
        EXPECT_NE(KITStorageLocationDAO::fetchDefaultStorageLocation(child), nullptr);
    });
    EXPECT_EQ(created, child);
    // Without an argument the DAO uses the default context, which does not see what the child has
    // not saved.
    EXPECT_EQ(KITStorageLocationDAO::fetchDefaultStorageLocation(), nullptr) << "a sibling's unsaved work";
}
