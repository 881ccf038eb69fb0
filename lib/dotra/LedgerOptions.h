// The dotra program's ledger options: --ledger DB records every page the run writes in the address
// ledger (docs/ledger.md); --ledger-job NAME names the job the document prints for; --strict fails the
// run when a page's address belongs to another job.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "ledger/Ledger.h"

namespace dotra_program {

struct LedgerOptions {
    std::string db;  // empty: no ledger
    std::string job;
    bool strict = false;
    std::string error;  // a malformed option
};

// Takes the ledger options out of args (args[0] is the program name).
LedgerOptions take_ledger_options(std::vector<std::string>& args);

// The open ledger and its recorder for the run.
struct LedgerSession {
    std::unique_ptr<dotra::ledger::Ledger> ledger;
    std::unique_ptr<dotra::ledger::LedgerRecorder> recorder;
};
// Opens the ledger; password: what was scrubbed from the command line. Throws LedgerError.
LedgerSession open_ledger_session(const LedgerOptions& options, const std::string& password);

}  // namespace dotra_program
