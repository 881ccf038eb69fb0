// Placeholder until the tool runner lands: no program can be started.
#include "lib/tools/ToolRunner.h"

namespace dotra {

int run_tool(const ToolCommand&, bool) { return -1; }
std::vector<std::string> split_tool_options(const std::string&) { return {}; }
std::string ghostscript_program() { return "gs"; }
std::string safe_path_argument(const std::string& path) {
    return (!path.empty() && path[0] == '-') ? "./" + path : path;
}

}  // namespace dotra
