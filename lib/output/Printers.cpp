#include "lib/output/Printers.h"

#include <cups/cups.h>

#include <algorithm>
#include <cstdio>

#include "lib/Run.h"
#include "lib/output/CupsPrinting.h"
#include "lib/tools/TextFormat.h"

namespace dotra {

namespace {

// Switches a PJL printer to PostScript for the rest of the job.
constexpr char kPjlPreamble[] = "\x1b%-12345X@PJL \n@PJL ENTER LANGUAGE = POSTSCRIPT \n";

// The PostScript goes into a raw CUPS job as it is written. The job is created when the first page
// tells its size, so that it asks for that paper; what comes before (the header and the prolog) waits
// here until then. A document without pages starts its job when it closes.
class PrinterSink : public OutputSink {
  public:
    PrinterSink(std::string queue, std::string title, CupsCapabilities caps, std::vector<JobOption> options)
        : queue_(std::move(queue)),
          title_(std::move(title)),
          caps_(std::move(caps)),
          options_(std::move(options)) {}
    // Only a finished run closes its sink; one that ends otherwise prints nothing.
    ~PrinterSink() override {
        if (!closed_) abandon();
    }

    void write_block(const void* data, std::size_t size, std::size_t count) override {
        write(data, size * count);
    }

    void write_text(std::string_view text) override { write(text.data(), text.size()); }

    std::string first_page_size(double width_points, double height_points) override {
        if (job_ || closed_ || failed_) return {};
        const PrintPlan paper = paper_plan(queue_, caps_, width_points, height_points);
        options_.insert(options_.begin(), paper.options.begin(), paper.options.end());
        std::string warnings;
        for (const std::string& w : paper.warnings) warnings += w;
        if (!start()) warnings += format_text("Error: printer %s did not accept the job\n", queue_.c_str());
        return warnings;
    }

    bool close() override {
        if (closed_) return !failed_;
        if (!job_ && !failed_) start();
        closed_ = true;
        return job_ ? job_->finish() && !failed_ : false;
    }

    // A failed run prints nothing: the job is cancelled instead of queued with a part of the document.
    void abandon() override {
        closed_ = true;
        waiting_.clear();
        if (job_) job_->cancel();
    }

  private:
    // Creates the job and sends the PJL preamble and what waited; false (the sink failed) when the
    // server refused any of it.
    bool start() {
        job_ = CupsRawJob::start(queue_, title_, options_);
        if (!job_ || !job_->write(kPjlPreamble, sizeof kPjlPreamble - 1) ||
            !job_->write(waiting_.data(), waiting_.size())) {
            if (job_) job_->cancel();
            failed_ = true;
        }
        waiting_.clear();
        waiting_.shrink_to_fit();
        return !failed_;
    }

    void write(const void* data, std::size_t size) {
        if (closed_ || failed_) return;
        if (!job_)
            waiting_.append(static_cast<const char*>(data), size);
        else if (!job_->write(data, size))
            failed_ = true;
    }

    std::string queue_, title_;
    CupsCapabilities caps_;
    std::vector<JobOption> options_;
    std::unique_ptr<CupsRawJob> job_;
    std::string waiting_;
    bool closed_ = false, failed_ = false;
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

PrintPlan paper_plan(const std::string& queue, const CupsCapabilities& caps, double width_points,
                     double height_points) {
    PrintPlan plan;
    // The PWG self-describing name of the size ("custom_210x297mm_210x297mm" style sizes match any
    // queue that has paper of that size).
    const double w_mm = width_points / kPointsPerMm, h_mm = height_points / kPointsPerMm;
    pwg_media_t* pwg =
        pwgMediaForSize(static_cast<int>(w_mm * 100 + 0.5), static_cast<int>(h_mm * 100 + 0.5));
    const std::string media =
        pwg && pwg->pwg ? pwg->pwg : format_text("custom_%.0fx%.0fmm_%.0fx%.0fmm", w_mm, h_mm, w_mm, h_mm);
    plan.options = {{"media", media}};
    if (caps.known && !caps.media.empty() &&
        std::find(caps.media.begin(), caps.media.end(), media) == caps.media.end())
        plan.warnings.push_back(format_text(
            "Warning: printer %s has no paper of %.0f x %.0f mm (%s): the page would be scaled or cut and "
            "the dots would not keep their 0.3 mm step\n",
            queue.c_str(), w_mm, h_mm, media.c_str()));
    return plan;
}

PrintPlan plan_print_job(const std::string& queue, const CupsCapabilities& caps, double width_points,
                         double height_points, bool k2cmy) {
    PrintPlan plan;
    if (width_points > 0 && height_points > 0) plan = paper_plan(queue, caps, width_points, height_points);
    plan.options.insert(plan.options.end(), {{"print-scaling", "none"},
                                             {"fit-to-page", "false"},
                                             {"printer-resolution", "600dpi"},
                                             {"Resolution", "600dpi"}});
    if (!caps.known) return plan;
    if (caps.max_dpi > 0 && caps.max_dpi < 600)
        plan.warnings.push_back(format_text(
            "Warning: printer %s prints at %d dpi at most: the dots need 600 dpi to be read (dotra-verify "
            "--queue %s tells)\n",
            queue.c_str(), caps.max_dpi, queue.c_str()));
    if (!caps.color && k2cmy)
        plan.warnings.push_back(format_text(
            "Warning: printer %s prints black only: k2cmy cannot keep the content over the pattern apart "
            "from the dots there; use -pbw\n",
            queue.c_str()));
    return plan;
}

std::unique_ptr<OutputSink> open_printer_sink(int number, const std::vector<PrinterInfo>& printers,
                                              const std::string& document_name, bool k2cmy,
                                              MessageSink& messages) {
    if (number < 1 || static_cast<std::size_t>(number) > printers.size()) return nullptr;
    const std::string& queue = printers[number - 1].name;
    // The paper is known at the first page: the job starts there (PrinterSink::first_page_size).
    CupsCapabilities caps = cups_capabilities(queue);
    if (!caps.found) return nullptr;
    const PrintPlan plan = plan_print_job(queue, caps, 0, 0, k2cmy);
    for (const std::string& w : plan.warnings) messages.warn(w);
    return std::make_unique<PrinterSink>(queue, document_name, std::move(caps), plan.options);
}

}  // namespace dotra
