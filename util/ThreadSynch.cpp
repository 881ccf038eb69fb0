#include "util/ThreadSynch.h"

#include "util/ErrorReport.h"

namespace talvo {

void ThreadSynch::lock() {
    mMutex.lock();
    ++mLockCount;
}

void ThreadSynch::unlock() {
    // Only the owner may look at the count; a thread that does not hold the lock cannot know it, so
    // the check is made after trying to take the lock once more (which succeeds only for the owner).
    if (!mMutex.try_lock()) {
        reportAlert("Assertion failed", "lockCount > 0");
        return;
    }
    bool held = mLockCount > 0;
    mMutex.unlock();
    if (!checkAssertion(held, "lockCount > 0")) return;
    --mLockCount;
    mMutex.unlock();
}

}  // namespace talvo
