#include "lib/DataFile.h"

#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <string>

#include "lib/EngineError.h"
#include "lib/EngineLog.h"
#include "lib/tools/FileNames.h"

namespace dotra {

namespace {
constexpr std::size_t kPathCapacity = 512;
constexpr std::size_t kCachedBytes = std::size_t{4} << 20;  // data files up to this size are read once

// Data files as read by this run, by full path: a file copied on every page is read once.
struct DataFileCache {
    std::map<std::string, std::string, std::less<>> contents;
};

}  // namespace

void copy_data_file(Run& run, const std::string& path) {
    if (is_bw_dot_pass(run.settings.dot_renderer) && ends_with(path, ".eps")) return;
    const std::string& home = run.settings.dotrahome;
    std::string full = (!home.empty() && path.find(home) != std::string::npos) ? path : home + path;
    if (full.size() > kPathCapacity) full.resize(kPathCapacity);

    DataFileCache& cache = run.state<DataFileCache>();
    if (auto found = cache.contents.find(full); found != cache.contents.end()) {
        if (run.sink) run.sink->write_text(found->second);
        return;
    }
    FilePtr file(std::fopen(full.c_str(), "rb"));
    if (!file) {
        engine_warn(run, "ERROR: Could not open \"%s\"\n", path.c_str());
        engine_abort(kErrFileNotFound, "");
    }
    // Streamed block by block: a data file on an endless source costs time, not memory. The file is
    // text: it ends at its first zero byte. A file of up to kCachedBytes is kept for the later copies
    // of this run; a larger one is read again each time.
    std::string content;
    bool caching = true;
    char block[65536];
    std::size_t length;
    while ((length = std::fread(block, 1, sizeof block, file.get())) > 0) {
        const void* zero = std::memchr(block, 0, length);
        const std::size_t text =
            zero ? static_cast<std::size_t>(static_cast<const char*>(zero) - block) : length;
        if (run.sink) run.sink->write_text(std::string_view(block, text));
        if (caching && content.size() + text <= kCachedBytes) {
            content.append(block, text);
        } else if (caching) {
            caching = false;
            std::string().swap(content);
        }
        if (zero) break;
    }
    if (std::ferror(file.get())) engine_abortf(kErrIo, "Error: could not read \"%s\"", path.c_str());
    if (caching) cache.contents.emplace(full, std::move(content));
}

}  // namespace dotra
