// Starts an external program (Ghostscript, ImageMagick) and waits for it. No shell ever sees the
// arguments: every file name is one argv element, redirections are file actions of the spawn.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "lib/tools/ProcessSpawn.h"

namespace dotra {

struct Run;

struct ToolCommand {
    std::string program;                        // found on PATH
    std::vector<std::string> args;              // one element per argument, passed as they are
    std::string stdout_path;                    // non-empty: standard output goes to this file ("> file")
    std::string stderr_path;                    // non-empty: standard error goes to this file ("2> file")
    std::vector<std::string> environment = {};  // "NAME=value" entries set for the program only
};

// The longest joined command line ("<program> <args> > out 2> err") that run_tool accepts.
constexpr std::size_t kMaxCommandLine = 4095;

// What run_tool starts for the command: quiet silences the program and runs it at nice 19.
SpawnRequest spawn_request(const ToolCommand& command, bool quiet);

// The command as one line for the log: program, arguments and redirections joined by single blanks.
std::string command_line_text(const ToolCommand& command);

// Logs "Executing: <program> <args>" in the verbose log of the run log (none without one; its messages
// then go to standard error), runs the program and waits. Quiet: the child's output goes to
// /dev/null unless redirected and it runs at nice 19. Returns the exit status (128 + signal when the
// program was killed), or -errno when it could not be started (a message goes to stderr), or -E2BIG
// without starting anything when the joined command line exceeds kMaxCommandLine characters.
int run_tool(const ToolCommand& command, bool quiet, Run* log = nullptr);

// Splits the -g option text into words: blanks separate words except inside double quotes, and the
// quote characters themselves are dropped (-g "-dA=1 \"-sB=x y\"" gives -dA=1 and -sB=x y).
std::vector<std::string> split_tool_options(const std::string& text);

// The Ghostscript program: $DOTRA_GS when set and not empty, else "gs".
std::string ghostscript_program();

// A relative path that begins with '-', '@', '%' or '|' gets "./" in front, so a program never reads it
// as an option, an argument file (@file), a device (%pipe%) or a pipe (|command).
std::string safe_path_argument(const std::string& path);

}  // namespace dotra
