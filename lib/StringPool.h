// The run's string pool: every text stored into an attribute set is a copy owned by the pool, so a text
// handed to a handler stays valid until the pool is released at the end of the run, whatever happens to
// the attribute set that held it.
#pragma once

#include <cstddef>
#include <list>
#include <string>
#include <string_view>

namespace dotra {

class StringPool {
  public:
    // The pool's default limit: its texts with their bookkeeping (kItemCost each) may take this much.
    static constexpr std::size_t kDefaultLimit = std::size_t{1} << 30;
    static constexpr std::size_t kItemCost = 64;

    // Past the limit, copy and alloc raise engine error 3 (the run's texts are too large).
    void set_limit(std::size_t bytes) { limit_ = bytes; }
    std::size_t bytes() const { return bytes_; }

    // A zero-terminated copy of text, owned by the pool.
    const char* copy(std::string_view text);

    // size bytes of zeroed memory owned by the pool (the allocation form of the pool).
    char* alloc(std::size_t size);

    // Releases one item early; pointers not from this pool are ignored.
    void release(const void* item);

    // Releases every item.
    void clear() {
        items_.clear();
        bytes_ = 0;
    }

    std::size_t size() const { return items_.size(); }

  private:
    void take(std::size_t size);

    std::size_t limit_ = kDefaultLimit;
    std::size_t bytes_ = 0;
    std::list<std::string> items_;  // list: items never move, and one can be released alone
};

}  // namespace dotra
