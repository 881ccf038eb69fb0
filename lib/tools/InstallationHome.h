// Where the installation directory is when DOTRAHOME does not name it: for the dotra program and for
// dotra-verify alike.
#pragma once

#include <string>
#include <vector>

namespace dotra {

// The directories to try, in order: the data directory installed next to the running program (also
// after a relocated install), the one of the configured prefix, the source tree the program was built
// from.
std::vector<std::string> installation_candidates();

// The first candidate that holds the file (a path inside the installation directory), else the source
// tree.
std::string installation_home(const std::string& file);

}  // namespace dotra
