// The dotra program's own command-line conventions, checked before the engine runs: --help and
// --version, unknown switches and global-variable names as errors with a suggestion, "-" for standard
// input and output, output suffixes that the engine does not write.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace dotra_program {

struct CommandLine {
    enum class Action {
        run,   // hand args to the engine
        exit,  // the program ends with exit_code (help and version printed, or an error reported)
    };
    Action action = Action::run;
    int exit_code = 0;
    std::vector<std::string> args;  // the arguments for the engine, "-" replaced
    bool verbose = false;           // -! given an odd number of times
    // "-i -": the index of the argument that now names /dev/stdin (0: none), and whether the run reads
    // its input twice (the two passes of the black-and-white mode), which a pipe cannot give.
    std::size_t stdin_arg = 0;
    bool stdin_attached = false;  // "-i-" (the value in the switch's own argument)
    bool two_passes = false;
};

// The exit code of a command line the program refuses.
constexpr int kUsageExit = 2;

// Reads the arguments (args[0] is the program name). Help and version go to out; errors go to err as
// "dotra: ..." followed by a line pointing at --help.
CommandLine read_command_line(std::vector<std::string> args, std::FILE* out, std::FILE* err);

// The names that "--name value" may set: every attribute that an element reads inherited, and the
// run-wide variables that are no element's attribute.
const std::vector<std::string>& global_variable_names();

// Edit distance with transpositions (optimal string alignment): "resolutoin" is one edit from
// "resolution".
std::size_t edit_distance(std::string_view a, std::string_view b);

// The candidate nearest to word, when it is near enough to be a likely typo and no other candidate is
// as near; empty otherwise.
std::string nearest(std::string_view word, const std::vector<std::string>& candidates);

// The program's help text: the engine's usage text and the program's own conventions.
void print_help(std::FILE* out);

}  // namespace dotra_program
