#include "lib/tools/ToolRunner.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "lib/EngineLog.h"
#include "lib/Run.h"
#include "lib/tools/ProcessSpawn.h"

namespace dotra {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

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
    return request;
}

std::string command_line_text(const ToolCommand& command) {
    std::string line = command.program;
    for (const std::string& arg : command.args) {
        line += ' ';
        line += arg;
    }
    if (!command.stdout_path.empty()) line += " > " + command.stdout_path;
    if (!command.stderr_path.empty()) line += " 2> " + command.stderr_path;
    return line;
}

int run_tool(const ToolCommand& command, bool quiet, Run* log) {
    std::string line = command_line_text(command);
    std::string args = line.substr(std::min(line.size(), command.program.size() + 1));
    if (log) engine_log(*log, "Executing: %s %s\n", command.program.c_str(), args.c_str());
    MessageSink& messages = log ? *log->messages : standard_messages();
    if (line.size() > kMaxCommandLine) {
        engine_warn(messages,
                    "Error: the command line of %s has %zu characters, more than %zu; not started\n",
                    command.program.c_str(), line.size(), kMaxCommandLine);
        return -E2BIG;
    }

    SpawnResult result = spawn_and_wait(spawn_request(command, quiet));
    if (result.error != 0) {
        engine_warn(messages, "Error: %s could not be started: %s\n", command.program.c_str(),
                    std::strerror(result.error));
        return -result.error;
    }
    return result.exit_code;
}

std::vector<std::string> split_tool_options(const std::string& text) {
    std::vector<std::string> words;
    std::string word;
    bool quoted = false;
    for (char c : text) {
        if (c == '"') {
            quoted = !quoted;
        } else if (is_blank(c) && !quoted) {
            if (!word.empty()) words.push_back(std::move(word));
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

std::string safe_path_argument(const std::string& path) {
    if (!path.empty() && (path[0] == '-' || path[0] == '@' || path[0] == '%' || path[0] == '|'))
        return "./" + path;
    return path;
}

}  // namespace dotra
