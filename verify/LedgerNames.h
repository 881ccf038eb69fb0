// dotra-verify --ledger: the documents and pages that the address ledger knows for what a page shows.
#pragma once

#include <ostream>
#include <string>

#include "verify/Report.h"

namespace dotra::ledger {
class Ledger;
}

namespace dotra::verify {

// One line per printed page (or address given out) under the areas of the page, in the order of the
// areas: "  ledger: 1.0.0.1 is page 1 of "Notebook" (notebook.pdf), job 'notebook-7'"; a line saying
// so when the ledger knows nothing of them.
void write_ledger_names(std::ostream& out, ledger::Ledger& ledger, const PageReport& page);

}  // namespace dotra::verify
