/*
 * Runs one dotra-ledger command line from parsing to exit code. read_options turns the arguments
 * into an Options value; run_ledger_command answers help and version at once, and for the other
 * commands opens the ledger and hands both to a handler. Handlers write their results to out and
 * report failure by throwing, which run_ledger_command turns into a message on err and an exit
 * code. A lookup that finds nothing does not throw: it returns a code of its own.
 */
#include "ledger/LedgerCommand.h"

#include "lib/tools/InstallationHome.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include "ledger/Ledger.h"
#include "ledger/Location.h"
#include "lib/Run.h"

namespace dotra::ledger {

namespace {

// Written by hand beside read_options, so a new option or command has to be added in both places.
constexpr const char* kHelp =
    "Usage: dotra-ledger [--db LEDGER] COMMAND ...\n"
    "Page addresses given out once, and pen positions traced back to the page they touch.\n"
    "\n"
    "Commands:\n"
    "  allocate --pages N (--template NAME | --segment S) --job NAME\n"
    "                   print N addresses never given out before, in the template's page order\n"
    "  release --job NAME [ADDRESS...]\n"
    "                   give back the job's unprinted addresses (all, or those named)\n"
    "  list [--job NAME]\n"
    "                   the jobs, or the addresses one job holds\n"
    "  lookup X,Y | lookup ADDRESS [--json]\n"
    "                   the job, document, page and element at a pattern position or address\n"
    "\n"
    "Options:\n"
    "  --db LEDGER          an SQLite file, or postgresql://user@host/database (default\n"
    "                       $XDG_DATA_HOME/dotra/ledger.sqlite)\n"
    "  --password-file F    the PostgreSQL password, first line of F (else PGPASSWORD or ~/.pgpass)\n"
    "  --templates F        the template dictionary (default $DOTRAHOME/data/dotra.xml)\n"
    "  --json               lookup answers as JSON\n"
    "  --help, --version\n";

// segment and pages are optional so that a given 0 differs from an option left out. The strings
// make no such distinction: empty means not given, so --job= counts as no job.
struct Options {
    std::string command;
    std::vector<std::string> operands;
    std::string db;
    std::string password_file;
    std::string templates;
    std::string job;
    std::string template_name;
    std::optional<int> segment;
    std::optional<int> pages;
    bool json = false;
};

// Marks a mistake in the command line, which ends with kExitUsage and a pointer to --help; other
// exceptions end with kExitError.
class UsageError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Accepts 0 to 100000000, a range that fits an int, so the cast at the end loses nothing.
int to_int(const std::string& option, const std::string& text) {
    char* end = nullptr;
    // strtol sets errno on overflow but does not clear it on success, so a value left by an
    // earlier call would refuse a good number.
    errno = 0;
    const long value = std::strtol(text.c_str(), &end, 10);
    // strtol stops at the first character it cannot use: "40" ends on the terminator and passes,
    // "40x" ends on the x and is refused. Empty text needs its own test because its end is the
    // terminator too.
    if (text.empty() || *end != '\0' || errno != 0 || value < 0 || value > 100000000)
        throw UsageError(option + " needs a whole number, not '" + text + "'");
    return static_cast<int>(value);
}

// Options may stand before or after the command, and a repeated option keeps its last value. The
// first bare word becomes the command, later ones its operands.
Options read_options(const std::vector<std::string>& args) {
    Options o;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string arg = args[i];
        std::string value;
        bool inline_value = false;
        // Splits at the first '=', so --job=a=b names the job a=b.
        if (arg.rfind("--", 0) == 0 && arg.find('=') != std::string::npos) {
            value = arg.substr(arg.find('=') + 1);
            arg = arg.substr(0, arg.find('='));
            inline_value = true;
        }
        // i is captured by reference: taking the next argument also moves the loop past it, so it
        // is not read again as a bare word. It is taken whatever it looks like, even with a
        // leading dash.
        auto take = [&]() -> std::string {
            if (inline_value) return value;
            if (i + 1 >= args.size()) throw UsageError(arg + " needs a value");
            return args[++i];
        };
        // A dash followed by a digit is no option, so in "lookup -5,10" the position reaches the
        // operands. --help and --version overwrite the command, so "allocate --help" shows the
        // help.
        if (arg == "--db")
            o.db = take();
        else if (arg == "--password-file")
            o.password_file = take();
        else if (arg == "--templates")
            o.templates = take();
        else if (arg == "--job")
            o.job = take();
        else if (arg == "--template")
            o.template_name = take();
        else if (arg == "--segment")
            o.segment = to_int(arg, take());
        else if (arg == "--pages")
            o.pages = to_int(arg, take());
        else if (arg == "--json")
            o.json = true;
        else if (arg == "--help" || arg == "-h")
            o.command = "help";
        else if (arg == "--version")
            o.command = "version";
        else if (arg.size() > 1 && arg[0] == '-' && !(arg[1] >= '0' && arg[1] <= '9'))
            throw UsageError("unknown option " + arg);
        else if (o.command.empty())
            o.command = arg;
        else
            o.operands.push_back(arg);
    }
    return o;
}

// The template dictionary, as the dotra program finds its data.
std::shared_ptr<TemplateDictionary> load_templates(const Options& o) {
    const std::vector<std::string> candidates = template_dictionary_candidates(o.templates);
    for (const std::string& path : candidates) {
        std::error_code ec;
        if (!std::filesystem::is_regular_file(path, ec)) continue;
        // The first regular file found decides. If it does not load, the search ends with an error
        // instead of falling back to a later candidate.
        try {
            return load_template_dictionary(path);
        } catch (const std::exception&) {
            throw LedgerError("the template dictionary " + path + " cannot be read");
        }
    }
    throw LedgerError("no template dictionary at " + candidates.front() +
                      " (set DOTRAHOME or use --templates)");
}

std::unique_ptr<Ledger> open_ledger(const Options& o, const std::string& scrubbed) {
    OpenOptions options;
    // A password file wins over the password scrubbed from the URL.
    options.password = o.password_file.empty() ? scrubbed : read_password_file(o.password_file);
    return Ledger::open(o.db.empty() ? default_ledger_path() : o.db, options);
}

int allocate(const Options& o, Ledger& ledger, std::ostream& out) {
    if (!o.pages) throw UsageError("allocate needs --pages N");
    if (o.job.empty()) throw UsageError("allocate needs --job NAME");
    // True when both or neither are given: with both, false == false; with neither, true == true.
    // Exactly one makes the sides differ and passes.
    if (o.template_name.empty() == !o.segment)
        throw UsageError("allocate needs either --template NAME or --segment S");
    const auto templates = load_templates(o);
    const std::vector<std::string> addresses =
        o.segment ? ledger.allocate_in_segment(o.job, *templates, *o.segment, *o.pages)
                  : ledger.allocate(o.job, *templates, o.template_name, *o.pages);
    // Output starts after the ledger call has returned, so a refused allocation prints no
    // addresses.
    std::string text;
    for (const std::string& a : addresses) text += a + "\n";
    out << text << std::flush;
    return 0;
}

int release(const Options& o, Ledger& ledger, std::ostream& out) {
    if (o.job.empty()) throw UsageError("release needs --job NAME");
    // No operands means all of the job's unprinted addresses, not none.
    const std::int64_t n = ledger.release(o.job, o.operands);
    out << "released " << n << " address" << (n == 1 ? "" : "es") << " of job '" << o.job << "'\n";
    return 0;
}

int list(const Options& o, Ledger& ledger, std::ostream& out) {
    if (!o.job.empty()) {
        for (const std::string& a : ledger.job_addresses(o.job)) out << a << "\n";
        return 0;
    }
    for (const JobSummary& j : ledger.jobs()) {
        out << j.name << "\t" << j.created << "\t" << j.allocated << " held, " << j.released << " released, "
            << j.printed << " printed";
        // A line has three tab-separated columns, or four when the job has a first address.
        if (!j.first.empty()) out << "\t" << j.first << " .. " << j.last;
        out << "\n";
    }
    return 0;
}

std::string format_mm(double v) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.1f", v);
    return buffer;
}

void print_hit(const LookupHit& h, std::ostream& out) {
    out << (h.address.empty() ? "(no address)" : h.address);
    if (!h.job.empty()) out << "  job '" << h.job << "'";
    if (h.state == "released") out << "  (released)";
    if (h.printed)
        out << "  page " << h.page_number << " of \"" << h.title << "\" (" << h.file << ")";
    else
        out << "  (given out, not printed)";
    if (!h.kind.empty()) out << "  " << h.kind << (h.name.empty() ? "" : " '" + h.name + "'");
    if (h.has_position) out << "  at " << format_mm(h.x_mm) << " mm, " << format_mm(h.y_mm) << " mm";
    out << "\n";
}

// Writes one array, [] when there are no hits. An object without an element still has the element
// key, as null, while title, file and page appear only for a printed page, and x_mm and y_mm only
// with a position.
void print_json(const std::vector<LookupHit>& hits, std::ostream& out) {
    out << "[";
    for (std::size_t i = 0; i < hits.size(); ++i) {
        const LookupHit& h = hits[i];
        out << (i ? ",\n " : "") << "{\"address\": " << json_string(h.address)
            << ", \"job\": " << json_string(h.job) << ", \"state\": " << json_string(h.state)
            << ", \"printed\": " << (h.printed ? "true" : "false");
        if (h.printed)
            out << ", \"title\": " << json_string(h.title) << ", \"file\": " << json_string(h.file)
                << ", \"page\": " << h.page_number;
        if (!h.kind.empty())
            out << ", \"element\": {\"kind\": " << json_string(h.kind)
                << ", \"name\": " << json_string(h.name) << "}";
        else
            out << ", \"element\": null";
        if (h.has_position) out << ", \"x_mm\": " << format_mm(h.x_mm) << ", \"y_mm\": " << format_mm(h.y_mm);
        out << "}";
    }
    out << "]\n";
}

int lookup(const Options& o, Ledger& ledger, std::ostream& out, std::ostream& err) {
    if (o.operands.size() != 1) throw UsageError("lookup needs one X,Y or ADDRESS");
    const std::string& what = o.operands[0];
    std::vector<LookupHit> hits;
    long long x = 0, y = 0;
    // Catches anything after the second number: "12,34" fills two fields and matches, "12,34x"
    // fills three and "12" only one, so both are refused.
    char tail = 0;
    // The dot is tested first, since addresses contain dots and coordinates are whole numbers.
    // "1.5,2" is therefore treated as an address, not as a position.
    if (what.find('.') != std::string::npos) {
        if (!parse_page_address(what.c_str())) throw UsageError("'" + what + "' is no page address");
        hits = ledger.lookup(what);
    } else if (std::sscanf(what.c_str(), "%lld,%lld%c", &x, &y, &tail) == 2) {
        hits = ledger.lookup(static_cast<std::int64_t>(x), static_cast<std::int64_t>(y));
    } else {
        throw UsageError("lookup needs X,Y (pattern coordinates) or an address s.h.b.p, not '" + what + "'");
    }
    if (o.json)
        print_json(hits, out);
    else
        for (const LookupHit& h : hits) print_hit(h, out);
    // With --json the empty array already gives the answer, so err stays quiet; the exit code is
    // the same either way.
    if (hits.empty()) {
        if (!o.json) err << "dotra-ledger: nothing in the ledger at " << what << "\n";
        return kExitNothing;
    }
    return 0;
}

}  // namespace

int run_ledger_command(const std::vector<std::string>& args, const std::string& password, std::ostream& out,
                       std::ostream& err) {
    try {
        const Options o = read_options(args);
        // Answered before a ledger is opened, so neither needs one. The bare words help and
        // version arrive here too.
        if (o.command == "help") {
            out << kHelp;
            return 0;
        }
        if (o.command == "version") {
            out << "dotra-ledger " << kEngineVersion << "\n";
            return 0;
        }
        using Command = int (*)(const Options&, Ledger&, std::ostream&);
        // lookup also needs err and so does not fit the Command signature. It stays nullptr here,
        // and once unknown names are refused below, a null command means lookup.
        Command command = o.command == "allocate"  ? allocate
                          : o.command == "release" ? release
                          : o.command == "list"    ? list
                                                   : nullptr;
        if (!command && o.command != "lookup")
            throw UsageError(o.command.empty() ? "no command given" : "unknown command " + o.command);
        // release takes addresses as operands and lookup checks its own count; allocate and list
        // take none.
        if (command && !o.operands.empty() && o.command != "release")
            throw UsageError("unexpected argument " + o.operands.front());
        // Opening can create an SQLite file, so it waits until the command name has been checked.
        const std::unique_ptr<Ledger> ledger = open_ledger(o, password);
        return command ? command(o, *ledger, out) : lookup(o, *ledger, out, err);
    } catch (const UsageError& error) {
        // UsageError is a std::exception as well, so its handler has to come first, or usage
        // mistakes would end with kExitError.
        err << "dotra-ledger: " << error.what() << "\nTry 'dotra-ledger --help'.\n";
        return kExitUsage;
    } catch (const std::exception& error) {
        err << "dotra-ledger: " << error.what() << "\n";
        return kExitError;
    }
}

}  // namespace dotra::ledger
