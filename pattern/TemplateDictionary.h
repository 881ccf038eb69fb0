// The template dictionary: segments, page templates, pidget groups and pidgets, aliases and keyboard
// layouts, loaded from data/dotra.xml at every run start.
#pragma once

#include <memory>
#include <string>

#include "lib/Run.h"

namespace dotra {

// Geometry of a page template, in dots.
struct PageTemplate {
    int number = 0;
    int width = 0;
    int height = 0;
    int pages = 1;  // pages per book
    int window_left = 0, window_top = 0, window_width = 0, window_height = 0;  // continuous window
    std::string name;
};

class TemplateDictionary {
public:
    virtual ~TemplateDictionary() = default;
};

// Pattern coordinates of a page's top-left pattern point, with the template of its segment.
struct PageOrigin {
    int x = 0;
    int y = 0;
    const PageTemplate* page_template = nullptr;
};

// Address text "s.h.b.p" -> its origin. A missing or illegal address, an undefined segment or a page
// outside its segment prints its line on standard error and raises engine error 23 (12 for a segment
// number out of range).
PageOrigin page_origin(const TemplateDictionary& templates, const char* address_text);

// Loads the file (and its includes) into a new dictionary. Raises engine errors 3, 5, 6, 10, 11.
std::shared_ptr<TemplateDictionary> load_template_dictionary(Run& run, const std::string& path);

// The debug conversion of the -@ switch: an address prints its origin, "x,y" prints its address.
void run_conversion_query(const TemplateDictionary& templates, const std::string& text);

}  // namespace dotra
