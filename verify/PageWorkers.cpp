/*
 * Runs submitted tasks on a fixed set of threads, started in the order of submission, and works
 * out how many pages to read at once. The threads share one queue and one stop flag, both guarded
 * by the mutex.
 */
#include "verify/PageWorkers.h"

#include <unistd.h>

#include <algorithm>

#include "lib/tools/ParallelTools.h"

namespace dotra::verify {

WorkerPool::WorkerPool(unsigned threads) {
    threads_.reserve(threads);
    for (unsigned k = 0; k < threads; ++k) threads_.emplace_back([this] { work(); });
}

WorkerPool::~WorkerPool() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Set under the mutex, or a worker between its test and its sleep could miss the wake-up
        // and join would hang.
        stopping_ = true;
        tasks_.clear();
    }
    ready_.notify_all();
    for (std::thread& t : threads_) t.join();
}

void WorkerPool::submit(std::function<void()> task) {
    if (threads_.empty()) {
        task();
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    ready_.notify_one();
}

void WorkerPool::work() {
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            ready_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
            if (tasks_.empty()) return;
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        // Runs without the lock, so other workers can fetch tasks meanwhile.
        task();
    }
}

unsigned pages_at_once(unsigned asked, unsigned pages, std::size_t bytes_per_page) {
    unsigned n = asked > 0 ? asked : static_cast<unsigned>(std::max(1, available_cores()));
    n = std::min(n, std::max(1u, pages));
    const long memory_pages = sysconf(_SC_PHYS_PAGES), page_size = sysconf(_SC_PAGE_SIZE);
    // Only an automatic count is limited by memory: 16 GB and 1 GB per page allow 8.
    if (asked == 0 && memory_pages > 0 && page_size > 0 && bytes_per_page > 0) {
        const double half = 0.5 * static_cast<double>(memory_pages) * static_cast<double>(page_size);
        n = std::min(
            n, static_cast<unsigned>(std::clamp(half / static_cast<double>(bytes_per_page), 1.0, 4096.0)));
    }
    return n;
}

}  // namespace dotra::verify
