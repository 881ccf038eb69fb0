// A lock in the manner of a critical section: the owning thread may take it again; a count says how
// often it is held.
#pragma once

#include <mutex>

namespace talvo {

class ThreadSynch {
  public:
    ThreadSynch() = default;
    ThreadSynch(const ThreadSynch&) = delete;
    ThreadSynch& operator=(const ThreadSynch&) = delete;

    void lock();
    // Unlocking a lock that is not held is an internal error ("lockCount > 0"): it is reported and
    // nothing is released.
    void unlock();
    // How often the lock is held now (by its owner); only meaningful to the owning thread.
    int lockCount() const { return mLockCount; }

    // Holds the lock for its scope, released on every exit path.
    class Guard {
      public:
        explicit Guard(ThreadSynch& synch) : mSynch(synch) { mSynch.lock(); }
        ~Guard() { mSynch.unlock(); }
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;

      private:
        ThreadSynch& mSynch;
    };

  private:
    std::recursive_mutex mMutex;
    int mLockCount = 0;
};

}  // namespace talvo
