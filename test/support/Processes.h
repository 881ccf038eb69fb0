// Looking at other processes through /proc, for tests of programs that start and stop children.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

namespace test_support {

// Whether the process still runs (a zombie waiting for a parent that does not reap counts as ended).
inline bool process_running(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    std::getline(stat, text);
    const auto close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z';
}

// The pids of the process's children, of all its threads.
inline std::vector<int> process_children(int pid) {
    std::vector<int> pids;
    std::error_code ignored;
    for (const auto& task :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ignored)) {
        std::ifstream in(task.path() / "children");
        for (int child; in >> child;) pids.push_back(child);
    }
    return pids;
}

}  // namespace test_support
