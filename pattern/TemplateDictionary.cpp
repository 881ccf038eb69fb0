// Placeholder until the template dictionary lands.
#include "pattern/TemplateDictionary.h"

#include <cstdio>

#include "lib/EngineError.h"

namespace dotra {

std::shared_ptr<TemplateDictionary> load_template_dictionary(Run&, const std::string&) {
    return std::make_shared<TemplateDictionary>();
}

void run_conversion_query(const TemplateDictionary&, const std::string&) {}

PageOrigin page_origin(const TemplateDictionary&, const char* address_text) {
    std::fprintf(stderr, "Error, illegal adress: %s\n", address_text ? address_text : "");
    engine_abort(kErrPaperAddress, "");
}

}  // namespace dotra
