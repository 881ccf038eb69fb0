#include "lib/StringPool.h"

namespace dotra {

const char* StringPool::copy(std::string_view text) {
    items_.emplace_back(text);
    return items_.back().c_str();
}

char* StringPool::alloc(std::size_t size) {
    items_.emplace_back(size, '\0');
    return items_.back().data();
}

void StringPool::release(const void* item) {
    for (auto it = items_.begin(); it != items_.end(); ++it) {
        if (static_cast<const void*>(it->data()) == item) {
            items_.erase(it);
            return;
        }
    }
}

}  // namespace dotra
