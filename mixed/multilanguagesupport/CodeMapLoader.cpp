#include "mixed/multilanguagesupport/CodeMapLoader.h"

#include <string_view>

#include "lib/EngineError.h"
#include "lib/Run.h"

namespace dotra {

namespace {

// The run's two maps (created on the first load of the run, dropped with the run).
struct CodeMaps {
    CodeMap jis, sjis;
    CodeMap& of(CodeMapKind kind) { return kind == CodeMapKind::Jis ? jis : sjis; }
};

}  // namespace

void load_code_map(Run& run, const std::string& path, const char* kind) {
    CodeMap& map =
        run.state<CodeMaps>().of(std::string_view(kind) == "JIS" ? CodeMapKind::Jis : CodeMapKind::Sjis);
    if (!read_code_map_file(map, path))
        engine_abortf(kErrFileNotFound, "ERROR: Could not open \"%s\"", path.c_str());
}

const CodeMap* code_map(Run& run, CodeMapKind kind) {
    CodeMaps* maps = run.find_state<CodeMaps>();
    return maps ? &maps->of(kind) : nullptr;
}

}  // namespace dotra
