#include "lib/XmlReader.h"

#include <expat.h>

#include <cstdio>
#include <exception>
#include <memory>
#include <string>

#include "lib/CommandTable.h"
#include "lib/EngineError.h"
#include "lib/EngineLog.h"
#include "lib/Interpreter.h"
#include "lib/ParameterStack.h"

namespace dotra {

namespace {

constexpr std::size_t kBlockSize = 8192;
constexpr std::size_t kCodeMapPathCapacity = 511;

CodeMapLoader g_code_map_loader = nullptr;

struct ParserFree {
    void operator()(XML_Parser parser) const { XML_ParserFree(parser); }
};

class Dispatcher {
public:
    Dispatcher(Run& run, XML_Parser parser, const std::vector<std::span<const CommandEntry>>& families)
        : run_(run), parser_(parser) {
        for (auto family : families) {
            for (const CommandEntry& entry : family) {
                if (entry.start) starts_.insert(entry.name, entry.start);
                if (entry.end) ends_.insert(entry.name, entry.end);
            }
        }
    }

    // expat is C: nothing may be thrown through it. A handler's error is kept, the parser stopped, and
    // the error raised again once XML_Parse has returned.
    template <class F>
    void guarded(F f) {
        if (error_) return;
        try {
            f();
        } catch (...) {
            error_ = std::current_exception();
            XML_StopParser(parser_, XML_FALSE);
        }
    }

    void rethrow_pending() {
        if (error_) std::rethrow_exception(error_);
    }

    void start(const char* name, const char** attributes) {
        ParameterStack& params = *run_.params;
        run_.unit = scale_unit_factor(params.lookup("scale"));
        run_.line = static_cast<int>(XML_GetCurrentLineNumber(parser_));
        auto set = std::make_unique<AttributeSet>();
        engine_log("<%s>\n", name);
        const char* parent_indent = params.lookup("indent");
        set->put("indent", run_text(run_, std::string(parent_indent ? parent_indent : "") + "   "));
        for (const char** a = attributes; a[0] && a[1]; a += 2) {
            set->put(a[0], run_text(run_, a[1]));
            note_font_encoding(a[0], a[1]);
        }
        AttributeSet& own = *set;
        params.push(std::move(set));
        if (const StartHandler* handler = starts_.find(name))
            (*handler)(run_, own);
        else
            std::fprintf(stderr, "Warning: Don't know how to handle %s\n", name);
    }

    void end(const char* name) {
        run_.line = static_cast<int>(XML_GetCurrentLineNumber(parser_));
        if (const EndHandler* handler = ends_.find(name)) (*handler)(run_);
        run_.params->pop();
        engine_log("</%s>\n", name);
    }

private:
    // The JIS and SJIS code maps are loaded on their first use in a run.
    void note_font_encoding(const char* name, const char* value) {
        if (std::string_view(name) != "fontencoding") return;
        std::string_view kind(value);
        if (kind == "JIS" && !run_.jis_loaded) {
            load_code_map("data/codemap/JIS2Unicode.txt", "JIS");
            run_.jis_loaded = true;
        } else if (kind == "SJIS" && !run_.sjis_loaded) {
            load_code_map("data/codemap/SJIS2Unicode.txt", "SJIS");
            run_.sjis_loaded = true;
        }
    }

    void load_code_map(const char* file, const char* kind) {
        if (!g_code_map_loader) return;
        std::string path = (run_.settings.dotrahome + file).substr(0, kCodeMapPathCapacity);
        g_code_map_loader(run_, path, kind);
    }

    Run& run_;
    XML_Parser parser_;
    StringDictionary<StartHandler> starts_;
    StringDictionary<EndHandler> ends_;
    std::exception_ptr error_;
};

void XMLCALL on_start(void* data, const XML_Char* name, const XML_Char** attributes) {
    auto* d = static_cast<Dispatcher*>(data);
    d->guarded([&] { d->start(name, attributes); });
}

void XMLCALL on_end(void* data, const XML_Char* name) {
    auto* d = static_cast<Dispatcher*>(data);
    d->guarded([&] { d->end(name); });
}

}  // namespace

void set_code_map_loader(CodeMapLoader loader) { g_code_map_loader = loader; }

void parse_input(Run& run, std::FILE* input) {
    parse_input(run, input, {structure_commands(), pattern_commands()});
}

void parse_input(Run& run, std::FILE* input, const std::vector<std::span<const CommandEntry>>& families) {
    std::unique_ptr<XML_ParserStruct, ParserFree> parser(XML_ParserCreate(nullptr));
    if (!parser) engine_abort(kErrMemory, "Error: Couldn't allocate memory for parser\n");
    Dispatcher dispatcher(run, parser.get(), families);
    XML_SetUserData(parser.get(), &dispatcher);
    XML_SetElementHandler(parser.get(), on_start, on_end);

    char block[kBlockSize];
    bool done = false;
    while (!done) {
        std::size_t length = std::fread(block, 1, sizeof block, input);
        if (std::ferror(input)) engine_abort(kErrIo, "Error: Input XML read error");
        done = std::feof(input) != 0;
        if (XML_Parse(parser.get(), block, static_cast<int>(length), done) == XML_STATUS_ERROR) {
            dispatcher.rethrow_pending();
            engine_abortf(kErrXmlParse, "Error: Parse error at line %d:%s",
                          static_cast<int>(XML_GetCurrentLineNumber(parser.get())),
                          XML_ErrorString(XML_GetErrorCode(parser.get())));
        }
        dispatcher.rethrow_pending();
    }
}

}  // namespace dotra
