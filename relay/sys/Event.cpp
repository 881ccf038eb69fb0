/*
 * Wraps an eventfd counter as a flag that one reader clears. Signal adds 1, and the read in
 * Consume takes the whole counter back to zero, so three signals before a read give one true
 * result.
 */
#include "relay/sys/Event.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <time.h>

#include <cerrno>
#include <cstdint>
#include <system_error>

namespace relay {

Event::Event() : fd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
    if (!fd_.Valid()) throw std::system_error(errno, std::generic_category(), "eventfd");
}

void Event::Signal() {
    const uint64_t one = 1;
    // A full counter is still a set event, so a failed write loses nothing.
    [[maybe_unused]] ssize_t n = ::write(fd_.Get(), &one, sizeof one);
}

bool Event::Consume() {
    uint64_t value = 0;
    return ::read(fd_.Get(), &value, sizeof value) == static_cast<ssize_t>(sizeof value);
}

bool Event::Wait(int timeoutMs) {
    const long long deadline = MonotonicMs() + timeoutMs;
    for (;;) {
        // Another thread may consume the event between poll and this read, so a wake-up proves
        // nothing until Consume succeeds. Time left is recomputed each round, so interruptions
        // don't lengthen the wait.
        if (Consume()) return true;
        int left = -1;
        if (timeoutMs >= 0) {
            const long long now = MonotonicMs();
            if (now >= deadline) return false;
            left = static_cast<int>(deadline - now);
        }
        pollfd p{fd_.Get(), POLLIN, 0};
        if (::poll(&p, 1, left) < 0 && errno != EINTR) return false;
    }
}

long long MonotonicMs() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

}  // namespace relay
