// How an element family plugs into the interpreter. A family publishes one CommandFamily: its table of
// element name -> start and end handler, and, where it needs one, a watcher that sees the attributes of
// every element before the element's handler runs. The engine's families are listed in one place, the
// composition root (commands/Families.cpp); the program layer (lib/dotra/) hands that list to every run
// as EngineParts, so the core never names a family.
#pragma once

#include <span>
#include <string>

#include "lib/Interpreter.h"

namespace dotra {

struct CommandEntry {
    const char* name;
    StartHandler start;  // may be null
    EndHandler end;      // may be null
};

// Called at every element start, for every element (known or not), after the element's own attribute
// set is on top of the parameter stack and before its start handler runs.
using AttributeWatcher = void (*)(Run& run, const AttributeSet& own);

struct CommandFamily {
    const char* name;                        // for readers: the family's folder
    std::span<const CommandEntry> commands;  // may be empty
    AttributeWatcher watcher = nullptr;      // may be null
};

// What a run is made of besides the core: the element families and the two run-wide hooks of the
// composition root. The program layer (lib/dotra/) hands them to run_engine.
struct EngineParts {
    std::span<const CommandFamily> families;  // in registration order: a later table replaces earlier
                                              // entries of the same name
    // Run start, before the switches: loads what the families read for the whole run (the page-address
    // templates into run.templates). Raises the engine errors of that loading.
    void (*load_run_data)(Run& run) = nullptr;
    // The -@ conversion query, answered from what load_run_data loaded.
    void (*answer_conversion_query)(Run& run, const std::string& query) = nullptr;
};

}  // namespace dotra
