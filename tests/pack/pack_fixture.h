/*
 * Gives the pack table tests one shared setup: a test fills the store through the helpers, changes
 * fields of the one input, and compares the text that packDump or planDump returns. Each dump
 * builds its table anew from the store and the input as they stand, so one setting can change
 * between two dumps. Building can also write to amount rows, so an earlier dump can affect a later
 * one.
 */
#pragma once
// A fresh store with English names and texts, en_US dates at a fixed moment, and helpers that make
// categories, storage locations, items and lists, and build the pack screen's tables.
#include <chrono>
#include <string>
#include <vector>

#include "foundation/localization.h"
#include "model/category_dao.h"
#include "pack/pack_table_model.h"
#include "platform/text/environment.h"
#include "support/foundation/log_capture.h"
#include "support/model/dao_fixture.h"
#include "table_dump.h"

class PackTableTest : public DaoTest {
protected:
    void SetUp() override {
        DaoTest::SetUp();
        plat::text::Environment::setCurrentLocale("en_US");
        // The global clock and input.now get the same moment, so text that reads the environment
        // and code that reads the input agree on what is past.
        plat::text::Environment::setNow(toSeconds(kNow));
        input.allItemsDummy = dummy;
        input.now = kNow;
    }
    void TearDown() override {
        plat::text::Environment::reset();
        DaoTest::TearDown();
    }

    static double toSeconds(plat::store::Date d) { return std::chrono::duration<double>(d.time_since_epoch()).count(); }
    // 2026-06-01 10:00 UTC.
    static inline const plat::store::Date kNow = plat::store::Date(std::chrono::seconds(1780308000));

    KITCategoryPtr cat(const std::string& name, std::optional<std::int64_t> sortOrder = std::nullopt) {
        auto c = category(name);
        c->setUuid("cat-" + name);
        c->setSortOrder(sortOrder);
        return c;
    }
    KITStorageLocationPtr place(const std::string& name, std::optional<std::int64_t> sortOrder = std::nullopt) {
        auto l = location(name);
        l->setUuid("loc-" + name);
        l->setSortOrder(sortOrder);
        return l;
    }
    HolidayListPtr list(const std::string& name = "Trip") {
        auto l = ctx()->insert<HolidayList>();
        l->setName(name);
        l->setUuid("uuid-" + name);
        l->setShouldBeSaved(true);
        return l;
    }
    // Plans the item in the list with an amount row (none: no row); `packed` puts it among the packed items.
    std::shared_ptr<EntryAmount> plan(const HolidayListPtr& l, const EntryPtr& e,
                                      std::optional<std::int64_t> amount = 1,
                                      std::optional<std::int64_t> amountPacked = 0, bool packed = false) {
        l->addSelectedEntriesObject(e);
        if (packed) l->addPackedEntriesObject(e);
        // One number is enough for a row, so a missing amount with 1 packed still gets one.
        // Membership in the packed set does not depend on the numbers, which lets a test build a
        // packed item with 0 of 3 pieces.
        if (!amount && !amountPacked) return nullptr;
        auto row = ctx()->insert<EntryAmount>();
        row->setAmount(amount);
        row->setAmountPacked(amountPacked);
        row->setEntry(e);
        l->addEntryAmountsObject(row);
        return row;
    }

    std::string packDump() {
        auto sections = buildPackModeTable(input);
        return sections ? pack_test::dump(*sections) : "(kept)\n";
    }
    std::string planDump() { return pack_test::dump(buildPlanOrInventoryTable(input).sections); }

    std::shared_ptr<AllItemsDummy> dummy = std::make_shared<AllItemsDummy>();
    PackTableInput input;
};
