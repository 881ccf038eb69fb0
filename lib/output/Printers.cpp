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

PrintPlan plan_print_job(const std::string& queue, const CupsCapabilities& caps, double width_points,
                         double height_points, bool k2cmy) {
    PrintPlan plan;
    // The PWG self-describing name of the size ("custom_210x297mm_210x297mm" style sizes match any
    // queue that has paper of that size).
    const double w_mm = width_points / kPointsPerMm, h_mm = height_points / kPointsPerMm;
    pwg_media_t* pwg =
        pwgMediaForSize(static_cast<int>(w_mm * 100 + 0.5), static_cast<int>(h_mm * 100 + 0.5));
    const std::string media =
        pwg && pwg->pwg ? pwg->pwg : format_text("custom_%.0fx%.0fmm_%.0fx%.0fmm", w_mm, h_mm, w_mm, h_mm);
    plan.options = {{"media", media},
                    {"print-scaling", "none"},
                    {"fit-to-page", "false"},
                    {"printer-resolution", "600dpi"},
                    {"Resolution", "600dpi"}};
    if (!caps.known) return plan;
    if (!caps.media.empty() && std::find(caps.media.begin(), caps.media.end(), media) == caps.media.end())
        plan.warnings.push_back(format_text(
            "Warning: printer %s has no paper of %.0f x %.0f mm (%s): the page would be scaled or cut and "
            "the dots would not keep their 0.3 mm step\n",
            queue.c_str(), w_mm, h_mm, media.c_str()));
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
    const PrintPlan plan =
        plan_print_job(queue, cups_capabilities(queue), 210 * kPointsPerMm, 297 * kPointsPerMm, k2cmy);
    for (const std::string& w : plan.warnings) messages.warn(w);
    std::unique_ptr<CupsRawJob> job = CupsRawJob::start(queue, document_name, plan.options);
    if (!job) return nullptr;
    if (!job->write(kPjlPreamble, sizeof kPjlPreamble - 1)) {
        job->cancel();
        return nullptr;
    }
    return std::make_unique<PrinterSink>(std::move(job));
}

}  // namespace dotra
