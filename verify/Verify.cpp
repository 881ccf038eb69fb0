/*
 * Turns the command line into Options, then checks one picture, document or raster page by page
 * for position pattern and gives an exit status. run opens a page source and hands the selected
 * pages to a worker pool, where read_one_page makes a PageOutcome of each. The calling thread
 * takes the outcomes back in page order through a queue of futures; printing, the tally and the
 * ledger stay on that thread, so they need no locks. With a printer description or a queue set,
 * run goes through run_queue_preflight, which calls run again on the filtered file with those
 * options cleared.
 */
#include "verify/Verify.h"

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <future>
#include <memory>
#include <sstream>
#include <thread>

#include "ledger/Ledger.h"
#include "lib/tools/Cancel.h"
#include "lib/tools/InstallationHome.h"
#include "lib/tools/ParallelTools.h"
#include "pattern/TemplateDictionary.h"
#include "pattern/read/PageReader.h"
#include "verify/CupsRaster.h"
#include "verify/Ghostscript.h"
#include "verify/ImageFiles.h"
#include "verify/LedgerNames.h"
#include "verify/PageMap.h"
#include "verify/PageWorkers.h"
#include "verify/Report.h"

namespace dotra::verify {

namespace {

// Used twice in run: as the resolution documents are rendered at, and as the assumed one for a
// page that gives none.
constexpr double kDefaultDpi = 600;
constexpr const char* kVerifyVersion = DOTRA_VERIFY_VERSION;

// Accepts the text only when stod consumes all of it, so "300dpi" fails; empty or out-of-range
// text throws inside and gives false too. The value may already be overwritten when this returns
// false, so callers must not use it then.
bool parse_number(const std::string& text, double& value) {
    try {
        std::size_t used = 0;
        value = std::stod(text, &used);
        // stod also accepts "inf" and "nan". A NaN would slip through the callers' range checks,
        // since both v < low and v > high are false for it.
        return used == text.size() && std::isfinite(value);
    } catch (const std::exception&) {
        return false;
    }
}

// The template dictionary: the one asked for, else the installation's.
std::shared_ptr<TemplateDictionary> load_templates(const Options& options, std::ostream& err) {
    // As the dotra program finds its installation: DOTRAHOME, else the data installed next to this
    // program, else that of the configured prefix, else the source tree it was built from.
    const std::vector<std::string> candidates = template_dictionary_candidates(options.templates);
    // The first candidate that loads wins. A missing or unreadable one is passed over, so a bad
    // file does not end the run.
    for (const std::string& path : candidates) {
        std::error_code ec;
        if (!std::filesystem::is_regular_file(path, ec)) {
            // A missing file is worth a message only when the user named the place; otherwise the
            // candidates are just guesses and the next one is tried quietly.
            if (!options.templates.empty() || std::getenv("DOTRAHOME"))
                err << "dotra-verify: no template dictionary at " << path << "\n";
            continue;
        }
        try {
            return load_template_dictionary(path);
        } catch (const std::exception&) {
            err << "dotra-verify: the template dictionary " << path << " cannot be read\n";
        }
    }
    err << "dotra-verify: warning: no template dictionary (set DOTRAHOME or use --templates); positions are "
           "given as raw pattern coordinates\n";
    // Null is a valid result: run passes it on and the pages are still read.
    return nullptr;
}

// A status line rewritten in place with a carriage return. It must be cleared before other output
// is printed, or the two mix on one terminal line.
class Progress {
  public:
    // The terminal test looks at the process's standard error, whatever stream err is. Away from a
    // terminal show() does nothing, which keeps control characters out of logs.
    Progress(bool on, std::ostream& err) : on_(on && isatty(STDERR_FILENO)), err_(err) {}
    // Takes the line away on whichever path run is left, early returns included.
    ~Progress() { clear(); }
    void show(int page, std::optional<int> count) {
        if (!on_) return;
        err_ << "\rdotra-verify: reading page " << page;
        if (count) err_ << " of " << *count;
        err_ << "..." << std::flush;
        shown_ = true;
    }
    void clear() {
        // Back to column one, then erase to the end of the line. shown_ makes repeated calls
        // harmless and writes nothing when no line is up.
        if (shown_) err_ << "\r\033[K" << std::flush;
        shown_ = false;
    }

  private:
    bool on_, shown_ = false;
    std::ostream& err_;
};

}  // namespace

// The defaults quoted in the text (600 dpi, 100 %) repeat kDefaultDpi and Options::min_rate, so
// they have to be changed together.
std::string usage_text() {
    return "usage: dotra-verify [options] FILE\n"
           "Reads the position pattern of a scan, a page picture, a PDF or a PostScript file as a pen does\n"
           "and reports, page by page, where pattern was found, what it decodes to and how much of it "
           "decodes.\n"
           "FILE: PNG, TIFF (every page), JPEG or PNM pictures; PDF or PostScript documents (rendered with\n"
           "Ghostscript); CUPS or PWG raster files (what a printer driver gets).\n"
           "  --dpi N        resolution: of the picture (instead of the one the file gives), or to render\n"
           "                 documents at (default 600)\n"
           "  --json         the report as JSON on standard output\n"
           "  --map OUT.png  a picture of each page: decoded areas green, failing windows red, areas\n"
           "                 that do not decode orange (page N > 1 goes to OUT-N.png)\n"
           "  --min-rate P   a page passes when at least P % of its windows decode (default 100)\n"
           "  --templates F  the template dictionary (default $DOTRAHOME/data/dotra.xml)\n"
           "  --ledger DB    name the document and page of what was read from the address ledger\n"
           "  --no-progress  no progress line on the terminal\n"
           "  --pages LIST   only these pages, e.g. 1,3-5 (a document renders only those)\n"
           "  --jobs N       pages read at once (default: one a core)\n"
           "  --antialias    render documents with smoothed edges (default: hard edges, as printed)\n"
           "  --version      the program's version\n"
           "  --ppd F.ppd    preflight: run the filters of this printer description on the document (a\n"
           "                 job without scaling, at 600 dpi) and read the raster its driver would get\n"
           "  --queue NAME   preflight through the filters of a CUPS queue\n"
           "  -o NAME=VALUE  a job option for the preflight (media=A4, Resolution=300dpi, ...)\n"
           "Exit status: 0 every page with pattern passes, 1 some page does not or no pattern was found,\n"
           "2 the input or the options are wrong.\n";
}

std::string version_text() { return "dotra-verify " + std::string(kVerifyVersion) + "\n"; }

// Ranges are inclusive at both ends and may overlap or come in any order, as the first match
// decides.
bool page_selected(const Options& options, int n) {
    if (options.pages.empty()) return true;
    for (const auto& [first, last] : options.pages)
        if (n >= first && n <= last) return true;
    return false;
}

namespace {

// "1,3-5" -> {(1, 1), (3, 5)}; nothing when malformed.
std::optional<std::vector<std::pair<int, int>>> parse_pages(const std::string& text) {
    // Trace of "1,3-5": the comma at 1 gives part "1" and the pair (1, 1); at becomes 2, no
    // further comma is found, so the part is "3-5" and the pair (3, 5); at becomes 6, past the
    // size of 5, and the loop ends.
    std::vector<std::pair<int, int>> out;
    std::size_t at = 0;
    // With <= rather than <, an empty text or a trailing comma as in "1," still yields one empty
    // part, which parse_number refuses.
    while (at <= text.size()) {
        const std::size_t comma = std::min(text.find(',', at), text.size());
        const std::string part = text.substr(at, comma - at);
        const std::size_t dash = part.find('-');
        double a = 0, b = 0;
        // Without a dash, substr(0, npos) is the whole part and a single page becomes a range of
        // one. "-3" and "3-" leave one side empty and are refused.
        const std::string first = part.substr(0, dash),
                          last = dash == std::string::npos ? first : part.substr(dash + 1);
        // Since b is at most a million and a is at most b, both casts to int below are in range. A
        // reversed range such as 5-3 is malformed, not empty.
        if (!parse_number(first, a) || !parse_number(last, b) || a < 1 || b < a || a != std::floor(a) ||
            b != std::floor(b) || b > 1e6)
            return std::nullopt;
        out.emplace_back(static_cast<int>(a), static_cast<int>(b));
        at = comma + 1;
    }
    return out;
}

}  // namespace

// One pass over the arguments, stopping at the first bad one; rules that involve several options
// wait until after the loop, so the order of options does not matter. For --help the result is
// empty with help set and error untouched, which is how the caller tells it from a mistake.
std::optional<Options> parse_options(const std::vector<std::string>& args, std::string& error, bool& help) {
    Options o;
    help = false;
    for (std::size_t k = 0; k < args.size(); ++k) {
        const std::string& a = args[k];
        // Takes the next argument as the option's value and moves k on, so the loop does not see
        // it again. The value is taken as it stands, even when it begins with a dash.
        auto value = [&](std::string& out) {
            if (k + 1 >= args.size()) {
                error = a + " needs a value";
                return false;
            }
            out = args[++k];
            return true;
        };
        std::string v;
        if (a == "--help" || a == "-h") {
            help = true;
            return std::nullopt;
        } else if (a == "--version") {
            o.version = true;
            // Returns at once, so no input file is needed and later arguments are not looked at.
            return o;
        } else if (a == "--antialias") {
            o.antialias = true;
        } else if (a == "--pages") {
            if (!value(v)) return std::nullopt;
            const auto pages = parse_pages(v);
            if (!pages) {
                error = "--pages takes page numbers and ranges, e.g. 1,3-5";
                return std::nullopt;
            }
            o.pages = *pages;
        } else if (a == "--jobs") {
            double jobs = 0;
            if (!value(v)) return std::nullopt;
            if (!parse_number(v, jobs) || jobs < 1 || jobs > 1024 || jobs != std::floor(jobs)) {
                error = "--jobs must be a whole number from 1 to 1024";
                return std::nullopt;
            }
            o.jobs = static_cast<unsigned>(jobs);
        } else if (a == "--json") {
            o.json = true;
        } else if (a == "--no-progress") {
            o.progress = false;
        } else if (a == "--dpi") {
            double dpi = 0;
            if (!value(v)) return std::nullopt;
            if (!parse_number(v, dpi) || dpi < 100 || dpi > 4800) {
                error = "--dpi must be a number from 100 to 4800";
                return std::nullopt;
            }
            o.dpi = dpi;
        } else if (a == "--min-rate") {
            if (!value(v)) return std::nullopt;
            // Parsed straight into the options; a refused value does no harm because the whole
            // Options object is dropped on failure.
            if (!parse_number(v, o.min_rate) || o.min_rate < 0 || o.min_rate > 100) {
                error = "--min-rate must be a percentage from 0 to 100";
                return std::nullopt;
            }
        } else if (a == "--map") {
            if (!value(o.map)) return std::nullopt;
        } else if (a == "--templates") {
            if (!value(o.templates)) return std::nullopt;
        } else if (a == "--ledger") {
            if (!value(o.ledger)) return std::nullopt;
        } else if (a == "--ppd") {
            if (!value(o.ppd)) return std::nullopt;
        } else if (a == "--queue") {
            if (!value(o.queue)) return std::nullopt;
        } else if (a == "-o") {
            if (!value(v)) return std::nullopt;
            // The name may not be empty but the value may: "media=" passes, "=A4" does not. An
            // empty argument fails the find, so v[0] is not reached.
            if (v.find('=') == std::string::npos || v[0] == '=') {
                error = "-o needs NAME=VALUE";
                return std::nullopt;
            }
            o.job_options.push_back(v);
        } else if (a.size() > 1 && a[0] == '-' && a != "-") {
            error = "unknown option " + a;
            return std::nullopt;
        } else if (o.input.empty()) {
            o.input = a;
        } else {
            error = "one input file at a time";
            return std::nullopt;
        }
    }
    if (o.input.empty()) {
        error = "no input file";
        return std::nullopt;
    }
    // Both would name a source of filters for the same job, and the preflight works through one.
    if (!o.ppd.empty() && !o.queue.empty()) {
        error = "--ppd or --queue, not both";
        return std::nullopt;
    }
    if (!o.job_options.empty() && o.ppd.empty() && o.queue.empty()) {
        error = "-o is a job option of the preflight (--ppd or --queue)";
        return std::nullopt;
    }
    return o;
}

int run_queue_preflight(const Options& options, std::ostream& out, std::ostream& err);

// The number goes before the last extension: page 3 of out/map.png is out/map-3.png, and page 2 of
// a.b.png is a.b-2.png.
std::string map_path(const std::string& path, int page) {
    if (page <= 1) return path;
    const std::filesystem::path p(path);
    return (p.parent_path() / (p.stem().string() + "-" + std::to_string(page) + p.extension().string()))
        .string();
}

// The document through the queue's filters, then the raster they give read as the input.
int run_queue_preflight(const Options& options, std::ostream& out, std::ostream& err) {
    // A writable array, because mkdtemp replaces the X's in place with the name of the directory
    // it creates.
    char dir_template[] = "/tmp/dotra-verify-XXXXXX";
    if (!mkdtemp(dir_template)) {
        err << "dotra-verify: no temporary directory for the raster\n";
        return kExitBadInput;
    }
    const std::string dir = dir_template;
    const Preflight preflight{options.ppd, options.queue, options.job_options};
    // A PostScript printer gets PostScript, which is read as the printer's own interpreter would.
    // Named after the document, so that the report names it.
    const std::string raster = dir + "/" + std::filesystem::path(options.input).filename().string() +
                               (raster_printer(preflight) ? ".ras" : ".ps");
    std::string error;
    int status = kExitBadInput;
    if (run_preflight(preflight, options.input, raster, error)) {
        // The copy keeps the reading options such as --json, --map and --pages. Clearing ppd and
        // queue is what ends the recursion: with either still set, run would come back here.
        Options read = options;
        read.ppd.clear();
        read.queue.clear();
        read.job_options.clear();
        read.input = raster;
        // run reads the file while it works, so the directory may be removed only after it
        // returns.
        status = run(read, out, err);
    } else {
        err << "dotra-verify: " << options.input << ": " << error << "\n";
    }
    std::error_code ec;
    // The error_code form does not throw on a failed removal, so the status already found is still
    // returned.
    std::filesystem::remove_all(dir, ec);
    return status;
}

namespace {

// Memory a page takes while it is read, per pixel: the picture itself and the reader's own.
constexpr std::size_t kReadingBytesPerPixel = 6;

// What a worker makes of one page: its report, as JSON when asked, and its map written.
struct PageOutcome {
    PageReport report;
    std::string json;
    std::string map_error;
    std::string load_error;  // the page could not be loaded whole (and is not reported)
    // The page's number in the document, needed to name the page when loading failed and there is
    // no report.
    int number = 0;
};

// Runs on a worker, several at once, so it shares only read-only data: the options and the
// dictionary, which may be null. ro comes by value because the page's own feed is set in it.
PageOutcome read_one_page(PageImage& page, read::ReadOptions ro, int number, bool assumed,
                          const Options& options, const TemplateDictionary* templates) {
    PageOutcome outcome;
    outcome.number = number;
    const read::GreyImage& image = page.image;
    // A page still loading is read as its rows arrive.
    if (page.loading) ro.feed = &page.loading->feed();
    const read::PageReading reading = read::read_page(image, ro);
    if (page.loading) {
        // Asked for only after the reading, as rows were still arriving until then. On failure the
        // reading covers an incomplete picture, so it is dropped before a report or a map is made
        // of it.
        outcome.load_error = page.loading->finish();
        if (!outcome.load_error.empty()) return outcome;
    }
    outcome.report = describe_page(reading, number, templates, assumed);
    if (options.json) outcome.json = page_json(outcome.report, options.min_rate);
    if (!options.map.empty()) {
        const MapImage map = render_map(image, reading);
        // Each page number has its own file name, so pages read at the same time do not write over
        // each other's maps.
        write_png(map_path(options.map, number), map.width, map.height, map.rgb, map.dpi, outcome.map_error);
    }
    return outcome;
}

// The counts of the document's last line.
struct PageTally {
    int read_pages = 0, passing = 0, with_pattern = 0;
    std::size_t windows = 0, decoded = 0;
    void add(const PageReport& report, double min_rate) {
        with_pattern += report.has_pattern();
        // A page without pattern counts in neither with_pattern nor passing, so blank pages do not
        // fail a document: 5 pages, 3 with pattern and 3 passing, is a pass.
        passing += report.has_pattern() && report.passes(min_rate);
        windows += report.windows;
        decoded += report.decoded;
    }
};

}  // namespace

// Checks the input, opens its source, then alternates between handing out pages and reporting
// finished ones, and ends with the totals. Bad input gives kExitBadInput; summaries of earlier
// pages may already be printed by then, while JSON is held back until all pages are in.
int run(const Options& options, std::ostream& out, std::ostream& err) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(options.input, ec)) {
        err << "dotra-verify: " << options.input << ": no such file\n";
        return kExitBadInput;
    }
    if (!options.ppd.empty() || !options.queue.empty()) return run_queue_preflight(options, out, err);
    // Raster files are tested for first and keep the kind unknown, so further down the raster flag
    // has to be looked at before the kind.
    const bool raster = is_raster_file(options.input);
    const FileKind kind = raster ? FileKind::unknown : sniff_file(options.input);
    if (kind == FileKind::unknown && !raster) {
        err << "dotra-verify: " << options.input
            << ": not a picture or document this reads (PNG, TIFF, JPEG, PNM, PDF, PostScript)\n";
        return kExitBadInput;
    }
    // Held here for the whole run: the tasks get a bare pointer to the dictionary. The pool is
    // declared later and is therefore destroyed earlier.
    const auto templates = load_templates(options, err);
    std::unique_ptr<ledger::Ledger> ledger;
    try {
        // Opened before any page is read, so a ledger that cannot be used ends the run before the
        // slow work.
        if (!options.ledger.empty()) ledger = ledger::Ledger::open(options.ledger, {.create = false});
    } catch (const std::exception& e) {
        err << "dotra-verify: " << e.what() << "\n";
        return kExitBadInput;
    }
    const bool document = kind == FileKind::pdf || kind == FileKind::postscript;
    std::string error;
    const std::unique_ptr<PageSource> source =
        raster     ? open_raster(options.input, error)
        : document ? open_document(options.input, kind, options.dpi.value_or(kDefaultDpi), options.antialias,
                                   options.pages, error)
                   : open_picture(options.input, kind, error, true);
    if (!source) {
        err << "dotra-verify: " << options.input << ": " << error << "\n";
        return kExitBadInput;
    }
    const std::optional<int> count = source->page_count();
    // An unknown count is taken as more than one page; a single page shows no progress line.
    Progress progress(options.progress && count.value_or(2) > 1, err);
    PageTally tally;
    std::vector<std::string> json_pages;
    // Pages are read on a pool of threads while the next ones are rendered or decoded; the reports come
    // back in page order. At most `window` pages are held at once (given out and not yet reported).
    std::unique_ptr<WorkerPool> pool;
    std::deque<std::future<PageOutcome>> pending;
    // Stays 1 until the first selected page arrives, since the real value depends on that page's
    // size.
    unsigned window = 1;
    bool map_failed = false, load_failed = false;
    // The number of the last page seen, selected or not, and so not a count of pages read; that is
    // tally.read_pages.
    int pages = 0;
    // The oldest page's report; false when its map could not be written.
    auto report_oldest = [&] {
        // Waits until that page is done. An exception thrown in the worker is stored in the future
        // and comes out here, on the calling thread.
        PageOutcome outcome = pending.front().get();
        pending.pop_front();
        progress.clear();
        if (!outcome.load_error.empty()) {
            // As a page that could not be loaded before it was read: this page and the rest are not.
            error = std::move(outcome.load_error);
            // Later pages may already be given out: if page 3 fails when 5 have been, this goes
            // from 5 back to 2, and the message below, which prints pages + 1, names page 3.
            pages = outcome.number - 1;
            load_failed = true;
            // True, since the result speaks only of the map; load_failed stops the loops.
            return true;
        }
        if (!outcome.map_error.empty()) {
            err << "dotra-verify: " << outcome.map_error << "\n";
            return false;
        }
        tally.add(outcome.report, options.min_rate);
        if (options.json)
            json_pages.push_back(std::move(outcome.json));
        else
            write_summary(out, options.input, outcome.report, count, options.min_rate);
        if (ledger && !options.json) write_ledger_names(out, *ledger, outcome.report);
        return true;
    };
    // A poll that does not wait. Only the oldest page is asked about: a later one that finishes
    // first stays queued, which keeps the reports in page order.
    auto oldest_done = [&] {
        return pending.front().wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    };
    // The selected pages not yet given out, when the count is known.
    int unread = !count                  ? 0
                 : options.pages.empty() ? *count
                                         : pages_in(normal_page_ranges(options.pages, count));
    auto stopped = [&] { return map_failed || load_failed; };
    while (!stopped()) {
        // Makes room before the next page is loaded: with a full window this waits for the oldest
        // page, otherwise it only reports what is already done, so results appear early.
        while (!stopped() && !pending.empty() && (pending.size() >= window || oldest_done()))
            map_failed = !report_oldest();
        if (stopped()) break;
        progress.show(pages + 1, count);
        std::optional<PageImage> page = source->next(error);
        // Empty both at the end and on failure; a text in error tells the two apart. Pages already
        // given out are still reported after the loop, before that error.
        if (!page) break;
        // A source may number its pages itself, as when it gives only some of them; otherwise they
        // are counted.
        pages = page->number > 0 ? page->number : pages + 1;
        if (!page_selected(options, pages)) continue;
        ++tally.read_pages;
        // Made once, from the first selected page: its size stands for the pages to come. An
        // unknown count is passed as a large number, leaving the jobs and the memory to limit the
        // window.
        if (!pool) {
            const std::size_t pixels = page->image.pixels.size();
            window = pages_at_once(options.jobs, static_cast<unsigned>(count.value_or(1 << 20)),
                                   pixels * kReadingBytesPerPixel);
            pool = std::make_unique<WorkerPool>(window > 1 ? window : 0);
        }
        // Worked out, like ro, before the page is moved into the task below.
        const bool assumed = !options.dpi && page->dpi <= 0;
        read::ReadOptions ro;
        // The user's figure wins over the page's own, and the default comes last.
        ro.dpi = options.dpi ? *options.dpi : page->dpi > 0 ? page->dpi : kDefaultDpi;
        // The cores that no other page takes help with this one's dots; the last pages of a document
        // share them among fewer.
        const unsigned sharing = unread > 0 ? std::min(window, static_cast<unsigned>(unread--)) : window;
        // With 8 cores, a window of 4 and 5 pages, the threads per page are 2, 2, 2, 4 and 8. The
        // floor of 1 covers a window larger than the number of cores.
        ro.threads = std::max(1u, static_cast<unsigned>(available_cores()) / sharing);
        // A packaged_task can only be moved, so it is held by shared_ptr to keep the job given to
        // the pool copyable. The shared_ptr around the image lets the non-mutable lambda pass it
        // on as a modifiable page.
        auto task = std::make_shared<std::packaged_task<PageOutcome()>>(
            [image = std::make_shared<PageImage>(std::move(*page)), ro, number = pages, assumed, &options,
             dictionary = templates.get()] {
                return read_one_page(*image, ro, number, assumed, options, dictionary);
            });
        pending.push_back(task->get_future());
        pool->submit([task] { (*task)(); });
    }
    // A signal ends the run without waiting for the pages still queued (those being read finish).
    while (!stopped() && !pending.empty() && !cancel_requested()) map_failed = !report_oldest();
    // An error already found is kept, as it says more than the signal does.
    if (cancel_requested() && error.empty()) error = "interrupted by a signal";
    progress.clear();
    // Comes first and prints nothing, because report_oldest has already given the message.
    if (map_failed) return kExitBadInput;
    // With pages at 0 the failure is in the first page or before it, and the message names the
    // file alone.
    if (!error.empty()) {
        err << "dotra-verify: " << options.input << (pages ? ", page " + std::to_string(pages + 1) : "")
            << ": " << error << "\n";
        return kExitBadInput;
    }
    const int read_pages = tally.read_pages;
    // With --pages given, an empty result goes to the next check instead, whose message speaks of
    // the selection.
    if (pages == 0 && options.pages.empty()) {
        err << "dotra-verify: " << options.input << ": no pages\n";
        return kExitBadInput;
    }
    if (read_pages == 0) {
        err << "dotra-verify: " << options.input << ": none of the pages asked for";
        if (count || pages) err << " (it has " << count.value_or(pages) << ")";
        err << "\n";
        return kExitBadInput;
    }
    // Both are needed for the status: without any pattern the counts are 0 and 0, which compare
    // equal and would pass.
    const bool any_pattern = tally.with_pattern > 0, all_pass = tally.with_pattern == tally.passing;
    const int with_pattern = tally.with_pattern, passing = tally.passing;
    const std::size_t windows = tally.windows, decoded = tally.decoded;
    const int status = !any_pattern ? kExitFails : all_pass ? kExitPasses : kExitFails;
    if (options.json) {
        out << "{\"file\": " << json_string(options.input) << ", \"min_rate\": " << options.min_rate
            << ", \"pattern_found\": " << (any_pattern ? "true" : "false") << ", \"exit\": " << status
            << ", \"pages\": [";
        // The separator goes before each page but the first, so the array has no trailing comma.
        for (std::size_t k = 0; k < json_pages.size(); ++k) out << (k ? ",\n  " : "\n  ") << json_pages[k];
        out << "\n]}\n";
    } else if (!any_pattern) {
        out << "no pattern found in " << options.input << "\n";
    } else {
        // One line for the whole document.
        out << options.input << ": " << read_pages << (read_pages == 1 ? " page, " : " pages, ")
            << with_pattern << " with pattern, " << passing << " passing";
        if (windows > 0) out << "; " << decoded << " of " << windows << " windows decode";
        out << "\n";
    }
    return status;
}

}  // namespace dotra::verify
