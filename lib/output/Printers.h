// The printer list and the printer sink (CUPS destinations; a raw job preceded by the PJL preamble).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "lib/EngineLog.h"
#include "lib/OutputSink.h"

namespace dotra {

struct PrinterInfo {
    std::string name;        // destination name
    std::string share_name;  // printer-info, empty when absent
};

// The destinations in list order; empty when there are none or the print system cannot be reached.
std::vector<PrinterInfo> get_printer_list(MessageSink& messages = standard_messages());

// One line "%d - %s\n" per printer (share name, or the name when the share name is empty).
void print_printer_list(const std::vector<PrinterInfo>& printers);

// Opens printer number (1-based) of the list as a sink with a raw job named document_name and writes
// the PJL preamble. Returns null when the number is outside the list or the job cannot be started.
std::unique_ptr<OutputSink> open_printer_sink(int number, const std::vector<PrinterInfo>& printers,
                                              const std::string& document_name);

}  // namespace dotra
