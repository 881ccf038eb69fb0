// The template dictionary: segments, page templates, pidget groups and pidgets, aliases and keyboard
// layouts, loaded from data/dotra.xml at every run start.
#pragma once

#include <memory>
#include <string>

#include "lib/Run.h"

namespace dotra {

class TemplateDictionary {
public:
    virtual ~TemplateDictionary() = default;
};

// Loads the file (and its includes) into a new dictionary. Raises engine errors 3, 5, 6, 10, 11.
std::shared_ptr<TemplateDictionary> load_template_dictionary(Run& run, const std::string& path);

// The debug conversion of the -@ switch: an address prints its origin, "x,y" prints its address.
void run_conversion_query(const TemplateDictionary& templates, const std::string& text);

}  // namespace dotra
