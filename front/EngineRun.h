// Running the engine on a document: temporary input file, argument and environment lists, the
// in-process call of the engine's entry.
#pragma once

#include <string>
#include <vector>

namespace talvo {

class TalvoDoc;

// The engine's entry operation: argument count, argument vector, environment list (null-terminated).
using EngineEntry = int (*)(int argc, char** argv, char** envp);

// Replaces the entry that runs use (tests watch the argument lists with it); null restores the engine.
// Returns the previous entry.
EngineEntry set_engine_entry(EngineEntry entry);

// Creates a new, empty temporary input file exclusively, under the name pattern of temp_input_name,
// taking the next name on a clash. Returns its path, or the empty text after an Error.
std::string create_temp_input_file();

// Writes document into inputPath, runs the engine with arguments plus the run switches, the document's
// switches (emptied afterwards) and DOTRAHOME, and removes the input unless KeepTempFiles is set.
int run_engine(TalvoDoc& document, const std::string& inputPath, std::vector<std::string> arguments);

// The installation directory the engine gets when DOTRAHOME is not set at all: the data installed with
// this library (beside its install prefix, also after a relocated install), else the one of the
// configured prefix; empty when neither holds the engine's data (the engine then fails with -29). The
// lookup is library_installation_home of lib/tools/InstallationHome.h.
std::string installed_engine_home();

}  // namespace talvo
