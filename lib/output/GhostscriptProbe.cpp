#include "lib/output/GhostscriptProbe.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <sstream>
#include <system_error>
#include <vector>

#include "lib/EngineLog.h"
#include "lib/tools/FileNames.h"
#include "lib/tools/ProcessSpawn.h"
#include "lib/tools/TempFiles.h"
#include "lib/tools/ToolRunner.h"

namespace dotra {

namespace {

// Reads one line of at most 255 characters into text; a line that cannot be read leaves text as it is
// and gives false.
bool read_probe_line(std::FILE* file, std::string& text) {
    char line[256];
    if (!std::fgets(line, sizeof line, file)) return false;
    text = line;
    if (text.back() != '\n') text.push_back('\n');  // keeps the comment block one line per text
    return true;
}

// complete (when given) tells whether both lines were read.
GhostscriptVersion read_version(const std::string& path, bool* complete = nullptr) {
    GhostscriptVersion version;
    bool both = false;
    if (FilePtr file{std::fopen(path.c_str(), "r")})
        both = read_probe_line(file.get(), version.first) && read_probe_line(file.get(), version.second);
    std::remove(path.c_str());
    if (complete) *complete = both;
    return version;
}

// The version cache: the texts of the programs probed before, each with the program's path, size and
// modification time, in one small file of the user's cache directory. A program found at the same path
// with the same size and time gives its texts without being run; anything else, or an entry that cannot
// be read, is probed again. The file is replaced as a whole (written beside it and renamed), keeps the
// most recent kCacheEntries programs and is never required: without a cache directory every run probes.
constexpr const char* kCacheHeader = "dotra ghostscript versions 1";
constexpr std::size_t kCacheEntries = 8;

struct ProgramStamp {
    std::string path;  // absolute
    long long size = 0, mtime_sec = 0, mtime_nsec = 0;
    bool operator==(const ProgramStamp&) const = default;
};

struct CacheEntry {
    ProgramStamp stamp;
    GhostscriptVersion version;
};

// The program as the runner would start it: a name with a slash as it is, else the first executable
// regular file of that name along PATH.
std::optional<ProgramStamp> stamp_of(const std::string& program) {
    std::vector<std::string> candidates;
    if (program.find('/') != std::string::npos) {
        candidates.push_back(program);
    } else {
        const char* path = std::getenv("PATH");
        std::string dirs = path ? path : "/usr/bin:/bin";
        std::size_t begin = 0;
        while (begin <= dirs.size()) {
            std::size_t end = dirs.find(':', begin);
            if (end == std::string::npos) end = dirs.size();
            const std::string dir = dirs.substr(begin, end - begin);
            candidates.push_back((dir.empty() ? "." : dir) + "/" + program);
            begin = end + 1;
        }
    }
    for (const std::string& candidate : candidates) {
        struct stat st;
        if (::stat(candidate.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
            ::access(candidate.c_str(), X_OK) != 0)
            continue;
        char* real = ::realpath(candidate.c_str(), nullptr);
        if (!real) continue;
        ProgramStamp stamp{real, static_cast<long long>(st.st_size),
                           static_cast<long long>(st.st_mtim.tv_sec),
                           static_cast<long long>(st.st_mtim.tv_nsec)};
        std::free(real);
        return stamp;
    }
    return std::nullopt;
}

// $XDG_CACHE_HOME/dotra, else ~/.cache/dotra; empty when neither is known (relative paths are ignored, as
// the cache-directory convention asks).
std::string cache_dir() {
    const char* xdg = std::getenv("XDG_CACHE_HOME");
    if (xdg && xdg[0] == '/') return std::string(xdg) + "/dotra";
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/') return std::string(home) + "/.cache/dotra";
    return {};
}

std::string cache_file() {
    const std::string dir = cache_dir();
    return dir.empty() ? dir : dir + "/ghostscript-version";
}

// Entries: a line with path, then "size sec nsec", then the two texts, each one line with its newline.
// Reading stops at the first entry that is not whole; the entries before it are kept.
std::vector<CacheEntry> read_cache(const std::string& file) {
    std::vector<CacheEntry> entries;
    std::ifstream in(file);
    std::string line;
    if (!std::getline(in, line) || line != kCacheHeader) return entries;
    for (;;) {
        CacheEntry e;
        std::string numbers, first, second;
        if (!std::getline(in, e.stamp.path) || !std::getline(in, numbers) || !std::getline(in, first) ||
            !std::getline(in, second) || in.eof())
            break;  // the last text must end with its newline too
        std::istringstream fields(numbers);
        std::string rest;
        if (!(fields >> e.stamp.size >> e.stamp.mtime_sec >> e.stamp.mtime_nsec) || (fields >> rest) ||
            e.stamp.path.empty() || e.stamp.path[0] != '/')
            break;
        e.version.first = first + "\n";
        e.version.second = second + "\n";
        entries.push_back(std::move(e));
        if (entries.size() == kCacheEntries) break;
    }
    return entries;
}

std::optional<GhostscriptVersion> cached_version(const ProgramStamp& stamp) {
    const std::string file = cache_file();
    if (file.empty()) return std::nullopt;
    for (const CacheEntry& e : read_cache(file))
        if (e.stamp == stamp) return e.version;
    return std::nullopt;
}

// A text goes into the cache only when it is one line ending with its newline.
bool one_line(const std::string& text) {
    return !text.empty() && text.find('\n') == text.size() - 1 && text.find('\r') == std::string::npos;
}

void store_version(const ProgramStamp& stamp, const GhostscriptVersion& version) {
    const std::string file = cache_file();
    if (file.empty() || !one_line(version.first) || !one_line(version.second) ||
        stamp.path.find('\n') != std::string::npos)
        return;
    std::error_code ec;
    std::filesystem::create_directories(cache_dir(), ec);
    std::vector<CacheEntry> entries = read_cache(file);
    std::erase_if(entries, [&](const CacheEntry& e) { return e.stamp.path == stamp.path; });
    entries.insert(entries.begin(), CacheEntry{stamp, version});
    if (entries.size() > kCacheEntries) entries.resize(kCacheEntries);
    const std::string temp = file + "." + std::to_string(::getpid()) + ".tmp";
    {
        std::ofstream out(temp, std::ios::trunc);
        out << kCacheHeader << '\n';
        for (const CacheEntry& e : entries)
            out << e.stamp.path << '\n'
                << e.stamp.size << ' ' << e.stamp.mtime_sec << ' ' << e.stamp.mtime_nsec << '\n'
                << e.version.first << e.version.second;
        out.flush();
        if (!out) {
            out.close();
            std::remove(temp.c_str());
            return;
        }
    }
    if (std::rename(temp.c_str(), file.c_str()) != 0) std::remove(temp.c_str());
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
    std::optional<ProgramStamp> stamp;  // the program when it was found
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
    ToolCommand command{ghostscript_program(), {"-h"}, temp, {}};
    limit_tool(command, ToolWork::version_probe);
    return command;
}

}  // namespace

void start_ghostscript_probe(Run& run) {
    ProbeState& probe = run.state<ProbeState>();
    if (probe.started) return;
    probe.started = true;
    probe.stamp = stamp_of(ghostscript_program());
    if (probe.stamp) {
        probe.version = cached_version(*probe.stamp);
        if (probe.version) return;  // known: nothing to run
    }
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
    if (probe.version) {  // from the cache
        GhostscriptVersion version = *probe.version;
        run.drop_state<ProbeState>();
        return version;
    }
    if (probe.command.stdout_path.empty()) {
        run.drop_state<ProbeState>();
        return {};
    }
    engine_log(run, "Executing: %s\n", command_line_text(probe.command).c_str());
    if (probe.running.valid())
        probe.running.get();
    else
        run_probe(probe.command, probe.quiet, run.messages);
    bool complete = false;
    probe.version = read_version(probe.command.stdout_path, &complete);
    // The program as it was before the probe: one changed meanwhile is probed again next time.
    if (complete && probe.stamp && stamp_of(ghostscript_program()) == probe.stamp)
        store_version(*probe.stamp, *probe.version);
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
