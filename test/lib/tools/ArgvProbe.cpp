// Test helper: writes every argument after the program name to stdout, each followed by a NUL byte,
// and its nice value to stderr as "nice=<n>". "--exit=<n>" as the first argument sets the exit status.
#include <sys/resource.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) std::fwrite(argv[i], 1, std::strlen(argv[i]) + 1, stdout);
    errno = 0;
    int nice_value = getpriority(PRIO_PROCESS, 0);
    std::fprintf(stderr, "nice=%d", nice_value);
    if (argc > 1 && std::strncmp(argv[1], "--exit=", 7) == 0) return std::atoi(argv[1] + 7);
    return 0;
}
