// Where a ledger lives: an SQLite file or a PostgreSQL URL, and the password a URL may carry, which
// is taken out of the URL before anything prints or stores it.
#pragma once

#include <string>

namespace dotra::ledger {

// True for "postgresql://..." and "postgres://...".
bool is_postgresql_url(const std::string& where);

struct SplitUrl {
    std::string url;       // the URL without its password ("postgresql://user@host/db")
    std::string password;  // empty when the URL had none
};
SplitUrl split_password(const std::string& url);

// The URL as it may appear in messages: any password replaced by "***".
std::string redact(const std::string& url);

// The default ledger file: $XDG_DATA_HOME/dotra/ledger.sqlite (a relative XDG_DATA_HOME is ignored),
// else ~/.local/share/dotra/ledger.sqlite.
std::string default_ledger_path();

// Scrubs the password from every PostgreSQL URL among the program's arguments, in place, so that
// `ps` no longer shows it; returns the last password found (empty: none). Arguments are otherwise
// left as they were (a URL keeps its place, shortened).
std::string scrub_passwords(int argc, char** argv);

// The first line of a password file (without its line end); LedgerError when it cannot be read.
std::string read_password_file(const std::string& path);

}  // namespace dotra::ledger
