// The embedded ledger: one SQLite file in WAL mode, writers serialised by BEGIN IMMEDIATE.
#include <sqlite3.h>
#include <sys/stat.h>

#include <string>
#include <unordered_map>

#include "ledger/SqliteDatabase.h"

namespace dotra::ledger {

namespace {

// How long a statement waits for a lock held by another connection before it fails: 30 seconds.
constexpr int kBusyTimeoutMs = 30000;

// "$1" -> "?1": SQLite reads numbered parameters as ?NNN.
std::string sqlite_parameters(const std::string& sql) {
    std::string out = sql;
    // Testing i + 1 against the size keeps the look-ahead in range and copes with an empty text.
    // Only the dollar sign changes, so "$12" becomes "?12".
    for (std::size_t i = 0; i + 1 < out.size(); ++i)
        if (out[i] == '$' && out[i + 1] >= '0' && out[i + 1] <= '9') out[i] = '?';
    return out;
}

class SqliteDatabase final : public Database {
  public:
    SqliteDatabase(const std::string& path, bool create) : path_(path) {
        // Without the create flag a missing file is an error. NOMUTEX leaves out SQLite's lock on
        // the connection, so two threads must not use one object at the same time.
        const int flags = SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0) | SQLITE_OPEN_NOMUTEX;
        if (sqlite3_open_v2(path.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
            std::string reason = db_ ? sqlite3_errmsg(db_) : "out of memory";
            // SQLite usually hands back a handle even when opening fails, and it has to be closed;
            // the message is copied first because it belongs to that handle.
            sqlite3_close(db_);
            db_ = nullptr;
            throw LedgerError("cannot open the ledger " + path + ": " + reason);
        }
        sqlite3_extended_result_codes(db_, 1);
        // Set before the first statement, so that the switch to WAL can already wait for other
        // connections.
        sqlite3_busy_timeout(db_, kBusyTimeoutMs);
        // A file that is not an SQLite database fails at its first read, here.
        try {
            query("PRAGMA journal_mode=WAL");
            // Both settings belong to the connection, not the file, so each opening repeats them.
            // SQLite ignores a change of foreign_keys inside a transaction.
            run_script("PRAGMA synchronous=NORMAL; PRAGMA foreign_keys=ON;");
        } catch (const LedgerError&) {
            // The destructor will not run after this throw, and the journal_mode statement is
            // already cached and must be finalized.
            close();
            throw;
        }
    }
    ~SqliteDatabase() override { close(); }

    void run_script(const std::string& sql) override {
        char* message = nullptr;
        if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
            // The message is allocated by sqlite3_exec, so it is copied before being freed, and
            // fail() throws only afterwards.
            std::string reason = message ? message : sqlite3_errmsg(db_);
            sqlite3_free(message);
            fail(reason);
        }
    }

    std::vector<Row> query(const std::string& sql, const std::vector<Value>& params = {}) override {
        sqlite3_stmt* stmt = prepare(sql, params);
        std::vector<Row> rows;
        for (;;) {
            const int rc = sqlite3_step(stmt);
            if (rc == SQLITE_DONE) break;
            if (rc != SQLITE_ROW) {
                // The statement stays in the cache, so it is reset before the throw and can be
                // bound again by a later call.
                sqlite3_reset(stmt);
                fail(sqlite3_errmsg(db_));
            }
            const int n = sqlite3_column_count(stmt);
            Row row(static_cast<std::size_t>(n));
            for (int i = 0; i < n; ++i) {
                // The type is read before sqlite3_column_text, which may convert the value. NULL
                // cells keep their default-constructed value, and others arrive as text, the
                // integer 42 as "42".
                if (sqlite3_column_type(stmt, i) == SQLITE_NULL) continue;
                const unsigned char* text = sqlite3_column_text(stmt, i);
                row[static_cast<std::size_t>(i)] =
                    std::string(reinterpret_cast<const char*>(text),
                                static_cast<std::size_t>(sqlite3_column_bytes(stmt, i)));
            }
            rows.push_back(std::move(row));
        }
        // SQLite refuses new bindings on a statement that was stepped and not reset.
        sqlite3_reset(stmt);
        return rows;
    }

    std::int64_t execute(const std::string& sql, const std::vector<Value>& params = {}) override {
        query(sql, params);
        // SQLite keeps the count of the latest INSERT, UPDATE or DELETE, so the result has meaning
        // for those statements only.
        return sqlite3_changes64(db_);
    }

    // IMMEDIATE takes the write lock at once, so a second writer waits here under the busy timeout
    // instead of failing later when a read transaction tries to write.
    void begin(bool write) override { run_script(write ? "BEGIN IMMEDIATE" : "BEGIN"); }
    void commit() override { run_script("COMMIT"); }
    void rollback() noexcept override {
        // Some errors make SQLite roll back by itself; autocommit is then on again and a further
        // ROLLBACK would be an error.
        if (!sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    }

    const char* backend() const override { return "sqlite"; }
    std::string describe() const override { return path_; }

  private:
    [[noreturn]] void fail(const std::string& reason) const {
        throw LedgerError("ledger " + path_ + ": " + reason);
    }

    sqlite3_stmt* prepare(const std::string& sql, const std::vector<Value>& params) {
        // The cache is keyed by the SQL as the caller wrote it. The reference points into the map,
        // so a new statement is stored in its slot directly.
        sqlite3_stmt*& stmt = statements_[sql];
        if (!stmt) {
            const std::string text = sqlite_parameters(sql);
            if (sqlite3_prepare_v2(db_, text.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
                // Removes the empty slot that operator[] created; stmt must not be used after
                // this.
                statements_.erase(sql);
                fail(sqlite3_errmsg(db_));
            }
        }
        // A reset keeps old bindings, so they are cleared, and a parameter not supplied this time
        // is NULL.
        sqlite3_clear_bindings(stmt);
        for (std::size_t i = 0; i < params.size(); ++i) {
            const int at = static_cast<int>(i) + 1;
            const Value& v = params[i];
            if (const auto* n = std::get_if<std::int64_t>(&v)) {
                sqlite3_bind_int64(stmt, at, *n);
            } else if (const auto* d = std::get_if<double>(&v)) {
                sqlite3_bind_double(stmt, at, *d);
            } else if (const auto* s = std::get_if<std::string>(&v)) {
                // SQLITE_TRANSIENT makes SQLite copy the text, since the binding outlives the
                // caller's vector while the statement sits in the cache.
                sqlite3_bind_text(stmt, at, s->data(), static_cast<int>(s->size()), SQLITE_TRANSIENT);
            } else {
                sqlite3_bind_null(stmt, at);
            }
        }
        return stmt;
    }

    void close() noexcept {
        // Statements go first, because sqlite3_close refuses to close a connection that still has
        // some. Clearing the map and db_ makes a second call do nothing.
        for (auto& [sql, stmt] : statements_) sqlite3_finalize(stmt);
        statements_.clear();
        if (db_) sqlite3_close(db_);
        db_ = nullptr;
    }

    std::string path_;
    sqlite3* db_ = nullptr;
    std::unordered_map<std::string, sqlite3_stmt*> statements_;
};

}  // namespace

std::unique_ptr<Database> open_sqlite(const std::string& path, bool create) {
    return std::make_unique<SqliteDatabase>(path, create);
}

}  // namespace dotra::ledger
