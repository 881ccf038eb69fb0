// Attribute sets and the parameter stack of the XML command interpreter.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "lib/StringDictionary.h"

namespace dotra {

// The attributes of one element (or the global variables of the switches): name -> text owned by the
// run's string pool.
class AttributeSet {
public:
    // The text of name, or null.
    const char* find(std::string_view name) const {
        const char* const* value = entries_.find(name);
        return value ? *value : nullptr;
    }
    // value must outlive the set (a pool text or a literal).
    void put(std::string_view name, const char* value) { entries_.insert(name, value); }
    std::size_t size() const { return entries_.size(); }

private:
    StringDictionary<const char*> entries_;
};

// The switch dictionary at the bottom, one attribute set per open element above it, innermost on top.
class ParameterStack {
public:
    void push(std::unique_ptr<AttributeSet> set) { sets_.push_back(std::move(set)); }
    // Removes the top set and returns it; null when the stack is empty.
    std::unique_ptr<AttributeSet> pop() {
        if (sets_.empty()) return nullptr;
        auto top = std::move(sets_.back());
        sets_.pop_back();
        return top;
    }
    AttributeSet* top() { return sets_.empty() ? nullptr : sets_.back().get(); }
    std::size_t depth() const { return sets_.size(); }

    // The first value of name from the top down, or null.
    const char* lookup(std::string_view name) const {
        AttributeSet* holder = holder_of(name);
        return holder ? holder->find(name) : nullptr;
    }
    // The innermost set that holds name, or null.
    AttributeSet* holder_of(std::string_view name) const {
        for (auto it = sets_.rbegin(); it != sets_.rend(); ++it)
            if ((*it)->find(name)) return it->get();
        return nullptr;
    }

private:
    std::vector<std::unique_ptr<AttributeSet>> sets_;
};

}  // namespace dotra
