// The dotra program: runs the engine on its command line and environment.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "ledger/Location.h"
#include "lib/dotra.h"
#include "lib/dotra/CommandLine.h"
#include "lib/dotra/Dotra.h"
#include "lib/dotra/ErrorReport.h"
#include "lib/dotra/LedgerOptions.h"
#include "lib/tools/Cancel.h"
#include "lib/tools/InstallationHome.h"

extern char** environ;

namespace {

// The installation directory used when DOTRAHOME is not set at all: the data directory installed next
// to this program (also after a relocated install), else the one of the configured prefix, else the
// source tree the program was built from.
std::string bundled_home() { return dotra::installation_home("data/prolog/default.inc"); }

// The black-and-white mode reads its input once per pass, which standard input cannot give twice: it
// is copied into a temporary file first, whose path replaces /dev/stdin. Returns the file's path
// (empty when nothing was copied); exits with 5 when the copy fails.
std::string spool_standard_input(dotra_program::CommandLine& line) {
    if (line.stdin_arg == 0 || !line.two_passes) return {};
    const char* tmpdir = std::getenv("TMPDIR");
    std::string path = std::string(tmpdir && *tmpdir ? tmpdir : "/tmp") + "/dotra-input-XXXXXX";
    int fd = ::mkstemp(path.data());
    bool copied = fd >= 0;
    char buffer[65536];
    for (ssize_t n; copied && (n = ::read(STDIN_FILENO, buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        copied = n > 0 && ::write(fd, buffer, static_cast<std::size_t>(n)) == n;
    }
    int error = errno;
    if (fd >= 0 && ::close(fd) != 0 && copied) copied = false, error = errno;
    if (!copied) {
        std::fprintf(stderr,
                     "dotra: error 5: I/O error\ndotra: standard input could not be copied to %s: %s\n",
                     path.c_str(), std::strerror(error));
        if (fd >= 0) ::unlink(path.c_str());
        std::exit(5);
    }
    line.args[line.stdin_arg] = (line.stdin_attached ? "-i" : "") + path;
    return path;
}

}  // namespace

int main(int argc, char** argv) {
    // First of all, so that `ps` never shows a password given in a ledger URL.
    const std::string ledger_password = dotra::ledger::scrub_passwords(argc, argv);
    // SIGINT, SIGTERM and SIGHUP end the run as a failure: the engine stops its outside programs,
    // removes its temporary files and keeps the previous output; then the program ends by the signal.
    dotra::install_cancel_signals();
    std::vector<std::string> arguments(argv, argv + argc);
    const dotra_program::LedgerOptions ledger_options = dotra_program::take_ledger_options(arguments);
    if (!ledger_options.error.empty()) {
        std::fprintf(stderr, "dotra: %s\nTry 'dotra --help'.\n", ledger_options.error.c_str());
        return dotra_program::kUsageExit;
    }
    dotra_program::CommandLine line = dotra_program::read_command_line(arguments, stdout, stderr);
    if (line.action == dotra_program::CommandLine::Action::exit) return line.exit_code;
    const std::string spooled_input = spool_standard_input(line);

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

    dotra_program::LedgerSession ledger;
    if (!ledger_options.db.empty()) {
        try {
            ledger = dotra_program::open_ledger_session(ledger_options, ledger_password);
        } catch (const std::exception& error) {
            std::fprintf(stderr, "dotra: %s\n", error.what());
            if (!spooled_input.empty()) ::unlink(spooled_input.c_str());
            return 1;
        }
    }
    int result = dotra::dotra_main_recorded(static_cast<int>(line.args.size()), args.data(), env.data(),
                                            ledger.recorder.get());
    if (!spooled_input.empty()) ::unlink(spooled_input.c_str());
    if (result == 0) return 0;
    std::fflush(stdout);
    dotra_program::report_failure(result, line.verbose, stderr);
    dotra::exit_by_cancel_signal();
    return -result;
}
