// Attribute sets and the parameter stack of the XML command interpreter.
#pragma once

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "lib/StringDictionary.h"

namespace dotra {

class ParameterStack;

// The attributes of one element (or the global variables of the switches): name -> text owned by the
// run's string pool.
class AttributeSet {
  public:
    // The text of name, or null.
    const char* find(std::string_view name) const {
        const char* const* value = entries_.find(name);
        return value ? *value : nullptr;
    }
    // value must outlive the set (a pool text or a literal). A new name of a set on a parameter stack
    // is made known to the stack's lookups at once.
    void put(std::string_view name, const char* value);
    std::size_t size() const { return entries_.size(); }

    // Calls f(name) for every name of the set.
    template <class F>
    void for_each_name(F f) const {
        entries_.for_each([&](std::string_view key, const char* const&) { f(key); });
    }

  private:
    friend class ParameterStack;
    StringDictionary<const char*> entries_;
    ParameterStack* stack_ = nullptr;  // the stack that holds the set, at level_
    std::size_t level_ = 0;
};

// The switch dictionary at the bottom, one attribute set per open element above it, innermost on top.
// Lookups cost the same at any depth: the stack keeps, per name, the levels of the sets that hold it.
class ParameterStack {
  public:
    ParameterStack() = default;
    ParameterStack(const ParameterStack&) = delete;
    ParameterStack& operator=(const ParameterStack&) = delete;
    ~ParameterStack() {
        for (auto& set : sets_) set->stack_ = nullptr;
    }

    void push(std::unique_ptr<AttributeSet> set) {
        set->stack_ = this;
        set->level_ = sets_.size();
        set->for_each_name([&](std::string_view name) { note(name, set->level_); });
        sets_.push_back(std::move(set));
    }
    // Removes the top set and returns it; null when the stack is empty.
    std::unique_ptr<AttributeSet> pop() {
        if (sets_.empty()) return nullptr;
        auto top = std::move(sets_.back());
        sets_.pop_back();
        top->for_each_name([&](std::string_view name) { forget(name, top->level_); });
        top->stack_ = nullptr;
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
        const std::vector<std::size_t>* levels = holders_.find(name);
        return levels && !levels->empty() ? sets_[levels->back()].get() : nullptr;
    }

  private:
    friend class AttributeSet;

    // A set at level has gained name. The levels of a name stay in ascending order.
    void note(std::string_view name, std::size_t level) {
        std::vector<std::size_t>& levels = holders_.find_or_insert(name);
        levels.insert(std::upper_bound(levels.begin(), levels.end(), level), level);
    }
    void forget(std::string_view name, std::size_t level) {
        std::vector<std::size_t>* levels = holders_.find_mutable(name);
        if (!levels) return;
        if (!levels->empty() && levels->back() == level) levels->pop_back();
        if (levels->empty()) holders_.erase(name);
    }

    std::vector<std::unique_ptr<AttributeSet>> sets_;
    StringDictionary<std::vector<std::size_t>> holders_;  // name -> levels of the sets that hold it
};

inline void AttributeSet::put(std::string_view name, const char* value) {
    if (entries_.insert(name, value) && stack_) stack_->note(name, level_);
}

}  // namespace dotra
