// The store file: one table per entity (a row per object, to-one relationships as key columns
// with the link's stamp beside them), one table per many-to-many pair, and a metadata table with
// the schema version, the store identifier and the key counters. Statement texts are built from
// the model's own names only; every value is bound.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <random>
#include <set>

#include <fmt/format.h>
#include <sqlite3.h>

#include "platform/runtime/invariant.h"
#include "platform/runtime/log.h"
#include "platform/store/context_impl.h"
#include "platform/store/graph.h"
#include "platform/store/journal_detail.h"
#include "platform/store/sqlite_store.h"

namespace plat::store::detail {

namespace {

// Keys index an in-memory table; a file claiming more objects than this is not ours to trust.
constexpr std::int64_t kMaxKey = 50'000'000;

std::string quote(const std::string& name) {
    std::string out = "\"";
    for (char ch : name) {
        if (ch == '"') out += '"';
        out += ch;
    }
    return out + "\"";
}

const char* sqlType(AttributeType t) {
    switch (t) {
        case AttributeType::Text: return "TEXT";
        case AttributeType::Integer:
        case AttributeType::Boolean:
        case AttributeType::Date: return "INTEGER";
        case AttributeType::Real: return "REAL";
        case AttributeType::Bytes: return "BLOB";
    }
    return "";
}

std::string joinTable(const EntityDescription& e, const RelationshipDescription& r) { return e.name() + "_" + r.name; }

std::string newIdentifier() {
    std::random_device rd;
    std::uint8_t b[16];
    for (auto& x : b) x = static_cast<std::uint8_t>(rd());
    b[6] = static_cast<std::uint8_t>((b[6] & 0x0F) | 0x40);
    b[8] = static_cast<std::uint8_t>((b[8] & 0x3F) | 0x80);
    return fmt::format(
        "{:02X}{:02X}{:02X}{:02X}-{:02X}{:02X}-{:02X}{:02X}-{:02X}{:02X}-{:02X}{:02X}{:02X}{:02X}{:02X}{:02X}", b[0],
        b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
}

std::int64_t dateToInt(const Date& d) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(d.time_since_epoch()).count();
}
Date intToDate(std::int64_t ns) {
    return Date(std::chrono::duration_cast<Date::duration>(std::chrono::nanoseconds(ns)));
}

}  // namespace

struct SqliteStore::Impl {
    sqlite3* db = nullptr;
    // What SQLite and the system said of the last statement that failed.
    int failedCode = SQLITE_OK;
    int failedErrno = 0;
    // Found by the text's view: the journal's statements come as views and need no copy.
    struct TextHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    std::unordered_map<std::string, sqlite3_stmt*, TextHash, std::equal_to<>> statements;

    ~Impl() { close(); }

    void close() {
        for (auto& [text, st] : statements) sqlite3_finalize(st);
        statements.clear();
        if (db) sqlite3_close_v2(db);
        db = nullptr;
    }

    std::string message() const { return db ? sqlite3_errmsg(db) : "no database"; }

    // A cached statement, reset and with no bindings; null on failure.
    sqlite3_stmt* statement(std::string_view text) {
        auto it = statements.find(text);
        if (it != statements.end()) {
            sqlite3_reset(it->second);
            sqlite3_clear_bindings(it->second);
            return it->second;
        }
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v3(db, text.data(), static_cast<int>(text.size()), SQLITE_PREPARE_PERSISTENT, &st,
                               nullptr) != SQLITE_OK)
            return nullptr;
        statements.emplace(std::string(text), st);
        return st;
    }

    bool run(const std::string& text, std::string* error) {
        sqlite3_stmt* st = statement(text);
        if (!st) return fail(error);
        int rc;
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        }
        sqlite3_reset(st);
        return rc == SQLITE_DONE || fail(error);
    }

    bool step(sqlite3_stmt* st, std::string* error) {
        int rc = sqlite3_step(st);
        sqlite3_reset(st);
        return rc == SQLITE_DONE || rc == SQLITE_ROW || fail(error);
    }

    bool fail(std::string* error) {
        if (error) *error = message();
        if (db) {
            failedCode = sqlite3_extended_errcode(db);
            failedErrno = sqlite3_system_errno(db);
        }
        return false;
    }

    void bind(sqlite3_stmt* st, int i, const Value& v) {
        if (v.isNone()) {
            sqlite3_bind_null(st, i);
        } else if (auto b = v.boolean()) {
            sqlite3_bind_int64(st, i, *b ? 1 : 0);
        } else if (auto n = v.integer()) {
            sqlite3_bind_int64(st, i, *n);
        } else if (auto r = v.real()) {
            sqlite3_bind_double(st, i, *r);
        } else if (auto t = v.text()) {
            sqlite3_bind_text64(st, i, t->data(), t->size(), SQLITE_STATIC, SQLITE_UTF8);
        } else if (auto d = v.date()) {
            sqlite3_bind_int64(st, i, dateToInt(*d));
        } else if (auto data = v.data()) {
            if (data->empty())
                sqlite3_bind_zeroblob(st, i, 0);
            else
                sqlite3_bind_blob64(st, i, data->bytes().data(), data->size(), SQLITE_STATIC);
        }
    }

    static Value column(sqlite3_stmt* st, int i, AttributeType type) {
        int ct = sqlite3_column_type(st, i);
        if (ct == SQLITE_NULL) return {};
        switch (type) {
            case AttributeType::Text: {
                auto p = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
                return std::string(p ? p : "", static_cast<std::size_t>(sqlite3_column_bytes(st, i)));
            }
            case AttributeType::Integer: return static_cast<std::int64_t>(sqlite3_column_int64(st, i));
            case AttributeType::Boolean: return sqlite3_column_int64(st, i) != 0;
            case AttributeType::Real: return sqlite3_column_double(st, i);
            case AttributeType::Date: return intToDate(sqlite3_column_int64(st, i));
            case AttributeType::Bytes: {
                const void* p = sqlite3_column_blob(st, i);
                auto n = static_cast<std::size_t>(sqlite3_column_bytes(st, i));
                return p ? Data(p, n) : Data();
            }
        }
        return {};
    }

    std::optional<std::string> meta(const std::string& key) {
        sqlite3_stmt* st = statement("SELECT value FROM store_metadata WHERE key = ?");
        if (!st) return std::nullopt;
        sqlite3_bind_text(st, 1, key.c_str(), -1, SQLITE_TRANSIENT);
        std::optional<std::string> out;
        if (sqlite3_step(st) == SQLITE_ROW && sqlite3_column_type(st, 0) != SQLITE_NULL) {
            auto p = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
            out = std::string(p ? p : "", static_cast<std::size_t>(sqlite3_column_bytes(st, 0)));
        }
        sqlite3_reset(st);
        return out;
    }
    std::int64_t metaInt(const std::string& key) {
        auto v = meta(key);
        if (!v) return 0;
        try {
            return std::stoll(*v);
        } catch (...) {
            return 0;
        }
    }
    bool setMeta(const std::string& key, const std::string& value, std::string* error) {
        sqlite3_stmt* st = statement("INSERT OR REPLACE INTO store_metadata (key, value) VALUES (?, ?)");
        if (!st) return fail(error);
        sqlite3_bind_text(st, 1, key.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 2, value.c_str(), -1, SQLITE_TRANSIENT);
        return step(st, error);
    }

    // SQLite's own check of every page of the file (the structure of every table and index, not
    // their agreement): damage anywhere, also in tables no screen reads at start, refuses the store.
    bool checkSound(std::string* error) {
        sqlite3_stmt* st = statement("PRAGMA quick_check(1)");
        if (!st) return fail(error);
        std::string verdict;
        int rc = sqlite3_step(st);
        if (rc == SQLITE_ROW) {
            auto p = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
            verdict = p ? p : "";
        }
        if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
            fail(error);
            sqlite3_reset(st);
            return false;
        }
        sqlite3_reset(st);
        if (verdict == "ok") return true;
        if (error) *error = "the store's check found damage: " + verdict;
        failedCode = SQLITE_CORRUPT;
        failedErrno = 0;
        return false;
    }
    bool useWriteAheadLog(std::string* error) {
        sqlite3_stmt* st = statement("PRAGMA journal_mode=WAL");
        if (!st) return fail(error);
        std::string mode;
        if (sqlite3_step(st) == SQLITE_ROW) {
            auto p = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
            mode = p ? p : "";
        }
        if (sqlite3_reset(st) != SQLITE_OK) return fail(error);
        if (mode != "wal") APPLOG_WARN("store: journal mode is '{}', not wal", mode);
        return true;
    }
    bool migrate(const Model& model, std::string& identifier, std::string* error);
    bool load(StoreCore& core, std::string* error);
};

bool SqliteStore::Impl::migrate(const Model& model, std::string& identifier, std::string* error) {
    if (!run("CREATE TABLE IF NOT EXISTS store_metadata (key TEXT PRIMARY KEY NOT NULL, value)", error)) return false;
    const auto storedModel = meta("modelName");
    if (storedModel && *storedModel != model.name()) {
        if (error) *error = fmt::format("the store belongs to the model '{}', not '{}'", *storedModel, model.name());
        return false;
    }
    std::int64_t version = metaInt("schemaVersion");
    for (std::size_t ei = 0; ei < model.entityCount(); ++ei) {
        const EntityDescription& e = model.entity(ei);
        std::vector<std::pair<std::string, const char*>> columns;
        for (const auto& a : e.attributes()) columns.emplace_back(a.name, sqlType(a.type));
        for (const auto& r : e.relationships())
            if (!r.toMany) {
                columns.emplace_back(r.name, "INTEGER");
                columns.emplace_back(r.name + "_ord", "INTEGER");
            }
        std::string create = "CREATE TABLE IF NOT EXISTS " + quote(e.name()) + " (\"pk\" INTEGER PRIMARY KEY";
        for (const auto& [name, type] : columns) create += ", " + quote(name) + " " + type;
        create += ")";
        if (!run(create, error)) return false;
        // Additive migration: columns a newer model added.
        std::set<std::string> present;
        sqlite3_stmt* info = statement("PRAGMA table_info(" + quote(e.name()) + ")");
        if (!info) return fail(error);
        while (sqlite3_step(info) == SQLITE_ROW) {
            auto p = reinterpret_cast<const char*>(sqlite3_column_text(info, 1));
            if (p) present.insert(p);
        }
        sqlite3_reset(info);
        for (const auto& [name, type] : columns) {
            if (present.count(name)) continue;
            APPLOG_INFO("store: adding column {}.{}", e.name(), name);
            if (!run("ALTER TABLE " + quote(e.name()) + " ADD COLUMN " + quote(name) + " " + type, error)) return false;
        }
        for (const auto& r : e.relationships()) {
            if (!r.toMany || !r.primary) continue;
            std::string t = joinTable(e, r);
            if (!run("CREATE TABLE IF NOT EXISTS " + quote(t) +
                         " (\"src\" INTEGER NOT NULL, \"dst\" INTEGER NOT NULL, \"ord\" INTEGER NOT NULL,"
                         " PRIMARY KEY (\"src\", \"dst\")) WITHOUT ROWID",
                     error) ||
                !run("CREATE INDEX IF NOT EXISTS " + quote(t + "_dst") + " ON " + quote(t) + " (\"dst\")", error))
                return false;
        }
    }
    if (!storedModel && !setMeta("modelName", model.name(), error)) return false;
    if (version < model.version()) {
        if (!setMeta("schemaVersion", std::to_string(model.version()), error)) return false;
    } else if (version > model.version()) {
        APPLOG_WARN("store: schema version {} is newer than this program's {}; unknown columns are kept as they are",
                    version, model.version());
    }
    auto id = meta("storeIdentifier");
    if (!id || id->empty()) {
        identifier = newIdentifier();
        if (!setMeta("storeIdentifier", identifier, error)) return false;
    } else {
        identifier = *id;
    }
    return true;
}

namespace {

// The phases of reading the store file into the tables, each a named step of SqliteStore::Impl::load.
// Every method that reads answers false, with the reason in `error`, at the first statement SQLite
// refuses or the first key the tables cannot hold.
class TableLoader {
public:
    TableLoader(SqliteStore::Impl& d, StoreCore& core) : d_(d), core_(core), model_(*core.model) {}

    // The entity's rows, ordered by key: their values and to-one links (key and stamp columns), and
    // the entity's key counter, past every key read.
    bool loadRows(std::size_t ei, std::string* error) {
        const EntityDescription& e = model_.entity(ei);
        Table& t = core_.tables[ei];
        t.attrCount = e.attributes().size();
        std::vector<std::size_t> toOnes;
        const std::string select = rowSelect(e, toOnes);
        reserveForHighestKey(e, t);
        sqlite3_stmt* st = d_.statement(select);
        if (!st) return d_.fail(error);
        std::int64_t maxPk = 0;
        int rc;
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
            std::int64_t pk = sqlite3_column_int64(st, 0);
            if (pk <= 0 || pk > kMaxKey) {
                sqlite3_reset(st);
                if (error) *error = fmt::format("{} has an object key out of range ({})", e.name(), pk);
                return false;
            }
            readRow(st, e, t, pk, toOnes);
            maxPk = std::max(maxPk, pk);
        }
        sqlite3_reset(st);
        if (rc != SQLITE_DONE) return d_.fail(error);
        std::int64_t stored = d_.metaInt("nextKey." + e.name());
        if (stored > kMaxKey) {
            if (error) *error = fmt::format("{} has a key counter out of range ({})", e.name(), stored);
            return false;
        }
        t.nextKey = std::max(stored, maxPk + 1);
        t.persistedNextKey = std::max<std::int64_t>(stored, 1);
        return true;
    }

    // The to-many side of each one-to-many pair, which follows from the key columns. A key pointing
    // at no row is dropped.
    void linkInverseSets() {
        for (std::size_t ei = 0; ei < model_.entityCount(); ++ei) {
            const EntityDescription& e = model_.entity(ei);
            Table& t = core_.tables[ei];
            for (std::size_t r = 0; r < e.relationships().size(); ++r) {
                const auto& rd = e.relationships()[r];
                if (rd.toMany) continue;
                Table& dest = core_.tables[rd.destinationIndex];
                for (std::size_t pk = 1; pk < t.rows.size(); ++pk) {
                    Row* row = t.rows[pk].get();
                    if (!row || !row->rels[r].one) continue;
                    RelSlot& slot = row->rels[r];
                    Row* target = dest.row(slot.one);
                    if (!target) {
                        slot.one = 0;
                        slot.stamp = 0;
                        continue;
                    }
                    target->rels[rd.inverseIndex].many.push_back({static_cast<std::int64_t>(pk), slot.stamp});
                    maxStamp_ = std::max(maxStamp_, slot.stamp);
                }
            }
        }
    }

    // Both sides of each many-to-many pair, from its join table; a join row missing either object
    // is left out.
    bool loadJoinTables(std::string* error) {
        for (std::size_t ei = 0; ei < model_.entityCount(); ++ei) {
            const EntityDescription& e = model_.entity(ei);
            for (std::size_t r = 0; r < e.relationships().size(); ++r) {
                const auto& rd = e.relationships()[r];
                if (!rd.toMany || !rd.primary) continue;
                if (!loadJoinTable(ei, r, error)) return false;
            }
        }
        return true;
    }

    // Every set in stamp order (the order links were made), key order among equal stamps.
    void sortSets() {
        for (auto& t : core_.tables)
            for (auto& row : t.rows) {
                if (!row) continue;
                for (auto& slot : row->rels)
                    if (slot.many.size() > 1)
                        std::sort(slot.many.begin(), slot.many.end(), [](const Link& x, const Link& y) {
                            return x.stamp != y.stamp ? x.stamp < y.stamp : x.pk < y.pk;
                        });
            }
    }

    // The next link stamp: the stored counter, or past every stamp read when that is higher.
    void setStampCounter() {
        auto storedStamp = static_cast<std::uint64_t>(std::max<std::int64_t>(d_.metaInt("nextLinkStamp"), 1));
        core_.nextStamp = std::max(storedStamp, maxStamp_ + 1);
        core_.persistedNextStamp = storedStamp;
    }

private:
    // The query of the entity's rows: the key, every attribute, then each to-one relationship's key
    // and stamp columns, whose relationships go into `toOnes`.
    static std::string rowSelect(const EntityDescription& e, std::vector<std::size_t>& toOnes) {
        std::string select = "SELECT \"pk\"";
        for (const auto& a : e.attributes()) select += ", " + quote(a.name);
        for (std::size_t r = 0; r < e.relationships().size(); ++r)
            if (!e.relationships()[r].toMany) {
                toOnes.push_back(r);
                select += ", " + quote(e.relationships()[r].name) + ", " + quote(e.relationships()[r].name + "_ord");
            }
        select += " FROM " + quote(e.name()) + " ORDER BY \"pk\"";
        return select;
    }

    // Room for the highest key at once: growing row by row would lay the values out again at every
    // doubling, which made most of the time of opening a large store.
    void reserveForHighestKey(const EntityDescription& e, Table& t) {
        if (sqlite3_stmt* top = d_.statement("SELECT MAX(\"pk\") FROM " + quote(e.name()))) {
            if (sqlite3_step(top) == SQLITE_ROW) {
                const std::int64_t highest = sqlite3_column_int64(top, 0);
                if (highest > 0 && highest <= kMaxKey) t.reserveRow(highest);
            }
            sqlite3_reset(top);
        }
    }

    // The row `pk` from the statement's current result row, as rowSelect laid its columns out.
    static void readRow(sqlite3_stmt* st, const EntityDescription& e, Table& t, std::int64_t pk,
                        const std::vector<std::size_t>& toOnes) {
        auto row = std::make_unique<Row>();
        t.reserveRow(pk);
        Value* values = t.attrs(pk);
        int col = 1;
        for (const auto& a : e.attributes()) *values++ = SqliteStore::Impl::column(st, col++, a.type);
        row->rels.resize(e.relationships().size());
        for (std::size_t r : toOnes) {
            RelSlot& slot = row->rels[r];
            slot.one = sqlite3_column_int64(st, col++);
            slot.stamp = static_cast<std::uint64_t>(sqlite3_column_int64(st, col++));
        }
        t.rows[rowIndex(pk)] = std::move(row);
    }

    bool loadJoinTable(std::size_t ei, std::size_t r, std::string* error) {
        const EntityDescription& e = model_.entity(ei);
        const auto& rd = e.relationships()[r];
        sqlite3_stmt* st = d_.statement("SELECT \"src\", \"dst\", \"ord\" FROM " + quote(joinTable(e, rd)));
        if (!st) return d_.fail(error);
        Table& src = core_.tables[ei];
        Table& dst = core_.tables[rd.destinationIndex];
        int rc;
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
            std::int64_t a = sqlite3_column_int64(st, 0), b = sqlite3_column_int64(st, 1);
            auto stamp = static_cast<std::uint64_t>(sqlite3_column_int64(st, 2));
            Row* ra = src.row(a);
            Row* rb = dst.row(b);
            if (!ra || !rb) continue;
            ra->rels[r].many.push_back({b, stamp});
            rb->rels[rd.inverseIndex].many.push_back({a, stamp});
            maxStamp_ = std::max(maxStamp_, stamp);
        }
        sqlite3_reset(st);
        return rc == SQLITE_DONE || d_.fail(error);
    }

    SqliteStore::Impl& d_;
    StoreCore& core_;
    const Model& model_;
    std::uint64_t maxStamp_ = 0;  // the highest link stamp read
};

}  // namespace

bool SqliteStore::Impl::load(StoreCore& core, std::string* error) {
    core.tables.clear();
    core.tables.resize(core.model->entityCount());
    TableLoader loader(*this, core);
    // 1. Each entity's rows with their values and to-one links, and its key counter.
    for (std::size_t ei = 0; ei < core.model->entityCount(); ++ei)
        if (!loader.loadRows(ei, error)) return false;
    // 2. The to-many side of every one-to-many pair, from the key columns read in 1.
    loader.linkInverseSets();
    // 3. The many-to-many pairs, once every row they join is there.
    if (!loader.loadJoinTables(error)) return false;
    // 4. Every set in the order its links were made; then the stamp counter past every stamp read.
    loader.sortSets();
    loader.setStampCounter();
    return true;
}

namespace {

// The journal's statements, on the store's connection and cached like the store's own.
class SqlJournalWriter : public JournalWriter {
public:
    explicit SqlJournalWriter(SqliteStore::Impl& d) : d_(d) {}
    bool execute(std::string_view sql, const std::vector<Value>& values, std::string* error) override {
        sqlite3_stmt* st = prepare(sql, values, error);
        return st && d_.step(st, error);
    }
    bool query(std::string_view sql, const std::vector<Value>& values, const std::function<bool(const Row&)>& each,
               std::string* error) override {
        sqlite3_stmt* st = prepare(sql, values, error);
        if (!st) return false;
        int rc;
        Row row;
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
            int n = sqlite3_column_count(st);
            row.assign(static_cast<std::size_t>(n), Value());
            for (int i = 0; i < n; ++i) {
                switch (sqlite3_column_type(st, i)) {
                    case SQLITE_INTEGER:
                        row[static_cast<std::size_t>(i)] = SqliteStore::Impl::column(st, i, AttributeType::Integer);
                        break;
                    case SQLITE_FLOAT:
                        row[static_cast<std::size_t>(i)] = SqliteStore::Impl::column(st, i, AttributeType::Real);
                        break;
                    case SQLITE_TEXT:
                        row[static_cast<std::size_t>(i)] = SqliteStore::Impl::column(st, i, AttributeType::Text);
                        break;
                    case SQLITE_BLOB:
                        row[static_cast<std::size_t>(i)] = SqliteStore::Impl::column(st, i, AttributeType::Bytes);
                        break;
                    default: break;
                }
            }
            if (!each(row)) {
                rc = SQLITE_DONE;
                break;
            }
        }
        sqlite3_reset(st);
        return rc == SQLITE_DONE || d_.fail(error);
    }

private:
    sqlite3_stmt* prepare(std::string_view sql, const std::vector<Value>& values, std::string* error) {
        sqlite3_stmt* st = d_.statement(sql);
        if (!st) {
            d_.fail(error);
            return nullptr;
        }
        for (std::size_t i = 0; i < values.size(); ++i) d_.bind(st, static_cast<int>(i) + 1, values[i]);
        return st;
    }
    SqliteStore::Impl& d_;
};

}  // namespace

SqliteStore::~SqliteStore() = default;

}  // namespace plat::store::detail

namespace plat::store {

OpenProblem openProblemOf(int sqliteCode, int systemErrno) {
    if (systemErrno == ENOSPC || systemErrno == EDQUOT) return OpenProblem::diskFull;
    if (systemErrno == EISDIR) return OpenProblem::folderInPlace;
    switch (sqliteCode & 0xff) {
        case SQLITE_FULL: return OpenProblem::diskFull;
        // A new file in a folder the user may not write fails as SQLITE_CANTOPEN with whatever errno
        // the read-only retry left (ENOENT); a file or folder without the right to write as READONLY.
        case SQLITE_READONLY:
        case SQLITE_PERM:
        case SQLITE_CANTOPEN:
        case SQLITE_AUTH: return OpenProblem::noPermission;
        case SQLITE_CORRUPT:
        case SQLITE_NOTADB: return OpenProblem::damaged;
        default: break;
    }
    if (systemErrno == EACCES || systemErrno == EPERM || systemErrno == EROFS) return OpenProblem::noPermission;
    return OpenProblem::other;
}

}  // namespace plat::store

namespace plat::store::detail {

std::unique_ptr<SqliteStore> SqliteStore::open(const std::string& path, StoreCore& core, std::string* error,
                                               OpenProblem* problem) {
    auto store = std::unique_ptr<SqliteStore>(new SqliteStore());
    store->impl_ = std::make_unique<Impl>();
    Impl& d = *store->impl_;
    if (openInto(d, path, core, error)) return store;
    if (problem) *problem = openProblemOf(d.failedCode, d.failedErrno);
    return nullptr;
}

bool SqliteStore::openInto(Impl& d, const std::string& path, StoreCore& core, std::string* error) {
    // A folder where the file belongs would read as a file the user may not write.
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) {
        if (error) *error = path + " is a folder";
        d.failedCode = SQLITE_CANTOPEN;
        d.failedErrno = EISDIR;
        return false;
    }
    if (sqlite3_open_v2(path.c_str(), &d.db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK) {
        d.fail(error);
        return false;
    }
    sqlite3_busy_timeout(d.db, 5000);
    // Nothing is written until the store is known sound: a store refused here stays as it was, byte
    // for byte, also when closing it would have moved its log into the file.
    sqlite3_db_config(d.db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    if (sqlite3_db_readonly(d.db, "main") == 1) {
        if (error) *error = "the file opened for reading only";
        d.failedCode = SQLITE_READONLY;
        return false;
    }
    if (!d.checkSound(error)) return false;
    std::string identifier;
    // A page cache of up to 16 MiB: a commit of some thousand rows (an import, a merge) stays in
    // memory until it is written once, instead of spilling pages to the log half-way and writing
    // them again. Statements of many rows keep their undo pages in memory: once one of a long
    // commit outgrew SQLite's in-memory room for them, every later one wrote them to a temporary file.
    if (!d.run("PRAGMA synchronous=FULL", error) || !d.run("PRAGMA cache_size=-16384", error) ||
        !d.run("PRAGMA temp_store=MEMORY", error) || !d.run("BEGIN IMMEDIATE", error))
        return false;
    // The schema brought up to the model and every row read in one transaction: rows the tables
    // cannot hold refuse the store before the migration is committed. A store already up to date
    // writes nothing here.
    if (!d.migrate(*core.model, identifier, error) || !d.load(core, error) || !d.run("COMMIT", error)) {
        // The rollback's own outcome does not hide why the open failed.
        const int code = d.failedCode, systemErrno = d.failedErrno;
        d.run("ROLLBACK", nullptr);
        d.failedCode = code;
        d.failedErrno = systemErrno;
        return false;
    }
    if (!d.useWriteAheadLog(error)) return false;
    sqlite3_db_config(d.db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 0, nullptr);
    core.identifier = std::make_shared<const std::string>(identifier);
    // The first screen after opening reads as fast as the tenth.
    for (std::size_t e = 0; e < core.tables.size(); ++e)
        core.tables[e].prepareCaches(core.model->entity(static_cast<int>(e)));
    return true;
}

namespace {

// The statements of one commit, each a named phase of SqliteStore::commit. Every method answers false
// at the first statement SQLite refuses; the caller then rolls the transaction back.
class CommitWriter {
public:
    CommitWriter(SqliteStore::Impl& d, const Model& model)
        : d_(d), model_(model), inserts_(model.entityCount()), joinInserts_(model.entityCount()) {}

    // The object's own row: inserted, deleted (with its rows in the join tables) or changed.
    bool writeObject(const Pending& item) {
        const Overlay& ov = *item.overlay;
        if (ov.inserted && ov.deleted) return true;
        if (ov.inserted) return insertRow(item.key, ov);
        if (ov.deleted) return deleteRow(item.key);
        if (!ov.attrs.empty() || !ov.toOne.empty()) return updateRow(item.key, ov);
        return true;
    }

    // The join rows of a kept object's to-many relationships: members removed, then members added
    // (a member moved within the relationship is written again with its new place).
    bool writeToManyChanges(const Pending& item) {
        const ObjectKey& k = item.key;
        const Overlay& ov = *item.overlay;
        if (ov.deleted) return true;
        const EntityDescription& e = model_.entity(k.entity);
        for (const auto& [r, delta] : ov.toMany) {
            const auto& rd = e.relationships()[r];
            if (!rd.primary) continue;
            std::string t = quote(joinTable(e, rd));
            for (std::int64_t m : delta.removed) {
                if (delta.added.count(m)) continue;  // re-added below with its new place
                sqlite3_stmt* st = d_.statement("DELETE FROM " + t + " WHERE \"src\" = ? AND \"dst\" = ?");
                if (!st) return false;
                sqlite3_bind_int64(st, 1, k.pk);
                sqlite3_bind_int64(st, 2, m);
                if (!d_.step(st, nullptr)) return false;
            }
            for (const auto& [m, stamp] : delta.added) {
                sqlite3_stmt* st = d_.statement(joinInsertSql(e, r));
                if (!st) return false;
                sqlite3_bind_int64(st, 1, k.pk);
                sqlite3_bind_int64(st, 2, m);
                sqlite3_bind_int64(st, 3, static_cast<std::int64_t>(stamp));
                if (!d_.step(st, nullptr)) return false;
            }
        }
        return true;
    }

    // The next free key of each entity and the next link stamp, where they moved.
    bool writeCounters(const StoreCore& core) {
        for (std::size_t ei = 0; ei < model_.entityCount(); ++ei) {
            const Table& t = core.tables[ei];
            if (t.nextKey != t.persistedNextKey &&
                !d_.setMeta("nextKey." + model_.entity(ei).name(), std::to_string(t.nextKey), nullptr))
                return false;
        }
        return core.nextStamp == core.persistedNextStamp ||
               d_.setMeta("nextLinkStamp", std::to_string(core.nextStamp), nullptr);
    }

private:
    bool insertRow(const ObjectKey& k, const Overlay& ov) {
        const EntityDescription& e = model_.entity(k.entity);
        sqlite3_stmt* st = d_.statement(insertSql(e));
        if (!st) return false;
        sqlite3_bind_int64(st, 1, k.pk);
        for (const auto& [i, v] : ov.attrs) d_.bind(st, 2 + i, v);
        int col = 2 + static_cast<int>(e.attributes().size());
        for (std::size_t r = 0; r < e.relationships().size(); ++r) {
            if (e.relationships()[r].toMany) continue;
            if (const Link* l = ov.one(r); l && l->pk) {
                sqlite3_bind_int64(st, col, l->pk);
                sqlite3_bind_int64(st, col + 1, static_cast<std::int64_t>(l->stamp));
            }
            col += 2;
        }
        return d_.step(st, nullptr);
    }

    bool deleteRow(const ObjectKey& k) {
        const EntityDescription& e = model_.entity(k.entity);
        sqlite3_stmt* st = d_.statement("DELETE FROM " + quote(e.name()) + " WHERE \"pk\" = ?");
        if (!st) return false;
        sqlite3_bind_int64(st, 1, k.pk);
        if (!d_.step(st, nullptr)) return false;
        for (const auto& r : e.relationships()) {
            if (!r.toMany) continue;
            const EntityDescription& dest = model_.entity(r.destinationIndex);
            const auto& back = dest.relationships()[r.inverseIndex];
            if (!back.toMany) continue;
            std::string sql = r.primary ? "DELETE FROM " + quote(joinTable(e, r)) + " WHERE \"src\" = ?"
                                        : "DELETE FROM " + quote(joinTable(dest, back)) + " WHERE \"dst\" = ?";
            sqlite3_stmt* j = d_.statement(sql);
            if (!j) return false;
            sqlite3_bind_int64(j, 1, k.pk);
            if (!d_.step(j, nullptr)) return false;
        }
        return true;
    }

    bool updateRow(const ObjectKey& k, const Overlay& ov) {
        const EntityDescription& e = model_.entity(k.entity);
        std::string sql = "UPDATE " + quote(e.name()) + " SET ";
        bool first = true;
        for (const auto& [i, v] : ov.attrs) {
            sql += (first ? "" : ", ") + quote(e.attributes()[i].name) + " = ?";
            first = false;
        }
        for (const auto& [r, l] : ov.toOne) {
            const std::string& name = e.relationships()[r].name;
            sql += (first ? "" : ", ") + quote(name) + " = ?, " + quote(name + "_ord") + " = ?";
            first = false;
        }
        sql += " WHERE \"pk\" = ?";
        sqlite3_stmt* st = d_.statement(sql);
        if (!st) return false;
        int col = 1;
        for (const auto& [i, v] : ov.attrs) d_.bind(st, col++, v);
        for (const auto& [r, l] : ov.toOne) {
            if (l.pk) {
                sqlite3_bind_int64(st, col, l.pk);
                sqlite3_bind_int64(st, col + 1, static_cast<std::int64_t>(l.stamp));
            }
            col += 2;
        }
        sqlite3_bind_int64(st, col, k.pk);
        return d_.step(st, nullptr);
    }

    // Each entity's insert and each join table's insert written once per commit, not once per row.
    const std::string& insertSql(const EntityDescription& e) {
        std::string& sql = inserts_[static_cast<std::size_t>(e.index())];
        if (!sql.empty()) return sql;
        sql = "INSERT INTO " + quote(e.name()) + " (\"pk\"";
        std::string marks = "?";
        for (const auto& a : e.attributes()) sql += ", " + quote(a.name), marks += ", ?";
        for (const auto& r : e.relationships())
            if (!r.toMany) sql += ", " + quote(r.name) + ", " + quote(r.name + "_ord"), marks += ", ?, ?";
        sql += ") VALUES (" + marks + ")";
        return sql;
    }
    const std::string& joinInsertSql(const EntityDescription& e, std::size_t rel) {
        auto& of = joinInserts_[static_cast<std::size_t>(e.index())];
        if (of.size() <= rel) of.resize(e.relationships().size());
        std::string& sql = of[rel];
        if (sql.empty())
            sql = "INSERT OR REPLACE INTO " + quote(joinTable(e, e.relationships()[rel])) +
                  " (\"src\", \"dst\", \"ord\") VALUES (?, ?, ?)";
        return sql;
    }

    SqliteStore::Impl& d_;
    const Model& model_;
    std::vector<std::string> inserts_;
    std::vector<std::vector<std::string>> joinInserts_;
};

}  // namespace

bool SqliteStore::commit(StoreCore& core, const ContextImpl& root, const PendingOrder& order, std::string* error) {
    Impl& d = *impl_;
    if (!d.db) {
        if (error) *error = "the store is closed";
        return false;
    }
    d.failedCode = SQLITE_OK;
    d.failedErrno = 0;
    // The rollback's own outcome (none may be active after a full disk) does not hide why it failed.
    auto rollBack = [&d] {
        const int code = d.failedCode, systemErrno = d.failedErrno;
        d.run("ROLLBACK", nullptr);
        d.failedCode = code;
        d.failedErrno = systemErrno;
    };
    auto abort = [&]() {
        std::string message = d.message();
        rollBack();
        if (error) *error = message;
        return false;
    };
    if (!d.run("BEGIN IMMEDIATE", error)) return false;
    CommitWriter writer(d, *core.model);
    // 1. Every changed object's own row, in the order the changes were made.
    for (const Pending& item : order)
        if (!writer.writeObject(item)) return abort();
    // 2. The join rows of the to-many relationships, once every row they point at is written.
    for (const Pending& item : order)
        if (!writer.writeToManyChanges(item)) return abort();
    // 3. The counters of keys and link stamps.
    if (!writer.writeCounters(core)) return abort();
    // 4. The journal's record goes into the same transaction: no change is stored without it.
    if (core.journal) {
        SqlJournalWriter journal(d);
        std::string message;
        if (!recordCommit(*core.journal, core, root, order, journal, &message)) {
            rollBack();
            if (error) *error = message;
            return false;
        }
    }
    // 5. The transaction ends; only then are the counters known to be stored.
    KIT_ASSERT(sqlite3_get_autocommit(d.db) == 0, "a commit's writes stay inside its one transaction");
    if (!d.run("COMMIT", nullptr)) return abort();
    for (auto& t : core.tables) t.persistedNextKey = t.nextKey;
    core.persistedNextStamp = core.nextStamp;
    return true;
}

bool SqliteStore::bookkeeping(const std::function<bool(JournalWriter&, std::string*)>& work, std::string* error) {
    Impl& d = *impl_;
    if (!d.db) {
        if (error) *error = "the store is closed";
        return false;
    }
    if (!d.run("BEGIN IMMEDIATE", error)) return false;
    SqlJournalWriter writer(d);
    std::string message;
    bool ok = false;
    try {
        ok = work(writer, &message);
    } catch (const std::exception& e) {
        message = std::string("the bookkeeping failed: ") + e.what();
    }
    if (!ok) {
        d.run("ROLLBACK", nullptr);
        if (error) *error = message.empty() ? "the bookkeeping was abandoned" : message;
        return false;
    }
    if (!d.run("COMMIT", error)) {
        d.run("ROLLBACK", nullptr);
        return false;
    }
    return true;
}

bool SqliteStore::lastCommitRefusedForRoom() const {
    return impl_ && impl_->failedCode != SQLITE_OK &&
           openProblemOf(impl_->failedCode, impl_->failedErrno) == OpenProblem::diskFull;
}

void SqliteStore::close() {
    if (impl_) impl_->close();
}

}  // namespace plat::store::detail
