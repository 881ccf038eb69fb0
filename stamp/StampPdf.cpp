#include "stamp/StampPdf.h"

// The current qpdf interface: shared_ptr rather than the old PointerHolder.
#define POINTERHOLDER_TRANSITION 4
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <algorithm>
#include <array>
#include <cstdio>
#include <exception>
#include <memory>

namespace dotra::stamp {

namespace {

PdfRect rect_of(QPDFObjectHandle box) {
    const QPDFObjectHandle::Rectangle r = box.getArrayAsRectangle();
    return {std::min(r.llx, r.urx), std::min(r.lly, r.ury), std::max(r.llx, r.urx), std::max(r.lly, r.ury)};
}

QPDFObjectHandle rect_array(const PdfRect& r) {
    return QPDFObjectHandle::newArray(QPDFObjectHandle::Rectangle(r.x0, r.y0, r.x1, r.y1));
}

int page_rotation(QPDFPageObjectHelper& page) {
    QPDFObjectHandle rotate = page.getAttribute("/Rotate", false);
    const int degrees = rotate.isInteger() ? static_cast<int>(rotate.getIntValue()) : 0;
    const int r = ((degrees % 360) + 360) % 360;
    return r % 90 == 0 ? r : 0;
}

std::unique_ptr<QPDF> open_pdf(const std::string& path) {
    auto pdf = std::make_unique<QPDF>();
    pdf->setSuppressWarnings(true);
    pdf->processFile(path.c_str());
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

// A resource dictionary of the page's own: an inherited or shared one is copied first, so that adding
// a name changes no other page.
QPDFObjectHandle own_dictionary(QPDFObjectHandle holder, const char* key) {
    QPDFObjectHandle dict = holder.getKey(key);
    if (!dict.isDictionary()) {
        dict = QPDFObjectHandle::newDictionary();
    } else if (dict.isIndirect()) {
        dict = dict.shallowCopy();
    }
    holder.replaceKey(key, dict);
    return dict;
}

}  // namespace

double InputPage::width() const { return rotate % 180 == 0 ? trim.x1 - trim.x0 : trim.y1 - trim.y0; }
double InputPage::height() const { return rotate % 180 == 0 ? trim.y1 - trim.y0 : trim.x1 - trim.x0; }

std::optional<std::vector<InputPage>> read_input_pages(const std::string& path, std::string& error) {
    try {
        std::unique_ptr<QPDF> pdf = open_pdf(path);
        if (pdf->isEncrypted()) {
            error = path + " is encrypted; decrypt it first (qpdf --decrypt)";
            return std::nullopt;
        }
        std::vector<InputPage> pages;
        for (QPDFPageObjectHelper& page : QPDFPageDocumentHelper(*pdf).getAllPages()) {
            InputPage p;
            p.trim = rect_of(page.getTrimBox());
            p.rotate = page_rotation(page);
            if (!(p.trim.x1 - p.trim.x0 > 1 && p.trim.y1 - p.trim.y0 > 1)) {
                error = path + ": page " + std::to_string(pages.size() + 1) + " has no usable page box";
                return std::nullopt;
            }
            pages.push_back(p);
        }
        if (pdf->anyWarnings()) {
            error = path +
                    " is damaged (its structure had to be repaired); repair it first (qpdf in.pdf out.pdf)";
            return std::nullopt;
        }
        if (pages.empty()) {
            error = path + " has no pages";
            return std::nullopt;
        }
        return pages;
    } catch (const std::exception& e) {
        error = path + " cannot be read as a PDF: " + e.what();
        return std::nullopt;
    }
}

std::string compose_pattern(const std::string& input, const std::string& pattern, bool under,
                            const std::string& output) {
    try {
        std::unique_ptr<QPDF> base = open_pdf(input);
        std::unique_ptr<QPDF> layer = open_pdf(pattern);
        std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(*base).getAllPages();
        std::vector<QPDFPageObjectHelper> layers = QPDFPageDocumentHelper(*layer).getAllPages();
        if (layers.size() != pages.size())
            return "the pattern layer has " + std::to_string(layers.size()) + " pages for " +
                   std::to_string(pages.size());
        for (std::size_t i = 0; i < pages.size(); ++i) {
            QPDFPageObjectHelper& page = pages[i];
            const PdfRect trim = rect_of(page.getTrimBox());
            const int rotate = page_rotation(page);
            const PdfRect layer_media = rect_of(layers[i].getMediaBox());
            const PdfRect layer_trim = rect_of(layers[i].getTrimBox());
            const PdfRect layer_bleed = rect_of(layers[i].getBleedBox());
            QPDFObjectHandle form = layers[i].getFormXObjectForPage(false);
            form.getDict().replaceKey("/BBox",
                                      rect_array(layer_media));  // the crop marks lie outside the trim
            QPDFObjectHandle copied = base->copyForeignObject(form);

            // The pattern's trim box on the page's trim box, turned as the page is shown.
            Matrix m = shown_to_page(trim, rotate);
            m.e += -layer_trim.x0 * m.a - layer_trim.y0 * m.c;
            m.f += -layer_trim.x0 * m.b - layer_trim.y0 * m.d;

            QPDFObjectHandle object = page.getObjectHandle();
            if (!object.hasKey("/Resources"))
                object.replaceKey("/Resources", page.getAttribute("/Resources", true));
            QPDFObjectHandle resources = own_dictionary(object, "/Resources");
            QPDFObjectHandle xobjects = own_dictionary(resources, "/XObject");
            std::string name = "/TalvoPattern";
            for (int n = 1; xobjects.hasKey(name); ++n) name = "/TalvoPattern" + std::to_string(n);
            xobjects.replaceKey(name, copied);
            const std::string draw = "q " + number(m.a) + " " + number(m.b) + " " + number(m.c) + " " +
                                     number(m.d) + " " + number(m.e) + " " + number(m.f) + " cm " + name +
                                     " Do Q\n";
            if (under) {
                page.addPageContents(base->newStream(draw), true);
            } else {
                // The content's own graphics state ends with it.
                page.addPageContents(base->newStream("q\n"), true);
                page.addPageContents(base->newStream("\nQ\n" + draw), false);
            }
            if (!same_rect(layer_media, layer_trim)) {
                // Crop marks and bleed: the sheet grows round the finished page.
                PdfRect media = transformed(m, layer_media);
                const PdfRect old = rect_of(page.getMediaBox());
                media = {std::min(media.x0, old.x0), std::min(media.y0, old.y0), std::max(media.x1, old.x1),
                         std::max(media.y1, old.y1)};
                object.replaceKey("/MediaBox", rect_array(media));
                object.replaceKey("/CropBox", rect_array(media));
                object.replaceKey("/TrimBox", rect_array(trim));
                object.replaceKey("/BleedBox", rect_array(transformed(m, layer_bleed)));
            }
        }
        QPDFWriter writer(*base, output.c_str());
        // Streams are copied as they are: the input's stay as its maker compressed them.
        writer.setStreamDataMode(qpdf_s_preserve);
        writer.setDecodeLevel(qpdf_dl_none);
        writer.write();
        if (base->anyWarnings())
            return input + " is damaged (libqpdf had to repair objects while copying it)";
        return {};
    } catch (const std::exception& e) {
        return e.what();
    }
}

}  // namespace dotra::stamp
