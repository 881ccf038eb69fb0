// The dotra-ledger program's commands (allocate, release, list, lookup), apart from main so that the
// tests run them in-process.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace dotra::ledger {

constexpr int kExitError = 1;    // the ledger refused or failed
constexpr int kExitUsage = 2;    // the command line is wrong
constexpr int kExitNothing = 3;  // lookup: nothing in the ledger there

// args excludes the program name. password: what was scrubbed from a URL among the arguments.
int run_ledger_command(const std::vector<std::string>& args, const std::string& password, std::ostream& out,
                       std::ostream& err);

// JSON string literal of text (quotes, backslashes and control characters escaped).
std::string json_string(const std::string& text);

}  // namespace dotra::ledger
