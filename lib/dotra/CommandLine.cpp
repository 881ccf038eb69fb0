/*
 * Checks the program's arguments before a run and hands them back, lightly rewritten, with the
 * decision to run or to exit. read_command_line makes one Reader, whose read() walks the arguments
 * with the shared index i_; the helpers move that index past each value they take. A refusal
 * prints its message and sets the action to exit, which ends the walk and skips the later checks.
 * Rules that join several switches, and the directory checks, wait until the walk is over because
 * switches may come in any order. Unknown names go through nearest and edit_distance for a
 * suggestion.
 */
#include "lib/dotra/CommandLine.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "lib/Run.h"
#include "lib/Switches.h"
#include "lib/dotra/GlobalNames.h"

namespace dotra_program {

namespace {

// 'p' is in neither list: read_switch handles it first, because its attached word is free text and
// it never takes the next argument.
constexpr std::string_view kValueSwitches = "iogcdxutre@";
constexpr std::string_view kFlagSwitches = "qfb.!l0123456789";

// Output suffixes of formats that other programs write and dotra does not; -o with one of them would
// silently get PostScript.
constexpr std::string_view kForeignSuffixes[] = {"png", "jpg", "jpeg", "gif", "tif", "tiff", "bmp",
                                                 "pcx", "pgm", "ppm",  "pnm", "svg", "webp", "xps"};

// The cast to unsigned char matters: std::tolower is undefined for a negative char, which a byte
// of a non-ASCII file name can be.
std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string upper(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// The suffix of the last path component, without the dot; empty when there is none.
std::string_view suffix_of(std::string_view path) {
    // The directory part is cut off first, so the dot in "out.d/page" is not taken for a suffix. A
    // leading dot does not count either: ".pdf" has no suffix, while "a.tar.gz" gives "gz".
    auto slash = path.rfind('/');
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return {};
    return name.substr(dot + 1);
}

// A word as a shell reads it back: quoted unless it holds only plain characters.
std::string shell_word(const std::string& word) {
    // The test of c before strchr is needed because strchr also finds the terminating zero. An
    // empty word is not plain and becomes ''; it's becomes 'it'\''s', closing and reopening the
    // quotes round the apostrophe.
    const bool plain = !word.empty() && std::all_of(word.begin(), word.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || (c && std::strchr("-_./=,+:@%", c));
    });
    if (plain) return word;
    std::string quoted = "'";
    for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// Serves for one read() only, since that moves result_ out. The helpers report failure through
// result_.action rather than by a return value or an exception.
class Reader {
  public:
    Reader(std::vector<std::string> args, std::FILE* out, std::FILE* err) : out_(out), err_(err) {
        result_.args = std::move(args);
    }

    CommandLine read() {
        auto& args = result_.args;
        // Entry 0 is skipped whatever it holds. The action is tested on every round, so the first
        // refusal or informational switch is the last one handled.
        for (i_ = 1; i_ < args.size() && result_.action == CommandLine::Action::run; ++i_) {
            const std::string& arg = args[i_];
            if (arg.empty() || arg[0] != '-') {
                refuse_stray(arg);
                break;
            }
            // The exact long options must be tested before the general "--" branch, which would
            // look them up as global variables.
            if (arg == "-h" || arg == "--help") {
                print_help(out_);
                finish(0);
            } else if (arg == "--version") {
                std::fprintf(out_, "dotra %.2f\n", dotra::kEngineVersion);
                finish(0);
            } else if (arg.size() >= 2 && arg[1] == '-') {
                read_global(arg.substr(2));
            } else if (arg.size() == 1) {
                refuse("'-' stands for standard input or output only as the value of -i or -o");
            } else {
                read_switch(arg);
            }
        }
        // Each check runs only while the action is still run, so one failure is reported and its
        // exit code is not overwritten by a later one.
        if (result_.action == CommandLine::Action::run && image_map_ && to_stdout_)
            refuse(
                "-x makes its page images from the PostScript file that -o names: give -o a file name, "
                "not standard output");
        if (result_.action == CommandLine::Action::run) check_output_directory();
        if (result_.action == CommandLine::Action::run) check_image_directory();
        // The image-map run turns the renderer round, so it never runs the black-and-white mode.
        result_.two_passes = renderer_ == 4 && !image_map_;
        return std::move(result_);
    }

  private:
    void finish(int code) {
        result_.action = CommandLine::Action::exit;
        result_.exit_code = code;
    }

    // Returns to its caller like any other function, so a caller that must not go on has to return
    // by itself.
    void refuse(const std::string& message) {
        std::fprintf(err_, "dotra: %s\nTry 'dotra --help' for more information.\n", message.c_str());
        finish(kUsageExit);
    }

    // An input named without -i, as other programs take it: the exact command to type.
    void refuse_stray(const std::string& arg) {
        if (input_given_ || lower(suffix_of(arg)) != "xml") {
            refuse("stray argument '" + arg + "': switches begin with - and global variables with --");
            return;
        }
        // Rebuilds the whole line with "-i " put before the stray word. For "dotra -q page.xml"
        // the result is "dotra -q -i page.xml -o page.ps". Arguments after the stray one are
        // scanned too, so a later -o suppresses the proposed output name. Cutting four characters
        // is sound because the suffix was found to be "xml" in either case.
        std::string command = "dotra";
        bool output = false;
        for (std::size_t k = 1; k < result_.args.size(); ++k) {
            const std::string& a = result_.args[k];
            output = output || a.rfind("-o", 0) == 0;
            command += " " + std::string(k == i_ ? "-i " : "") + shell_word(a);
        }
        if (!output) command += " -o " + shell_word(arg.substr(0, arg.size() - 4) + ".ps");
        refuse("'" + arg + "' is not a switch; the input is given with -i: " + command);
    }

    // The candidates carry their dashes, as arg does, so the dashes count in the distance. A
    // mistyped single letter is usually one edit from many switches, which is a tie and gives no
    // suggestion.
    void refuse_unknown(const std::string& what, const std::string& arg) {
        std::vector<std::string> spellings = {"--help", "--version"};
        for (char letter : kValueSwitches) spellings.push_back(std::string("-") + letter);
        for (char letter : kFlagSwitches) spellings.push_back(std::string("-") + letter);
        spellings.push_back("-p");
        for (const std::string& name : global_variable_names()) spellings.push_back("--" + name);
        std::string suggestion = nearest(arg, spellings);
        refuse(what + (suggestion.empty() ? "" : "; did you mean " + suggestion + "?"));
    }

    void read_global(const std::string& name) {
        if (name.empty()) {
            refuse("'--' needs a name and a value: --name value");
            return;
        }
        const auto& names = global_variable_names();
        if (std::find(names.begin(), names.end(), name) == names.end()) {
            refuse_unknown("unknown global variable or option --" + name, "--" + name);
            return;
        }
        // The value is stepped over without being looked at, so one that begins with "-" is not
        // read as a switch.
        if (i_ + 1 >= result_.args.size()) {
            refuse("--" + name + " needs a value");
            return;
        }
        ++i_;  // the value, whatever it is
    }

    // The value of a value switch: attached, else the next argument; null when there is none.
    std::string* value() {
        // The pointer leads either to attached_ or into args, so changing a separate value changes
        // the argument itself. Taking the next argument advances i_, which then indexes the value.
        // That argument may begin with "-", but an empty one counts as missing.
        auto& args = result_.args;
        if (args[i_].size() > 2) {
            attached_ = args[i_].substr(2);
            return &attached_;
        }
        if (i_ + 1 < args.size() && !args[i_ + 1].empty()) return &args[++i_];
        return nullptr;
    }

    // Writes an attached value back into its argument.
    void store(std::string* value, std::size_t at) {
        // The address tells the two cases apart; a separate value was already changed in place.
        // For "-i-", attached_ has become "/dev/stdin" and the argument becomes "-i/dev/stdin".
        if (value == &attached_) result_.args[at] = result_.args[at].substr(0, 2) + attached_;
    }

    void read_switch(const std::string& arg) {
        const char letter = arg[1];
        // Kept because value() may move i_ on to the value, while store needs the position of the
        // switch.
        const std::size_t at = i_;
        if (letter == 'p') {  // any attached word is a prolog name
            if (arg == "-pbw") renderer_ = 4;
            if (arg == "-pb+") renderer_ = 5;
            return;
        }
        // Flags cannot be bundled or carry a value: "-12" gets the printer message and "-qf" is
        // refused. A second -! undoes the first.
        if (kFlagSwitches.find(letter) != std::string_view::npos) {
            if (arg.size() > 2 && std::isdigit(static_cast<unsigned char>(letter)))
                refuse(arg + ": printers are numbered 1 to 9 (-0 lists them)");
            else if (arg.size() > 2)
                refuse(arg + ": -" + letter + " takes no value");
            else if (letter == '!')
                result_.verbose = !result_.verbose;
            return;
        }
        if (kValueSwitches.find(letter) == std::string_view::npos) {
            refuse_unknown("unknown switch " + arg, arg);
            return;
        }
        std::string* v = value();
        if (!v) {
            refuse(arg + " needs a value");
            return;
        }
        if (letter == 'i' && input_given_) {
            refuse(arg + (v == &attached_ ? "" : " " + *v) + ": only one input file may be given");
            return;
        }
        if (letter == 'i') input_given_ = true;
        if (letter == 'i' && *v == "-") {
            *v = "/dev/stdin";
            // Names the argument that now holds the path: the switch itself when the value was
            // attached, else the one after it, where i_ already stands.
            result_.stdin_arg = v == &attached_ ? at : i_;
            result_.stdin_attached = v == &attached_;
        }
        if (letter == 'o') {
            // Translated before the comparison below, so that "-" and "stdout" are treated alike
            // from here on.
            if (*v == "-") *v = "stdout";
            to_stdout_ = *v == "stdout";
            check_output_suffix(*v);
            if (!to_stdout_) output_ = *v;
        }
        if (letter == 'd') {
            check_renderer(*v);
            renderer_ = std::atoi(v->c_str());
        }
        if (letter == 'x') image_map_ = true;
        if (letter == 't') image_dir_ = *v;
        // Must stay last: arg refers to the same string that store may replace.
        store(v, at);
    }

    void check_output_suffix(const std::string& path) {
        // "page.PDF" is refused because its suffix differs from the lowered "pdf", whereas
        // "page.pdf" passes. Foreign suffixes are compared in lower case, so "page.PNG" is refused
        // as well. Other suffixes, or none, pass.
        std::string_view suffix = suffix_of(path);
        std::string low = lower(suffix);
        if ((low == "pdf" || low == "pcl") && suffix != low) {
            refuse("output " + path + ": the suffix chooses the format and is read in lower case; write ." +
                   low + " for " + upper(low) + " output");
            return;
        }
        for (std::string_view foreign : kForeignSuffixes) {
            if (low != foreign) continue;
            refuse("output " + path + ": dotra does not write " + upper(low) +
                   " files; -o writes PostScript (.ps, .eps), PDF (.pdf) or PCL (.pcl); page images come "
                   "from -x map.xml with -e (png16m, jpeg, bmp16m, tiff24nc, pcx24b)");
            return;
        }
    }

    // Page images are made at the very end of a run, into a directory that must exist; without it
    // Ghostscript would fail there with a trace of its own.
    void check_image_directory() {
        if (!image_map_ || image_dir_.empty()) return;
        struct stat info {};
        // Gives the system's reason when stat fails, and ENOTDIR when the path exists but is
        // something else. stat follows symbolic links, so a link to a directory is accepted.
        int error = ::stat(image_dir_.c_str(), &info) != 0 ? errno : S_ISDIR(info.st_mode) ? 0 : ENOTDIR;
        if (error == 0) return;
        std::fprintf(err_, "dotra: error 5: I/O error\ndotra: image directory %s (-t): %s\n",
                     image_dir_.c_str(), std::strerror(error));
        finish(5);
    }

    // The directory of the output must exist: the engine could only say that the output "could not be
    // opened".
    void check_output_directory() {
        // Without a slash the output goes to the current directory, and with only a leading one to
        // the root, so there is nothing to look up. Output to standard output alone leaves output_
        // empty and ends here too.
        const auto slash = output_.rfind('/');
        if (slash == std::string::npos || slash == 0) return;
        const std::string directory = output_.substr(0, slash);
        struct stat info {};
        int error = ::stat(directory.c_str(), &info) != 0 ? errno : S_ISDIR(info.st_mode) ? 0 : ENOTDIR;
        if (error == 0) return;
        std::fprintf(err_,
                     "dotra: error 5: I/O error\nError: input or output file could not be opened\n"
                     "dotra: output %s: directory %s: %s\n",
                     output_.c_str(), directory.c_str(), std::strerror(error));
        finish(5);
    }

    void check_renderer(const std::string& text) {
        char* end = nullptr;
        std::strtol(text.c_str(), &end, 10);
        // The first test catches text without digits, the second anything left over, as in "4x".
        if (end == text.c_str() || *end != '\0')
            refuse("-d " + text + ": the dot renderer is a number (0 to 5; see --help)");
    }

    CommandLine result_;
    std::FILE* out_;
    std::FILE* err_;
    std::size_t i_ = 0;
    // Backs the pointer that value() returns for an attached value; the next attached value
    // overwrites it.
    std::string attached_;
    bool image_map_ = false;
    bool to_stdout_ = false;
    bool input_given_ = false;
    // The last of -d, -pbw and -pb+ decides, so "-pbw -d 1" leaves 1 and no second pass.
    int renderer_ = 1;
    std::string image_dir_;
    std::string output_;
};

}  // namespace

CommandLine read_command_line(std::vector<std::string> args, std::FILE* out, std::FILE* err) {
    return Reader(std::move(args), out, err).read();
}

const std::vector<std::string>& global_variable_names() {
    // Built on the first call and kept for the life of the process, so the returned reference
    // stays valid.
    static const std::vector<std::string> names(std::begin(kGlobalVariableNames),
                                                std::end(kGlobalVariableNames));
    return names;
}

std::size_t edit_distance(std::string_view a, std::string_view b) {
    const std::size_t n = a.size(), m = b.size();
    // d[i][j] is the distance between the first i characters of a and the first j of b; row and
    // column 0 stand for pure deletions and insertions.
    std::vector<std::vector<std::size_t>> d(n + 1, std::vector<std::size_t>(m + 1));
    for (std::size_t i = 0; i <= n; ++i) d[i][0] = i;
    for (std::size_t j = 0; j <= m; ++j) d[0][j] = j;
    for (std::size_t i = 1; i <= n; ++i) {
        for (std::size_t j = 1; j <= m; ++j) {
            const std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
            // Two swapped neighbours count as one edit, not two. For "teh" and "the", d[3][3]
            // becomes d[1][1] + 1 = 1.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    }
    return d[n][m];
}

std::string nearest(std::string_view word, const std::vector<std::string>& candidates) {
    // A third of the word may be wrong, at least one character and at most three.
    const std::size_t limit = std::clamp<std::size_t>(word.size() / 3, 1, 3);
    // Starting one above the limit keeps out candidates that are too far. A six-letter word has
    // limit 2, so best starts at 3 and only distances 0 to 2 are accepted.
    std::size_t best = limit + 1;
    std::string found;
    bool tie = false;
    for (const std::string& candidate : candidates) {
        const std::size_t distance = edit_distance(word, candidate);
        if (distance < best) {
            best = distance;
            found = candidate;
            tie = false;
        } else if (distance == best && candidate != found) {
            // Two different candidates at the same distance leave no clear answer, so nothing is
            // suggested unless a closer one follows and clears the tie. A repeated candidate is
            // not a tie.
            tie = true;
        }
    }
    return tie ? std::string() : found;
}

void print_help(std::FILE* out) {
    // print_usage writes to stdout, which may be a different stream from out. Flushing on both
    // sides of it keeps the parts in order when the two lead to the same place.
    std::fflush(out);
    dotra::print_usage();
    std::fflush(stdout);
    std::fputs(
        "Program conventions ----\n"
        "-h, --help      print this text and exit\n"
        "--version       print the version and exit\n"
        "-i -            read the input from standard input\n"
        "-o -            write the output to standard output (as -o stdout)\n"
        "--ledger DB     record the pages in the address ledger DB (see dotra-ledger(1));\n"
        "                --ledger-job NAME names the job, --strict refuses addresses of other jobs\n"
        "Global variables (--<param> <value>) are the inherited attributes of the input; an unknown\n"
        "name is an error. See dotra(1) and docs/elements.md.\n"
        "Exit status: 0 on success, 2 for a command-line error, else the engine's error code.\n",
        out);
}

}  // namespace dotra_program
