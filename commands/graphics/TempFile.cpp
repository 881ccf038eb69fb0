#include "commands/graphics/TempFile.h"

#include <unistd.h>

#include <cstdio>

#include "lib/EngineLog.h"
#include "lib/Run.h"
#include "lib/tools/TempFiles.h"

namespace dotra {

bool TempFile::create(const char* pattern, Run* run) {
    remove();
    // Where the current directory takes no file, the run's output directory or TMPDIR does.
    std::string failure;
    path_ = try_make_temp_file(pattern, run ? run->settings.output_path : "", failure);
    if (!path_.empty()) return true;
    engine_warn(run, "ERROR: %s\n", failure.c_str());
    return false;
}

TempFile& TempFile::operator=(TempFile&& other) noexcept {
    if (this != &other) {
        remove();
        path_ = std::move(other.path_);
        other.path_.clear();
    }
    return *this;
}

void TempFile::remove() {
    if (!path_.empty()) ::unlink(path_.c_str());
    path_.clear();
}

}  // namespace dotra
