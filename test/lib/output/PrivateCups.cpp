/*
 * Runs a scheduler out of a temporary directory and hands its finished jobs back to tests. The
 * constructor writes the configuration tree, spawns cupsd, points this process's CUPS client at
 * the new socket and polls until it accepts a connection; a missing root identity, a failed spawn
 * or a scheduler that does not come up is recorded in failure_ instead of being thrown. A printed
 * job goes through the shell backend into files under out/, which wait_for_job polls for. The
 * destructor stops the scheduler.
 */
#include "test/lib/output/PrivateCups.h"

#include <cups/cups.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <thread>

extern char** environ;

namespace dotra::test {

namespace {

// Writes the job (file argument or stdin), its title and its options next to the queue's output path;
// the final rename tells the test that the job is complete.
constexpr char kBackend[] = R"(#!/bin/sh
if [ $# -eq 0 ]; then echo 'direct capture "Unknown" "Test capture"'; exit 0; fi
out="${DEVICE_URI#capture:}"
if [ $# -ge 6 ]; then cat "$6" > "$out.part"; else cat > "$out.part"; fi
printf '%s' "$3" > "$out.title"
printf '%s' "$5" > "$out.options"
mv "$out.part" "$out"
)";

void sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace

PrivateCups::PrivateCups(const std::vector<TestQueue>& queues) {
    if (geteuid() != 0) {
        failure_ = "a private cupsd needs root";
        return;
    }
    socket_ = dir_ / "cups.sock";
    // Has to come before the spawn: it creates the log directory that the child's stdout is opened
    // in, and the two files named on the command line.
    write_config(queues);
    std::string log = dir_ / "log/cupsd.out";
    std::vector<std::string> args = {
        "cupsd", "-f", "-c", dir_ / "cupsd.conf", "-s", dir_ / "cups-files.conf"};
    std::vector<char*> argv;
    // argv holds pointers into the strings of args, so args must not change or go away before the
    // spawn.
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    // File actions run in the order added, so stderr joins stdout only after stdout has been
    // opened on the log; read_file(log) below then shows both.
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    // A copy of the scheduler runs, not /usr/sbin/cupsd itself: where AppArmor is on, the system profile
    // of /usr/sbin/cupsd would keep it out of the temporary directory with our configuration.
    std::string program = dir_ / "bin/cupsd";
    std::error_code copy_error;
    std::filesystem::copy_file("/usr/sbin/cupsd", program, copy_error);
    // A name without a slash is looked up along PATH by posix_spawnp, so a failed copy falls back
    // to the installed scheduler.
    if (copy_error) program = "cupsd";
    // The scheduler reaches nothing of the machine's: no system D-Bus (colord, notifications), no
    // service manager to notify.
    std::vector<std::string> env_text = {"DBUS_SYSTEM_BUS_ADDRESS=unix:path=" + dir_ / "no-system-bus"};
    for (char** entry = environ; *entry; ++entry) {
        std::string_view text(*entry);
        // Our own bus address is already the first entry, so an inherited one is dropped rather
        // than leaving the variable in the list twice.
        if (!text.starts_with("DBUS_SYSTEM_BUS_ADDRESS=") && !text.starts_with("NOTIFY_SOCKET="))
            env_text.emplace_back(text);
    }
    std::vector<char*> envp;
    for (std::string& entry : env_text) envp.push_back(entry.data());
    envp.push_back(nullptr);
    int error = posix_spawnp(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        // posix_spawnp returns the error number and leaves the pid unspecified on failure; -1
        // keeps the destructor from signalling some other process.
        pid_ = -1;
        failure_ = std::string("cupsd could not be started: ") + std::strerror(error);
        return;
    }
    // Set after the spawn, so the scheduler's own environment does not get this value. The
    // variable serves programs started later, the call below the CUPS library in this process.
    setenv("CUPS_SERVER", socket_.c_str(), 1);
    cupsSetServer(socket_.c_str());
    if (!wait_until_listening()) failure_ = "cupsd did not start listening: " + read_file(log);
}

PrivateCups::~PrivateCups() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        int status = 0;
        // Blocks until the scheduler has exited, which also reaps it. dir_ is a member and is
        // destroyed after this body, so the scheduler is gone before its directory object is.
        waitpid(pid_, &status, 0);
    }
    unsetenv("CUPS_SERVER");
    cupsSetServer(nullptr);
}

void PrivateCups::write_config(const std::vector<TestQueue>& queues) {
    const std::string& root = dir_.path();
    // create_directory makes one level at a time, so "bin" has to stand before "bin/backend".
    for (const char* sub : {"spool", "cache", "state", "log", "tmp", "ppd", "bin", "bin/backend", "out"})
        std::filesystem::create_directory(dir_ / sub);
    // Group lp (the scheduler's user) must be able to enter the tree.
    chmod(root.c_str(), 0755);
    // ServerBin points at our bin, so the stock helper directories are linked in. The backend
    // directory is a real one, holding just the capture script.
    for (const char* sub : {"daemon", "filter", "notifier", "monitor", "cgi-bin", "driver"})
        std::filesystem::create_symlink(std::string("/usr/lib/cups/") + sub,
                                        dir_ / (std::string("bin/") + sub));
    write_file(dir_ / "bin/backend/capture", kBackend);
    chmod((dir_ / "bin/backend/capture").c_str(), 0700);  // 0700: the backend runs as root

    write_file(dir_ / "cups-files.conf",
               "FileDevice Yes\nServerRoot " + root + "\nServerBin " + root + "/bin\nRequestRoot " + root +
                   "/spool\nCacheDir " + root + "/cache\nStateDir " + root + "/state\nTempDir " + root +
                   "/tmp\nErrorLog " + root + "/log/error_log\nAccessLog " + root +
                   "/log/access_log\nPageLog " + root + "/log/page_log\nSystemGroup root\n");
    write_file(dir_ / "cupsd.conf",
               "Listen " + socket_ +
                   "\nLogLevel info\nBrowsing Off\nWebInterface No\nDefaultAuthType None\n"
                   "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                   "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n"
                   "</Policy>\n");
    std::string printers;
    for (const TestQueue& queue : queues) {
        printers += "<Printer " + queue.name + ">\n";
        if (!queue.info.empty()) printers += "Info " + queue.info + "\n";
        // The scheduler finds a queue's PPD by name, as ppd/<queue>.ppd under ServerRoot; without
        // that file the queue is raw.
        if (!queue.ppd.empty()) write_file(dir_ / ("ppd/" + queue.name + ".ppd"), queue.ppd);
        // The URI scheme selects the backend program and the rest is the output path: queue "a"
        // gets capture:<root>/out/a, and the script strips "capture:" and writes a, a.title and
        // a.options there.
        printers += "DeviceURI capture:" + root + "/out/" + queue.name +
                    "\nState Idle\nAccepting Yes\nShared No\n</Printer>\n";
    }
    write_file(dir_ / "printers.conf", printers);
}

bool PrivateCups::wait_until_listening() {
    for (int attempt = 0; attempt < 300; ++attempt) {
        // A new socket for each attempt, since one whose connect failed is not reliably reusable.
        // With 300 attempts 100 ms apart the wait lasts about 30 s.
        int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, socket_.c_str(), sizeof address.sun_path - 1);
        bool connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        close(fd);
        if (connected) return true;
        int status = 0;
        // A scheduler that has already exited, say over its configuration, ends the wait early.
        // This call reaps it, so pid_ is cleared to keep the destructor from signalling a pid that
        // may be reused.
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return false;
        }
        sleep_ms(100);
    }
    return false;
}

bool PrivateCups::wait_for_job(const std::string& queue, std::string& data, std::string& title,
                               std::string* options) const {
    std::string out = dir_ / ("out/" + queue);
    for (int attempt = 0; attempt < 300; ++attempt) {
        // The backend renames the data into place last, so once this name exists the title and
        // options are complete too.
        if (exists(out)) {
            data = read_file(out);
            title = read_file(out + ".title");
            if (options) *options = read_file(out + ".options");
            // Removing the data file makes the next call wait for a new job. The title and options
            // files stay and are overwritten by that job.
            std::filesystem::remove(out);
            return true;
        }
        sleep_ms(100);
    }
    return false;
}

}  // namespace dotra::test
