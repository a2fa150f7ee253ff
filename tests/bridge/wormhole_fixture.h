#pragma once
// The bridge manager over a fresh store: the wall clock fixed, the main loop virtual, the manager
// installed as the app's bridge (with a count of the summaries it builds), and readers of what it
// passes: the file passer's messages and, while a test holds the peer lock, the session outbox.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "bridge/kit_wormhole_manager.h"
#include "bridge/kit_wormhole_message_set.h"
#include "foundation/settings_manager.h"
#include "foundation/ui/color_scheme_manager.h"
#include "model/holiday_list_dao.h"
#include "platform/coding/property_list.h"
#include "platform/runtime/paths.h"
#include "platform/services/passer/message_passer.h"
#include "platform/text/environment.h"
#include "support/model/dao_fixture.h"

namespace bridge_testing {

using plat::coding::ArchiveValue;
using M = KITWormholeMessageSet;

// 2024-08-10T08:00:00Z.
inline constexpr double kNow = 1723276800.0;

inline plat::store::Date at(double secondsFromNow) {
    using namespace std::chrono;
    return system_clock::time_point(duration_cast<system_clock::duration>(duration<double>(kNow + secondsFromNow)));
}
inline constexpr double kHour = 3600;

// Counts the summaries built, by list name ("-" for none).
class CountingManager : public KITAppWormholeManager {
public:
    ArchiveValue packlistSummary(const std::shared_ptr<HolidayList>& list, const std::optional<Categories>& categories,
                                 const ItemsByCategory& itemsByCategory) override {
        built.push_back(list->name().value_or("-"));
        return KITAppWormholeManager::packlistSummary(list, categories, itemsByCategory);
    }
    std::vector<std::string> built;
};

// Holds the peer lock, as the watch does while it listens, and takes the session messages.
class OutboxReader {
public:
    OutboxReader() : folder_(plat::rt::paths::group() / M::kSessionPasserDirectory) {
        std::error_code ec;
        std::filesystem::create_directories(folder_ / plat::services::MessageFiles::kOutbox, ec);
        fd_ = ::open((folder_ / plat::services::MessageFiles::kPeerLock).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        EXPECT_GE(fd_, 0);
        EXPECT_EQ(::flock(fd_, LOCK_EX | LOCK_NB), 0);
    }
    ~OutboxReader() {
        if (fd_ >= 0) ::close(fd_);
    }
    OutboxReader(const OutboxReader&) = delete;
    OutboxReader& operator=(const OutboxReader&) = delete;

    // The messages in sending order, removed from the outbox.
    std::vector<std::pair<std::string, ArchiveValue>> take() {
        std::vector<std::string> names;
        std::error_code ec;
        const auto outbox = folder_ / plat::services::MessageFiles::kOutbox;
        for (std::filesystem::directory_iterator it(outbox, ec), end; !ec && it != end; it.increment(ec))
            names.push_back(it->path().filename().string());
        std::sort(names.begin(), names.end());
        std::vector<std::pair<std::string, ArchiveValue>> out;
        for (const auto& name : names) {
            auto identifier = plat::services::MessageFiles::identifierOfSequencedFileName(name);
            std::string bytes;
            EXPECT_TRUE(plat::rt::paths::readFile(outbox / name, bytes));
            auto value = plat::coding::readPropertyList(
                std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), {});
            EXPECT_TRUE(identifier && value) << name;
            if (identifier && value) out.emplace_back(*identifier, *value);
            std::filesystem::remove(outbox / name, ec);
        }
        return out;
    }
    std::vector<std::string> identifiers() {
        std::vector<std::string> out;
        for (auto& [identifier, value] : take()) out.push_back(identifier);
        return out;
    }

private:
    std::filesystem::path folder_;
    int fd_ = -1;
};

class WormholeTest : public DaoTest {
protected:
    void SetUp() override {
        DaoTest::SetUp();
        plat::text::Environment::setNow(kNow);
        SettingsManager::resetSharedForTesting();
        ColorSchemeManager::resetSharedForTesting();
        plat::services::ListeningSession::shared().resetForTesting();
        manager = std::make_shared<CountingManager>();
        KITWormholeManager::install(manager);
    }
    void TearDown() override {
        KITWormholeManager::install(nullptr);
        plat::services::ListeningSession::shared().resetForTesting();
        ColorSchemeManager::resetSharedForTesting();
        SettingsManager::resetSharedForTesting();
        plat::text::Environment::reset();
        DaoTest::TearDown();
    }

    // Set-up prints its debug line; kept off the test's output.
    void setUpWormholes() {
        printed([&] { manager->setupWormholes(); });
    }

    HolidayListPtr makeList(const std::optional<std::string>& name, double sortOrder = 0) {
        auto l = ctx()->insert<HolidayList>();
        l->setName(name);
        l->setShouldBeSaved(true);
        l->setSortOrder(sortOrder);
        l->setLastEditDate(at(-100 * kHour));
        return l;
    }
    // Plans `amount` pieces of `e` in `l`, `packed` of them packed.
    void plan(const HolidayListPtr& l, const EntryPtr& e, std::int64_t amount, std::int64_t packed) {
        l->addSelectedEntriesObject(e);
        if (packed >= amount) l->addPackedEntriesObject(e);
        auto row = ctx()->insert<EntryAmount>();
        row->setAmount(amount);
        row->setAmountPacked(packed);
        row->setEntry(e);
        l->addEntryAmountsObject(row);
    }
    EntryPtr visibleItem(const std::string& name, const KITCategoryPtr& c) {
        auto e = item(name, c);
        e->setShouldBeSaved(true);
        return e;
    }
    KITCategoryPtr visibleCategory(const std::string& name) {
        auto c = category(name, 1);
        c->setShouldBeSaved(true);
        return c;
    }
    void save() { ASSERT_TRUE(helper().saveDefaultContextToPersistentStoreAndWait()); }

    // What the file passer holds under `identifier`.
    static std::optional<ArchiveValue> fileMessage(const char* identifier) {
        plat::services::MessagePasser files{std::string(M::kFilePasserDirectory)};
        return files.messageWithIdentifier(identifier);
    }
    // The feed as key-value texts per entry, in order.
    using Entry = std::vector<std::pair<std::string, std::string>>;
    static std::optional<std::vector<Entry>> feed() {
        auto value = fileMessage(M::kMostCurrentPacklistDatesIdentifier);
        if (!value || !value->items()) return std::nullopt;
        std::vector<Entry> out;
        for (const auto& entry : *value->items()) {
            Entry e;
            for (const auto& [k, v] : *entry.entries())
                e.emplace_back(*k.string(), v.string() ? *v.string() : "<not a text>");
            out.push_back(std::move(e));
        }
        return out;
    }

    std::shared_ptr<CountingManager> manager;
};

// The keys of a dictionary, in order.
inline std::vector<std::string> keysOf(const ArchiveValue& dictionary) {
    std::vector<std::string> keys;
    if (const auto* entries = dictionary.entries())
        for (const auto& [k, v] : *entries) keys.push_back(k.string() ? *k.string() : "?");
    return keys;
}

}  // namespace bridge_testing
