// The shared ledger on a PostgreSQL server, through libpq.
#pragma once

#include <memory>
#include <string>

#include "ledger/Database.h"

namespace dotra::ledger {

// Connects to a PostgreSQL server; password, when not empty, is given to libpq apart from the URL.
std::unique_ptr<Database> open_postgresql(const std::string& url, const std::string& password);

}  // namespace dotra::ledger
