// The dotra-stamp program: options, and the run that puts the pattern on the pages of a PDF.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "stamp/EngineLayer.h"

namespace dotra::stamp {

constexpr int kExitDone = 0;
constexpr int kExitConflicts = 1;  // --strict and black ink over the pattern: nothing written
constexpr int kExitFailed = 2;     // wrong options, an input that cannot be stamped, a failed step

struct Options {
    std::string input, output;
    std::string address;        // --address: the first page's
    std::string addresses;      // --addresses FILE
    std::vector<MmRect> areas;  // --area X,Y,W,H (mm)
    std::string overlay;
    bool under = false;
    bool check = true;  // --no-check turns the ink check off
    bool strict = false;
    std::string map;
    double ink_dpi = 100;
    int jobs = 0;  // 0: the processors available
    bool quiet = false;
    std::vector<std::string> engine;  // the engine's own switches, after --
    std::string ledger;               // --ledger DB: check and record the pages in the address ledger
    std::string ledger_password;      // taken out of a PostgreSQL URL on the command line
    std::string allocate;             // --allocate JOB: the addresses come from the ledger
    std::string ledger_job;           // --ledger-job NAME: the job printed for, without --allocate
    std::string template_name;        // --template NAME for --allocate ("A4" without it and --segment)
    int segment = -1;                 // --segment S for --allocate
};

// Parses the arguments (without the program name); nothing and error set (empty for --help and
// --version, whose text goes to out) when the run should stop.
std::optional<Options> parse_options(const std::vector<std::string>& args, std::string& error,
                                     std::ostream& out);

std::string usage_text();

// The engine's installation directory: $DOTRAHOME, else the installed data, else the source tree.
std::string engine_home();

int run(const Options& options, std::ostream& out, std::ostream& err);

}  // namespace dotra::stamp
