// The engine's command-line switches: reading them into the run settings and the switch dictionary,
// and the usage text.
#pragma once

#include <string>
#include <vector>

#include "lib/Run.h"

namespace dotra {

enum class SwitchResult {
    proceed,  // all switches read
    usage,    // an unknown switch letter: the usage text has been printed, the run ends with 0
};

// Reads args (the first entry is skipped when it does not begin with "-") into run.settings and
// globals. A -pbw argument is rewritten to -pb+ in args, which the second pass of the black-and-white
// mode then reads. Raises engine error 2 for malformed switches.
SwitchResult read_switches(Run& run, std::vector<std::string>& args, AttributeSet& globals);

// After the switches (and after the printer and query steps): the image-generation presets (dpi 0,
// dotscale 1.0, default prolog, renderer 0 <-> 1 when an image map is made), the prolog kind and the
// prolog file name.
void derive_settings(Run& run, AttributeSet& globals);

// Prints the usage text to standard output.
void print_usage();

// Prolog kind of a prolog name: "default" 0, "k2cmy" 1, "twocomp" 2, "pdfx1a" 3, "raw" 4, other 6.
PrologKind prolog_kind_of(const std::string& name);

}  // namespace dotra
