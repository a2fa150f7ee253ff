// Another device's files in the sync folder as a merge reads them: a log ("log-<seq>.kitsync") or a
// baseline ("baseline-<seq>.kitsync"), placed in the peer's device folder and merged into a store
// that holds objects of its own. Input: a flags byte (1: a baseline, 2: add the trailer that makes
// the file whole, so the fuzzer reaches the lines behind the CRC), then the file.
// After each merge the store is checked: a failed merge changed nothing; objects the file does not
// name keep their values; every object has a uuid of its own; a second merge finds nothing to do;
// SQLite finds the file sound.
#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>

#include "fuzz_support.h"
#include "platform/runtime/main_queue.h"
#include "platform/services/sync/baseline.h"
#include "platform/services/sync/journal.h"
#include "platform/services/sync/log_reader.h"
#include "platform/services/sync/replica.h"
#include "platform/store/store.h"
#include "platform/text/environment.h"
#include "support/platform/store/test_model.h"
#include "sync_fixture.h"

namespace {

namespace fs = std::filesystem;
using namespace plat::store;
using plat::sync::Journal;

using Named = std::set<std::pair<std::string, std::string>>;  // entity, uuid
// entity, uuid -> the object's attribute values as text (relationships left out: a delete may
// clear a link to an object the file names)
using Rows = std::map<std::pair<std::string, std::string>, std::string>;

Rows rowsOf(const ContextPtr& ctx, const Model& model, bool& uuidsSound) {
    Rows rows;
    uuidsSound = true;
    for (std::size_t e = 0; e < model.entityCount(); ++e) {
        const EntityDescription& ed = model.entity(e);
        for (const ObjectPtr& o : ctx->fetch(FetchRequest(ed.name()))) {
            const Value uuid = o->valueForKey("uuid");
            if (!uuid.text() || uuid.text()->empty()) uuidsSound = false;
            std::string row;
            for (const auto& a : ed.attributes()) row += ' ' + a.name + '=' + o->valueForKey(a.name).debugText();
            const auto key = std::make_pair(ed.name(), uuid.text() ? *uuid.text() : std::string());
            if (!rows.emplace(key, row).second) uuidsSound = false;  // two objects with one uuid
        }
    }
    return rows;
}

// The store file as SQLite sees it once closed.
bool sqliteSound(const fs::path& file) {
    sqlite3* db = nullptr;
    bool ok = sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK;
    for (const char* sql : {"PRAGMA integrity_check", "PRAGMA foreign_key_check"}) {
        sqlite3_stmt* st = nullptr;
        if (!ok || sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) {
            ok = false;
            break;
        }
        const bool integrity = std::string(sql).find("integrity") != std::string::npos;
        while (sqlite3_step(st) == SQLITE_ROW) {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
            if (!integrity || !text || std::string(text) != "ok") ok = false;
        }
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return ok;
}

// The store every input starts from, made once: written, closed, copied per input.
struct Template {
    kitfuzz::TempDir dir;
    std::shared_ptr<const Model> model = storetest::makeModel(1, "Test", true);
    fs::path file = dir.path() / "Store.sqlite";

    Template() {
        auto stack = Stack::open(file, model);
        if (!stack->isOpen() || !Journal::install(stack, model) || !kitfuzz::fillSyncStore(stack->defaultContext()))
            __builtin_trap();
        stack->cleanUp();
    }
};

void put(const fs::path& file, const std::string& bytes) {
    fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    auto& queue = plat::rt::MainQueue::shared();
    queue.bindToCurrentThread();
    queue.setVirtualClock(true);
    plat::text::Environment::setClock([] { return kitfuzz::kSyncNow; });
    static Template model;

    kitfuzz::TempDir dir;
    const fs::path storeFile = dir.path() / "Store.sqlite";
    fs::copy_file(model.file, storeFile);
    auto stack = Stack::open(storeFile, model.model);
    std::string error;
    auto journal = stack->isOpen() ? Journal::install(stack, model.model, &error) : nullptr;
    if (!journal) __builtin_trap();
    const fs::path folder = dir.path() / "folder";
    plat::sync::Replica replica(stack, journal, folder);

    const bool baseline = data[0] & 1;
    std::string bytes(kitfuzz::asText(data + 1, size - 1));
    if (data[0] & 2) bytes = kitfuzz::withTrailer(bytes);
    const fs::path file =
        folder / kitfuzz::kPeerDevice / (baseline ? "baseline-000000000001.kitsync" : "log-000000000001.kitsync");
    put(file, bytes);

    // The objects the file names, as the readers take it.
    Named named;
    if (baseline) {
        plat::sync::BaselineData read;
        if (plat::sync::readBaselineFile(file, kitfuzz::kPeerDevice, 1, *model.model, read) ==
            plat::sync::LogStatus::Ready)
            for (const auto& section : read.sections)
                for (const auto& o : section.objects) named.emplace(o.entity, o.uuid);
    } else {
        plat::sync::LogFileData read;
        if (plat::sync::readLogFile(file, kitfuzz::kPeerDevice, 1, *model.model, read) == plat::sync::LogStatus::Ready)
            for (const auto& o : read.objects) named.emplace(o.entity, o.uuid);
    }

    const ContextPtr ctx = stack->defaultContext();
    bool sound = true;
    const Rows before = rowsOf(ctx, *model.model, sound);
    auto result = replica.merge();
    queue.runUntilIdle();
    const Rows after = rowsOf(ctx, *model.model, sound);
    if (!sound) __builtin_trap();
    if (!result.ok) {
        // A merge that fails applies nothing.
        if (after != before) __builtin_trap();
    } else {
        for (const auto& [key, row] : after) {
            auto was = before.find(key);
            if (named.count(key)) continue;
            // Nothing the file does not name comes in or changes its values.
            if (was == before.end() || was->second != row) __builtin_trap();
        }
        // Everything is applied: the same folder again changes nothing.
        auto again = replica.merge();
        if (!again.ok || again.committed || !again.applied.empty()) __builtin_trap();
    }
    stack->cleanUp();
    if (!sqliteSound(storeFile)) __builtin_trap();
    plat::text::Environment::reset();
    queue.reset();
    return 0;
}
