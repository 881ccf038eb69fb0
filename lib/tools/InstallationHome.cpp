#include "lib/tools/InstallationHome.h"

#include <filesystem>
#include <system_error>

namespace dotra {

std::vector<std::string> installation_candidates() {
    namespace fs = std::filesystem;
    std::vector<std::string> candidates;
    std::error_code ignored;
    const fs::path self = fs::read_symlink("/proc/self/exe", ignored);
    if (!self.empty())
        candidates.push_back((self.parent_path().parent_path() / DOTRA_DATADIR / "dotra").string());
    candidates.push_back(DOTRA_INSTALLED_HOME);
    candidates.push_back(DOTRA_SOURCE_HOME);
    return candidates;
}

std::string installation_home(const std::string& file) {
    const std::vector<std::string> candidates = installation_candidates();
    std::error_code ignored;
    for (const std::string& dir : candidates)
        if (std::filesystem::is_regular_file(std::filesystem::path(dir) / file, ignored)) return dir;
    return candidates.back();
}

}  // namespace dotra
