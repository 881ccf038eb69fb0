// The engine's PostScript output. Exactly one sink exists during a run; every writer of the engine goes
// through it. Variants: the file sink (a path, or "stdout") and the printer sink (a CUPS raw job).
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace dotra {

class OutputSink {
  public:
    virtual ~OutputSink() = default;

    // Writes size * count bytes unchanged.
    virtual void write_block(const void* data, std::size_t size, std::size_t count) = 0;

    // Writes text unchanged; no newline is added.
    virtual void write_text(std::string_view text) = 0;

    // printf-style; a literal "%" is written "%%" in the format.
    void write_format(const char* format, ...) __attribute__((format(printf, 2, 3)));

    // The size of the sheet of the run's first page, told before any of that page is written; returns
    // the warnings it gives (full lines, empty when none). A print job asks for that paper; a file
    // ignores it.
    virtual std::string first_page_size(double width_points, double height_points) {
        (void)width_points, (void)height_points;
        return {};
    }

    // Flushes and ends the stream. Writes after close are ignored. Returns false when the data could not
    // be delivered completely (disk full, spooler refused). Closing twice is harmless.
    virtual bool close() = 0;

    // Ends the stream of a run that failed. A file keeps what was written (close), except when the run
    // was cancelled by a signal: then a file written under a temporary name is removed and the previous
    // output stays. A print job is cancelled, so that no part of a failed document reaches the printer.
    virtual void abandon() { close(); }
};

// Opens the file sink on path ("stdout" selects standard output). A regular file (or a new one) is
// written as ".<name>.<8 hex digits>" beside it and renamed over it at a successful close, so readers
// and a second run writing the same path only ever see one whole document; a file whose writing
// failed, or that a cancelled run abandoned, is removed. Returns null when the file cannot be opened for
// writing.
std::unique_ptr<OutputSink> open_file_sink(const std::string& path);

// A sink that collects everything in memory; for tests and for callers that post-process the text.
class StringSink : public OutputSink {
  public:
    void write_block(const void* data, std::size_t size, std::size_t count) override;
    void write_text(std::string_view text) override;
    bool close() override;
    const std::string& text() const { return text_; }

  private:
    std::string text_;
    bool closed_ = false;
};

}  // namespace dotra
