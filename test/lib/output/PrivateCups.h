// A private CUPS scheduler for tests: its own configuration, spool and state in a temporary directory,
// listening on its own domain socket, with raw queues whose backend writes each job to a file. The
// process's CUPS_SERVER points at it while it lives. Needs root (cupsd refuses to start otherwise).
#pragma once

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

#include "test/lib/tools/TestFiles.h"

namespace dotra::test {

struct TestQueue {
    TestQueue(std::string name_, std::string info_ = "", std::string ppd_ = "")
        : name(std::move(name_)), info(std::move(info_)), ppd(std::move(ppd_)) {}
    std::string name;
    std::string info;  // empty: none configured
    std::string ppd;   // the queue's printer description (its paper, resolution, colour); empty: none
};

class PrivateCups {
  public:
    explicit PrivateCups(const std::vector<TestQueue>& queues);
    ~PrivateCups();
    PrivateCups(const PrivateCups&) = delete;
    PrivateCups& operator=(const PrivateCups&) = delete;

    // Why the scheduler could not be started; empty when it runs.
    const std::string& failure() const { return failure_; }
    const std::string& socket_path() const { return socket_; }

    // Waits (up to 30 s) for the next finished job of the queue; its bytes, its job title and, when
    // asked, its options as the backend gets them ("media=iso_a4_210x297mm print-scaling=none ...").
    bool wait_for_job(const std::string& queue, std::string& data, std::string& title,
                      std::string* options = nullptr) const;

  private:
    void write_config(const std::vector<TestQueue>& queues);
    bool wait_until_listening();

    TempDir dir_;
    std::string socket_;
    std::string failure_;
    pid_t pid_ = -1;
};

}  // namespace dotra::test
