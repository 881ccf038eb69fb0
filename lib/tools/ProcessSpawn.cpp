#include "lib/tools/ProcessSpawn.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string_view>
#include <thread>

#include "lib/tools/Cancel.h"

extern char** environ;

namespace dotra {

namespace {

// The program's path as execve needs it: a name without '/' searched on PATH (the current directory
// for an empty entry), as execvp would. Empty when no executable file is found; error says why.
std::string find_program(const std::string& name, int& error) {
    if (name.find('/') != std::string::npos) return name;
    const char* path = std::getenv("PATH");
    std::string_view dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
    error = ENOENT;
    while (true) {
        const std::size_t colon = dirs.find(':');
        std::string dir(dirs.substr(0, colon));
        std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        if (errno == EACCES) error = EACCES;
        if (colon == std::string_view::npos) break;
        dirs.remove_prefix(colon + 1);
    }
    return {};
}

// Only async-signal-safe calls between fork and exec: the parent may have other threads (a Java
// virtual machine has many).
[[noreturn]] void exec_child(const SpawnRequest& request, const char* program, char* const* argv,
                             char* const* envp, pid_t parent, int report_fd) {
    auto fail = [&](int error) {
        [[maybe_unused]] ssize_t n = ::write(report_fd, &error, sizeof error);
        _exit(127);
    };
    ::setpgid(0, 0);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) _exit(128 + SIGKILL);  // the parent ended before the line above
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGQUIT, SIGCHLD}) {
        struct sigaction action {};
        action.sa_handler = SIG_DFL;
        ::sigaction(signal, &action, nullptr);
    }
    if (request.idle_priority) ::setpriority(PRIO_PROCESS, 0, 19);
    auto redirect = [&](int fd, const char* path, int flags) {
        const int opened = ::open(path, flags | O_CLOEXEC, 0666);
        if (opened < 0) fail(errno);
        if (::dup2(opened, fd) < 0) fail(errno);
        ::close(opened);
    };
    constexpr int kWrite = O_WRONLY | O_CREAT | O_TRUNC;
    if (!request.stdin_path.empty()) redirect(STDIN_FILENO, request.stdin_path.c_str(), O_RDONLY);
    if (!request.stdout_path.empty())
        redirect(STDOUT_FILENO, request.stdout_path.c_str(), kWrite);
    else if (request.stdout_fd >= 0 && ::dup2(request.stdout_fd, STDOUT_FILENO) < 0)
        fail(errno);
    else if (request.stdout_fd < 0 && request.silence)
        redirect(STDOUT_FILENO, "/dev/null", O_WRONLY);
    if (!request.stderr_path.empty())
        redirect(STDERR_FILENO, request.stderr_path.c_str(), kWrite);
    else if (request.silence)
        redirect(STDERR_FILENO, "/dev/null", O_WRONLY);
    ::execve(program, argv, envp);
    fail(errno);
    _exit(127);
}

}  // namespace

int spawn_process(const SpawnRequest& request, int& pid_out) {
    if (request.argv.empty() || request.argv[0].empty()) return ENOENT;
    int error = 0;
    const std::string program = find_program(request.argv[0], error);
    if (program.empty()) return error;

    std::vector<char*> argv;
    argv.reserve(request.argv.size() + 1);
    for (const std::string& arg : request.argv) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    // The caller's environment with the request's entries in place of those of the same names.
    std::vector<char*> envp;
    for (char** entry = environ; entry && *entry; ++entry) {
        const std::string_view text(*entry);
        const std::string_view name = text.substr(0, text.find('='));
        const bool replaced =
            std::any_of(request.environment.begin(), request.environment.end(),
                        [&](const std::string& e) { return e.starts_with(std::string(name) + "="); });
        if (!replaced) envp.push_back(*entry);
    }
    for (const std::string& entry : request.environment) envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);

    // The child reports a failed exec through this pipe; a successful exec closes it.
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) return errno;
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0) {
        error = errno;
        ::close(report[0]);
        ::close(report[1]);
        return error;
    }
    if (pid == 0) exec_child(request, program.c_str(), argv.data(), envp.data(), parent, report[1]);
    ::close(report[1]);
    // Also set here, so the group exists before the caller can signal it.
    ::setpgid(pid, pid);
    int child_error = 0;
    ssize_t n;
    while ((n = ::read(report[0], &child_error, sizeof child_error)) < 0 && errno == EINTR) {
    }
    ::close(report[0]);
    if (n == static_cast<ssize_t>(sizeof child_error)) {
        poll_process(pid, true);
        return child_error;
    }
    pid_out = pid;
    return 0;
}

int poll_process(int pid, bool wait) {
    int status = 0;
    for (;;) {
        pid_t done = waitpid(pid, &status, wait ? 0 : WNOHANG);
        if (done == pid) break;
        if (done == 0) return -1;
        if (done < 0 && errno == EINTR) continue;
        return 0;  // the status cannot be read (e.g. SIGCHLD ignored by the host)
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return 0;
}

int stop_process(int pid, int grace_ms) {
    // The group is signalled while its leader is not yet waited for, so its id cannot have been reused.
    ::kill(-pid, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(grace_ms);
    while (std::chrono::steady_clock::now() < deadline) {
        siginfo_t info{};
        if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) break;
        if (info.si_pid == pid) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ::kill(-pid, SIGKILL);  // whatever of the group is left, the leader's children included
    return poll_process(pid, true);
}

SpawnResult spawn_and_wait(const SpawnRequest& request) {
    SpawnResult result;
    int pid = -1;
    result.error = spawn_process(request, pid);
    if (result.error != 0) return result;
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    auto pause = std::chrono::microseconds(200);
    for (;;) {
        const int status = poll_process(pid, false);
        if (status >= 0) {
            result.exit_code = status;
            return result;
        }
        if (cancel_requested()) {
            result.cancelled = true;
            result.exit_code = stop_process(pid);
            return result;
        }
        if (request.time_limit > 0 &&
            Clock::now() - start > std::chrono::duration<double>(request.time_limit)) {
            result.timed_out = true;
            result.exit_code = stop_process(pid);
            return result;
        }
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::microseconds(20000));
    }
}

ProcessWatchdog::ProcessWatchdog(int pid, double time_limit) {
    thread_ = std::thread([this, pid, time_limit] {
        using Clock = std::chrono::steady_clock;
        const auto start = Clock::now();
        std::unique_lock lock(mutex_);
        while (!disarmed_) {
            if (cancel_requested()) {
                cancelled_ = true;
            } else if (time_limit > 0 && Clock::now() - start > std::chrono::duration<double>(time_limit)) {
                timed_out_ = true;
            } else {
                wake_.wait_for(lock, std::chrono::milliseconds(20));
                continue;
            }
            ::kill(-pid, SIGKILL);
            return;
        }
    });
}

int ProcessWatchdog::wait(int pid) {
    // The program is waited for without being reaped, so its group id stays its own while the
    // watchdog may still signal it.
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
    }
    disarm();
    return poll_process(pid, true);
}

void ProcessWatchdog::disarm() {
    {
        std::lock_guard lock(mutex_);
        disarmed_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

}  // namespace dotra
