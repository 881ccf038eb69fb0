/*
 * Turns the command line into Options and carries out one stamp. run() opens the input, gets one
 * address per page, works out the pattern areas and checks them for black ink, then writes an
 * engine document and lets stamp_file() join the engine's pattern with the input's pages in a
 * temporary file. Lists of addresses, layer pages and areas run parallel to the input's pages, so
 * index i means the same page in each. The checks come before the temporary files, and the output
 * path is touched only by the final move, after the ledger commit.
 */
#include "stamp/Stamp.h"

#include "lib/tools/InstallationHome.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

#include "lib/output/DirectPdf.h"
#include "lib/tools/ParallelTools.h"
#include "pattern/TemplateDictionary.h"
#include "stamp/Addresses.h"
#include "stamp/InkCheck.h"
#include "stamp/LedgerStamp.h"
#include "stamp/StampPdf.h"

namespace dotra::stamp {

namespace {

// The whole text must be a number: strtod stops at the first character it cannot use, so "12mm"
// leaves end at the "m" and is refused. Empty text needs its own test because end then already
// points at the terminator. "inf" and "nan" parse but are not finite, which lets callers compare
// ranges without caring about them.
bool read_number(const std::string& text, double& value) {
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    return !text.empty() && end && *end == '\0' && std::isfinite(value);
}

// "X,Y,W,H" in millimetres, the size positive.
bool read_area(const std::string& text, MmRect& r) {
    double v[4];
    std::size_t from = 0;
    for (int i = 0; i < 4; ++i) {
        const std::size_t comma = text.find(',', from);
        // The first three numbers must be followed by a comma and the fourth must not. "10,20,30"
        // fails at the third number for want of a comma, and "1,2,3,4,5" fails at the fourth
        // because one is found.
        if ((i < 3) != (comma != std::string::npos)) return false;
        if (!read_number(text.substr(from, comma == std::string::npos ? std::string::npos : comma - from),
                         v[i]))
            return false;
        from = comma + 1;
    }
    r = {v[0], v[1], v[2], v[3]};
    return r.w > 0 && r.h > 0;
}

// Switches that would take the engine's input, output or run away from the stamp.
bool engine_switch_allowed(const std::string& s) {
    if (s == "--help" || s == "--version" || s == "-h") return false;
    // The second character decides, so a value joined to its letter, as in -ofile, is refused as
    // well, and so is anything that starts with a dash and a digit.
    return !(s.size() >= 2 && s[0] == '-' && std::strchr("iox@t0123456789", s[1]));
}

// A private directory next to path, removed with everything in it.
struct WorkDir {
    std::string path;
    // An empty path means that no directory was made, and nothing is removed. The error code form
    // of remove_all reports failures without throwing, as a destructor needs.
    ~WorkDir() {
        std::error_code ignored;
        if (!path.empty()) std::filesystem::remove_all(path, ignored);
    }
};

// Keeps the slash, so a file name can be appended directly: "out/a.pdf" gives "out/", and "a.pdf"
// gives an empty text, which leaves the name relative.
std::string directory_of(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string mm_text(const MmRect& r) {
    char text[96];
    std::snprintf(text, sizeof text, "%.1f,%.1f %.1fx%.1f mm", r.x, r.y, r.w, r.h);
    return text;
}

// Engine switches after which a page may have content of its own besides the pattern (crop marks).
bool switches_add_content(const std::vector<std::string>& switches) {
    // Compares the start of the switch only, so a value joined to -c counts too.
    return std::any_of(switches.begin(), switches.end(),
                       [](const std::string& s) { return s.rfind("-c", 0) == 0; });
}

// The engine makes the pattern layer of document and output becomes the stamped file. Where every page
// is pattern alone (plain_layer: no overlay), the engine appends its pattern pages straight to the copy
// of the input, each byte written once; else (or when a page turns out to have content of its own)
// it makes a PDF of its own in work, whose pages are copied in. The error text, empty on success.
std::string stamp_file(StampedFile& stamped, const Options& options, const std::string& home,
                       const std::string& work, const std::string& document, const std::string& output,
                       PageRecorder* recorder, bool plain_layer) {
    // Up to two attempts are made at the same output. The direct one writes into it through
    // target, and the other goes by way of layer_pdf.
    const std::string layer_pdf = work + "/layer.pdf";
    std::string error;
    if (!stamped.begin(output, error)) return "the pages could not be put together: " + error;
    if (plain_layer && !switches_add_content(options.engine)) {
        PdfUpdateTarget target;
        target.path = output;
        // Read after begin(), since the engine numbers its objects on from what the copy of the
        // input already holds.
        target.first_object = stamped.first_object();
        error = run_engine(home, work, document, layer_pdf, options.engine, recorder, &target);
        if (error.empty()) {
            error = stamped.finish(target, options.under);
            return error.empty() ? error : "the pages could not be put together: " + error;
        }
        // Only a page with content of its own leads to the second attempt. Any other engine error
        // would meet it again, so it is final.
        if (!target.content_refused) return "the pattern layer could not be made: " + error;
        // The engine may already have appended pages to output, so the copy is begun again before
        // the second attempt.
        if (!stamped.begin(output, error)) return "the pages could not be put together: " + error;
    }
    error = run_engine(home, work, document, layer_pdf, options.engine, recorder);
    if (!error.empty()) return "the pattern layer could not be made: " + error;
    error = stamped.finish_from(layer_pdf, options.under);
    return error.empty() ? error : "the pages could not be put together: " + error;
}

}  // namespace

std::string usage_text() {
    return "Usage: dotra-stamp INPUT.pdf -o OUTPUT.pdf (--address A | --addresses FILE | --ledger DB "
           "--allocate JOB)\n"
           "                  [options] [-- ENGINE "
           "SWITCHES]\n"
           "Puts the dot pattern of its own page address on every page of a PDF.\n"
           "  -o FILE          the stamped PDF (written under a temporary name, then renamed)\n"
           "  --address A      the first page's address (segment.shelf.book.page); the next pages follow\n"
           "                   in the template's order (page, book, shelf)\n"
           "  --addresses F    one address a line, one per page\n"
           "  --ledger DB      check the addresses in the address ledger DB (an SQLite file or a\n"
           "                   postgresql:// URL) and record the stamped pages there, see dotra-ledger(1)\n"
           "  --allocate JOB   the addresses are allocated for JOB in the ledger, in the page order of\n"
           "                   --template NAME (default A4) or of --segment S\n"
           "  --ledger-job J   the job the pages print for (without --allocate)\n"
           "  --area X,Y,W,H   a pattern area in mm from the page's top left corner (repeatable);\n"
           "                   default: the template's continuous window scaled to the page\n"
           "  --overlay F.xml  an engine document whose pages add pidgets, toolbars, setting pidgets and\n"
           "                   dotcode strips (its page i on page i, its last page on the rest)\n"
           "  --under          the pattern beneath the page's content (default: above, with overprint)\n"
           "  --no-check       no ink check\n"
           "  --strict         black over the pattern is an error (exit 1, nothing written); with --ledger,\n"
           "                   so is an address that another job holds (exit 2)\n"
           "  --map OUT.png    a picture per page of the ink check (OUT-2.png, ... for the next pages)\n"
           "  --ink-dpi N      resolution of the ink check (100)\n"
           "  --jobs N         Ghostscript processes at once (the processors available)\n"
           "  -q, --quiet      no report of clear pages, no summary\n"
           "  -- SWITCHES      the engine's own switches (crop marks -c, -l, -d, --ppc ...), see dotra(1)\n"
           "Exit status: 0 done, 1 black over the pattern under --strict, 2 an error.\n";
}

// Reads the arguments in one pass, then checks how they fit together. error must be empty on
// entry, because any text in it at the end counts as a failure. A repeated option replaces its
// earlier value, while --area adds another area.
std::optional<Options> parse_options(const std::vector<std::string>& args, std::string& error,
                                     std::ostream& out) {
    Options o;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Takes the next argument whatever it looks like and moves i past it, so "-o --strict"
        // names an output file called "--strict".
        auto value = [&](std::string& target) {
            if (i + 1 >= args.size()) {
                error = a + " needs a value";
                return false;
            }
            target = args[++i];
            return true;
        };
        std::string text;
        if (a == "-h" || a == "--help") {
            out << usage_text();
            return std::nullopt;
        } else if (a == "--version") {
            out << "dotra-stamp 1.67\n";
            return std::nullopt;
        } else if (a == "-o" || a == "--output") {
            if (!value(o.output)) return std::nullopt;
        } else if (a == "--address") {
            if (!value(o.address)) return std::nullopt;
        } else if (a == "--addresses") {
            if (!value(o.addresses)) return std::nullopt;
        } else if (a == "--area") {
            MmRect r;
            if (!value(text)) return std::nullopt;
            if (!read_area(text, r)) {
                error = "--area is X,Y,W,H in millimetres with a positive size, not \"" + text + "\"";
                return std::nullopt;
            }
            o.areas.push_back(r);
        } else if (a == "--overlay") {
            if (!value(o.overlay)) return std::nullopt;
        } else if (a == "--under") {
            o.under = true;
        } else if (a == "--no-check") {
            o.check = false;
        } else if (a == "--strict") {
            o.strict = true;
        } else if (a == "--map") {
            if (!value(o.map)) return std::nullopt;
        } else if (a == "--ink-dpi") {
            if (!value(text)) return std::nullopt;
            // read_number() comes first, so the range is tested only on a finite number.
            if (!read_number(text, o.ink_dpi) || o.ink_dpi < 10 || o.ink_dpi > 1200) {
                error = "--ink-dpi is a resolution from 10 to 1200, not \"" + text + "\"";
                return std::nullopt;
            }
        } else if (a == "--jobs") {
            double jobs = 0;
            if (!value(text)) return std::nullopt;
            // The range is tested before the cast, which would be undefined for a value that int
            // cannot hold. The comparison with the cast value then refuses fractions: 2.5 becomes
            // 2 and differs.
            if (!read_number(text, jobs) || jobs < 1 || jobs > 256 || jobs != static_cast<int>(jobs)) {
                error = "--jobs is a number of processes from 1 to 256, not \"" + text + "\"";
                return std::nullopt;
            }
            o.jobs = static_cast<int>(jobs);
        } else if (a == "--ledger") {
            if (!value(o.ledger)) return std::nullopt;
        } else if (a == "--allocate") {
            if (!value(o.allocate)) return std::nullopt;
        } else if (a == "--ledger-job") {
            if (!value(o.ledger_job)) return std::nullopt;
        } else if (a == "--template") {
            if (!value(o.template_name)) return std::nullopt;
        } else if (a == "--segment") {
            double segment = -1;
            if (!value(text)) return std::nullopt;
            // The upper bound keeps the value within int before it is cast. Negative numbers are
            // refused because -1 in Options stands for no segment given.
            if (!read_number(text, segment) || segment < 0 || segment > 1e9 ||
                segment != static_cast<int>(segment)) {
                error = "--segment is a segment number, not \"" + text + "\"";
                return std::nullopt;
            }
            o.segment = static_cast<int>(segment);
        } else if (a == "-q" || a == "--quiet") {
            o.quiet = true;
        } else if (a == "--") {
            // Everything after "--" belongs to the engine, so this loop uses up the remaining
            // arguments and the outer loop ends with it.
            for (++i; i < args.size(); ++i) {
                if (!engine_switch_allowed(args[i])) {
                    error = "the engine switch " + args[i] + " cannot be used with dotra-stamp";
                    return std::nullopt;
                }
                o.engine.push_back(args[i]);
            }
        } else if (a.size() > 1 && a[0] == '-') {
            error = "unknown option " + a;
            return std::nullopt;
        } else if (o.input.empty()) {
            o.input = a;
        } else {
            error = "one input file only (" + o.input + " and " + a + ")";
            return std::nullopt;
        }
    }
    // The chain stops at the first problem, so one message is given at a time and later tests can
    // rely on the earlier ones.
    if (o.input.empty())
        error = "no input PDF";
    else if (o.output.empty())
        error = "no output (-o OUTPUT.pdf)";
    else if (o.address.empty() + o.addresses.empty() + o.allocate.empty() != 2)
        error = "give one of --address, --addresses and --allocate";
    else if ((!o.allocate.empty() || !o.ledger_job.empty()) && o.ledger.empty())
        error = std::string(o.allocate.empty() ? "--ledger-job" : "--allocate") + " needs --ledger";
    else if (!o.allocate.empty() && !o.ledger_job.empty())
        error = "--allocate names the job already (leave out --ledger-job)";
    else if ((!o.template_name.empty() || o.segment >= 0) && o.allocate.empty())
        error = std::string(o.template_name.empty() ? "--segment" : "--template") + " needs --allocate";
    else if (!o.template_name.empty() && o.segment >= 0)
        error = "give either --template or --segment";
    else if (!o.map.empty() && !o.check)
        error = "--map needs the ink check (leave out --no-check)";
    if (!error.empty()) return std::nullopt;
    return o;
}

std::string engine_home() {
    // A DOTRAHOME that is set but empty counts as not set.
    if (const char* home = std::getenv("DOTRAHOME"); home && *home) return home;
    return installation_home("data/dotra.xml");
}

// The order of the steps matters: whatever can refuse the job cheaply comes first, and each early
// return lets the destructors remove temporary files and release addresses.
int run(const Options& options, std::ostream& out, std::ostream& err) {
    const auto start = std::chrono::steady_clock::now();
    auto fail = [&](const std::string& text) {
        err << "dotra-stamp: " << text << "; nothing written\n";
        return kExitFailed;
    };
    std::error_code ec;
    // equivalent() compares the files themselves, so the input is also recognised through a link
    // or another spelling of its path. An output that does not exist yet cannot be the input,
    // hence the first test.
    if (std::filesystem::exists(options.output, ec) &&
        std::filesystem::equivalent(options.input, options.output, ec))
        return fail("the output would replace the input");
    const std::string home = engine_home();
    // Declared before the ledger and the address sources, which refer to the dictionary and are
    // therefore destroyed before it.
    std::shared_ptr<TemplateDictionary> templates;
    try {
        templates = load_template_dictionary(home + "/data/dotra.xml");
    } catch (const std::exception&) {
        return fail("the template dictionary " + home + "/data/dotra.xml cannot be read");
    }

    std::string error;
    const std::unique_ptr<StampedFile> stamped = StampedFile::open(options.input, error);
    if (!stamped) return fail(error);
    const std::vector<InputPage>* pages = &stamped->pages();

    // Declared before the addresses are taken: destroyed at any failure below, it releases them.
    std::unique_ptr<LedgerStamp> ledger;
    if (!options.ledger.empty()) {
        std::string title = stamped->title();
        // The ledger's pages need a title to be found by, so a PDF without one goes under its file
        // name.
        if (title.empty()) title = std::filesystem::path(options.input).filename().string();
        try {
            ledger = std::make_unique<LedgerStamp>(
                options.ledger, options.ledger_password,
                options.allocate.empty() ? options.ledger_job : options.allocate, options.strict, title,
                options.output);
        } catch (const std::exception& e) {
            return fail(e.what());
        }
    }
    std::unique_ptr<AddressSource> listed;
    AddressSource* source = nullptr;
    if (!options.allocate.empty()) {
        // parse_options() refuses --allocate without --ledger, so ledger is set here. The template
        // name is passed even when a segment is chosen, and a segment of 0 or more then takes
        // precedence.
        source = &ledger->allocate(*templates, options.template_name.empty() ? "A4" : options.template_name,
                                   options.segment);
    } else if (!options.addresses.empty()) {
        listed = listed_addresses(*templates, options.addresses, error);
        if (!listed) return fail(error);
        source = listed.get();
    } else {
        const auto first = parse_page_address(options.address.c_str());
        // The address must read back exactly as it was typed, so only the spelling that
        // format_page_address() produces is accepted.
        if (!first || format_page_address(*first) != options.address)
            return fail("\"" + options.address + "\" is no page address (segment.shelf.book.page)");
        listed = counting_addresses(*templates, *first);
        source = listed.get();
    }
    const std::vector<PageAddress> addresses = source->take(static_cast<int>(pages->size()), error);
    // One address is needed for each page. A source that runs short has put its reason in error.
    if (addresses.size() != pages->size()) return fail(error);

    std::vector<LayerPage> layer;
    std::vector<std::vector<DotArea>> areas;
    for (std::size_t i = 0; i < pages->size(); ++i) {
        layer.push_back(
            {addresses[i], (*pages)[i], pattern_areas(*templates, addresses[i], (*pages)[i], options.areas)});
        areas.push_back(layer.back().areas);
        // A page without areas is not an error. It keeps its place in the lists, so the pages
        // after it still match their addresses.
        if (areas.back().empty())
            err << "dotra-stamp: warning: page " << i + 1 << " gets no pattern (its areas lie outside it)\n";
    }

    bool conflicts = false;
    if (options.check) {
        InkOptions ink;
        ink.dpi = options.ink_dpi;
        // Options uses 0 for no --jobs given, which becomes the number of processors here.
        ink.jobs = options.jobs > 0 ? options.jobs : available_cores();
        ink.map = options.map;
        // The progress line is meant for a terminal, so it is left out when standard error goes to
        // a file or a pipe.
        ink.progress = !options.quiet && isatty(STDERR_FILENO);
        const auto found = check_ink(options.input, areas, ink, error);
        if (!found) return fail("ink check: " + error);
        for (std::size_t i = 0; i < found->size(); ++i) {
            const PageInk& page = (*found)[i];
            const std::string name =
                "page " + std::to_string(i + 1) + " (" + format_page_address(addresses[i]) + ")";
            // The list of places decides, not the printed share: a share of 0.00001 prints as
            // "0.00" and still counts as a conflict.
            if (page.covered.empty()) {
                if (!options.quiet) out << name << ": no black on the pattern\n";
                continue;
            }
            conflicts = true;
            char share[32];
            std::snprintf(share, sizeof share, "%.2f", page.share * 100);
            out << name << ": black covers " << share << " % of the pattern, " << page.covered.size()
                << (page.covered.size() == 1 ? " place:" : " places:");
            for (const MmRect& r : page.covered) out << " " << mm_text(r) << ";";
            out << "\n";
        }
        // Stops before the overlay is read or a temporary file made. Without --strict the
        // conflicts are only reported and the stamp goes on.
        if (conflicts && options.strict) {
            err << "dotra-stamp: black ink covers the pattern (--strict); nothing written\n";
            return kExitConflicts;
        }
    }

    std::optional<Overlay> overlay;
    if (!options.overlay.empty()) {
        overlay = read_overlay(options.overlay, error);
        if (!overlay) return fail(error);
    }

    // Declared outside the block below so that the directory lasts until run() returns, on success
    // as on failure.
    WorkDir work;
    {
        // Without a slash, find_last_of() gives npos, and adding 1 wraps round to 0, so the whole
        // path is the name. For "out/a.pdf" the pattern below becomes "out/.a.pdf.XXXXXX".
        const std::string name = options.output.substr(options.output.find_last_of('/') + 1);
        std::string pattern = directory_of(options.output) + "." + name + ".XXXXXX";
        // mkdtemp() writes the chosen name over the X's in pattern itself. work.path is set only
        // after it succeeds, so a failure leaves nothing to remove.
        if (!mkdtemp(pattern.data()))
            return fail("no temporary directory next to " + options.output + ": " + std::strerror(errno));
        work.path = pattern;
    }
    const std::string document = work.path + "/layer.xml";
    {
        // The block closes the stream before the engine opens the document. The flush brings out a
        // write error, such as a full disk, while it can still be reported.
        std::ofstream xml(document, std::ios::binary);
        xml << engine_document(layer, overlay ? &*overlay : nullptr);
        if (!xml.flush()) return fail("cannot write " + document);
    }
    // Made near the output so that the finished file can be renamed into place. Until then a file
    // already at that path stays as it was.
    std::optional<ScratchFile> made = try_temp_file_near(options.output, ".pdf");
    if (!made) return fail("no temporary file next to " + options.output + ": " + std::strerror(errno));
    // An overlay gives pages content besides the pattern, so only a stamp without one may try the
    // direct way.
    error = stamp_file(*stamped, options, home, work.path, document, made->path(),
                       ledger ? &ledger->recorder() : nullptr, !overlay);
    if (!error.empty()) return fail(error);
    // The stamped file is complete by now but not yet in place. Committing before the move means
    // that a failed record leaves the output path untouched and the addresses are released.
    if (ledger) {
        error = ledger->commit();
        if (!error.empty()) return fail(error);
    }
    if (!made->move_to(options.output))
        return fail("cannot write " + options.output + ": " + std::strerror(errno));
    if (!options.quiet) {
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        char text[64];
        std::snprintf(text, sizeof text, "%.2f", seconds);
        // The summary goes to standard error, which leaves the page reports alone on the other
        // stream.
        err << "dotra-stamp: " << options.output << ": " << pages->size() << " pages, "
            << format_page_address(addresses.front()) << " to " << format_page_address(addresses.back())
            << ", in " << text << " s\n";
    }
    return kExitDone;
}

}  // namespace dotra::stamp
