// The reader of the template files: a streaming expat parse driven by a table of element handlers,
// with includes read at the point where they appear.
//
// Includes do not recurse: the including file's parser is suspended, the included file is read to its
// end, and the including parser resumes. At most 255 files are open at once; a file that includes
// itself (directly or through others) is refused.
#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "lib/EngineLog.h"
#include "pattern/TemplateDictionary.h"

namespace dotra {

// Converts a length attribute (number with optional unit word) to points; the text may be null.
using LengthReader = std::function<double(const char* text)>;

// Reads the file and its includes into the dictionary. Engine errors 3 (parser), 5 (read), 6 (XML),
// 10 (include), 11 (file not found), 12 and 23 (aliases with bad page addresses).
// Warnings go to messages; log, when given, receives the verbose log lines (a run's engine_log).
using TemplateLog = std::function<void(const std::string& line)>;
void read_template_file(TemplateDictionary& dictionary, const std::string& path, LengthReader read_length,
                        MessageSink& messages = standard_messages(), TemplateLog log = {});

// The state the element handlers work on while files are read.
class TemplateReader {
  public:
    TemplateReader(TemplateDictionary& dictionary, LengthReader read_length,
                   MessageSink& messages = standard_messages(), TemplateLog log = {});
    ~TemplateReader();
    TemplateReader(const TemplateReader&) = delete;
    TemplateReader& operator=(const TemplateReader&) = delete;

    // Reads the named file (relative to the current directory, which is empty for the first file)
    // with everything it includes.
    void read(const std::string& name);

    // From an element handler: reads the named file at this point (relative to the current file's
    // directory). The current file continues after the included one has been read.
    void include(const std::string& name);

    TemplateDictionary& dictionary;
    LengthReader read_length;
    MessageSink& messages;  // the warnings and failure lines of the reader
    TemplateLog log;        // the verbose log; may be empty

    int line() const;                      // line of the element being handled
    const std::string& file_path() const;  // full path of the file being read
    const std::string& directory() const;  // its directory, ending in '/' or empty

    // Reading state of the element handlers.
    int current_template = 0;  // open pagetemplate, -1 when none
    int group_template = -1;   // template and index of the open pidgetgroup, -1 when none
    int group_index = -1;
    int write_position = 0;  // segment-table position of the next item
    int pages_depth = 0;     // number of open pages elements

  private:
    struct OpenFile;
    void open(const std::string& name);
    void parse_all();
    static void on_start(void* user, const char* name, const char** attributes);
    static void on_end(void* user, const char* name);
    void guarded(void (*step)(TemplateReader&, const char*, const char**), const char* name,
                 const char** attributes);

    std::vector<std::unique_ptr<OpenFile>> files_;
    std::exception_ptr pending_;  // an abort raised inside an expat callback, rethrown after the parse call
};

// Attributes of one element, as expat hands them over.
class TemplateAttributes {
  public:
    explicit TemplateAttributes(const char** attributes) : attributes_(attributes) {}
    const char* text(const char* name) const;               // null when absent
    int integer(const char* name, int fallback = 0) const;  // "%d", fallback when absent or not a number

  private:
    const char** attributes_;
};

}  // namespace dotra
