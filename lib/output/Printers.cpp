#include "lib/output/Printers.h"

#include <cstdio>

#include "lib/output/CupsPrinting.h"

namespace dotra {

namespace {

// Switches a PJL printer to PostScript for the rest of the job.
constexpr char kPjlPreamble[] = "\x1b%-12345X@PJL \n@PJL ENTER LANGUAGE = POSTSCRIPT \n";

// The PostScript goes straight into a raw CUPS job as it is written.
class PrinterSink : public OutputSink {
  public:
    explicit PrinterSink(std::unique_ptr<CupsRawJob> job) : job_(std::move(job)) {}
    // Only a finished run closes its sink; one that ends otherwise prints nothing.
    ~PrinterSink() override {
        if (!closed_) abandon();
    }

    void write_block(const void* data, std::size_t size, std::size_t count) override {
        if (!closed_) job_->write(data, size * count);
    }

    void write_text(std::string_view text) override {
        if (!closed_) job_->write(text.data(), text.size());
    }

    bool close() override {
        closed_ = true;
        return job_->finish();
    }

    // A failed run prints nothing: the job is cancelled instead of queued with a part of the document.
    void abandon() override {
        closed_ = true;
        job_->cancel();
    }

  private:
    std::unique_ptr<CupsRawJob> job_;
    bool closed_ = false;
};

}  // namespace

std::vector<PrinterInfo> get_printer_list(MessageSink& messages) {
    std::vector<PrinterInfo> printers;
    for (CupsDestination& dest : cups_destinations(messages))
        printers.push_back({std::move(dest.name), std::move(dest.info)});
    return printers;
}

void print_printer_list(const std::vector<PrinterInfo>& printers) {
    int number = 0;
    for (const PrinterInfo& printer : printers)
        std::printf("%d - %s\n", ++number,
                    (printer.share_name.empty() ? printer.name : printer.share_name).c_str());
}

std::unique_ptr<OutputSink> open_printer_sink(int number, const std::vector<PrinterInfo>& printers,
                                              const std::string& document_name) {
    if (number < 1 || static_cast<std::size_t>(number) > printers.size()) return nullptr;
    std::unique_ptr<CupsRawJob> job = CupsRawJob::start(printers[number - 1].name, document_name);
    if (!job) return nullptr;
    if (!job->write(kPjlPreamble, sizeof kPjlPreamble - 1)) {
        job->cancel();
        return nullptr;
    }
    return std::make_unique<PrinterSink>(std::move(job));
}

}  // namespace dotra
