// The embedded ledger: one SQLite file in WAL mode, writers serialised by BEGIN IMMEDIATE.
#pragma once

#include <memory>
#include <string>

#include "ledger/Database.h"

namespace dotra::ledger {

// Opens (creating when create is true) an SQLite database file in WAL mode.
std::unique_ptr<Database> open_sqlite(const std::string& path, bool create);

}  // namespace dotra::ledger
