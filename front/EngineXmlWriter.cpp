/*
 * Builds a Xerces DOM tree from a document and serialises it as the engine's XML, either to a file
 * or into a string. Write opens the library session, creates the root and appends the element that
 * a fresh PageBuilder makes for each page; serialise then writes the finished tree. Drawing areas
 * and clear patterns are converted to bottom edges on the way. A DOM exception ends in a message
 * on standard error and a false result.
 */
#include "front/EngineXmlWriter.h"

#include <cstdio>
#include <iostream>
#include <memory>
#include <xercesc/dom/DOM.hpp>
#include <xercesc/framework/LocalFileFormatTarget.hpp>
#include <xercesc/framework/MemBufFormatTarget.hpp>
#include <xercesc/util/XMLUni.hpp>

#include "front/DomReader.h"
#include "front/FrontLog.h"
#include "front/TalvoDoc.h"
#include "front/Units.h"
#include "front/XercesText.h"

namespace talvo {

using namespace xercesc;

namespace {

// Releases Xerces-C objects that are owned through release().
struct Releaser {
    template <class T>
    void operator()(T* object) const {
        object->release();
    }
};
template <class T>
using Released = std::unique_ptr<T, Releaser>;

class WriterErrors : public DOMErrorHandler {
  public:
    bool handleError(const DOMError& error) override {
        switch (error.getSeverity()) {
            case DOMError::DOM_SEVERITY_WARNING: std::cerr << "\nWarning Message: "; break;
            case DOMError::DOM_SEVERITY_ERROR: std::cerr << "\nError Message: "; break;
            default: std::cerr << "\nFatal Message: "; break;
        }
        std::cerr << narrow_from_xml(error.getMessage()) << "\n";
        // True asks the serialiser to carry on once the message is printed.
        return true;
    }
};

void report_write_failure(const XMLCh* message) {
    std::cerr << "An error occurred during creation of output transcoder. Msg is:" << narrow_from_xml(message)
              << "\n";
}

std::string two_decimals(float value) {
    // The largest float has 39 digits before the point; with sign, point, two decimals and
    // terminator that makes 44 characters, so 64 are enough.
    char text[64];
    std::snprintf(text, sizeof text, "%.2f", static_cast<double>(value));
    return text;
}

class PageBuilder {
  public:
    PageBuilder(DOMDocument& document, const DocPage& page) : document_(document), page_(page) {}

    // The element comes back unattached and the caller appends it to the root. The document owns
    // it from its creation, so an exception midway leaks nothing.
    DOMElement* Build() {
        DOMElement* element = Element(u"page");
        Set(element, u"pageaddr", page_.address.ToText());
        Set(element, u"width", dot_length(page_.width));
        Set(element, u"height", dot_length(page_.height));
        if (!page_.printCode.empty()) Set(element, u"ppc", page_.printCode);
        Set(element, u"name", page_name_attribute(page_));
        // The background carries only src, unlike the pictures from AddImage, which also get a
        // position and an angle.
        if (!page_.background.empty()) Set(Child(element, u"image"), u"src", page_.background);
        for (const TextItem& text : page_.Texts()) AddText(element, text);
        for (const ImageItem& image : page_.Images()) AddImage(element, image);
        for (const auto& area : page_.DrawingAreas()) {
            DOMElement* e = Child(element, u"drawingarea");
            // layoutTop runs down from the page's top edge, while y is the area's bottom edge
            // counted up from the page's bottom: with page height 3000, top 200 and height 500, y
            // is 2300. The subtraction runs in int64 so that intermediate values cannot wrap.
            SetRect(e, area->layoutLeft,
                    static_cast<int32_t>(int64_t{page_.height} - area->layoutTop - area->height), area->width,
                    area->height);
        }
        // The engine takes a rectangle's bottom edge; the item holds its top edge.
        for (const ClearPatternArea& clear : page_.ClearPatterns())
            SetRect(Child(element, u"clearpattern"), clear.x,
                    saturate_int32(static_cast<double>(clear.y) - clear.height), clear.width, clear.height);
        return element;
    }

  private:
    DOMElement* Element(const char16_t* name) { return document_.createElement(name); }
    DOMElement* Child(DOMElement* parent, const char16_t* name) {
        DOMElement* child = Element(name);
        parent->appendChild(child);
        return child;
    }
    static void Set(DOMElement* e, const char16_t* name, const std::string& value) {
        // The converted text is a temporary that lives until the end of the statement; the DOM
        // keeps its own copy.
        e->setAttribute(name, xml_from_narrow(value).c_str());
    }
    static void SetRect(DOMElement* e, int32_t x, int32_t y, int32_t width, int32_t height) {
        Set(e, u"x", dot_length(x));
        Set(e, u"y", dot_length(y));
        Set(e, u"width", dot_length(width));
        Set(e, u"height", dot_length(height));
    }

    void AddText(DOMElement* page, const TextItem& text) {
        // A label becomes two siblings, its colour element first and the text after it. A
        // component of 0.333 is written as 0.33.
        DOMElement* colour = Child(page, u"setcolor");
        Set(colour, u"r", two_decimals(text.colour.r));
        Set(colour, u"g", two_decimals(text.colour.g));
        Set(colour, u"b", two_decimals(text.colour.b));
        DOMElement* e = Child(page, u"text");
        e->setAttribute(u"text", xml_text(text.text));
        Set(e, u"x", dot_length(text.x));
        Set(e, u"y", dot_length(text.y));
        Set(e, u"size", text.size);
        Set(e, u"font", text.font);
        Set(e, u"fontencoding", text.fontEncoding);
        Set(e, u"angle", two_decimals(text.angle));
    }

    void AddImage(DOMElement* page, const ImageItem& image) {
        DOMElement* e = Child(page, u"image");
        Set(e, u"src", image.file);
        Set(e, u"x", dot_length(image.x));
        Set(e, u"y", dot_length(image.y));
        // A width or height of zero or less is left out rather than written as 0td; each is tested
        // on its own.
        if (image.width > 0) Set(e, u"width", dot_length(image.width));
        if (image.height > 0) Set(e, u"height", dot_length(image.height));
        Set(e, u"angle", two_decimals(image.angle));
    }

    DOMDocument& document_;
    const DocPage& page_;
};

// target is the path to write to when toFile is set; otherwise it receives the XML itself.
bool serialise(DOMImplementation& implementation, DOMDocument& document, std::string& target, bool toFile) {
    try {
        // Declared before writer so that it is destroyed after it: the serialiser's configuration
        // holds only a pointer to this handler.
        WriterErrors errors;
        Released<DOMLSSerializer> writer(
            static_cast<DOMImplementationLS&>(implementation).createLSSerializer());
        DOMConfiguration* config = writer->getDomConfig();
        config->setParameter(XMLUni::fgDOMErrorHandler, &errors);
        // Setting an unsupported parameter throws a DOMException, which would end the write, so
        // support is asked for first.
        if (config->canSetParameter(XMLUni::fgDOMWRTFormatPrettyPrint, true))
            config->setParameter(XMLUni::fgDOMWRTFormatPrettyPrint, true);
        writer->setNewLine(u"\r\n");
        Released<DOMLSOutput> output(static_cast<DOMImplementationLS&>(implementation).createLSOutput());
        std::unique_ptr<XMLFormatTarget> sink;
        // A non-owning view of sink, set only for string output; it later decides whether target
        // is filled.
        MemBufFormatTarget* memory = nullptr;
        if (toFile) {
            log_trace("Creating xml in file " + target);
            sink = std::make_unique<LocalFileFormatTarget>(xml_from_narrow(target).c_str());
        } else {
            log_info("Creating xml in string.");
            sink = std::make_unique<MemBufFormatTarget>();
            memory = static_cast<MemBufFormatTarget*>(sink.get());
        }
        output->setByteStream(sink.get());
        writer->write(&document, output.get());
        // Copied only after write has returned, so an exception before this point leaves the
        // caller's text as it was.
        if (memory) target.assign(reinterpret_cast<const char*>(memory->getRawBuffer()), memory->getLen());
        return true;
    } catch (const XMLException& e) {
        report_write_failure(e.getMessage());
    } catch (const DOMException& e) {
        // DOMException does not derive from XMLException, so it needs its own handler.
        report_write_failure(e.getMessage());
    }
    return false;
}

}  // namespace

std::string dot_length(int32_t dots) { return std::to_string(dots) + "td"; }

std::string page_name_attribute(const DocPage& page) {
    std::string name = page.NarrowName();
    // Each character is replaced by itself, without merging neighbours: "Sheet 1: 50%" becomes
    // "Sheet_1__50_".
    for (char& c : name)
        if (c == ' ' || c == ':' || c == '%') c = '_';
    // Only a name without characters falls back to the address; a name of blanks has become
    // underscores by now.
    return name.empty() ? page.address.ToText() : name;
}

bool EngineXmlWriter::Write(const TalvoDoc& document, std::string& target, bool toFile) {
    log_trace("Creating Dotra XML...");
    // Declared ahead of the DOM document so that the session ends after the document is released.
    XercesSession xerces;
    if (!xerces.Ok()) return false;
    // Asking for LS gives an implementation with load and save support, which the casts to
    // DOMImplementationLS in serialise rely on.
    DOMImplementation* implementation = DOMImplementationRegistry::getDOMImplementation(u"LS");
    if (!implementation) return false;
    bool written = false;
    try {
        Released<DOMDocument> xml(implementation->createDocument(nullptr, u"dotra", nullptr));
        DOMElement* root = xml->getDocumentElement();
        root->setAttribute(u"version", u"1.1.1_patch1");
        root->setAttribute(u"title", kDocumentTitle);
        for (const auto& page : document.Pages()) root->appendChild(PageBuilder(*xml, *page).Build());
        written = serialise(*implementation, *xml, target, toFile);
    } catch (const DOMException& e) {
        report_write_failure(e.getMessage());
    }
    return written;
}

}  // namespace talvo
