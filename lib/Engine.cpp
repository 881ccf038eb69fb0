#include "lib/Engine.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

#include "lib/CommandTable.h"
#include "lib/EngineError.h"
#include "lib/EngineLog.h"
#include "lib/Interpreter.h"
#include "lib/PageRecorder.h"
#include "lib/ParameterStack.h"
#include "lib/StringPool.h"
#include "lib/Switches.h"
#include "lib/XmlReader.h"
#include "lib/output/PostProcess.h"
#include "lib/output/Printers.h"
#include "lib/tools/Cancel.h"
#include "lib/tools/FileNames.h"
#include "lib/tools/TempFiles.h"
#include "lib/tools/ToolRunner.h"

namespace dotra {

namespace {

constexpr std::size_t kHomeCapacity = 255;
constexpr std::string_view kHomePrefix = "DOTRAHOME=";

// The value of the first "NAME=" entry (prefix) of the environment list; empty when there is none.
std::string environment_value(char** envp, std::string_view prefix) {
    for (char** entry = envp; entry && *entry; ++entry)
        if (std::strncmp(*entry, prefix.data(), prefix.size()) == 0) return *entry + prefix.size();
    return {};
}

// The installation directory from the environment list, normalised; engine error 29 when it is
// missing or empty.
std::string find_dotrahome(char** envp) {
    std::string home = environment_value(envp, kHomePrefix).substr(0, kHomeCapacity);
    if (home.empty()) engine_abort(kErrDotrahome, "");
    normalize_dir(home);
    return home;
}

// The informational answers: printer list and conversion query. Returns true when the run ends here with 0.
bool informational_steps(Run& run, std::vector<PrinterInfo>& printers) {
    RunSettings& s = run.settings;
    if (s.printer >= 0) {
        engine_log(run, "- Getting printer list\n");
        printers = get_printer_list(*run.messages);
        if (printers.empty()) engine_abort(kErrPrinterList, "");
        if (s.printer == 0) {
            print_printer_list(printers);
            return true;
        }
        if (static_cast<std::size_t>(s.printer) > printers.size())
            engine_abortf(kErrPrinterList, "Error: printer %d is not installed (%zu printers found)",
                          s.printer, printers.size());
    }
    if (!s.conversion_query.empty()) {
        if (run.parts && run.parts->answer_conversion_query)
            run.parts->answer_conversion_query(run, s.conversion_query);
        return true;
    }
    return false;
}

constexpr const char* kOpenFailure = "Error: input or output file could not be opened";

// The input is opened and checked before the output exists, so that a missing or unreadable input
// never truncates an existing output file.
void open_input(Run& run) {
    const std::string& path = run.settings.input_file;
    if (path.empty()) engine_abort_because(kErrIo, kOpenFailure, "no input file given (-i)");
    run.input.reset(std::fopen(path.c_str(), "r"));
    if (!run.input) engine_abort_because(kErrIo, kOpenFailure, "input " + path + ": " + std::strerror(errno));
    struct stat info {};
    if (fstat(fileno(run.input.get()), &info) == 0 && S_ISDIR(info.st_mode))
        engine_abort_because(kErrIo, kOpenFailure, "input " + path + ": " + std::strerror(EISDIR));
}

// Opening the run's files: image presets, prolog, input and output.
void open_files(Run& run, const std::vector<PrinterInfo>& printers) {
    RunSettings& s = run.settings;
    derive_settings(run, *run.params->top());
    open_input(run);
    bool convert = ends_with(s.output_path, ".pdf") || ends_with(s.output_path, ".pcl");
    s.postscript_path = (convert || is_bw_layout_pass(s.dot_renderer))
                            ? make_temp_file("preconv%s.ps", s.output_path)
                            : s.output_path;
    errno = 0;
    // The first pass of the black-and-white mode writes the layout that its layout images are made
    // from, never to the printer: only the second pass, with the dots, is printed.
    if (s.printer < 0 || is_bw_layout_pass(s.dot_renderer))
        run.sink = open_file_sink(s.postscript_path);
    else
        run.sink = open_printer_sink(s.printer, printers, s.postscript_path, s.prolog_name == "k2cmy",
                                     *run.messages);
    if (!run.sink) {
        std::string reason = s.printer < 0 || is_bw_layout_pass(s.dot_renderer)
                                 ? "output " + s.postscript_path
                                 : "printer " + std::to_string(s.printer) + " (" +
                                       printers[static_cast<std::size_t>(s.printer) - 1].name + ")";
        if (errno != 0) reason += std::string(": ") + std::strerror(errno);
        engine_abort_because(kErrIo, kOpenFailure, reason);
    }
}

// The end of the input: everything the input needed is released; a sink that could not deliver all of the
// document fails the run.
void finish_input(Run& run) {
    bool delivered = run.sink->close();
    run.sink.reset();
    run.input.reset();
    run.settings.resolution = inherited_integer(run, "resolution", 2400);
    run.templates.reset();
    run.params.reset();
    if (!delivered) engine_abort(kErrIo, "Error: output could not be written completely");
}

// Every failure ends the same way: the input is closed and the sink abandoned (a print job is
// cancelled, so that no part of a failed document prints). A run cancelled by a signal also removes
// the PostScript it made for a conversion, which a failed conversion otherwise leaves for inspection.
void abandon_run(Run& run) noexcept {
    if (run.recorder) run.recorder->document_abandoned();
    run.input.reset();
    if (run.sink) {
        run.sink->abandon();
        run.sink.reset();
    }
    const RunSettings& s = run.settings;
    if (cancel_requested() && !s.postscript_path.empty() && s.postscript_path != s.output_path)
        std::remove(s.postscript_path.c_str());
}

// Hands the run's result to the caller when the run ends, however it ends.
struct ResultKeeper {
    Run& run;
    RunResult& result;
    ~ResultKeeper() { result = std::move(run.result); }
};

// A failure that did not come through engine_abort: the text is also the detail.
RunResult failure(int code, const std::string& text) {
    const std::string cut = text.substr(0, kErrorTextCapacity);
    return {code, cut, cut, ""};
}

// Ends a failed run: the output is abandoned and the result kept. Returns the negated code.
int fail(Run& run, RunResult result) noexcept {
    abandon_run(run);
    run.result = std::move(result);
    return -run.result.code;
}

enum class Pass { first, second, again };

// What one pass hands to the next: pass is first or second on entry and becomes again when the first
// pass of the black-and-white mode is done and the second must follow; layout_dir is the directory of
// the layout images that the first pass made for the second (made exclusively, so two runs in one
// directory never read each other's images).
struct Passes {
    Pass pass = Pass::first;
    std::string layout_dir;
};

// One run: installation directory, run data, switches, informational answers, files, input, the end of
// the input, post-processing. Returns 0 or the negated engine code (the error in run.result).
int run_once(std::vector<std::string>& args, char** envp, const EngineParts& parts, Passes& passes,
             RunResult& result, PageRecorder* recorder, PdfUpdateTarget* pdf_update) {
    Pass& pass = passes.pass;
    Run run;
    ResultKeeper keep{run, result};
    run.parts = &parts;
    run.recorder = recorder;
    run.pdf_update = pdf_update;
    try {
        run.settings.dotrahome = find_dotrahome(envp);
        if (parts.load_run_data) parts.load_run_data(run);
        if (args.size() < 2) {
            print_usage();
            engine_abort(kErrSwitch, "");
        }
        auto globals = std::make_unique<AttributeSet>();
        globals->put("indent", run_text(run, ""));
        globals->put("spotplatename", run_text(run, "TalvoPattern"));
        if (read_switches(run, args, *globals) == SwitchResult::usage) return 0;
        // -d4 names the first pass of the black-and-white mode as -pbw does; its second pass draws the
        // dots by the layout images (renderer 5), so the run ends with the document and no layout
        // image left behind.
        if (pass == Pass::second && is_bw_layout_pass(run.settings.dot_renderer))
            run.settings.dot_renderer = Renderer::bw_dots;
        run.params = std::make_unique<ParameterStack>();
        run.params->push(std::move(globals));
        // -- timescale F multiplies the time limit of every outside program (0: no limits).
        if (const double scale = inherited_number(run, "timescale", -1); scale >= 0)
            set_tool_time_scale(scale);
        else
            reset_tool_time_scale();
        check_cancelled();
        engine_log(run, "--- Verbose DOTRA debug output ---\n");
        engine_log(run, "Scale is in ps pts (72pts/inch) unless specified otherwise\n");
        engine_log(run, "Input file=%s output file=%s\n", run.settings.input_file.c_str(),
                   run.settings.output_path.c_str());

        std::vector<PrinterInfo> printers;
        if (informational_steps(run, printers)) return 0;
        open_files(run, printers);
        if (is_bw_layout_pass(run.settings.dot_renderer) && pass == Pass::first)
            passes.layout_dir = make_temp_directory("layout%s", run.settings.output_path) + "/";
        run.settings.layout_dir = passes.layout_dir;
        prepare_output(run);

        engine_log(run, "-- Parsing main dotra XML\n");
        parse_input(run, run.input.get());
        finish_input(run);

        engine_log(run, "Post processing stage\n");
        post_process(run);
        run.pool->clear();
        if (is_bw_layout_pass(run.settings.dot_renderer) && pass == Pass::first) {
            engine_log(run, "First pass on black and white color separation done. Doing second pass\n");
            pass = Pass::again;
            return 0;
        }
        if (run.recorder) {
            try {
                run.recorder->document_finished();
            } catch (const std::exception& error) {
                engine_abort_because(kErrIo, "Error: the pages could not be recorded", error.what());
            }
        }
        engine_log(run, "Done exiting\n");
        return 0;
    } catch (const EngineError& error) {
        return fail(run, {error.code(), error.text(), error.detail(), error.reason()});
    } catch (const std::bad_alloc&) {
        return fail(run, failure(kErrMemory, "Error: out of memory"));
    } catch (const std::exception& error) {
        return fail(run, failure(kErrUnspecified, error.what()));
    } catch (...) {
        return fail(run, failure(kErrUnspecified, "Error: unexpected failure"));
    }
}

}  // namespace

RunResult run_engine(int argc, char** argv, char** envp, const EngineParts& parts, PageRecorder* recorder,
                     PdfUpdateTarget* pdf_update) {
    RunResult result;
    try {
        // The run works on its own copy of the arguments: the black-and-white mode rewrites -pbw.
        std::vector<std::string> args;
        for (int i = 0; argv && i < argc; ++i) args.emplace_back(argv[i] ? argv[i] : "");
        // DOTRA_TEMPDIR: a directory of the caller's for every temporary file of the run (a program
        // running the engine in its own process, which removes the directory whatever the outcome).
        const TempDirectoryScope temp_scope(environment_value(envp, "DOTRA_TEMPDIR="));
        Passes passes;
        int status = run_once(args, envp, parts, passes, result, recorder, pdf_update);
        if (status == 0 && passes.pass == Pass::again) {
            passes.pass = Pass::second;
            run_once(args, envp, parts, passes, result, recorder, pdf_update);
        }
        if (!passes.layout_dir.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(passes.layout_dir, ignored);
        }
        std::fflush(stdout);
    } catch (...) {
        result = failure(kErrMemory, "Error: out of memory");
    }
    return result;
}

}  // namespace dotra
