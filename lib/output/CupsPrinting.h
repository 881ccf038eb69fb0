// Platform layer for printing: CUPS destinations and raw print jobs through libcups. The server is the
// one libcups chooses (CUPS_SERVER, client.conf, the local scheduler).
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "lib/EngineLog.h"

namespace dotra {

struct CupsDestination {
    std::string name;  // queue name
    std::string info;  // printer-info, empty when absent
};

// The destinations the server reports, in its order; empty when there are none or it cannot be reached.
// Instances (name/instance of lpoptions) are left out: they print on their queue anyway.
std::vector<CupsDestination> cups_destinations(MessageSink& messages = standard_messages());

// What a queue can print, as its server reports it; unknown values are left at their defaults.
struct CupsCapabilities {
    bool known = false;              // the server answered what the queue can
    int max_dpi = 0;                 // highest printer-resolution-supported, 0 when none is reported
    bool color = true;               // false for a black-only printer
    std::vector<std::string> media;  // media-supported (PWG names such as iso_a4_210x297mm)
    bool found = false;              // the server has the queue
};

CupsCapabilities cups_capabilities(const std::string& queue);

// A job option, name and value as lp -o takes them.
struct JobOption {
    std::string name, value;
};

// A job with one raw document that is sent while it is written.
class CupsRawJob {
  public:
    // Creates the job on the queue with the options and starts its document; null (with the job
    // cancelled) on failure.
    static std::unique_ptr<CupsRawJob> start(const std::string& queue, const std::string& title,
                                             const std::vector<JobOption>& options = {});
    ~CupsRawJob();
    CupsRawJob(const CupsRawJob&) = delete;
    CupsRawJob& operator=(const CupsRawJob&) = delete;

    // Sends the bytes; false once the server has refused data.
    bool write(const void* data, std::size_t size);

    // Ends the document, which queues the job; false when the server did not accept it. After a refused
    // write the job is cancelled instead. Later calls return the first result.
    bool finish();

    // Cancels the job; nothing of it is printed. finish() then returns false.
    void cancel();

    int job_id() const { return job_id_; }

  private:
    struct Connection;
    CupsRawJob(std::unique_ptr<Connection> connection, std::string queue, int job_id);

    std::unique_ptr<Connection> connection_;
    std::string queue_;
    int job_id_;
    bool failed_ = false;
    bool finished_ = false;
};

}  // namespace dotra
