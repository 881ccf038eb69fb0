// Copies a data file of the installation (prologs, the colour-separation dictionary, pidget graphics)
// into the run's output.
#pragma once

#include <string>

#include "lib/Run.h"

namespace dotra {

// path is relative to DOTRAHOME unless it already contains the home directory. In the second pass of
// the black-and-white mode (dot renderer 5) ".eps" files are skipped. The file is written up to its
// first zero byte, streamed in blocks. A file that cannot be opened prints "ERROR: Could not open
// \"<path>\"" on standard error and raises engine error 4; a read error raises engine error 5. A file of
// up to 4 MB is read once per run: later copies write what the first read.
void copy_data_file(Run& run, const std::string& path);

}  // namespace dotra
