#include "lib/output/CupsPrinting.h"

#include <cups/cups.h>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "lib/EngineLog.h"

namespace dotra {

struct CupsRawJob::Connection {
    http_t* http = nullptr;
    ~Connection() {
        if (http) httpClose(http);
    }
};

std::vector<CupsDestination> cups_destinations(MessageSink& messages) {
    std::vector<CupsDestination> list;
    cups_dest_t* dests = nullptr;
    int count = cupsGetDests2(CUPS_HTTP_DEFAULT, &dests);
    for (int i = 0; i < count; ++i) {
        const cups_dest_t& dest = dests[i];
        if (dest.instance) continue;
        const char* info = cupsGetOption("printer-info", dest.num_options, dest.options);
        list.push_back({dest.name, info ? info : ""});
    }
    cupsFreeDests(count, dests);
    // The run only says "Getting printer list"; the reason goes beside it.
    // libcups reports a missing scheduler socket with the errno of its last call ("Bad file
    // descriptor"); the socket's own state says what is wrong.
    struct stat socket_info {};
    const char* server = cupsServer();
    if (list.empty() && server[0] == '/' && stat(server, &socket_info) != 0)
        engine_warn(messages, "Error: no printers found at %s (%s: is the CUPS scheduler running?)\n", server,
                    std::strerror(errno));
    else if (list.empty() && cupsLastError() > IPP_STATUS_OK_EVENTS_COMPLETE)
        engine_warn(messages, "Error: no printers found at %s (%s)\n", cupsServer(), cupsLastErrorString());
    else if (list.empty())
        engine_warn(messages, "Error: no printers found at %s\n", cupsServer());
    return list;
}

CupsCapabilities cups_capabilities(const std::string& queue) {
    CupsCapabilities caps;
    cups_dest_t* dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, queue.c_str(), nullptr);
    if (!dest) return caps;
    caps.found = true;
    cups_dinfo_t* info = cupsCopyDestInfo(CUPS_HTTP_DEFAULT, dest);
    if (info) {
        caps.known = true;
        if (ipp_attribute_t* a = cupsFindDestSupported(CUPS_HTTP_DEFAULT, dest, info, "printer-resolution"))
            for (int i = 0; i < ippGetCount(a); ++i) {
                ipp_res_t units;
                int y = 0;
                int x = ippGetResolution(a, i, &y, &units);
                if (units == IPP_RES_PER_CM)
                    x = static_cast<int>(x * 2.54 + 0.5), y = static_cast<int>(y * 2.54 + 0.5);
                caps.max_dpi = std::max(caps.max_dpi, std::min(x, y));
            }
        // Colour: print-color-mode-supported names "color" (cupsFindDestSupported adds "-supported"
        // itself, so "color-supported" would ask for an attribute no printer has); else the colour bit of
        // printer-type. A raw queue knows nothing of its printer (CUPS calls it monochrome): unknown.
        const char* model = cupsGetOption("printer-make-and-model", dest->num_options, dest->options);
        if (model && std::strcmp(model, "Local Raw Printer") == 0) {
            // colour stays unknown (true)
        } else if (ipp_attribute_t* a =
                       cupsFindDestSupported(CUPS_HTTP_DEFAULT, dest, info, "print-color-mode")) {
            caps.color = false;
            for (int i = 0; i < ippGetCount(a); ++i)
                if (const char* mode = ippGetString(a, i, nullptr); mode && std::strcmp(mode, "color") == 0)
                    caps.color = true;
        } else if (const char* type = cupsGetOption("printer-type", dest->num_options, dest->options)) {
            caps.color = (std::strtoul(type, nullptr, 10) & CUPS_PRINTER_COLOR) != 0;
        }
        if (ipp_attribute_t* a = cupsFindDestSupported(CUPS_HTTP_DEFAULT, dest, info, "media"))
            for (int i = 0; i < ippGetCount(a); ++i)
                if (const char* m = ippGetString(a, i, nullptr)) caps.media.emplace_back(m);
        cupsFreeDestInfo(info);
    }
    cupsFreeDests(1, dest);
    return caps;
}

std::unique_ptr<CupsRawJob> CupsRawJob::start(const std::string& queue, const std::string& title,
                                              const std::vector<JobOption>& options) {
    auto connection = std::make_unique<Connection>();
    connection->http =
        httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, 30000, nullptr);
    if (!connection->http) return nullptr;
    cups_option_t* job_options = nullptr;
    int count = 0;
    for (const JobOption& o : options)
        count = cupsAddOption(o.name.c_str(), o.value.c_str(), count, &job_options);
    int job_id = cupsCreateJob(connection->http, queue.c_str(), title.c_str(), count, job_options);
    cupsFreeOptions(count, job_options);
    if (job_id <= 0) return nullptr;
    if (cupsStartDocument(connection->http, queue.c_str(), job_id, title.c_str(), CUPS_FORMAT_RAW, 1) !=
        HTTP_STATUS_CONTINUE) {
        cupsCancelJob2(connection->http, queue.c_str(), job_id, 0);
        return nullptr;
    }
    return std::unique_ptr<CupsRawJob>(new CupsRawJob(std::move(connection), queue, job_id));
}

CupsRawJob::CupsRawJob(std::unique_ptr<Connection> connection, std::string queue, int job_id)
    : connection_(std::move(connection)), queue_(std::move(queue)), job_id_(job_id) {}

CupsRawJob::~CupsRawJob() { finish(); }

bool CupsRawJob::write(const void* data, std::size_t size) {
    if (failed_ || finished_) return false;
    if (size == 0) return true;
    if (cupsWriteRequestData(connection_->http, static_cast<const char*>(data), size) != HTTP_STATUS_CONTINUE)
        failed_ = true;
    return !failed_;
}

void CupsRawJob::cancel() {
    if (finished_) return;
    finished_ = true;
    failed_ = true;
    // The streaming connection is in the middle of the document's request: dropping it ends that request
    // unfinished, and a connection of its own cancels the job.
    httpClose(connection_->http);
    connection_->http = nullptr;
    cupsCancelJob2(CUPS_HTTP_DEFAULT, queue_.c_str(), job_id_, 0);
}

bool CupsRawJob::finish() {
    if (finished_) return !failed_;
    if (failed_) {  // a part of the document was refused: the rest must not print on its own
        cancel();
        return false;
    }
    finished_ = true;
    if (cupsFinishDocument(connection_->http, queue_.c_str()) != IPP_STATUS_OK) failed_ = true;
    return !failed_;
}

}  // namespace dotra
