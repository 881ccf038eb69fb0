// A PDF file written directly, page by page: each page one content stream, drawing its dots as text in
// a Type 3 font whose glyphs are the dots, in a spot colour with overprint, and its small page label in
// Courier. The engine's page end builds the content (it knows every dot); this writes the objects.
#pragma once

#include <cstdio>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "lib/output/PdfBoxes.h"

namespace dotra {

// The geometry of the dot glyphs, in millimetres (the font's units).
struct PdfDotFont {
    double grid = 0.3;     // advance of every character
    double offset = 0.05;  // displacement of a dot from its grid point
    double rad = 0.04;     // radius of a normal dot
    double rad2 = 0.06;    // radius of a big dot
    double half = 0.15;    // grid point inside the glyph cell (x and y)
    bool big = false;      // also the big dots U D L R and character 14
    bool operator<(const PdfDotFont& o) const;
};

// The dots of a page snapped to a printer's pixels, as a 1-bit stencil at that resolution: printers'
// rasterisers draw a stencil pixel for pixel, where they break tiny glyphs into fragments.
struct PdfDotMask {
    int width = 0, height = 0;        // pixels; 0 when the page has none
    std::vector<unsigned char> bits;  // rows top to bottom, (width + 7) / 8 bytes each, 1 = dot
};

// One page. The content may use the resources /F0 (the dot font), /FL (Courier), /CS0 (the spot
// colour), /GS0 (overprint) and, when the page has a mask, /DM (the mask as an image mask).
struct PdfPatternPage {
    PageBoxes boxes;
    PdfDotFont font;
    std::string content;
    PdfDotMask mask;
    // The page has content of its own, drawn under the dots: a form XObject /Fc written later with
    // write_object under the number add_page returns.
    bool content_under = false;
};

// A PDF name for any text ("/Talvo#20Pattern" for "Talvo Pattern"), the slash included.
std::string pdf_name(const std::string& text);

class PatternPdfWriter {
  public:
    PatternPdfWriter() = default;
    PatternPdfWriter(const PatternPdfWriter&) = delete;
    PatternPdfWriter& operator=(const PatternPdfWriter&) = delete;
    ~PatternPdfWriter();

    // Before open: the file is marked PDF/X-1a:2001 (version 1.3, an output intent for printing on
    // coated paper, FOGRA39, and the PDF/X keys in the Info).
    void set_pdfx1a(bool on) { pdfx1a_ = on; }
    // Creates the file; false when it cannot be created. spot is the name of the dots' spot colour.
    bool open(const std::string& path, const std::string& spot);
    // Instead of a file of its own: appends to the existing PDF at path the objects of an incremental
    // update, numbered from first_object, with each page as a form XObject (its content stream with its
    // resources) for the caller to place; no page tree, cross-reference section or trailer. False when
    // the file cannot be opened.
    bool open_update(const std::string& path, int first_object, const std::string& spot);
    // Content streams from now on Flate-compressed at level 1 to 9 (zlib), or as they are (0, the default:
    // the fastest to write and to read).
    void set_compression(int level) { compression_ = level; }
    // The Type 1 font file (cleartext, binary eexec part, trailer) embedded as the page label's font;
    // the default is URW's Courier, Nimbus Mono PS (fonts-urw-base35). Without a readable file the
    // label's font is the unembedded standard Courier.
    void set_label_font(const std::string& path) { label_font_path_ = path; }
    // The document's title, written into the file's Info (UTF-8).
    void set_title(const std::string& title) { title_ = title; }
    // Writes the page's objects at once. Returns the number of the page's content form (content_under),
    // else 0.
    int add_page(const PdfPatternPage& page);
    // Objects of the caller's, before finish: a number for one, and the object written under it (text:
    // everything between "obj" and "endobj"). A number never written is a null object in the file.
    int reserve_object();
    void write_object(int id, std::string_view text);
    // The page tree, the cross-reference table and the trailer; closes the file. False when anything
    // could not be written (a full disk): the file is then incomplete.
    bool finish();
    // Closes without finishing (a failed run); the caller removes the file.
    void abandon();

    int pages() const { return static_cast<int>(page_objects_.size()); }
    long long bytes() const { return offset_; }
    // After open_update: the form XObject of each page, every object written (number and offset in the
    // file) and the first number left free.
    const std::vector<int>& page_objects() const { return page_objects_; }
    std::vector<std::pair<int, long long>> objects() const;
    int next_object() const { return first_object_ + static_cast<int>(offsets_.size()); }

  private:
    void begin_object(int id);  // starts a reserved object here
    int begin_object();         // starts a new object here
    void write(const std::string& text);
    void write(const char* data, std::size_t size);
    void write_font(const PdfDotFont& font, int id);
    void write_shared_resources();
    bool write_embedded_label_font();
    void write_mask(const PdfDotMask& mask, int id);
    void write_stream(const std::string& dictionary, const unsigned char* data, std::size_t size, int level);

    std::FILE* file_ = nullptr;
    std::vector<char> buffer_;
    bool failed_ = false;
    long long offset_ = 0;
    std::vector<long long> offsets_;  // of object first_object_ + i
    int first_object_ = 1;
    bool update_ = false;  // open_update: pages as forms, no document structure
    std::vector<int> page_objects_;
    std::map<PdfDotFont, int> fonts_;
    std::string spot_;
    std::string title_;
    bool pdfx1a_ = false;
    std::string label_font_path_ = "/usr/share/fonts/type1/urw-base35/NimbusMonoPS-Regular.t1";
    int colour_space_ = 0, overprint_ = 0, label_font_ = 0;
    int compression_ = 0;
    std::vector<unsigned char> packed_;
};

}  // namespace dotra
