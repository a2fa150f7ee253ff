// The inventory's edits across groups: the selection's delete with the groups it empties and its one
// save (also one the disk refuses), and a category or storage location moved in the user's order.
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "model/category_dao.h"
#include "model/inventory_edits.h"
#include "model/kit_storage_location_dao.h"
#include "model/sync_presenter.h"
#include "support/foundation/recording_extension_services.h"
#include "support/model/dao_fixture.h"
#include "support/model/recording_sync_presenter.h"
#include "support/platform/store/full_disk.h"

namespace {

using testing_support::InstalledRecordingServices;

// Covers edits that touch several groups or lists at once and have to end in one save. A presenter
// that records what the person is told is installed for the time of each test, and the recording
// services note the calls that go out to the widget and the watch.
class InventoryEditsTest : public DaoTest {
protected:
    void SetUp() override {
        DaoTest::SetUp();
        // Installed after the base fixture is up and taken away before it goes down, so no later
        // test reports to this test's presenter.
        KITSyncPresenter::install(presenter);
    }
    void TearDown() override {
        KITSyncPresenter::install(nullptr);
        DaoTest::TearDown();
    }
    HolidayListPtr list(const std::string& name) {
        auto l = ctx()->insert<HolidayList>();
        l->setName(name);
        l->setShouldBeSaved(true);
        return l;
    }
    template <class T>
    static std::vector<std::string> names(const std::vector<std::shared_ptr<T>>& objects) {
        std::vector<std::string> out;
        for (const auto& o : objects) {
            // Categories and storage locations name themselves through different methods, and the
            // branch that doesn't fit T is not compiled for it. The text is "name=sortOrder", such
            // as "C=0"; a sortOrder that is not set shows as -1.
            if constexpr (std::is_same_v<T, KITCategory>)
                out.push_back(o->englishName().value_or("?") + "=" + std::to_string(o->sortOrder().value_or(-1)));
            else
                out.push_back(o->name().value_or("?") + "=" + std::to_string(o->sortOrder().value_or(-1)));
        }
        return out;
    }

    // Made before the store opens, so the store writes through it.
    testing_support::FullDisk disk;
    std::shared_ptr<RecordingSyncPresenter> presenter = std::make_shared<RecordingSyncPresenter>();
    // A member, so it is already recording while the test arranges its objects. That is why the
    // tests clear the log right before the call they examine.
    InstalledRecordingServices services;
};

TEST_F(InventoryEditsTest, TheSelectionsDeleteTakesTheGroupsItEmptiesAndSavesOnce) {
    auto clothes = category("Clothes");
    auto tools = category("Tools");
    auto food = category("Food");  // empty before: goes too, as after any delete
    auto drawer = location("Drawer");
    auto shed = location("Shed");
    auto sock = item("Sock", clothes);
    auto shirt = item("Shirt", clothes);
    auto axe = item("Axe", tools);
    // After sock and axe are deleted, Drawer and Tools have nothing left, while Shed and Clothes
    // still hold the shirt. So each kind of group has one that must go and one that must stay.
    sock->setStorageLocation(drawer);
    axe->setStorageLocation(shed);
    shirt->setStorageLocation(shed);
    auto trip = list("Trip");
    trip->addSelectedEntriesObject(sock);
    trip->addSelectedEntriesObject(axe);
    ASSERT_TRUE(helper().saveDefaultContextToPersistentStoreAndWait());
    services.log->clear();

    EXPECT_TRUE(deleteItemsWithEmptiedGroups({sock, axe}, {trip}));
    // The test makes no save of its own after the call, so a clean context shows that the items,
    // the emptied groups and the list's selection were all saved by it.
    EXPECT_FALSE(ctx()->hasChanges());
    EXPECT_TRUE(sock->isDeleted());
    EXPECT_TRUE(axe->isDeleted());
    EXPECT_FALSE(shirt->isDeleted());
    EXPECT_TRUE(trip->selectedEntries().empty());
    EXPECT_TRUE(tools->isDeleted());
    EXPECT_TRUE(food->isDeleted());
    EXPECT_FALSE(clothes->isDeleted());
    EXPECT_TRUE(drawer->isDeleted());
    EXPECT_FALSE(shed->isDeleted());
    // The list that was asked about is told of its change.
    EXPECT_FALSE(services.calls().empty());
}

TEST_F(InventoryEditsTest, ADeleteTheDiskRefusesIsLoggedAndKeptForTheNextSave) {
    auto tools = category("Tools");
    auto axe = item("Axe", tools);
    ASSERT_TRUE(helper().saveDefaultContextToPersistentStoreAndWait());

    disk.setFull(true);
    // Starts as true so that the false checked below must come from the call.
    bool deleted = true;
    const std::string log = printed([&] { deleted = deleteItemsWithEmptiedGroups({axe}, {}); });
    EXPECT_FALSE(deleted);
    EXPECT_NE(log.find("The deletion could not be saved"), std::string::npos) << log;
    EXPECT_EQ(presenter->whats().size(), 1u) << "the store tells the person";

    // The deletes refused before must still be pending. This ordinary save, with no second call to
    // delete, has to carry them to the file, and the restart checks it there.
    disk.setFull(false);
    ASSERT_TRUE(helper().saveDefaultContextToPersistentStoreAndWait());
    restart();
    EXPECT_TRUE(CategoryDAO::fetchVisibleCategories().empty());
}

TEST_F(InventoryEditsTest, AGroupMovesInTheUsersOrder) {
    struct Case {
        // Both are positions in the list before the move; order is the whole list afterwards. For
        // 0 onto 2, A leaves the front, B and C close up to 0 and 1, and A lands behind C as 2.
        int from, onto;
        std::vector<std::string> order;
    };
    const std::vector<Case> cases = {
        {2, 0, {"C=0", "A=1", "B=2", "D=3"}},  // up: before the destination
        {0, 2, {"B=0", "C=1", "A=2", "D=3"}},  // down: after it
        {1, 3, {"A=0", "C=1", "D=2", "B=3"}},  // onto the last
        {1, 1, {"A=0", "B=1", "C=2", "D=3"}},  // onto itself: numbered all the same
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + " onto " + std::to_string(c.onto));
        // Every case starts from the same four groups; without clearing, those of the previous
        // case would mix into the order.
        clearStore();
        std::vector<KITCategoryPtr> categories;
        std::vector<KITStorageLocationPtr> locations;
        for (int i = 0; i < 4; ++i) {
            const std::string name(1, static_cast<char>('A' + i));
            categories.push_back(category(name));
            categories.back()->setSortOrder(i * 10);  // gaps: every group is numbered anew
            locations.push_back(location(name));
            locations.back()->setSortOrder(i * 10);
        }
        ASSERT_TRUE(helper().saveDefaultContextToPersistentStoreAndWait());
        services.log->clear();

        // Categories and locations get the same names and moves, so one expected order serves for
        // both.
        EXPECT_TRUE(moveCategoryInUserOrder(categories[c.from], categories[c.onto]));
        EXPECT_EQ(names(CategoryDAO::fetchVisibleCategories()), c.order);
        EXPECT_TRUE(moveStorageLocationInUserOrder(locations[c.from], locations[c.onto]));
        EXPECT_EQ(names(KITStorageLocationDAO::fetchStorageLocations()), c.order);
        // Stored at once, and the widget and the watch told each time.
        EXPECT_FALSE(ctx()->hasChanges());
        // One message for each of the two moves. Even the move onto itself sends one, since it
        // renumbers 0, 10, 20, 30 to 0, 1, 2, 3.
        EXPECT_EQ(services.calls(), (std::vector<std::string>{"sendGroupSortModeChanged", "sendGroupSortModeChanged"}));
    }
}

TEST_F(InventoryEditsTest, AGroupNoLongerListedMovesNothing) {
    auto a = category("A");
    auto b = category("B");
    a->setSortOrder(5);
    b->setSortOrder(7);
    auto shed = location("Shed");
    ASSERT_TRUE(helper().saveDefaultContextToPersistentStoreAndWait());
    services.log->clear();

    // The change is not saved, so the move has to look at the current state of the context. Below,
    // b is tried both as destination and as source.
    b->setHidden(true);  // hidden meanwhile: not among the visible categories
    EXPECT_FALSE(moveCategoryInUserOrder(a, b));
    EXPECT_FALSE(moveCategoryInUserOrder(b, a));
    EXPECT_FALSE(moveCategoryInUserOrder(nullptr, a));
    EXPECT_FALSE(moveStorageLocationInUserOrder(shed, nullptr));
    // 5 and 7 must survive as they are. A move that renumbered first and gave up later would leave
    // 0 here.
    EXPECT_EQ(a->sortOrder(), 5);
    EXPECT_EQ(b->sortOrder(), 7);
    EXPECT_EQ(shed->sortOrder(), std::nullopt);
    EXPECT_TRUE(services.calls().empty());
}

}  // namespace
