// Exact, case-sensitive string-keyed map used for the element handler tables, the attribute sets and
// the form table. Keys are byte strings (the empty key is allowed); values are not owned: replacing
// an entry or destroying the dictionary never releases what a value points to.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>

namespace dotra {

template <class Value>
class StringDictionary {
  public:
    // Inserts key -> value; an existing key gets the new value. Returns true when the key is new.
    bool insert(std::string_view key, Value value) {
        return entries_.insert_or_assign(std::string(key), std::move(value)).second;
    }

    // The value of key, created value-initialised when the key is absent.
    Value& find_or_insert(std::string_view key) {
        auto it = entries_.find(key);
        if (it == entries_.end()) it = entries_.emplace(std::string(key), Value{}).first;
        return it->second;
    }
    Value* find_mutable(std::string_view key) {
        auto it = entries_.find(key);
        return it == entries_.end() ? nullptr : &it->second;
    }
    void erase(std::string_view key) {
        auto it = entries_.find(key);
        if (it != entries_.end()) entries_.erase(it);
    }

    // Calls f(key, value) for every entry, in no particular order.
    template <class F>
    void for_each(F f) const {
        for (const auto& [key, value] : entries_) f(std::string_view(key), value);
    }

    // The value of key, or null when the key is absent.
    const Value* find(std::string_view key) const {
        auto it = entries_.find(key);
        return it == entries_.end() ? nullptr : &it->second;
    }

    bool contains(std::string_view key) const { return find(key) != nullptr; }
    std::size_t size() const { return entries_.size(); }

  private:
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    std::unordered_map<std::string, Value, Hash, std::equal_to<>> entries_;
};

}  // namespace dotra
