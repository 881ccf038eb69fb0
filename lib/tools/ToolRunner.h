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
    std::string stdin_path = {};                // non-empty: standard input comes from this file
    double time_limit = 0;                      // seconds the program may run (tool_time_limit); 0: none
    std::string work = {};                      // what it does, for the time-limit message
};

// The kinds of work outside programs do, each with its own time limit.
enum class ToolWork {
    version_probe,  // Ghostscript's -h for the document header: 30 s
    picture,        // one imported picture (bounding box, eps2eps, pdf2ps, convert): 120 s
    conversion,     // PDF or PCL of the document, the layout images: 60 s + 10 s per page
    page_images,    // page images at one resolution: 60 s + 10 s per page
    verify_render,  // the verifier's rendering of a document: 60 s + 10 s per page
};

// The time limit of the work on the given number of pages, in seconds: the default above times the
// time scale. 0 (no limit) when the scale is 0.
double tool_time_limit(ToolWork work, int pages = 1);

// The name of the work for messages ("picture conversion", ...).
const char* tool_work_name(ToolWork work);

// Sets command.time_limit and command.work from tool_time_limit.
void limit_tool(ToolCommand& command, ToolWork work, int pages = 1);

// The factor every default time limit is multiplied by: the value set last (the engine's global
// variable timescale), else the environment variable DOTRA_TIME_SCALE, else 1. 0 turns the limits off;
// a negative or unreadable value counts as 1.
void set_tool_time_scale(double scale);
void reset_tool_time_scale();  // back to DOTRA_TIME_SCALE or 1
double tool_time_scale();

// The line that a stopped program leaves as the run's error: "Error: gs did not finish within 70
// seconds, the time limit for document conversion; it was stopped".
std::string time_limit_message(const ToolCommand& command);

// The longest joined command line ("<program> <args> > out 2> err") that run_tool accepts.
constexpr std::size_t kMaxCommandLine = 4095;

// What run_tool starts for the command: quiet silences the program and runs it at nice 19.
SpawnRequest spawn_request(const ToolCommand& command, bool quiet);

// The command as one line for the log: program, arguments and redirections joined by single blanks.
std::string command_line_text(const ToolCommand& command);

// Logs "Executing: <program> <args>" in the verbose log of the run log (none without one; its messages
// then go to standard error), runs the program and waits. Quiet: the child's output goes to
// /dev/null unless redirected and it runs at nice 19. Returns the exit status (128 + signal when the
// program was killed), or -errno when it could not be started (a message goes to the run's messages), or
// -E2BIG without starting anything when the joined command line exceeds kMaxCommandLine characters. A program
// that outlives its time limit is stopped with its process group and the run ends with engine error 5
// (time_limit_message); a cancelled run stops it likewise and ends (check_cancelled).
int run_tool(const ToolCommand& command, bool quiet, Run* log = nullptr);

// Splits the -g option text into words: blanks separate words except inside double quotes, and the
// quote characters themselves are dropped (-g "-dA=1 \"-sB=x y\"" gives -dA=1 and -sB=x y).
std::vector<std::string> split_tool_options(const std::string& text);

// The Ghostscript program: $DOTRA_GS when set and not empty, else "gs".
std::string ghostscript_program();

// A relative path that begins with '-', '@', '%' or '|' gets "./" in front, so a program never reads it
// as an option, an argument file (@file), a device (%pipe%) or a pipe (|command).
std::string safe_path_argument(const std::string& path);

// Makes Ghostscript read the file through its standard input, named "/dev/stdin" (which stays seekable
// for PDF), so that no name can mean a pipe or a device, and names it refuses ("a|b.eps") still work.
// Returns the name for the argument list.
std::string ghostscript_stdin_input(ToolCommand& command, const std::string& path);

}  // namespace dotra
