#pragma once
// A fresh store with English as content language, and small helpers for the query tests.
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "foundation/language_manager.h"
#include "model_fixture.h"
#include "support/foundation/log_capture.h"

class DaoTest : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        openStore();
        KITLanguageManager::setSharedForTesting(KITLanguage::english);
    }
    void TearDown() override {
        KITLanguageManager::setSharedForTesting(std::nullopt);
        ModelTest::TearDown();
    }

    // Deletes every object and writes the empty store.
    void clearStore() {
        for (const char* entity : {HolidayList::kEntityName, Entry::kEntityName, EntryAmount::kEntityName,
                                   KITCategory::kEntityName, KITStorageLocation::kEntityName}) {
            for (auto& object : ctx()->fetch(plat::store::FetchRequest(entity))) ctx()->deleteObject(object);
        }
        ASSERT_TRUE(helper().saveDefaultContextToPersistentStoreAndWait());
    }

    // What `action` writes to the log, one message a line.
    static std::string printed(const std::function<void()>& action) {
        testing_support::startLogText();
        action();
        return testing_support::loggedText();
    }

    KITCategoryPtr category(const std::string& englishName, std::optional<std::int64_t> intID = std::nullopt) {
        auto c = ctx()->insert<KITCategory>();
        c->setEnglishName(englishName);
        c->setIntID(intID);
        return c;
    }
    KITStorageLocationPtr location(const std::string& name) {
        auto l = ctx()->insert<KITStorageLocation>();
        l->setName(name);
        l->setShouldBeSaved(true);
        return l;
    }
    EntryPtr item(const std::string& englishName, const KITCategoryPtr& category = nullptr,
                  const KITStorageLocationPtr& location = nullptr) {
        auto e = ctx()->insert<Entry>();
        e->setEnglishName(englishName);
        e->setCategory(category);
        e->setStorageLocation(location);
        return e;
    }

    // The English names of the objects, sorted, for comparing results whose order is the store's.
    template <class T>
    static std::vector<std::string> englishNames(const std::vector<std::shared_ptr<T>>& objects) {
        std::vector<std::string> names;
        for (const auto& o : objects) names.push_back(o ? o->englishName().value_or("<none>") : "<null>");
        std::sort(names.begin(), names.end());
        return names;
    }
};
