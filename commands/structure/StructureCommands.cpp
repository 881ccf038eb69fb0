// postscript, setbase, table, tr and td, and the registration table of the structure commands.
#include <cstdio>

#include "commands/structure/DocumentCommands.h"
#include "commands/structure/StructureCommands.h"
#include "lib/EngineError.h"
#include "lib/EngineLog.h"

namespace dotra {

namespace {

void postscript_start(Run& run, AttributeSet& own) {
    const char* data = own_text(own, "data");
    engine_log(run, "- Including postscript code '%s'", data ? data : "");
    if (data) run.sink->write_format("%s\n", data);
}

// Moves the element's base by its own x and y; returns nothing, the new base is in own.
void move_base(Run& run, AttributeSet& own) {
    double nx = read_length(run, own_text(own, "x"), 0) + inherited_number(run, "basex", 0);
    double ny = read_length(run, own_text(own, "y"), 0) + inherited_number(run, "basey", 0);
    engine_log(run, "- Setting new base to %.3f, %.3f\n", nx, ny);
    set_own_number(run, own, "basex", nx);
    set_own_number(run, own, "basey", ny);
}

void setbase_start(Run& run, AttributeSet& own) { move_base(run, own); }

void table_start(Run& run, AttributeSet& own) {
    move_base(run, own);
    if (!own_text(own, "ygrid"))
        engine_abortf(kErrGridParam, "Error on line %d, missing parameter ygrid in <table>.\n",
                      current_line(run));
    if (!own_text(own, "xgrid"))
        engine_abortf(kErrGridParam, "Error on line %d, missing parameter xgrid in <table>.\n",
                      current_line(run));
    double gx = read_length(run, own_text(own, "xgrid"), 0);
    double gy = read_length(run, own_text(own, "ygrid"), 0);
    engine_log(run, "- Generating new table with grid %.3f, %.3f\n", gx, gy);
    set_own_number(run, own, "xgrid", gx);
    set_own_number(run, own, "ygrid", gy);
}

// Every row starts at the table's left edge.
void tr_start(Run& run, AttributeSet& own) {
    if (const char* basex = inherited_text(run, "basex")) set_own_text(run, own, "basex", basex);
}

// Advances the nearest holder of base by the inherited grid. Outside a table there is no grid, and the
// base stays as it is.
void advance_base(Run& run, const char* base, const char* grid) {
    const char* step = inherited_text(run, grid);
    AttributeSet* holder = nearest_holder(run, base);
    if (!step || !holder) return;
    set_own_number(run, *holder, base, own_number(*holder, base, 0) + parse_number(step, 0));
}

void tr_end(Run& run) { advance_base(run, "basey", "ygrid"); }

void td_start(Run&, AttributeSet&) {}

void td_end(Run& run) { advance_base(run, "basex", "xgrid"); }

// Element name -> handlers of the structure commands, in registration order.
constexpr CommandEntry kStructureCommands[] = {
    {"dotra", document_start, document_end},
    {"postscript", postscript_start, nullptr},
    {"setbase", setbase_start, nullptr},
    {"table", table_start, nullptr},
    {"tr", tr_start, tr_end},
    {"td", td_start, td_end},
};

}  // namespace

std::span<const CommandEntry> structure_commands() { return kStructureCommands; }

const CommandFamily& structure_family() {
    static const CommandFamily family{"structure", kStructureCommands};
    return family;
}

}  // namespace dotra
