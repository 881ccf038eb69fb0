// The element handlers of the template files and their table.
#pragma once

namespace dotra {

class TemplateReader;
class TemplateAttributes;

// The element table: one entry per element name of the template files.
struct TemplateElement {
    const char* name;
    void (*start)(TemplateReader& reader, const TemplateAttributes& attributes);
    void (*end)(TemplateReader& reader);  // may be null
};

// The entry for an element name, or null.
const TemplateElement* find_template_element(const char* name);

}  // namespace dotra
