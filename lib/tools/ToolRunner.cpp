/*
 * Runs an outside program under a time limit and turns the outcome into a status or the end of the
 * run. A caller fills a ToolCommand, may have limit_tool set its limit, and hands it to run_tool,
 * which logs the command, checks its length, converts it with spawn_request and waits. The limits
 * depend on a process-wide time scale that is read from the environment on first use unless it was
 * set before.
 */
#include "lib/tools/ToolRunner.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "lib/EngineError.h"
#include "lib/EngineLog.h"
#include "lib/Run.h"
#include "lib/tools/Cancel.h"
#include "lib/tools/ProcessSpawn.h"
#include "lib/tools/TextFormat.h"

namespace dotra {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The limit in seconds, before scaling, is base + per_page * pages.
struct WorkLimit {
    const char* name;
    double base, per_page;
};

WorkLimit work_limit(ToolWork work) {
    switch (work) {
        case ToolWork::version_probe: return {"the version probe", 30, 0};
        case ToolWork::picture: return {"picture conversion", 120, 0};
        case ToolWork::conversion: return {"document conversion", 60, 10};
        case ToolWork::page_images: return {"page images", 60, 10};
        case ToolWork::verify_render: return {"rendering the document", 60, 10};
    }
    // Reached for a value outside the enumerators, which gets a flat 60 seconds.
    return {"work", 60, 0};
}

double scale_from_environment() {
    const char* text = std::getenv("DOTRA_TIME_SCALE");
    if (!text || !*text) return 1;
    char* end = nullptr;
    const double value = std::strtod(text, &end);
    // Trailing text such as "2x" is refused because end then stops before the terminator. NaN
    // fails both comparisons and infinity the upper one, so these count as 1 too.
    return (*end == '\0' && value >= 0 && value < 1e6) ? value : 1;
}

double time_scale = -1;  // -1: not read yet

}  // namespace

// Out-of-range values become 1, so a caller cannot bring back the negative "not read yet" mark.
void set_tool_time_scale(double scale) { time_scale = (scale >= 0 && scale < 1e6) ? scale : 1; }

void reset_tool_time_scale() { time_scale = scale_from_environment(); }

double tool_time_scale() {
    if (time_scale < 0) time_scale = scale_from_environment();
    return time_scale;
}

double tool_time_limit(ToolWork work, int pages) {
    const WorkLimit limit = work_limit(work);
    // Page counts below 1 count as one page. Five pages of conversion at scale 2 get 2 * (60 + 10
    // * 5) = 220 seconds; scale 0 gives 0, which means no limit.
    return tool_time_scale() * (limit.base + limit.per_page * std::max(1, pages));
}

const char* tool_work_name(ToolWork work) { return work_limit(work).name; }

void limit_tool(ToolCommand& command, ToolWork work, int pages) {
    command.time_limit = tool_time_limit(work, pages);
    command.work = tool_work_name(work);
}

std::string time_limit_message(const ToolCommand& command) {
    return format_text("Error: %s did not finish within %g seconds, the time limit for %s; it was stopped",
                       command.program.c_str(), command.time_limit,
                       command.work.empty() ? "it" : command.work.c_str());
}

// The two effects belong together: the returned name must go into the arguments of this same
// command, whose previous stdin_path is overwritten.
std::string ghostscript_stdin_input(ToolCommand& command, const std::string& path) {
    command.stdin_path = path;
    return "/dev/stdin";
}

SpawnRequest spawn_request(const ToolCommand& command, bool quiet) {
    SpawnRequest request;
    request.argv.reserve(command.args.size() + 1);
    request.argv.push_back(command.program);
    request.argv.insert(request.argv.end(), command.args.begin(), command.args.end());
    request.stdout_path = command.stdout_path;
    request.stderr_path = command.stderr_path;
    request.silence = quiet;
    request.idle_priority = quiet;
    request.environment = command.environment;
    request.stdin_path = command.stdin_path;
    request.time_limit = command.time_limit;
    return request;
}

// Arguments are not quoted, so one that contains a blank looks like two. The text serves the log
// and the length check; the program itself is started from the separate arguments.
std::string command_line_text(const ToolCommand& command) {
    std::string line = command.program;
    for (const std::string& arg : command.args) {
        line += ' ';
        line += arg;
    }
    if (!command.stdin_path.empty()) line += " < " + command.stdin_path;
    if (!command.stdout_path.empty()) line += " > " + command.stdout_path;
    if (!command.stderr_path.empty()) line += " 2> " + command.stderr_path;
    return line;
}

int run_tool(const ToolCommand& command, bool quiet, Run* log) {
    std::string line = command_line_text(command);
    // Drops the program and the blank after it: "gs -h" leaves "-h". With neither arguments nor
    // redirections the line is just "gs", and the min keeps substr from throwing for a start
    // beyond the end.
    std::string args = line.substr(std::min(line.size(), command.program.size() + 1));
    if (log) engine_log(*log, "Executing: %s %s\n", command.program.c_str(), args.c_str());
    MessageSink& messages = log ? *log->messages : standard_messages();
    // The length includes the redirections, and a line of exactly kMaxCommandLine characters still
    // runs.
    if (line.size() > kMaxCommandLine) {
        engine_warn(messages,
                    "Error: the command line of %s has %zu characters, more than %zu; not started\n",
                    command.program.c_str(), line.size(), kMaxCommandLine);
        return -E2BIG;
    }

    SpawnResult result = spawn_and_wait(spawn_request(command, quiet));
    // Cancellation is looked at first, so a cancelled run is not reported as a time limit that
    // passed.
    if (result.cancelled) check_cancelled();
    if (result.timed_out) {
        engine_abort(kErrIo, time_limit_message(command));
    }
    if (result.error != 0) {
        engine_warn(messages, "Error: %s could not be started: %s\n", command.program.c_str(),
                    std::strerror(result.error));
        // The negative sign keeps a failed start apart from an exit status of the program.
        return -result.error;
    }
    return result.exit_code;
}

// Quotes may open in the middle of a word: a"b c"d gives the single word ab cd. An empty pair of
// quotes gives no word, and an unclosed quote runs to the end of the text.
std::vector<std::string> split_tool_options(const std::string& text) {
    std::vector<std::string> words;
    std::string word;
    bool quoted = false;
    for (char c : text) {
        if (c == '"') {
            quoted = !quoted;
        } else if (is_blank(c) && !quoted) {
            if (!word.empty()) words.push_back(std::move(word));
            // A moved-from string has unspecified content, so it must be cleared before the next
            // word is gathered.
            word.clear();
        } else {
            word += c;
        }
    }
    if (!word.empty()) words.push_back(std::move(word));
    return words;
}

std::string ghostscript_program() {
    const char* gs = std::getenv("DOTRA_GS");
    return (gs && *gs) ? gs : "gs";
}

// An absolute path begins with '/' and is left as it is, as is an empty one.
std::string safe_path_argument(const std::string& path) {
    if (!path.empty() && (path[0] == '-' || path[0] == '@' || path[0] == '%' || path[0] == '|'))
        return "./" + path;
    return path;
}

}  // namespace dotra
