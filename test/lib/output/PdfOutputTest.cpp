// The pieces of the PDF output: page boxes, the directly written pattern PDF (also on a full disk) and the
// progress line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "lib/output/PatternPdf.h"
#include "lib/output/PdfBoxes.h"
#include "lib/output/PdfCompose.h"
#include "lib/output/PostScriptPages.h"
#include "lib/output/Progress.h"
#include "lib/tools/ToolRunner.h"
#include "test/lib/tools/TestFiles.h"

namespace dotra {
namespace {

void expect_rect(const PdfRect& r, double x0, double y0, double x1, double y1) {
    EXPECT_NEAR(r.x0, x0, 1e-9);
    EXPECT_NEAR(r.y0, y0, 1e-9);
    EXPECT_NEAR(r.x1, x1, 1e-9);
    EXPECT_NEAR(r.y1, y1, 1e-9);
}

TEST(PdfBoxes, CropPagesKeepMarksAndBleedPlainPagesTheirSize) {
    // With crop marks: trim at the crop offset, bleed around it, the marks' margin around that.
    PageBoxes crop = page_boxes({.w = 100, .h = 200, .ox = 70, .oy = 70, .margin = 62, .cx = 0, .cy = 0}, 5);
    expect_rect(crop.trim, 70, 70, 170, 270);
    expect_rect(crop.bleed, 65, 65, 175, 275);
    expect_rect(crop.media, 8, 8, 232, 332);
    // A bleed wider than the margin is kept inside the media box.
    expect_rect(page_boxes({.w = 100, .h = 200, .ox = 70, .oy = 70, .margin = 62}, 80).bleed, 8, 8, 232, 332);
    // Without: the page at its size, a scaled drawing centred in it.
    PageBoxes plain = page_boxes({.w = 100, .h = 200, .cx = 1.5, .cy = 2}, 0);
    expect_rect(plain.media, 0, 0, 103, 204);
    expect_rect(plain.trim, 0, 0, 103, 204);
    // The device holds the largest page on every side, whichever page that is.
    PdfRect device = device_extent({{.w = 100, .h = 300}, {.w = 200, .h = 100}}, 0);
    expect_rect(device, 0, 0, 200, 300);
}

TEST(PatternPdf, WritesAValidFileAndFailsOnAFullDisk) {
    test::TempDir dir;
    const std::string path = (dir.path() / "p.pdf").string();
    PatternPdfWriter writer;
    ASSERT_TRUE(writer.open(path, "Talvo Pattern (spot)"));
    writer.set_title("Notes (draft)");
    PdfPatternPage page;
    page.boxes = page_boxes({.w = 100, .h = 50}, 0);
    page.content = "q /GS0 gs /CS0 cs 1 scn BT /F0 1 Tf 1 0 0 1 0 10 Tm (ruld.) Tj ET Q\n";
    writer.add_page(page);
    page.font.big = true;  // a second font, for the big dots
    page.content = "q /GS0 gs /CS0 cs 1 scn BT /F0 1 Tf 1 0 0 1 0 10 Tm (RUld\x0e.) Tj ET Q\n";
    writer.add_page(page);
    EXPECT_EQ(writer.pages(), 2);
    ASSERT_TRUE(writer.finish());
    EXPECT_EQ(pdf_page_count(path), 2);
    EXPECT_EQ(run_tool({"qpdf", {"--check", path}, (dir.path() / "check").string(), ""}, true), 0);
    const std::string text = test::read_file(path);
    EXPECT_NE(text.find("/Separation /Talvo#20Pattern#20#28spot#29 /DeviceGray"), std::string::npos);
    EXPECT_NE(text.find("/OP true /op true /OPM 1"), std::string::npos);
    EXPECT_NE(text.find("/Title (Notes \\(draft\\))"), std::string::npos);
    EXPECT_NE(text.find("/Info "), std::string::npos);
    // The label's font is embedded when URW's Courier is installed (fonts-urw-base35, with Ghostscript).
    if (test::exists("/usr/share/fonts/type1/urw-base35/NimbusMonoPS-Regular.t1")) {
        EXPECT_NE(text.find("/BaseFont /NimbusMonoPS-Regular"), std::string::npos);
        EXPECT_NE(text.find("/FontFile "), std::string::npos);
        EXPECT_EQ(text.find("/BaseFont /Courier"), std::string::npos);
    }
    std::vector<PageBoxes> boxes = read_page_boxes(path);
    ASSERT_EQ(boxes.size(), 2u);
    expect_rect(boxes[1].trim, 0, 0, 100, 50);

    // Compressed content streams: the same pages, a valid file.
    const std::string packed = (dir.path() / "z.pdf").string();
    PatternPdfWriter zipped;
    ASSERT_TRUE(zipped.open(packed, "TalvoPattern"));
    zipped.set_title("Für 🖊");  // beyond ASCII: UTF-16 with its byte order mark, a surrogate pair
    zipped.set_compression(1);
    zipped.set_label_font((dir.path() / "missing.t1").string());  // then the standard Courier
    zipped.add_page(page);
    ASSERT_TRUE(zipped.finish());
    EXPECT_NE(test::read_file(packed).find("/Filter /FlateDecode"), std::string::npos);
    EXPECT_NE(test::read_file(packed).find("/Title <FEFF004600FC00720020D83DDD8A>"), std::string::npos);
    EXPECT_NE(test::read_file(packed).find("/BaseFont /Courier >>"), std::string::npos);

    // PDF/X-1a: version 1.3, the output intent, the PDF/X keys.
    const std::string x = (dir.path() / "x.pdf").string();
    PatternPdfWriter pdfx;
    pdfx.set_pdfx1a(true);
    ASSERT_TRUE(pdfx.open(x, "TalvoPattern"));
    pdfx.add_page(page);
    ASSERT_TRUE(pdfx.finish());
    const std::string xt = test::read_file(x);
    EXPECT_EQ(xt.compare(0, 8, "%PDF-1.3"), 0);
    for (const char* key :
         {"/OutputIntents [<< /Type /OutputIntent /S /GTS_PDFX", "/GTS_PDFXVersion (PDF/X-1:2001)",
          "/GTS_PDFXConformance (PDF/X-1a:2001)", "/Trapped /False", "/CreationDate (D:"})
        EXPECT_NE(xt.find(key), std::string::npos) << key;
    EXPECT_EQ(run_tool({"qpdf", {"--check", x}, (dir.path() / "check").string(), ""}, true), 0);
    EXPECT_EQ(run_tool({"qpdf", {"--check", packed}, (dir.path() / "check").string(), ""}, true), 0);

    // /dev/full takes the file and refuses its bytes: the writer reports that it could not finish.
    PatternPdfWriter full;
    ASSERT_TRUE(full.open("/dev/full", "TalvoPattern"));
    page.content.assign(4 << 20, ' ');
    full.add_page(page);
    EXPECT_FALSE(full.finish());
}

// As an update of another file: the file's bytes kept, the objects appended from the number given, each
// page a form holding its content (a big one written past the stream's buffer) and its resources.
TEST(PatternPdf, AppendsFormsToAnotherFile) {
    test::TempDir dir;
    const std::string path = (dir.path() / "base.pdf").string();
    const std::string base = "%PDF-1.4\n% another program's file\n";
    test::write_file(path, base);
    PatternPdfWriter writer;
    ASSERT_TRUE(writer.open_update(path, 40, "TalvoPattern"));
    PdfPatternPage page;
    page.boxes = page_boxes({.w = 100, .h = 50}, 0);
    page.content = "q /GS0 gs /CS0 cs 1 scn BT /F0 1 Tf 1 0 0 1 0 10 Tm (ruld.) Tj ET Q\n";
    writer.add_page(page);
    page.content = "BT (" + std::string(600000, 'u') + ") Tj ET\n";
    writer.add_page(page);
    ASSERT_TRUE(writer.finish());

    const std::string text = test::read_file(path);
    EXPECT_EQ(text.compare(0, base.size(), base), 0);
    EXPECT_EQ(text.find("/Type /Page"), std::string::npos);
    EXPECT_EQ(text.find("xref"), std::string::npos);
    const auto objects = writer.objects();
    ASSERT_FALSE(objects.empty());
    for (std::size_t i = 0; i < objects.size(); ++i) {
        EXPECT_EQ(objects[i].first, 40 + static_cast<int>(i));
        const std::string head = std::to_string(objects[i].first) + " 0 obj\n";
        EXPECT_EQ(text.compare(static_cast<std::size_t>(objects[i].second), head.size(), head), 0) << head;
    }
    EXPECT_EQ(writer.next_object(), 40 + static_cast<int>(objects.size()));
    ASSERT_EQ(writer.page_objects().size(), 2u);
    for (int form : writer.page_objects()) {
        const auto at =
            std::find_if(objects.begin(), objects.end(), [&](const auto& o) { return o.first == form; });
        ASSERT_NE(at, objects.end());
        const std::string dict = text.substr(static_cast<std::size_t>(at->second), 300);
        EXPECT_NE(dict.find("<< /Type /XObject /Subtype /Form /BBox [0.00000 0.00000 100.00000 50.00000] "
                            "/Resources << /Font << /F0 "),
                  std::string::npos)
            << dict;
    }
    EXPECT_NE(text.find("/Length 600012 >>\nstream\nBT (uuu"), std::string::npos);
    EXPECT_NE(text.find(std::string(600000, 'u') + ") Tj ET\n\nendstream"), std::string::npos);

    // A full disk is a failure here too.
    PatternPdfWriter full;
    ASSERT_TRUE(full.open_update("/dev/full", 7, "TalvoPattern"));
    full.add_page(page);
    EXPECT_FALSE(full.finish());
}

// A PDF file of the given objects (bodies of objects 1, 2, ...; 1 is the catalog), its cross-reference
// table computed.
std::string pdf_of(const std::vector<std::string>& objects) {
    std::string text = "%PDF-1.4\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        offsets.push_back(text.size());
        text += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const std::size_t xref = text.size();
    text += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (std::size_t at : offsets) {
        char line[24];
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", at);
        text += line;
    }
    text += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
            std::to_string(xref) + "\n%%EOF\n";
    return text;
}

std::size_t count_of(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

TEST(PdfCompose, ContentFormsGoIntoThePatternLayerObjectByObject) {
    test::TempDir dir;
    // Two content pages sharing a font that refers to itself and to a missing object, with a name and a
    // string that need escapes, and a compressed stream kept as it is.
    const std::string content = (dir.path() / "content.pdf").string();
    const std::string packed("x\x9c\x03\x00\x00\x00\x00\x01", 8);  // an empty Flate stream
    auto stream = [](const std::string& dictionary, const std::string& data) {
        return "<< " + dictionary + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data +
               "\nendstream";
    };
    test::write_file(
        content,
        pdf_of({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Count 2 /Kids [3 0 R 4 0 R] >>",
                "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 50] /Contents 5 0 R /Resources << "
                "/Font << /F1 7 0 R >> /XObject << /Z 8 0 R >> >> >>",
                "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 50] /Contents 6 0 R /Resources << "
                "/Font << /F1 7 0 R >> >> >>",
                stream("", "BT /F1 12 Tf 10 10 Td (One \\(1\\)) Tj ET"),
                stream("", "BT /F1 12 Tf (Two) Tj ET\n"),
                "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /A#20B 7 0 R /Gone 99 0 R >>",
                stream("/Type /XObject /Subtype /Form /BBox [0 0 1 1] /Filter /FlateDecode", packed)}));
    const std::string path = (dir.path() / "p.pdf").string();
    PatternPdfWriter writer;
    ASSERT_TRUE(writer.open(path, "TalvoPattern"));
    PdfPatternPage page;
    page.boxes = page_boxes({.w = 100, .h = 50}, 0);
    page.content = "q Q\n";
    std::vector<int> forms;
    for (int i = 1; i <= 3; ++i) {
        page.content_under = i != 2;  // pages 1 and 3 have content
        const int form = writer.add_page(page);
        EXPECT_EQ(form != 0, page.content_under);
        if (form) forms.push_back(form);
    }
    EXPECT_EQ(write_content_forms(writer, {{content, {1, 3}}}, forms), "");
    ASSERT_TRUE(writer.finish());
    EXPECT_EQ(run_tool({"qpdf", {"--check", path}, (dir.path() / "check").string(), ""}, true), 0)
        << test::read_file((dir.path() / "check").string());
    EXPECT_EQ(pdf_page_count(path), 3);
    const std::string text = test::read_file(path);
    EXPECT_EQ(count_of(text, "/BaseFont /Helvetica"), 1u);  // shared: written once
    EXPECT_EQ(count_of(text, "q /Fc Do Q"), 2u);
    EXPECT_NE(text.find("(One \\(1\\))"), std::string::npos);
    EXPECT_NE(text.find("/A#20B "), std::string::npos);
    EXPECT_EQ(text.find("/Gone"), std::string::npos);  // a key whose object is missing is no key
    EXPECT_NE(text.find(packed), std::string::npos);

    // A longer content file: 40 pages sharing one font, written once, each page's text under its page.
    std::vector<std::string> objects;
    std::string kids;
    objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
    for (int i = 0; i < 40; ++i) kids += " " + std::to_string(4 + 2 * i) + " 0 R";
    objects.push_back("<< /Type /Pages /Count 40 /Kids [" + kids + " ] >>");
    objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman >>");
    for (int i = 0; i < 40; ++i) {
        objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 50] /Contents " +
                          std::to_string(5 + 2 * i) + " 0 R /Resources << /Font << /F1 3 0 R >> >> >>");
        objects.push_back(stream("", "BT /F1 12 Tf (Page " + std::to_string(i + 1) + ") Tj ET"));
    }
    const std::string long_content = (dir.path() / "long.pdf").string();
    test::write_file(long_content, pdf_of(objects));
    PatternPdfWriter long_writer;
    const std::string long_path = (dir.path() / "l.pdf").string();
    ASSERT_TRUE(long_writer.open(long_path, "TalvoPattern"));
    std::vector<int> long_forms;
    ContentPart long_part{long_content, {}};
    for (int i = 1; i <= 40; ++i) {
        long_forms.push_back(long_writer.add_page(page));
        long_part.pages.push_back(i);
    }
    EXPECT_EQ(write_content_forms(long_writer, {long_part}, long_forms), "");
    ASSERT_TRUE(long_writer.finish());
    EXPECT_EQ(run_tool({"qpdf", {"--check", long_path}, (dir.path() / "check").string(), ""}, true), 0);
    const std::string long_text = test::read_file(long_path);
    EXPECT_EQ(count_of(long_text, "/BaseFont /Times-Roman"), 1u);
    for (std::size_t i = 0; i < long_forms.size(); ++i) {
        const std::size_t at = long_text.find("\n" + std::to_string(long_forms[i]) + " 0 obj\n");
        ASSERT_NE(at, std::string::npos);
        const std::string form = long_text.substr(at, long_text.find("endobj", at) - at);
        EXPECT_NE(form.find("(Page " + std::to_string(i + 1) + ")"), std::string::npos) << form;
    }

    // More content pages than places for them: an error, and the file still finishes valid.
    PatternPdfWriter short_writer;
    const std::string short_path = (dir.path() / "s.pdf").string();
    ASSERT_TRUE(short_writer.open(short_path, "TalvoPattern"));
    page.content_under = true;
    const std::vector<int> one = {short_writer.add_page(page)};
    EXPECT_NE(write_content_forms(short_writer, {{content, {1, 2}}}, one), "");
    EXPECT_NE(write_content_forms(short_writer, {{content, {1}}}, one), "");  // 2 pages in the file
    ASSERT_TRUE(short_writer.finish());
    EXPECT_EQ(run_tool({"qpdf", {"--check", short_path}, (dir.path() / "check").string(), ""}, true), 0);
}

TEST(PostScriptPages, RangesOfStandAlonePagesOnly) {
    const std::string doc =
        "%!PS\n%%EndComments\nprolog\n%%Page: 1 1\none\n%%Page: 2 2\ntwo\n"
        "%%Page: 3 3\nthree\n%%Trailer\n%%EOF\n";
    std::optional<PostScriptLayout> layout = page_layout(doc, 3);
    ASSERT_TRUE(layout.has_value());
    EXPECT_EQ(layout->pages, (std::vector<std::size_t>{doc.find("%%Page: 1"), doc.find("%%Page: 2"),
                                                       doc.find("%%Page: 3")}));
    EXPECT_EQ(layout->trailer, doc.find("%%Trailer"));
    // Pages that share forms, a page count that does not match, no trailer: not split.
    EXPECT_FALSE(page_layout("%%PageOrder: Special\n" + doc, 3).has_value());
    EXPECT_FALSE(page_layout(doc, 2).has_value());
    EXPECT_FALSE(page_layout(doc.substr(0, doc.find("%%Trailer")), 3).has_value());
    // A "%%Page:" inside a line is no page.
    EXPECT_TRUE(page_layout("x %%Page: 9 9\n" + doc, 3).has_value());

    test::TempDir dir;
    const std::string ps = (dir.path() / "doc.ps").string();
    test::write_file(ps, doc);
    auto parts = split_postscript(ps, 3, {{1, 1}, {2, 3}}, ps);
    ASSERT_TRUE(parts.has_value());
    ASSERT_EQ(parts->size(), 2u);
    EXPECT_EQ(test::read_file((*parts)[0].path()),
              "%!PS\n%%EndComments\nprolog\n%%Page: 1 1\none\n%%Trailer\n%%EOF\n");
    EXPECT_EQ(test::read_file((*parts)[1].path()),
              "%!PS\n%%EndComments\nprolog\n%%Page: 2 2\ntwo\n%%Page: 3 3\nthree\n%%Trailer\n%%EOF\n");
    const std::string first = (*parts)[0].path();
    parts.reset();
    EXPECT_FALSE(std::filesystem::exists(first));  // range files are temporary
}

TEST(Progress, LineTellsPagesAndTimeLeft) {
    EXPECT_EQ(progress_text("PDF content", 0, 200, 0), "PDF content: 0 of 200 pages");
    EXPECT_EQ(progress_text("PDF content", 50, 200, 10), "PDF content: 50 of 200 pages, about 30 s left");
    EXPECT_EQ(progress_text("Images", 200, 200, 12), "Images: 200 of 200 pages, about 0 s left");
}

}  // namespace
}  // namespace dotra
