/*
 * Supplies the text family with an attribute watcher instead of commands of its own. The watcher
 * checks an element's own fontencoding and fetches the matching map; the run's state remembers
 * what is loaded, while the loader pointer is shared by every run.
 */
#include "commands/text/TextCommands.h"

#include <string_view>

#include "lib/Interpreter.h"
#include "mixed/multilanguagesupport/CodeMapLoader.h"

namespace dotra {

namespace {

constexpr std::size_t kCodeMapPathCapacity = 511;

CodeMapLoader g_code_map_loader = load_code_map;

void load_installed_map(Run& run, const char* file, const char* kind) {
    // No separator is added, so dotrahome must end with one. A joined path over 511 characters is
    // cut, not refused.
    std::string path = (run.settings.dotrahome + file).substr(0, kCodeMapPathCapacity);
    g_code_map_loader(run, path, kind);
}

// The JIS and SJIS code maps are loaded on their first use in a run.
void watch_font_encoding(Run& run, const AttributeSet& own) {
    const char* value = own_text(own, "fontencoding");
    if (!value) return;
    std::string_view kind(value);
    CodeMapsLoaded& loaded = run.state<CodeMapsLoaded>();
    if (kind == "JIS" && !loaded.jis) {
        load_installed_map(run, "data/codemap/JIS2Unicode.txt", "JIS");
        // Set after the load, so a loader that throws leaves the map to be tried again.
        loaded.jis = true;
    } else if (kind == "SJIS" && !loaded.sjis) {
        load_installed_map(run, "data/codemap/SJIS2Unicode.txt", "SJIS");
        loaded.sjis = true;
    }
}

}  // namespace

void set_code_map_loader(CodeMapLoader loader) { g_code_map_loader = loader ? loader : load_code_map; }

const CommandFamily& text_family() {
    static const CommandFamily family{"text", {}, watch_font_encoding};
    return family;
}

}  // namespace dotra
