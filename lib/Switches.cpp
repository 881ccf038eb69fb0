/*
 * Turns the command line into run settings and global variables. read_switches walks the arguments
 * once from left to right: a double-dash name becomes a global, a single letter mostly changes
 * RunSettings, and either may consume the argument after it. Later arguments act on what earlier
 * ones left, so their order matters. derive_settings has to follow, because image generation
 * overrides values the switches may have set, and the prolog kind and path come from the final
 * name.
 */
#include "lib/Switches.h"

#include <cmath>
#include <cstdio>
#include <string_view>

#include "lib/EngineError.h"
#include "lib/EngineLog.h"
#include "lib/Interpreter.h"
#include "lib/ParameterStack.h"

namespace dotra {

namespace {

// Capacities of the text settings; longer values are cut.
constexpr std::size_t kPathCapacity = 255;
constexpr std::size_t kDeviceCapacity = 15;
constexpr std::size_t kQueryCapacity = 31;
// Must equal the number of %f conversions and of array elements passed to sscanf in
// read_resolutions.
constexpr std::size_t kMaxResolutions = 12;
// Applies to the whole relative path: 12 characters stand before the name and 4 after it, so a
// name of up to 47 characters keeps its full suffix.
constexpr std::size_t kPrologFileCapacity = 63;

std::string cut(std::string_view text, std::size_t capacity) { return std::string(text.substr(0, capacity)); }

// A file or directory path of a switch. Cutting a path would name another file (and drop a ".pdf"
// that asks for a conversion), so a longer one ends the run instead.
std::string path_value(char letter, std::string text) {
    if (text.size() > kPathCapacity)
        engine_abortf(kErrSwitch, "Error: the path given with -%c has %zu characters, more than %zu", letter,
                      text.size(), kPathCapacity);
    return text;
}

// The methods share the cursor i_: whichever one consumes a following argument moves it there, so
// the loop in read() goes on with the next switch and does not take a value for one.
class SwitchReader {
  public:
    SwitchReader(Run& run, std::vector<std::string>& args, AttributeSet& globals)
        : run_(run), s_(run.settings), args_(args), globals_(globals) {}

    SwitchResult read() {
        for (i_ = 0; i_ < args_.size(); ++i_) {
            const std::string& arg = args_[i_];
            // An empty argument counts as a stray one. Position 0 is skipped only when it does not
            // start with a dash; otherwise it is read like any switch.
            if (arg.empty() || arg[0] != '-') {
                if (i_ == 0) continue;  // the program name
                engine_abort(kErrSwitch, "Parameters should be preceded with - or --");
            }
            // Tested before the single-letter switches, where a second dash would be an unknown
            // letter and end in the usage text.
            if (arg.size() >= 2 && arg[1] == '-') {
                read_global(arg.substr(2));
                continue;
            }
            // A lone dash is passed on as a zero character, which matches no case and so leads to
            // the usage text.
            if (!read_switch(arg.size() >= 2 ? arg[1] : '\0')) {
                print_usage();
                return SwitchResult::usage;
            }
        }
        return SwitchResult::proceed;
    }

  private:
    // The set keeps only the pointer, so the text has to come from the run, not from a local
    // string. Setting a name again replaces its value.
    void set_global(const char* name, std::string_view value) { globals_.put(name, run_text(run_, value)); }

    // The value is the next argument whatever it looks like, so a negative number works:
    // "--dotoffset -0.05mm" stores "-0.05mm". The name is not compared with any list of known
    // variables.
    void read_global(const std::string& name) {
        if (name.empty() || i_ + 1 >= args_.size())
            engine_abort(kErrSwitch, "Parameter format is --parametername parametervalue");
        ++i_;
        globals_.put(name, run_text(run_, args_[i_]));
    }

    // The value of a value switch: attached, else the next argument.
    std::string value() {
        const std::string& arg = args_[i_];
        // "-oout.ps" and "-o out.ps" both give "out.ps". In the second form the next argument is
        // taken even if it starts with a dash, but an empty one counts as missing.
        if (arg.size() > 2) return arg.substr(2);
        if (i_ + 1 < args_.size() && !args_[i_ + 1].empty()) return args_[++i_];
        engine_abort(kErrSwitch, "Secondary parameter required but missing");
    }

    void read_prolog(std::string& arg) {
        std::string word = arg.substr(2);
        if (word == "bw") {
            // Index 3 is the "w" of "-pbw". The change is made in the caller's vector, so reading
            // that same vector again selects bw_dots; word is a copy and is not affected.
            arg[3] = '+';  // the second pass reads -pb+
            s_.dot_renderer = Renderer::bw_layout;
        } else if (word == "b+") {
            s_.dot_renderer = Renderer::bw_dots;
        } else {
            s_.prolog_name = cut(word, kPathCapacity);
        }
    }

    void read_resolutions(const std::string& text) {
        float r[kMaxResolutions] = {};
        int count = std::sscanf(text.c_str(), "%f,%f,%f,%f,%f,%f,%f,%f,%f,%f,%f,%f", &r[0], &r[1], &r[2],
                                &r[3], &r[4], &r[5], &r[6], &r[7], &r[8], &r[9], &r[10], &r[11]);
        // Text made only of blanks gives EOF, which is negative.
        if (count < 0) count = 0;
        // A value that is not a finite number ends the list, as a text that is not a number would.
        int usable = 0;
        while (usable < count && std::isfinite(r[usable])) ++usable;
        // Replaces the default of 200 instead of adding to it. "300,150" gives two values,
        // "300,nan,150" only 300, and text without a leading number leaves the list empty.
        s_.image_resolutions.assign(r, r + usable);
    }

    // Returns false for an unknown switch letter.
    bool read_switch(char letter) {
        switch (letter) {
            case 'i':
                // Only the first -i counts; a later one is ignored and its value becomes a stray argument.
                if (s_.input_file.empty()) s_.input_file = path_value('i', value());
                break;
            case 'o': s_.output_path = path_value('o', value()); break;
            // The on/off switches flip the current value, so giving one twice restores the
            // setting.
            case 'q': s_.quiet = !s_.quiet; break;
            case 'g': s_.gs_options = cut(value(), kPathCapacity); break;
            case 'f': s_.ps_forms = !s_.ps_forms; break;
            case 'c': {
                // The bleed is stored as text and not parsed here: "-c3mm" sets cropmarks to "1"
                // and bleed to "3mm".
                std::string bleed = value();
                set_global("cropmarks", "1");
                set_global("bleed", bleed);
                break;
            }
            case '0':
            case '1':
            case '2':
            case '3':
            case '4':
            case '5':
            case '6':
            case '7':
            case '8':
            // Only the first character after the dash is looked at, so "-12" selects printer 1.
            case '9': s_.printer = letter - '0'; break;
            case 'd':
                // Renderer has int as its fixed underlying type, so a number without an enumerator
                // is still a valid value here. "-pbw" writes the same field, and the later of the
                // two switches wins.
                s_.dot_renderer = Renderer{parse_integer(value().c_str(), renderer_number(s_.dot_renderer))};
                break;
            case 'p': read_prolog(args_[i_]); break;
            case 'b': s_.bitmap_separation = !s_.bitmap_separation; break;
            case '.': s_.null_pattern = !s_.null_pattern; break;
            // These are ordinary globals, so position decides: "-l --dpi 1200" ends with 1200,
            // "--dpi 1200 -l" with 600.
            case 'l':
                set_global("dotrad", "0.03mm");
                set_global("dotrad2", "0.045mm");
                set_global("dpi", "600");
                break;
            case 'x':
                s_.image_map_file = path_value('x', value());
                set_global("backgroundimage", "1");
                // Flips the same flag as "-.", so the two together cancel out: true becomes false,
                // then true again.
                s_.null_pattern = !s_.null_pattern;
                break;
            case 'u': s_.image_base_url = cut(value(), kPathCapacity); break;
            case 't': s_.image_dir = path_value('t', value()); break;
            case 'r': read_resolutions(value()); break;
            case 'e': s_.image_device = cut(value(), kDeviceCapacity); break;
            case '@': s_.conversion_query = cut(value(), kQueryCapacity); break;
            case '!': s_.verbose = !s_.verbose; break;
            default: return false;
        }
        return true;
    }

    Run& run_;
    RunSettings& s_;
    // Not const, because read_prolog rewrites an argument in place.
    std::vector<std::string>& args_;
    AttributeSet& globals_;
    std::size_t i_ = 0;
};

}  // namespace

SwitchResult read_switches(Run& run, std::vector<std::string>& args, AttributeSet& globals) {
    return SwitchReader(run, args, globals).read();
}

// Call it once, after the switches are read: the renderer choice below is a flip, and a second
// call would undo it.
void derive_settings(Run& run, AttributeSet& globals) {
    RunSettings& s = run.settings;
    if (!s.image_map_file.empty()) {
        engine_log(run, "Preparing to generate images. Setting DPI to 0 and dotscale to 1\n");
        // Overrides a dpi given by "--dpi" or "-l".
        globals.put("dpi", run_text(run, "0"));
        globals.put("dotscale", run_text(run, "1.0"));
        s.prolog_name = "default";
        // In an image run the dot switch works in reverse: the default one_dot, like any other
        // drawing mode, becomes no_dots, while "-d0" turns into one_dot.
        s.dot_renderer = s.dot_renderer != Renderer::no_dots ? Renderer::no_dots : Renderer::one_dot;
    }
    // Has to come after the block above, which may have put the name back to "default".
    s.prolog_kind = prolog_kind_of(s.prolog_name);
    s.prolog_file = cut("data/prolog/" + s.prolog_name + ".inc", kPrologFileCapacity);
}

PrologKind prolog_kind_of(const std::string& name) {
    // The position in this table is the PrologKind number, so the order must follow the enum:
    // "twocomp" at index 2 is PrologKind 2. Matching is exact and case-sensitive; an unlisted name
    // is no error and gives other, with its file still named after it.
    static constexpr const char* kKinds[] = {"default", "k2cmy", "twocomp", "pdfx1a", "raw"};
    for (int kind = 0; kind < 5; ++kind)
        if (name == kKinds[kind]) return PrologKind{kind};
    return PrologKind::other;
}

// The defaults in parentheses, such as out.ps, 200 and png16m, are typed by hand and have to be
// changed together with the initial values in RunSettings.
void print_usage() {
    std::printf("\n-- Generic Talvo Pattern Application Tool (DOTRA) %.2f --\n", kEngineVersion);
    // Written with fputs because nothing here is formatted; a percent sign added to this text
    // needs no doubling.
    std::fputs(
        "Copyright (C) the DOTRA developers. All rights reserved.\n"
        "1 line tutorial ----\n"
        "dotra -i input.xml -o output.eps [-l] (for laser printouts)\n"
        "\nInput/Output ----\n"
        "--<param> <value> set global variable. ex: --dotoffset 0.05mm\n"
        "-i <inputfile> input file to DOTRA\n"
        "-o <outputfile[.ps|.eps|.pdf|.pcl|stdout]> (out.ps)\n"
        "-q DOTRA will run silently\n"
        "-g <params> ghostscript optional options used in printing, pdf generation, background generation "
        "()\n"
        "-f Turns on postscript forms: each picture converted and embedded once (smaller, faster)\n"
        "-c <param> Adds crop marks to outputfile pages. param = bleed value.\n"
        "-0 List printers installed on system\n"
        "-[1..9] Print output on printer #\n"
        "\nTalvo Related ----\n"
        "-d[0..5] number of dots/char (1); 0 no dots, 4 and 5 the two passes of -pbw\n"
        "-p[k2cmy|twocomp|pdfx1a|bw|raw] custom prolog. Used for colorseparation (default)\n"
        "-b Turns off color separation on bitmap images\n"
        "-. no null pattern. null pattern is the unoffset dots printed at the pattern boundaries\n"
        "-l laser optimized, sets dotrad=\"0.03\" and dpi=\"600\" see comments\n"
        "\nBackground Generation ----\n"
        "-x <output.xml> This trigs image generation. Cancels eps generation\n"
        "-u <url> base url where images will be located later (file://)\n"
        "-t <path> local path where the images should be created ()\n"
        "-r[x,y,z...] image resolution(s) DPI (200)\n"
        "-e[png16m|jpeg|bmp16m|...] image encoding (png16m)\n"
        "\nDebug commands ----\n"
        "-@ [pageadress|x,y] calculates physical2logical or vice versa\n"
        "-! toggle verbose debug printouts\n"
        "\nOn all switches where a second parameter is required whitespace is optional\n"
        "Except -p switch which require no white space\n\n"
        "Pattern parameters (either through -l switch, cmdline or xml)---\n"
        "            default  laser optimized  comment\n"
        "dotgrid     0.300 mm     0.300 mm      0.29633... (actual scaled value)\n"
        "dotoffset   0.050 mm     0.050 mm      0.04938... (actual scaled value)\n"
        "dotrad      0.040 mm     0.030 mm      0.02963... (actual scaled value)\n"
        "dotrad2     0.060 mm     0.045 mm      0.02963... (actual scaled value)\n"
        "dpi        infinite      600         this parameter generates dotscale\n"
        "dotscale      1.0      0.9877777     generated. scales parameters above\n\n"
        "Notes: when trimming a printer use -l in combination with changed dotrad and\n"
        "dotoffset. On some printers changing dotscale to 0.9967 or other value close\n"
        "to 1 could reduce optical artifacts on the pattern\n\n",
        stdout);
}

}  // namespace dotra
