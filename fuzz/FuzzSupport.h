// Helpers shared by the fuzz targets: a private directory per process for targets whose readers take a
// file name, and a sink that keeps nothing.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

#include "lib/OutputSink.h"

namespace fuzz {

// A directory of this process below the system's temporary directory, removed at exit.
inline const std::filesystem::path& work_dir() {
    struct Dir {
        std::filesystem::path path;
        Dir() {
            std::string pattern = (std::filesystem::temp_directory_path() / "dotra-fuzz-XXXXXX").string();
            if (!::mkdtemp(pattern.data())) std::abort();
            path = pattern;
        }
        ~Dir() {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    };
    static const Dir dir;
    return dir.path;
}

// Writes bytes to name below work_dir() and returns the full path.
inline std::string write_file(const std::string& name, std::string_view bytes) {
    const std::filesystem::path path = work_dir() / name;
    std::filesystem::create_directories(path.parent_path());
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) std::abort();
    if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) std::abort();
    std::fclose(file);
    return path.string();
}

// Counts what it is given and keeps none of it.
class NullSink : public dotra::OutputSink {
  public:
    void write_block(const void*, std::size_t size, std::size_t count) override { bytes += size * count; }
    void write_text(std::string_view text) override { bytes += text.size(); }
    bool close() override { return true; }
    std::size_t bytes = 0;
};

inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

}  // namespace fuzz
