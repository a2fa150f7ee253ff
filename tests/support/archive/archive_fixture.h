#pragma once
// The archive manager installed over a fresh store in a home of its own, English content, UTC, the
// clock fixed at 2024-05-17 08:30:15 UTC, and recording reminder, bridge and search services.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "archive/sync_manager.h"
#include "model/archive_reader.h"
#include "model/entry_amount.h"
#include "model/holiday_list_dao.h"
#include "platform/runtime/main_queue.h"
#include "platform/runtime/paths.h"
#include "platform/text/environment.h"
#include "support/foundation/recording_extension_services.h"
#include "support/model/dao_fixture.h"

namespace archivetest {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using Date = std::chrono::system_clock::time_point;

// 2024-05-17 08:30:15 UTC.
inline const Date kNow = Date(std::chrono::seconds(1715934615));

inline void setNow(Date date) {
    plat::text::Environment::setNow(std::chrono::duration<double>(date.time_since_epoch()).count());
}

inline Bytes slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void spit(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// The names in a folder, sorted; empty for none.
inline std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        names.push_back(it->path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Runs the main queue until `done` holds, while work handed off the main thread comes back to it;
// with a `step`, virtual time moves on by it whenever nothing is due. False when it never came to
// hold (a guard against a hang, not a measure of speed).
inline bool pumpUntil(const std::function<bool()>& done, double step = 0) {
    auto& queue = plat::rt::MainQueue::shared();
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    for (;;) {
        queue.runUntilIdle();
        if (done()) return true;
        if (std::chrono::steady_clock::now() > giveUp) return false;
        if (step > 0 && queue.pendingCount() > 0)
            queue.advance(step);
        else
            std::this_thread::yield();
    }
}

class ArchiveTest : public DaoTest {
protected:
    void SetUp() override {
        DaoTest::SetUp();
        plat::text::Environment::setCurrentTimeZone("UTC");
        setNow(kNow);
        KITSyncManager::install(manager);
    }
    void TearDown() override {
        KITSyncManager::install(nullptr);
        KITCodableDecodeHelper::shared().emptyCaches();
        plat::text::Environment::reset();
        DaoTest::TearDown();
    }

    static fs::path documents() { return plat::rt::paths::documents(); }
    static void runQueue() { plat::rt::MainQueue::shared().runUntilIdle(); }
    void save() { ASSERT_TRUE(helper().saveDefaultContextToPersistentStoreAndWait()); }

    KITCategoryPtr savedCategory(const std::string& english, std::int64_t intID,
                                 const std::optional<std::string>& german = std::nullopt) {
        auto c = category(english, intID);
        c->setGermanName(german);
        c->setShouldBeSaved(true);
        c->setHidden(false);
        return c;
    }
    EntryPtr savedItem(const std::string& english, const KITCategoryPtr& c,
                       const std::optional<std::string>& german = std::nullopt) {
        auto e = item(english, c);
        e->setGermanName(german);
        e->setShouldBeSaved(true);
        e->setHidden(false);
        e->setIntID(++madeItems_);
        return e;
    }
    HolidayListPtr savedList(const std::string& name) {
        auto list = HolidayListDAO::createList();
        list->setName(name);
        list->setShouldBeSaved(true);
        return list;
    }
    // Plans `amount` pieces of the item in the list, `packed` of them packed.
    void plan(const HolidayListPtr& list, const EntryPtr& entry, std::int64_t amount, std::int64_t packed = 0) {
        list->addSelectedEntriesObject(entry);
        auto row = ctx()->insert<EntryAmount>();
        row->setUuid(row->stableIdentifier());
        row->setEntry(entry);
        row->setAmount(amount);
        row->setAmountPacked(packed);
        list->addEntryAmountsObject(row);
        if (packed == amount) list->addPackedEntriesObject(entry);
    }
    static void setPhoto(const EntryPtr& entry, const std::string& bytes) {
        entry->setImageData(plat::store::Data(Bytes(bytes.begin(), bytes.end())));
    }
    static std::string photoOf(const EntryPtr& entry) {
        auto data = entry->imageData();
        return data ? std::string(data->bytes().begin(), data->bytes().end()) : std::string("<none>");
    }

    // Every object the store holds, per entity (also those not to be saved).
    std::map<std::string, std::size_t> census() {
        return {{"lists", all<HolidayList>().size()},
                {"items", all<Entry>().size()},
                {"amounts", all<EntryAmount>().size()},
                {"categories", all<KITCategory>().size()},
                {"locations", all<KITStorageLocation>().size()}};
    }

    testing_support::InstalledRecordingServices services;
    const std::shared_ptr<KITArchiveSyncManager> manager = std::make_shared<KITArchiveSyncManager>();

private:
    std::int64_t madeItems_ = 100;
};

}  // namespace archivetest
