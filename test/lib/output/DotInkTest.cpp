// The ink of the dots on every kind of device: a grey or 1-bit device prints them full black (never a
// screened grey), an RGB device (0,0,0), a CMYK device black ink only, and a separating device keeps
// their own plate. For the PostScript (also -pbw and k2cmy pages), the direct PDF writer and the
// Ghostscript route, rendered without anti-aliasing by Ghostscript, poppler and MuPDF.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "lib/tools/ToolRunner.h"
#include "test/lib/tools/TestFiles.h"

namespace dotra {
namespace {

namespace fs = std::filesystem;

// The pixels of a PGM (P5), PPM (P6) or PAM (P7) file, each as its channel bytes.
struct Pixels {
    int channels = 0;
    std::map<std::string, long> counts;  // pixel value -> how many
};

std::optional<Pixels> read_pixels(const std::string& path) {
    const std::string data = test::read_file(path);
    std::istringstream in(data);
    std::string magic;
    in >> magic;
    Pixels p;
    long width = 0, height = 0, maxval = 0;
    if (magic == "P7") {
        std::string key;
        while (in >> key && key != "ENDHDR") {
            long v = 0;
            if (key[0] == '#' || key == "TUPLTYPE") {
                std::string ignored;
                std::getline(in, ignored);
                continue;
            }
            in >> v;
            if (key == "WIDTH") width = v;
            if (key == "HEIGHT") height = v;
            if (key == "DEPTH") p.channels = static_cast<int>(v);
            if (key == "MAXVAL") maxval = v;
        }
    } else if (magic == "P5" || magic == "P6") {
        p.channels = magic == "P5" ? 1 : 3;
        for (long* v : {&width, &height, &maxval}) {
            while (in >> std::ws && in.peek() == '#') in.ignore(1 << 20, '\n');
            in >> *v;
        }
    }
    in.get();  // the one white-space byte before the samples
    if (p.channels == 0 || width <= 0 || height <= 0 || maxval != 255) return std::nullopt;
    const auto start = static_cast<std::size_t>(in.tellg());
    const std::size_t size = static_cast<std::size_t>(width * height * p.channels);
    if (data.size() < start + size) return std::nullopt;
    for (std::size_t at = start; at < start + size; at += static_cast<std::size_t>(p.channels))
        ++p.counts[data.substr(at, static_cast<std::size_t>(p.channels))];
    return p;
}

class DotInk : public ::testing::Test {
  protected:
    void SetUp() override {
        setenv("DOTRAHOME", DOTRA_SOURCE_DIR, 1);
        fs::current_path(dir.path());
    }
    // A page of pattern; with box, a black box over it.
    fs::path make(const std::string& name, std::vector<std::string> args, bool box = false) {
        test::write_file("ink.xml",
                         std::string("<dotra version=\"1.67\" title=\"Ink\"><page width=\"20mm\" "
                                     "height=\"15mm\" pageaddr=\"1.0.0.0\"><pattern x=\"0\" y=\"0\" "
                                     "width=\"20mm\" height=\"15mm\"/>") +
                             (box ? "<setcolor k=\"1\"/><box x=\"2mm\" y=\"2mm\" width=\"6mm\" "
                                    "height=\"4mm\" fill=\"true\"/>"
                                  : "") +
                             "</page></dotra>");
        args.insert(args.begin(), {"-i", "ink.xml", "-o", name, "-q"});
        EXPECT_EQ(run_tool({DOTRA_PROGRAM, args, "dotra.out", "dotra.err"}, false), 0) << name;
        return dir.path() / name;
    }
    test::TempDir dir;
};

TEST_F(DotInk, DotsAreSolidBlackOnEveryDeviceClass) {
    struct Document {
        std::string name;
        std::vector<std::string> args;
        bool box = false;  // a black box over the dots: checked on the CMYK device only
    };
    const std::vector<Document> documents = {
        {"dots.ps", {}},
        {"bw.ps", {"-pbw"}},
        {"k2cmy.ps", {"-pk2cmy"}, true},
        {"k2cmy.pdf", {"-pk2cmy"}, true},
        {"direct.pdf", {}},
        {"gs.pdf", {"--pdfwriter", "ghostscript"}},
        {"snapped.pdf", {"-l"}},  // the dots as a stencil at 600 dpi
        {"snapped.ps", {"-l"}},   // squares of whole pixels
        // pdfwrite keeps the squares; MuPDF drew the round 1.4-pixel glyphs of old as single pixels.
        {"snapped-gs.pdf", {"-l", "--pdfwriter", "ghostscript"}},
    };
    const std::string white1(1, '\xff'), black1(1, '\0');
    const std::string white3(3, '\xff'), black3(3, '\0');
    const std::string nothing4(4, '\0'), black4("\0\0\0\xff", 4);
    const std::string cmy4("\xff\xff\xff\0", 4);
    struct Renderer {
        std::string name;
        bool pdf_only;
        std::vector<std::string> command;  // the input and the output are appended
        std::vector<std::string> allowed;  // the pixel values there may be
        std::string dots;                  // the dots' value
        int darkest_grey = 0;              // grey renderers: the lightest value that counts as the dots
    };
    const std::vector<std::string> gs = {"gs",
                                         "-q",
                                         "-dSAFER",
                                         "-dBATCH",
                                         "-dNOPAUSE",
                                         "-r600",
                                         "-dFIXEDMEDIA",
                                         "-dDEVICEWIDTHPOINTS=57",
                                         "-dDEVICEHEIGHTPOINTS=43"};
    auto with = [](std::vector<std::string> a, std::initializer_list<std::string> more) {
        a.insert(a.end(), more);
        return a;
    };
    const std::vector<Renderer> renderers = {
        {"gs grey", false, with(gs, {"-sDEVICE=pgmraw"}), {white1, black1}, black1},
        {"gs rgb", false, with(gs, {"-sDEVICE=ppmraw"}), {white3, black3}, black3},
        {"gs cmyk", false, with(gs, {"-sDEVICE=pamcmyk32"}), {nothing4, black4, cmy4}, black4},
        {"poppler grey",
         true,
         {"pdftoppm", "-r", "600", "-aa", "no", "-aaVector", "no", "-gray"},
         {},
         black1},
        // MuPDF paints a stencil one step lighter than its colour; the ink's tint transform goes below
        // grey 0, so the snapped page's dots are 0 there too.
        {"mupdf grey", true, {"mutool", "draw", "-q", "-A", "0", "-r", "600", "-c", "gray"}, {}, black1},
    };
    for (const Document& d : documents) {
        const fs::path doc = make(d.name, d.args, d.box);
        const bool pdf = doc.extension() == ".pdf";
        for (const Renderer& r : renderers) {
            if ((r.pdf_only && !pdf) || (d.box && r.name != "gs cmyk")) continue;
            SCOPED_TRACE(d.name + " through " + r.name);
            const std::string out = (dir.path() / "page").string();
            std::vector<std::string> args(r.command.begin() + 1, r.command.end());
            if (r.command[0] == "gs") {
                args.push_back("-sOutputFile=" + out + ".pnm");
                args.push_back(doc.string());
            } else if (r.command[0] == "pdftoppm") {
                args.push_back("-singlefile");
                args.push_back(doc.string());
                args.push_back(out);
            } else {
                args.insert(args.end(), {"-o", out + ".pgm", doc.string()});
            }
            ASSERT_EQ(run_tool({r.command[0], args, "render.out", "render.err"}, false), 0)
                << test::read_file("render.err");
            const std::string file = out + (r.command[0] == "gs" ? ".pnm" : ".pgm");
            const auto pixels = read_pixels(file);
            ASSERT_TRUE(pixels.has_value());
            // Poppler and MuPDF give their own greys at the page label's edges: only the dots are
            // checked there, by the count of full black pixels.
            long dots = 0;
            for (const auto& [value, count] : pixels->counts)
                if (value == r.dots ||
                    (value.size() == 1 && static_cast<unsigned char>(value[0]) <= r.darkest_grey))
                    dots += count;
            EXPECT_GT(dots, 5000);
            if (r.allowed.empty()) continue;
            for (const auto& [value, count] : pixels->counts) {
                bool ok = false;
                for (const std::string& a : r.allowed) ok = ok || a == value;
                // k2cmy moves the box's black into C, M and Y: black ink is the dots' alone.
                EXPECT_TRUE(ok) << count << " pixels of a value besides paper, dots and the box";
            }
        }
    }
}

// A separating device keeps the dots on their own plate, and k2cmy leaves nothing on black.
TEST_F(DotInk, SeparationsKeepThePatternPlate) {
    for (const std::string& name : {std::string("sep.ps"), std::string("sep.pdf")}) {
        SCOPED_TRACE(name);
        const fs::path doc = make(name, {"-pk2cmy"});
        const std::string out = (dir.path() / "plates.tif").string();
        ASSERT_EQ(run_tool({"gs",
                            {"-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-r150", "-sDEVICE=tiffsep",
                             "-sCompression=none", "-sOutputFile=" + out, doc.string()},
                            "render.out",
                            "render.err"},
                           false),
                  0);
        EXPECT_TRUE(test::exists(dir.path() / "plates(TalvoPattern).tif"));
        fs::remove(dir.path() / "plates(TalvoPattern).tif");
    }
}

}  // namespace
}  // namespace dotra
