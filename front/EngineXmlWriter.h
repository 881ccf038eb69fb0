// Turns a document into the engine's XML input: one dotra root, one page element per page, and inside
// each page its background picture, labels, pictures, drawing areas and clear-pattern rectangles.
#pragma once

#include <string>

namespace talvo {

class TalvoDoc;
class DocPage;

// The title the engine copies into the PostScript title comment.
inline constexpr char16_t kDocumentTitle[] = u"Talvo document";

class EngineXmlWriter {
  public:
    // Writes the XML for document into the file named by target (toFile) or into target itself.
    // Returns false when the library failed while writing; the message is on standard error.
    bool Write(const TalvoDoc& document, std::string& target, bool toFile);
};

// A length attribute: the dot count followed by "td".
std::string dot_length(int32_t dots);
// The page's name attribute: blanks, colons and percent signs become "_"; the address text when empty.
std::string page_name_attribute(const DocPage& page);

}  // namespace talvo
