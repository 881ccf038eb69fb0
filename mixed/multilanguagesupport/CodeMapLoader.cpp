#include "mixed/multilanguagesupport/CodeMapLoader.h"

#include <string_view>

#include "lib/EngineError.h"
#include "lib/Run.h"

namespace dotra {

namespace {

// One table per kind for the process: they are large, and each run refills the ones it uses.
CodeMap& table(CodeMapKind kind) {
    static CodeMap jis, sjis;
    return kind == CodeMapKind::Jis ? jis : sjis;
}

}  // namespace

void load_code_map(Run&, const std::string& path, const char* kind) {
    CodeMap& map = table(std::string_view(kind) == "JIS" ? CodeMapKind::Jis : CodeMapKind::Sjis);
    map.clear();
    if (!read_code_map_file(map, path))
        engine_abortf(kErrFileNotFound, "ERROR: Could not open \"%s\"", path.c_str());
}

const CodeMap* code_map(Run&, CodeMapKind kind) { return &table(kind); }

}  // namespace dotra
