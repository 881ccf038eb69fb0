// Rows of a picture that is still being loaded: its loader fills the rows in order and says how many
// are there, and the stages that work in bands of rows wait for the rows they need, so that reading
// starts while the picture is still being decoded. The picture's pixels are allocated whole beforehand
// and never move; a row is not written again once it has been counted.
#pragma once

#include <condition_variable>
#include <mutex>

namespace dotra::read {

class RowFeed {
  public:
    // Rows [0, rows) are there (a count never goes back).
    void arrived(int rows) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (rows <= rows_) return;
            rows_ = rows;
        }
        changed_.notify_all();
    }

    // No more rows will come: the loader has ended, having loaded all the rows it counted.
    void end() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ended_ = true;
        }
        changed_.notify_all();
    }

    // Waits until rows [0, rows) are there; false when the loader ended before.
    bool wait_for(int rows) const {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return rows_ >= rows || ended_; });
        return rows_ >= rows;
    }

  private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    int rows_ = 0;
    bool ended_ = false;
};

// Waits for rows [0, rows) of a feed, or returns true at once without one (the picture is whole).
inline bool rows_there(const RowFeed* feed, int rows) { return !feed || feed->wait_for(rows); }

}  // namespace dotra::read
