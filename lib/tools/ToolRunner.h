// Starts an external program (Ghostscript, ImageMagick) and waits for it. No shell ever sees the
// arguments: every file name is one argv element, redirections are file actions of the spawn.
#pragma once

#include <string>
#include <vector>

namespace dotra {

struct ToolCommand {
    std::string program;              // found on PATH
    std::vector<std::string> args;    // one element per argument, passed as they are
    std::string stdout_path;          // non-empty: standard output goes to this file ("> file")
    std::string stderr_path;          // non-empty: standard error goes to this file ("2> file")
};

// Logs "Executing: <program> <args>", runs the program and waits. Quiet: the child's output goes to
// /dev/null unless redirected and it runs at nice 19. Returns the exit status, or a negative value when
// the program could not be started or the joined command line exceeds 4095 characters.
int run_tool(const ToolCommand& command, bool quiet);

// Splits the -g option text into words (quotes group, backslash escapes).
std::vector<std::string> split_tool_options(const std::string& text);

// The Ghostscript program: $DOTRA_GS when set and not empty, else "gs".
std::string ghostscript_program();

// A relative path that begins with '-' gets "./" in front, so a program never reads it as an option.
std::string safe_path_argument(const std::string& path);

}  // namespace dotra
