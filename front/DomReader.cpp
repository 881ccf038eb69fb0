/*
 * Parses an XML file into a DOM tree and walks its top levels, passing known elements to virtual
 * handlers that do nothing by default. ParseFile sets up the parser, then calls
 * HandleDocumentElement, which for a pad root goes on to HandleChildren. Derived classes override
 * the On handlers and read attributes through the two table functions. The tree belongs to the
 * parser kept in the reader, so element pointers last until the next parse or the reader's end.
 */
#include "front/DomReader.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <iostream>
#include <limits>
#include <xercesc/framework/LocalFileInputSource.hpp>
#include <xercesc/sax/HandlerBase.hpp>
#include <xercesc/sax/SAXParseException.hpp>
#include <xercesc/util/PlatformUtils.hpp>

#include "front/FrontLog.h"
#include "front/XercesText.h"
#include "util/StringPackage.h"

namespace talvo {

using namespace xercesc;

namespace {

// Entity references a description may expand in all. Descriptions need none; nested entities
// (a few hundred bytes that expand to gigabytes) end the parse with a fatal error instead.
constexpr XMLSize_t kEntityExpansionLimit = 100;

}  // namespace

XercesSession::XercesSession() {
    try {
        XMLPlatformUtils::Initialize();
        ok_ = true;
    } catch (const XMLException& e) {
        std::cerr << "Error during Xerces-c Initialization.\nException message:"
                  << narrow_from_xml(e.getMessage()) << "\n";
    }
}

XercesSession::~XercesSession() {
    // Xerces-C counts its initialisations. Terminating after a failed one would use up the count
    // of another session.
    if (!ok_) return;
    try {
        XMLPlatformUtils::Terminate();
    } catch (const XMLException& e) {
        std::cerr << "Error during Xerces-c Termination.\nException message:"
                  << narrow_from_xml(e.getMessage()) << "\n";
    }
}

XmlReader::XmlReader() = default;

XmlReader::~XmlReader() = default;  // the parser (and its document) goes before Xerces-C terminates

bool XmlReader::IsNamed(const DOMElement* element, std::u16string_view lowerName) {
    return equals_ignoring_case(element->getTagName(), lowerName);
}

// The root decides the path: pad leads to its children, while pagetemplate and upc are handed over
// whole. Another root is ignored without a message and still gives 1.
int XmlReader::HandleDocumentElement(const DOMElement* element) {
    if (IsNamed(element, u"pad")) {
        HandleChildren(element);
    } else if (IsNamed(element, u"pagetemplate")) {
        log_error("Can not handle templates. Generation of pattern and background images will fail.");
        OnPageTemplate(element);
    } else if (IsNamed(element, u"upc")) {
        OnUpc(element);
    }
    return 1;
}

int XmlReader::HandleChildren(const DOMNode* node) {
    // Looks at direct children only; a pages element nested deeper is not found, and unknown names
    // are skipped.
    ForEachChildElement(node, [this](const DOMElement* child) {
        if (IsNamed(child, u"spacedefinition"))
            OnSpaceDefinition(child);
        else if (IsNamed(child, u"pages"))
            OnPages(child);
    });
    return 1;
}

int XmlReader::ReadAttributesWide(const DOMElement* element, WideAttributes& table) {
    const DOMNamedNodeMap* attributes = element->getAttributes();
    const XMLSize_t count = attributes ? attributes->getLength() : 0;
    for (XMLSize_t i = 0; i < count; ++i) {
        const DOMNode* attribute = attributes->item(i);
        // Names that differ only in case share one key, and the later one in the map's order wins.
        // Entries already in the table stay unless they are overwritten, so a reused table mixes
        // elements.
        table[narrow_from_xml(lower_ascii(from_xml(attribute->getNodeName())).c_str())] =
            from_xml(attribute->getNodeValue());
    }
    return static_cast<int>(count);
}

int XmlReader::ReadAttributes(const DOMElement* element, NarrowAttributes& table) {
    // Goes through the virtual wide reader, so an override of that one also changes what is read
    // here.
    WideAttributes wide;
    const int count = ReadAttributesWide(element, wide);
    for (const auto& [name, value] : wide) table[name] = narrow_from_xml(value.c_str());
    return count;
}

int XmlReader::ParseFile(const std::string& path) {
    log_info("Parsing file: " + path);
    std::error_code ec;
    // The error_code overload keeps a file system error from throwing; it counts as not being a
    // regular file.
    if (!std::filesystem::is_regular_file(path, ec)) {
        log_error("Could not open file '" + path + "' for reading.");
        return -1;
    }
    // Set once the file is found, so after a missing file GetFileName still gives the previous
    // name.
    fileName_ = path;
    if (!xerces_.Ok()) {
        log_error("An error occurred during XML parsing. Message: Xerces-c is not initialized");
        return -1;
    }
    try {
        // A new parser for each file releases the former one together with its document, so
        // pointers from an earlier GetDocument become invalid here.
        parser_ = std::make_unique<XercesDOMParser>();
        parser_->setValidationScheme(XercesDOMParser::Val_Never);
        parser_->setLoadExternalDTD(false);
        parser_->setDisableDefaultEntityResolution(true);  // nothing outside the file is read
        parser_->setDoNamespaces(false);
        parser_->setDoSchema(false);
        parser_->setValidationSchemaFullChecking(false);
        // HandlerBase ignores warnings and recoverable errors, so only fatal errors end the parse.
        parser_->setErrorHandler(&errors_);  // a fatal error throws its SAXParseException
        limits_.setEntityExpansionLimit(kEntityExpansionLimit);
        // The parser keeps just a pointer, so the limit has to be in place before parse and
        // limits_ must live on.
        parser_->setSecurityManager(&limits_);
        const std::u16string widePath = xml_from_narrow(path);
        LocalFileInputSource source(widePath.c_str());
        parser_->parse(source);
        const DOMDocument* document = parser_->getDocument();
        const DOMElement* root = document ? document->getDocumentElement() : nullptr;
        if (!root) {
            log_error("An error occurred during XML parsing");
            return -1;
        }
        // Runs inside the try block, so an exception from an overridden handler is logged too and
        // gives -1. The returned number is not used.
        HandleDocumentElement(root);
        return 1;
    } catch (const XMLException& e) {
        log_error("An error occurred during XML parsing. Message: " + narrow_from_xml(e.getMessage()));
    } catch (const SAXParseException& e) {
        log_error(StringPackage::format(
            "An error occurred during XML parsing. Message: line %llu, column %llu: %s",
            static_cast<unsigned long long>(e.getLineNumber()),
            static_cast<unsigned long long>(e.getColumnNumber()), narrow_from_xml(e.getMessage()).c_str()));
    } catch (const DOMException& e) {
        log_error(StringPackage::format("A DOM error %d occurred during XML parsing. Message is: %s",
                                        static_cast<int>(e.code), narrow_from_xml(e.getMessage()).c_str()));
    } catch (...) {
        log_error("An error occurred during XML parsing");
    }
    return -1;
}

const std::string& XmlReader::GetFileName() const { return fileName_; }

// Null before the first parser is made; the caller does not own the document.
const DOMDocument* XmlReader::GetDocument() const { return parser_ ? parser_->getDocument() : nullptr; }

void XmlReader::OnSpaceDefinition(const DOMElement*) {}
void XmlReader::OnPages(const DOMElement*) {}
void XmlReader::OnUpc(const DOMElement*) {}
void XmlReader::OnPageTemplate(const DOMElement*) {}

std::string attribute_text(const NarrowAttributes& table, const std::string& name) {
    const auto it = table.find(name);
    return it == table.end() ? std::string() : it->second;
}

// For example " -12px" skips the blank, takes the sign, stops at "p" and gives -12.
int32_t attribute_number(const NarrowAttributes& table, const std::string& name) {
    const std::string text = attribute_text(table, name);
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    int64_t value = 0;
    // One above the largest int32_t, 2147483648, so that the smallest value can still be reached
    // after negation. Capping at every digit keeps the product far inside 64 bits however long the
    // text is.
    constexpr int64_t kLimit = int64_t{std::numeric_limits<int32_t>::max()} + 1;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i)
        value = std::min(kLimit, value * 10 + (text[i] - '0'));
    if (negative) value = -value;
    // Brings the positive cap back into range: "99999999999" stops at 2147483648 and becomes
    // 2147483647, while with a minus sign it gives -2147483648.
    return static_cast<int32_t>(
        std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

}  // namespace talvo
