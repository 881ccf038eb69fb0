/*
 * Lets one thread shut down a pen's sockets while another relays on them, with one mutex around
 * the table.
 */
#include "relay/PenLinks.h"

#include <sys/socket.h>

namespace relay {

void PenLinks::Add(BtAddress address, int fd) {
    std::lock_guard lock(mutex_);
    links_.emplace(address, fd);
}

void PenLinks::Remove(int fd) {
    std::lock_guard lock(mutex_);
    for (auto it = links_.begin(); it != links_.end();) {
        it = it->second == fd ? links_.erase(it) : std::next(it);
    }
}

int PenLinks::ShutDown(BtAddress address) {
    std::lock_guard lock(mutex_);
    int count = 0;
    const auto [first, last] = links_.equal_range(address);
    // The lock is held throughout, so Remove() cannot return and let a descriptor be closed in the
    // middle.
    for (auto it = first; it != last; ++it, ++count) ::shutdown(it->second, SHUT_RDWR);
    return count;
}

}  // namespace relay
