// Where the installation directory is when DOTRAHOME does not name it: for the programs (dotra,
// dotra-verify, dotra-stamp, dotra-ledger) and for the document API's shared library.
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

// Where a program looks for the template dictionary, in order: the given path alone when there is one,
// else DOTRAHOME's data/dotra.xml when DOTRAHOME is set, else data/dotra.xml of each installation
// candidate.
std::vector<std::string> template_dictionary_candidates(const std::string& given);

// For code in a shared library (the document API's), the directories to try, in order: the data
// directory of the prefix whose library directory holds the file of the shared object this code is in
// (found with dladdr, its symbolic links resolved: the JVM may load it through lib/jni; also after a
// relocated install), the one of the configured prefix. No source tree: a library is used installed.
std::vector<std::string> library_installation_candidates();

// The first of the library's candidates that holds the file, else empty.
std::string library_installation_home(const std::string& file);

}  // namespace dotra
