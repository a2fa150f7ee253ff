// Parent, child and sibling contexts; saving up the chain; notifications and merging.
#include <any>
#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include "platform/runtime/notification_center.h"
#include "store_fixture.h"

using namespace storetest;

TEST_F(StoreTest, AChildSeesItsParentsStateButNeverASiblingsUnsavedWork) {
    ObjectPtr socks = insert("Item", {{"name", "socks"}, {"weight", 10.0}});
    ObjectPtr list = insert("List", {{"name", "trip"}});
    saveAll();
    ContextPtr loader = stack->newChildContext();

    // Unsaved work of the default context stays its own.
    insert("Item", {{"name", "tent"}});
    socks->setValueForKey("weight", 20.0);
    list->addObjectForKey("items", socks);
    ObjectPtr loaderSocks = byName(loader, "Item", "socks");
    ASSERT_TRUE(loaderSocks);
    EXPECT_EQ(names(fetch(loader, "Item")), Names{"socks"});
    EXPECT_EQ(loaderSocks->valueForKey("weight"), Value(10.0));
    EXPECT_TRUE(loaderSocks->objectsForKey("lists").empty());

    // Once pushed to the shared parent, the sibling sees it (for what it has not changed itself).
    loaderSocks->setValueForKey("name", "Socken");
    ASSERT_TRUE(ctx->save());
    EXPECT_EQ(names(fetch(loader, "Item", {}, {SortDescriptor::by("name")})), (Names{"Socken", "tent"}));
    EXPECT_EQ(loaderSocks->valueForKey("weight"), Value(20.0));
    EXPECT_EQ(names(loaderSocks->objectsForKey("lists")), Names{"trip"});
    EXPECT_EQ(socks->valueForKey("name"), Value("socks"));

    // The sibling's own work flows the same way, and only the root writes the file.
    ObjectPtr stove = insert(loader, "Item", {{"name", "stove"}});
    EXPECT_EQ(byName(ctx, "Item", "stove"), nullptr);
    ASSERT_TRUE(loader->save());
    EXPECT_TRUE(byName(ctx, "Item", "stove"));
    EXPECT_EQ(socks->valueForKey("name"), Value("Socken"));
    reopen();
    EXPECT_EQ(names(fetch("Item")), Names{"socks"});
}

TEST_F(StoreTest, SavingToThePersistentStoreWritesTheWholeChain) {
    ContextPtr loader = stack->newChildContext();
    ObjectPtr group = insert(loader, "Group", {{"name", "g"}});
    ObjectPtr item = insert(loader, "Item", {{"name", "socks"}});
    item->setObjectForKey("group", group);
    ASSERT_TRUE(loader->save());  // pending in the root now
    insert("Item", {{"name", "tent"}});
    saveAll();  // the default context's save writes the root's pending work too
    reopen();
    EXPECT_EQ(names(fetch("Item")), (Names{"socks", "tent"}));
    EXPECT_EQ(names({byName(ctx, "Item", "socks")->objectForKey("group")}), Names{"g"});
}

TEST_F(StoreTest, DeletionsInASiblingReachOtherContextsThroughTheParent) {
    ObjectPtr item = insert("Item", {{"name", "socks"}});
    ObjectPtr list = insert("List", {{"name", "trip"}});
    insert("List", {{"name", "other"}});
    list->addObjectForKey("items", item);
    saveAll();
    ContextPtr loader = stack->newChildContext();
    ObjectPtr loaderItem = byName(loader, "Item", "socks");
    ObjectPtr loaderList = byName(loader, "List", "trip");
    ObjectPtr loaderOther = byName(loader, "List", "other");
    loaderItem->setValueForKey("weight", 3.0);  // pending in the loader
    loaderOther->addObjectForKey("items", loaderItem);
    ctx->deleteObject(item);
    EXPECT_FALSE(loaderItem->isDeleted());
    saveAll();
    EXPECT_TRUE(loaderItem->isDeleted());
    EXPECT_TRUE(fetch(loader, "Item").empty());
    EXPECT_TRUE(loaderList->objectsForKey("items").empty());
    EXPECT_TRUE(loaderOther->objectsForKey("items").empty());
    EXPECT_TRUE(fetch(loader, "List", Key("items").count() > 0).empty());
    // Its pending change to the vanished object goes nowhere.
    EXPECT_TRUE(loader->saveToPersistentStoreAndWait());
    reopen();
    EXPECT_TRUE(fetch("Item").empty());
}

TEST_F(StoreTest, AMergedDeletionTakesTheObjectOutOfPendingSets) {
    ObjectPtr item = insert("Item", {{"name", "socks"}});
    insert("List", {{"name", "trip"}});
    insert("Group", {{"name", "clothes"}});
    saveAll();
    ContextPtr loader = stack->newChildContext();
    ObjectPtr loaderList = byName(loader, "List", "trip");
    ObjectPtr loaderGroup = byName(loader, "Group", "clothes");
    loaderList->addObjectForKey("items", byName(loader, "Item", "socks"));
    loaderGroup->addObjectForKey("items", byName(loader, "Item", "socks"));
    ctx->deleteObject(item);
    ChangeSet changes = ctx->pendingChanges();
    saveAll();
    // The merge drops the loader's own changes of the item; the sets that took it in keep theirs.
    loader->mergeChanges(changes);
    EXPECT_TRUE(loaderList->objectsForKey("items").empty());
    EXPECT_TRUE(loaderGroup->objectsForKey("items").empty());
    EXPECT_TRUE(fetch(loader, "List", Key("items").count() > 0).empty());
    EXPECT_TRUE(fetch(loader, "Item", Key("group").is(loaderGroup)).empty());
}

TEST_F(StoreTest, ChildInsertsTheParentDoesNotKnowYetCanBeLinkedAndSaved) {
    ObjectPtr list = insert("List", {{"name", "trip"}});
    saveAll();
    ContextPtr loader = stack->newChildContext();
    ObjectPtr loaderList = byName(loader, "List", "trip");
    ObjectPtr item = insert(loader, "Item", {{"name", "socks"}});
    ObjectPtr amount = insert(loader, "Amount", {{"amount", 3}});
    amount->setObjectForKey("item", item);
    loaderList->addObjectForKey("amounts", amount);
    loaderList->addObjectForKey("items", item);
    ASSERT_TRUE(loader->saveToPersistentStoreAndWait());
    EXPECT_EQ(names(list->objectsForKey("items")), Names{"socks"});
    ASSERT_EQ(list->objectsForKey("amounts").size(), 1u);
    reopen();
    ObjectPtr l = byName(ctx, "List", "trip");
    ASSERT_EQ(l->objectsForKey("amounts").size(), 1u);
    EXPECT_EQ(l->objectsForKey("amounts")[0]->valueForKey("amount"), Value(3));
    EXPECT_EQ(names({l->objectsForKey("amounts")[0]->objectForKey("item")}), Names{"socks"});
}

TEST_F(StoreTest, SavesPostTheirChangesAndAnotherContextCanMergeADeletion) {
    ObjectPtr keep = insert("Item", {{"name", "keep"}});
    ObjectPtr gone = insert("Item", {{"name", "gone"}});
    saveAll();
    ContextPtr other = stack->newChildContext();
    ObjectPtr otherGone = byName(other, "Item", "gone");
    otherGone->setValueForKey("weight", 1.0);

    std::vector<std::pair<std::string, ChangeSet>> seen;
    auto token = plat::rt::NotificationCenter::defaultCenter().addObserver(
        kContextDidSaveNotification, [&](const plat::rt::Notification& n) {
            auto c = n.objectAs<Context>();
            const ChangeSet* changes = n.info<ChangeSet>(kChangesKey);
            ASSERT_TRUE(c && changes);
            seen.emplace_back(c->name(), *changes);
        });
    keep->setValueForKey("weight", 2.0);
    insert("Item", {{"name", "new"}});
    ctx->deleteObject(gone);
    saveAll();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].first, ctx->name());
    EXPECT_EQ(seen[1].first, stack->rootSavingContext()->name());
    for (const auto& [who, changes] : seen) {
        EXPECT_EQ(names(changes.inserted), Names{"new"}) << who;
        EXPECT_EQ(names(changes.updated), Names{"keep"}) << who;
        EXPECT_EQ(names(changes.deleted), Names{"gone"}) << who;
    }
    // The other context drops its pending change to the deleted object and keeps it readable.
    other->mergeChanges(seen[1].second);
    EXPECT_TRUE(otherGone->isDeleted());
    EXPECT_EQ(otherGone->valueForKey("name"), Value("gone"));
    EXPECT_FALSE(other->hasChanges());
}

TEST_F(StoreTest, AsyncSaveRunsItsCompletionOnTheMainQueueAfterSuccessAndFailureAlike) {
    insert("Item", {{"name", "socks"}});
    std::vector<std::pair<bool, std::string>> results;
    ctx->saveToPersistentStore([&](bool ok, const std::string& error) { results.emplace_back(ok, error); });
    EXPECT_FALSE(ctx->hasChanges());
    stack->rootSavingContext()->performAndWait([] {});
    EXPECT_TRUE(results.empty());  // delivered through the main queue
    plat::rt::MainQueue::shared().runUntilIdle();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_TRUE(results[0].first);

    stack->cleanUp();
    ctx->saveToPersistentStore([&](bool ok, const std::string& error) { results.emplace_back(ok, error); });
    plat::rt::MainQueue::shared().runUntilIdle();
    ASSERT_EQ(results.size(), 2u);
    EXPECT_FALSE(results[1].first);
    EXPECT_NE(results[1].second, "");
    reopen();
    EXPECT_EQ(names(fetch("Item")), Names{"socks"});
}

TEST_F(StoreTest, PrivateContextsRunTheirBlocksOnTheirOwnQueue) {
    ContextPtr loader = stack->newChildContext(Context::Kind::Private, "loader");
    std::thread::id ran;
    loader->performAndWait([&] {
        ran = std::this_thread::get_id();
        loader->insertObject("Item")->setValueForKey("name", "from the loader");
        ASSERT_TRUE(loader->saveToPersistentStoreAndWait());
    });
    EXPECT_NE(ran, std::this_thread::get_id());
    std::atomic<bool> done{false};
    loader->perform([&] { done = true; });
    loader->performAndWait([] {});  // the queue is serial: the earlier block has run
    EXPECT_TRUE(done);
    EXPECT_EQ(names(fetch("Item")), Names{"from the loader"});
    // The main-thread context runs perform blocks through the main queue.
    bool mainRan = false;
    ctx->perform([&] { mainRan = plat::rt::MainQueue::isMainThread(); });
    plat::rt::MainQueue::shared().runUntilIdle();
    EXPECT_TRUE(mainRan);
}

// Long work whose caller waits runs on the caller while the queue is idle, as the queue's own work
// (what it calls on the context runs at once); what was queued before it runs first.
TEST_F(StoreTest, WorkOnTheCallerRunsThereOnlyWhenTheQueueIsIdle) {
    ContextPtr loader = stack->newChildContext(Context::Kind::Private, "loader");
    std::thread::id ran;
    loader->performAndWaitOnCaller([&] {
        ran = std::this_thread::get_id();
        loader->performAndWait([] {});  // already on the queue: no wait on itself
        loader->insertObject("Item")->setValueForKey("name", "from the caller");
        ASSERT_TRUE(loader->saveToPersistentStoreAndWait());
    });
    EXPECT_EQ(ran, std::this_thread::get_id());
    EXPECT_EQ(names(fetch("Item")), Names{"from the caller"});

    // A block queued before it still runs first, on the queue.
    std::vector<std::string> order;
    loader->perform([&] { order.push_back("queued first"); });
    loader->performAndWaitOnCaller([&] { order.push_back("waited"); });
    EXPECT_EQ(order, (std::vector<std::string>{"queued first", "waited"}));
}

// What a caller keeps of the store's objects is good while the count stays: every kind of change, in
// any context, pending or saved, counts it up; reads leave it alone.
TEST_F(StoreTest, TheChangeCountGrowsWithEveryChangeAndOnlyThen) {
    ObjectPtr socks = insert("Item", {{"name", "socks"}});
    ObjectPtr trip = insert("List", {{"name", "trip"}});
    saveAll();
    ContextPtr loader = stack->newChildContext();
    struct Step {
        const char* what;
        std::function<void()> run;
        bool changes;
    };
    const std::vector<Step> steps = {
        {"a fetch and reads",
         [&] {
             (void)fetch("Item");
             (void)socks->valueForKey("name");
             (void)trip->objectsForKey("items");
         },
         false},
        {"a value set", [&] { socks->setValueForKey("weight", 5.0); }, true},
        {"the same value again", [&] { socks->setValueForKey("weight", 5.0); }, false},
        {"an insert",
         [&] {
             insert("Item", {{"name", "tent"}});
         },
         true},
        {"a link made", [&] { trip->addObjectForKey("items", socks); }, true},
        {"a link let go", [&] { trip->removeObjectForKey("items", socks); }, true},
        {"a delete", [&] { ctx->deleteObject(byName(ctx, "Item", "tent")); }, true},
        {"a save", [&] { saveAll(); }, true},
        {"nothing to save", [&] { ASSERT_TRUE(ctx->save()); }, false},
        {"a change in another context", [&] { byName(loader, "Item", "socks")->setValueForKey("weight", 7.0); }, true},
        {"its save to the parent", [&] { ASSERT_TRUE(loader->save()); }, true},
        {"the parent's write", [&] { ASSERT_TRUE(stack->rootSavingContext()->saveToPersistentStoreAndWait()); }, true},
    };
    for (const Step& step : steps) {
        const std::uint64_t before = ctx->storeChangeCount();
        EXPECT_EQ(loader->storeChangeCount(), before) << "one count for the whole store";
        step.run();
        if (step.changes)
            EXPECT_GT(ctx->storeChangeCount(), before) << step.what;
        else
            EXPECT_EQ(ctx->storeChangeCount(), before) << step.what;
    }
}
