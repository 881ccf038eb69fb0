#include "lib/XmlReader.h"

#include <expat.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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
#include "lib/tools/Cancel.h"

namespace dotra {

namespace {

// Input is fed to the parser in blocks of at least this size (stroke payloads are long attribute
// texts); a token that is still open at the end of a block makes the next block larger (parse_input).
constexpr std::size_t kBlockSize = 65536;
constexpr std::size_t kLargestBlock = std::size_t{1} << 30;  // XML_GetBuffer takes an int

struct ParserFree {
    void operator()(XML_Parser parser) const { XML_ParserFree(parser); }
};

// The parser's own memory (its buffer, the token it stands in, the attributes of one element) is
// counted, and refused past the limit: expat then fails with "out of memory" instead of taking the
// machine's memory for one endless token. expat's memory functions carry no context, so the count of
// the parser being created or run on this thread is reached through t_parser_memory.
struct ParserMemory {
    std::size_t used = 0;
    std::size_t limit = 0;
    bool refused = false;
};
thread_local ParserMemory* t_parser_memory = nullptr;

// Each block carries its size in front, so that free and realloc can count it.
constexpr std::size_t kHeader = alignof(std::max_align_t);

bool may_take(std::size_t size) {
    ParserMemory* m = t_parser_memory;
    if (!m) return true;
    if (size > m->limit || m->used > m->limit - size) {
        m->refused = true;
        return false;
    }
    return true;
}

void count(std::ptrdiff_t change) {
    if (ParserMemory* m = t_parser_memory) m->used += static_cast<std::size_t>(change);
}

void* counted_malloc(std::size_t size) {
    if (size > SIZE_MAX - kHeader || !may_take(size)) return nullptr;
    auto* block = static_cast<unsigned char*>(std::malloc(size + kHeader));
    if (!block) return nullptr;
    std::memcpy(block, &size, sizeof size);
    count(static_cast<std::ptrdiff_t>(size));
    return block + kHeader;
}

void counted_free(void* pointer) {
    if (!pointer) return;
    auto* block = static_cast<unsigned char*>(pointer) - kHeader;
    std::size_t size = 0;
    std::memcpy(&size, block, sizeof size);
    count(-static_cast<std::ptrdiff_t>(size));
    std::free(block);
}

void* counted_realloc(void* pointer, std::size_t size) {
    if (!pointer) return counted_malloc(size);
    auto* block = static_cast<unsigned char*>(pointer) - kHeader;
    std::size_t old_size = 0;
    std::memcpy(&old_size, block, sizeof old_size);
    if (size > old_size && (size > SIZE_MAX - kHeader || !may_take(size - old_size))) return nullptr;
    auto* grown = static_cast<unsigned char*>(std::realloc(block, size + kHeader));
    if (!grown) return nullptr;
    std::memcpy(grown, &size, sizeof size);
    count(static_cast<std::ptrdiff_t>(size) - static_cast<std::ptrdiff_t>(old_size));
    return grown + kHeader;
}

constexpr XML_Memory_Handling_Suite kCountedMemory = {counted_malloc, counted_realloc, counted_free};

// Makes m the count of the parsers on this thread for the guard's lifetime.
class ParserMemoryScope {
  public:
    explicit ParserMemoryScope(ParserMemory& m) : previous_(t_parser_memory) { t_parser_memory = &m; }
    ~ParserMemoryScope() { t_parser_memory = previous_; }
    ParserMemoryScope(const ParserMemoryScope&) = delete;
    ParserMemoryScope& operator=(const ParserMemoryScope&) = delete;

  private:
    ParserMemory* previous_;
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
        check_cancelled();
        ParameterStack& params = *run_.params;
        if (scales_.size() >= run_.limits.max_depth)
            engine_abortf(kErrXmlParse, "Error: elements nested deeper than %zu at line %d",
                          run_.limits.max_depth, static_cast<int>(XML_GetCurrentLineNumber(parser_)));
        run_.unit = scale_unit_factor(scales_.empty() ? outer_scale_ : scales_.back());
        run_.line = static_cast<int>(XML_GetCurrentLineNumber(parser_));
        auto set = std::make_unique<AttributeSet>();
        engine_log(run_, "<%s>\n", name);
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
            engine_warn(run_, "Warning: Don't know how to handle %s\n", name);
        const char* scale = own.find("scale");
        scales_.push_back(scale ? scale : scales_.empty() ? outer_scale_ : scales_.back());
    }

    void end(const char* name) {
        check_cancelled();
        run_.line = static_cast<int>(XML_GetCurrentLineNumber(parser_));
        if (const EndHandler* handler = ends_.find(name)) (*handler)(run_);
        run_.params->pop();
        if (!scales_.empty()) scales_.pop_back();
        engine_log(run_, "</%s>\n", name);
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

void parse_input(Run& run, std::FILE* input) {
    parse_input(run, input, run.parts ? run.parts->families : std::span<const CommandFamily>());
}

void parse_input(Run& run, std::FILE* input, std::span<const CommandFamily> families) {
    ParserMemory memory;
    memory.limit = run.limits.max_parser_bytes;
    ParserMemoryScope counting(memory);
    std::unique_ptr<XML_ParserStruct, ParserFree> parser(
        XML_ParserCreate_MM(nullptr, &kCountedMemory, nullptr));
    if (!parser) engine_abort(kErrMemory, "Error: Couldn't allocate memory for parser\n");
    Dispatcher dispatcher(run, parser.get(), families);
    XML_SetUserData(parser.get(), &dispatcher);
    XML_SetElementHandler(parser.get(), on_start, on_end);

    // The input is read into the parser's own buffer. A token that is not complete at the end of a
    // block is scanned again from its start with the next block, so the next block is made at least as
    // large as the part still unparsed: a huge attribute then costs time in proportion to its size, not
    // to its square.
    std::size_t block_size = kBlockSize;
    long long fed = 0;
    bool done = false;
    while (!done) {
        void* buffer = XML_GetBuffer(parser.get(), static_cast<int>(block_size));
        std::size_t length = buffer ? std::fread(buffer, 1, block_size, input) : 0;
        if (buffer && std::ferror(input)) engine_abort(kErrIo, "Error: Input XML read error");
        done = !buffer || std::feof(input) != 0;
        if (!buffer || XML_ParseBuffer(parser.get(), static_cast<int>(length), done) == XML_STATUS_ERROR) {
            dispatcher.rethrow_pending();
            const int line = static_cast<int>(XML_GetCurrentLineNumber(parser.get()));
            if (memory.refused || XML_GetErrorCode(parser.get()) == XML_ERROR_NO_MEMORY)
                engine_abortf(kErrMemory,
                              "Error: the input needs more than %zu MB at line %d (one element, attribute or "
                              "text too large)",
                              memory.limit >> 20, line);
            engine_abortf(kErrXmlParse, "Error: Parse error at line %d:%s", line,
                          XML_ErrorString(XML_GetErrorCode(parser.get())));
        }
        dispatcher.rethrow_pending();
        fed += static_cast<long long>(length);
        const long long parsed = XML_GetCurrentByteIndex(parser.get());
        const std::size_t unparsed =
            parsed >= 0 && parsed <= fed ? static_cast<std::size_t>(fed - parsed) : block_size;
        block_size = std::min(kLargestBlock, std::max(kBlockSize, unparsed));
    }
}

}  // namespace dotra
