// The ledger a test works on: a fresh SQLite file, or, when DOTRA_TEST_POSTGRESQL names a server (the
// tests' own, started by with_postgresql.sh), an emptied database on it.
#pragma once

#include <cstdlib>
#include <memory>
#include <string>

#include "ledger/Ledger.h"
#include "ledger/PostgresDatabase.h"
#include "pattern/TemplateDictionary.h"
#include "test/support/TempDir.h"

namespace ledger_test {

inline const char* postgresql_url() {
    const char* url = std::getenv("DOTRA_TEST_POSTGRESQL");
    return url && *url ? url : nullptr;
}

// A place for one ledger; where() is the --db value.
class LedgerPlace {
  public:
    LedgerPlace() {
        if (const char* url = postgresql_url()) {
            where_ = url;
            auto db = dotra::ledger::open_postgresql(where_, "");
            db->run_script("DROP SCHEMA public CASCADE; CREATE SCHEMA public;");
        } else {
            where_ = dir_.file("ledger.sqlite");
        }
    }
    const std::string& where() const { return where_; }
    std::unique_ptr<dotra::ledger::Ledger> open() const { return dotra::ledger::Ledger::open(where_); }
    const test_support::TempDir& dir() const { return dir_; }
    bool postgresql() const { return postgresql_url() != nullptr; }

  private:
    test_support::TempDir dir_{"dotra-ledger"};
    std::string where_;
};

// The installed template dictionary of the source tree.
inline std::shared_ptr<dotra::TemplateDictionary> installed_templates() {
    return dotra::load_template_dictionary(DOTRA_TEST_SOURCE_HOME "/data/dotra.xml");
}

}  // namespace ledger_test
