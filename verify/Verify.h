// The dotra-verify program: options, and the run over the pages of one document or picture.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace dotra::verify {

constexpr int kExitPasses = 0;    // every page with pattern decodes (at least --min-rate)
constexpr int kExitFails = 1;     // some page decodes less, or no pattern was found
constexpr int kExitBadInput = 2;  // the input cannot be read, or the options are wrong

struct Options {
    std::string input;
    std::optional<double> dpi;  // --dpi: rendering resolution, or the resolution of a picture
    bool json = false;
    std::string map;         // --map out.png (one file per page: out-2.png, ... after the first)
    double min_rate = 100;   // percent
    std::string templates;   // --templates: the template dictionary (dotra.xml)
    bool progress = true;    // a progress line on a terminal
    bool antialias = false;  // --antialias: documents rendered with smoothed edges (as no printer prints)
    std::vector<std::pair<int, int>> pages;  // --pages: ranges of page numbers to read (empty: all)
    bool version = false;                    // --version
    unsigned jobs = 0;                       // --jobs: pages read at once (0: one a core)
    // --ppd FILE / --queue NAME: read the raster the queue's filters make of the input; -o NAME=VALUE
    std::string ppd, queue;
    std::vector<std::string> job_options;
    std::string ledger;  // --ledger: the address ledger that names document and page
};

// Whether page n (from 1) is one the options ask for.
bool page_selected(const Options& options, int n);

// Parses argv; nothing (and a message in error, empty for --help) when the run should stop.
std::optional<Options> parse_options(const std::vector<std::string>& args, std::string& error, bool& help);

std::string usage_text();

std::string version_text();

// The map file of a page: the name itself for page 1, "-N" before the extension for page N.
std::string map_path(const std::string& path, int page);

// Runs the verifier; the exit status.
int run(const Options& options, std::ostream& out, std::ostream& err);

}  // namespace dotra::verify
