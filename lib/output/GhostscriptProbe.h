// Ghostscript's version text for the document notice. The probe runs `gs -h` while the input is being
// read: it is started with the run's files and only waited for when the document header needs it. The
// texts are kept per program (path, size, modification time) in $XDG_CACHE_HOME/dotra (or
// ~/.cache/dotra), so a program probed before is not run again until it changes.
#pragma once

#include <string>

#include "lib/Run.h"

namespace dotra {

// The first two lines of Ghostscript's -h output, each ending with a newline; the default texts when
// Ghostscript cannot be run or its output cannot be read.
struct GhostscriptVersion {
    std::string first = "Ghostscript not installed on target machine\n";
    std::string second = "Some DOTRA features will not work\n";
};

// Starts the probe of this run in the background (once; later calls do nothing), unless the cache knows
// the program. The program runs at the engine's own priority; quiet sends its standard error to
// /dev/null.
void start_ghostscript_probe(Run& run);

// The version: waits for the probe started before (or runs one now) and reads its output; a later call
// probes again.
GhostscriptVersion ghostscript_version(Run& run);

// Runs the probe now and waits for it; its output goes to a temporary file made like make_temp_file with
// near_path (the output path).
GhostscriptVersion probe_ghostscript(bool quiet, const std::string& near_path = "");

}  // namespace dotra
