// Runs the engine in-process: consumer HOME INPUT OUTPUT makes OUTPUT from INPUT with the data of HOME.
// A missing input file then shows that a failure comes back as a negated code with its text.
#include <dotra/dotra.h>

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    if (argc != 4) return 64;
    std::string home = std::string("DOTRAHOME=") + argv[1];
    char* envp[] = {home.data(), nullptr};
    std::string in = argv[2], out = argv[3];
    char i[] = "-i", o[] = "-o";
    char* args[] = {i, in.data(), o, out.data(), nullptr};
    int result = dotra::dotra_main(4, args, envp);
    if (result != 0) {
        std::fprintf(stderr, "run failed: %d %s: %s\n", result, dotra::engine_error_description(-result),
                     dotra::engine_error_text().c_str());
        return 1;
    }
    std::string missing = in + ".missing", unused = out + ".unused";
    char* bad_args[] = {i, missing.data(), o, unused.data(), nullptr};
    int failed = dotra::dotra_main(4, bad_args, envp);
    if (failed >= 0 || dotra::engine_error_text().empty()) {
        std::fprintf(stderr, "a run with a missing input file reported %d\n", failed);
        return 1;
    }
    std::puts("consumer: ok");
    return 0;
}
