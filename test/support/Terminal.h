// Pseudo-terminals for tests of terminal output. A machine may have none (a container without
// /dev/pts): the tests then skip with the reason.
#pragma once

#include <pty.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace test_support {

// Opens a pseudo-terminal pair. Returns false where there is none, with the reason in why.
inline bool open_terminal(int& master, int& slave, std::string& why) {
    if (::openpty(&master, &slave, nullptr, nullptr, nullptr) == 0) return true;
    why = std::string("no pseudo-terminal on this machine (is /dev/pts mounted?): ") + std::strerror(errno);
    return false;
}

}  // namespace test_support
