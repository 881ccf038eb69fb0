// Template files with their includes. The input holds up to four files separated by zero bytes:
// main.xml, a.xml, b.xml and sub/c.xml, in that order; main.xml is read, and includes may name the
// others (or files that are missing, or main.xml itself).
#include <cstdint>
#include <filesystem>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "lib/EngineError.h"
#include "lib/Interpreter.h"
#include "pattern/TemplateDictionary.h"
#include "pattern/TemplateReader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const char* const kNames[] = {"main.xml", "a.xml", "b.xml", "sub/c.xml"};
    std::vector<std::string_view> parts;
    std::string_view rest = fuzz::as_text(data, size);
    while (parts.size() < 3 && rest.find('\0') != std::string_view::npos) {
        parts.push_back(rest.substr(0, rest.find('\0')));
        rest.remove_prefix(parts.back().size() + 1);
    }
    parts.push_back(rest);
    for (std::size_t i = 0; i < std::size(kNames); ++i) {
        if (i < parts.size()) {
            fuzz::write_file(kNames[i], parts[i]);
        } else {
            std::error_code ignored;
            std::filesystem::remove(fuzz::work_dir() / kNames[i], ignored);  // a missing include
        }
    }
    dotra::Run run;
    dotra::TemplateDictionary dictionary;
    try {
        dotra::read_template_file(dictionary, (fuzz::work_dir() / "main.xml").string(),
                                  [&run](const char* text) { return dotra::read_length(run, text, 0.0); });
    } catch (const dotra::EngineError&) {
    } catch (const std::bad_alloc&) {
    }
    return 0;
}
