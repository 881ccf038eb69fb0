/*
 * Makes and deletes temporary files; a TempFile owns at most one, and an empty path means none.
 */
#include "commands/graphics/ImageFiles.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "lib/tools/FileNames.h"

namespace dotra {

bool TempFile::create(const char* pattern) {
    remove();
    // The name maker's counter changes the name on every call; 256 calls cover its whole cycle.
    for (int attempt = 0; attempt < 256; ++attempt) {
        std::string name = make_temp_name(pattern);
        // O_EXCL refuses a name that already exists, so no other file is overwritten; only the
        // name is kept.
        int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::close(fd);
            path_ = name;
            return true;
        }
        // Only a taken name is worth another try.
        if (errno != EEXIST) break;
    }
    std::fprintf(stderr, "ERROR: no temporary file could be made from %s in the current directory\n",
                 pattern);
    return false;
}

TempFile& TempFile::operator=(TempFile&& other) noexcept {
    if (this != &other) {
        remove();
        path_ = std::move(other.path_);
        // Clearing the source leaves one owner, so its remove() cannot delete the moved file.
        other.path_.clear();
    }
    return *this;
}

void TempFile::remove() {
    if (!path_.empty()) ::unlink(path_.c_str());
    path_.clear();
}

}  // namespace dotra
