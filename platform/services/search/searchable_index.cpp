#include "platform/services/search/searchable_index.h"

#include <sqlite3.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/runtime/log.h"
#include "platform/runtime/paths.h"
#include "platform/support/utf8.h"

namespace plat::services {

namespace {

namespace fs = std::filesystem;

// The items, and the full-text table over their title and description that reads its text from them
// (kept in step by the triggers). A deleted item is first only marked (`gone`): searches no longer see
// it, and when the next indexing brings it back unchanged, as every rebuild of a domain does for all
// but the items that changed, its text need not be indexed again. Indexing removes what stays marked.
// Version 1 of the file.
constexpr int kSchemaVersion = 1;
constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS items(
  id INTEGER PRIMARY KEY,
  identifier TEXT NOT NULL UNIQUE,
  domain TEXT NOT NULL,
  content_type TEXT NOT NULL,
  title TEXT NOT NULL,
  description TEXT NOT NULL,
  gone INTEGER NOT NULL DEFAULT 0);
CREATE INDEX IF NOT EXISTS items_domain ON items(domain);
CREATE VIRTUAL TABLE IF NOT EXISTS items_text USING fts5(
  identifier UNINDEXED, title, description,
  content='items', content_rowid='id', tokenize='unicode61 remove_diacritics 2');
CREATE TRIGGER IF NOT EXISTS items_added AFTER INSERT ON items BEGIN
  INSERT INTO items_text(rowid, identifier, title, description)
    VALUES (new.id, new.identifier, new.title, new.description);
END;
CREATE TRIGGER IF NOT EXISTS items_removed AFTER DELETE ON items BEGIN
  INSERT INTO items_text(items_text, rowid, identifier, title, description)
    VALUES ('delete', old.id, old.identifier, old.title, old.description);
END;
)sql";

// A title counts five times a description: a word of the name beats one of the date lines.
constexpr const char* kSearchSql =
    "SELECT items.identifier, items.title, items.description FROM items_text "
    "JOIN items ON items.id = items_text.rowid WHERE items_text MATCH ?1 AND items.gone = 0 "
    "ORDER BY bm25(items_text, 0.0, 5.0, 1.0) LIMIT ?2";

bool isDamage(int rc) {
    const int primary = rc & 0xff;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB || primary == SQLITE_FORMAT;
}

bool isSpace(char32_t c) {
    return c == 0 || (c >= 0x09 && c <= 0x0d) || c == 0x20 || c == 0x85 || c == 0xa0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 || c == 0x202f || c == 0x205f || c == 0x3000;
}

std::string columnText(sqlite3_stmt* s, int column) {
    const unsigned char* text = sqlite3_column_text(s, column);
    return text ? std::string(reinterpret_cast<const char*>(text), sqlite3_column_bytes(s, column)) : std::string();
}

struct Statement {
    sqlite3_stmt* s = nullptr;
    ~Statement() { sqlite3_finalize(s); }
};

}  // namespace

std::string SearchIndexError::description() const {
    return "SearchIndexError " + std::to_string(code) + ": " + message;
}

// The thread, its queue and the connection. Shared with the thread, so an index released on its own
// worker (by the last completion holding it) lets the thread finish on its own.
struct SearchableIndex::Worker {
    using Task = std::function<void()>;

    explicit Worker(fs::path path) : file(std::move(path)) {}
    ~Worker() { closeDb(); }

    fs::path file;
    std::mutex mutex;
    std::condition_variable wake, idle;
    std::deque<Task> tasks;
    bool running = false;  // a task is under way
    bool stopping = false;
    std::thread thread;
    std::thread::id threadId;

    sqlite3* db = nullptr;
    bool opened = false;  // tried; db none after that means the file could not be opened
    std::optional<SearchIndexError> openError;

    void post(Task task) {
        std::lock_guard lock(mutex);
        tasks.push_back(std::move(task));
        wake.notify_one();
    }

    static void loop(const std::shared_ptr<Worker>& self) {
        std::unique_lock lock(self->mutex);
        for (;;) {
            self->wake.wait(lock, [&] { return self->stopping || !self->tasks.empty(); });
            if (self->tasks.empty()) break;  // stopping, and everything queued has run
            Task task = std::move(self->tasks.front());
            self->tasks.pop_front();
            self->running = true;
            lock.unlock();
            try {
                task();
            } catch (const std::exception& e) {
                APPLOG_ERROR("search index: a call failed: {}", e.what());
            } catch (...) {
                APPLOG_ERROR("search index: a call failed");
            }
            task = nullptr;  // what it captured goes before the call counts as finished
            lock.lock();
            self->running = false;
            if (self->tasks.empty()) self->idle.notify_all();
        }
        self->closeDb();
    }

    // ---- the connection ----

    // The connection's own message when it still holds one for this failure (finalizing a statement
    // clears it), else SQLite's text for the code.
    SearchIndexError errorOf(int rc, const char* what) const {
        std::string detail = db && sqlite3_errcode(db) == rc ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
        return {rc, std::string(what) + ": " + detail};
    }

    int exec(const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr); }

    // The first column of the first row of `sql`, as text; the statement is done when it returns.
    int readOne(const char* sql, std::string& text) {
        Statement s;
        int rc = sqlite3_prepare_v2(db, sql, -1, &s.s, nullptr);
        if (rc != SQLITE_OK) return rc;
        rc = sqlite3_step(s.s);
        if (rc != SQLITE_ROW) return rc == SQLITE_DONE ? SQLITE_CORRUPT : rc;
        text = columnText(s.s, 0);
        return SQLITE_OK;
    }

    void closeDb() {
        if (db) sqlite3_close_v2(db);
        db = nullptr;
    }

    // Opens the file, sets it up and checks it; answers the result code of the first failure.
    int tryOpen() {
        int rc = sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                                 nullptr);
        if (rc != SQLITE_OK) return rc;
        sqlite3_extended_result_codes(db, 1);
        sqlite3_busy_timeout(db, 2000);
        // A damaged file shows itself at the first read.
        std::string text;
        if ((rc = readOne("PRAGMA quick_check", text)) != SQLITE_OK) return rc;
        if (text != "ok") return SQLITE_CORRUPT;
        if ((rc = readOne("PRAGMA user_version", text)) != SQLITE_OK) return rc;
        // Another layout (an older or newer build's, or someone else's file): made anew.
        if (text != "0" && text != std::to_string(kSchemaVersion)) return SQLITE_FORMAT;
        if ((rc = exec("PRAGMA journal_mode=WAL")) != SQLITE_OK) return rc;
        // Derived data: a power cut may lose the last rebuild (the next one redoes it), never the file.
        if ((rc = exec("PRAGMA synchronous=NORMAL")) != SQLITE_OK) return rc;
        if ((rc = exec("BEGIN IMMEDIATE")) != SQLITE_OK) return rc;
        rc = exec(kSchema);
        if (rc == SQLITE_OK) rc = exec(("PRAGMA user_version=" + std::to_string(kSchemaVersion)).c_str());
        if (rc != SQLITE_OK) {
            exec("ROLLBACK");
            // Tables of that name with other columns: not our file.
            return (rc & 0xff) == SQLITE_ERROR ? SQLITE_FORMAT : rc;
        }
        if ((rc = exec("COMMIT")) != SQLITE_OK) return rc;
        // The statements the calls use must compile against what is there.
        Statement probe;
        rc = sqlite3_prepare_v2(db, kSearchSql, -1, &probe.s, nullptr);
        return (rc & 0xff) == SQLITE_ERROR ? SQLITE_FORMAT : rc;
    }

    // Moves the damaged file (and its journal files) aside, so the next open starts empty.
    void setAside() {
        closeDb();
        std::error_code ec;
        fs::path aside = file;
        aside += ".damaged";
        fs::rename(file, aside, ec);
        if (ec) fs::remove(file, ec);
        for (const char* suffix : {"-wal", "-shm"}) {
            fs::path extra = file;
            extra += suffix;
            fs::remove(extra, ec);
        }
        APPLOG_WARN("search index: {} was damaged; set aside as {}, a new one is made", file.string(), aside.string());
    }

    // Opens at the first call; a damaged file is set aside once and a new one made.
    bool ensureOpen() {
        if (db) return true;
        if (opened) return false;
        opened = true;
        std::error_code ec;
        fs::create_directories(file.parent_path(), ec);
        for (int attempt = 0; attempt < 2; ++attempt) {
            int rc = tryOpen();
            if (rc == SQLITE_OK) return true;
            openError = errorOf(rc, "the index could not be opened");
            if (attempt == 0 && isDamage(rc)) {
                setAside();
                continue;
            }
            closeDb();
            APPLOG_ERROR("search index: {}", openError->description());
            // A full disk passes once space is freed: the next call opens it then (each change rebuilds
            // the index), where other failures would only repeat.
            if ((rc & 0xff) == SQLITE_FULL) opened = false;
            return false;
        }
        return false;
    }

    // Runs `work` inside one transaction; on damage the file is made anew and the work run once more
    // (the index is derived data: the caller's next rebuild fills it).
    std::optional<SearchIndexError> transaction(const std::function<int()>& work) {
        for (int attempt = 0; attempt < 2; ++attempt) {
            if (!ensureOpen()) return openError;
            int rc = exec("BEGIN IMMEDIATE");
            if (rc == SQLITE_OK) rc = work();
            if (rc == SQLITE_OK) rc = exec("COMMIT");
            if (rc == SQLITE_OK) return std::nullopt;
            SearchIndexError error = errorOf(rc, "the index could not be changed");
            exec("ROLLBACK");
            if (attempt == 0 && isDamage(rc)) {
                setAside();
                opened = false;
                continue;
            }
            return error;
        }
        return openError;
    }

    int indexAll(const std::vector<SearchableItem>& items) {
        Statement revive, remove, insert, purge;
        // An unchanged item (marked gone or not) only loses its mark.
        int rc = sqlite3_prepare_v2(db,
                                    "UPDATE items SET gone = 0 WHERE identifier = ?1 AND domain = ?2 AND "
                                    "content_type = ?3 AND title = ?4 AND description = ?5",
                                    -1, &revive.s, nullptr);
        if (rc == SQLITE_OK)
            rc = sqlite3_prepare_v2(db, "DELETE FROM items WHERE identifier = ?1", -1, &remove.s, nullptr);
        if (rc == SQLITE_OK)
            rc = sqlite3_prepare_v2(db,
                                    "INSERT INTO items(identifier, domain, content_type, title, description) "
                                    "VALUES (?1, ?2, ?3, ?4, ?5)",
                                    -1, &insert.s, nullptr);
        if (rc == SQLITE_OK) rc = sqlite3_prepare_v2(db, "DELETE FROM items WHERE gone = 1", -1, &purge.s, nullptr);
        if (rc != SQLITE_OK) return rc;
        auto bind = [](sqlite3_stmt* st, int at, const std::string& text) {
            sqlite3_bind_text(st, at, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
        };
        auto run = [](sqlite3_stmt* st) {
            int result = sqlite3_step(st);
            sqlite3_reset(st);
            return result == SQLITE_DONE ? SQLITE_OK : result;
        };
        for (const SearchableItem& item : items) {
            const auto& a = item.attributeSet;
            const std::string& title = a.title ? *a.title : std::string();
            const std::string& description = a.contentDescription ? *a.contentDescription : std::string();
            for (sqlite3_stmt* st : {revive.s, insert.s}) {
                bind(st, 1, item.uniqueIdentifier);
                bind(st, 2, item.domainIdentifier);
                bind(st, 3, a.contentType);
                bind(st, 4, title);
                bind(st, 5, description);
            }
            if ((rc = run(revive.s)) != SQLITE_OK) return rc;
            if (sqlite3_changes(db) > 0) continue;
            bind(remove.s, 1, item.uniqueIdentifier);
            if ((rc = run(remove.s)) != SQLITE_OK) return rc;
            if ((rc = run(insert.s)) != SQLITE_OK) return rc;
        }
        return run(purge.s);
    }

    int deleteDomains(const std::vector<std::string>& domains) {
        Statement mark;
        int rc =
            sqlite3_prepare_v2(db, "UPDATE items SET gone = 1 WHERE domain = ?1 AND gone = 0", -1, &mark.s, nullptr);
        if (rc != SQLITE_OK) return rc;
        for (const std::string& domain : domains) {
            sqlite3_bind_text(mark.s, 1, domain.data(), static_cast<int>(domain.size()), SQLITE_STATIC);
            rc = sqlite3_step(mark.s);
            sqlite3_reset(mark.s);
            if (rc != SQLITE_DONE) return rc;
        }
        return SQLITE_OK;
    }

    // Reads run outside an explicit transaction; a damaged file is made anew (and answers nothing).
    std::vector<SearchHit> find(const std::string& expression, std::size_t limit) {
        std::vector<SearchHit> hits;
        if (!ensureOpen()) return hits;
        Statement s;
        int rc = sqlite3_prepare_v2(db, kSearchSql, -1, &s.s, nullptr);
        if (rc == SQLITE_OK) {
            sqlite3_bind_text(s.s, 1, expression.data(), static_cast<int>(expression.size()), SQLITE_STATIC);
            sqlite3_bind_int64(s.s, 2, static_cast<sqlite3_int64>(std::min<std::size_t>(limit, 1u << 20)));
            while ((rc = sqlite3_step(s.s)) == SQLITE_ROW)
                hits.push_back({columnText(s.s, 0), columnText(s.s, 1), columnText(s.s, 2)});
        }
        if (rc != SQLITE_DONE) {
            APPLOG_ERROR("search index: the search failed: {}", errorOf(rc, "search").description());
            hits.clear();
            if (isDamage(rc)) {
                setAside();
                opened = false;
            }
        }
        return hits;
    }

    bool has(const std::string& identifier) {
        if (!ensureOpen()) return false;
        Statement s;
        if (sqlite3_prepare_v2(db, "SELECT 1 FROM items WHERE identifier = ?1 AND gone = 0", -1, &s.s, nullptr) !=
            SQLITE_OK)
            return false;
        sqlite3_bind_text(s.s, 1, identifier.data(), static_cast<int>(identifier.size()), SQLITE_STATIC);
        return sqlite3_step(s.s) == SQLITE_ROW;
    }
};

namespace {

std::mutex& defaultMutex() {
    static std::mutex m;
    return m;
}
std::shared_ptr<SearchableIndex>& defaultSlot() {
    static std::shared_ptr<SearchableIndex> index;
    return index;
}

}  // namespace

template <class T, class F>
T SearchableIndex::onWorker(F work, T fallback) {
    if (isWorkerThread()) return work();
    auto done = std::make_shared<std::promise<T>>();
    auto answer = done->get_future();
    {
        std::lock_guard lock(worker_->mutex);
        if (worker_->stopping) return fallback;
    }
    worker_->post([done, work] { done->set_value(work()); });
    try {
        return answer.get();
    } catch (const std::future_error&) {
        return fallback;  // the work threw (and was logged)
    }
}

std::shared_ptr<SearchableIndex> SearchableIndex::defaultIndex() {
    std::lock_guard lock(defaultMutex());
    auto& slot = defaultSlot();
    if (!slot) slot = std::make_shared<SearchableIndex>(rt::paths::library() / kFileName);
    return slot;
}

void SearchableIndex::resetDefaultForTesting() {
    std::shared_ptr<SearchableIndex> old;
    {
        std::lock_guard lock(defaultMutex());
        old = std::exchange(defaultSlot(), nullptr);
    }
}

SearchableIndex::SearchableIndex(std::filesystem::path file)
    : file_(std::move(file)), worker_(std::make_shared<Worker>(file_)) {
    auto worker = worker_;
    std::lock_guard lock(worker->mutex);
    worker->thread = std::thread([worker] { Worker::loop(worker); });
    worker->threadId = worker->thread.get_id();
}

SearchableIndex::~SearchableIndex() {
    {
        std::lock_guard lock(worker_->mutex);
        worker_->stopping = true;
        worker_->wake.notify_all();
    }
    // Released by a completion on the worker itself: the thread ends on its own once the queue is empty.
    if (isWorkerThread())
        worker_->thread.detach();
    else if (worker_->thread.joinable())
        worker_->thread.join();
}

bool SearchableIndex::isWorkerThread() const {
    std::lock_guard lock(worker_->mutex);
    return std::this_thread::get_id() == worker_->threadId;
}

void SearchableIndex::indexItems(std::vector<SearchableItem> items, Completion completion) {
    auto worker = worker_.get();
    worker_->post([worker, items = std::move(items), completion = std::move(completion)] {
        auto error = worker->transaction([&] { return worker->indexAll(items); });
        if (error) APPLOG_WARN("search index: indexing failed: {}", error->description());
        if (completion) completion(error);
    });
}

void SearchableIndex::deleteItems(std::vector<std::string> domainIdentifiers, Completion completion) {
    auto worker = worker_.get();
    worker_->post([worker, domains = std::move(domainIdentifiers), completion = std::move(completion)] {
        auto error = worker->transaction([&] { return worker->deleteDomains(domains); });
        if (error) APPLOG_WARN("search index: deleting failed: {}", error->description());
        if (completion) completion(error);
    });
}

std::vector<SearchHit> SearchableIndex::search(std::string_view text, std::size_t limit) {
    std::string expression = matchExpression(text);
    if (expression.empty() || limit == 0) return {};
    auto worker = worker_.get();
    return onWorker<std::vector<SearchHit>>([worker, expression, limit] { return worker->find(expression, limit); },
                                            {});
}

bool SearchableIndex::contains(const std::string& identifier) {
    auto worker = worker_.get();
    return onWorker<bool>([worker, identifier] { return worker->has(identifier); }, false);
}

void SearchableIndex::waitUntilIdle() {
    if (isWorkerThread()) return;
    std::unique_lock lock(worker_->mutex);
    worker_->idle.wait(lock, [&] { return worker_->tasks.empty() && !worker_->running; });
}

std::string SearchableIndex::matchExpression(std::string_view text) {
    std::string expression, word;
    auto endWord = [&] {
        if (word.empty()) return;
        if (!expression.empty()) expression += ' ';
        expression += '"';
        for (char c : word) {
            if (c == '"') expression += '"';
            expression += c;
        }
        expression += "\"*";
        word.clear();
    };
    std::size_t i = 0;
    for (std::size_t count = 0; i < text.size() && count < kMaxQueryCharacters; ++count) {
        char32_t c = support::utf8::decode(text, i);
        if (isSpace(c))
            endWord();
        else
            support::utf8::append(word, c);
    }
    endWord();
    return expression;
}

}  // namespace plat::services
