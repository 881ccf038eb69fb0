// BtBridge: relays pen connections from Bluetooth to TCP.
#include <unistd.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "relay/RelayApp.h"

int main(int argc, char** argv) {
    std::vector<std::string_view> args(argv + 1, argv + argc);
    std::string commandLine;
    for (int i = 0; i < argc; ++i) {
        if (i > 0) commandLine += ' ';
        commandLine += argv[i];
    }
    relay::RelayApp app;
    const int code = app.Run(args, commandLine);
    if (!app.StoppedCleanly()) {
        // Threads of the manager are still running: leave without running destructors under them.
        std::fflush(nullptr);
        ::_exit(code);
    }
    return code;
}
