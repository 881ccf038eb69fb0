// dotra-stamp: the dot pattern onto the pages of a PDF made in any other program (see docs/stamp.md).
#include <iostream>

#include "stamp/Stamp.h"

int main(int argc, char** argv) {
    std::string error;
    const auto options =
        dotra::stamp::parse_options(std::vector<std::string>(argv + 1, argv + argc), error, std::cout);
    if (!options) {
        if (error.empty()) return dotra::stamp::kExitDone;
        std::cerr << "dotra-stamp: " << error << "\n"
                  << "Try 'dotra-stamp --help'.\n";
        return dotra::stamp::kExitFailed;
    }
    return dotra::stamp::run(*options, std::cout, std::cerr);
}
