// Placeholder until the template dictionary lands.
#include "pattern/TemplateDictionary.h"

namespace dotra {

std::shared_ptr<TemplateDictionary> load_template_dictionary(Run&, const std::string&) {
    return std::make_shared<TemplateDictionary>();
}

void run_conversion_query(const TemplateDictionary&, const std::string&) {}

}  // namespace dotra
