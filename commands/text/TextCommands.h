// The text family's attribute watcher: the JIS and SJIS code maps of the multilingual text are loaded
// on the first use of their `fontencoding` in a run, by whichever element names the encoding (the text
// element itself is one of the graphics commands).
#pragma once

#include <string>

#include "lib/CommandTable.h"

namespace dotra {

const CommandFamily& text_family();

// Loads a code map file (path below the installation directory) of kind "JIS" or "SJIS". The engine's
// loader reads the map into the run (mixed/multilanguagesupport); tests may put another in its place,
// and null brings the engine's back.
using CodeMapLoader = void (*)(Run& run, const std::string& path, const char* kind);
void set_code_map_loader(CodeMapLoader loader);

// The text family's state of a run: which code maps are loaded.
struct CodeMapsLoaded {
    bool jis = false;
    bool sjis = false;
};

}  // namespace dotra
