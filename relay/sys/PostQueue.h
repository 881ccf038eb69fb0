// A queue of posted messages between threads, readable through an event descriptor, the stand-in for a
// thread's or a window's message queue. Post() fails once the queue is closed (its owner has ended).
#pragma once

#include <deque>
#include <mutex>
#include <optional>

#include "relay/sys/Event.h"

namespace relay {

template <typename Message>
class PostQueue {
  public:
    bool Post(Message message) {
        {
            std::lock_guard lock(mutex_);
            if (closed_) return false;
            messages_.push_back(std::move(message));
        }
        ready_.Signal();
        return true;
    }

    // Takes the oldest message, if any.
    std::optional<Message> Take() {
        std::lock_guard lock(mutex_);
        if (messages_.empty()) return std::nullopt;
        Message m = std::move(messages_.front());
        messages_.pop_front();
        if (!messages_.empty()) ready_.Signal();
        return m;
    }

    // Clears the ready event; call after poll() reported fd() readable, before Take().
    void Acknowledge() { ready_.Consume(); }

    void Close() {
        std::lock_guard lock(mutex_);
        closed_ = true;
    }

    int Fd() const { return ready_.Fd(); }

  private:
    std::mutex mutex_;
    std::deque<Message> messages_;
    bool closed_ = false;
    Event ready_;
};

}  // namespace relay
