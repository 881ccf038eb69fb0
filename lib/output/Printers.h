// The printer list and the printer sink (CUPS destinations; a raw job preceded by the PJL preamble).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "lib/EngineLog.h"
#include "lib/OutputSink.h"
#include "lib/output/CupsPrinting.h"

namespace dotra {

struct PrinterInfo {
    std::string name;        // destination name
    std::string share_name;  // printer-info, empty when absent
};

// The destinations in list order; empty when there are none or the print system cannot be reached.
std::vector<PrinterInfo> get_printer_list(MessageSink& messages = standard_messages());

// One line "%d - %s\n" per printer (share name, or the name when the share name is empty).
void print_printer_list(const std::vector<PrinterInfo>& printers);

// What a job needs to keep the dots readable, and what the queue cannot give.
struct PrintPlan {
    std::vector<JobOption> options;     // media of the page size, no scaling, no fit to page, 600 dpi
    std::vector<std::string> warnings;  // each a full line, naming the queue
};

// The plan for a page of width x height points on a queue of these capabilities; k2cmy: the run
// separates visible content from the dots with the k2cmy prolog. A size of 0 (not known yet) leaves
// out the media and its check: paper_plan gives them once the size is known.
PrintPlan plan_print_job(const std::string& queue, const CupsCapabilities& caps, double width_points,
                         double height_points, bool k2cmy);

// The paper part of a plan: the media of a page of width x height points, and the warning when the
// queue has no such paper.
PrintPlan paper_plan(const std::string& queue, const CupsCapabilities& caps, double width_points,
                     double height_points);

// Opens printer number (1-based) of the list as a sink for a raw job named document_name. The job is
// created, with the PJL preamble first, when the first page tells its size (first_page_size, which
// returns the paper warning), asking for that paper and the rest of plan_print_job; the warnings known
// before go to messages (the run's). Returns null when the number is outside the list or the queue is not
// there; a job the server refuses later fails the sink (writes are dropped, close returns false).
std::unique_ptr<OutputSink> open_printer_sink(int number, const std::vector<PrinterInfo>& printers,
                                              const std::string& document_name, bool k2cmy = false,
                                              MessageSink& messages = standard_messages());

}  // namespace dotra
