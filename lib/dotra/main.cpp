// The dotra program: runs the engine on its command line and environment.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "lib/dotra.h"
#include "lib/dotra/CommandLine.h"

extern char** environ;

namespace {

// The installation directory used when DOTRAHOME is not set at all: the data directory installed next
// to this program (also after a relocated install), else the one of the configured prefix, else the
// source tree the program was built from.
std::string bundled_home() {
    namespace fs = std::filesystem;
    std::error_code ignored;
    std::vector<fs::path> candidates;
    fs::path self = fs::read_symlink("/proc/self/exe", ignored);
    if (!self.empty()) candidates.push_back(self.parent_path().parent_path() / DOTRA_DATADIR / "dotra");
    candidates.push_back(DOTRA_INSTALLED_HOME);
    for (const auto& dir : candidates)
        if (fs::is_regular_file(dir / "data/prolog/default.inc", ignored)) return dir.string();
    return DOTRA_SOURCE_HOME;
}

}  // namespace

int main(int argc, char** argv) {
    dotra_program::CommandLine line =
        dotra_program::read_command_line(std::vector<std::string>(argv, argv + argc), stdout, stderr);
    if (line.action == dotra_program::CommandLine::Action::exit) return line.exit_code;

    std::vector<char*> args;
    for (std::string& arg : line.args) args.push_back(arg.data());
    args.push_back(nullptr);

    std::vector<char*> env;
    for (char** entry = environ; entry && *entry; ++entry) env.push_back(*entry);
    std::string home_entry;
    if (!std::getenv("DOTRAHOME")) {
        home_entry = "DOTRAHOME=" + bundled_home();
        env.push_back(home_entry.data());
    }
    env.push_back(nullptr);

    int result = dotra::dotra_main(static_cast<int>(line.args.size()), args.data(), env.data());
    if (result == 0) return 0;
    std::fflush(stdout);
    dotra_program::report_failure(result, line.verbose, stderr);
    return -result;
}
