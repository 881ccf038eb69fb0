/*
 * Turns sd-bus results into what callers need: readable error text, and descriptor, events and
 * timeout for poll().
 */
#include "relay/sys/SdBus.h"

#include <time.h>

#include <cstring>

namespace relay {

std::string SdBusError::Text(int r) const {
    if (sd_bus_error_is_set(&error_)) {
        return std::string(error_.name) + ": " + (error_.message != nullptr ? error_.message : "");
    }
    return std::strerror(r < 0 ? -r : r);
}

int BusPollSetup(sd_bus* bus, pollfd& p) {
    p.fd = sd_bus_get_fd(bus);
    const int events = sd_bus_get_events(bus);
    p.events = static_cast<short>(events < 0 ? POLLIN : events);
    p.revents = 0;
    uint64_t until = 0;
    if (sd_bus_get_timeout(bus, &until) < 0 || until == UINT64_MAX) return -1;
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    const uint64_t now =
        static_cast<uint64_t>(ts.tv_sec) * 1000000u + static_cast<uint64_t>(ts.tv_nsec) / 1000u;
    if (until <= now) return 0;
    // Rounded up: 1500 microseconds left give 2 ms. Rounding down would turn the last fraction
    // into 0 and make the caller spin until the deadline.
    const uint64_t ms = (until - now + 999) / 1000;
    return ms > 60000 ? 60000 : static_cast<int>(ms);
}

}  // namespace relay
