#include "lib/output/GhostscriptProbe.h"

#include <cstdio>
#include <future>
#include <optional>
#include <system_error>

#include "lib/EngineLog.h"
#include "lib/tools/FileNames.h"
#include "lib/tools/ProcessSpawn.h"
#include "lib/tools/TempFiles.h"
#include "lib/tools/ToolRunner.h"

namespace dotra {

namespace {

// Reads one line of at most 255 characters into text; a line that cannot be read leaves text as it is.
void read_probe_line(std::FILE* file, std::string& text) {
    char line[256];
    if (!std::fgets(line, sizeof line, file)) return;
    text = line;
    if (text.back() != '\n') text.push_back('\n');  // keeps the comment block one line per text
}

GhostscriptVersion read_version(const std::string& path) {
    GhostscriptVersion version;
    if (FilePtr file{std::fopen(path.c_str(), "r")}) {
        read_probe_line(file.get(), version.first);
        read_probe_line(file.get(), version.second);
    }
    std::remove(path.c_str());
    return version;
}

// Runs the program; the log line is written by the caller's thread.
void run_probe(const ToolCommand& command, bool quiet, MessageSink* messages) {
    SpawnRequest request = spawn_request(command, quiet);
    request.idle_priority = false;  // the engine waits for it: never at idle priority
    SpawnResult result = spawn_and_wait(request);
    if (result.error != 0 && !quiet)
        engine_warn(*messages, "Error: %s could not be started\n", command.program.c_str());
}

struct ProbeState {
    ToolCommand command;
    bool quiet = false;
    std::future<void> running;
    std::optional<GhostscriptVersion> version;
    bool started = false;

    ProbeState() = default;
    ProbeState(const ProbeState&) = delete;
    ProbeState& operator=(const ProbeState&) = delete;
    // A run that never needed the version still leaves no output file of the probe behind.
    ~ProbeState() {
        if (running.valid()) running.wait();
        if (started && !version && !command.stdout_path.empty()) std::remove(command.stdout_path.c_str());
    }
};

// The probe's command, its output in a new temporary file; an empty output path when no file can be made
// (a warning says why; the version then keeps its default texts).
ToolCommand probe_command(const std::string& near_path, MessageSink& messages) {
    std::string failure;
    std::string temp = try_make_temp_file("gsver%s.txt", near_path, failure);
    if (temp.empty())
        engine_warn(messages, "Warning: %s; the Ghostscript version is not probed\n", failure.c_str());
    return ToolCommand{ghostscript_program(), {"-h"}, temp, {}};
}

}  // namespace

void start_ghostscript_probe(Run& run) {
    ProbeState& probe = run.state<ProbeState>();
    if (probe.started) return;
    probe.started = true;
    probe.command = probe_command(run.settings.output_path, *run.messages);
    probe.quiet = run.settings.quiet;
    if (probe.command.stdout_path.empty()) return;
    try {
        probe.running = std::async(std::launch::async, run_probe, probe.command, probe.quiet, run.messages);
    } catch (const std::system_error&) {
        // No thread to spare: the probe runs when the version is needed.
    }
}

GhostscriptVersion ghostscript_version(Run& run) {
    start_ghostscript_probe(run);
    ProbeState& probe = run.state<ProbeState>();
    if (probe.command.stdout_path.empty()) {
        run.drop_state<ProbeState>();
        return {};
    }
    engine_log(run, "Executing: %s\n", command_line_text(probe.command).c_str());
    if (probe.running.valid())
        probe.running.get();
    else
        run_probe(probe.command, probe.quiet, run.messages);
    probe.version = read_version(probe.command.stdout_path);
    GhostscriptVersion version = *probe.version;
    run.drop_state<ProbeState>();
    return version;
}

GhostscriptVersion probe_ghostscript(bool quiet, const std::string& near_path) {
    ToolCommand command = probe_command(near_path, standard_messages());
    if (command.stdout_path.empty()) return {};
    run_probe(command, quiet, &standard_messages());
    return read_version(command.stdout_path);
}

}  // namespace dotra
