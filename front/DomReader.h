// The front's DOM reader (class XmlReader; the engine's expat reader is lib/XmlReader.h): parses one XML
// file with Xerces-C and hands the elements it knows to overridable
// handlers. Element names are compared without regard to case; attribute names are lower-cased.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <xercesc/dom/DOM.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>
#include <xercesc/sax/HandlerBase.hpp>
#include <xercesc/util/SecurityManager.hpp>

namespace talvo {

using WideAttributes = std::map<std::string, std::u16string>;
using NarrowAttributes = std::map<std::string, std::string>;

// Holds one counted initialisation of Xerces-C for its lifetime. A failure to initialise is reported
// on standard error and leaves Ok() false.
class XercesSession {
  public:
    XercesSession();
    ~XercesSession();
    XercesSession(const XercesSession&) = delete;
    XercesSession& operator=(const XercesSession&) = delete;
    bool Ok() const { return ok_; }

  private:
    bool ok_ = false;
};

class XmlReader {
  public:
    XmlReader();

    virtual int HandleDocumentElement(const xercesc::DOMElement* element);
    virtual int HandleChildren(const xercesc::DOMNode* node);
    // Fill table with every attribute (lower-cased name -> value); return the attribute count.
    virtual int ReadAttributesWide(const xercesc::DOMElement* element, WideAttributes& table);
    virtual int ReadAttributes(const xercesc::DOMElement* element, NarrowAttributes& table);
    virtual ~XmlReader();
    // 1 when the file was parsed and handled, -1 otherwise (the reason is in the log).
    virtual int ParseFile(const std::string& path);
    virtual const std::string& GetFileName() const;
    virtual const xercesc::DOMDocument* GetDocument() const;
    virtual void OnSpaceDefinition(const xercesc::DOMElement* element);
    virtual void OnPages(const xercesc::DOMElement* element);
    virtual void OnUpc(const xercesc::DOMElement* element);
    virtual void OnPageTemplate(const xercesc::DOMElement* element);

    XmlReader(const XmlReader&) = delete;
    XmlReader& operator=(const XmlReader&) = delete;

  protected:
    // Child elements of node, in order.
    template <class F>
    static void ForEachChildElement(const xercesc::DOMNode* node, F&& handle) {
        for (auto* child = node->getFirstChild(); child; child = child->getNextSibling())
            if (child->getNodeType() == xercesc::DOMNode::ELEMENT_NODE)
                handle(static_cast<const xercesc::DOMElement*>(child));
    }
    static bool IsNamed(const xercesc::DOMElement* element, std::u16string_view lowerName);

  private:
    XercesSession xerces_;
    std::string fileName_;
    xercesc::HandlerBase errors_;
    xercesc::SecurityManager limits_;  // outlives the parser that points at it
    std::unique_ptr<xercesc::XercesDOMParser> parser_;
};

// The value of a lower-cased attribute name, or the empty text when absent.
std::string attribute_text(const NarrowAttributes& table, const std::string& name);
// Decimal integer in the manner of atoi: leading blanks and a sign, stops at the first non-digit, 0
// without digits; saturates instead of wrapping.
int32_t attribute_number(const NarrowAttributes& table, const std::string& name);

}  // namespace talvo
