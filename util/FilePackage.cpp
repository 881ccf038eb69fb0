/*
 * Removes one directory entry that is not a directory; lstat looks at a symbolic link itself, so
 * the link goes and its target keeps its mode.
 */
#include "util/FilePackage.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace talvo::FilePackage {

bool deleteFile(const std::string& fileName, bool force) {
    struct stat st {};
    if (::lstat(fileName.c_str(), &st) != 0) return errno == ENOENT;
    if (S_ISDIR(st.st_mode)) return false;
    bool readOnly = !S_ISLNK(st.st_mode) && (st.st_mode & S_IWUSR) == 0;
    if (readOnly) {
        if (!force) return false;
        if (::chmod(fileName.c_str(), (st.st_mode & 07777) | S_IWUSR) != 0) return false;
    }
    // The file may vanish after the lstat; that still counts as deleted.
    return ::unlink(fileName.c_str()) == 0 || errno == ENOENT;
}

}  // namespace talvo::FilePackage
