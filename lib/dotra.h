// The DOTRA engine's entry: turns an XML description of pages into one PostScript document.
#pragma once

#include <string>

namespace dotra {

// argv holds the switches (argv[0] is skipped when it does not begin with "-"); envp is a list of
// "name=value" texts ending with a null entry, of which the first "DOTRAHOME=" entry names the
// installation directory. Returns 0 after a successful or informational run and the negated engine
// error code after a failure (engine_error_text() then holds the detail). Neither list is written to.
// Runs one after another in one process are independent; at most one may execute at a time.
int dotra_main(int argc, char** argv, char** envp);

// The error text of the most recent failed run of dotra_main on this thread ("<detail>\n<file>:<line>");
// it survives the run.
const std::string& engine_error_text();

// The fixed description of an engine error code ("Undefined error code." for 0 and for codes not in the
// table).
const char* engine_error_description(int code);

}  // namespace dotra
