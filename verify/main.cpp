// dotra-verify: reads a printed, scanned or rendered page the way a pen does and says whether it works.
#include <malloc.h>

#include <iostream>
#include <string>
#include <vector>

#include "lib/tools/Cancel.h"
#include "verify/Verify.h"

int main(int argc, char** argv) {
    // Every page allocates its picture and reading afresh, a few hundred MB: blocks freed by one page are
    // kept for the next (not returned to the system and taken again, page by page, with every byte
    // cleared by the kernel). The peak stays that of the pages read at once.
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    // SIGINT, SIGTERM and SIGHUP stop Ghostscript and end the run as a failure (the previous map stays);
    // then the program ends by the signal.
    dotra::install_cancel_signals();
    const std::vector<std::string> args(argv + 1, argv + argc);
    std::string error;
    bool help = false;
    const auto options = dotra::verify::parse_options(args, error, help);
    if (!options) {
        if (help) {
            std::cout << dotra::verify::usage_text();
            return 0;
        }
        std::cerr << "dotra-verify: " << error << "\nTry --help\n";
        return dotra::verify::kExitBadInput;
    }
    if (options->version) {
        std::cout << dotra::verify::version_text();
        return 0;
    }
    const int status = dotra::verify::run(*options, std::cout, std::cerr);
    dotra::exit_by_cancel_signal();
    return status;
}
