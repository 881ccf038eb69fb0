#include "lib/output/PdfCompose.h"

// The current qpdf interface: shared_ptr rather than the old PointerHolder.
#define POINTERHOLDER_TRANSITION 4
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <exception>
#include <memory>

namespace dotra {

namespace {

QPDFObjectHandle rect_array(const PdfRect& r) {
    return QPDFObjectHandle::newArray(QPDFObjectHandle::Rectangle(r.x0, r.y0, r.x1, r.y1));
}

// Streams are copied as they are: the pattern layer stays as written, Ghostscript's content stays
// compressed as Ghostscript compressed it.
void write_as_is(QPDF& pdf, const std::string& output) {
    QPDFWriter writer(pdf, output.c_str());
    writer.setStreamDataMode(qpdf_s_preserve);
    writer.setCompressStreams(false);
    writer.setDecodeLevel(qpdf_dl_none);
    writer.setPreserveUnreferencedObjects(false);
    writer.write();
}

std::unique_ptr<QPDF> open_pdf(const std::string& path) {
    auto pdf = std::make_unique<QPDF>();
    pdf->setSuppressWarnings(true);
    pdf->processFile(path.c_str());
    return pdf;
}

}  // namespace

std::string overlay_content(const std::string& pattern, const std::vector<ContentPart>& parts,
                            const std::string& output) {
    try {
        std::unique_ptr<QPDF> base = open_pdf(pattern);
        std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(*base).getAllPages();
        int form = 0;
        for (const ContentPart& part : parts) {
            // Only one content file's objects are held at a time: its pages' content is taken into
            // memory (the one stream of a page, small), and what else the copies use (fonts, images)
            // is read from the file, which stays open, when the output is written.
            std::unique_ptr<QPDF> source = open_pdf(part.path);
            std::vector<QPDFPageObjectHelper> content = QPDFPageDocumentHelper(*source).getAllPages();
            if (content.size() != part.pages.size())
                return part.path + " has " + std::to_string(content.size()) + " pages instead of " +
                       std::to_string(part.pages.size());
            for (std::size_t i = 0; i < content.size(); ++i) {
                const int number = part.pages[i];
                if (number < 1 || static_cast<std::size_t>(number) > pages.size())
                    return "content for page " + std::to_string(number) + " which the document does not have";
                QPDFObjectHandle page_form = content[i].getFormXObjectForPage();
                page_form.replaceStreamData(page_form.getRawStreamData(), QPDFObjectHandle::newNull(),
                                            QPDFObjectHandle::newNull());
                QPDFObjectHandle xobject = base->copyForeignObject(page_form);
                QPDFPageObjectHelper& page = pages[static_cast<std::size_t>(number - 1)];
                QPDFObjectHandle resources = page.getAttribute("/Resources", true);
                if (!resources.hasKey("/XObject"))
                    resources.replaceKey("/XObject", QPDFObjectHandle::newDictionary());
                const std::string name = "/Fc" + std::to_string(++form);
                resources.getKey("/XObject").replaceKey(name, xobject);
                page.addPageContents(base->newStream("q " + name + " Do Q\n"), true);
            }
        }
        write_as_is(*base, output);
        return {};
    } catch (const std::exception& error) {
        return error.what();
    }
}

std::string set_page_boxes(const std::string& input, const std::vector<PageBoxes>& boxes,
                           const std::string& output) {
    try {
        std::unique_ptr<QPDF> pdf = open_pdf(input);
        std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(*pdf).getAllPages();
        for (std::size_t i = 0; i < pages.size() && i < boxes.size(); ++i) {
            QPDFObjectHandle page = pages[i].getObjectHandle();
            page.replaceKey("/MediaBox", rect_array(boxes[i].media));
            page.replaceKey("/TrimBox", rect_array(boxes[i].trim));
            page.replaceKey("/BleedBox", rect_array(boxes[i].bleed));
            if (page.hasKey("/CropBox")) page.removeKey("/CropBox");
        }
        write_as_is(*pdf, output);
        return {};
    } catch (const std::exception& error) {
        return error.what();
    }
}

std::vector<PageBoxes> read_page_boxes(const std::string& path) {
    std::vector<PageBoxes> boxes;
    try {
        std::unique_ptr<QPDF> pdf = open_pdf(path);
        auto rect = [](QPDFObjectHandle box) {
            QPDFObjectHandle::Rectangle r = box.getArrayAsRectangle();
            return PdfRect{r.llx, r.lly, r.urx, r.ury};
        };
        for (QPDFPageObjectHelper& page : QPDFPageDocumentHelper(*pdf).getAllPages()) {
            PageBoxes b;
            b.media = rect(page.getMediaBox());
            b.trim = rect(page.getTrimBox());
            b.bleed = rect(page.getBleedBox());
            boxes.push_back(b);
        }
    } catch (const std::exception&) {
        boxes.clear();
    }
    return boxes;
}

int pdf_page_count(const std::string& path) {
    try {
        std::unique_ptr<QPDF> pdf = open_pdf(path);
        return static_cast<int>(QPDFPageDocumentHelper(*pdf).getAllPages().size());
    } catch (const std::exception&) {
        return -1;
    }
}

}  // namespace dotra
