// dotra-ledger: page addresses given out once, and pen positions traced back to their pages.
#include <iostream>
#include <string>
#include <vector>

#include "ledger/LedgerCommand.h"
#include "ledger/Location.h"

int main(int argc, char** argv) {
    // First of all, so that `ps` never shows a password given in a URL for longer than this takes.
    const std::string password = dotra::ledger::scrub_passwords(argc, argv);
    return dotra::ledger::run_ledger_command(std::vector<std::string>(argv + 1, argv + argc), password,
                                             std::cout, std::cerr);
}
