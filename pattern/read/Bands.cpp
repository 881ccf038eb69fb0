/*
 * Spreads numbered bands of work over threads that are started once and kept. A call queues a job
 * that lives on its own stack, wakes workers, and takes bands itself until none are left. It then
 * waits for those still running elsewhere. One mutex guards the queue and the counters of each
 * job, and is released only while a band runs.
 */
#include "pattern/read/Bands.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace dotra::read {

namespace {

// The bands of one call: taken in turn, counted when done.
struct Job {
    const std::function<void(int)>* band = nullptr;
    int bands = 0, next = 0, done = 0;
    std::exception_ptr failure;
};

class BandThreads {
  public:
    BandThreads() {
        // One fewer than the hardware threads, since the caller works too: 8 gives 7. An unknown
        // count (0) gives none, and the caller runs every band.
        const unsigned n = std::max(1u, std::thread::hardware_concurrency()) - 1;
        threads_.reserve(n);
        for (unsigned k = 0; k < n; ++k) threads_.emplace_back([this] { work(); });
    }
    ~BandThreads() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        more_.notify_all();
        for (std::thread& t : threads_) t.join();
    }

    void run(int bands, const std::function<void(int)>& band) {
        Job job;
        job.band = &band;
        job.bands = bands;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            jobs_.push_back(&job);
        }
        for (int k = 1; k < bands; ++k) more_.notify_one();
        // This thread takes bands too, so the call ends even when every kept thread is busy elsewhere.
        std::unique_lock<std::mutex> lock(mutex_);
        while (job.next < job.bands) run_one(job, lock);
        // Other threads may still be using the job on this stack, so even a failed call must not
        // return before done reaches bands.
        done_.wait(lock, [&] { return job.done == job.bands; });
        if (job.failure) std::rethrow_exception(job.failure);
    }

  private:
    // Runs the job's next band, unlocked meanwhile; the job leaves the queue once all are taken.
    void run_one(Job& job, std::unique_lock<std::mutex>& lock) {
        const int k = job.next++;
        // The job need not be at the front, as a caller takes bands from its own job behind
        // others.
        if (job.next == job.bands) jobs_.erase(std::find(jobs_.begin(), jobs_.end(), &job));
        lock.unlock();
        std::exception_ptr failure;
        try {
            (*job.band)(k);
        } catch (...) {
            failure = std::current_exception();
        }
        lock.lock();
        // The first failure is kept for the caller; the remaining bands still run.
        if (failure && !job.failure) job.failure = failure;
        if (++job.done == job.bands) done_.notify_all();
    }

    void work() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            more_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            if (stopping_) return;
            run_one(*jobs_.front(), lock);
        }
    }

    std::mutex mutex_;
    std::condition_variable more_, done_;
    std::deque<Job*> jobs_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace

void run_band_jobs(int bands, const std::function<void(int)>& band) {
    static BandThreads threads;
    threads.run(bands, band);
}

}  // namespace dotra::read
