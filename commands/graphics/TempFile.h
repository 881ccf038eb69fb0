// Temporary files of the picture import: named by the tool runner's name maker, created exclusively
// (a name that exists already is never reused) and removed when the owner goes, also when the run
// ends with an error.
#pragma once

#include <string>

namespace dotra {

struct Run;

class TempFile {
  public:
    TempFile() = default;
    // Creates an empty file from pattern (one "%s") exclusively, as make_temp_file does: in the current
    // directory, else beside the run's output (run may be null: then not), else in TMPDIR; tries new
    // names while a name exists. Returns false (and stays empty) after a message to the run when no file
    // could be created.
    bool create(const char* pattern, Run* run);
    ~TempFile() { remove(); }
    TempFile(TempFile&& other) noexcept : path_(std::move(other.path_)) { other.path_.clear(); }
    TempFile& operator=(TempFile&& other) noexcept;
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    const std::string& path() const { return path_; }
    bool exists() const { return !path_.empty(); }
    void remove();

  private:
    std::string path_;
};

}  // namespace dotra
