#include "lib/output/PdfCompose.h"

// The current qpdf interface: shared_ptr rather than the old PointerHolder.
#define POINTERHOLDER_TRANSITION 4
#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <exception>
#include <map>
#include <memory>
#include <utility>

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

// Copies objects of one file into the pattern layer, renumbered: an object is written as soon as it is
// met, the objects it refers to are queued and written after it, each once.
class ObjectCopier {
  public:
    explicit ObjectCopier(PatternPdfWriter& writer) : writer_(writer) {}

    // Writes object (and all it refers to) under the number id.
    // Writes object (and all it refers to) under the number id.
    void copy_as(QPDFObjectHandle object, int id) {
        numbers_[object.getObjGen()] = id;
        queue_.emplace_back(object, id);
        while (!queue_.empty()) {
            auto [next, number] = queue_.back();
            queue_.pop_back();
            write(next, number);
        }
    }

  private:
    void write(QPDFObjectHandle object, int id) {
        std::string text;
        if (object.isStream()) {
            std::shared_ptr<Buffer> data = object.getRawStreamData();
            text = "<<";
            QPDFObjectHandle dictionary = object.getDict();
            for (const std::string& key : dictionary.getKeys()) {
                if (key == "/Length") continue;
                append_entry(text, key, dictionary.getKey(key));
            }
            text += " /Length " + std::to_string(data->getSize()) + " >>\nstream\n";
            text.append(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
            text += "\nendstream";
        } else {
            append_direct(text, object);
        }
        writer_.write_object(id, text);
    }

    void append_entry(std::string& text, const std::string& key, QPDFObjectHandle value) {
        text += ' ';
        text += QPDFObjectHandle::newName(key).unparse();
        text += ' ';
        append_value(text, value);
    }

    // The object itself, its references renumbered.
    void append_direct(std::string& text, QPDFObjectHandle object) {
        if (object.isDictionary()) {
            text += "<<";
            for (const std::string& key : object.getKeys()) append_entry(text, key, object.getKey(key));
            text += " >>";
        } else if (object.isArray()) {
            text += '[';
            for (int i = 0; i < object.getArrayNItems(); ++i) {
                if (i) text += ' ';
                append_value(text, object.getArrayItem(i));
            }
            text += ']';
        } else {
            text += object.unparse();
        }
    }

    void append_value(std::string& text, QPDFObjectHandle value) {
        if (!value.isIndirect()) return append_direct(text, value);
        // A reference to a missing object is null (in a dictionary, qpdf leaves out its key).
        if (value.isNull()) {
            text += "null";
            return;
        }
        auto [found, added] = numbers_.try_emplace(value.getObjGen(), 0);
        if (added) {
            found->second = writer_.reserve_object();
            queue_.emplace_back(value, found->second);
        }
        text += std::to_string(found->second) + " 0 R";
    }

    PatternPdfWriter& writer_;
    std::map<QPDFObjGen, int> numbers_;
    std::vector<std::pair<QPDFObjectHandle, int>> queue_;
};

std::unique_ptr<QPDF> open_pdf(const std::string& path) {
    auto pdf = std::make_unique<QPDF>();
    pdf->setSuppressWarnings(true);
    pdf->processFile(path.c_str());
    return pdf;
}

}  // namespace

std::string write_content_forms(PatternPdfWriter& writer, const std::vector<ContentPart>& parts,
                                const std::vector<int>& forms) {
    try {
        std::size_t next = 0;  // the index of the next form in forms
        for (const ContentPart& part : parts) {
            // One content file's objects are held at a time (libqpdf keeps what it has read until the
            // file is closed; the parts are as many as Ghostscript processes, so a part holds its share
            // of the pages).
            std::unique_ptr<QPDF> source = open_pdf(part.path);
            std::vector<QPDFPageObjectHelper> content = QPDFPageDocumentHelper(*source).getAllPages();
            if (content.size() != part.pages.size())
                return part.path + " has " + std::to_string(content.size()) + " pages instead of " +
                       std::to_string(part.pages.size());
            ObjectCopier copier(writer);  // objects shared by the part's pages are written once
            for (QPDFPageObjectHelper& page : content) {
                if (next >= forms.size()) return "more content pages than pattern pages that take content";
                copier.copy_as(page.getFormXObjectForPage(), forms[next++]);
            }
        }
        if (next != forms.size())
            return "content for " + std::to_string(forms.size() - next) + " pages is missing";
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
