/*
 * Creates temporary files and directories under generated names, walking a list of candidate
 * directories until one accepts an entry. The public makers share make_temp_entry, which tries
 * names and collects the reasons for failure; make_or_abort turns a failure into the end of the
 * run. A thread-local directory, set and restored by TempDirectoryScope, replaces the whole
 * candidate list while it is set.
 */
#include "lib/tools/TempFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "lib/EngineError.h"
#include "lib/tools/FileNames.h"

namespace dotra {

namespace {

// Names tried per directory before it counts as unusable: the 8-bit counter of make_temp_name gives
// 256 different names within one clock tick.
constexpr int kAttemptsPerDirectory = 256;

// The directory of this thread's TempDirectoryScope (empty: none).
thread_local std::string t_scoped_directory;

// The pattern as it is shown in messages: "preconv*.ps".
std::string shown_pattern(std::string_view pattern) {
    std::string text(pattern);
    auto at = text.find("%s");
    if (at != std::string::npos) text.replace(at, 2, "*");
    return text;
}

std::string shown_directory(const std::string& dir) { return dir.empty() ? "the current directory" : dir; }

// Makes one entry; returns 0 or the errno of the failure.
int make_entry(const std::string& path, bool directory) {
    if (directory) return ::mkdir(path.c_str(), 0700) == 0 ? 0 : errno;
    // O_EXCL makes an existing name fail with EEXIST instead of being reused, which is what lets
    // the caller move on to another name.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return errno;
    ::close(fd);
    return 0;
}

std::string make_temp_entry(std::string_view pattern, const std::string& near_path, bool directory,
                            std::string& failure) {
    std::string tried;
    for (const std::string& dir : temp_directories(near_path)) {
        // Starting at EEXIST admits the first attempt. Another error, such as a missing write
        // permission, ends the loop at once, because a different name would not help in that
        // directory.
        int error = EEXIST;
        for (int attempt = 0; attempt < kAttemptsPerDirectory && error == EEXIST; ++attempt) {
            std::string path = dir + make_temp_name(pattern);
            error = make_entry(path, directory);
            if (error == 0) return path;
        }
        if (!tried.empty()) tried += ", ";
        // Builds a list such as "the current directory (Permission denied), /tmp/ (No space left
        // on device)".
        tried += shown_directory(dir) + " (" + std::strerror(error) + ")";
    }
    failure = "Error: no temporary " + std::string(directory ? "directory " : "file ") +
              shown_pattern(pattern) + " could be made in " + tried;
    return {};
}

std::string make_or_abort(std::string_view pattern, const std::string& near_path, bool directory) {
    std::string failure;
    std::string path = make_temp_entry(pattern, near_path, directory, failure);
    if (path.empty()) engine_abort(kErrIo, failure);
    return path;
}

}  // namespace

// The old value moves into previous_ before the body replaces it, so scopes can nest. They must
// end in reverse order, on the thread that made them.
TempDirectoryScope::TempDirectoryScope(std::string dir) : previous_(std::move(t_scoped_directory)) {
    if (!dir.empty()) normalize_dir(dir);
    t_scoped_directory = std::move(dir);
}

TempDirectoryScope::~TempDirectoryScope() { t_scoped_directory = std::move(previous_); }

std::vector<std::string> temp_directories(const std::string& near_path) {
    // There is no fallback from a scoped directory: if it takes no entry, the request fails.
    if (!t_scoped_directory.empty()) return {t_scoped_directory};
    std::vector<std::string> dirs{""};
    auto slash = near_path.rfind('/');
    // The slash is kept, so "out/a.ps" adds "out/", while "a.ps" adds nothing.
    if (slash != std::string::npos) dirs.push_back(near_path.substr(0, slash + 1));
    const char* tmpdir = std::getenv("TMPDIR");
    std::string tmp = tmpdir && *tmpdir ? tmpdir : "/tmp";
    normalize_dir(tmp);
    // Keeps a directory from being tried twice in a row, as when near_path is "/tmp/x.ps" and
    // TMPDIR is unset.
    if (tmp != dirs.back()) dirs.push_back(tmp);
    return dirs;
}

std::string make_temp_file(std::string_view pattern, const std::string& near_path) {
    return make_or_abort(pattern, near_path, false);
}

std::string try_make_temp_file(std::string_view pattern, const std::string& near_path, std::string& failure) {
    return make_temp_entry(pattern, near_path, false, failure);
}

std::string make_temp_directory(std::string_view pattern, const std::string& near_path) {
    return make_or_abort(pattern, near_path, true);
}

}  // namespace dotra
