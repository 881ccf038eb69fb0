#include "stamp/StampPdf.h"

// The current qpdf interface: shared_ptr rather than the old PointerHolder.
#define POINTERHOLDER_TRANSITION 4
#include <qpdf/InputSource.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFXRefEntry.hh>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <vector>

namespace dotra::stamp {

namespace {

PdfRect rect_of(QPDFObjectHandle box) {
    const QPDFObjectHandle::Rectangle r = box.getArrayAsRectangle();
    return {std::min(r.llx, r.urx), std::min(r.lly, r.ury), std::max(r.llx, r.urx), std::max(r.lly, r.ury)};
}

int page_rotation(QPDFPageObjectHelper& page) {
    QPDFObjectHandle rotate = page.getAttribute("/Rotate", false);
    const int degrees = rotate.isInteger() ? static_cast<int>(rotate.getIntValue()) : 0;
    const int r = ((degrees % 360) + 360) % 360;
    return r % 90 == 0 ? r : 0;
}

// A reason to refuse the input, as it is shown.
struct Refusal : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A file as libqpdf reads it, through pread and a window of its own: libqpdf seeks for every object it
// reads, and a stdio stream answers each seek with a system call and a refill.
class WindowedFile final : public InputSource {
  public:
    explicit WindowedFile(const std::string& path)
        : name_(path), fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
        struct stat info {};
        if (fd_ < 0 || fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode))
            throw std::runtime_error("cannot open " + path + ": " + std::strerror(fd_ < 0 ? errno : EINVAL));
        size_ = info.st_size;
    }
    ~WindowedFile() override { ::close(fd_); }
    WindowedFile(const WindowedFile&) = delete;
    WindowedFile& operator=(const WindowedFile&) = delete;

    std::string const& getName() const override { return name_; }
    qpdf_offset_t tell() override { return at_; }
    void rewind() override { at_ = 0; }
    void seek(qpdf_offset_t offset, int whence) override {
        const qpdf_offset_t from = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? at_ : size_;
        if (from + offset < 0) throw std::runtime_error(name_ + ": seek before the start of the file");
        at_ = from + offset;
    }
    void unreadCh(char) override {
        if (at_ > 0) --at_;
    }
    size_t read(char* buffer, size_t length) override {
        last_offset = at_;
        std::size_t done = 0;
        while (done < length && at_ < size_) {
            if (at_ < window_at_ || at_ >= window_at_ + static_cast<qpdf_offset_t>(window_size_)) {
                const ssize_t n = pread(fd_, window_.data(), window_.size(), at_);
                if (n < 0) throw std::runtime_error(name_ + ": " + std::strerror(errno));
                if (n == 0) break;
                window_at_ = at_;
                window_size_ = static_cast<std::size_t>(n);
            }
            const std::size_t from = static_cast<std::size_t>(at_ - window_at_);
            const std::size_t n = std::min(length - done, window_size_ - from);
            std::memcpy(buffer + done, window_.data() + from, n);
            done += n;
            at_ += static_cast<qpdf_offset_t>(n);
        }
        return done;
    }
    // Past the next end of line (any run of CR and LF); the offset where it starts.
    qpdf_offset_t findAndSkipNextEOL() override {
        char c = 0;
        while (read(&c, 1) == 1)
            if (c == '\r' || c == '\n') {
                const qpdf_offset_t eol = at_ - 1;
                while (read(&c, 1) == 1)
                    if (c != '\r' && c != '\n') {
                        --at_;
                        break;
                    }
                return eol;
            }
        return at_;
    }

  private:
    std::string name_;
    int fd_;
    qpdf_offset_t size_ = 0, at_ = 0;
    std::vector<char> window_ = std::vector<char>(64 * 1024);
    qpdf_offset_t window_at_ = 0;
    std::size_t window_size_ = 0;
};

std::unique_ptr<QPDF> open_pdf(const std::string& path) {
    auto pdf = std::make_unique<QPDF>();
    pdf->setSuppressWarnings(true);
    pdf->processInputSource(std::make_shared<WindowedFile>(path));
    return pdf;
}

// From the page as shown (origin at its lower left corner, the trim box's size) to the page's own space.
struct Matrix {
    double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
    void apply(double x, double y, double& u, double& v) const {
        u = a * x + c * y + e;
        v = b * x + d * y + f;
    }
};

Matrix shown_to_page(const PdfRect& t, int rotate) {
    switch (rotate) {
        case 90: return {0, 1, -1, 0, t.x1, t.y0};
        case 180: return {-1, 0, 0, -1, t.x1, t.y1};
        case 270: return {0, -1, 1, 0, t.x0, t.y1};
        default: return {1, 0, 0, 1, t.x0, t.y0};
    }
}

PdfRect transformed(const Matrix& m, const PdfRect& r) {
    PdfRect out{1e30, 1e30, -1e30, -1e30};
    for (const auto& [x, y] :
         std::array<std::pair<double, double>, 4>{{{r.x0, r.y0}, {r.x1, r.y0}, {r.x0, r.y1}, {r.x1, r.y1}}}) {
        double u = 0, v = 0;
        m.apply(x, y, u, v);
        out = {std::min(out.x0, u), std::min(out.y0, v), std::max(out.x1, u), std::max(out.y1, v)};
    }
    return out;
}

bool same_rect(const PdfRect& a, const PdfRect& b) {
    auto near = [](double x, double y) { return std::abs(x - y) < 0.01; };
    return near(a.x0, b.x0) && near(a.y0, b.y0) && near(a.x1, b.x1) && near(a.y1, b.y1);
}

std::string number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.5f", value);
    return text;
}

}  // namespace

double InputPage::width() const { return rotate % 180 == 0 ? trim.x1 - trim.x0 : trim.y1 - trim.y0; }
double InputPage::height() const { return rotate % 180 == 0 ? trim.y1 - trim.y0 : trim.x1 - trim.x0; }

namespace {

// The page's pattern layer and the pages' new versions, appended to a copy of the input as an
// incremental update: the input's bytes stay as they are, its cross-reference section is followed by
// one of the update's own.
class Update {
  public:
    Update(std::FILE* out, long long offset, int first_number)
        : out_(out), offset_(offset), next_(first_number) {}

    long long offset() const { return offset_; }
    int next_number() const { return next_; }
    bool failed() const { return failed_; }

    void write(const std::string& text) { write(text.data(), text.size()); }
    void write(const void* data, std::size_t size) {
        if (size && std::fwrite(data, 1, size, out_) != size) failed_ = true;
        offset_ += static_cast<long long>(size);
    }

    // A new object number.
    int reserve() { return next_++; }
    // An object written before this update object took over the file.
    void add_entry(int number, long long offset) { entries_.push_back({number, 0, offset}); }
    // Starts object number (generation gen) here.
    void begin(int number, int gen = 0) {
        entries_.push_back({number, gen, offset_});
        write(std::to_string(number) + " " + std::to_string(gen) + " obj\n");
    }
    void stream(int number, const std::string& dict, const void* data, std::size_t size) {
        begin(number);
        write("<<" + dict + " /Length " + std::to_string(size) + " >>\nstream\n");
        write(data, size);
        write("\nendstream\nendobj\n");
    }

    // The pattern file, read directly where its streams lie.
    void set_source(int fd, std::map<QPDFObjGen, QPDFXRefEntry> xref) {
        source_fd_ = fd;
        xref_ = std::move(xref);
    }

    // A stream of the pattern file under number with dict (without its /Length): its data copied from
    // the file as it is, by the kernel where it can.
    void raw_stream(int number, const std::string& dict, QPDFObjectHandle h) {
        const long long length =
            h.getDict().getKey("/Length").isInteger() ? h.getDict().getKey("/Length").getIntValue() : -1;
        const long long at = length >= 0 ? data_offset(h.getObjGen(), length) : -1;
        if (at < 0) {
            const std::shared_ptr<Buffer> data = h.getRawStreamData();
            stream(number, dict, data->getBuffer(), data->getSize());
            return;
        }
        begin(number);
        write("<<" + dict + " /Length " + std::to_string(length) + " >>\nstream\n");
        if (std::fflush(out_) != 0 || !copy_range(at, length) || std::fseek(out_, 0, SEEK_END) != 0)
            failed_ = true;
        offset_ += length;
        write("\nendstream\nendobj\n");
    }

    // An object of the pattern file as text, its indirect objects copied under new numbers.
    std::string foreign(QPDFObjectHandle h, bool top = false) {
        if (h.isIndirect() && !top) {
            const QPDFObjGen og = h.getObjGen();
            auto found = copied_.find(og);
            if (found == copied_.end()) {
                found = copied_.emplace(og, reserve()).first;
                queue_.push_back(h);
            }
            return std::to_string(found->second) + " 0 R";
        }
        if (h.isArray()) {
            std::string out = "[";
            for (QPDFObjectHandle& item : h.getArrayAsVector()) out += " " + foreign(item);
            return out + " ]";
        }
        if (h.isDictionary()) return "<<" + foreign_entries(h, {}) + " >>";
        return h.unparse();
    }
    std::string foreign_entries(QPDFObjectHandle dict, std::initializer_list<const char*> skipped) {
        std::string out;
        for (const std::string& key : dict.getKeys()) {
            if (std::any_of(skipped.begin(), skipped.end(), [&](const char* k) { return key == k; }))
                continue;
            out += " " + QPDFObjectHandle::newName(key).unparse() + " " + foreign(dict.getKey(key));
        }
        return out;
    }
    // Writes the pattern file's objects that foreign() named.
    void copy_named() {
        while (!queue_.empty()) {
            QPDFObjectHandle h = queue_.back();
            queue_.pop_back();
            const int number = copied_.at(h.getObjGen());
            if (h.isStream()) {
                raw_stream(number, foreign_entries(h.getDict(), {"/Length"}), h);
            } else {
                begin(number);
                write(foreign(h, true) + "\nendobj\n");
            }
        }
    }

    // The cross-reference section of the update and the trailer; prev is the input's last section.
    // trailer_keys: the input trailer's entries that the update's trailer repeats (/Root, /Info, /ID).
    void finish(const std::string& trailer_keys, long long prev, bool as_stream) {
        std::string keys = trailer_keys + " /Prev " + std::to_string(prev);
        const int xref_number = as_stream ? reserve() : 0;
        const long long xref = offset_;
        if (as_stream) entries_.push_back({xref_number, 0, xref});
        std::sort(entries_.begin(), entries_.end(),
                  [](const Entry& a, const Entry& b) { return a.number < b.number; });
        std::string index, rows;
        for (std::size_t i = 0; i < entries_.size();) {
            std::size_t j = i;
            while (j + 1 < entries_.size() && entries_[j + 1].number == entries_[j].number + 1) ++j;
            index += " " + std::to_string(entries_[i].number) + " " + std::to_string(j - i + 1);
            if (!as_stream)
                rows += std::to_string(entries_[i].number) + " " + std::to_string(j - i + 1) + "\n";
            for (std::size_t k = i; k <= j; ++k) {
                const Entry& e = entries_[k];
                if (as_stream) {
                    rows += '\x01';
                    for (int b = 7; b >= 0; --b) rows += static_cast<char>((e.offset >> (8 * b)) & 0xff);
                    rows += static_cast<char>((e.gen >> 8) & 0xff);
                    rows += static_cast<char>(e.gen & 0xff);
                } else {
                    char line[32];
                    std::snprintf(line, sizeof line, "%010lld %05d n \n", e.offset, e.gen);
                    rows += line;
                }
            }
            i = j + 1;
        }
        const std::string size = " /Size " + std::to_string(next_);
        if (as_stream) {
            write(std::to_string(xref_number) + " 0 obj\n<< /Type /XRef" + size + " /Index [" + index +
                  " ] /W [1 8 2]" + keys + " /Length " + std::to_string(rows.size()) + " >>\nstream\n");
            write(rows);
            write("\nendstream\nendobj\n");
        } else {
            write("xref\n" + rows + "trailer\n<<" + size + keys + " >>\n");
        }
        write("startxref\n" + std::to_string(xref) + "\n%%EOF\n");
    }

  private:
    // Where the data of the stream begins in the pattern file, checked against the "endstream" that
    // must follow it; -1 when it cannot be found so.
    long long data_offset(QPDFObjGen og, long long length) const {
        const auto entry = xref_.find(og);
        if (source_fd_ < 0 || entry == xref_.end() || entry->second.getType() != 1) return -1;
        const long long object = entry->second.getOffset();
        char head[512];
        const ssize_t n = pread(source_fd_, head, sizeof head, object);
        if (n <= 0) return -1;
        const std::string text(head, static_cast<std::size_t>(n));
        std::size_t p = text.find(">>");
        p = p == std::string::npos ? p : text.find("stream", p);
        if (p == std::string::npos) return -1;
        p += 6;
        if (p < text.size() && text[p] == '\r') ++p;
        if (p < text.size() && text[p] == '\n') ++p;
        const long long at = object + static_cast<long long>(p);
        char tail[24] = {};
        const ssize_t t = pread(source_fd_, tail, sizeof tail - 1, at + length);
        if (t <= 0) return -1;
        const char* end = tail;
        while (*end == '\r' || *end == '\n' || *end == ' ') ++end;
        return std::strncmp(end, "endstream", 9) == 0 ? at : -1;
    }

    bool copy_range(long long at, long long length) {
        const int out = fileno(out_);
        loff_t from = at;
        while (length > 0) {
            const ssize_t n =
                copy_file_range(source_fd_, &from, out, nullptr, static_cast<std::size_t>(length), 0);
            if (n <= 0) break;
            length -= n;
        }
        // Not on this file system: an ordinary copy.
        std::vector<char> buffer(length > 0 ? 1 << 20 : 0);
        while (length > 0) {
            const ssize_t n =
                pread(source_fd_, buffer.data(), std::min<long long>(length, buffer.size()), from);
            if (n <= 0 || write_all(out, buffer.data(), static_cast<std::size_t>(n)) != true) return false;
            from += n;
            length -= n;
        }
        return true;
    }
    static bool write_all(int fd, const char* data, std::size_t size) {
        while (size > 0) {
            const ssize_t n = ::write(fd, data, size);
            if (n <= 0) return false;
            data += n;
            size -= static_cast<std::size_t>(n);
        }
        return true;
    }

    int source_fd_ = -1;
    std::map<QPDFObjGen, QPDFXRefEntry> xref_;
    struct Entry {
        int number, gen;
        long long offset;
    };
    std::FILE* out_;
    long long offset_;
    int next_;
    bool failed_ = false;
    std::vector<Entry> entries_;
    std::map<QPDFObjGen, int> copied_;
    std::vector<QPDFObjectHandle> queue_;
};

// The offset of the file's last cross-reference section and whether it is a stream; -1 when the file
// does not end with one.
long long last_xref(int fd, long long size, bool& is_stream) {
    char tail[1024];
    const long long from = std::max(0LL, size - static_cast<long long>(sizeof tail));
    const ssize_t n = pread(fd, tail, sizeof tail, from);
    if (n <= 0) return -1;
    const std::string text(tail, static_cast<std::size_t>(n));
    const auto at = text.rfind("startxref");
    if (at == std::string::npos) return -1;
    const long long offset = std::atoll(text.c_str() + at + 9);
    char head[8] = {};
    if (offset <= 0 || offset >= size || pread(fd, head, 4, offset) != 4) return -1;
    is_stream = std::strncmp(head, "xref", 4) != 0;
    return offset;
}

bool copy_file(int from, int to, long long size) {
    for (long long done = 0; done < size;) {
        const ssize_t n =
            copy_file_range(from, nullptr, to, nullptr, static_cast<std::size_t>(size - done), 0);
        if (n <= 0) {
            // Not on this file system: an ordinary copy.
            if (done != 0 || lseek(from, 0, SEEK_SET) != 0) return false;
            std::vector<char> buffer(1 << 20);
            for (ssize_t r; (r = read(from, buffer.data(), buffer.size())) != 0;) {
                if (r < 0 || write(to, buffer.data(), static_cast<std::size_t>(r)) != r) return false;
            }
            return true;
        }
        done += n;
    }
    return true;
}

std::string rect_text(const PdfRect& r) {
    return "[" + number(r.x0) + " " + number(r.y0) + " " + number(r.x1) + " " + number(r.y1) + "]";
}

// The page's new version: its own resources with the pattern's form added, its content round the form
// (the form's trim box laid on the page's trim box as the page is shown), with crop marks a sheet that
// holds them.
void write_page_version(Update& update, QPDFPageObjectHelper& page, int form, const PageBoxes& layer,
                        bool under) {
    const PdfRect trim = rect_of(page.getTrimBox());
    const int rotate = page_rotation(page);
    const PdfRect &layer_media = layer.media, &layer_trim = layer.trim, &layer_bleed = layer.bleed;
    // The pattern's trim box on the page's trim box, turned as the page is shown.
    Matrix m = shown_to_page(trim, rotate);
    m.e += -layer_trim.x0 * m.a - layer_trim.y0 * m.c;
    m.f += -layer_trim.x0 * m.b - layer_trim.y0 * m.d;

    // The page's new version: its own resources with the form added, its content round it.
    QPDFObjectHandle object = page.getObjectHandle();
    QPDFObjectHandle own = page.getAttribute("/Resources", false);
    std::string res = "<<";
    QPDFObjectHandle xobjects;
    if (own.isDictionary()) {
        for (const std::string& key : own.getKeys()) {
            if (key == "/XObject") continue;
            res += " " + QPDFObjectHandle::newName(key).unparse() + " " + own.getKey(key).unparse();
        }
        xobjects = own.getKey("/XObject");
    }
    std::string name = "/TalvoPattern";
    res += " /XObject <<";
    if (xobjects.isDictionary()) {
        for (int n = 1; xobjects.hasKey(name); ++n) name = "/TalvoPattern" + std::to_string(n);
        for (const std::string& key : xobjects.getKeys())
            res += " " + QPDFObjectHandle::newName(key).unparse() + " " + xobjects.getKey(key).unparse();
    }
    res += " " + name + " " + std::to_string(form) + " 0 R >> >>";

    const std::string draw = "q " + number(m.a) + " " + number(m.b) + " " + number(m.c) + " " + number(m.d) +
                             " " + number(m.e) + " " + number(m.f) + " cm " + name + " Do Q\n";
    std::string old;
    QPDFObjectHandle old_contents = object.getKey("/Contents");
    if (old_contents.isArray()) {
        for (QPDFObjectHandle& part : old_contents.getArrayAsVector()) old += " " + part.unparse();
    } else if (old_contents.isIndirect()) {
        old = " " + old_contents.unparse();
    }
    std::string new_contents;
    if (under) {
        const int d = update.reserve();
        update.stream(d, "", draw.data(), draw.size());
        new_contents = "[ " + std::to_string(d) + " 0 R" + old + " ]";
    } else {
        const int q = update.reserve(), d = update.reserve();
        update.stream(q, "", "q\n", 2);
        const std::string after = "\nQ\n" + draw;
        update.stream(d, "", after.data(), after.size());
        new_contents = "[ " + std::to_string(q) + " 0 R" + old + " " + std::to_string(d) + " 0 R ]";
    }
    std::string boxes;
    std::vector<const char*> replaced = {"/Contents", "/Resources"};
    if (!same_rect(layer_media, layer_trim)) {
        // Crop marks and bleed: the sheet grows round the finished page.
        PdfRect media = transformed(m, layer_media);
        const PdfRect old_media = rect_of(page.getMediaBox());
        media = {std::min(media.x0, old_media.x0), std::min(media.y0, old_media.y0),
                 std::max(media.x1, old_media.x1), std::max(media.y1, old_media.y1)};
        boxes = " /MediaBox " + rect_text(media) + " /CropBox " + rect_text(media) + " /TrimBox " +
                rect_text(trim) + " /BleedBox " + rect_text(transformed(m, layer_bleed));
        replaced.insert(replaced.end(), {"/MediaBox", "/CropBox", "/TrimBox", "/BleedBox"});
    }
    std::string page_dict = "<<";
    for (const std::string& key : object.getKeys()) {
        if (std::find_if(replaced.begin(), replaced.end(), [&](const char* k) { return key == k; }) !=
            replaced.end())
            continue;
        page_dict += " " + QPDFObjectHandle::newName(key).unparse() + " " + object.getKey(key).unparse();
    }
    page_dict += " /Resources " + res + " /Contents " + new_contents + boxes + " >>";
    update.begin(object.getObjectID(), object.getGeneration());
    update.write(page_dict + "\nendobj\n");
}

// Pages read before libqpdf is opened afresh: it keeps every object it has read until it is closed, so a
// long document is walked a run of pages at a time.
constexpr std::size_t kPagesPerOpen = 200;

// Calls visit(i, page) for the pages of the file at path in order, opening it afresh every
// kPagesPerOpen pages. True when libqpdf had to repair anything on the way. Throws on a page tree that
// is broken, loops or is deeper than any real one.
bool walk_pages(const std::string& path,
                const std::function<void(std::size_t, QPDFPageObjectHelper&)>& visit) {
    struct Level {
        QPDFObjGen node;
        int next = 0;
    };
    std::unique_ptr<QPDF> pdf = open_pdf(path);
    QPDFObjectHandle root = pdf->getRoot().getKey("/Pages");
    if (!root.isIndirect() || !root.isDictionary()) throw std::runtime_error("the document has no page tree");
    std::vector<Level> levels{{root.getObjGen()}};
    bool warnings = false;
    std::size_t index = 0, read = 0;
    while (!levels.empty()) {
        if (read == kPagesPerOpen) {
            warnings = warnings || pdf->anyWarnings();
            pdf = open_pdf(path);
            read = 0;
        }
        Level& level = levels.back();
        QPDFObjectHandle kids = pdf->getObject(level.node).getKey("/Kids");
        if (!kids.isArray() || level.next >= kids.getArrayNItems()) {
            levels.pop_back();
            continue;
        }
        QPDFObjectHandle kid = kids.getArrayItem(level.next++);
        if (!kid.isIndirect() || !kid.isDictionary()) throw std::runtime_error("a page is no dictionary");
        if (kid.hasKey("/Kids")) {
            const QPDFObjGen og = kid.getObjGen();
            if (levels.size() >= 256 ||
                std::any_of(levels.begin(), levels.end(), [&](const Level& l) { return l.node == og; }))
                throw std::runtime_error("the page tree loops or is too deep");
            levels.push_back({og});
            continue;
        }
        QPDFPageObjectHelper page(kid);
        visit(index++, page);
        ++read;
    }
    return warnings || pdf->anyWarnings();
}

}  // namespace

struct StampedFile::Parts {
    std::string input, output;
    std::vector<InputPage> shown;
    std::string title, trailer_keys;
    long long size = 0, prev = 0;  // the input's size and its last cross-reference section
    bool xref_stream = false;
    int first_free = 1;
};

StampedFile::StampedFile(std::unique_ptr<Parts> parts) : parts_(std::move(parts)) {}
StampedFile::~StampedFile() = default;

int StampedFile::first_object() const { return parts_->first_free; }

std::unique_ptr<StampedFile> StampedFile::open(const std::string& input, std::string& error) {
    try {
        auto p = std::make_unique<Parts>();
        p->input = input;
        {
            std::unique_ptr<QPDF> pdf = open_pdf(input);
            if (pdf->isEncrypted()) {
                error = input + " is encrypted; decrypt it first (qpdf --decrypt)";
                return nullptr;
            }
            // Asked of objects of the right type only: libqpdf warns of any other (and the input would
            // count as damaged).
            QPDFObjectHandle trailer = pdf->getTrailer();
            QPDFObjectHandle info = trailer.getKey("/Info");
            QPDFObjectHandle title =
                info.isDictionary() ? info.getKey("/Title") : QPDFObjectHandle::newNull();
            if (title.isString()) p->title = title.getUTF8Value();
            for (const char* key : {"/Root", "/Info", "/ID"})
                if (trailer.hasKey(key))
                    p->trailer_keys += std::string(" ") + key + " " + trailer.getKey(key).unparse();
            // New objects take numbers after every number the input uses, whatever its trailer says.
            QPDFObjectHandle size = trailer.getKey("/Size");
            p->first_free = size.isInteger() ? static_cast<int>(size.getIntValue()) : 1;
            for (const auto& [og, entry] : pdf->getXRefTable())
                p->first_free = std::max(p->first_free, og.getObj() + 1);
        }
        std::set<QPDFObjGen> seen;
        const bool repaired = walk_pages(input, [&](std::size_t i, QPDFPageObjectHelper& page) {
            InputPage shown;
            shown.trim = rect_of(page.getTrimBox());
            shown.rotate = page_rotation(page);
            if (!(shown.trim.x1 - shown.trim.x0 > 1 && shown.trim.y1 - shown.trim.y0 > 1))
                throw Refusal(input + ": page " + std::to_string(i + 1) + " has no usable page box");
            if (!seen.insert(page.getObjectHandle().getObjGen()).second)
                throw Refusal(
                    input +
                    " uses one page object for several pages; rewrite it first (qpdf in.pdf out.pdf)");
            p->shown.push_back(shown);
        });
        if (repaired) {
            error = input +
                    " is damaged (its structure had to be repaired); repair it first (qpdf in.pdf out.pdf)";
            return nullptr;
        }
        if (p->shown.empty()) {
            error = input + " has no pages";
            return nullptr;
        }
        return std::unique_ptr<StampedFile>(new StampedFile(std::move(p)));
    } catch (const Refusal& e) {
        error = e.what();
        return nullptr;
    } catch (const std::exception& e) {
        error = input + " cannot be read as a PDF: " + e.what();
        return nullptr;
    }
}

const std::vector<InputPage>& StampedFile::pages() const { return parts_->shown; }

std::string StampedFile::title() const { return parts_->title; }

bool StampedFile::begin(const std::string& output, std::string& error) {
    Parts& p = *parts_;
    p.output = output;
    const int in = ::open(p.input.c_str(), O_RDONLY);
    if (in < 0) {
        error = "cannot read " + p.input;
        return false;
    }
    struct stat info {};
    fstat(in, &info);
    p.size = info.st_size;
    p.prev = last_xref(in, p.size, p.xref_stream);
    const int out = ::open(output.c_str(), O_WRONLY | O_TRUNC);
    const bool copied = p.prev > 0 && out >= 0 && copy_file(in, out, p.size) && write(out, "\n", 1) == 1;
    close(in);
    const bool closed = out >= 0 && close(out) == 0;
    if (!copied || !closed) {
        error = p.prev > 0 ? "cannot copy " + p.input + " to " + output
                           : p.input + " does not end with its cross-reference section";
        return false;
    }
    p.size += 1;
    return true;
}

// The output opened for appending the rest of the update, buffered.
struct StampedFile::Appending {
    std::FILE* file = nullptr;
    std::vector<char> buffer = std::vector<char>(1 << 20);
    ~Appending() {
        if (file) std::fclose(file);
    }
    bool open(const std::string& path) {
        file = std::fopen(path.c_str(), "ab");
        if (file) std::setvbuf(file, buffer.data(), _IOFBF, buffer.size());
        return file != nullptr;
    }
    // Closes the file; false when anything could not be written.
    bool close(const Update& update) {
        const bool closed = std::fclose(file) == 0;
        file = nullptr;
        return closed && !update.failed();
    }
};

std::string StampedFile::finish(const PdfUpdateTarget& target, bool under) {
    Parts& p = *parts_;
    try {
        if (target.forms.size() != p.shown.size() || target.boxes.size() != p.shown.size())
            return "the pattern layer has " + std::to_string(target.forms.size()) + " pages for " +
                   std::to_string(p.shown.size());
        struct stat info {};
        if (stat(p.output.c_str(), &info) != 0) return "cannot read " + p.output;
        Appending out;
        if (!out.open(p.output)) return "cannot write " + p.output;
        Update update(out.file, info.st_size, target.next_object);
        for (const auto& [number, offset] : target.objects) update.add_entry(number, offset);
        const bool repaired = walk_pages(p.input, [&](std::size_t i, QPDFPageObjectHelper& page) {
            if (i >= target.forms.size()) throw std::runtime_error(p.input + " changed while it was stamped");
            write_page_version(update, page, target.forms[i], target.boxes[i], under);
        });
        update.finish(p.trailer_keys, p.prev, p.xref_stream);
        if (!out.close(update)) return "cannot write " + p.output + " completely (disk full?)";
        if (repaired) return p.input + " is damaged (libqpdf had to repair objects while reading it)";
        return {};
    } catch (const std::exception& e) {
        return e.what();
    }
}

std::string StampedFile::finish_from(const std::string& pattern, bool under) {
    Parts& p = *parts_;
    try {
        std::unique_ptr<QPDF> layer = open_pdf(pattern);
        std::vector<QPDFPageObjectHelper> layers = QPDFPageDocumentHelper(*layer).getAllPages();
        if (layers.size() != p.shown.size())
            return "the pattern layer has " + std::to_string(layers.size()) + " pages for " +
                   std::to_string(p.shown.size());
        Appending out;
        if (!out.open(p.output)) return "cannot write " + p.output;
        Update update(out.file, p.size, p.first_free);
        const int layer_fd = ::open(pattern.c_str(), O_RDONLY);
        update.set_source(layer_fd, layer->getXRefTable());
        struct CloseLater {
            int fd;
            ~CloseLater() {
                if (fd >= 0) close(fd);
            }
        } close_layer{layer_fd};

        const bool repaired = walk_pages(p.input, [&](std::size_t i, QPDFPageObjectHelper& page) {
            if (i >= layers.size()) throw std::runtime_error(p.input + " changed while it was stamped");
            const PdfRect layer_media = rect_of(layers[i].getMediaBox());
            const PdfRect layer_trim = rect_of(layers[i].getTrimBox());
            const PdfRect layer_bleed = rect_of(layers[i].getBleedBox());

            // The pattern page as a form: its content, its resources copied along.
            const int form = update.reserve();
            std::string dict = " /Type /XObject /Subtype /Form /BBox " + rect_text(layer_media);
            QPDFObjectHandle resources = layers[i].getAttribute("/Resources", false);
            if (resources.isDictionary()) dict += " /Resources " + update.foreign(resources);
            QPDFObjectHandle contents = layers[i].getObjectHandle().getKey("/Contents");
            if (contents.isStream()) {
                QPDFObjectHandle d = contents.getDict();
                for (const char* key : {"/Filter", "/DecodeParms"})
                    if (d.hasKey(key)) dict += std::string(" ") + key + " " + update.foreign(d.getKey(key));
                update.raw_stream(form, dict, contents);
            } else {
                std::string data;
                if (contents.isArray())
                    for (QPDFObjectHandle& part : contents.getArrayAsVector()) {
                        const std::shared_ptr<Buffer> b = part.getStreamData(qpdf_dl_generalized);
                        data.append(reinterpret_cast<const char*>(b->getBuffer()), b->getSize());
                        data += "\n";
                    }
                update.stream(form, dict, data.data(), data.size());
            }
            update.copy_named();
            write_page_version(update, page, form, {layer_media, layer_trim, layer_bleed}, under);
        });
        update.finish(p.trailer_keys, p.prev, p.xref_stream);
        if (!out.close(update)) return "cannot write " + p.output + " completely (disk full?)";
        if (repaired || layer->anyWarnings())
            return p.input + " is damaged (libqpdf had to repair objects while reading it)";
        return {};
    } catch (const std::exception& e) {
        return e.what();
    }
}

}  // namespace dotra::stamp
