/*
 * Recognises a ledger database and brings its schema up to date, refusing databases that belong to
 * something else. A current ledger is confirmed by reads alone; otherwise the checks are made
 * again inside a write transaction, because another process may have migrated in between. The
 * pending migrations, their records and the final check of the state row share that one
 * transaction, so they take effect together at the commit.
 */
#include "ledger/Schema.h"

#include <string>

#include "ledger/Migrations.h"

namespace dotra::ledger {

namespace {

// "DOTL": the SQLite header's application id of a ledger file.
constexpr std::int64_t kApplicationId = 0x444f544c;
// The PostgreSQL advisory lock that serialises two first openings of one database.
constexpr std::int64_t kMigrationLock = 0x444f544c;

bool has_table(Database& db, const std::string& name) {
    if (std::string(db.backend()) == "sqlite")
        return !db.query("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = $1", {name}).empty();
    // Only the connection's current schema is searched, so tables in other schemas of the same
    // database do not count.
    return !db.query(
                  "SELECT 1 FROM information_schema.tables WHERE table_schema = current_schema() AND "
                  "table_name = $1",
                  {name})
                .empty();
}

std::int64_t table_count(Database& db) {
    if (std::string(db.backend()) == "sqlite")
        return as_int(db.query("SELECT count(*) FROM sqlite_master WHERE type = 'table'").at(0).at(0));
    return as_int(
        db.query("SELECT count(*) FROM information_schema.tables WHERE table_schema = current_schema()")
            .at(0)
            .at(0));
}

[[noreturn]] void foreign(Database& db, const std::string& why) {
    throw LedgerError(db.describe() + " is not a dotra ledger: " + why);
}

}  // namespace

// Relies on kMigrations being in ascending order of version; migrate() also applies them in array
// order.
int latest_schema_version() { return kMigrations[std::size(kMigrations) - 1].version; }

void migrate(Database& db) {
    const bool sqlite = std::string(db.backend()) == "sqlite";
    if (sqlite) {
        const std::int64_t id = as_int(db.query("PRAGMA application_id").at(0).at(0));
        // SQLite reports 0 for a file whose id was never set, so 0 is let through and the table
        // checks below decide.
        if (id != 0 && id != kApplicationId) foreign(db, "the file belongs to another application");
    }
    // The usual case, an up-to-date ledger, needs no write.
    if (has_table(db, "schema_migrations") && has_table(db, "ledger_state") &&
        as_int(db.query("SELECT COALESCE(MAX(version), 0) FROM schema_migrations").at(0).at(0)) ==
            latest_schema_version()) {
        const auto application = db.query("SELECT application FROM ledger_state WHERE id = 1");
        if (application.empty() || as_text(application[0][0]) != "dotra-ledger")
            foreign(db, "its state table is not the ledger's");
        return;
    }
    Transaction transaction(db, true);
    // The lock belongs to the transaction and is released when it ends. A second opener waits
    // here, then finds the first one's tables in the queries that follow.
    if (!sqlite) db.query("SELECT pg_advisory_xact_lock($1)", {kMigrationLock});
    const bool known = has_table(db, "schema_migrations");
    // Without schema_migrations, only a database with no tables at all is accepted as a new
    // ledger.
    if (!known && table_count(db) > 0)
        foreign(db, "it holds tables of another application (give the ledger a database of its own)");
    if (known && !has_table(db, "ledger_state")) foreign(db, "its schema table is not the ledger's");
    if (!known)
        db.run_script("CREATE TABLE schema_migrations (version INTEGER PRIMARY KEY, name TEXT NOT NULL)");
    // MAX over an empty table is NULL, which COALESCE turns into 0, so a new ledger starts before
    // its first migration.
    const std::int64_t current =
        as_int(db.query("SELECT COALESCE(MAX(version), 0) FROM schema_migrations").at(0).at(0));
    if (current > latest_schema_version())
        throw LedgerError(db.describe() + " has ledger schema " + std::to_string(current) +
                          ", newer than this program's " + std::to_string(latest_schema_version()) +
                          ": use a newer dotra-ledger");
    for (const Migration& m : kMigrations) {
        // With 2 as the highest recorded version, versions 1 and 2 are skipped and 3 onwards run,
        // each recorded right after its script.
        if (m.version <= current) continue;
        db.run_script(m.sql);
        db.execute("INSERT INTO schema_migrations (version, name) VALUES ($1, $2)",
                   {std::int64_t{m.version}, std::string(m.name)});
    }
    // Checked before the commit, so a ledger_state without the expected row makes the function
    // throw with nothing committed.
    const auto application = db.query("SELECT application FROM ledger_state WHERE id = 1");
    if (application.empty() || as_text(application[0][0]) != "dotra-ledger")
        foreign(db, "its state table is not the ledger's");
    // The id is stamped only when no version had been recorded. It is part of the same
    // transaction, so a failed first opening does not leave the file marked.
    if (sqlite && current == 0) db.run_script("PRAGMA application_id = " + std::to_string(kApplicationId));
    transaction.commit();
}

}  // namespace dotra::ledger
