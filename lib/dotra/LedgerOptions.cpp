/*
 * Filters the ledger switches out of the command line, then opens the ledger they name. Parsing
 * reports problems through the error field, while opening reports them by exception.
 */
#include "lib/dotra/LedgerOptions.h"

namespace dotra_program {

LedgerOptions take_ledger_options(std::vector<std::string>& args) {
    LedgerOptions options;
    std::vector<std::string> kept;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        std::string* target = arg == "--ledger"       ? &options.db
                              : arg == "--ledger-job" ? &options.job
                                                      : nullptr;
        // Index 0 is the program name and is kept whatever it says. An empty value counts as
        // missing.
        if (i > 0 && target) {
            if (i + 1 >= args.size() || args[i + 1].empty()) {
                options.error = arg + " needs a value";
            } else {
                *target = args[++i];
            }
        } else if (i > 0 && arg == "--strict") {
            options.strict = true;
        } else {
            kept.push_back(arg);
        }
    }
    // An earlier error is not overwritten. With "--ledger-job spring" alone the message is
    // "--ledger-job needs --ledger"; if --strict is given too, it is the one named.
    if (options.error.empty() && options.db.empty() && (options.strict || !options.job.empty()))
        options.error = std::string(options.strict ? "--strict" : "--ledger-job") + " needs --ledger";
    args = std::move(kept);
    return options;
}

LedgerSession open_ledger_session(const LedgerOptions& options, const std::string& password) {
    LedgerSession session;
    dotra::ledger::OpenOptions open;
    open.password = password;
    session.ledger = dotra::ledger::Ledger::open(options.db, open);
    session.recorder =
        std::make_unique<dotra::ledger::LedgerRecorder>(*session.ledger, options.job, options.strict);
    return session;
}

}  // namespace dotra_program
