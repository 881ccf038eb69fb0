// The code maps of a run: loaded from the installation on the first element of the run that names the
// encoding (JIS or SJIS), read by every text element after it.
#pragma once

#include <string>

#include "mixed/multilanguagesupport/CodeMap.h"

namespace dotra {

struct Run;

enum class CodeMapKind { Jis, Sjis };

// Reads the map of kind "JIS" or "SJIS" from path into the run's maps. Raises engine error 4 ("ERROR:
// Could not open \"<path>\"") when the file cannot be opened.
void load_code_map(Run& run, const std::string& path, const char* kind);

// The map of a kind as loaded in this run, or null when the run has loaded no map.
const CodeMap* code_map(Run& run, CodeMapKind kind);

}  // namespace dotra
