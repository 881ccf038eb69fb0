// dotra-verify: reads a printed, scanned or rendered page the way a pen does and says whether it works.
#include <iostream>
#include <string>
#include <vector>

#include "verify/Verify.h"

int main(int argc, char** argv) {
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
    return dotra::verify::run(*options, std::cout, std::cerr);
}
