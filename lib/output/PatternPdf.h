// A PDF file written directly, page by page: each page one content stream, drawing its dots as text in
// a Type 3 font whose glyphs are the dots, in a spot colour with overprint, and its small page label in
// Courier. The engine's page end builds the content (it knows every dot); this writes the objects.
#pragma once

#include <cstdio>
#include <map>
#include <string>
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

// One page. The content may use the resources /F0 (the dot font), /FL (Courier), /CS0 (the spot
// colour) and /GS0 (overprint).
struct PdfPatternPage {
    PageBoxes boxes;
    PdfDotFont font;
    std::string content;
};

// A PDF name for any text ("/Talvo#20Pattern" for "Talvo Pattern"), the slash included.
std::string pdf_name(const std::string& text);

class PatternPdfWriter {
  public:
    PatternPdfWriter() = default;
    PatternPdfWriter(const PatternPdfWriter&) = delete;
    PatternPdfWriter& operator=(const PatternPdfWriter&) = delete;
    ~PatternPdfWriter();

    // Creates the file; false when it cannot be created. spot is the name of the dots' spot colour.
    bool open(const std::string& path, const std::string& spot);
    // Content streams from now on Flate-compressed at level 1 to 9 (zlib), or as they are (0, the default:
    // the fastest to write and to read).
    void set_compression(int level) { compression_ = level; }
    // Writes the page's objects at once.
    void add_page(const PdfPatternPage& page);
    // The page tree, the cross-reference table and the trailer; closes the file. False when anything
    // could not be written (a full disk): the file is then incomplete.
    bool finish();
    // Closes without finishing (a failed run); the caller removes the file.
    void abandon();

    int pages() const { return static_cast<int>(page_objects_.size()); }
    long long bytes() const { return offset_; }

  private:
    int reserve_object();       // a number for an object written later
    void begin_object(int id);  // starts a reserved object here
    int begin_object();         // starts a new object here
    void write(const std::string& text);
    void write(const char* data, std::size_t size);
    void write_font(const PdfDotFont& font, int id);
    void write_shared_resources();

    std::FILE* file_ = nullptr;
    std::vector<char> buffer_;
    bool failed_ = false;
    long long offset_ = 0;
    std::vector<long long> offsets_;  // of object i + 1
    std::vector<int> page_objects_;
    std::map<PdfDotFont, int> fonts_;
    std::string spot_;
    int colour_space_ = 0, overprint_ = 0, label_font_ = 0;
    int compression_ = 0;
    std::vector<unsigned char> packed_;
};

}  // namespace dotra
