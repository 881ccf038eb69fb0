/*
 * Cuts a finished PostScript file into smaller documents by copying byte ranges. The file is
 * mapped read-only, one scan over its DSC comments finds the page starts and the trailer, and each
 * requested range is written as prolog, pages and trailer to its own temporary file. An input that
 * cannot be mapped is seen as empty text, which has no trailer, so it ends in the same empty
 * result as an unsuitable document.
 */
#include "lib/output/PostScriptPages.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "lib/EngineError.h"

namespace dotra {

namespace {

// A read-only mapping of a whole file.
class MappedFile {
  public:
    explicit MappedFile(const std::string& path) {
        const int fd = open(path.c_str(), O_RDONLY);
        if (fd < 0) return;
        struct stat info {};
        // mmap rejects a length of zero, so an empty file is left unmapped.
        if (fstat(fd, &info) == 0 && info.st_size > 0) {
            void* data = mmap(nullptr, static_cast<std::size_t>(info.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
            if (data != MAP_FAILED) {
                data_ = static_cast<const char*>(data);
                size_ = static_cast<std::size_t>(info.st_size);
            }
        }
        // The mapping stays valid after its descriptor is closed.
        close(fd);
    }
    ~MappedFile() {
        if (data_) munmap(const_cast<char*>(data_), size_);
    }
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    std::string_view text() const { return {data_ ? data_ : "", size_}; }

  private:
    const char* data_ = nullptr;
    std::size_t size_ = 0;
};

std::optional<PostScriptLayout> layout_of(std::string_view text, int expected_pages) {
    PostScriptLayout layout;
    layout.size = text.size();
    bool trailer = false;
    // DSC comments start lines: walk the lines that start with "%%".
    for (std::size_t at = 0; at < text.size();) {
        if (text.compare(at, 2, "%%") == 0) {
            // 40 bytes cover the longest prefix tested below; the view may run into the next line,
            // which does not matter to starts_with.
            std::string_view line = text.substr(at, std::min<std::size_t>(40, text.size() - at));
            // The colon and space keep "%%Pages:" and "%%PageOrder:" from counting as pages.
            if (line.starts_with("%%Page: "))
                layout.pages.push_back(at);
            else if (line.starts_with("%%Trailer")) {
                // A later "%%Trailer" replaces an earlier one, so the last in the file counts.
                layout.trailer = at;
                trailer = true;
            } else if (line.starts_with("%%PageOrder: Special"))
                return std::nullopt;
        }
        const void* end = std::memchr(text.data() + at, '\n', text.size() - at);
        if (!end) break;
        at = static_cast<std::size_t>(static_cast<const char*>(end) - text.data()) + 1;
    }
    if (!trailer || static_cast<int>(layout.pages.size()) != expected_pages || layout.pages.empty() ||
        layout.trailer < layout.pages.back())
        return std::nullopt;
    return layout;
}

}  // namespace

std::optional<PostScriptLayout> page_layout(const std::string& text, int expected_pages) {
    return layout_of(text, expected_pages);
}

std::optional<std::vector<ScratchFile>> split_postscript(const std::string& postscript, int pages,
                                                         const std::vector<std::pair<int, int>>& ranges,
                                                         const std::string& near) {
    // The mapping must outlive text and the pieces cut from it, which point into it.
    MappedFile file(postscript);
    const std::string_view text = file.text();
    std::optional<PostScriptLayout> layout = layout_of(text, pages);
    if (!layout) return std::nullopt;
    std::vector<ScratchFile> parts;
    for (const auto& [first, last] : ranges) {
        parts.push_back(make_temp_file_near(near, ".ps"));
        FilePtr out(std::fopen(parts.back().path().c_str(), "wb"));
        // Ranges are 1-based and offsets 0-based: of 10 pages, range 4 to 6 runs from pages[3] up
        // to pages[6], the start of page 7. Range 8 to 10 has no following page and stops at the
        // trailer. first must lie between 1 and the page count.
        const std::size_t from = layout->pages[static_cast<std::size_t>(first - 1)];
        const std::size_t to = static_cast<std::size_t>(last) < layout->pages.size()
                                   ? layout->pages[static_cast<std::size_t>(last)]
                                   : layout->trailer;
        const std::string_view pieces[] = {text.substr(0, layout->pages.front()),
                                           text.substr(from, to - from), text.substr(layout->trailer)};
        bool written = out != nullptr;
        for (std::string_view piece : pieces)
            written = written && std::fwrite(piece.data(), 1, piece.size(), out.get()) == piece.size();
        // Buffered data may reach the disk only at fclose, so its result counts as part of the
        // write. release() hands the file over, so that out does not close it again.
        if (!written || std::fclose(out.release()) != 0)
            engine_abortf(kErrIo, "Error: %s could not be written: %s\n", parts.back().path().c_str(),
                          std::strerror(errno));
    }
    return parts;
}

}  // namespace dotra
