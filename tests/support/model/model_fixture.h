#pragma once
// A fresh home with the app's store set up in it, the main queue on a virtual clock.
#include <gtest/gtest.h>

#include "model/core_data_helper.h"
#include "model/entry.h"
#include "model/entry_amount.h"
#include "model/holiday_list.h"
#include "model/kit_category.h"
#include "model/kit_storage_location.h"
#include "platform/runtime/main_queue.h"
#include "platform/runtime/user_defaults.h"
#include "platform/store/store.h"
#include "support/platform/runtime/temp_home.h"

class ModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto& q = plat::rt::MainQueue::shared();
        q.bindToCurrentThread();
        q.setVirtualClock(true);
        q.reset();
        plat::rt::UserDefaults::resetForTesting();
        helper().resetForTesting();
    }
    void TearDown() override {
        helper().resetForTesting();
        plat::rt::UserDefaults::resetForTesting();
        plat::rt::MainQueue::shared().reset();
    }
    static KITCoreDataHelper& helper() { return KITCoreDataHelper::shared(); }
    // Opens the app's store in the home; a test calls it once it has set up what the opening reads.
    void openStore() {
        ::testing::internal::CaptureStdout();
        helper().setupCoreDataStack();
        ::testing::internal::GetCapturedStdout();
    }
    // Saves, closes and opens the store again, as a restart does.
    void restart() {
        ASSERT_TRUE(helper().saveDefaultContextToPersistentStoreAndWait());
        helper().resetForTesting();
        openStore();
    }
    plat::store::ContextPtr ctx() const { return helper().defaultContext(); }
    template <class T>
    std::vector<std::shared_ptr<T>> all() {
        std::string error;
        auto out = ctx()->fetchAs<T>(plat::store::FetchRequest(T::kEntityName), &error);
        EXPECT_EQ(error, "");
        return out;
    }

    TempHome home;
};
