/*
 * Builds ordered lists of directories that may hold the installed data and picks the first one
 * with a wanted file. Programs start from the path of their executable, library code from the path
 * of its own shared object; both go on to directories fixed at build time. When no candidate holds
 * the file, a program gets the source tree and a library an empty text.
 */
#include "lib/tools/InstallationHome.h"

#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace dotra {

std::vector<std::string> installation_candidates() {
    namespace fs = std::filesystem;
    std::vector<std::string> candidates;
    std::error_code ignored;
    const fs::path self = fs::read_symlink("/proc/self/exe", ignored);
    // Two levels are removed from the executable's path: /opt/x/bin/dotra gives /opt/x. If the
    // link cannot be read, this candidate is left out.
    if (!self.empty())
        candidates.push_back((self.parent_path().parent_path() / DOTRA_DATADIR / "dotra").string());
    candidates.push_back(DOTRA_INSTALLED_HOME);
    candidates.push_back(DOTRA_SOURCE_HOME);
    return candidates;
}

namespace {

// The first directory that holds the file, or null.
const std::string* first_holding(const std::vector<std::string>& candidates, const std::string& file) {
    std::error_code ignored;
    for (const std::string& dir : candidates)
        if (std::filesystem::is_regular_file(std::filesystem::path(dir) / file, ignored)) return &dir;
    return nullptr;
}

}  // namespace

std::string installation_home(const std::string& file) {
    const std::vector<std::string> candidates = installation_candidates();
    const std::string* found = first_holding(candidates, file);
    // Relies on the source tree being the last entry of the list.
    return found ? *found : candidates.back();
}

std::vector<std::string> template_dictionary_candidates(const std::string& given) {
    if (!given.empty()) return {given};
    // An empty DOTRAHOME counts as not set.
    if (const char* home = std::getenv("DOTRAHOME"); home && *home)
        return {std::string(home) + "/data/dotra.xml"};
    std::vector<std::string> candidates;
    for (const std::string& dir : installation_candidates()) candidates.push_back(dir + "/data/dotra.xml");
    return candidates;
}

std::vector<std::string> library_installation_candidates() {
    namespace fs = std::filesystem;
    std::error_code ignored;
    std::vector<std::string> candidates;
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&library_installation_candidates), &info) && info.dli_fname) {
        fs::path dir = fs::canonical(info.dli_fname, ignored).parent_path();
        const fs::path libdir = DOTRA_LIBDIR;
        bool in_libdir = !dir.empty();
        // Compares the library directory with the end of the path, last part first: with lib/jni,
        // /opt/x/lib/jni matches jni, then lib, and leaves /opt/x as the prefix. The first part
        // that differs drops this candidate.
        for (auto part = libdir.end(); in_libdir && part != libdir.begin();) {
            --part;
            in_libdir = dir.filename() == *part;
            dir = dir.parent_path();
        }
        if (in_libdir) candidates.push_back((dir / DOTRA_DATADIR / "dotra").string());
    }
    candidates.push_back(DOTRA_INSTALLED_HOME);
    return candidates;
}

std::string library_installation_home(const std::string& file) {
    const std::vector<std::string> candidates = library_installation_candidates();
    const std::string* found = first_holding(candidates, file);
    return found ? *found : std::string();
}

}  // namespace dotra
