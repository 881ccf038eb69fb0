#include "lib/tools/ProcessSpawn.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>
#include <system_error>
#include <thread>

extern char** environ;

namespace dotra {

namespace {

class FileActions {
  public:
    FileActions() { ok_ = posix_spawn_file_actions_init(&actions_) == 0; }
    ~FileActions() {
        if (ok_) posix_spawn_file_actions_destroy(&actions_);
    }
    FileActions(const FileActions&) = delete;
    FileActions& operator=(const FileActions&) = delete;

    bool ok() const { return ok_; }
    posix_spawn_file_actions_t* get() { return &actions_; }

    // The path is copied by the call, so a temporary string is fine.
    bool open_output(int fd, const std::string& path) {
        return posix_spawn_file_actions_addopen(&actions_, fd, path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                                0666) == 0;
    }

  private:
    posix_spawn_file_actions_t actions_;
    bool ok_ = false;
};

}  // namespace

int spawn_process(const SpawnRequest& request, int& pid_out) {
    if (request.argv.empty() || request.argv[0].empty()) return ENOENT;

    FileActions actions;
    if (!actions.ok()) return ENOMEM;
    bool added = true;
    const std::string null_device = "/dev/null";
    if (!request.stdout_path.empty())
        added = added && actions.open_output(STDOUT_FILENO, request.stdout_path);
    else if (request.silence)
        added = added && actions.open_output(STDOUT_FILENO, null_device);
    if (!request.stderr_path.empty())
        added = added && actions.open_output(STDERR_FILENO, request.stderr_path);
    else if (request.silence)
        added = added && actions.open_output(STDERR_FILENO, null_device);
    if (!added) return ENOMEM;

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

    pid_t pid = -1;
    int error = 0;
    auto spawn = [&] {
        error = posix_spawnp(&pid, argv[0], actions.get(), nullptr, argv.data(), envp.data());
    };
    if (request.idle_priority) {
        // posix_spawn has no priority attribute, and a raised nice value cannot be lowered again without
        // privileges. A child inherits the nice value of the thread that creates it, so a short-lived
        // thread lowers its own priority and starts the child; the caller keeps its priority.
        try {
            std::thread spawner([&] {
                setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 19);
                spawn();
            });
            spawner.join();
        } catch (const std::system_error&) {
            spawn();  // no thread to spare: the program still runs, at the caller's priority
        }
    } else {
        spawn();
    }
    if (error == 0) pid_out = pid;
    return error;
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

SpawnResult spawn_and_wait(const SpawnRequest& request) {
    SpawnResult result;
    int pid = -1;
    result.error = spawn_process(request, pid);
    if (result.error != 0) return result;
    result.exit_code = poll_process(pid, true);
    return result;
}

}  // namespace dotra
