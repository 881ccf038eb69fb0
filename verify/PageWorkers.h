// Pages read on several cores: a pool of threads that runs the reading of each page, while the pages
// are still being rendered or decoded from their file.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace dotra::verify {

class WorkerPool {
  public:
    // threads 0: every task runs at once, on the thread that submits it.
    explicit WorkerPool(unsigned threads);
    // Tasks not yet started are dropped; those running are finished.
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    void submit(std::function<void()> task);

  private:
    void work();

    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> tasks_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

// How many pages are read at once: the --jobs asked for, else one a core this process may use, and never more
// than the pages of the document or than fit in half the machine's memory at bytes_per_page each.
unsigned pages_at_once(unsigned asked, unsigned pages, std::size_t bytes_per_page);

}  // namespace dotra::verify
