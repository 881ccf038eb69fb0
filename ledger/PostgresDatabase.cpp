// The shared ledger on a PostgreSQL server, through libpq. Writers are serialised by the row lock
// that the ledger's first write in each transaction takes on its state row.
#include <libpq-fe.h>

#include <cstdio>
#include <string>

#include "ledger/Location.h"
#include "ledger/PostgresDatabase.h"

namespace dotra::ledger {

namespace {

std::string text_of(const Value& v) {
    if (const auto* n = std::get_if<std::int64_t>(&v)) return std::to_string(*n);
    if (const auto* d = std::get_if<double>(&v)) {
        char buffer[64];
        // Seventeen significant digits are enough for a double to come back unchanged when the
        // text is parsed.
        std::snprintf(buffer, sizeof buffer, "%.17g", *d);
        return buffer;
    }
    if (const auto* s = std::get_if<std::string>(&v)) return *s;
    // A null value ends up here as an empty text, and run() then sends a null pointer in its
    // place, so NULL and the empty string stay distinct.
    return {};
}

// Replaces libpq's default processor, which would print server notices on standard error.
void ignore_notice(void*, const char*) {}

class PostgresDatabase final : public Database {
  public:
    PostgresDatabase(const std::string& url, const std::string& password) : shown_(redact(url)) {
        const SplitUrl split = split_password(url);
        // A password given apart from the URL wins over one inside it. The reference stays valid
        // because split lives until the constructor ends.
        const std::string& secret = password.empty() ? split.password : password;
        // libpq stops at the first null key, so without a secret the password pair is not passed
        // at all.
        const char* keys[] = {"dbname", secret.empty() ? nullptr : "password", nullptr};
        const char* values[] = {split.url.c_str(), secret.c_str(), nullptr};
        // The final 1 makes libpq expand dbname as a complete connection URL instead of taking it
        // as a plain database name.
        conn_ = PQconnectdbParams(keys, values, 1);
        if (!conn_ || PQstatus(conn_) != CONNECTION_OK) {
            std::string reason = conn_ ? PQerrorMessage(conn_) : "out of memory";
            // The destructor does not run when a constructor throws, so the connection is released
            // here, after its message has been copied into reason.
            PQfinish(conn_);
            conn_ = nullptr;
            while (!reason.empty() && reason.back() == '\n') reason.pop_back();
            throw LedgerError("cannot connect to the ledger " + shown_ + ": " + reason);
        }
        PQsetNoticeProcessor(conn_, ignore_notice, nullptr);
    }
    ~PostgresDatabase() override { PQfinish(conn_); }

    void run_script(const std::string& sql) override { check(PQexec(conn_, sql.c_str())); }

    std::vector<Row> query(const std::string& sql, const std::vector<Value>& params = {}) override {
        PGresult* result = run(sql, params);
        std::vector<Row> rows;
        const int n = PQntuples(result), columns = PQnfields(result);
        rows.reserve(static_cast<std::size_t>(n));
        for (int r = 0; r < n; ++r) {
            Row row(static_cast<std::size_t>(columns));
            // PQgetvalue returns an empty string for NULL too, so PQgetisnull decides, and a NULL
            // cell keeps its default-constructed value.
            for (int c = 0; c < columns; ++c)
                if (!PQgetisnull(result, r, c))
                    row[static_cast<std::size_t>(c)] = std::string(
                        PQgetvalue(result, r, c), static_cast<std::size_t>(PQgetlength(result, r, c)));
            rows.push_back(std::move(row));
        }
        PQclear(result);
        return rows;
    }

    std::int64_t execute(const std::string& sql, const std::vector<Value>& params = {}) override {
        PGresult* result = run(sql, params);
        // PQcmdTuples gives the count as text, and an empty string for commands without one, which
        // becomes 0.
        const std::int64_t changed = std::strtoll(PQcmdTuples(result), nullptr, 10);
        PQclear(result);
        return changed;
    }

    // The write flag makes no difference here. Under READ COMMITTED each statement sees what was
    // committed before it began, so a writer that has waited for a lock reads the other writer's
    // result in its next statements.
    void begin(bool) override { run_script("BEGIN ISOLATION LEVEL READ COMMITTED"); }
    void commit() override { run_script("COMMIT"); }
    void rollback() noexcept override {
        // Outside a transaction there is nothing to undo. The result is dropped unchecked because
        // this method must not throw.
        if (PQtransactionStatus(conn_) != PQTRANS_IDLE) PQclear(PQexec(conn_, "ROLLBACK"));
    }

    const char* backend() const override { return "postgresql"; }
    std::string describe() const override { return shown_; }

  private:
    PGresult* run(const std::string& sql, const std::vector<Value>& params) {
        std::vector<std::string> texts;
        std::vector<const char*> values;
        texts.reserve(params.size());
        // All texts are built before a pointer into them is taken, since values only borrows their
        // characters until PQexecParams returns.
        for (const Value& v : params) texts.push_back(text_of(v));
        for (std::size_t i = 0; i < params.size(); ++i)
            values.push_back(std::holds_alternative<std::monostate>(params[i]) ? nullptr : texts[i].c_str());
        // The null type array leaves parameter types to the server, the null format array sends
        // them as text, and the last 0 asks for text results.
        PGresult* result = PQexecParams(conn_, sql.c_str(), static_cast<int>(values.size()), nullptr,
                                        values.data(), nullptr, nullptr, 0);
        const ExecStatusType status = PQresultStatus(result);
        // For these statuses check() frees the result and throws, so the caller receives only
        // successful results and must clear them.
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) check(result);
        return result;
    }

    // Takes ownership of the result and frees it on both paths.
    void check(PGresult* result) {
        const ExecStatusType status = PQresultStatus(result);
        if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) {
            PQclear(result);
            return;
        }
        // libpq returns a null result when it could not send the command or ran out of memory; its
        // status reads as a fatal error and the message is then on the connection.
        std::string reason = result ? PQresultErrorMessage(result) : PQerrorMessage(conn_);
        PQclear(result);
        while (!reason.empty() && reason.back() == '\n') reason.pop_back();
        throw LedgerError("ledger " + shown_ + ": " + reason);
    }

    std::string shown_;
    PGconn* conn_ = nullptr;
};

}  // namespace

std::unique_ptr<Database> open_postgresql(const std::string& url, const std::string& password) {
    return std::make_unique<PostgresDatabase>(url, password);
}

}  // namespace dotra::ledger
