/*
 * Parses a template file and its includes with one expat parser per open file, kept on a stack
 * whose top is the file being read. parse_all feeds the top file block by block, and expat calls
 * back on_start and on_end, which look up the element and run its handler through guarded. A
 * handler that calls include pushes another file and suspends its own parser, so the loop turns to
 * the new file and resumes the old one after the pop. Handler exceptions wait in pending_ until
 * the loop rethrows them.
 */
#include "pattern/TemplateReader.h"

#include <expat.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <utility>

#include "lib/EngineError.h"
#include "lib/EngineLog.h"
#include "lib/Interpreter.h"
#include "pattern/TemplateElements.h"
#include "pattern/TemplateMessages.h"
#include "util/Scan.h"

namespace dotra {

namespace {

constexpr std::size_t kBlockSize = 8192;
constexpr std::size_t kMaxOpenFiles = 255;

}  // namespace

// Owns the stream and parser of one stack entry. The destructor tests both, so an entry abandoned
// halfway through open is released too.
struct TemplateReader::OpenFile {
    std::string path;
    std::string directory;
    std::FILE* file = nullptr;
    XML_Parser parser = nullptr;
    // Device and inode identify the file itself, so open also recognises it under another spelling
    // of its path, such as a/../t.xml.
    dev_t device = 0;
    ino_t inode = 0;
    bool final_block = false;                                 // the last block has been handed to the parser
    bool suspended = false;                                   // stopped for an include
    std::vector<char> block = std::vector<char>(kBlockSize);  // expat may still refer to it when suspended

    ~OpenFile() {
        if (parser) XML_ParserFree(parser);
        if (file) std::fclose(file);
    }
};

TemplateReader::TemplateReader(TemplateDictionary& d, LengthReader lengths, MessageSink& sink,
                               TemplateLog lines)
    : dictionary(d), read_length(std::move(lengths)), messages(sink), log(std::move(lines)) {}

// Defined here because destroying files_ needs the complete OpenFile.
TemplateReader::~TemplateReader() = default;

int TemplateReader::line() const {
    return files_.empty() ? 0 : static_cast<int>(XML_GetCurrentLineNumber(files_.back()->parser));
}

const std::string& TemplateReader::file_path() const {
    static const std::string none;
    return files_.empty() ? none : files_.back()->path;
}

const std::string& TemplateReader::directory() const {
    static const std::string none;
    return files_.empty() ? none : files_.back()->directory;
}

void TemplateReader::read(const std::string& name) {
    open(name);
    parse_all();
}

void TemplateReader::include(const std::string& name) {
    // Taken before open, after which files_.back() is the included file.
    XML_Parser including = files_.back()->parser;
    if (files_.size() >= kMaxOpenFiles) {
        engine_abort(
            kErrTemplateInclude,
            report(messages,
                   "Error: Too many nested includes, \"%s\" on line %d in \"%.511s\" would be file 256 "
                   "open at once\n",
                   name.c_str(), line(), file_path().c_str()));
    }
    open(name);
    // This stop is resumable: the parse call returns XML_STATUS_SUSPENDED and parse_all turns to
    // the new top file. It comes after open, so a file that cannot be opened leaves the parser to
    // the final stop in guarded.
    XML_StopParser(including, XML_TRUE);
}

void TemplateReader::open(const std::string& name) {
    const std::string base = directory();
    const std::string path = base + name;
    auto file = std::make_unique<OpenFile>();
    file->path = path;
    // A longer path is refused rather than cut, so that no other file is opened in its place.
    if (path.size() <= kPathCapacity) file->file = std::fopen(path.c_str(), "rb");
    if (!file->file)
        engine_abort(kErrTemplateNotFound,
                     report(messages, "Error: could not open \"%.511s\"\n", path.c_str()));

    struct stat info {};
    if (fstat(fileno(file->file), &info) == 0) {
        file->device = info.st_dev;
        file->inode = info.st_ino;
        // Only files still on the stack are compared, so a file may be included twice in
        // succession but not within itself. The new entry is not pushed yet, so line() and
        // file_path() still name the including file.
        for (const auto& open_file : files_) {
            if (open_file->device == info.st_dev && open_file->inode == info.st_ino) {
                engine_abort(
                    kErrTemplateInclude,
                    report(messages,
                           "Error: Include loop, \"%.511s\" is already being read (included on line %d "
                           "in \"%.511s\")\n",
                           path.c_str(), line(), file_path().c_str()));
            }
        }
    }

    // Base "a/" and name "b/c.xml" give the directory "a/b/"; a name without a slash keeps "a/".
    const std::size_t slash = name.rfind('/');
    file->directory = base + (slash == std::string::npos ? std::string() : name.substr(0, slash + 1));
    file->parser = XML_ParserCreate(nullptr);
    if (!file->parser) engine_abort(kErrMemory, report(messages, "Couldn't allocate memory for parser\n"));
    XML_SetUserData(file->parser, this);
    XML_SetElementHandler(file->parser, &TemplateReader::on_start, &TemplateReader::on_end);
    files_.push_back(std::move(file));
}

void TemplateReader::parse_all() {
    while (!files_.empty()) {
        OpenFile& file = *files_.back();
        XML_Status status;
        if (file.suspended) {
            // Expat goes on inside the block where it stopped, so nothing is read on this pass.
            // The flag is set again if the rest holds another include.
            file.suspended = false;
            status = XML_ResumeParser(file.parser);
        } else {
            const std::size_t count = std::fread(file.block.data(), 1, file.block.size(), file.file);
            if (std::ferror(file.file))
                engine_abort(kErrIo, report(messages, "Error: Input XML read error\n"));
            // End of file shows only when a read comes up short. A file of exactly 8192 bytes
            // therefore takes a second pass, which hands expat 0 bytes with the final flag set.
            file.final_block = std::feof(file.file) != 0;
            status = XML_Parse(file.parser, file.block.data(), static_cast<int>(count), file.final_block);
        }
        // Must precede the status test: a failed handler also makes the parse call return an
        // error, which would hide the real exception behind a parse error.
        if (pending_) std::rethrow_exception(std::exchange(pending_, nullptr));
        if (status == XML_STATUS_ERROR) {
            engine_abort(kErrXmlParse, report(messages, "Error: Parse error at line %d:\n%s\n",
                                              static_cast<int>(XML_GetCurrentLineNumber(file.parser)),
                                              XML_ErrorString(XML_GetErrorCode(file.parser))));
        }
        // Tested before final_block because an include may stand in the last block; the file is
        // then popped only after its remaining text has been parsed.
        if (status == XML_STATUS_SUSPENDED) {
            file.suspended = true;  // an include was opened above it
        } else if (file.final_block) {
            files_.pop_back();
        }
    }
}

// Expat is C: nothing may unwind through it. An abort inside a handler stops the parser and is
// rethrown once the parse call has returned.
void TemplateReader::guarded(void (*step)(TemplateReader&, const char*, const char**), const char* name,
                             const char** attributes) {
    // Expat may still deliver a callback after a stop, such as the end of an empty element. No
    // handler runs then, and the first exception is kept.
    if (pending_) return;
    XML_Parser parser = files_.back()->parser;
    try {
        step(*this, name, attributes);
    } catch (...) {
        pending_ = std::current_exception();
        // Not resumable, unlike the stop in include.
        XML_StopParser(parser, XML_FALSE);
    }
}

void TemplateReader::on_start(void* user, const char* name, const char** attributes) {
    static_cast<TemplateReader*>(user)->guarded(
        [](TemplateReader& reader, const char* element, const char** atts) {
            const TemplateElement* entry = find_template_element(element);
            if (!entry) {
                // An unknown element is not fatal, and its children are still looked up on their
                // own.
                engine_warn(reader.messages,
                            "Warning: Don't know how to handle \"%s\" on line %d in \"%s\"\n", element,
                            reader.line(), reader.file_path().c_str());
                return;
            }
            // The attributes are expat's own array, valid only during this callback, so a handler
            // must copy what it keeps.
            entry->start(reader, TemplateAttributes(atts));
        },
        name, attributes);
}

void TemplateReader::on_end(void* user, const char* name) {
    static_cast<TemplateReader*>(user)->guarded(
        [](TemplateReader& reader, const char* element, const char**) {
            const TemplateElement* entry = find_template_element(element);
            if (entry && entry->end) entry->end(reader);
        },
        name, nullptr);
}

const char* TemplateAttributes::text(const char* name) const {
    // Names and values alternate up to a null name, hence the step of two. A null array counts as
    // no attributes.
    for (const char** a = attributes_; a && a[0]; a += 2) {
        if (std::strcmp(a[0], name) == 0) return a[1];
    }
    return nullptr;
}

int TemplateAttributes::integer(const char* name, int fallback) const {
    return decimal_or(text(name), fallback);
}

void read_template_file(TemplateDictionary& dictionary, const std::string& path, LengthReader read_length,
                        MessageSink& messages, TemplateLog log) {
    TemplateReader reader(dictionary, std::move(read_length), messages, std::move(log));
    reader.read(path);
}

// If reading aborts, the exception drops the partly filled dictionary, so a caller never receives
// an incomplete one.
std::shared_ptr<TemplateDictionary> load_template_dictionary(Run& run, const std::string& path) {
    auto dictionary = std::make_shared<TemplateDictionary>();
    read_template_file(
        *dictionary, path, [&run](const char* text) { return read_length(run, text, 0.0); }, *run.messages,
        [&run](const std::string& line) { engine_log(run, "%s", line.c_str()); });
    return dictionary;
}

std::shared_ptr<TemplateDictionary> load_template_dictionary(const std::string& path) {
    auto dictionary = std::make_shared<TemplateDictionary>();
    // Without a run, lengths are read with the fixed kPointsPerMm, warnings go to the standard
    // sink and there is no verbose log.
    read_template_file(*dictionary, path,
                       [](const char* text) { return read_length(text, kPointsPerMm, 0.0); });
    return dictionary;
}

}  // namespace dotra
