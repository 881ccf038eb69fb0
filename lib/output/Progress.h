// Progress of long conversions and the closing summary line, for a person watching: written to
// standard error only when it is a terminal and the run is not quiet.
#pragma once

#include <chrono>
#include <string>

#include "lib/Run.h"

namespace dotra {

class Stopwatch {
  public:
    double seconds() const {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    }

  private:
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

// True when progress and summaries are shown for this run.
bool shows_progress(const Run& run);

// "<what>: <done> of <total> pages, about <n> s left", rewritten in place at most a few times a second.
class Progress {
  public:
    Progress(const Run& run, std::string what, int total);
    ~Progress() { end(); }
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;
    void update(int done);
    // Clears the line (once).
    void end();

  private:
    bool active_;
    std::string what_;
    int total_;
    Stopwatch clock_;
    double last_ = -1;
    bool shown_ = false;
};

// The text of a progress line, for tests: time left from the rate so far, "?" before the first page.
std::string progress_text(const std::string& what, int done, int total, double seconds);

// One line on standard error: what was written.
void print_summary(const Run& run, const std::string& text);

}  // namespace dotra
