/*
 * Finds, reads and replaces the two hive files on disk. A read goes from hivePath through loadHive
 * to parseHive without a lock, relying on writers to swap in whole files by rename. A change goes
 * through modifyHive, which checks hiveWritable, prepares the user hive's directory and takes the
 * lock; only then does it load the hive, run the callback and hand the serialized text to
 * writeReplacing. No state is kept between calls, so environment, path and file are looked at
 * anew.
 */
#include "platform/registry/HiveFile.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

namespace talvo::platform {

namespace {

// A hive file larger than this is not a hive; refusing it keeps a stray big file from eating memory.
constexpr off_t kMaxHiveBytes = 64 * 1024 * 1024;

std::string envValue(const char* name) {
    const char* v = std::getenv(name);
    return v == nullptr ? std::string() : std::string(v);
}

std::string userConfigDir() {
    std::string xdg = envValue("XDG_CONFIG_HOME");
    if (!xdg.empty() && xdg.front() == '/') return xdg;  // relative values are ignored, as XDG says
    std::string home = envValue("HOME");
    if (home.empty()) {
        if (const passwd* pw = getpwuid(getuid()); pw != nullptr && pw->pw_dir != nullptr) home = pw->pw_dir;
    }
    if (home.empty()) return {};
    return home + "/.config";
}

std::string describe(const std::string& path, const std::string& what) { return path + ": " + what; }

std::string errnoText(int err) { return std::strerror(err); }

// Owns one descriptor and closes it on every return path; -1 means there is nothing to close.
// Copying is deleted because two owners would close the same number twice.
class Fd {
  public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    int release() {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }

  private:
    int fd_;
};

// write may take only part of the text, so the loop goes on from what was accepted. An interrupted
// call is retried; a result of 0 counts as failure, which keeps the loop from spinning.
bool writeAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Creates the missing directories of the user hive's path, private to the user.
bool makeDirectories(const std::filesystem::path& dir) {
    std::error_code ec;
    if (std::filesystem::is_directory(dir, ec)) return true;
    if (dir.has_parent_path() && dir.parent_path() != dir && !makeDirectories(dir.parent_path()))
        return false;
    // EEXIST counts as success because another process may have created the directory since the
    // check above.
    return ::mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST;
}

// The nearest directory of path (itself or an ancestor) that exists.
std::filesystem::path nearestExisting(std::filesystem::path dir) {
    std::error_code ec;
    while (!dir.empty() && !std::filesystem::exists(dir, ec)) {
        if (dir.parent_path() == dir) break;
        dir = dir.parent_path();
    }
    return dir;
}

// The temporary file has to be in the hive's own directory, since rename replaces atomically only
// within one file system. modifyHive calls this with the lock held.
LONG writeReplacing(HiveId hive, const std::string& path, const std::string& text, std::string& detail) {
    std::string tmpl = path + ".tmpXXXXXX";
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back('\0');
    Fd tmp(::mkostemp(name.data(), O_CLOEXEC));
    if (tmp.get() < 0) {
        int err = errno;
        detail = describe(path, "cannot create a temporary file: " + errnoText(err));
        return errnoToWinError(err) == ERROR_ACCESS_DENIED ? ERROR_ACCESS_DENIED : ERROR_CANTWRITE;
    }
    struct stat st {};
    mode_t mode = hive == HiveId::User ? 0600 : 0644;
    // An existing hive keeps its permission bits; the defaults serve a first write. mkostemp alone
    // would leave 0600, closing the machine hive to other users.
    if (::stat(path.c_str(), &st) == 0) mode = st.st_mode & 07777;
    // The data must reach the disk before the rename, or a crash could leave the hive's name on an
    // incomplete file.
    bool ok = ::fchmod(tmp.get(), mode) == 0 && writeAll(tmp.get(), text) && ::fsync(tmp.get()) == 0;
    int err = errno;
    ok = ::close(tmp.release()) == 0 && ok;
    if (ok && ::rename(name.data(), path.c_str()) == 0) {
        std::filesystem::path dir = std::filesystem::path(path).parent_path();
        // Syncing the directory makes the rename itself durable. The result is not checked, as the
        // new hive is already in place.
        Fd dfd(::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (dfd.get() >= 0) ::fsync(dfd.get());
        return ERROR_SUCCESS;
    }
    if (ok) err = errno;
    ::unlink(name.data());
    detail = describe(path, "cannot write: " + errnoText(err));
    return ERROR_CANTWRITE;
}

}  // namespace

std::string hivePath(HiveId hive) {
    if (hive == HiveId::User) {
        std::string p = envValue("TALVO_USER_HIVE");
        if (!p.empty()) return p;
        std::string dir = userConfigDir();
        return dir.empty() ? std::string() : dir + "/talvo/user.reg";
    }
    std::string p = envValue("TALVO_MACHINE_HIVE");
    return p.empty() ? std::string("/etc/talvo/machine.reg") : p;
}

LONG loadHive(HiveId hive, HiveDocument& doc, std::string& detail) {
    std::string path = hivePath(hive);
    if (path.empty()) {
        detail = "no home directory for the user hive";
        return ERROR_CANTOPEN;
    }
    // O_NONBLOCK keeps open from waiting for a writer when the path is a FIFO; the S_ISREG test
    // below then refuses it.
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0) {
        int err = errno;
        if (err == ENOENT || err == ENOTDIR) {
            doc = HiveDocument();
            return ERROR_SUCCESS;
        }
        detail = describe(path, "cannot open: " + errnoText(err));
        return err == EACCES ? ERROR_ACCESS_DENIED : ERROR_CANTREAD;
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        detail = describe(path, "not a regular file");
        return ERROR_CANTREAD;
    }
    if (st.st_size > kMaxHiveBytes) {
        detail = describe(path, "too large for a hive file");
        return ERROR_BADDB;
    }
    std::string text;
    char buf[8192];
    for (;;) {
        ssize_t n = ::read(fd.get(), buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            detail = describe(path, "cannot read: " + errnoText(errno));
            return ERROR_CANTREAD;
        }
        if (n == 0) break;
        text.append(buf, static_cast<size_t>(n));
        // The file can grow after fstat, so the limit is tested again while reading. Exactly
        // 67108864 bytes still pass.
        if (static_cast<off_t>(text.size()) > kMaxHiveBytes) {
            detail = describe(path, "too large for a hive file");
            return ERROR_BADDB;
        }
    }
    HiveParseResult parsed = parseHive(text, doc);
    if (!parsed.ok) {
        detail = path + ":" + std::to_string(parsed.line) + ": " + parsed.message;
        return ERROR_BADDB;
    }
    return ERROR_SUCCESS;
}

bool hiveWritable(HiveId hive) {
    std::string path = hivePath(hive);
    if (path.empty()) return false;
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        // The directory needs write and search rights for the lock file, the temporary file and
        // the rename. rename would not ask for write access to the hive itself; testing it makes a
        // write-protected hive count as read-only.
        std::filesystem::path dir = std::filesystem::path(path).parent_path();
        return S_ISREG(st.st_mode) && ::access(path.c_str(), W_OK) == 0 &&
               ::access(dir.empty() ? "." : dir.c_str(), W_OK | X_OK) == 0;
    }
    if (errno != ENOENT) return false;
    std::filesystem::path dir = std::filesystem::path(path).parent_path();
    if (dir.empty()) dir = ".";
    std::error_code ec;
    if (std::filesystem::is_directory(dir, ec)) return ::access(dir.c_str(), W_OK | X_OK) == 0;
    if (hive != HiveId::User) return false;  // the machine hive's directory is the administrator's
    // With ~/.config present but ~/.config/talvo missing, base is ~/.config.
    std::filesystem::path base = nearestExisting(dir);
    return std::filesystem::is_directory(base, ec) && ::access(base.c_str(), W_OK | X_OK) == 0;
}

// change runs with the lock held, so it must not call modifyHive for the same hive: that call
// would open the lock file anew and wait forever.
LONG modifyHive(HiveId hive, const std::function<LONG(HiveDocument&)>& change, std::string& detail) {
    // Tested first, so a refused change leaves no new directory or lock file behind.
    if (!hiveWritable(hive)) {
        detail = describe(hivePath(hive), "hive is read-only for this process");
        return ERROR_ACCESS_DENIED;
    }
    std::string path = hivePath(hive);
    std::filesystem::path dir = std::filesystem::path(path).parent_path();
    if (hive == HiveId::User && !dir.empty() && !makeDirectories(dir)) {
        detail = describe(path, "cannot create its directory: " + errnoText(errno));
        return ERROR_ACCESS_DENIED;
    }
    // The lock has a file of its own because each rename gives the hive a new inode; a lock on the
    // old one would not hold off a writer that opens the new one.
    std::string lockPath = path + ".lock";
    Fd lock(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, hive == HiveId::User ? 0600 : 0644));
    if (lock.get() < 0) {
        detail = describe(lockPath, "cannot open the lock file: " + errnoText(errno));
        return ERROR_ACCESS_DENIED;
    }
    while (::flock(lock.get(), LOCK_EX) != 0) {
        if (errno != EINTR) {
            detail = describe(lockPath, "cannot lock: " + errnoText(errno));
            return ERROR_SHARING_VIOLATION;
        }
    }
    // Loading has to follow the lock. A document read earlier could miss another writer's change,
    // and writing it back would undo that change.
    HiveDocument doc;
    LONG rc = loadHive(hive, doc, detail);
    if (rc != ERROR_SUCCESS) return rc;
    rc = change(doc);
    if (rc != ERROR_SUCCESS) return rc;
    return writeReplacing(hive, path, serializeHive(doc), detail);
}

}  // namespace talvo::platform
