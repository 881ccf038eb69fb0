// Opening a ledger database: the check that it is one (or empty), and the numbered migrations of
// ledger/migrations applied in order, each in the transaction that records it.
#pragma once

#include "ledger/Database.h"

namespace dotra::ledger {

// The newest schema version this program knows.
int latest_schema_version();

// Brings the database to the newest schema. LedgerError for a database that holds tables of another
// application, or whose schema is newer than this program's.
void migrate(Database& db);

}  // namespace dotra::ledger
