#include "lib/XmlReader.h"

#include <expat.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "lib/CommandTable.h"
#include "lib/EngineError.h"
#include "lib/EngineLog.h"
#include "lib/Interpreter.h"
#include "lib/ParameterStack.h"
#include "lib/StringPool.h"

namespace dotra {

namespace {

// Input is fed to the parser in blocks of this size. Large blocks matter for long attribute texts
// (stroke payloads): a start tag cut by the end of a block is scanned again from its beginning with the
// next block.
constexpr std::size_t kBlockSize = 65536;

struct ParserFree {
    void operator()(XML_Parser parser) const { XML_ParserFree(parser); }
};

class Dispatcher {
public:
    Dispatcher(Run& run, XML_Parser parser, std::span<const CommandFamily> families)
        : run_(run), parser_(parser), outer_scale_(run.params ? run.params->lookup("scale") : nullptr) {
        for (const CommandFamily& family : families) {
            if (family.watcher) watchers_.push_back(family.watcher);
            for (const CommandEntry& entry : family.commands) {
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
        run_.unit = scale_unit_factor(scales_.empty() ? outer_scale_ : scales_.back());
        run_.line = static_cast<int>(XML_GetCurrentLineNumber(parser_));
        auto set = std::make_unique<AttributeSet>();
        engine_log("<%s>\n", name);
        set->put("indent", child_indent(params.lookup("indent")));
        for (const char** a = attributes; a[0] && a[1]; a += 2) {
            set->put(a[0], run_text(run_, a[1]));
        }
        AttributeSet& own = *set;
        params.push(std::move(set));
        for (AttributeWatcher watcher : watchers_) watcher(run_, own);
        if (const StartHandler* handler = starts_.find(name))
            (*handler)(run_, own);
        else
            std::fprintf(stderr, "Warning: Don't know how to handle %s\n", name);
        const char* scale = own.find("scale");
        scales_.push_back(scale ? scale : scales_.empty() ? outer_scale_ : scales_.back());
    }

    void end(const char* name) {
        run_.line = static_cast<int>(XML_GetCurrentLineNumber(parser_));
        if (const EndHandler* handler = ends_.find(name)) (*handler)(run_);
        run_.params->pop();
        if (!scales_.empty()) scales_.pop_back();
        engine_log("</%s>\n", name);
    }

private:
    // The parent's indentation followed by three spaces. Indentations made only of spaces are tails of
    // one shared run of spaces, so that deep nesting costs memory in proportion to its depth, not to
    // its square.
    const char* child_indent(const char* parent) {
        std::size_t parent_length = 0;
        const std::less<const char*> before;
        if (parent && spaces_end_ && !before(parent, spaces_end_ - spaces_length_) &&
            !before(spaces_end_, parent)) {
            parent_length = static_cast<std::size_t>(spaces_end_ - parent);  // a tail of the shared run
        } else {
            std::string_view text(parent ? parent : "");
            if (text.find_first_not_of(' ') != std::string_view::npos)
                return run_text(run_, std::string(text) + "   ");
            parent_length = text.size();
        }
        const std::size_t length = parent_length + 3;
        if (length > spaces_length_) {
            const std::size_t size = std::max<std::size_t>({length, 2 * spaces_length_, 256});
            char* spaces = run_.pool->alloc(size);  // zero-terminated: one more byte than size
            std::fill_n(spaces, size, ' ');
            spaces_end_ = spaces + size;
            spaces_length_ = size;
        }
        return spaces_end_ - length;
    }

    Run& run_;
    XML_Parser parser_;
    StringDictionary<StartHandler> starts_;
    StringDictionary<EndHandler> ends_;
    std::vector<AttributeWatcher> watchers_;
    std::exception_ptr error_;
    // The scale that the children of each open element see (its own, else the one around it): the
    // stack is not searched from the top at every element start.
    const char* outer_scale_;
    std::vector<const char*> scales_;
    const char* spaces_end_ = nullptr;  // end of the longest run of spaces made so far (pool memory)
    std::size_t spaces_length_ = 0;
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

void parse_input(Run& run, std::FILE* input) { parse_input(run, input, engine_families()); }

void parse_input(Run& run, std::FILE* input, std::span<const CommandFamily> families) {
    std::unique_ptr<XML_ParserStruct, ParserFree> parser(XML_ParserCreate(nullptr));
    if (!parser) engine_abort(kErrMemory, "Error: Couldn't allocate memory for parser\n");
    Dispatcher dispatcher(run, parser.get(), families);
    XML_SetUserData(parser.get(), &dispatcher);
    XML_SetElementHandler(parser.get(), on_start, on_end);

    std::vector<char> block(kBlockSize);
    bool done = false;
    while (!done) {
        std::size_t length = std::fread(block.data(), 1, block.size(), input);
        if (std::ferror(input)) engine_abort(kErrIo, "Error: Input XML read error");
        done = std::feof(input) != 0;
        if (XML_Parse(parser.get(), block.data(), static_cast<int>(length), done) == XML_STATUS_ERROR) {
            dispatcher.rethrow_pending();
            engine_abortf(kErrXmlParse, "Error: Parse error at line %d:%s",
                          static_cast<int>(XML_GetCurrentLineNumber(parser.get())),
                          XML_ErrorString(XML_GetErrorCode(parser.get())));
        }
        dispatcher.rethrow_pending();
    }
}

}  // namespace dotra
