// BtBridge: relays pen connections from Bluetooth to TCP.
#include <unistd.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "relay/RelayApp.h"
#include "relay/RelayOptions.h"

// Settles help, version and usage errors before a RelayApp exists; kRun alone goes on to Run,
// whose code becomes the exit status. The views in args point into argv, which outlives them.
int main(int argc, char** argv) {
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    const relay::CommandLine line = relay::ParseCommandLine(args);
    switch (line.action) {
        case relay::CommandLine::Action::kHelp: std::fputs(relay::UsageText().c_str(), stdout); return 0;
        case relay::CommandLine::Action::kVersion: std::fputs(relay::VersionText().c_str(), stdout); return 0;
        case relay::CommandLine::Action::kUsageError:
            std::fprintf(stderr, "BtBridge: %s\nTry 'BtBridge --help' for more information.\n",
                         line.error.c_str());
            return 2;
        case relay::CommandLine::Action::kRun: break;
    }

    // Joined with single spaces and no quoting, so an argument holding a space can't be told from
    // two arguments.
    std::string commandLine;
    for (int i = 0; i < argc; ++i) {
        if (i > 0) commandLine += ' ';
        commandLine += argv[i];
    }
    relay::RelayApp app;
    const int code = app.Run(line.options, commandLine);
    // _exit skips stdio's own flushing as well, hence the flush of all open streams first.
    if (!app.StoppedCleanly()) {
        // Threads of the manager are still running: leave without running destructors under them.
        std::fflush(nullptr);
        ::_exit(code);
    }
    return code;
}
