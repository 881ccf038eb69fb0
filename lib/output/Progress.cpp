#include "lib/output/Progress.h"

#include <unistd.h>

#include <cstdio>
#include <utility>

#include "lib/tools/TextFormat.h"

namespace dotra {

// The progress line and the summary are a terminal display, rewritten in place with carriage returns and
// erase sequences, shown only when standard error is a terminal: they go there directly, not through the
// run's message sink, whose texts a caller keeps.
bool shows_progress(const Run& run) { return !run.settings.quiet && isatty(STDERR_FILENO) == 1; }

std::string progress_text(const std::string& what, int done, int total, double seconds) {
    if (done <= 0 || seconds <= 0) return format_text("%s: %d of %d pages", what.c_str(), done, total);
    const double left = seconds / done * (total - done);
    return format_text("%s: %d of %d pages, about %.0f s left", what.c_str(), done, total, left);
}

Progress::Progress(const Run& run, std::string what, int total)
    : active_(shows_progress(run)), what_(std::move(what)), total_(total) {}

void Progress::update(int done) {
    if (!active_) return;
    const double now = clock_.seconds();
    if (now - last_ < 0.25 && done < total_) return;
    last_ = now;
    std::fprintf(stderr, "\r%s\033[K", progress_text(what_, done, total_, now).c_str());
    std::fflush(stderr);
    shown_ = true;
}

void Progress::end() {
    if (active_ && shown_) std::fputs("\r\033[K", stderr);
    shown_ = false;
    active_ = false;
}

void print_summary(const Run& run, const std::string& text) {
    if (shows_progress(run)) std::fprintf(stderr, "%s\n", text.c_str());
}

}  // namespace dotra
