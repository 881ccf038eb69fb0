// The engine's XML input through every element family, as one run would read it: the template
// dictionary is loaded once per process and shared by every input; the output is counted, not kept.
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>

#include "commands/Families.h"
#include "fuzz/FuzzSupport.h"
#include "lib/EngineError.h"
#include "lib/ParameterStack.h"
#include "lib/StringPool.h"
#include "lib/XmlReader.h"
#include "pattern/TemplateDictionary.h"

namespace {

std::shared_ptr<dotra::TemplateDictionary> templates() {
    static const std::shared_ptr<dotra::TemplateDictionary> shared = [] {
        dotra::Run run;
        run.settings.dotrahome = DOTRA_SOURCE_DIR "/";
        dotra::engine_parts().load_run_data(run);
        return run.templates;
    }();
    return shared;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The document element asks Ghostscript for its version; a program that cannot be started answers
    // at once, without a process per input.
    setenv("DOTRA_GS", "/nonexistent/dotra-fuzz-gs", 1);
    templates();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    dotra::Run run;
    run.settings.dotrahome = DOTRA_SOURCE_DIR "/";
    run.settings.quiet = true;
    run.parts = &dotra::engine_parts();
    run.templates = templates();
    // Smaller limits than a real run's keep every input fast; they are limits all the same.
    run.limits.max_parser_bytes = 64u << 20;
    run.pool->set_limit(64u << 20);
    run.sink = std::make_unique<fuzz::NullSink>();
    auto globals = std::make_unique<dotra::AttributeSet>();
    globals->put("indent", dotra::run_text(run, ""));
    globals->put("spotplatename", dotra::run_text(run, "TalvoPattern"));
    run.params = std::make_unique<dotra::ParameterStack>();
    run.params->push(std::move(globals));
    std::FILE* input = fmemopen(const_cast<std::uint8_t*>(data), size, "r");
    if (!input) return 0;
    run.input.reset(input);
    try {
        dotra::parse_input(run, run.input.get());
    } catch (const dotra::EngineError&) {
    } catch (const std::bad_alloc&) {  // a page too large for its dot buffer, and the like
    }
    return 0;
}
