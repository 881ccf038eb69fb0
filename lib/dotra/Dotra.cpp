// The engine's public entry (lib/dotra.h) for the program and libdotra.so: the core's run with the
// composition root's families. This is the one place that hands the family list to a run.
#include "lib/dotra.h"

#include "commands/Families.h"
#include "lib/Engine.h"
#include "lib/dotra/DotraRecorded.h"

namespace dotra {

int dotra_main(int argc, char** argv, char** envp) { return run_engine(argc, argv, envp, engine_parts()); }

int dotra_main_recorded(int argc, char** argv, char** envp, PageRecorder* recorder) {
    return run_engine(argc, argv, envp, engine_parts(), recorder);
}

}  // namespace dotra
