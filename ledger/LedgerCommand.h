// The dotra-ledger program's commands (allocate, release, list, lookup), apart from main so that the
// tests run them in-process.
#pragma once

#include <ostream>
#include <string>

#include <vector>
#include "util/JsonString.h"

namespace dotra::ledger {

constexpr int kExitError = 1;    // the ledger refused or failed
constexpr int kExitUsage = 2;    // the command line is wrong
constexpr int kExitNothing = 3;  // lookup: nothing in the ledger there

// args excludes the program name. password: what was scrubbed from a URL among the arguments.
int run_ledger_command(const std::vector<std::string>& args, const std::string& password, std::ostream& out,
                       std::ostream& err);

using dotra::json_string;

}  // namespace dotra::ledger
