// One connection to the ledger's database, SQLite or PostgreSQL, with the few operations the ledger
// needs. Statements are written once with $1, $2, ... parameters; results come back as text.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

namespace dotra::ledger {

// Every failure of the ledger: the message names what failed and never holds a password.
class LedgerError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

using Value = std::variant<std::monostate, std::int64_t, double, std::string>;
using Row = std::vector<std::optional<std::string>>;

class Database {
  public:
    virtual ~Database() = default;

    // Several statements without parameters (a migration).
    virtual void run_script(const std::string& sql) = 0;
    // One statement; the rows it returns.
    virtual std::vector<Row> query(const std::string& sql, const std::vector<Value>& params = {}) = 0;
    // One statement; the number of rows it changed.
    virtual std::int64_t execute(const std::string& sql, const std::vector<Value>& params = {}) = 0;

    // A write transaction waits until no other writer holds the database (SQLite: BEGIN IMMEDIATE with
    // a busy timeout; PostgreSQL: a transaction whose first write locks the ledger's state row).
    virtual void begin(bool write) = 0;
    virtual void commit() = 0;
    virtual void rollback() noexcept = 0;

    virtual const char* backend() const = 0;   // "sqlite" or "postgresql"
    virtual std::string describe() const = 0;  // the file, or the URL without its password
};

// A transaction that rolls back unless committed.
class Transaction {
  public:
    Transaction(Database& db, bool write) : db_(db) { db_.begin(write); }
    ~Transaction() {
        if (!done_) db_.rollback();
    }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void commit() {
        db_.commit();
        done_ = true;
    }

  private:
    Database& db_;
    bool done_ = false;
};

// Text of a result cell as a number (0 for a null cell).
std::int64_t as_int(const std::optional<std::string>& cell);
double as_double(const std::optional<std::string>& cell);
std::string as_text(const std::optional<std::string>& cell);

}  // namespace dotra::ledger
