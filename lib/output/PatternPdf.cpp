/*
 * Writes a PDF directly, object by object, whose pages carry dot patterns drawn with Type 3 fonts
 * or stencil masks. A caller opens either a new file or an existing one to append to, adds pages,
 * and finishes; the destructor closes a file that was not finished. Object numbers are handed out
 * before their objects are written, so objects can refer forward, and the byte offset noted as
 * each one begins later forms the cross-reference table. Fonts, colour space, overprint state and
 * label font are written with the first page that needs them and shared afterwards. Write errors
 * are only remembered on the way and come out as the result of finish.
 */
#include "lib/output/PatternPdf.h"

#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>
#include <tuple>

#include "lib/tools/TextFormat.h"

namespace dotra {

namespace {

constexpr int kCatalogObject = 1;
constexpr int kPagesObject = 2;
constexpr double kBezierCircle = 0.5522847498307936;  // control distance of a quarter circle

std::string rect_text(const PdfRect& r) {
    return format_text("[%.5f %.5f %.5f %.5f]", r.x0, r.y0, r.x1, r.y1);
}

// The glyph procedure of one dot: cell of one grid step, a filled circle of radius r at (x, y).
std::string dot_glyph(const PdfDotFont& f, double x, double y, double r) {
    // Each quarter of the circle is one Bezier curve, starting at the rightmost point and running
    // counterclockwise. The d1 operator declares the advance width and bounding box and makes the
    // glyph a pure shape, so the dot takes the colour current in the page's content.
    const double k = kBezierCircle * r;
    std::string s = format_text("%.6f 0 0 0 %.6f %.6f d1\n", f.grid, f.grid, f.grid);
    s += format_text("%.6f %.6f m\n", x + r, y);
    s += format_text("%.6f %.6f %.6f %.6f %.6f %.6f c\n", x + r, y + k, x + k, y + r, x, y + r);
    s += format_text("%.6f %.6f %.6f %.6f %.6f %.6f c\n", x - k, y + r, x - r, y + k, x - r, y);
    s += format_text("%.6f %.6f %.6f %.6f %.6f %.6f c\n", x - r, y - k, x - k, y - r, x, y - r);
    s += format_text("%.6f %.6f %.6f %.6f %.6f %.6f c\nf\n", x + k, y - r, x + r, y - k, x + r, y);
    return s;
}

// One entry of the dot alphabet. dx and dy are factors of -1, 0 or 1 that write_font multiplies by
// the font's offset; big selects rad2 instead of rad.
struct Glyph {
    int code;
    const char* name;
    int dx, dy;  // displacement direction
    bool big;
};

// r u l d and the undisplaced dot, then their big forms (the letter minus 32; 14 is '.' minus 32).
constexpr Glyph kGlyphs[] = {
    {'r', "r", 1, 0, false}, {'u', "u", 0, 1, false}, {'l', "l", -1, 0, false}, {'d', "d", 0, -1, false},
    {'.', "n", 0, 0, false}, {'R', "R", 1, 0, true},  {'U', "U", 0, 1, true},   {'L', "L", -1, 0, true},
    {'D', "D", 0, -1, true}, {14, "N", 0, 0, true},
};
// The lowest and highest code in kGlyphs: 14 is the big undisplaced dot, 117 is 'u'. The Widths
// array of write_font must span exactly this range, so a new glyph code outside it needs these
// changed too.
constexpr int kFirstChar = 14, kLastChar = 117;

// A PDF text string: a literal for printable ASCII, else UTF-16BE with its byte order mark (in hex).
std::string pdf_text_string(const std::string& utf8) {
    bool ascii = true;
    for (unsigned char c : utf8) ascii = ascii && c >= 32 && c < 127;
    if (ascii) {
        std::string out = "(";
        for (char c : utf8) {
            // Parentheses and the backslash would otherwise end or alter the literal string.
            if (c == '(' || c == ')' || c == '\\') out += '\\';
            out += c;
        }
        return out + ")";
    }
    std::string out = "<FEFF";
    for (std::size_t i = 0; i < utf8.size();) {
        const unsigned char c = static_cast<unsigned char>(utf8[i]);
        // A byte that cannot start a UTF-8 sequence, or a sequence cut off by the end of the text,
        // comes out as U+FFFD, the replacement character.
        unsigned code = 0xFFFD;
        // The number of continuation bytes, read from the lead byte's high bits, or -1 for a byte
        // that is no lead byte. For the bytes C3 A9, C3 >> 5 is 6, so extra is 1; the mask 0x3F >>
        // 1 keeps 3 from the lead byte, and (3 << 6) | 0x29 gives 00E9.
        int extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
        if (extra >= 0 && i + static_cast<std::size_t>(extra) < utf8.size()) {
            code = extra == 0 ? c : c & (0x3F >> extra);
            for (int k = 1; k <= extra; ++k)
                code = (code << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        }
        i += static_cast<std::size_t>(extra < 0 ? 1 : extra + 1);
        // UTF-16 needs a surrogate pair above FFFF: U+1F600 less 0x10000 is F600, which gives D800
        // + 3D and DC00 + 200, written as D83DDE00.
        if (code >= 0x10000) {
            code -= 0x10000;
            out += format_text("%04X%04X", 0xD800 + (code >> 10), 0xDC00 + (code & 0x3FF));
        } else {
            out += format_text("%04X", code);
        }
    }
    return out + ">";
}

}  // namespace

// Orders by every field listed, so that pages share a font object only when all of these values
// are exactly equal.
bool PdfDotFont::operator<(const PdfDotFont& o) const {
    return std::tie(grid, offset, rad, rad2, half, big) <
           std::tie(o.grid, o.offset, o.rad, o.rad2, o.half, o.big);
}

// Delimiters, '#', space, control characters and bytes from 127 up are written as '#' and two hex
// digits, since they would end the name or be misread; a space becomes #20.
std::string pdf_name(const std::string& text) {
    std::string out = "/";
    for (unsigned char c : text) {
        if (c > 32 && c < 127 && !std::strchr("#()<>[]{}/%", c))
            out += static_cast<char>(c);
        else
            out += format_text("#%02X", c);
    }
    return out;
}

PatternPdfWriter::~PatternPdfWriter() { abandon(); }

// The header and catalog depend on pdfx1a_, so that must be set before this call. Returns false
// when the file cannot be created.
bool PatternPdfWriter::open(const std::string& path, const std::string& spot) {
    file_ = std::fopen(path.c_str(), "wb");
    if (!file_) return false;
    buffer_.resize(1 << 20);
    // The stream uses buffer_ until it is closed, so buffer_ must not be resized or freed while
    // file_ is open.
    std::setvbuf(file_, buffer_.data(), _IOFBF, buffer_.size());
    spot_ = spot;
    offsets_.assign(2, 0);  // the catalog first, the page tree last
    write(pdfx1a_ ? "%PDF-1.3\n%\xE2\xE3\xCF\xD3\n" : "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n");
    // Objects 1 and 2 already have their slots in offsets_, so the catalog's offset is noted by
    // hand; finish does the same for the page tree.
    offsets_[kCatalogObject - 1] = offset_;
    const std::string intents =
        pdfx1a_ ? " /OutputIntents [<< /Type /OutputIntent /S /GTS_PDFX /OutputConditionIdentifier (FOGRA39) "
                  "/OutputCondition (Coated FOGRA39, ISO 12647-2:2004) /RegistryName (http://www.color.org) "
                  "/Info (Coated FOGRA39) >>]"
                : "";
    write(format_text("%d 0 obj\n<< /Type /Catalog /Pages %d 0 R%s >>\nendobj\n", kCatalogObject,
                      kPagesObject, intents.c_str()));
    return true;
}

// Appends to an existing file, numbering new objects from first_object. No header or catalog is
// written, and finish leaves out the page tree, cross-reference table and trailer.
bool PatternPdfWriter::open_update(const std::string& path, int first_object, const std::string& spot) {
    file_ = std::fopen(path.c_str(), "ab");
    if (!file_ || std::fseek(file_, 0, SEEK_END) != 0) return false;
    // Offsets count from the start of the whole file, as a cross-reference section needs them, so
    // counting starts at the existing file's length.
    offset_ = std::ftell(file_);
    buffer_.resize(1 << 20);
    std::setvbuf(file_, buffer_.data(), _IOFBF, buffer_.size());
    spot_ = spot;
    first_object_ = first_object;
    update_ = true;
    return offset_ >= 0;
}

// Number and offset of each object, for a caller that writes its own cross-reference section. With
// first_object_ at 40, the third entry is object 42. An offset of 0 means the number was reserved
// but the object not begun.
std::vector<std::pair<int, long long>> PatternPdfWriter::objects() const {
    std::vector<std::pair<int, long long>> list;
    for (std::size_t i = 0; i < offsets_.size(); ++i)
        list.emplace_back(first_object_ + static_cast<int>(i), offsets_[i]);
    return list;
}

// The one path by which bytes reach the file, because offset_ must stay equal to the position of
// the next byte. It advances even when writing fails; failed_ then makes finish return false.
void PatternPdfWriter::write(const char* data, std::size_t size) {
    if (!file_ || size == 0) return;
    offset_ += static_cast<long long>(size);
    if (size < buffer_.size() / 4) {
        if (std::fwrite(data, 1, size, file_) != size) failed_ = true;
        return;
    }
    // A page's content goes to the file as it is, not copied through the stream's buffer first.
    if (std::fflush(file_) != 0) failed_ = true;
    // The flush above has to come first: bytes still in the stream's buffer would otherwise land
    // behind this data. Pieces of a quarter of the buffer or more, 256 KiB with the 1 MiB buffer,
    // take this path.
    const int fd = fileno(file_);
    // The system call may take only part of the data, so the loop moves on by what was written. An
    // interrupted call is repeated; any other error, or no progress, ends the loop as a failure.
    while (size > 0 && !failed_) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) failed_ = true;
        data += n > 0 ? n : 0;
        size -= n > 0 ? static_cast<std::size_t>(n) : 0;
    }
}

void PatternPdfWriter::write(const std::string& text) { write(text.data(), text.size()); }

// Hands out the next number with offset 0 as the mark for not yet written. The object's slot is
// its number minus first_object_, so slots are only ever appended.
int PatternPdfWriter::reserve_object() {
    offsets_.push_back(0);
    return first_object_ + static_cast<int>(offsets_.size()) - 1;
}

// Notes the offset before the object's first byte is written. The number must come from
// reserve_object, as it indexes offsets_ directly.
void PatternPdfWriter::begin_object(int id) {
    offsets_[static_cast<std::size_t>(id - first_object_)] = offset_;
    write(format_text("%d 0 obj\n", id));
}

int PatternPdfWriter::begin_object() {
    const int id = reserve_object();
    begin_object(id);
    return id;
}

// Writes the objects whose numbers add_page has reserved, so it runs once, with the first page.
void PatternPdfWriter::write_shared_resources() {
    begin_object(colour_space_);
    // The dots keep their own plate; where a device has none they are grey 0: solid black on grey and
    // 1-bit devices, RGB (0,0,0), black ink only on CMYK. Full tint goes a little below grey 0, which
    // every renderer clamps to 0: MuPDF paints a stencil one step lighter than its colour (grey 1),
    // which its 1-bit screen breaks into holes, and the margin brings that back to 0.
    write("[/Separation " + pdf_name(spot_) +
          " /DeviceGray << /FunctionType 2 /Domain [0 1] /C0 [1] /C1 [-0.05] /N 1 >>]\nendobj\n");
    // With overprint on and OPM 1, painting the dots leaves the other inks beneath them in place
    // instead of knocking them out.
    begin_object(overprint_);
    write("<< /Type /ExtGState /OP true /op true /OPM 1 >>\nendobj\n");
    // The label font's number must be written exactly once: either embedded here or, when the font
    // file is missing or not usable, as the plain Courier reference below.
    if (write_embedded_label_font()) return;
    begin_object(label_font_);
    write("<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>\nendobj\n");
}

// The label font embedded, so that print shops (PDF/X) and printers without Courier get the same
// glyphs: the font program as its three parts, every character of it 600 units wide.
bool PatternPdfWriter::write_embedded_label_font() {
    // Every return of false comes before a number is reserved or a byte written, so the caller can
    // still write its fallback under label_font_.
    std::FILE* in = std::fopen(label_font_path_.c_str(), "rb");
    if (!in) return false;
    std::string font;
    char chunk[65536];
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, in)) > 0;) font.append(chunk, n);
    std::fclose(in);
    const std::size_t eexec = font.find("eexec");
    const std::size_t mark = font.rfind("cleartomark");
    const std::size_t name_at = font.find("/FontName /");
    // Accepts only a Type 1 program in text form of at most 16 MiB with the landmarks needed to
    // split it, in the right order.
    if (font.size() > (16u << 20) || font.compare(0, 2, "%!") != 0 || eexec == std::string::npos ||
        mark == std::string::npos || mark < eexec || name_at == std::string::npos)
        return false;
    // The cleartext ends after "eexec" and its line end; the binary part ends before the 512 zeros.
    std::size_t clear = eexec + 5;
    while (clear < font.size() && (font[clear] == '\r' || font[clear] == '\n')) ++clear;
    // Walks back from cleartomark over zeros and line ends, so the trailing part starts with the
    // zero block and the binary part stops before it.
    std::size_t zeros = mark;
    while (zeros > clear && (font[zeros - 1] == '0' || font[zeros - 1] == '\r' || font[zeros - 1] == '\n'))
        --zeros;
    std::string name;
    // The name starts 11 characters on, after "/FontName /", and ends at the first character that
    // is neither alphanumeric nor a hyphen.
    for (std::size_t i = name_at + 11;
         i < font.size() && (std::isalnum(static_cast<unsigned char>(font[i])) || font[i] == '-'); ++i)
        name += font[i];
    if (name.empty() || zeros <= clear) return false;
    // These values stand when the cleartext has no "/FontBBox {" entry; they also supply Ascent
    // and Descent below.
    double bbox[4] = {-161, -317, 761, 933};
    if (const std::size_t b = font.find("/FontBBox {"); b != std::string::npos && b < clear)
        std::sscanf(font.c_str() + b + 11, "%lf %lf %lf %lf", &bbox[0], &bbox[1], &bbox[2], &bbox[3]);
    // Both numbers are reserved now because the font names its descriptor, and the descriptor its
    // font file, before either is written.
    const int file = reserve_object(), descriptor = reserve_object();
    begin_object(label_font_);
    std::string widths;
    for (int c = 32; c <= 126; ++c) widths += c == 32 ? "600" : " 600";
    write("<< /Type /Font /Subtype /Type1 /BaseFont /" + name +
          format_text(" /FirstChar 32 /LastChar 126 /Widths [%s] /FontDescriptor %d 0 R >>\nendobj\n",
                      widths.c_str(), descriptor));
    begin_object(descriptor);
    write("<< /Type /FontDescriptor /FontName /" + name +
          format_text(" /Flags 33 /FontBBox [%.0f %.0f %.0f %.0f] /ItalicAngle 0 /Ascent %.0f /Descent %.0f "
                      "/CapHeight 563 /StemV 51 /FontFile %d 0 R >>\nendobj\n",
                      bbox[0], bbox[1], bbox[2], bbox[3], bbox[3], bbox[1], file));
    begin_object(file);
    // Length1 to Length3 are the cleartext, binary and trailing parts and add up to the whole
    // file, which is stored uncompressed.
    write(format_text("<< /Length %zu /Length1 %zu /Length2 %zu /Length3 %zu >>\nstream\n", font.size(),
                      clear, zeros - clear, font.size() - zeros));
    write(font);
    write("\nendstream\nendobj\n");
    return true;
}

// Writes the glyph procedures first, collecting their numbers, and the font dictionary that lists
// them last, under the number reserved by add_page.
void PatternPdfWriter::write_font(const PdfDotFont& font, int id) {
    std::string procs;
    {
        const int proc = begin_object();
        // The space only advances by one grid step; d0 sets a width and nothing is painted.
        const std::string body = format_text("%.6f 0 d0\n", font.grid);
        write(format_text("<< /Length %zu >>\nstream\n", body.size()) + body + "\nendstream\nendobj\n");
        procs += format_text("/sp %d 0 R ", proc);
    }
    for (const Glyph& g : kGlyphs) {
        if (g.big && !font.big) continue;
        const double r = g.big ? font.rad2 : font.rad;
        // The dot is centred at half in both directions and shifted by offset along its direction:
        // 'r' is at (half + offset, half), 'd' at (half, half - offset).
        const std::string body =
            dot_glyph(font, font.half + g.dx * font.offset, font.half + g.dy * font.offset, r);
        const int proc = begin_object();
        write(format_text("<< /Length %zu >>\nstream\n", body.size()) + body + "\nendstream\nendobj\n");
        procs += format_text("/%s %d 0 R ", g.name, proc);
    }
    // Differences in increasing code order.
    std::map<int, const char*> codes;
    // The map sorts by code, as kGlyphs is not in that order. Without big dots the result is "32
    // /sp 46 /n 100 /d 108 /l 114 /r 117 /u".
    for (const Glyph& g : kGlyphs)
        if (!g.big || font.big) codes[g.code] = g.name;
    std::string differences = "32 /sp";
    for (auto [code, name] : codes) differences += format_text(" %d /%s", code, name);
    std::string widths;
    // One equal width for each of the 104 codes from 14 to 117, used or not, since the array is
    // indexed by code minus FirstChar.
    for (int c = kFirstChar; c <= kLastChar; ++c)
        widths += format_text(c == kFirstChar ? "%.6f" : " %.6f", font.grid);
    begin_object(id);
    // The identity FontMatrix makes glyph units equal text units, so the sizes in the font apply
    // directly at font size 1.
    write(format_text("<< /Type /Font /Subtype /Type3 /FontBBox [0 0 %.6f %.6f] /FontMatrix [1 0 0 1 0 0]\n",
                      font.grid, font.grid));
    write("/CharProcs << " + procs + ">>\n");
    write("/Encoding << /Type /Encoding /Differences [" + differences + "] >>\n");
    write(format_text("/FirstChar %d /LastChar %d /Widths [", kFirstChar, kLastChar) + widths + "]\n");
    write("/Resources << >> >>\nendobj\n");
}

// Writes a complete object body under a reserved number, for example the content form whose number
// add_page returned.
void PatternPdfWriter::write_object(int id, std::string_view text) {
    begin_object(id);
    write(text.data(), text.size());
    write("\nendobj\n");
}

// Reserves every number the page refers to, then writes the objects. Returns the number of the
// form that the caller must fill with the page's own content, or 0 when there is none.
int PatternPdfWriter::add_page(const PdfPatternPage& page) {
    // The page dictionary comes first, before the resources it is the first to use and before its
    // content: a reader (or a repair of a cut file) meets the page before its bulk.
    const bool new_shared = colour_space_ == 0;
    if (new_shared) {
        colour_space_ = reserve_object();
        overprint_ = reserve_object();
        label_font_ = reserve_object();
    }
    int font = 0;
    bool new_font = false;
    // A font seen on an earlier page is only referred to; a new one is entered in fonts_ now and
    // written after the page dictionary.
    if (auto found = fonts_.find(page.font); found != fonts_.end()) {
        font = found->second;
    } else {
        font = reserve_object();
        fonts_.emplace(page.font, font);
        new_font = true;
    }
    const int id = reserve_object();
    // In an update the content lives inside the form object itself, so no separate content stream
    // is needed.
    const int contents = update_ ? 0 : reserve_object();
    const int mask = page.mask.width > 0 ? reserve_object() : 0;
    // A page with content of its own draws the content's form first (an update has no such pages).
    const int under = page.content_under && !update_ ? reserve_object() : 0;
    // Only the number is reserved here. If the caller never writes this form, finish fills it with
    // a null object.
    const int form = under ? reserve_object() : 0;
    std::string xobjects;
    if (mask) xobjects += format_text(" /DM %d 0 R", mask);
    if (form) xobjects += format_text(" /Fc %d 0 R", form);
    // These are the names the page's content can use: F0 for the dots, FL for labels, CS0 for the
    // ink, GS0 for overprint, and DM for the mask when there is one.
    const std::string resources = format_text(
        "/Resources << /Font << /F0 %d 0 R /FL %d 0 R >> /ColorSpace << /CS0 %d 0 R >> /ExtGState << /GS0 %d "
        "0 R >>%s >>",
        font, label_font_, colour_space_, overprint_,
        xobjects.empty() ? "" : (" /XObject <<" + xobjects + " >>").c_str());
    page_objects_.push_back(id);
    if (update_) {
        // The page as a form for the caller's page to draw: its content and resources in one object.
        if (new_shared) write_shared_resources();
        if (new_font) write_font(page.font, font);
        begin_object(id);
        write_stream(
            "/Type /XObject /Subtype /Form /BBox " + rect_text(page.boxes.media) + " " + resources + " ",
            reinterpret_cast<const unsigned char*>(page.content.data()), page.content.size(), compression_);
        write_mask(page.mask, mask);
        return 0;
    }
    begin_object(id);
    write(format_text("<< /Type /Page /Parent %d 0 R\n", kPagesObject));
    write("/MediaBox " + rect_text(page.boxes.media) + " /TrimBox " + rect_text(page.boxes.trim) +
          " /BleedBox " + rect_text(page.boxes.bleed) + "\n");
    // Content streams are painted in array order, so the page's own content comes first and the
    // dots lie on top.
    write((under ? format_text("/Contents [%d 0 R %d 0 R]\n", under, contents)
                 : format_text("/Contents %d 0 R\n", contents)) +
          resources + " >>\nendobj\n");
    if (new_shared) write_shared_resources();
    if (new_font) write_font(page.font, font);
    // The length 11 counts "q /Fc Do Q" and its newline, and has to change with that text.
    if (under) write_object(under, "<< /Length 11 >>\nstream\nq /Fc Do Q\n\nendstream");

    begin_object(contents);
    write_stream("", reinterpret_cast<const unsigned char*>(page.content.data()), page.content.size(),
                 compression_);
    write_mask(page.mask, mask);
    return form;
}

// An id of 0 means the page has no mask. Decode [1 0] inverts the usual stencil meaning, so bits
// that are 1 are painted.
void PatternPdfWriter::write_mask(const PdfDotMask& mask, int id) {
    if (!id) return;
    begin_object(id);
    // A stencil is always compressed: uncompressed, an A4 page at 600 dpi takes 4 MB.
    write_stream(format_text("/Type /XObject /Subtype /Image /Width %d /Height %d /ImageMask true "
                             "/BitsPerComponent 1 /Decode [1 0] ",
                             mask.width, mask.height),
                 mask.bits.data(), mask.bits.size(), compression_ > 0 ? compression_ : 6);
}

// Compresses at the given level, capped at 9, or writes the data raw when the level is 0 or less
// or compression fails. The Length entry must match the bytes that follow, so compression is
// complete before the dictionary is written.
void PatternPdfWriter::write_stream(const std::string& dictionary, const unsigned char* data,
                                    std::size_t size, int level) {
    uLongf packed = 0;
    if (level > 0) {
        // compressBound gives the worst-case size, so a single compress2 call has room enough.
        // packed stays 0 only when nothing was compressed, as zlib output is never empty.
        packed_.resize(compressBound(static_cast<uLong>(size)));
        packed = static_cast<uLongf>(packed_.size());
        if (compress2(packed_.data(), &packed, data, static_cast<uLong>(size), std::min(level, 9)) != Z_OK)
            packed = 0;  // written as it is
    }
    if (packed > 0) {
        write(
            "<< " + dictionary +
            format_text("/Length %lu /Filter /FlateDecode >>\nstream\n", static_cast<unsigned long>(packed)));
        write(reinterpret_cast<const char*>(packed_.data()), packed);
    } else {
        write("<< " + dictionary + format_text("/Length %zu >>\nstream\n", size));
        write(reinterpret_cast<const char*>(data), size);
    }
    write("\nendstream\nendobj\n");
}

// Completes and closes the file; true only if every write since opening succeeded. Without an open
// file it returns false, so a second call does too.
bool PatternPdfWriter::finish() {
    if (!file_) return false;
    if (update_) {
        // The caller ends the update with its own pages and cross-reference section.
        if (std::fflush(file_) != 0 || std::ferror(file_)) failed_ = true;
        if (std::fclose(file_) != 0) failed_ = true;
        file_ = nullptr;
        return !failed_;
    }
    // The page tree is written last because its Kids list is known only now, though the catalog
    // and pages have pointed to its fixed number from the start.
    offsets_[kPagesObject - 1] = offset_;
    write(format_text("%d 0 obj\n<< /Type /Pages /Count %zu /Kids [", kPagesObject, page_objects_.size()));
    std::string kids;
    for (int id : page_objects_) kids += format_text(" %d 0 R", id);
    write(kids + " ] >>\nendobj\n");
    int info = 0;
    // PDF/X-1a requires document information including a title, so in that mode the object is
    // written even without one, under "Untitled".
    if (!title_.empty() || pdfx1a_) {
        info = begin_object();
        std::string keys =
            "/Title " + pdf_text_string(title_.empty() ? "Untitled" : title_) + " /Creator (DOTRA)";
        if (pdfx1a_) {
            char date[32];
            const std::time_t now = std::time(nullptr);
            std::tm utc{};
            gmtime_r(&now, &utc);
            std::strftime(date, sizeof date, "(D:%Y%m%d%H%M%SZ)", &utc);
            keys += std::string(" /CreationDate ") + date + " /ModDate " + date +
                    " /Trapped /False /GTS_PDFXVersion (PDF/X-1:2001) /GTS_PDFXConformance (PDF/X-1a:2001)";
        }
        write("<< " + keys + " >>\nendobj\n");
    }
    // A number reserved and never written (a caller's object that did not come) stays a valid file.
    for (std::size_t i = 0; i < offsets_.size(); ++i)
        if (offsets_[i] == 0) write_object(first_object_ + static_cast<int>(i), "null");
    // Taken after the null objects above, since startxref must give the exact position of the xref
    // keyword.
    const long long xref = offset_;
    std::string table = format_text("xref\n0 %zu\n0000000000 65535 f \n", offsets_.size() + 1);
    // Each entry must be exactly 20 bytes, including the space before the newline, because readers
    // locate entries by multiplying. Entry 0 is the free-list head, hence the size of one more
    // than the objects.
    for (long long at : offsets_) table += format_text("%010lld 00000 n \n", at);
    write(table);
    write(format_text("trailer\n<< /Size %zu /Root %d 0 R", offsets_.size() + 1, kCatalogObject) +
          (info ? format_text(" /Info %d 0 R", info) : std::string()) +
          format_text(" >>\nstartxref\n%lld\n%%%%EOF\n", xref));
    // Buffered data may fail only when it is flushed or the file is closed, so both results count.
    if (std::fflush(file_) != 0 || std::ferror(file_)) failed_ = true;
    if (std::fclose(file_) != 0) failed_ = true;
    file_ = nullptr;
    return !failed_;
}

// Closes the file without page tree or trailer and leaves it on disk. After finish it does
// nothing, as file_ is null by then.
void PatternPdfWriter::abandon() {
    if (file_) std::fclose(file_);
    file_ = nullptr;
}

}  // namespace dotra
