// Temporary files of a run: created exclusively, in the current directory when it is writable, else
// beside the output, else in $TMPDIR; or all in one directory that the run was given (DOTRA_TEMPDIR).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace dotra {

// The directories a temporary file may go to, in order: the current directory (""), the directory of
// near_path (when it has one other than the current directory), and $TMPDIR ("/tmp" when unset or
// empty). Each non-empty entry ends with '/'. While a TempDirectoryScope of this thread lives, its
// directory alone.
std::vector<std::string> temp_directories(const std::string& near_path);

// While it lives, every temporary file and directory made on this thread goes to dir (normalised to end
// with '/'; empty: the usual places). A run given a private directory of its own sets one, so that its
// temporaries never land in the caller's current directory and go when the directory is removed.
class TempDirectoryScope {
  public:
    explicit TempDirectoryScope(std::string dir);
    ~TempDirectoryScope();
    TempDirectoryScope(const TempDirectoryScope&) = delete;
    TempDirectoryScope& operator=(const TempDirectoryScope&) = delete;

  private:
    std::string previous_;
};

// Creates a new empty file named by pattern (one "%s", filled by make_temp_name) with
// O_CREAT|O_EXCL, so that no two runs ever share a name: a name that exists already is skipped and the
// next one tried. A directory where the file cannot be made is left for the next one. Returns the path
// made (relative for the current directory). When no directory takes the file, ends the run with
// engine error 5; the detail names the pattern and every directory tried with the system's reason.
std::string make_temp_file(std::string_view pattern, const std::string& near_path);

// The same without ending the run: the path made, or empty with failure set to the detail text.
std::string try_make_temp_file(std::string_view pattern, const std::string& near_path, std::string& failure);

// The same for a directory (mkdir, mode 0700), for temporaries that an outside program names itself.
std::string make_temp_directory(std::string_view pattern, const std::string& near_path);

}  // namespace dotra
