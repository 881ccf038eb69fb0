// dotra-stamp: the dot pattern onto the pages of a PDF made in any other program (see docs/stamp.md).
#include <iostream>

#include "ledger/Location.h"
#include "stamp/Stamp.h"

int main(int argc, char** argv) {
    // First of all, so that `ps` never shows a password given in a ledger URL.
    const std::string password = dotra::ledger::scrub_passwords(argc, argv);
    std::string error;
    auto options =
        dotra::stamp::parse_options(std::vector<std::string>(argv + 1, argv + argc), error, std::cout);
    if (!options) {
        if (error.empty()) return dotra::stamp::kExitDone;
        std::cerr << "dotra-stamp: " << error << "\n"
                  << "Try 'dotra-stamp --help'.\n";
        return dotra::stamp::kExitFailed;
    }
    options->ledger_password = password;
    return dotra::stamp::run(*options, std::cout, std::cerr);
}
