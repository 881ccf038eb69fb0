/*
 * Charges each text plus a fixed item cost against the pool's limit before storing it, and gives
 * the same amount back on release.
 */
#include "lib/StringPool.h"

#include "lib/EngineError.h"

namespace dotra {

void StringPool::take(std::size_t size) {
    // Subtracting from the limit instead of adding to size keeps a huge request from wrapping
    // round and passing; filling the limit exactly is still allowed.
    if (size > limit_ || kItemCost > limit_ - size || bytes_ > limit_ - size - kItemCost)
        engine_abortf(
            kErrMemory,
            "Error: the run's texts would take more than %zu MB (attribute values of the whole input)",
            limit_ >> 20);
    bytes_ += size + kItemCost;
}

const char* StringPool::copy(std::string_view text) {
    take(text.size());
    items_.emplace_back(text);
    return items_.back().c_str();
}

char* StringPool::alloc(std::size_t size) {
    take(size);
    items_.emplace_back(size, '\0');
    return items_.back().data();
}

void StringPool::release(const void* item) {
    for (auto it = items_.begin(); it != items_.end(); ++it) {
        if (static_cast<const void*>(it->data()) == item) {
            bytes_ -= it->size() + kItemCost;
            items_.erase(it);
            return;
        }
    }
}

}  // namespace dotra
