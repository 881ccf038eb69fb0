// The composition root of the engine: the one place that lists the element families. A new family adds
// its header and one line to kFamilies (see docs/contributing.md).
#include "commands/Families.h"

#include <array>

#include "commands/graphics/GraphicsCommands.h"
#include "commands/graphics/ImageCommands.h"
#include "commands/pattern/PatternCommands.h"
#include "commands/stroke/StrokeCommands.h"
#include "commands/structure/StructureCommands.h"
#include "commands/text/TextCommands.h"
#include "lib/CommandTable.h"
#include "pattern/TemplateDictionary.h"

namespace dotra {

std::span<const CommandFamily> engine_families() {
    // In registration order: a later table replaces earlier entries of the same name.
    static const std::array kFamilies = {
        structure_family(), pattern_family(), text_family(),
        graphics_family(),  stroke_family(),  picture_family(),
    };
    return kFamilies;
}

namespace {

void load_run_data(Run& run) {
    run.templates = load_template_dictionary(run, run.settings.dotrahome + "data/dotra.xml");
}

void answer_conversion_query(Run& run, const std::string& query) {
    run_conversion_query(*run.templates, query);
}

}  // namespace

const EngineParts& engine_parts() {
    static const EngineParts kParts{engine_families(), &load_run_data, &answer_conversion_query};
    return kParts;
}

}  // namespace dotra
